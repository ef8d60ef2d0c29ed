/*
 * Checks whether newer firmware exists for the connected device, shows the result and the release
 * notes, and prepares the update. Enter hides the busy indicator and the Update button and runs
 * CheckFirmwareUpdate, which reads the release file and compares it with the revision shown in the
 * device info panel. Update asks for confirmation, downloads the package, fills FDFUInfo with what
 * is needed to reach the bootloader, and then asks the device into its firmware update mode.
 * SetContext must supply the device data and FDFUInfo first; while they are missing, the check and
 * the update do nothing.
 */
#include "uPageFirmwareUpdate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "KX52xx.Data.h"
#include "KX52xx.UpdateInfo.h"
#include "SealwiseError.h"
#include "TGlobals.Shell.h"
#include "Vek.BusyIndicator.h"
#include "Vek.Controls.h"
#include "Vek.Lang.h"
#include "uDFUInfo.h"
#include "uPanelDevInfo.h"
#include "uStyles.h"

namespace {
QToolButton* MakeButton(const QString& AName, const QString& AText, QWidget* AParent) {
  auto* button = new QToolButton(AParent);
  button->setObjectName(AName);
  button->setText(AText);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Expanding width lets Cancel and Update share the toolbar row equally.
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setFixedHeight(32);
  return button;
}
}  // namespace

TFirmwareUpdatePage::TFirmwareUpdatePage(const TDeviceInfoPanel& AInfo, QWidget* parent)
    : QWidget(parent), FDeviceInfo(AInfo) {
  setObjectName(QStringLiteral("tabDevAppSettings_FirmwareUpdate"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(6);

  FFrame = new TBorderFrame(QStringLiteral("rectFirmwareUpdateInfo1"), this);
  FFrame->SetBorderWidth(FrameWidth);
  auto* frameLayout = new QVBoxLayout(FFrame);
  frameLayout->setContentsMargins(8, 8, 8, 8);
  FInfo = TStyles::MakeLabel(QStringLiteral("lblFirmwareUpdateInfo1"), QString(), FFrame);
  FInfo->setAlignment(Qt::AlignCenter);
  FInfo->setFont(TStyles::Font(13, true));
  frameLayout->addWidget(FInfo);
  column->addWidget(FFrame);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("sbFirmwareUpdateInfo2"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FNotes = new TClickLabel(QStringLiteral("lblFirmwareUpdateInfo2"), QString(), scroll);
  FNotes->setWordWrap(true);
  FNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TStyles::SetTextColor(FNotes, Qt::white);
  TStyles::FillBackground(FNotes, TStyles::Background);
  scroll->setWidget(FNotes);
  column->addWidget(scroll, 1);
  // A click on the release notes leaves the page the same way Cancel does.
  connect(FNotes, &TClickLabel::Clicked, this, [this] {
    if (OnBack) OnBack();
  });

  FBusy = new TBusyIndicator(QStringLiteral("aniFirmwareUpdate"), this);
  FBusy->setFixedSize(32, 32);
  FBusy->hide();
  column->addWidget(FBusy, 0, Qt::AlignHCenter);
  column->addWidget(MakeButtons());
}

QWidget* TFirmwareUpdatePage::MakeButtons() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("tlbFirmwareUpdate"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  FCancel = MakeButton(QStringLiteral("btnFirmwareUpdateCancel"), QStringLiteral("Cancel"), bar);
  FUpdate =
      MakeButton(QStringLiteral("btnFirmwareUpdateUpdate"), QStringLiteral("Update Firmware"), bar);
  FUpdate->setFont(TStyles::Font(12, true));
  TStyles::SetTextColor(FUpdate, Qt::red);
  row->addWidget(FCancel);
  row->addWidget(FUpdate);
  connect(FCancel, &QToolButton::clicked, this, [this] {
    if (OnBack) OnBack();
  });
  connect(FUpdate, &QToolButton::clicked, this, &TFirmwareUpdatePage::UpdateClicked);
  return bar;
}

void TFirmwareUpdatePage::SetContext(TKX52xxDeviceData* ADevData, TDFUInfo* ADFUInfo) {
  FDevData = ADevData;
  FDFUInfo = ADFUInfo;
}

QLabel* TFirmwareUpdatePage::Info() const { return FInfo; }
QLabel* TFirmwareUpdatePage::ReleaseNotes() const { return FNotes; }

void TFirmwareUpdatePage::Enter() {
  FBusy->Stop();
  FBusy->hide();
  // The Update button stays hidden until a newer release is found.
  FUpdate->hide();
  CheckFirmwareUpdate();
}

void TFirmwareUpdatePage::ShowInfo(const QString& AText, QRgb AFrameColor) {
  FInfo->setText(TranslateText(AText));
  FFrame->SetBorderColor(TStyles::FromArgb(AFrameColor));
}

void TFirmwareUpdatePage::ShowReleaseNotes(const QString& ANotes) {
  FNotes->setText(ANotes.trimmed());
  FNotes->adjustSize();
}

void TFirmwareUpdatePage::CheckFirmwareUpdate() {
  if (FDFUInfo == nullptr) return;
  // Clearing FDFUInfo here drops any server address or path from an earlier check.
  FDFUInfo->Clear();
  FUpdate->hide();
  ShowInfo(QStringLiteral("Checking firmware updates..."), CheckingFrameColor);
  ShowReleaseNotes(QString());
  int major = 0;
  int minor = 0;
  QString notes;
  try {
    if (!FindNewerRelease(major, minor, notes)) {
      // This also covers a release that is not newer and an installed revision that cannot be
      // read.
      ShowInfo(QStringLiteral("You have newest firmware in your device."), CheckingFrameColor);
      return;
    }
  } catch (const ESealwiseError& error) {
    // An unreachable server: its message, and the page stays at its first text.
    TGlobals::ShowError(error);
    return;
  }
  FInfo->setText(TGlobals::FillPlaceholders(
      TranslateText(QStringLiteral("There is new firmware available: %d.%d"))
          .replace(QLatin1String("%d"), QLatin1String("%s")),
      {QString::number(major), QString::number(minor)}));
  FFrame->SetBorderColor(TStyles::FromArgb(NewerFrameColor));
  ShowReleaseNotes(notes);
  FUpdate->show();
}

bool TFirmwareUpdatePage::FindNewerRelease(int& AMajor, int& AMinor, QString& ANotes) {
  // The key is the default brand, an underscore and the device type shown in the panel, all upper
  // case; it picks the device's entry in the release file.
  const QString key =
      QStringLiteral("%1_%2")
          .arg(TUpdateInfo::BRAND_DEFAULT, FDeviceInfo.DevType()->text().toUpper())
          .toUpper();
  // The check also fills ServerFirmwareURL, so UpdateConfirmed has an address only after a
  // successful check.
  return TUpdateInfo::CheckNewFirmwareVersion(TUpdateInfo::ReleaseFileUrl(), key, AMajor, AMinor,
                                              FDFUInfo->ServerFirmwareURL, ANotes) &&
         IsNewerThanInstalled(AMajor, AMinor);
}

// Devices report a patch level too ("2.4.1"): the installed revision is compared by its major
// and minor numbers. One that does not read as a version at all (not read yet, garbled) is not
// replaced: firmware is not written into a device whose state is unknown.
bool TFirmwareUpdatePage::IsNewerThanInstalled(int AMajor, int AMinor) const {
  const QString installed = FDeviceInfo.FirmwareRev()->text().trimmed();
  int current = 0;
  int currentSub = 0;
  // Example: "2.4.1" is cut to "2.4", which gives current 2 and currentSub 4; an offered 2.5 is
  // then compared against 2.4.
  return TUpdateInfo::DecodeFirmwareVersion(installed.section(QLatin1Char('.'), 0, 1), current,
                                            currentSub) &&
         TUpdateInfo::IsNewerVersion(AMajor, AMinor, current, currentSub);
}

void TFirmwareUpdatePage::UpdateClicked() {
  TGlobals::AskWindow(
      TranslateText(
          QStringLiteral("Are you sure, you want upgrade firmware in your Sealwise device?")),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
      [this](QMessageBox::StandardButton AAnswer) {
        if (AAnswer == QMessageBox::Yes) UpdateConfirmed();
      });
}

void TFirmwareUpdatePage::UpdateConfirmed() {
  if (FDFUInfo == nullptr || FDevData == nullptr || FDFUInfo->ServerFirmwareURL.isEmpty()) return;
  try {
    // A failed download without an exception ends silently, and the device is left untouched.
    if (!TUpdateInfo::DownloadFirmware(FDFUInfo->ServerFirmwareURL, FDFUInfo->LocalFirmwarePath))
      return;
  } catch (const ESealwiseError& error) {
    TGlobals::ShowError(error);
    return;
  }
  const QString address = FDevData->DeviceAddress();
  // Over the cable the address is the serial port's: the bootloader is then found by its name.
  FDFUInfo->FindByDeviceName = !IsBluetoothAddress(address);
  FDFUInfo->DeviceName = TUpdateInfo::DEFAULT_DEVICE_NAME;
  FDFUInfo->DeviceAddress = address;
  FDFUInfo->FixDeviceAddress = true;
  // The flash is armed only after the user confirms the restart on the firmware page.
  FDFUInfo->FlashFirmware = false;
  // This comes last, so FDFUInfo is complete before the device answers.
  FDevData->AskDFUMode();
}
