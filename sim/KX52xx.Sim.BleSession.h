#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.Device.h"
#include "KX52xx.Sim.DfuFaults.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "KX52xx.Sim.Peripheral.h"
#include "KX52xx.Sim.Scenario.h"

// Everything one simulated Bluetooth LE device needs.
struct KX52xxSimBleOptions {
  static constexpr int kDefaultBootMs = 300;

  KX52xxSimConfig Device;
  KX52xxSimScenarioKind Scenario = KX52xxSimScenarioKind::Idle;
  double ScenarioTimeScale = 1.0;
  QString Address = QStringLiteral("D4:52:10:5E:A1:01");
  int PressureIntervalMs = KX52xxSimPeripheral::kDefaultPressureIntervalMs;
  KX52xxSimAirOptions Air;
  KX52xxSimDfuFaults DfuFaults;  // for the device's bootloader
  bool StartInBootloader = false;  // the device starts in its bootloader
  int BootMs = kDefaultBootMs;     // from leaving the air until the restarted device is back
};

// A simulated device served as a peripheral of an air on a local socket and playing its
// scenario: what `kx52xx-sim --ble` runs and what the application starts in-process for its
// demonstration mode. Create it on the GUI thread, Start it, point the central at SocketPath().
//
// Firmware updates: after the firmware-update-mode request (answer 242) and once the central
// has disconnected, the device restarts into its bootloader: its peripheral leaves the air and,
// BootMs later, the bootloader's Dfu_KX5xxx peripheral appears under BootloaderAddress(). A
// device reached another way (the demonstration's cable device) is switched with
// EnterBootloader(). Once the bootloader activated a verified image, it leaves the air (a linked
// central sees "disconnected", reason "remote") and the device is back under its own address,
// reporting the image's revision, with NormalModeBack.
class KX52xxSimBleSession : public QObject {
  Q_OBJECT
 public:
  explicit KX52xxSimBleSession(const KX52xxSimBleOptions& options, QObject* parent = nullptr);
  ~KX52xxSimBleSession() override;
  // Listens at socketPath and starts the scenario (or the bootloader); false with ErrorString
  // on failure.
  bool Start(const QString& socketPath);
  // Starts the scenario (or the bootloader) without the air, for a caller that serves the
  // peripherals itself: it follows PeripheralShown and PeripheralHidden and reports the end
  // of a central's link with CentralLeft.
  void Begin();
  // The last central linked to the peripheral at address let go.
  void CentralLeft(const QString& address);
  QString SocketPath() const { return FAir.ServerName(); }
  QString ErrorString() const { return FAir.ErrorString(); }
  KX52xxSimDevice& Device() { return FDevice; }
  KX52xxSimPeripheral& Peripheral() { return FPeripheral; }
  KX52xxSimAir& Air() { return FAir; }
  KX52xxSimScenario& Scenario() { return FScenario; }
  KX52xxSimBootloader& Bootloader() { return FBootloader; }
  KX52xxSimDfuPeripheral& DfuPeripheral() { return FDfuPeripheral; }

  // The device restarts into its bootloader now (nothing happens when it is there already).
  void EnterBootloader();
  bool InBootloader() const { return FInBootloader; }
  QString BootloaderAddress() const { return FDfuPeripheral.Address(); }
  // The last byte plus one, FF becoming 00 without a carry.
  static QString BootloaderAddressOf(const QString& address);

 signals:
  // The bootloader advertises under address.
  void BootloaderEntered(const QString& address);
  // The device is back in normal mode with this firmware revision.
  void NormalModeBack(const QString& firmwareRevision);
  // The bootloader checked and activated this image; the device restarts into it.
  void ImageActivated(const QByteArray& image);
  // A peripheral of the device appears (it advertises) or leaves (its links end).
  void PeripheralShown(KX52xxSimGattServer* peripheral);
  void PeripheralHidden(KX52xxSimGattServer* peripheral);

 private:
  void Show(KX52xxSimGattServer* peripheral);
  void Hide(KX52xxSimGattServer* peripheral);
  void BootDone();
  void ShowBootloader();
  void RestartIntoFirmware(quint32 fwVersion);
  void RunDevice();
  void ShowDevice();

  KX52xxSimDevice FDevice;  // first: the others refer to it
  KX52xxSimPeripheral FPeripheral;
  KX52xxSimBootloader FBootloader;
  KX52xxSimDfuPeripheral FDfuPeripheral;
  KX52xxSimAir FAir;
  KX52xxSimScenario FScenario;
  const KX52xxSimBleOptions FOptions;
  QTimer FBoot;  // a restart in progress: the next peripheral appears when it fires
  bool FInBootloader = false;
};
