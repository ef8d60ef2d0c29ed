/*
 * Hosts the simulated device as a Bluetooth LE peripheral on a local socket named "air", inside a
 * temporary folder that lives as long as this object.
 */
#include "uDemoAir.h"

#include "KX52xx.Sim.BleSession.h"
#include "uDemo.h"

TDemoAir::TDemoAir() = default;
TDemoAir::~TDemoAir() = default;

bool TDemoAir::Start(const QString& AModel) {
  // The folder is made at construction, and no socket path exists without it.
  if (!FFolder.isValid()) {
    FError = FFolder.errorString();
    return false;
  }
  KX52xxSimBleOptions options;
  SetDemoShow(AModel, options.Device, options.Scenario);
  FSession = std::make_unique<KX52xxSimBleSession>(options);
  if (!FSession->Start(FFolder.filePath(QStringLiteral("air")))) {
    FError = FSession->ErrorString();
    FSession.reset();
    return false;
  }
  return true;
}

QString TDemoAir::SocketPath() const { return FSession ? FSession->SocketPath() : QString(); }

QString TDemoAir::Key() const { return FSession ? FSession->Peripheral().Address() : QString(); }
