/*
 * Writes a downloaded firmware package into a device that has been restarted into its bootloader.
 * DFUModeAnswered checks the package, disconnects and asks the user to restart the device.
 * RestartAnswered then switches to this page, and Enter starts the single-shot timer.
 * RunFirmwareUpdate then runs the transfer steps with a TSecureDFU, whose progress and state
 * signals drive Progress and StateChanged. Finish ends every transfer with a dialog, clears
 * FDFUInfo and returns to the connection page. FRunning stops a second transfer while one runs,
 * and FEnded makes sure the transfer reaches an end.
 */
#include "uPageFirmware.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "KX52xx.Data.h"
#include "SealwiseError.h"
#include "TGlobals.Shell.h"
#include "Vek.Lang.h"
#include "uDFUInfo.h"
#include "uStyles.h"

namespace {
const QString RestartMessage = QStringLiteral(
    "Turn off the device and then hold the power button for 10 seconds until it shows a solid "
    "green light. Then click Ok button.");
}  // namespace

TFirmwarePage::TFirmwarePage(TKX52xxDeviceData& ADevData, TDFUInfo& ADFUInfo,
                             QWidget* AConnecting, QWidget* parent)
    : QWidget(parent), FDevData(ADevData), FDFUInfo(ADFUInfo), FConnecting(AConnecting) {
  setObjectName(QStringLiteral("tabFirmware"));
  TStyles::FillBackground(this, TStyles::Background);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addStretch(1);
  QLabel* title = TStyles::MakeLabel(QStringLiteral("lblFirmwareUpdate"),
                                     QStringLiteral("Sealwise Firmware Update"), this);
  title->setFont(TStyles::Font(20, true));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  FStatus = TStyles::MakeLabel(QStringLiteral("lblFirmwareStatus"), QString(), this);
  FStatus->setAlignment(Qt::AlignCenter);
  FStatus->setMinimumHeight(40);
  column->addWidget(FStatus);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName(QStringLiteral("pbFirmware"));
  FProgress->setRange(0, ProgressRange);
  FProgress->setValue(0);
  FProgress->setTextVisible(false);
  FProgress->setFixedHeight(14);
  FProgress->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #3A3A3A; background: #121212; }"
      "QProgressBar::chunk { background-color: #FF0000; }"));
  column->addWidget(FProgress);
  column->addStretch(1);

  FtmrFirmwareUpdate = new QTimer(this);
  FtmrFirmwareUpdate->setObjectName(QStringLiteral("tmrFirmwareUpdate"));
  FtmrFirmwareUpdate->setSingleShot(true);
  FtmrFirmwareUpdate->setInterval(StartDelayMs);
  connect(FtmrFirmwareUpdate, &QTimer::timeout, this, &TFirmwarePage::RunFirmwareUpdate);
}

TFirmwarePage::~TFirmwarePage() { FtmrFirmwareUpdate->stop(); }

// --- before the transfer ---------------------------------------------------------------------

void TFirmwarePage::DFUModeAnswered() {
  // Without a package nothing changes: the device stays connected and no restart is asked for.
  if (FDFUInfo.LocalFirmwarePath.isEmpty() || !QFile::exists(FDFUInfo.LocalFirmwarePath)) {
    TGlobals::MsgWindow(TranslateText(QStringLiteral("Error: No firmware image downloaded.")),
                        QMessageBox::Critical);
    return;
  }
  FDevData.Disconnect();
  FDFUInfo.FlashFirmware = true;
  // This is set before the dialog opens, so FlashPending stays false while the user is still
  // deciding.
  FRestartAsked = true;
  TGlobals::AskWindow(
      TranslateText(RestartMessage), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
      [this](QMessageBox::StandardButton AAnswer) { RestartAnswered(AAnswer == QMessageBox::Ok); },
      true);
}

// While the user is asked, the connection page searches as usual; the firmware page comes
// only with the answer.
bool TFirmwarePage::FlashPending() const {
  return FDFUInfo.FlashFirmware && !FRestartAsked && QFile::exists(FDFUInfo.LocalFirmwarePath);
}

void TFirmwarePage::RestartAnswered(bool AOk) {
  FRestartAsked = false;
  // A cancelled restart drops the pending flash, so the connection page goes back to searching.
  if (!AOk) {
    FDFUInfo.FlashFirmware = false;
    return;
  }
  QCoreApplication::processEvents();
  TGlobals::SwitchTab(this);
  QCoreApplication::processEvents();
}

void TFirmwarePage::Enter() {
  // A late disconnection passes by the connection page while the transfer runs.
  if (FRunning) return;
  FStatus->setText(TranslateText(QStringLiteral("Connecting with Sealwise device...")));
  // Without a pending flash the page is not needed, and the window goes straight back to the
  // connection page.
  if (FDFUInfo.FlashFirmware)
    FtmrFirmwareUpdate->start();
  else
    TGlobals::SwitchTab(FConnecting);
}

// --- the transfer ---------------------------------------------------------------------------

void TFirmwarePage::RunFirmwareUpdate() {
  // The events handled between transfer steps can tick the timer or call Enter again; this keeps a
  // second transfer from starting.
  if (FRunning) return;
  FRunning = true;
  FEnded = false;
  // A copy is used because Finish clears FDFUInfo from inside a state signal while Transfer is
  // still reading the package path and address.
  const TDFUInfo info = FDFUInfo;
  {
    // The inner scope frees the DFU object and its signal connections before FRunning is reset.
    auto dfu = std::make_unique<TSecureDFU>();
    connect(dfu.get(), &TSecureDFU::OnProgress, this,
            [this](quint32, quint32, double APercents) { Progress(APercents); });
    connect(dfu.get(), &TSecureDFU::OnStateChanged, this,
            [this](TDFUState AState, const QString& AMessage) { StateChanged(AState, AMessage); });
    try {
      Transfer(*dfu, info);
    } catch (const ESealwiseError& error) {
      TGlobals::ShowError(error);
    }
  }
  FRunning = false;
  // A step that gave up without a failure state must not leave the user on a page with no way
  // out, looking as if the transfer were still going on.
  if (!FEnded) StateChanged(dfuError, QString());
}

bool TFirmwarePage::Transfer(TSecureDFU& ADfu, const TDFUInfo& AInfo) {
  // The steps stop at the first one that fails: package, bootloader connection, init packet,
  // firmware.
  if (!ADfu.LoadZipFile(AInfo.LocalFirmwarePath)) return false;
  // Queued events, such as new status text, are handled between the steps.
  QCoreApplication::processEvents();
  const TBootloaderTarget target = BootloaderTarget(AInfo);
  if (!ADfu.Connect(target.Address, target.ByName)) return false;
  QCoreApplication::processEvents();
  if (!ADfu.SendInitPacket()) return false;
  QCoreApplication::processEvents();
  return ADfu.SendFirmware();
}

void TFirmwarePage::Progress(double APercents) {
  // Example: 37.5 is shown as "37.50%" in the locale's format and sets the bar to 3750 out of
  // ProgressRange 10000; a value outside 0 to 100 is clamped first.
  const double percents = qBound(0.0, APercents, 100.0);
  FStatus->setText(TranslateText(QStringLiteral("Update Progress: ")) +
                   QLocale().toString(percents, 'f', 2) + QLatin1Char('%'));
  FProgress->setValue(static_cast<int>(percents * 100));
}

void TFirmwarePage::StateChanged(TDFUState AState, const QString& AMessage) {
  switch (AState) {
    case dfuError:
    case dfuWrongCRC:
      Finish(TGlobals::FillPlaceholders(
                 TranslateText(QStringLiteral(
                     "Error during update firmware..%sFirmware has not be updated.")),
                 {QStringLiteral("\n")}),
             QMessageBox::Critical);
      break;
    case dfuDone:
      Finish(TranslateText(QStringLiteral("Firmware updated successfully.")),
             QMessageBox::Information);
      break;
    default:
      // Intermediate states only update the status line; the message text comes from the transfer.
      FStatus->setText(TranslateText(AMessage));
      break;
  }
}

void TFirmwarePage::Finish(const QString& AMessage, QMessageBox::Icon AIcon) {
  // This is set first, so RunFirmwareUpdate does not add an error ending after a proper end.
  FEnded = true;
  FStatus->clear();
  FProgress->setValue(0);
  TGlobals::MsgWindow(AMessage, AIcon);
  FDFUInfo.Clear();
  TGlobals::SwitchTab(FConnecting);
}
