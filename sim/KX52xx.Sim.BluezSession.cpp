#include "KX52xx.Sim.BluezSession.h"

KX52xxSimBluezSession::KX52xxSimBluezSession(const KX52xxSimBleOptions& options,
                                             const QString& deviceAdapter,
                                             const QString& bootloaderAdapter, QObject* parent)
    : QObject(parent),
      FSession(options),
      FDeviceHost(FSession.Peripheral(), deviceAdapter),
      FBootloaderHost(FSession.DfuPeripheral(), bootloaderAdapter) {
  connect(&FSession, &KX52xxSimBleSession::PeripheralShown, this, &KX52xxSimBluezSession::Show);
  connect(&FSession, &KX52xxSimBleSession::PeripheralHidden, this,
          [this](KX52xxSimGattServer* peripheral) { HostOf(peripheral)->Stop(); });
  for (KX52xxSimBluezHost* host : {&FDeviceHost, &FBootloaderHost})
    connect(host, &KX52xxSimBluezHost::Failed, this, &KX52xxSimBluezSession::Failed);
  // The device restarts into its bootloader once the central that asked for it let go.
  connect(&FDeviceHost, &KX52xxSimBluezHost::CentralDisconnected, this, [this] {
    if (!FDeviceHost.HasCentrals()) FSession.CentralLeft(FSession.Peripheral().Address());
  });
}

void KX52xxSimBluezSession::Start() { FSession.Begin(); }

void KX52xxSimBluezSession::SetReadvertiseMs(int ms) {
  FDeviceHost.SetReadvertiseMs(ms);
  FBootloaderHost.SetReadvertiseMs(ms);
}

KX52xxSimBluezHost* KX52xxSimBluezSession::HostOf(KX52xxSimGattServer* peripheral) {
  return peripheral == &FSession.Peripheral() ? &FDeviceHost : &FBootloaderHost;
}

void KX52xxSimBluezSession::Show(KX52xxSimGattServer* peripheral) {
  KX52xxSimBluezHost* host = HostOf(peripheral);
  if (!host->Start()) emit Failed(host->ErrorString());
}
