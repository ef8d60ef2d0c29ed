// sealwise-bluez-driver: the application's main window over the real Qt Bluetooth backend, pressed
// by a named run of steps the way a user presses its controls. The real-stack scenarios run it
// where a check needs a hand on the window (the plain application only connects by itself).
//
//   sealwise-bluez-driver --data-dir DIR --connect ADDRESS [--ble-sim SOCKET]
//                         [--releases MODEL] RUN
//
// The window logs what it shows (sealwise.shown), the driver its steps (sealwise.driver: "step
// ...", then "done" or "failed: ..."). Exit status 0 when every step of the run happened in its
// time, 1 when one did not, 2 for a wrong command line.
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "KX52xx.Data.Commands.h"
#include "KX52xx.Data.h"
#include "KX52xx.UpdateInfo.h"
#include "SealwiseError.h"
#include "TGlobals.Codecs.h"
#include "TGlobals.Paths.h"
#include "TGlobals.Shell.h"
#include "Vek.Lang.h"
#include "Vek.PageControl.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPanelDevInfo.h"
#include "pages/uPageSettings.h"
#include "pages/uPageWorking.h"
#include "pages/uSettingsList.h"
#include "uBluetooth.h"
#include "uConfiguration.h"
#include "uDemoRelease.h"
#include "uMain.h"
#include "uWindowObjects.h"

Q_LOGGING_CATEGORY(lcDriver, "sealwise.driver", QtInfoMsg)

namespace {

// The guest under emulation is slow: a connection with its whole sequence takes minutes there.
constexpr int ConnectTimeoutMs = 300000;
constexpr int AnswerTimeoutMs = 120000;
constexpr int ControlTimeoutMs = 10000;
// The whole transfer of a release package over the emulated link.
constexpr int UpdateTimeoutMs = 900000;
// The simulated device starts at 35.00: a different value shows the write.
const QString NewThreshold = QStringLiteral("20.00");

// One run's hand on the window. Each step logs itself and returns false, after logging why,
// when what it waits for does not come in time.
class TDriver {
 public:
  explicit TDriver(TfrmMain& AWindow) : FWindow(AWindow) { ChainAnswers(); }

  TfrmMain& Window() const { return FWindow; }
  TKX52xxDeviceData& Device() const { return FWindow.DevData(); }

  static void Step(const QString& AWhat) { qCInfo(lcDriver).noquote() << "step" << AWhat; }
  static bool Fail(const QString& AWhy) {
    qCInfo(lcDriver).noquote() << "failed:" << AWhy;
    return false;
  }
  // Keeps the window running until ACondition holds. (Qt Test would do it, but the guest has
  // only the application's libraries.)
  static bool WaitFor(const std::function<bool()>& ACondition, int ATimeoutMs,
                      const QString& AWhat) {
    const QDeadlineTimer deadline(ATimeoutMs);
    while (!ACondition()) {
      if (deadline.hasExpired()) return Fail(AWhat);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
    return true;
  }

  // The window on its working area, with the device's settings read (the last answers of the
  // connection sequence).
  bool Connected() const {
    Step(QStringLiteral("wait for the connection"));
    return WaitFor(
        [this] {
          return FWindow.tcMain()->ActivePage() == FWindow.tabWorking() &&
                 Device().KXActivatPt() > 0;
        },
        ConnectTimeoutMs, QStringLiteral("no connection with the device's settings read"));
  }

  // A tap on a settings entry, left of any control it carries.
  bool Tap(const char* AEntry) const {
    auto* entry = FWindow.findChild<TSettingsEntry*>(QLatin1String(AEntry));
    if (entry == nullptr) return Fail(QStringLiteral("no entry %1").arg(QLatin1String(AEntry)));
    const QPointF at(4, entry->height() / 2);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, entry->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(entry, &event);
    }
    return true;
  }

  template <class T>
  T* Find(const char* AName) const {
    T* control = FWindow.findChild<T*>(QLatin1String(AName));
    if (control == nullptr) Fail(QStringLiteral("no control %1").arg(QLatin1String(AName)));
    return control;
  }

  // The user replaces the edit's text and presses Enter, which leaves the edit.
  bool TypeAndLeave(QLineEdit& AEdit, const QString& AText) const {
    FWindow.activateWindow();
    if (!WaitFor([this] { return FWindow.isActiveWindow(); }, ControlTimeoutMs,
                 QStringLiteral("the window never became active")))
      return false;
    AEdit.setFocus();
    if (!WaitFor([&AEdit] { return AEdit.hasFocus(); }, ControlTimeoutMs,
                 QStringLiteral("the edit never took the focus")))
      return false;
    AEdit.selectAll();
    Key(AEdit, Qt::Key_Backspace);
    for (const QChar c : AText) Key(AEdit, Qt::Key_unknown, c);
    Key(AEdit, Qt::Key_Return);
    return true;
  }
  static void Key(QWidget& AWidget, int AKey, QChar AText = {}) {
    const QString text = AText.isNull() ? QString() : QString(AText);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, AKey, Qt::NoModifier, text);
      QApplication::sendEvent(&AWidget, &event);
    }
  }

  // The device settings page, from the working area's settings button.
  TSettingsPage* OpenDeviceSettings() const {
    Step(QStringLiteral("open the device settings"));
    auto* settings = Find<QToolButton>("btnSettings");
    if (settings == nullptr) return nullptr;
    settings->click();
    TSettingsPage* page = FWindow.WorkingPage()->SettingsPage();
    TGlobals::SwitchTab(page->Page(TSettingsPage::spMain));
    if (!Tap("lbiMainDevice")) return nullptr;
    if (!WaitFor(
            [page] { return page->Pages()->ActivePage() == page->Page(TSettingsPage::spDevice); },
            ControlTimeoutMs, QStringLiteral("the device settings page never opened")))
      return nullptr;
    return page;
  }

  // Waits for the window's message with AText and presses its AButton.
  static bool Answer(const QString& AText, QMessageBox::StandardButton AButton, int ATimeoutMs) {
    Step(QStringLiteral("wait for the message \"%1\"").arg(AText));
    QMessageBox* shown = nullptr;
    if (!WaitFor(
            [&] {
              for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->text() == AText) shown = box;
              }
              return shown != nullptr;
            },
            ATimeoutMs, QStringLiteral("no message \"%1\"").arg(AText)))
      return false;
    QAbstractButton* button = shown->button(AButton);
    if (button == nullptr) return Fail(QStringLiteral("the message has no such button"));
    qCInfo(lcDriver).noquote() << "message" << AText;
    button->click();
    return true;
  }

  // Asks the device for ACmd over the connected link and waits for its answer's payload.
  std::optional<QByteArray> AskDevice(TCmdID ACmd) {
    const TKX52xxDataPhysPtr link = Device().Connectors().value(CONN_BLE);
    if (!link || !link->IsConnected()) {
      Fail(QStringLiteral("no Bluetooth LE link connected"));
      return std::nullopt;
    }
    FAnswers.erase(ACmd);
    link->Read(ACmd);
    if (!WaitFor([this, ACmd] { return FAnswers.count(ACmd) != 0; }, AnswerTimeoutMs,
                 QStringLiteral("no answer to command %1").arg(ACmd)))
      return std::nullopt;
    return FAnswers[ACmd];
  }

 private:
  // The window keeps handling every answer; the driver notes them besides.
  void ChainAnswers() {
    TOnReceivedCmdAnswer window = Device().OnReceivedCmdAnswer;
    Device().OnReceivedCmdAnswer = [this, window](TKX52xxDeviceData* ASender,
                                                  const QString& AConnector, TCmdID ACmd,
                                                  const QByteArray& AData) {
      if (window) window(ASender, AConnector, ACmd, AData);
      FAnswers[ACmd] = AData;
    };
  }

  TfrmMain& FWindow;
  std::map<TCmdID, QByteArray> FAnswers;
};

bool RunConnect(TDriver& ADriver) { return ADriver.Connected(); }

// The activation threshold typed on the device settings page, then asked of the device again:
// its answer, not the window's own copy, proves that the write arrived.
bool RunSettings(TDriver& ADriver) {
  if (!ADriver.Connected() || ADriver.OpenDeviceSettings() == nullptr) return false;
  auto* threshold = ADriver.Find<QLineEdit>("edtDevAppSettings_AlgSensitivity");
  if (threshold == nullptr) return false;
  qCInfo(lcDriver).noquote() << "threshold shown" << threshold->text();

  TDriver::Step(QStringLiteral("type the threshold ") + NewThreshold);
  if (!ADriver.TypeAndLeave(*threshold, NewThreshold)) return false;
  qCInfo(lcDriver).noquote() << "threshold shown" << threshold->text();

  TDriver::Step(QStringLiteral("ask the device for its threshold"));
  const std::optional<QByteArray> answer = ADriver.AskDevice(kCmdActivationPoint);
  if (!answer) return false;
  const QString kept = TGlobals::FormatThreshold(TGlobals::DataTo_UInt16(*answer, 0) / 100.0f);
  qCInfo(lcDriver).noquote() << "device threshold" << kept;
  return kept == NewThreshold || TDriver::Fail(QStringLiteral("the device kept ") + kept);
}

// The firmware update as a user runs it from the update page against the release the loopback
// server offers: confirmed, the device restarts into its bootloader, the window writes the
// package into it and, once the device is back, connects again and shows the new revision.
bool RunFirmware(TDriver& ADriver) {
  if (!ADriver.Connected()) return false;
  QLabel* installed = ADriver.Window().WorkingPage()->DeviceInfo()->FirmwareRev();
  if (!TDriver::WaitFor([installed] { return !installed->text().isEmpty(); }, AnswerTimeoutMs,
                        QStringLiteral("no firmware revision shown")))
    return false;
  qCInfo(lcDriver).noquote() << "firmware shown" << installed->text();
  TSettingsPage* page = ADriver.OpenDeviceSettings();
  if (page == nullptr || !ADriver.Tap("lbiDevFirmware")) return false;
  TFirmwareUpdatePage* update = page->FirmwareUpdate();
  const QString offer = QStringLiteral("There is new firmware available: ");
  if (!TDriver::WaitFor([&] { return update->Info()->text().startsWith(offer); }, AnswerTimeoutMs,
                        QStringLiteral("no update offered")))
    return false;
  const QString offered = update->Info()->text().mid(offer.size());
  qCInfo(lcDriver).noquote() << "offered" << offered;
  update->UpdateButton()->click();
  if (!TDriver::Answer(
          QStringLiteral("Are you sure, you want upgrade firmware in your Sealwise device?"),
          QMessageBox::Yes, ControlTimeoutMs) ||
      !TDriver::Answer(QStringLiteral("Turn off the device and then hold the power button for 10 "
                                      "seconds until it shows a solid green light. Then click Ok "
                                      "button."),
                       QMessageBox::Ok, AnswerTimeoutMs) ||
      !TDriver::Answer(QStringLiteral("Firmware updated successfully."), QMessageBox::Ok,
                       UpdateTimeoutMs))
    return false;
  if (!ADriver.Connected()) return false;
  if (!TDriver::WaitFor([&] { return installed->text() == offered; }, AnswerTimeoutMs,
                        QStringLiteral("the new revision never shown")))
    return false;
  qCInfo(lcDriver).noquote() << "firmware shown" << installed->text();
  return true;
}

const std::map<QString, std::function<bool(TDriver&)>>& Runs() {
  static const std::map<QString, std::function<bool(TDriver&)>> runs = {
      {QStringLiteral("connect"), RunConnect},
      {QStringLiteral("settings"), RunSettings},
      {QStringLiteral("firmware"), RunFirmware},
  };
  return runs;
}

QString RunNames() {
  QStringList names;
  for (const auto& run : Runs()) names << run.first;
  return names.join(QStringLiteral(", "));
}

int Fail(const QString& AMessage, int AStatus) {
  std::fprintf(stderr, "sealwise-bluez-driver: %s\n", qPrintable(AMessage));
  return AStatus;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sealwise"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QCommandLineParser parser;
  const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("The data folder."),
                                   QStringLiteral("DIR"));
  const QCommandLineOption connect(QStringLiteral("connect"),
                                   QStringLiteral("The address of the device to connect."),
                                   QStringLiteral("ADDRESS"));
  // The same run over the simulated radio, to try a run out without a guest.
  const QCommandLineOption bleSim(QStringLiteral("ble-sim"),
                                  QStringLiteral("Use the simulated radio's air at SOCKET."),
                                  QStringLiteral("SOCKET"));
  // The firmware run's releases: a loopback server in this process offers the model's next one.
  const QCommandLineOption releases(QStringLiteral("releases"),
                                    QStringLiteral("Serve the next release for MODEL."),
                                    QStringLiteral("MODEL"));
  parser.addOptions({dataDir, connect, bleSim, releases});
  parser.addPositionalArgument(QStringLiteral("RUN"), QStringLiteral("One of: ") + RunNames());
  parser.process(app);
  const auto run = Runs().find(parser.positionalArguments().value(0));
  if (parser.positionalArguments().size() != 1 || run == Runs().end())
    return Fail(QStringLiteral("name one run: ") + RunNames(), 2);
  if (!parser.isSet(connect)) return Fail(QStringLiteral("--connect ADDRESS is needed"), 2);
  if (parser.isSet(dataDir)) TGlobals::SetDataFolderOverride(parser.value(dataDir));
  TDemoReleases releaseServer;
  if (parser.isSet(releases)) {
    if (!releaseServer.Start(parser.value(releases))) return Fail(releaseServer.ErrorString(), 1);
    TUpdateInfo::SetReleaseServer(releaseServer.BaseUrl());
  }

  try {
    Configuration = std::make_unique<TConfiguration>(TGlobals::GetConfigFilePath());
  } catch (const ESealwiseError& error) {
    return Fail(error.Message(), 1);
  }
  Lng = std::make_unique<TLng>();
  if (parser.isSet(bleSim)) TBluetooth::UseSimulatedRadio(parser.value(bleSim));
  TBluetooth::CollectNoBluetoothNotice();
  // Pages settle at once, so a step finds the page it opened.
  TPageControl::SetAnimationsEnabled(false);
  auto frmMain = CreateMainWindow();
  frmMain->ConnectingPage()->SelectWheneverListed(parser.value(connect));
  frmMain->show();

  TDriver driver(*frmMain);
  QTimer::singleShot(0, &app, [&] {
    const bool passed = run->second(driver);
    qCInfo(lcDriver).noquote() << (passed ? "done" : "failed");
    app.exit(passed ? 0 : 1);
  });
  const int result = app.exec();

  ReleaseMainWindow(frmMain);
  return result;
}
