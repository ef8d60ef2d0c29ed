#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.Host.h"

// A simulated Bluetooth LE device on real controllers: the same device, restarts and bootloader
// as on the simulated radio, its normal mode on one local controller and its bootloader on
// another. Each peripheral is served either through BlueZ, under its adapter's own public
// address (BlueZ serves GATT under no other), or by a host that drives the controller itself
// under the peripheral's own address: real devices have random static addresses and advertise
// the bootloader under the address plus one. Each of the device's peripherals is served while
// the session shows it; a restart ends the links of the one that leaves.
class KX52xxSimBluezSession : public QObject {
  Q_OBJECT
 public:
  enum class THost { Bluez, OwnAddress };

  // deviceAdapter serves the device in normal mode, bootloaderAdapter its bootloader (they may
  // be the same adapter when BlueZ serves both).
  KX52xxSimBluezSession(const KX52xxSimBleOptions& options, const QString& deviceAdapter,
                        THost deviceHost, const QString& bootloaderAdapter, THost bootloaderHost,
                        QObject* parent = nullptr);

  // Starts the device (or its bootloader); hosts report through Registered and Failed.
  void Start();
  void SetReadvertiseMs(int ms);
  KX52xxSimBleSession& Session() { return FSession; }
  KX52xxSimHost& DeviceHost() { return *FDeviceHost; }
  KX52xxSimHost& BootloaderHost() { return *FBootloaderHost; }

 signals:
  // A host failed to start (the adapter named), or could not be registered with BlueZ.
  void Failed(const QString& error);

 private:
  KX52xxSimHost* HostOf(KX52xxSimGattServer* peripheral);
  void Show(KX52xxSimGattServer* peripheral);

  KX52xxSimBleSession FSession;  // first: the hosts serve its peripherals
  std::unique_ptr<KX52xxSimHost> FDeviceHost;
  std::unique_ptr<KX52xxSimHost> FBootloaderHost;
};
