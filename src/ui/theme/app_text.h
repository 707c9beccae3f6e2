#pragma once

// The two-language table of the dashboard and settings labels.
//
// Use:
//   const ui::AppText t(store.settings().languageCode);   // or ui::AppText::of(store)
//   label->setText(t("settings"));                       // "Settings" / "الإعدادات"
//   if (t.isArabic()) ...                                // right to left
// A key missing in the language falls back to English, then to the key itself.

#include <QString>

namespace store {
class InMemoryPosStore;
}

namespace ui {

class AppText {
 public:
  explicit AppText(QString languageCode);
  static AppText of(const store::InMemoryPosStore& store);

  QString operator()(const QString& key) const;
  // Exactly the code "ar" (not "ar-OM", not "AR").
  bool isArabic() const;
  const QString& languageCode() const { return languageCode_; }

  // Every key of the table, in its order.
  static QStringList keys();

 private:
  QString languageCode_;
};

}  // namespace ui
