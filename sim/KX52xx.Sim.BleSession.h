#pragma once
#include <QObject>
#include <QString>

#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.Device.h"
#include "KX52xx.Sim.DfuFaults.h"
#include "KX52xx.Sim.Peripheral.h"
#include "KX52xx.Sim.Scenario.h"

// Everything one simulated Bluetooth LE device needs.
struct KX52xxSimBleOptions {
  KX52xxSimConfig Device;
  KX52xxSimScenarioKind Scenario = KX52xxSimScenarioKind::Idle;
  double ScenarioTimeScale = 1.0;
  QString Address = QStringLiteral("D4:52:10:5E:A1:01");
  int PressureIntervalMs = KX52xxSimPeripheral::kDefaultPressureIntervalMs;
  KX52xxSimAirOptions Air;
  KX52xxSimDfuFaults DfuFaults;  // for the device's bootloader
};

// A simulated device served as a peripheral of an air on a local socket and playing its
// scenario: what `kx52xx-sim --ble` runs and what the application starts in-process for its
// demonstration mode. Create it on the GUI thread, Start it, point the central at SocketPath().
class KX52xxSimBleSession : public QObject {
  Q_OBJECT
 public:
  explicit KX52xxSimBleSession(const KX52xxSimBleOptions& options, QObject* parent = nullptr);
  // Listens at socketPath and starts the scenario; false with ErrorString on failure.
  bool Start(const QString& socketPath);
  QString SocketPath() const { return FAir.ServerName(); }
  QString ErrorString() const { return FAir.ErrorString(); }
  KX52xxSimDevice& Device() { return FDevice; }
  KX52xxSimPeripheral& Peripheral() { return FPeripheral; }
  KX52xxSimAir& Air() { return FAir; }
  KX52xxSimScenario& Scenario() { return FScenario; }

 private:
  KX52xxSimDevice FDevice;  // first: the others refer to it
  KX52xxSimPeripheral FPeripheral;
  KX52xxSimAir FAir;
  KX52xxSimScenario FScenario;
};
