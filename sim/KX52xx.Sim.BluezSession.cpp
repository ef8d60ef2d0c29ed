/*
 * Wires a KX52xxSimBleSession to two hosts that put its peripherals on real adapters: the
 * session's shown and hidden signals start and stop the host serving that peripheral, and start
 * errors and host failures both surface as Failed. The device host's disconnects are passed back
 * to the session. HostFor takes the session's peripherals, so the session has to exist before
 * either host is made.
 */
#include "KX52xx.Sim.BluezSession.h"

#include "KX52xx.Sim.BluezHost.h"
#include "KX52xx.Sim.HciHost.h"

namespace {

// OwnAddress picks the host that drives the controller itself; every other kind, Bluez included,
// gets the BlueZ host.
std::unique_ptr<KX52xxSimHost> HostFor(KX52xxSimGattServer& peripheral, const QString& adapter,
                                       KX52xxSimBluezSession::THost kind) {
  if (kind == KX52xxSimBluezSession::THost::OwnAddress)
    return std::make_unique<KX52xxSimHciHost>(peripheral, adapter);
  return std::make_unique<KX52xxSimBluezHost>(peripheral, adapter);
}

}  // namespace

KX52xxSimBluezSession::KX52xxSimBluezSession(const KX52xxSimBleOptions& options,
                                             const QString& deviceAdapter, THost deviceHost,
                                             const QString& bootloaderAdapter,
                                             THost bootloaderHost, QObject* parent)
    : QObject(parent),
      FSession(options),
      FDeviceHost(HostFor(FSession.Peripheral(), deviceAdapter, deviceHost)),
      FBootloaderHost(HostFor(FSession.DfuPeripheral(), bootloaderAdapter, bootloaderHost)) {
  connect(&FSession, &KX52xxSimBleSession::PeripheralShown, this, &KX52xxSimBluezSession::Show);
  connect(&FSession, &KX52xxSimBleSession::PeripheralHidden, this,
          [this](KX52xxSimGattServer* peripheral) { HostOf(peripheral)->Stop(); });
  for (KX52xxSimHost* host : {FDeviceHost.get(), FBootloaderHost.get()})
    connect(host, &KX52xxSimHost::Failed, this, &KX52xxSimBluezSession::Failed);
  // The device restarts into its bootloader once the central that asked for it let go.
  connect(FDeviceHost.get(), &KX52xxSimHost::CentralDisconnected, this, [this] {
    // Only the last central leaving is reported, so with two centrals linked the first disconnect
    // does nothing.
    if (!FDeviceHost->HasCentrals()) FSession.CentralLeft(FSession.Peripheral().Address());
  });
}

void KX52xxSimBluezSession::Start() { FSession.Begin(); }

void KX52xxSimBluezSession::SetReadvertiseMs(int ms) {
  FDeviceHost->SetReadvertiseMs(ms);
  FBootloaderHost->SetReadvertiseMs(ms);
}

// Any peripheral other than the normal-mode one maps to the bootloader host.
KX52xxSimHost* KX52xxSimBluezSession::HostOf(KX52xxSimGattServer* peripheral) {
  if (peripheral == &FSession.Peripheral()) return FDeviceHost.get();
  return FBootloaderHost.get();
}

void KX52xxSimBluezSession::Show(KX52xxSimGattServer* peripheral) {
  KX52xxSimHost* host = HostOf(peripheral);
  // A start that fails at once is reported the same way as a later failure from the host.
  if (!host->Start()) emit Failed(host->ErrorString());
}
