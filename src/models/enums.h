/*
 * Defines the closed value sets used by the models and ties each enumerator to the text it is
 * stored under. The enums and their label functions are in models; below them, namespace core
 * holds one EnumInfo specialisation per enum, a compile-time table of value and name pairs. A new
 * enumerator needs a row in its table and a larger array count, plus a case in enums.cpp when the
 * enum has a label or country code there. Renaming a stored name means that data written under the
 * old name no longer matches the table.
 */
#pragma once

#include <QString>
#include <array>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace models {

// Values are in declaration order; the stored name of each value is in its EnumInfo below.
// Values whose stored name is a C++ keyword carry a trailing underscore.

// --- Restaurant and settings ---

enum class DatabaseMode { localOnly, firestoreOnline, hybridOfflineFirst };
enum class DeviceLayoutMode { auto_, phone, tablet };
// none comes first, so a value-initialised profile is none. A profile added here also needs a case
// in taxAuthorityCountryCode, or its country code is empty.
enum class TaxAuthorityProfile { none, omanFawtara, uaeEis, saudiZatca, bahrain, qatar, kuwait };
// none is last here, unlike in the other enums that have it, so PrintRoute{} is kitchen and not
// none.
enum class PrintRoute { kitchen, reception, both, none };

// --- Operational records ---

enum class InventoryUnit { each, kg, litre, pack };
enum class CashMovementType { opening, cashIn, cashOut, drawerOpen, closing };
enum class StockMovementType { purchase, adjustmentIn, adjustmentOut, waste, transfer };
// kitchen is also a PrintRoute value with the same stored text, but as scoped enums the two types
// do not convert into each other.
enum class PrintJobType { receipt, kitchen, cashReport };
enum class DatabaseActionType { createLocal, importBackup, exportBackup, testOnline };
// Declared from mildest to gravest, so the built-in comparison operators rank the values by
// severity; a new value has to keep that order.
enum class AppErrorSeverity { info, warning, error, fatal };
// notRequired also exists in EInvoiceClearanceMode with the same stored text, so the text alone
// does not tell which enum it belongs to.
enum class EInvoiceStatus { notRequired, pending, generated, submitted, accepted, rejected };
enum class TaxInvoiceKind { simplifiedB2c, standardB2b, creditNote, debitNote };
enum class EInvoiceQrFormat {
  none,
  gccBasicTlv,
  zatcaPhase2Tlv,
  uaeEisProviderQr,
  omanFawtaraProviderQr
};
enum class EInvoiceSubmissionModel {
  none,
  directAuthorityApi,
  accreditedServiceProvider,
  peppolFiveCorner
};
enum class EInvoiceClearanceMode {
  notRequired,
  realtimeClearance,
  offlineReportWithin24Hours,
  pendingAuthorityGuidance
};
// The order runs from no message asked for up to read, but failed comes after that, so a
// comparison such as "at least delivered" would also accept failed.
enum class WhatsAppDeliveryStatus {
  notRequested,
  queued,
  waitingForConnection,
  sent,
  delivered,
  read,
  failed
};
enum class PendingSyncChangeKind { order, menuItem, stockMovement, cashMovement };
enum class PendingSyncAction { upsert, delete_ };
enum class PurchaseBillStatus { unpaid, partial, paid };
// The underlying values are 0 to 3 and not month counts: threeMonths cast to int gives 1, so a
// range's length has to be mapped explicitly.
enum class ProfitLossRange { lastMonth, threeMonths, sixMonths, oneYear };

// --- Menu, ticket and table ---

enum class SaleType { table, quick, online, quorvel, staffOrders, driveThru };
enum class TicketStatus { open, ready, closed, cancelled };
enum class PaymentType { cash, card, voucher };
// Unlike the three enums above it, this one has no label function, so the only text defined for it
// is the stored name.
enum class TableStatus { available, seated, ordered, needsPayment, reserved };

// Labels shown on screens, prints, alerts and reports.
QString saleTypeLabel(SaleType type);
QString ticketStatusLabel(TicketStatus status);
QString paymentTypeLabel(PaymentType type);
QString taxInvoiceKindLabel(TaxInvoiceKind kind);
QString eInvoiceSubmissionModelLabel(EInvoiceSubmissionModel model);

// "OM", "AE", ... for the e-invoicing profiles; "" for none.
QString taxAuthorityCountryCode(TaxAuthorityProfile profile);

}  // namespace models

namespace core {

// The specialisation has to stand in the namespace of its primary template and be declared before
// anything uses EnumInfo for this enum; a use that comes earlier makes the program ill-formed.
template <>
struct EnumInfo<models::DatabaseMode> {
  using E = models::DatabaseMode;
  // The count is written by hand. A row too many fails to compile, but a count too large compiles
  // and leaves value-initialised pairs at the end: with 4 here, the fourth would be localOnly
  // again with an empty name. The double braces are needed because std::array wraps a plain array.
  // A static constexpr member is implicitly inline, so the table can be defined in a header that
  // many sources include.
  static constexpr std::array<std::pair<E, std::u16string_view>, 3> values{{
      {E::localOnly, u"localOnly"},
      {E::firestoreOnline, u"firestoreOnline"},
      {E::hybridOfflineFirst, u"hybridOfflineFirst"},
  }};
};

template <>
struct EnumInfo<models::DeviceLayoutMode> {
  using E = models::DeviceLayoutMode;
  // auto_ is stored without its underscore, so a name derived from the C++ identifier would not
  // match this row.
  static constexpr std::array<std::pair<E, std::u16string_view>, 3> values{{
      {E::auto_, u"auto"},
      {E::phone, u"phone"},
      {E::tablet, u"tablet"},
  }};
};

template <>
struct EnumInfo<models::TaxAuthorityProfile> {
  using E = models::TaxAuthorityProfile;
  // none has a stored name here although its country code is empty, so the two texts need separate
  // handling.
  static constexpr std::array<std::pair<E, std::u16string_view>, 7> values{{
      {E::none, u"none"},
      {E::omanFawtara, u"omanFawtara"},
      {E::uaeEis, u"uaeEis"},
      {E::saudiZatca, u"saudiZatca"},
      {E::bahrain, u"bahrain"},
      {E::qatar, u"qatar"},
      {E::kuwait, u"kuwait"},
  }};
};

template <>
struct EnumInfo<models::PrintRoute> {
  using E = models::PrintRoute;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::kitchen, u"kitchen"},
      {E::reception, u"reception"},
      {E::both, u"both"},
      {E::none, u"none"},
  }};
};

template <>
struct EnumInfo<models::InventoryUnit> {
  using E = models::InventoryUnit;
  // The units are matched by these exact spellings: kg is a symbol but litre is a whole word, and
  // "l" has no row.
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::each, u"each"},
      {E::kg, u"kg"},
      {E::litre, u"litre"},
      {E::pack, u"pack"},
  }};
};

template <>
struct EnumInfo<models::CashMovementType> {
  using E = models::CashMovementType;
  static constexpr std::array<std::pair<E, std::u16string_view>, 5> values{{
      {E::opening, u"opening"},
      {E::cashIn, u"cashIn"},
      {E::cashOut, u"cashOut"},
      {E::drawerOpen, u"drawerOpen"},
      {E::closing, u"closing"},
  }};
};

template <>
struct EnumInfo<models::StockMovementType> {
  using E = models::StockMovementType;
  static constexpr std::array<std::pair<E, std::u16string_view>, 5> values{{
      {E::purchase, u"purchase"},
      {E::adjustmentIn, u"adjustmentIn"},
      {E::adjustmentOut, u"adjustmentOut"},
      {E::waste, u"waste"},
      {E::transfer, u"transfer"},
  }};
};

template <>
struct EnumInfo<models::PrintJobType> {
  using E = models::PrintJobType;
  static constexpr std::array<std::pair<E, std::u16string_view>, 3> values{{
      {E::receipt, u"receipt"},
      {E::kitchen, u"kitchen"},
      {E::cashReport, u"cashReport"},
  }};
};

template <>
struct EnumInfo<models::DatabaseActionType> {
  using E = models::DatabaseActionType;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::createLocal, u"createLocal"},
      {E::importBackup, u"importBackup"},
      {E::exportBackup, u"exportBackup"},
      {E::testOnline, u"testOnline"},
  }};
};

template <>
struct EnumInfo<models::AppErrorSeverity> {
  using E = models::AppErrorSeverity;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::info, u"info"},
      {E::warning, u"warning"},
      {E::error, u"error"},
      {E::fatal, u"fatal"},
  }};
};

template <>
struct EnumInfo<models::EInvoiceStatus> {
  using E = models::EInvoiceStatus;
  // accepted and rejected are alternative outcomes, so the row order is not purely a sequence of
  // progress.
  static constexpr std::array<std::pair<E, std::u16string_view>, 6> values{{
      {E::notRequired, u"notRequired"},
      {E::pending, u"pending"},
      {E::generated, u"generated"},
      {E::submitted, u"submitted"},
      {E::accepted, u"accepted"},
      {E::rejected, u"rejected"},
  }};
};

template <>
struct EnumInfo<models::TaxInvoiceKind> {
  using E = models::TaxInvoiceKind;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::simplifiedB2c, u"simplifiedB2c"},
      {E::standardB2b, u"standardB2b"},
      {E::creditNote, u"creditNote"},
      {E::debitNote, u"debitNote"},
  }};
};

template <>
struct EnumInfo<models::EInvoiceQrFormat> {
  using E = models::EInvoiceQrFormat;
  // Two of these names begin with a TaxAuthorityProfile name, uaeEis and omanFawtara, so the texts
  // have to be compared whole and not by prefix.
  static constexpr std::array<std::pair<E, std::u16string_view>, 5> values{{
      {E::none, u"none"},
      {E::gccBasicTlv, u"gccBasicTlv"},
      {E::zatcaPhase2Tlv, u"zatcaPhase2Tlv"},
      {E::uaeEisProviderQr, u"uaeEisProviderQr"},
      {E::omanFawtaraProviderQr, u"omanFawtaraProviderQr"},
  }};
};

template <>
struct EnumInfo<models::EInvoiceSubmissionModel> {
  using E = models::EInvoiceSubmissionModel;
  // The label of none is "No online tax submission", while the stored text is plain "none"; a
  // label cannot be looked up in this table.
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::none, u"none"},
      {E::directAuthorityApi, u"directAuthorityApi"},
      {E::accreditedServiceProvider, u"accreditedServiceProvider"},
      {E::peppolFiveCorner, u"peppolFiveCorner"},
  }};
};

template <>
struct EnumInfo<models::EInvoiceClearanceMode> {
  using E = models::EInvoiceClearanceMode;
  // The 24 hours appear only in the name; the table carries no number that code could calculate
  // with.
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::notRequired, u"notRequired"},
      {E::realtimeClearance, u"realtimeClearance"},
      {E::offlineReportWithin24Hours, u"offlineReportWithin24Hours"},
      {E::pendingAuthorityGuidance, u"pendingAuthorityGuidance"},
  }};
};

template <>
struct EnumInfo<models::WhatsAppDeliveryStatus> {
  using E = models::WhatsAppDeliveryStatus;
  static constexpr std::array<std::pair<E, std::u16string_view>, 7> values{{
      {E::notRequested, u"notRequested"},
      {E::queued, u"queued"},
      {E::waitingForConnection, u"waitingForConnection"},
      {E::sent, u"sent"},
      {E::delivered, u"delivered"},
      {E::read, u"read"},
      {E::failed, u"failed"},
  }};
};

template <>
struct EnumInfo<models::PendingSyncChangeKind> {
  using E = models::PendingSyncChangeKind;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::order, u"order"},
      {E::menuItem, u"menuItem"},
      {E::stockMovement, u"stockMovement"},
      {E::cashMovement, u"cashMovement"},
  }};
};

template <>
struct EnumInfo<models::PendingSyncAction> {
  using E = models::PendingSyncAction;
  // The second text is "delete" without the underscore, which the enumerator needs only because
  // delete is a keyword.
  static constexpr std::array<std::pair<E, std::u16string_view>, 2> values{{
      {E::upsert, u"upsert"},
      {E::delete_, u"delete"},
  }};
};

template <>
struct EnumInfo<models::PurchaseBillStatus> {
  using E = models::PurchaseBillStatus;
  static constexpr std::array<std::pair<E, std::u16string_view>, 3> values{{
      {E::unpaid, u"unpaid"},
      {E::partial, u"partial"},
      {E::paid, u"paid"},
  }};
};

template <>
struct EnumInfo<models::ProfitLossRange> {
  using E = models::ProfitLossRange;
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::lastMonth, u"lastMonth"},
      {E::threeMonths, u"threeMonths"},
      {E::sixMonths, u"sixMonths"},
      {E::oneYear, u"oneYear"},
  }};
};

template <>
struct EnumInfo<models::SaleType> {
  using E = models::SaleType;
  // "quorvel" and "staffOrders" are spelled like the channel keys that normalizeMenuChannelKey
  // returns, but nothing ties the two together; changing one text leaves the other as it was.
  static constexpr std::array<std::pair<E, std::u16string_view>, 6> values{{
      {E::table, u"table"},
      {E::quick, u"quick"},
      {E::online, u"online"},
      {E::quorvel, u"quorvel"},
      {E::staffOrders, u"staffOrders"},
      {E::driveThru, u"driveThru"},
  }};
};

template <>
struct EnumInfo<models::TicketStatus> {
  using E = models::TicketStatus;
  // The stored spelling has two l's; "canceled" has no row.
  static constexpr std::array<std::pair<E, std::u16string_view>, 4> values{{
      {E::open, u"open"},
      {E::ready, u"ready"},
      {E::closed, u"closed"},
      {E::cancelled, u"cancelled"},
  }};
};

template <>
struct EnumInfo<models::PaymentType> {
  using E = models::PaymentType;
  static constexpr std::array<std::pair<E, std::u16string_view>, 3> values{{
      {E::cash, u"cash"},
      {E::card, u"card"},
      {E::voucher, u"voucher"},
  }};
};

template <>
struct EnumInfo<models::TableStatus> {
  using E = models::TableStatus;
  static constexpr std::array<std::pair<E, std::u16string_view>, 5> values{{
      {E::available, u"available"},
      {E::seated, u"seated"},
      {E::ordered, u"ordered"},
      {E::needsPayment, u"needsPayment"},
      {E::reserved, u"reserved"},
  }};
};

}  // namespace core
