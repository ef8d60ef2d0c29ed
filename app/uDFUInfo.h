#pragma once
#include <QString>

// The state of a firmware update, kept by the window from the release check until the
// transfer ends.
struct TDFUInfo {
  QString ServerFirmwareURL;  // the release package's address, from the release check
  QString LocalFirmwarePath;  // the downloaded package
  bool FindByDeviceName = false;  // the transfer looks for the bootloader by its advertised name
  QString DeviceName;             // the bootloader's advertised name
  QString DeviceAddress;          // the device's address in its normal mode
  bool FixDeviceAddress = false;  // the bootloader advertises under that address plus one
  bool FlashFirmware = false;     // the restart into the bootloader was confirmed

  void Clear() { *this = TDFUInfo(); }
};

// Where the transfer finds the bootloader: an address or, with ByName, an advertised name.
struct TBootloaderTarget {
  QString Address;
  bool ByName = false;
};
TBootloaderTarget BootloaderTarget(const TDFUInfo& AInfo);

// XX:XX:XX:XX:XX:XX with hexadecimal digits. Over the cable the device's address is its serial
// port instead, whose bootloader can only be found by name.
bool IsBluetoothAddress(const QString& AAddress);
