#pragma once
#include <QObject>
#include <QString>

#include <memory>

#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.BluezHost.h"
#include "KX52xx.Sim.Host.h"

// A simulated Bluetooth LE device served through BlueZ: the same device, restarts and bootloader
// as on the simulated radio, its normal mode on one local adapter and its bootloader on another
// (real devices advertise the bootloader under their address plus one; BlueZ serves GATT only
// under an adapter's own public address, so the bootloader either has an adapter of its own or
// drives a controller itself under the address plus one). Each of the device's peripherals is
// served while the session shows it; a restart ends the links of the one that leaves.
class KX52xxSimBluezSession : public QObject {
  Q_OBJECT
 public:
  // How the bootloader is served: through BlueZ under its adapter's address, or on a controller
  // taken from BlueZ under its own address (the device's plus one).
  enum class TBootloaderHost { Bluez, OwnAddress };

  // deviceAdapter serves the device in normal mode, bootloaderAdapter its bootloader (they may
  // be the same adapter when BlueZ serves both).
  KX52xxSimBluezSession(const KX52xxSimBleOptions& options, const QString& deviceAdapter,
                        const QString& bootloaderAdapter,
                        TBootloaderHost bootloaderHost = TBootloaderHost::Bluez,
                        QObject* parent = nullptr);

  // Starts the device (or its bootloader); hosts report through Registered and Failed.
  void Start();
  void SetReadvertiseMs(int ms);
  KX52xxSimBleSession& Session() { return FSession; }
  KX52xxSimBluezHost& DeviceHost() { return FDeviceHost; }
  KX52xxSimHost& BootloaderHost() { return *FBootloaderHost; }

 signals:
  // A host failed to start (the adapter named), or could not be registered with BlueZ.
  void Failed(const QString& error);

 private:
  KX52xxSimHost* HostOf(KX52xxSimGattServer* peripheral);
  void Show(KX52xxSimGattServer* peripheral);

  KX52xxSimBleSession FSession;  // first: the hosts serve its peripherals
  KX52xxSimBluezHost FDeviceHost;
  std::unique_ptr<KX52xxSimHost> FBootloaderHost;
};
