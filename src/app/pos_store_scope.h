#pragma once

#include <QFuture>
#include <QObject>
#include <functional>

#include "app/app_services.h"
#include "cloud/cloud_context.h"
#include "core/result.h"
#include "store/store_change.h"

namespace store {
class InMemoryPosStore;
}

namespace app {

// A callback of the app state that screens start; the future finishes when its work is done.
// Outcomes reach the screens through the store's status line and action log.
using AppCallback = std::function<QFuture<void>()>;

// Whether the login screen first asks an owner or manager of the restaurant to connect this
// installation: not needed (the PIN pad), being found out (a progress page), or needed (the
// restaurant cloud login).
enum class DeviceConnection { notNeeded, checking, needed };

struct AppCallbacks {
  AppCallback onRetryOnlineSync;
  AppCallback onExportBackup;
  AppCallback onImportBackup;
  AppCallback onResetLocalDatabase;
};

// What every screen is given: the one store, the app state's four callbacks and the platform
// layers. The store can be replaced while the program runs (backup import, local reset, another
// restaurant's data), so screens ask for store() each time instead of keeping a reference, and
// refresh on changed(), which fires on every notification of the current store and after a
// replacement. A screen does not follow changed() itself: it declares the kinds it shows with
// ui::watchStore (ui/widgets/store_watch.h), which follows recordsChanged().
class PosStoreScope : public QObject {
  Q_OBJECT

 public:
  PosStoreScope(store::InMemoryPosStore& store, AppCallbacks callbacks, AppServices services,
                QObject* parent = nullptr);

  store::InMemoryPosStore& store() const { return *store_; }
  const AppCallbacks& callbacks() const { return callbacks_; }
  const AppServices& services() const { return services_; }

  // For the app state: screens follow the new store from now on.
  void replaceStore(store::InMemoryPosStore& store);

  // The cloud link for calls about the current store; without a provider (or without a cloud)
  // its backend is empty and firebaseAvailable() is false. The app state sets the provider once
  // it exists; tests set one over the emulators.
  cloud::CloudContext cloudContext() const;
  void setCloudContextProvider(std::function<cloud::CloudContext()> provider);

  // Whether the operator console has checked, in this run, that the signed-in cloud account is
  // the operator. The stored sign-in flag alone never opens the directory's listeners or writes.
  bool operatorConfirmed() const { return operatorConfirmed_; }
  void setOperatorConfirmed(bool confirmed);

  // The connection of this installation to its restaurant, as the app state finds it.
  DeviceConnection deviceConnection() const { return deviceConnection_; }
  void setDeviceConnection(DeviceConnection connection);
  // Connects it with the e-mail and password of an owner or manager of the restaurant: done once
  // connected, else refused with the code and sentence that say why not.
  using DeviceConnector = std::function<QFuture<core::Result<>>(const QString&, const QString&)>;
  QFuture<core::Result<>> connectDevice(const QString& email, const QString& password) const;
  void setDeviceConnector(DeviceConnector connect);

  // For the app state: the cloud link answered (what waited for it may ask now).
  void notifyCloudLinkChanged() { Q_EMIT cloudLinkChanged(); }

 Q_SIGNALS:
  void changed();
  // The current store's recordsChanged(), and "everything" from the load once it is replaced.
  void recordsChanged(const store::StoreChange& change);
  // The current store's printReported(): a print that staff must hear of.
  void printReported(const QString& sentence);
  // The current store's changeRefused(): a change refused because this session may not change
  // the data.
  void changeRefused(const QString& sentence);
  void storeReplaced();
  void operatorConfirmationChanged();
  void deviceConnectionChanged();
  void cloudLinkChanged();

 private:
  void follow(store::InMemoryPosStore& store);

  store::InMemoryPosStore* store_;
  AppCallbacks callbacks_;
  AppServices services_;
  std::function<cloud::CloudContext()> cloudContextProvider_;
  QMetaObject::Connection storeConnection_;
  QMetaObject::Connection recordsConnection_;
  QMetaObject::Connection printConnection_;
  QMetaObject::Connection refusalConnection_;
  bool operatorConfirmed_ = false;
  DeviceConnection deviceConnection_ = DeviceConnection::notNeeded;
  DeviceConnector deviceConnector_;
};

}  // namespace app
