/*
 * Looks up interface labels in a fixed English and Arabic table compiled into the program. A
 * lookup scans the table for the key, then picks the column by the language code that the object
 * was built with. A key that isn't in the table comes back unchanged, so a mistyped one shows up
 * on screen as its own name. The table is constant, and the code is the only state an object
 * holds.
 */
#include "ui/theme/app_text.h"

#include <QStringList>
#include <array>

#include "store/pos_store.h"

namespace ui {

namespace {

// One row of the table. The pointers refer to string literals, so they stay valid for the whole
// run and nothing frees them.
struct Entry {
  const char16_t* key;
  const char16_t* english;
  const char16_t* arabic;
};

// The size is written out and must change with the rows: an extra row fails to compile, while a
// missing one leaves a last entry of null pointers.
constexpr std::array<Entry, 31> kTable{{
    {u"pos", u"POS", u"نقاط البيع"},
    {u"accounting", u"Accounting", u"المحاسبة"},
    {u"tickets", u"Orders", u"الطلبات"},
    {u"stocks", u"Stocks", u"المخزون"},
    {u"reports", u"Reports", u"التقارير"},
    {u"settings", u"Settings", u"الإعدادات"},
    {u"dashboard", u"Dashboard", u"لوحة التحكم"},
    {u"posSubtitle", u"Locations, tables, sale types, menu, settle and cash counter",
     u"المواقع والطاولات وأنواع البيع والقائمة والدفع والصندوق"},
    {u"accountingSubtitle", u"Sales, cash, card, vouchers, tax, COGS and daily close",
     u"المبيعات والنقد والبطاقات والقسائم والضريبة والتكلفة والإغلاق اليومي"},
    {u"ticketsSubtitle", u"Open, ready and closed orders by date, sale type and status",
     u"الطلبات المفتوحة والجاهزة والمغلقة حسب التاريخ ونوع البيع والحالة"},
    {u"customerDisplay", u"Customer Display", u"شاشة العميل"},
    {u"customerDisplaySubtitle", u"Second screen for customer items, quantities and total",
     u"شاشة ثانية للعميل تعرض الأصناف والكميات والإجمالي"},
    {u"kitchenSubtitle", u"Open orders, order details, sale type, payment and editable status",
     u"الطلبات المفتوحة والتفاصيل ونوع البيع والدفع والحالة القابلة للتعديل"},
    {u"stocksSubtitle", u"Purchases, recipe deductions, adjustments, waste and quantities",
     u"المشتريات وخصم المكونات والتعديلات والهالك والكميات"},
    {u"reportsSubtitle", u"Accounts, online sales, stock, orders and payment filters",
     u"الحسابات والمبيعات الإلكترونية والمخزون والتذاكر ومرشحات الدفع"},
    {u"settingsSubtitle", u"Language, currency, VAT, users, menu, tables, API, backup",
     u"اللغة والعملة والضريبة والمستخدمون والقائمة والطاولات والربط والنسخ الاحتياطي"},
    {u"locationsTables", u"Locations & Tables", u"المواقع والطاولات"},
    {u"kitchen", u"Kitchen", u"المطبخ"},
    {u"thermalPrint", u"Thermal Print", u"الطباعة الحرارية"},
    {u"printer", u"Printer", u"الطابعة"},
    {u"cashCounter", u"Cash Counter", u"الصندوق"},
    {u"general", u"General", u"عام"},
    {u"usersRoles", u"Users & Rights", u"المستخدمون والصلاحيات"},
    {u"menu", u"Menu", u"القائمة"},
    {u"systemSettings", u"System Settings", u"إعدادات النظام"},
    {u"language", u"Language", u"اللغة"},
    {u"currency", u"Currency", u"العملة"},
    {u"vatPercent", u"VAT %", u"نسبة الضريبة"},
    {u"databaseMode", u"Database mode", u"وضع قاعدة البيانات"},
    {u"backupStatus", u"Backup status", u"حالة النسخ الاحتياطي"},
    {u"logout", u"Logout", u"تسجيل الخروج"},
}};

// Compares exactly, case included: "pos" is found, "POS" is not. If a key stood twice, the first
// row would win. The result points into the table, or is null when nothing matches.
const Entry* find(const QString& key) {
  for (const Entry& entry : kTable) {
    if (key == QStringView(entry.key)) return &entry;
  }
  return nullptr;
}

}  // namespace

AppText::AppText(QString languageCode) : languageCode_(std::move(languageCode)) {}

// Takes the language code as it is now; an object kept after the setting changes goes on answering
// in the old language.
AppText AppText::of(const store::InMemoryPosStore& store) {
  return AppText(store.settings().languageCode);
}

QString AppText::operator()(const QString& key) const {
  const Entry* entry = find(key);
  if (!entry) return key;
  // Only English and Arabic have tables; any other language reads the English one.
  if (isArabic()) return QString::fromUtf16(entry->arabic);
  return QString::fromUtf16(entry->english);
}

bool AppText::isArabic() const { return languageCode_ == QStringLiteral("ar"); }

QStringList AppText::keys() {
  QStringList keys;
  // Copies each key, so the list doesn't depend on the table's storage.
  for (const Entry& entry : kTable) keys.append(QString::fromUtf16(entry.key));
  return keys;
}

}  // namespace ui
