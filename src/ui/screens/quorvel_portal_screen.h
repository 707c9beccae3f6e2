#pragma once

// The guests' phone menu, the root screen of the "/quorvel" route: it finds the restaurant that
// the link names, shows the menu of the fixed-price categories on the phone-menu channel, lets
// the guest fill a cart, asks for a car plate or a table, the car colour, a note and an optional
// WhatsApp number, and places the order through the store's createQuorvelOrder. Laid out for a
// phone first: the content is at most 480 wide, centred.
//
// It takes orders only while the phone menu is switched on in the settings (as the local server
// does), and not for a link that names a restaurant this device does not know.
//
// Use, as the window of the route:
//   auto* menu = new ui::QuorvelPortalScreen(scope, "https://host/quorvel?restaurant=abc&mac=..");
// The link's "restaurant" (else "r") names the restaurant; "ip", "mac", "ts" and "sig", which
// the restaurant's WiFi router and its login page add, go with the order as they are. The values
// are read from the query, else from the query inside the fragment ("/#/quorvel?restaurant=abc").
//
// Widgets: "portalClosed"; "portalBack", "portalCategoryChips", "portalMenuGrid" (a TileGridView
// of MenuTileModel rows), "portalMenuMessage", "portalItemCount", "portalTotal", "portalNext";
// "portalModeCar", "portalModeTable", "portalReference", "portalReferenceCounter",
// "portalCarColors", "portalOrderLines", "portalNote", "portalWhatsApp",
// "portalWhatsAppConsent", "portalCheckoutTotal", "portalDone"; "portalThankYou".

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "ui/widgets/order_cart.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace app {
class PosStoreScope;
}
namespace models {
struct AdminRestaurantRecord;
struct MenuItem;
}  // namespace models
namespace store {
class InMemoryPosStore;
}

namespace ui {

class AppBar;
class CarColorSelector;
class ChipGroup;
class ChipStrip;
class MenuTileModel;
class SegmentedChoice;
class TileGridView;

// --- How the link names its restaurant ---

// The value of a parameter of the link's query (an empty value counts), else of the query after
// the first "?" of its fragment; none when neither has it.
std::optional<QString> portalLinkParameter(const QString& link, const QString& name);
// A record's route code: the last segment of its cloud path, else what follows the last "/r/" of
// its domain; trimmed and lower-cased.
QString portalRouteCode(const models::AdminRestaurantRecord& record);
// 100 for the phone menu switched on, 50 for a token hash and 25 for a token in its phone-menu
// link, 2000 when its id is its route code.
int portalRecordScore(const models::AdminRestaurantRecord& record);
// Candidates counted once by id, path and link (a later one takes the place of the earlier),
// then the highest score; the first collected among equals. Null for none.
std::shared_ptr<const models::AdminRestaurantRecord> bestPortalRestaurantRecord(
    const std::vector<std::shared_ptr<const models::AdminRestaurantRecord>>& candidates);
// Car mode: 1 to 12 ASCII letters and digits; table mode: 1 to 24 characters of any kind.
bool isValidPortalReference(const QString& text, bool carMode);

class QuorvelPortalScreen : public QWidget {
  Q_OBJECT

 public:
  QuorvelPortalScreen(app::PosStoreScope& scope, const QString& launchLocation,
                      QWidget* parent = nullptr);

  // The restaurant the link leads to: the best directory record with the link's code, else this
  // device's own record (none for a link without a code on a device without a record).
  struct Restaurant {
    std::shared_ptr<const models::AdminRestaurantRecord> record;
    bool known = true;  // false: the link names a code that no record has
  };
  Restaurant restaurant() const;
  bool menuOffered() const;

  int step() const { return step_; }
  const OrderCart& cart() const { return cart_; }

 private:
  QWidget* buildMenuStep();
  QWidget* buildDetailsStep();
  QWidget* buildThankYou();
  void refresh();
  void refreshMenu(store::InMemoryPosStore& store);
  void refreshDetails(store::InMemoryPosStore& store);
  void setStep(int step);
  void addItem(const std::shared_ptr<const models::MenuItem>& item);
  void submit();
  QString parameter(const QString& name) const;

  app::PosStoreScope& scope_;
  QString launchLocation_;

  // Form state.
  OrderCart cart_;
  std::optional<QString> selectedCategoryId_;
  bool carMode_ = true;
  int step_ = 0;

  QStackedWidget* pages_;
  QLabel* closed_;
  AppBar* appBar_;
  QPushButton* back_;
  QStackedWidget* steps_;
  // Step 0.
  ChipStrip* chipStrip_;
  ChipGroup* chips_;
  QLabel* menuMessage_;
  TileGridView* grid_;
  MenuTileModel* model_;
  QLabel* itemCount_;
  QLabel* total_;
  QPushButton* next_;
  // Step 1.
  SegmentedChoice* mode_;
  QLabel* referenceLabel_;
  QLineEdit* reference_;
  QLabel* referenceCounter_;
  QWidget* colorRow_;
  CarColorSelector* colors_;
  QVBoxLayout* orderLines_;
  QStringList shownLines_;
  QLineEdit* note_;
  QLineEdit* whatsApp_;
  QCheckBox* consent_;
  QLabel* checkoutTotal_;
  QPushButton* done_;
};

}  // namespace ui
