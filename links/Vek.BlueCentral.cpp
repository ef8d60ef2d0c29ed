/*
 * Gives Bluetooth addresses and UUIDs their single upper-case text form, and chooses the backend
 * for new access objects: a factory installed under a lock if one is set, otherwise the Qt
 * Bluetooth backend.
 */
#include "Vek.BlueCentral.h"

#include <mutex>

#include "Vek.Qt.BlueCentral.h"

QString BlueAddressText(const QString& AAddress) { return AAddress.trimmed().toUpper(); }

QString BlueUuidText(const QBluetoothUuid& AUuid) {
  return AUuid.toString(QUuid::WithoutBraces).toUpper();
}

namespace {
std::mutex FactoryLock;
TBlueCentralFactory& Factory() {
  static TBlueCentralFactory factory;
  return factory;
}
}  // namespace

void SetBlueCentralFactory(TBlueCentralFactory AFactory) {
  const std::lock_guard<std::mutex> hold(FactoryLock);
  Factory() = std::move(AFactory);
}

std::unique_ptr<TBlueCentral> CreateBlueCentral() {
  TBlueCentralFactory factory;
  {
    const std::lock_guard<std::mutex> hold(FactoryLock);
    // The factory is copied under the lock and called after it is released, so building the
    // backend never holds FactoryLock.
    factory = Factory();
  }
  if (factory) return factory();
  return std::make_unique<TQtBlueCentral>();
}
