#include "KX52xx.Sim.BleSession.h"

#include "KX52xx.Sim.InitPacket.h"

KX52xxSimBleSession::KX52xxSimBleSession(const KX52xxSimBleOptions& options, QObject* parent)
    : QObject(parent),
      FDevice(options.Device),
      FPeripheral(FDevice, options.Address),
      FDfuPeripheral(FBootloader, BootloaderAddressOf(options.Address)),
      FAir(options.Air),
      FScenario(FDevice, options.Scenario, options.ScenarioTimeScale),
      FOptions(options) {
  FPeripheral.SetPressureIntervalMs(options.PressureIntervalMs);
  FDfuPeripheral.SetFaults(options.DfuFaults);
  FBoot.setSingleShot(true);
  connect(&FBoot, &QTimer::timeout, this, &KX52xxSimBleSession::BootDone);
  connect(&FAir, &KX52xxSimAir::PeripheralDisconnected, this,
          [this](const QString& address) { CentralLeft(address); });
  // The Execute that completed the image is answered first; the restart comes after it.
  FBootloader.OnImageActivated = [this](quint32 fwVersion) {
    QTimer::singleShot(0, this, [this, fwVersion] { RestartIntoFirmware(fwVersion); });
  };
}

KX52xxSimBleSession::~KX52xxSimBleSession() { FAir.disconnect(this); }

bool KX52xxSimBleSession::Start(const QString& socketPath) {
  if (!FAir.Listen(socketPath)) return false;
  Begin();
  return true;
}

void KX52xxSimBleSession::Begin() {
  if (FOptions.StartInBootloader) {
    FInBootloader = true;
    ShowBootloader();
  } else {
    RunDevice();
  }
}

QString KX52xxSimBleSession::BootloaderAddressOf(const QString& address) {
  bool ok = false;
  const uint last = address.right(2).toUInt(&ok, 16);
  if (address.size() < 2 || !ok) return address;
  return address.left(address.size() - 2) +
         QStringLiteral("%1").arg((last + 1) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// The central that asked for the update let go: the device restarts into its bootloader (later,
// not inside the air's own handling of the disconnection).
void KX52xxSimBleSession::CentralLeft(const QString& address) {
  if (address != FPeripheral.Address() || !FDevice.InDfuMode() || FInBootloader) return;
  QTimer::singleShot(0, this, [this] { EnterBootloader(); });
}

void KX52xxSimBleSession::EnterBootloader() {
  if (FInBootloader) return;
  FInBootloader = true;
  FScenario.Stop();
  Hide(&FPeripheral);
  FBoot.start(FOptions.BootMs);
}

void KX52xxSimBleSession::Show(KX52xxSimGattServer* peripheral) {
  FAir.AddPeripheral(peripheral);
  emit PeripheralShown(peripheral);
}

void KX52xxSimBleSession::Hide(KX52xxSimGattServer* peripheral) {
  FAir.RemovePeripheral(peripheral);
  emit PeripheralHidden(peripheral);
}

void KX52xxSimBleSession::BootDone() {
  if (FInBootloader)
    ShowBootloader();
  else
    ShowDevice();
}

// What the bootloader held before stays: it keeps it as real ones keep it in flash.
void KX52xxSimBleSession::ShowBootloader() {
  Show(&FDfuPeripheral);
  emit BootloaderEntered(FDfuPeripheral.Address());
}

void KX52xxSimBleSession::RestartIntoFirmware(quint32 fwVersion) {
  if (!FInBootloader) return;
  FInBootloader = false;
  Hide(&FDfuPeripheral);
  emit ImageActivated(FBootloader.Image());
  FBootloader.Reset();  // the update is done; the next one starts afresh
  FDevice.RestartWithFirmware(FirmwareRevisionText(fwVersion));
  FBoot.start(FOptions.BootMs);
}

void KX52xxSimBleSession::RunDevice() {
  Show(&FPeripheral);
  FScenario.Start();
}

void KX52xxSimBleSession::ShowDevice() {
  RunDevice();
  emit NormalModeBack(FDevice.Config().FirmwareRev);
}
