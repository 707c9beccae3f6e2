/*
 * Supplies the starting print routes and limits a currency code to a fixed list.
 */
#include "models/settings.h"

#include <QStringList>

namespace models {

SalePrintRoutes defaultSalePrintRoutes() {
  return SalePrintRoutes{
      {SaleType::table, PrintRoute::both},       {SaleType::quick, PrintRoute::reception},
      {SaleType::online, PrintRoute::both},      {SaleType::quorvel, PrintRoute::both},
      {SaleType::staffOrders, PrintRoute::both}, {SaleType::driveThru, PrintRoute::both},
  };
}

QString normalizedGulfCurrency(const QString& code) {
  static const QStringList accepted{QStringLiteral("OMR"), QStringLiteral("AED"),
                                    QStringLiteral("SAR"), QStringLiteral("QAR"),
                                    QStringLiteral("BHD"), QStringLiteral("KWD")};
  const QString upper = code.toUpper();
  // Upper-casing comes first, so "aed" gives "AED"; "USD" is not in the list and "AED " keeps its
  // space, so both give "OMR".
  return accepted.contains(upper) ? upper : QStringLiteral("OMR");
}

}  // namespace models
