/*
 * Keeps the run's Bluetooth LE choices: a factory that puts the simulated radio in place of the
 * system central, and one pending notice about unusable Bluetooth.
 */
#include "uBluetooth.h"

#include "KX52xx.Data.Phys.BLE.h"
#include "Vek.SimRadio.h"

namespace TBluetooth {
namespace {
QString PendingNotice;
bool NoticeGiven = false;
}  // namespace

void UseSimulatedRadio(const QString& ASocketPath) {
  SetBlueCentralFactory(
      [ASocketPath]() -> std::unique_ptr<TBlueCentral> {
        return std::make_unique<TSimRadioCentral>(ASocketPath);
      });
}

void CollectNoBluetoothNotice() {
  TKX52xxDataPhysBLE::OnNoBluetooth = [](const QString& AMessage) {
    // Only the first reason is kept, and none after one has been taken, until a reset.
    if (!NoticeGiven && PendingNotice.isEmpty()) PendingNotice = AMessage;
  };
}

QString TakeNoBluetoothNotice() {
  if (PendingNotice.isEmpty()) return QString();
  NoticeGiven = true;
  return std::exchange(PendingNotice, QString());
}

void ResetNoBluetoothNotice() {
  PendingNotice.clear();
  NoticeGiven = false;
}

}  // namespace TBluetooth
