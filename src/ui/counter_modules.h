#pragma once

// The eight modules of the counter's dashboard, in their order (the index is the one the
// dashboard and the shell use), with the rights that open each and the screen it shows.
//
// A module whose screen has not come yet has no factory: its card is drawn disabled with the
// tooltip "Not available yet". A screen comes with one change to its row in counter_modules.cpp
// (the factory `screen<ui::AccountingScreen>`) and its include there.

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace app {
class PosStoreScope;
}
namespace store {
class InMemoryPosStore;
}

namespace ui {

class AppText;

using ModuleFactory = std::function<QWidget*(app::PosStoreScope&)>;

struct CounterModule {
  int index;
  // A key of AppText, else the text itself (for the modules the table has no key for).
  QString titleKey;
  QString subtitleKey;
  QString icon;  // Material icon name
  QRgb color;
  QStringList rights;  // any one of them opens the module; empty: always open
  ModuleFactory factory;

  QString title(const AppText& text) const;
  QString subtitle(const AppText& text) const;
  bool available() const { return static_cast<bool>(factory); }
};

inline constexpr int kPosModule = 0;
inline constexpr int kKitchenModule = 4;

const std::vector<CounterModule>& counterModules();

// Whether the signed-in user holds the right: never with nobody signed in; always with "admin".
bool hasRight(const store::InMemoryPosStore& store, const QString& right);
// Whether the signed-in user's rights open the module.
bool moduleAllowed(const store::InMemoryPosStore& store, const CounterModule& module);

}  // namespace ui
