#pragma once
#include <QObject>
#include <QString>

#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.BluezHost.h"

// A simulated Bluetooth LE device served through BlueZ: the same device, restarts and bootloader
// as on the simulated radio, its normal mode on one local adapter and its bootloader on another
// (real devices advertise the bootloader under their address plus one; BlueZ serves GATT only
// under an adapter's own public address, so here the bootloader has an adapter of its own). Each of the device's peripherals is served while the session
// shows it; a restart ends the links of the one that leaves.
class KX52xxSimBluezSession : public QObject {
  Q_OBJECT
 public:
  // deviceAdapter serves the device in normal mode, bootloaderAdapter its bootloader (they may
  // be the same adapter).
  KX52xxSimBluezSession(const KX52xxSimBleOptions& options, const QString& deviceAdapter,
                        const QString& bootloaderAdapter, QObject* parent = nullptr);

  // Starts the device (or its bootloader); hosts report through Registered and Failed.
  void Start();
  void SetReadvertiseMs(int ms);
  KX52xxSimBleSession& Session() { return FSession; }
  KX52xxSimBluezHost& DeviceHost() { return FDeviceHost; }
  KX52xxSimBluezHost& BootloaderHost() { return FBootloaderHost; }

 signals:
  // A host failed to start (the adapter named), or could not be registered with BlueZ.
  void Failed(const QString& error);

 private:
  KX52xxSimBluezHost* HostOf(KX52xxSimGattServer* peripheral);
  void Show(KX52xxSimGattServer* peripheral);

  KX52xxSimBleSession FSession;  // first: the hosts serve its peripherals
  KX52xxSimBluezHost FDeviceHost;
  KX52xxSimBluezHost FBootloaderHost;
};
