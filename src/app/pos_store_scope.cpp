/*
 * Relays the signals of the current store to the screens, which connect once to the scope and keep
 * hearing the right store after a replacement. Construction and replacement both go through
 * follow(), which moves the relay to the given store. The scope also holds a cloud context
 * provider and a device connector that are handed in after construction, and it answers with an
 * empty context or a refusal until they are.
 */
#include "app/pos_store_scope.h"

#include "cloud/firestore_device_auth_service.h"
#include "store/pos_store.h"

namespace app {

PosStoreScope::PosStoreScope(store::InMemoryPosStore& store, AppCallbacks callbacks,
                             AppServices services, QObject* parent)
    : QObject(parent),
      store_(&store),
      callbacks_(std::move(callbacks)),
      services_(std::move(services)) {
  follow(store);
}

void PosStoreScope::replaceStore(store::InMemoryPosStore& store) {
  if (&store == store_) return;
  // The switch comes before the signals, so a slot that calls store() on storeReplaced() already
  // gets the new store.
  follow(store);
  Q_EMIT storeReplaced();
  Q_EMIT changed();
  Q_EMIT recordsChanged(store::StoreChange::everything(store::ChangeOrigin::load));
}

cloud::CloudContext PosStoreScope::cloudContext() const {
  if (cloudContextProvider_) return cloudContextProvider_();
  return cloud::CloudContext{};
}

void PosStoreScope::setCloudContextProvider(std::function<cloud::CloudContext()> provider) {
  cloudContextProvider_ = std::move(provider);
}

void PosStoreScope::setOperatorConfirmed(bool confirmed) {
  if (confirmed == operatorConfirmed_) return;
  operatorConfirmed_ = confirmed;
  Q_EMIT operatorConfirmationChanged();
}

void PosStoreScope::setDeviceConnection(DeviceConnection connection) {
  if (connection == deviceConnection_) return;
  deviceConnection_ = connection;
  Q_EMIT deviceConnectionChanged();
}

QFuture<core::Result<>> PosStoreScope::connectDevice(const QString& email,
                                                     const QString& password) const {
  // The refusal is an already finished future, so callers handle it the same way as an answer of
  // the connector.
  if (!deviceConnector_) {
    return QtFuture::makeReadyFuture(
        core::Result<>::refused(cloud::DevicePairingRefusal::kCloudUnavailable,
                                QStringLiteral("Online identity is not connected yet.")));
  }
  return deviceConnector_(email, password);
}

void PosStoreScope::setDeviceConnector(DeviceConnector connect) {
  deviceConnector_ = std::move(connect);
}

void PosStoreScope::follow(store::InMemoryPosStore& store) {
  // Without this the previous store, if it lives on, would still be relayed. On the first call the
  // connections are empty and disconnecting does nothing.
  QObject::disconnect(storeConnection_);
  QObject::disconnect(printConnection_);
  QObject::disconnect(recordsConnection_);
  QObject::disconnect(refusalConnection_);
  store_ = &store;
  storeConnection_ =
      connect(&store, &store::InMemoryPosStore::changed, this, &PosStoreScope::changed);
  recordsConnection_ = connect(&store, &store::InMemoryPosStore::recordsChanged, this,
                               &PosStoreScope::recordsChanged);
  printConnection_ =
      connect(&store, &store::InMemoryPosStore::printReported, this, &PosStoreScope::printReported);
  refusalConnection_ =
      connect(&store, &store::InMemoryPosStore::changeRefused, this, &PosStoreScope::changeRefused);
}

}  // namespace app
