#include "uDemoAir.h"

#include "KX52xx.Sim.BleSession.h"

TDemoAir::TDemoAir() = default;
TDemoAir::~TDemoAir() = default;

bool TDemoAir::Start(const QString& AModel) {
  if (!FFolder.isValid()) {
    FError = FFolder.errorString();
    return false;
  }
  KX52xxSimBleOptions options;
  options.Device.Model = ParseModel(AModel).value_or(KX52xxSimModel::KX5210);
  options.Device.UserPart = QStringLiteral("DEMO");
  // The same show as the demonstration device on the cable.
  options.Scenario = options.Device.Model == KX52xxSimModel::KX5220
                         ? KX52xxSimScenarioKind::Alerts
                         : KX52xxSimScenarioKind::SealCheckPass;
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
