#pragma once

// The dialogs of the menu management screen: the category dialog, the delete-category dialog,
// the menu item editor with its outside-ordering and channel sections, the delivery rider price
// dialog and the time-of-day picker. All are window-modal children of the screen opened with
// open(); each deletes itself when closed.
//
// Use:
//   (new ui::MenuItemEditorDialog(scope, item, this))->open();   // item null: a new one
// Widgets are named in each class's comment; refusals are snack bars on the dialog.

#include <QDialog>
#include <QSet>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "models/menu.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}

namespace ui {

class ChipGroup;
class MenuImagePicker;
class MenuItemImage;

// The item editor's rules that turn form values into stored values.
namespace menu_form {

// A picture text is stored as typed (trimmed), up to this many characters: a longer one would
// not fit the item's cloud document.
inline constexpr int kMaxPictureSourceLength = 1500000;
bool fitsPictureStorage(const QString& trimmedSource);
// The line shown when a picture text is too long to keep.
QString pictureRefusedText();
// Whether this program shows the picture of the text: a chosen picture (a data:image/ address)
// or a web link. Any other text is kept all the same, and the editor says it shows no picture.
bool isShownPictureSource(const QString& trimmedSource);
QString pictureNotShownText();
// Under the field, for a link or chosen picture the preview could not load.
QString pictureNotLoadedText();

inline const QString kNegativePrice = QStringLiteral("Prices cannot be negative.");
inline const QString kNegativeQuantity = QStringLiteral("Quantities cannot be negative.");

// A typed number: trimmed and read leniently; none when it is not a (finite) number.
std::optional<double> readNumber(const QString& text);
QString sizeIdFor(const QString& sizeName);
QString sizePriceText(const models::MenuItem* item, const QString& sizeName);
QString channelPriceText(const models::MenuItem* item, const QString& channel);
std::vector<int> sortedWeekdays(const QSet<int>& weekdays);

struct ChannelForm {
  bool shown = true;
  QString priceText{};
  QString externalIdText{};
};
models::MenuChannelOverrides buildChannelOverrides(const std::map<QString, ChannelForm>& channels,
                                                   bool fixedPrice);
// The plain decimal text of a recipe quantity ("2.0", "0.25"); "" for 0.
QString quantityText(double quantity);

}  // namespace menu_form

// "Add category" / "Edit category". Widgets: "categoryNameField", the colour buttons
// "categoryColor-<index>", "fixedAmountSwitch", "categoryCancel", "categorySave".
class CategoryDialog : public QDialog {
  Q_OBJECT

 public:
  CategoryDialog(app::PosStoreScope& scope, std::shared_ptr<const models::MenuCategory> category,
                 QWidget* parent);

 private:
  void save();
  void showColor();

  app::PosStoreScope& scope_;
  std::shared_ptr<const models::MenuCategory> category_;
  std::uint32_t color_;
  QLineEdit* name_;
  QCheckBox* fixed_;
  QLabel* fixedSubtitle_;
  std::vector<QPushButton*> colorButtons_;
};

// "Delete category". Widgets: "deleteCategoryText", "moveItemsTo" (only when items use it),
// "deleteCategoryCancel", "deleteCategoryConfirm".
class DeleteCategoryDialog : public QDialog {
  Q_OBJECT

 public:
  DeleteCategoryDialog(app::PosStoreScope& scope,
                       std::shared_ptr<const models::MenuCategory> category, int itemCount,
                       std::vector<std::shared_ptr<const models::MenuCategory>> others,
                       QWidget* parent);

 private:
  app::PosStoreScope& scope_;
  std::shared_ptr<const models::MenuCategory> category_;
  int itemCount_;
  QString targetId_;
};

// "Add delivery rider price" / "Edit delivery rider price". Widgets: "riderNameField",
// "riderProviderField", "riderPriceField", "riderExternalIdField", "riderCancel", "riderSave".
class DeliveryRiderPriceDialog : public QDialog {
  Q_OBJECT

 public:
  DeliveryRiderPriceDialog(const models::DeliveryRiderPrice* entry, QWidget* parent);

 Q_SIGNALS:
  void saved(const models::DeliveryRiderPrice& entry);

 private:
  void save();

  QString id_;
  QLineEdit* riderName_;
  QLineEdit* provider_;
  QLineEdit* price_;
  QLineEdit* externalId_;
};

// The time-of-day picker. Widgets: "timeOfDayEdit", "timeOfDayCancel", "timeOfDayOk".
class TimeOfDayDialog : public QDialog {
  Q_OBJECT

 public:
  TimeOfDayDialog(int hour, int minute, QWidget* parent);

 Q_SIGNALS:
  // "HH:MM", two digits each.
  void chosen(const QString& text);

 private:
  QTimeEdit* time_;
};

// "Add menu item with picture" / "Edit menu item". Widgets: "itemNameEnglish", "itemNameArabic",
// "itemDescriptionEnglish", "itemDescriptionArabic", "itemCategory", "shareAllBranches",
// "branchChips", "itemPrice" (label "itemPriceLabel"), "itemCost", per size "sizeCheck-<id>" and
// "sizePrice-<id>", "outsideOrdering", "weekdayChips" (keys "every", "1".."7"),
// "startTimeButton", "endTimeButton", "allDayButton", per outside channel "channelShown-<key>",
// "channelPrice-<key>" and "channelExternalId-<key>" (not for delivery), "addRiderButton",
// "editRider-<n>", "removeRider-<n>", the rider rows "riderRow-<n>", "itemPicture",
// "chooseImageButton", "clearImageButton", "addIngredientButton", per recipe line
// "ingredientItem-<n>", "ingredientQty-<n>", "removeIngredient-<n>"; "itemCancel", "itemSave".
class MenuItemEditorDialog : public QDialog {
  Q_OBJECT

 public:
  MenuItemEditorDialog(app::PosStoreScope& scope, std::shared_ptr<const models::MenuItem> item,
                       QWidget* parent);

  const models::DeliveryRiderPrices& riderPrices() const { return riders_; }
  MenuImagePicker* picker() const { return picker_; }

 private:
  struct SizeRow {
    QString id;
    QString name;
    bool extra = false;  // a size of the stored item beyond Small, Medium and Large
    QCheckBox* check = nullptr;
    QLineEdit* price = nullptr;
  };
  struct RecipeLine {
    models::MenuIngredient line;
    QString quantityText;
  };

  void build();
  void redraw();
  void redrawBranches();
  void redrawRiders();
  void redrawIngredients();
  bool fixedFlag() const;
  bool sharedAcrossBranches() const;
  void pickTime(bool start);
  void editRider(int index);
  void save();

  app::PosStoreScope& scope_;
  std::shared_ptr<const models::MenuItem> item_;

  // Form values changed through controls (typed texts are read from their fields at save).
  QString categoryId_;
  bool shareAll_ = false;
  QSet<QString> branchIds_;
  bool outsideOrdering_ = true;
  QSet<int> weekdays_;
  QString startText_;
  QString endText_;
  std::map<QString, bool> channelShown_;
  models::DeliveryRiderPrices riders_;
  std::vector<RecipeLine> recipe_;

  QLineEdit* name_ = nullptr;
  QLineEdit* nameAr_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QPlainTextEdit* descriptionAr_ = nullptr;
  QComboBox* category_ = nullptr;
  QCheckBox* shareSwitch_ = nullptr;
  ChipGroup* branchChips_ = nullptr;
  QLabel* priceLabel_ = nullptr;
  QLineEdit* price_ = nullptr;
  QLineEdit* cost_ = nullptr;
  std::vector<SizeRow> sizes_;
  QLabel* manualSizesNote_ = nullptr;
  QCheckBox* outsideSwitch_ = nullptr;
  ChipGroup* weekdayChips_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* endButton_ = nullptr;
  std::map<QString, QLineEdit*> channelPrice_;
  std::map<QString, QLabel*> channelPriceLabel_;
  std::map<QString, QLineEdit*> channelExternalId_;
  std::map<QString, QCheckBox*> channelSwitch_;
  QVBoxLayout* riderRows_ = nullptr;
  MenuItemImage* preview_ = nullptr;
  QLineEdit* picture_ = nullptr;
  QLabel* pictureNote_ = nullptr;
  QPushButton* chooseImage_ = nullptr;
  MenuImagePicker* picker_ = nullptr;
  QVBoxLayout* ingredientRows_ = nullptr;
};

}  // namespace ui
