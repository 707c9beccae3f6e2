#include "ui/widgets/bidi_text.h"

#include <QGuiApplication>

namespace ui {

namespace {
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopIsolate(0x2069);
constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kRightToLeftIsolate(0x2067);
}  // namespace

QString isolated(const QString& part) { return kFirstStrongIsolate + part + kPopIsolate; }

QString isolatedParts(const QString& text, const QString& separator) {
  QStringList parts = text.split(separator);
  for (QString& part : parts) part = isolated(part);
  return parts.join(separator);
}

QString withoutIsolates(QString text) {
  for (const QChar mark :
       {kFirstStrongIsolate, kLeftToRightIsolate, kRightToLeftIsolate, kPopIsolate}) {
    text.remove(mark);
  }
  return text;
}

QString laidOutByContent(const QString& text, Qt::LayoutDirection window) {
  const bool rightToLeft = text.isRightToLeft();
  if (rightToLeft == (window == Qt::RightToLeft)) return text;
  return (rightToLeft ? kRightToLeftIsolate : kLeftToRightIsolate) + text + kPopIsolate;
}

QString laidOutByContent(const QString& text) {
  return laidOutByContent(text, QGuiApplication::layoutDirection());
}

}  // namespace ui
