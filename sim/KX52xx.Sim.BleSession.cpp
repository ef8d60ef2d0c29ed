#include "KX52xx.Sim.BleSession.h"

KX52xxSimBleSession::KX52xxSimBleSession(const KX52xxSimBleOptions& options, QObject* parent)
    : QObject(parent),
      FDevice(options.Device),
      FPeripheral(FDevice, options.Address),
      FAir(options.Air),
      FScenario(FDevice, options.Scenario, options.ScenarioTimeScale) {
  FPeripheral.SetPressureIntervalMs(options.PressureIntervalMs);
  FAir.AddPeripheral(&FPeripheral);
}

bool KX52xxSimBleSession::Start(const QString& socketPath) {
  if (!FAir.Listen(socketPath)) return false;
  FScenario.Start();
  return true;
}
