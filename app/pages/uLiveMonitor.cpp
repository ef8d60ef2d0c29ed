/*
 * Routes the device's live events to the dashboard and the alert page. Pressure samples are
 * averaged before being charted and stored. Alerts open or close seal-check records, record
 * breathing events and set the LED panel, and alert kinds also reach the alert list, which
 * switches to its tab. Each record-store write is skipped when dmDb is null and is followed by
 * telling the archive feed which record changed. Sensor answers fill the tiles and set flags so
 * that ApplyLanguage can refill them.
 */
#include "uLiveMonitor.h"

#include <QLabel>
#include <cmath>

#include "KX52xx.AlertList.h"
#include "TGlobals.Shell.h"
#include "TGlobals.Shown.h"
#include "dDb.h"
#include "uArchiveFeed.h"
#include "uConfiguration.h"
#include "uMain.h"
#include "uPageAlert.h"
#include "uPageWorking.h"
#include "uPanelLed.h"
#include "uPanelResult.h"
#include "uPanelSensors.h"
#include "uPanelUsers.h"

TLiveMonitor::TLiveMonitor(TfrmMain& AWindow, TLedPanel& ALed, TResultPanel& AResult,
                           TSensorsPanel& ASensors, TAlertPage& AAlerts)
    : QObject(&AWindow),
      FWindow(AWindow),
      FLed(ALed),
      FResult(AResult),
      FSensors(ASensors),
      FAlerts(AAlerts) {
  // Once the last alert row is removed, the working page returns to its dashboard tab.
  connect(&FAlerts, &TAlertPage::Emptied, this,
          [this] { TGlobals::SwitchTab(FWindow.WorkingPage()->tabDashboard()); });
  ConnectTaps();
}

// Taps beside the users panel end its editing or close its list.
void TLiveMonitor::ConnectTaps() {
  auto showUserLabel = [this] { FWindow.UsersPanel()->ShowUserLabel(); };
  connect(&FResult, &TResultPanel::ChartTapped, this, showUserLabel);
  connect(&FLed, &TLedPanel::ContentTapped, this, showUserLabel);
  connect(&FLed, &TLedPanel::ColorTapped, this,
          [this] { FWindow.UsersPanel()->ShowUserList(false); });
}

void TLiveMonitor::ReceivedPressure(const TDateTime& ADateTime, int APressure) {
  // When Add yields no value, the sample gives neither a chart point nor a stored sample.
  const std::optional<double> value = FAverage.Add(APressure);
  if (!value) return;
  qCInfo(lcShown) << "pressure" << *value;
  FResult.AddChartPoint(*value);
  // The store takes whole numbers, truncated toward zero: 12.7 becomes 12 and -3.4 becomes -3.
  if (dmDb) dmDb->AddPressure(ADateTime, static_cast<qint32>(std::trunc(*value)));
}

void TLiveMonitor::ReceivedAlert(const TDateTime& ADateTime, TAlertType AAlert,
                                 const QByteArray& AAlertData) {
  switch (AAlert) {
    case atSealwiseStart:
      SealCheckStarted(ADateTime);
      break;
    case atSealwisePassed:
    case atSealwiseFailed:
      // Passed and failed share one handler, and the flag tells them apart.
      SealCheckEnded(ADateTime, AAlert == atSealwisePassed);
      break;
    case atOverBreathing:
    case atDoubleBreathe:
      RecordAlert(AAlert, 0, 0, ADateTime);
      break;
    default:
      break;
  }
  // This runs for every alert type after the switch. Alerts without an LED request leave the LED
  // unchanged.
  if (const std::optional<TLedRequest> led = LedRequestOfAlert(AAlert))
    FLed.SetLed(led->State, led->Blink, led->Text);
  // Without an alert list, alert kinds are neither recorded nor listed here, though they still
  // reach the LED.
  if (FWindow.AlertList() != nullptr && IsAlertKind(AAlert))
    HazardAlert(ADateTime, AAlert, AAlertData);
}

// A KX5220 carries no selection of its own: its checks go to the configured default user.
void TLiveMonitor::SealCheckStarted(const TDateTime& ADateTime) {
  if (dmDb) {
    // A KX5210 records the user selected in the window, while other models look up the configured
    // default user's ID.
    const qint32 user = FWindow.DevData().Is5210()
                            ? FWindow.SelectedUserID()
                            : dmDb->GetUserID(Configuration->GetDefaultUserName());
    dmDb->AddSealwiseBegin(user, ADateTime);
    // The archive is told about the record just begun, by its ID.
    FWindow.ArchiveFeed().StoreRecordChanged(dmDb->LastSealwiseID());
  }
  qCInfo(lcShown).noquote() << "seal check started" << ShownTime(ADateTime);
  FResult.ShowCheckRunning();
}

void TLiveMonitor::SealCheckEnded(const TDateTime& ADateTime, bool APass) {
  if (dmDb) {
    dmDb->AddSealwiseEnd(ADateTime, APass);
    FWindow.ArchiveFeed().StoreRecordChanged(dmDb->LastSealwiseID());
  }
  qCInfo(lcShown).noquote() << "seal check" << (APass ? "passed" : "failed")
                            << ShownTime(ADateTime);
  FResult.HighlightResult(APass ? TCurveColor::Passed : TCurveColor::Failed);
  // The next wearer chooses again.
  if (APass && FWindow.DevData().Is5210()) FWindow.UsersPanel()->SelectUser(QString());
}

void TLiveMonitor::HazardAlert(const TDateTime& ADateTime, TAlertType AAlert,
                               const QByteArray& AAlertData) {
  // The measured and reference values are decoded from the alert's raw data before being recorded,
  // logged and listed.
  const TAlertValues values = AlertValuesOf(AAlertData);
  RecordAlert(AAlert, values.Measured, values.Reference, ADateTime);
  qCInfo(lcShown).noquote() << "alert" << quint8(AAlert) << AlertTypeText(AAlert) << "measured"
                            << QString::number(values.Measured, 'f', 2) << "reference"
                            << QString::number(values.Reference, 'f', 2) << "at"
                            << ShownTime(ADateTime);
  FWindow.AlertList()->Add(AAlert, values.Measured, values.Reference);
  // Every hazard alert brings the alert tab forward, and if it is already shown, SwitchTab only
  // raises a change.
  TGlobals::SwitchTab(FWindow.WorkingPage()->tabAlert());
}

void TLiveMonitor::RecordAlert(TAlertType AAlert, double AMeasured, double AReference,
                               const TDateTime& ADateTime) {
  if (!dmDb) return;
  dmDb->AddAlert(AAlert, AMeasured, AReference, ADateTime);
  // The changed record is taken as the last row of the results table: its size minus one, which is
  // -1 when the table is empty.
  FWindow.ArchiveFeed().StoreRecordChanged(static_cast<qint64>(dmDb->TableResults().size()) - 1);
}

void TLiveMonitor::ReceivedCmdAnswer(TCmdID ACmdID) {
  switch (ACmdID) {
    // Answer 17 carries temperature and humidity, and 18 the motion sensors. The flags record that
    // the tiles now hold a reading.
    case 17:
      FClimateRead = true;
      ShowClimate();
      break;
    case 18:
      FDirectionRead = true;
      ShowDirection();
      break;
    default:
      break;
  }
}

void TLiveMonitor::ShowClimate() {
  const TKX52xxDeviceData& device = FWindow.DevData();
  FSensors.Value(TSensorsPanel::stTemperature)
      ->setText(Configuration->GetTemperature(device.Temperature()));
  FSensors.Value(TSensorsPanel::stHumidity)->setText(Configuration->GetHumidity(device.Humidity()));
}

void TLiveMonitor::ShowDirection() {
  // Only the magnetometer's X component is shown as the direction.
  FSensors.Value(TSensorsPanel::stDirection)
      ->setText(TGlobals::FormatDirection(FWindow.DevData().Magnetometer().X));
}

// Translating the window puts the tiles' design text back: the readings return at once
// instead of with the next answer.
void TLiveMonitor::ApplyLanguage() {
  FLed.ApplyLanguage();
  // Only tiles that already showed a reading are refilled, so the others keep their design text.
  if (FClimateRead) ShowClimate();
  if (FDirectionRead) ShowDirection();
}
