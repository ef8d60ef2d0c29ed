/*
 * Works out where the firmware transfer finds the bootloader from the update state, and checks
 * whether an address has the Bluetooth form.
 */
#include "uDFUInfo.h"

#include <QRegularExpression>

#include "KX52xx.SecureDFU.h"

TBootloaderTarget BootloaderTarget(const TDFUInfo& AInfo) {
  // Search by name is checked first, so it wins over FixDeviceAddress.
  if (AInfo.FindByDeviceName) return {AInfo.DeviceName, true};
  if (AInfo.FixDeviceAddress) return {TSecureDFU::BootloaderAddress(AInfo.DeviceAddress), false};
  return {AInfo.DeviceAddress, false};
}

bool IsBluetoothAddress(const QString& AAddress) {
  static const QRegularExpression address(QStringLiteral(
      "\\A[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}\\z"));
  return address.match(AAddress).hasMatch();
}
