/*
 * Sets the demonstration device's model and scenario, then runs it as a simulated USB session.
 * While the session runs, its terminal path is added to the serial port list. The destructor
 * removes that path again.
 */
#include "uDemo.h"

#include "KX52xx.Sim.Session.h"
#include "Vek.ComPort.h"

void SetDemoShow(const QString& AModel, KX52xxSimConfig& ADevice, KX52xxSimScenarioKind& AScenario) {
  // A model name that ParseModel does not accept gives a KX5210.
  ADevice.Model = ParseModel(AModel).value_or(KX52xxSimModel::KX5210);
  ADevice.UserPart = QStringLiteral("DEMO");
  AScenario = ADevice.Model == KX52xxSimModel::KX5220 ? KX52xxSimScenarioKind::Alerts
                                                      : KX52xxSimScenarioKind::SealCheckPass;
}

TDemoDevice::TDemoDevice() = default;

TDemoDevice::~TDemoDevice() {
  if (FSession) TComPortDevices::RemoveExtraPort(FSession->SlavePath());
}

bool TDemoDevice::Start(const QString& AModel) {
  KX52xxSimOptions options;
  SetDemoShow(AModel, options.Device, options.Scenario);
  FSession = std::make_unique<KX52xxSimUsbSession>(options);
  if (!FSession->Start()) {
    FError = FSession->ErrorString();
    // A failed session is dropped, so Key returns empty text and Session returns null.
    FSession.reset();
    return false;
  }
  TComPortDevices::AddExtraPort(FSession->SlavePath());
  return true;
}

QString TDemoDevice::Key() const { return FSession ? FSession->SlavePath() : QString(); }
