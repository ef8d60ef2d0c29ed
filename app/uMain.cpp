/*
 * Runs the main window. It owns the device model and its archive feed, builds the connecting and
 * firmware pages at construction, and builds the working area on first need. It turns the model's
 * events into page updates, and drops events from connectors other than the cable and Bluetooth LE
 * links, although such connections are still accepted with the last known position. Page changes
 * drive the device search: entering the connecting page clears the previous device and searches
 * again, while the working and firmware pages stop the search. Three timers run alongside:
 * periodic device queries, the shown device clock, and a short cloud-upload flash.
 */
#include "uMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <limits>

#include "KX52xx.AlertList.h"
#include "KX52xx.Data.Commands.h"
#include "KX52xx.UpdateInfo.h"
#include "SealwiseError.h"
#include "TGlobals.Paths.h"
#include "TGlobals.Shell.h"
#include "TGlobals.Shown.h"
#include "Vek.Controls.h"
#include "Vek.Lang.h"
#include "dDb.h"
#include "dIcons.h"
#include "uBluetooth.h"
#include "pages/uLiveMonitor.h"
#include "pages/uPageAlert.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageDashboard.h"
#include "pages/uPageFirmware.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPageLicense.h"
#include "pages/uPageSettings.h"
#include "pages/uPageTutorial.h"
#include "pages/uPageWorking.h"
#include "pages/uPanelDevInfo.h"
#include "pages/uPanelLed.h"
#include "pages/uPanelSensors.h"
#include "pages/uPanelUsers.h"
#include "pages/uReports.h"
#include "uArchiveFeed.h"
#include "uConfiguration.h"
#include "uPanelButtons.h"
#include "uStyles.h"

namespace {
// Only these two connectors are the window's own device. Every handler below checks this before
// touching pages.
bool IsLocalLink(const QString& AConnector) {
  return AConnector == CONN_FTDI || AConnector == CONN_BLE;
}

// The text a device value of this code gives the pages, for the shown-values log.
QString DeviceDataText(const TKX52xxDeviceData& AData, TCmdID ACode) {
  // Codes 1 to 7 map to identity fields. Any other code is logged with empty text.
  switch (ACode) {
    case 1: return AData.ModelNumber();
    case 2: return AData.DeviceName();
    case 3: return AData.ManufacturerName();
    case 4: return AData.SerialNumber();
    case 5: return AData.FirmwareRev();
    case 6: return AData.HardwareRev();
    case 7: return AData.SoftwareRev();
    default: return QString();
  }
}

// Controls that show data rather than fixed texts keep their texts when a language is applied.
const char* const ExcludedFromTranslation[] = {"lblLicense",
                                               "cbSettingsAppLang",
                                               "litmDevInfo_Type",
                                               "litmDevInfo_Serial",
                                               "litmDevInfo_MAC",
                                               "litmDevInfo_FirmwareRev",
                                               "litmDevInfo_HardwareRev",
                                               "litmDevInfo_SoftwareRev",
                                               "edtSettingsCloudAddress",
                                               "edtSettingsDevName",
                                               "edtDevAppSettings_AlgSensitivity",
                                               "edtSettingsSMTPAddress",
                                               "edtSettingsSMTPPort",
                                               "edtSettingsSMTPUser",
                                               "edtSettingsSMTPPass",
                                               "edtSettingsEmailTo",
                                               "edtSettingsEmailSubject",
                                               "edtSettingsProxyAddress",
                                               "edtSettingsProxyPort",
                                               "edtSettingsProxyUser",
                                               "edtSettingsProxyPass",
                                               "edtSettingsAppUserName",
                                               "lblFirmwareUpdateInfo2"};

// The built-in language. It is always offered first, it is the default, and a .lng file of the
// same name is never loaded.
const QString EnglishName = QStringLiteral("English");

QColor LayoutHeaderColor() { return TStyles::FromArgb(TGlobals::ColorPanelHeader()); }
}  // namespace

// FArchiveFeed is built from *FDevData, so FDevData must be constructed first. The last known
// position starts as NaN and is passed on as is until set.
TfrmMain::TfrmMain(TKX52xxLinkFactory ALinkFactory, QWidget* parent)
    : TfrmBase(parent),
      FDevData(std::make_unique<TKX52xxDeviceData>(std::move(ALinkFactory))),
      FArchiveFeed(std::make_unique<TArchiveFeed>(*FDevData)),
      FLastKnownLon(std::numeric_limits<double>::quiet_NaN()),
      FLastKnownLat(std::numeric_limits<double>::quiet_NaN()),
      FAlertTickMs(TAlertList::kTickIntervalMs) {
  setObjectName(QStringLiteral("frmMain"));
  // The firmware page keeps references to the device model and FDFUInfo, so both must outlive it.
  FConnecting = tcMain()->AddPage(new TConnectingPage(*FDevData, tcMain()));
  FFirmware = tcMain()->AddPage(new TFirmwarePage(*FDevData, FDFUInfo, FConnecting, tcMain()));

  FtmrNotify = new QTimer(this);
  FtmrNotify->setInterval(NotifyIntervalMs);
  connect(FtmrNotify, &QTimer::timeout, this, &TfrmMain::NotifyTick);
  FtmrTime = new QTimer(this);
  FtmrTime->setInterval(ClockIntervalMs);
  connect(FtmrTime, &QTimer::timeout, this, &TfrmMain::ClockTick);
  FtmrCloud = new QTimer(this);
  FtmrCloud->setInterval(CloudFlashMs);
  // A one-shot flash: each CloudSend shows the upload icon, and this clears it after CloudFlashMs.
  connect(FtmrCloud, &QTimer::timeout, this, [this] {
    FtmrCloud->stop();
    WorkingPage()->UploadCloud()->SetImageIndex(-1);
  });
  FPanelButtons = new TPanelButtons(this);

  LicensePage()->OnAccept = [this] { LicenseAccepted(); };
  LicensePage()->OnDecline = [this] { LicenseDeclined(); };
  TutorialPage()->OnClose = [this] { TutorialClosed(); };
  tcMain()->OnChange = [this] { MainTabChanged(); };
  // Runs last because InitLanguages ends in ApplyLanguage, which reads FtmrTime, and because
  // AssignDeviceEvents needs the device model.
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Queries stop before the link is dropped, so no tick asks a disconnected device.
  FtmrNotify->stop();
  FDevData->Disconnect();
  FAlertList.reset();
  // Pages reached from the working area still hold references to the device model, so it goes
  // first.
  FDevData.reset();  // before the pages that refer to it
}

TWorkingPage* TfrmMain::WorkingPage() {
  // Accessors reach the working area through here, so whichever comes first builds it.
  if (!FWorking) BuildWorkingArea();
  return FWorking;
}

TUsersPanel* TfrmMain::UsersPanel() { return WorkingPage()->Dashboard()->Users(); }

TLiveMonitor& TfrmMain::Monitor() {
  // Called only for its side effect: FMonitor exists only once BuildWorkingArea has run.
  WorkingPage();
  return *FMonitor;
}

TReports& TfrmMain::Reports() {
  WorkingPage();
  return *FReports;
}

QWidget* TfrmMain::tabConnecting() const { return FConnecting; }

QWidget* TfrmMain::tabWorking() { return WorkingPage(); }

QWidget* TfrmMain::tabFirmware() const { return FFirmware; }

bool TfrmMain::ContinueDiscoverDevices() const { return FConnecting->ContinueDiscoverDevices(); }

void TfrmMain::SetNotifyInterval(int AMs) { FtmrNotify->setInterval(AMs); }

// --- creation and show ---------------------------------------------------------------------

void TfrmMain::FormCreate() {
  InitLanguages();
  // Stays true until the first entry into the working page, which then opens the dashboard once.
  FIsStarting = true;
  FNotifyTimes = {0, 0, 0};
  FSelectedUserID = 0;
  AssignDeviceEvents();
  // AfterShow is the place where the working area and the deferred device search start.
  OnAfterShow = [this] { AfterShow(); };
}

// The first page shown needs none of the working area, so it is built after the show (or when
// reached for before that), wired and translated as the window's own pages were, and prepared
// as a show leaves it.
void TfrmMain::BuildWorkingArea() {
  FWorking = new TWorkingPage(tcMain());
  // Inserting at the firmware page's index places the working page just before it.
  tcMain()->insertWidget(tcMain()->indexOf(FFirmware), FWorking);
  TDashboardPage* dashboard = FWorking->Dashboard();
  FMonitor = new TLiveMonitor(*this, *dashboard->Led(), *dashboard->Result(),
                              *dashboard->Sensors(), *FWorking->Alert());
  FReports = new TReports(*FDevData, *FWorking->Reports(), this);
  TSettingsPage* settings = FWorking->SettingsPage();
  settings->SetDevice(FDevData.get());
  settings->FirmwareUpdate()->SetContext(FDevData.get(), &FDFUInfo);
  settings->OnApplyLanguage = [this] { ApplyLanguage(); };
  settings->OnShowTutorial = [this] { ShowTutorialFromSettings(); };
  settings->OnShowLicense = [this] { ShowLicenseFromSettings(); };
  UsersPanel()->OnSetSelectedUser = [this](const QString& AName) { SetSelectedUser(AName); };
  FWorking->Pages()->OnChange = [this] { WorkingTabChanged(); };
  connect(FWorking, &TWorkingPage::FooterClicked, this, &TfrmMain::FooterClicked);
  connect(FWorking->Logo(), &TGlyph::Clicked, this, &TfrmMain::LogoClicked);

  FWorking->Location()->SetImageIndex(-1);
  FWorking->UploadCloud()->SetImageIndex(-1);
  FWorking->DateTime()->setText(QStringLiteral("---"));
  FWorking->Battery()->SetImageIndex(TIcon::BatteryNone);
  FWorking->SetMarkerColor(TStyles::FromArgb(TGlobals::ColorPageSelect()));
  UsersPanel()->ShowUserLabel();
  UsersPanel()->ShowUserList(false);
  // Every panel starts on its first page.
  for (TPanel* panel : FWorking->findChildren<TPanel*>()) panel->Pages()->setCurrentIndex(0);
  FPanelButtons->Attach(this);

  settings->FillLanguages(FLanguages, Configuration->GetLanguage());
  // Runs again now because findChild sees only existing controls, and the working area's data
  // controls did not exist at InitLanguages. It must precede Translate, or their texts would be
  // replaced.
  ExcludeDataControls();
  TLang::Translate(FWorking);
  ApplyLanguageToWorkingArea();
  // If the area was built after the show, it is prepared here. Otherwise FormShow prepares it.
  if (isVisible()) PrepareWorkingArea();
}

void TfrmMain::InitLanguages() {
  FLanguages = QStringList{EnglishName};
  const QDir resourceDir(TGlobals::GetResourceDir());
  for (const QFileInfo& file : resourceDir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files)) {
    const QString name = file.completeBaseName();
    // An English .lng file would duplicate the built-in entry, so it is skipped whatever its
    // letter case.
    if (name.compare(EnglishName, Qt::CaseInsensitive) == 0) continue;
    try {
      TLang::AddLang(name, file.absoluteFilePath());
      FLanguages << name;
    } catch (const ESealwiseError&) {
      // A file that cannot be read, or a name given twice, is not offered.
    }
  }
  ExcludeDataControls();
  TLang::SetDefaultLangName(EnglishName);
  ApplyLanguage();
}

void TfrmMain::ExcludeDataControls() {
  // Names not found are skipped, so the same list serves both before and after the working area
  // exists.
  for (const char* name : ExcludedFromTranslation) {
    if (QObject* control = findChild<QObject*>(QLatin1String(name)))
      TLang::ExcludeFromTranslation(control);
  }
}

void TfrmMain::ApplyLanguage() {
  TLang::SetLang(this, Configuration->GetLanguage());
  FConnecting->ApplyLanguage();
  // Before the area exists, BuildWorkingArea applies these texts itself.
  if (FWorking) ApplyLanguageToWorkingArea();
  // The engine puts back the clock's design text; the device time returns at once.
  if (FtmrTime->isActive()) ShowDeviceTime();
}

// The working area's texts that are put together in code rather than held by a control.
void TfrmMain::ApplyLanguageToWorkingArea() {
  UsersPanel()->ApplyLanguage();
  FMonitor->ApplyLanguage();
}

// Every handler ignores the sender pointer. Pressure and alerts reach the monitor only from local
// links, and Monitor() builds the working area if needed.
void TfrmMain::AssignDeviceEvents() {
  FDevData->OnDevicesDiscovered = [this](TKX52xxDeviceData*, const QString& Connector,
                                         const TDeviceDictionary& Devices) {
    DevicesDiscovered(Connector, Devices);
  };
  FDevData->OnConnected = [this](TKX52xxDeviceData*, const QString& Connector, bool& Accepted) {
    Connected(Connector, Accepted);
  };
  FDevData->OnDisconnected = [this](TKX52xxDeviceData*, const QString& Connector) {
    Disconnected(Connector);
  };
  FDevData->OnReceivedCmdAnswer = [this](TKX52xxDeviceData*, const QString& Connector, TCmdID CmdID,
                                         const QByteArray& AData) {
    ReceivedCmdAnswer(Connector, CmdID, AData);
  };
  FDevData->OnReceivedPressure = [this](TKX52xxDeviceData*, const QString& Connector,
                                        const TDateTime& DateTime, int Pressure) {
    if (IsLocalLink(Connector)) Monitor().ReceivedPressure(DateTime, Pressure);
  };
  FDevData->OnReceivedAlert = [this](TKX52xxDeviceData*, const QString& Connector,
                                     const TDateTime& DateTime, TAlertType Alert,
                                     const QByteArray& AlertData) {
    if (IsLocalLink(Connector)) Monitor().ReceivedAlert(DateTime, Alert, AlertData);
  };
  FDevData->OnReceivedData = [this](TKX52xxDeviceData*, const QString& Connector,
                                    TCmdID ADataType) { ReceivedData(Connector, ADataType); };
  FDevData->OnCloudSend = [this](TKX52xxDeviceData*) { CloudSend(); };
}

void TfrmMain::FormShow() {
  tcMain()->SetActivePage(FConnecting, TTabTransition::None);
  // The connection page is the first shown, so it takes the layout's colour at once.
  if (!TGlobals::LayoutName().isEmpty()) FConnecting->SetLayoutTextColor(LayoutHeaderColor());
  // The area exists here only if something reached for it before the show.
  if (FWorking) PrepareWorkingArea();
  // Packages left by earlier runs, finished or not.
  TUpdateInfo::DeleteLocalFirmwareFiles(QStringLiteral(".zip"));
}

void TfrmMain::PrepareWorkingArea() {
  FWorking->Pages()->SetActivePage(FWorking->tabSettings(), TTabTransition::None);
  UsersPanel()->SelectUser(QString());
  LoadLayoutImages();
  FWorking->DeviceInfo()->SoftwareRev()->setText(TGlobals::Version());
  // Blinking purple until a device connects.
  SetLed(ledPurple, true, QStringLiteral("Waiting Seal Wise"));
  FWorking->Dashboard()->Sensors()->ArrangeTiles();
}

// The first page is on screen by now: the working area is built unless reached for before, and
// the device search left by the show starts (under the agreement, if that is shown).
void TfrmMain::AfterShow() {
  // From now on EnterConnecting starts the search at once instead of deferring it.
  FShowSettled = true;
  // A message box would delay the first paint.
  ReportMissingBluetooth();
  if (Configuration->GetShowLicense()) {
    // The search that EnterConnecting deferred starts beneath the licence page.
    if (FSearchAfterShow) StartDiscovery();
    DisplayLicense();
  } else {
    TGlobals::SwitchTab(FConnecting);
  }
  FSearchAfterShow = false;
  // Builds the working area now, unless it was built before.
  WorkingPage();
}

// Without usable Bluetooth there is no Bluetooth LE link: its creation left the reason, which
// the user learns once per run before going on with the USB link.
void TfrmMain::ReportMissingBluetooth() {
  const QString notice = TBluetooth::TakeNoBluetoothNotice();
  if (!notice.isEmpty()) TGlobals::MsgWindow(TranslateText(notice));
}

void TfrmMain::LoadLayoutImages() {
  // Without the icon module, no images are loaded.
  if (!dmIcons) return;
  TImageList& battery = dmIcons->ilBattery;
  const TImageList& defaults = dmIcons->ilBatteryDefaults;
  battery.Clear();
  // Without a layout, the default battery images are scaled to the battery control's width. With a
  // layout, the logo, the clock colour and the battery images come from the data folder.
  if (TGlobals::LayoutName().isEmpty()) {
    const int width = FWorking->Battery()->width();
    for (int i = 0; i < defaults.Count(); ++i)
      battery.Add(defaults.Image(i).scaledToWidth(width, Qt::SmoothTransformation));
    FWorking->Battery()->update();
    return;
  }
  const QDir dataDir(TGlobals::GetDataDir());
  QPixmap logo;
  if (logo.load(dataDir.filePath(QStringLiteral("logo.png")))) FWorking->Logo()->SetPicture(logo);
  TStyles::SetTextColor(FWorking->DateTime(), LayoutHeaderColor());
  // Each slot gets an image, from "0battery.png" and onward or else the default, so the indices
  // stay aligned with the TIcon battery values.
  for (int i = 0; i < TIcon::BatteryCount; ++i) {
    QImage picture;
    if (picture.load(dataDir.filePath(QStringLiteral("%1battery.png").arg(i))))
      battery.Add(picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
      battery.Add(defaults.Image(i));
  }
  FWorking->Battery()->update();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The queries and the link end before the base class handles the close.
  FtmrNotify->stop();
  FDevData->Disconnect();
  TfrmBase::closeEvent(event);
}

// --- window-wide operations ---------------------------------------------------------------

void TfrmMain::WaitingTextStart(const QString& AWaitingText) {
  FConnecting->Waiting().Start(AWaitingText);
}

void TfrmMain::TextWaitingStop() { FConnecting->Waiting().Stop(); }

void TfrmMain::DoDisconnect() {
  // The clock stops first, so the old device's time is not shown after the disconnect.
  StopDeviceClock();
  FDevData->Disconnect();
}

// The clock of the gone device stops too, or its next tick would bring the old time back.
void TfrmMain::StopDeviceClock() {
  FtmrTime->stop();
  // FSeconds counts the seconds since the device last reported its time.
  FSeconds = 0;
  if (FWorking) FWorking->DateTime()->setText(QStringLiteral("---"));
}

void TfrmMain::Finish() {
  TGlobals::MsgWindow(
      TranslateText(QStringLiteral("You can't run this application without accept EULA.")));
}

void TfrmMain::StartDiscovery() { FConnecting->StartDiscovery(); }

void TfrmMain::StopDiscovery() { FConnecting->StopDiscovery(); }

void TfrmMain::SetLed(TLedState AState, bool ABlink, const QString& AText) {
  WorkingPage()->Dashboard()->Led()->SetLed(AState, ABlink, AText);
}

void TfrmMain::DisplayLicense() {
  TfrmBase::DisplayLicense(
      QDir(TGlobals::GetResourceDir()).filePath(QStringLiteral("License.txt")));
}

void TfrmMain::ShowLicenseFromSettings() {
  LicensePage()->ShowAcceptOnly();
  DisplayLicense();
}

void TfrmMain::ShowTutorialFromSettings() {
  TutorialPage()->HideDoNotShow();
  DisplayTutorial();
}

// --- page entry -----------------------------------------------------------------------------

void TfrmMain::MainTabChanged() {
  QWidget* page = tcMain()->ActivePage();
  // The waiting text runs only while the connecting page is shown.
  if (page != FConnecting) TextWaitingStop();
  if (page == FConnecting)
    EnterConnecting();
  else if (page == tabLicense())
    LicensePage()->FitButtons();
  else if (page == tabTutorial())
    TutorialPage()->LoadTutorialImages(TGlobals::GetResourceDir(),
                                       FDevData->IsDevConnected() && FDevData->Is5210());
  else if (page == FWorking)
    EnterWorking();
  else if (page == FFirmware)
    EnterFirmware();
  // The base class's handling comes after the page-specific entry.
  BaseTabChanged();
}

void TfrmMain::EnterConnecting() {
  // Everything left from the previous device is cleared before the new search: cloud, shown info,
  // reports, history, database, archive feed and alert list.
  FDevData->ConnectCloud(false);
  if (FWorking) {
    FWorking->DeviceInfo()->ClearDevice();
    FReports->ClearList();
  }
  FDevData->ClearHistoryRecords();
  if (dmDb) {
    try {
      dmDb->Clear();
    } catch (const ESealwiseError& error) {
      // A database that cannot be cleared is reported, and the rest of the reset still runs.
      TGlobals::MsgWindow(TranslateText(error.Message()));
    }
  }
  FArchiveFeed->NewConnection();
  FreeAlertList();
  WaitingTextStart(WaitingForDeviceText());
  // A pending flash sends the user to the firmware page instead of searching.
  if (FFirmware->FlashPending()) {
    TGlobals::SwitchTab(FFirmware);
    return;
  }
  // Listing the serial ports takes long: the window appears first.
  if (FShowSettled)
    StartDiscovery();
  else
    FSearchAfterShow = true;
}

void TfrmMain::EnterWorking() {
  FConnecting->ClearDevices();
  // The search stops on every entry. Only the first entry since start moves on to the dashboard
  // and fills the user edit.
  StopDiscovery();
  if (!FIsStarting) return;
  TGlobals::SwitchTab(FWorking->tabDashboard());
  UsersPanel()->PutChooseUserIntoEdit();
  FIsStarting = false;
}

// No device search beside the transfer: the bootloader is not a device to connect to.
void TfrmMain::EnterFirmware() {
  StopDiscovery();
  FFirmware->Enter();
}

void TfrmMain::WorkingTabChanged() {
  QWidget* page = FWorking->Pages()->ActivePage();
  // While the alert page is shown, the footer is disabled and the alert is shown in red.
  FWorking->SetFooterEnabled(page != FWorking->tabAlert());
  FWorking->Alert()->SetRedAlert(page == FWorking->tabAlert());
  if (page == FWorking->tabDashboard())
    FWorking->MarkFooterButton(TWorkingPage::ftDashboard);
  else if (page == FWorking->tabReport())
    FWorking->MarkFooterButton(TWorkingPage::ftReports);
  else if (page == FWorking->tabSettings()) {
    FWorking->MarkFooterButton(TWorkingPage::ftSettings);
    FWorking->SettingsPage()->Enter();
  }
  // The reports page is entered after its footer button is marked.
  if (page == FWorking->tabReport()) FReports->Enter();
}

void TfrmMain::FooterClicked(int ATag) { TGlobals::SwitchTab(FWorking->PageOfTag(ATag)); }

void TfrmMain::LogoClicked() {
  // On the alert page the logo does nothing.
  if (FWorking->Pages()->ActivePage() != FWorking->tabAlert()) DoDisconnect();
}

// --- first-start pages and users ------------------------------------------------------------

void TfrmMain::LicenseAccepted() {
  // Once past the first start, the licence was opened from the settings, so accepting simply
  // returns to the working page.
  if (!FIsStarting) {
    TGlobals::SwitchTab(WorkingPage());
    return;
  }
  try {
    // A setting that cannot be stored is reported, and the switch to the connecting page still
    // happens.
    Configuration->SetShowLicense(false);
  } catch (const ESealwiseError& error) {
    TGlobals::MsgWindow(TranslateText(error.Message()));
  }
  TGlobals::SwitchTab(FConnecting);
}

void TfrmMain::LicenseDeclined() {
  try {
    // Declining keeps the licence shown on the next run.
    Configuration->SetShowLicense(true);
  } catch (const ESealwiseError& error) {
    TGlobals::MsgWindow(TranslateText(error.Message()));
  }
  Finish();
}

void TfrmMain::TutorialClosed() {
  // The cast gives both branches of the conditional a common type.
  TGlobals::SwitchTab(FIsStarting ? static_cast<QWidget*>(FConnecting) : WorkingPage());
}

void TfrmMain::SetSelectedUser(const QString& AName) {
  // Without a database, the user ID is 0.
  FSelectedUserID = dmDb ? dmDb->GetUserID(AName) : 0;
  FDevData->SetUserName(AName);
}

// --- device model events --------------------------------------------------------------------

void TfrmMain::DevicesDiscovered(const QString& Connector, const TDeviceDictionary& Devices) {
  if (IsLocalLink(Connector)) FConnecting->DevicesDiscovered(Connector, Devices);
}

void TfrmMain::Connected(const QString& Connector, bool& Accepted) {
  // A non-local connection is accepted with the last known position and changes nothing on screen.
  if (!IsLocalLink(Connector)) {
    FDevData->SetLocation(FLastKnownLat, FLastKnownLon);
    Accepted = true;
    return;
  }
  // Periodic queries run only while a local device is connected.
  FtmrNotify->start();
  TGlobals::SwitchTab(WorkingPage());
  // The second switch moves the working page's own tabs to the dashboard.
  TGlobals::SwitchTab(FWorking->tabDashboard());
  try {
    Configuration->SetRegisteredDevice(FDevData->DeviceID());
  } catch (const ESealwiseError& error) {
    TGlobals::MsgWindow(TranslateText(error.Message()));
  }
  // The device clock is set to the computer's time on each connection.
  FDevData->SetDateTime(TGlobals::Now());
  Reports().HistoryReadStarted();
  Accepted = true;
}

void TfrmMain::Disconnected(const QString& Connector) {
  if (!IsLocalLink(Connector)) return;
  // While the connecting page is shown, it handles the loss itself and the window stays there.
  if (tcMain()->ActivePage() == FConnecting) {
    FConnecting->LinkDisconnected(Connector);
    return;
  }
  FtmrNotify->stop();
  StopDeviceClock();  // a pulled cable, too, ends the device's time
  TGlobals::SwitchTab(FConnecting);
}

void TfrmMain::ReceivedCmdAnswer(const QString& Connector, TCmdID CmdID,
                                 const QByteArray& AData) {
  if (!IsLocalLink(Connector)) return;
  switch (CmdID) {
    case 8:
      WorkingPage()->Battery()->SetImageIndex(
          TGlobals::BatteryLevelToImageIndex(FDevData->BatteryLevel()));
      break;
    case 9:
      WorkingPage()->DeviceInfo()->MAC()->setText(FDevData->MACAddress());
      break;
    case 17:
    case 18:
      Monitor().ReceivedCmdAnswer(CmdID);
      break;
    case 20:
      // A fresh device time restarts the count. Each ClockTick then adds one second: after five
      // ticks, the shown time is the reported time plus five seconds.
      FSeconds = 0;
      qCInfo(lcShown).noquote() << "device time" << ShownTime(FDevData->DateTime());
      ShowDeviceTime();
      FtmrTime->start();
      break;
    case 32:
      Reports().ReportCountReceived(AData);
      break;
    case 33:
      // The answer is raised once a record is complete: the newest one.
      if (!FDevData->HistoryRecords().empty())
        FArchiveFeed->HistoryRecordRead(*FDevData->HistoryRecords().back());
      qCInfo(lcShown) << "history records" << FDevData->HistoryRecords().size();
      Reports().HistoryTransferred();
      break;
    case kCmdDFUMode:
      // The firmware page goes on with the update once the device has answered.
      FFirmware->DFUModeAnswered();
      break;
    default:
      break;
  }
}

void TfrmMain::ReceivedData(const QString& Connector, TCmdID ADataType) {
  if (!IsLocalLink(Connector)) return;
  TDeviceInfoPanel* info = WorkingPage()->DeviceInfo();
  switch (ADataType) {
    case 2:
      DeviceNameRead();
      break;
    case 4:
      info->Serial()->setText(FDevData->SerialNumber());
      break;
    case 5:
      info->FirmwareRev()->setText(FDevData->FirmwareRev());
      break;
    case 6:
      info->HardwareRev()->setText(FDevData->HardwareRev());
      break;
    default:
      break;
  }
  // Every data type is logged, including those that no control shows.
  qCInfo(lcShown).noquote() << "device data" << ADataType << DeviceDataText(*FDevData, ADataType);
}

// A KX5220 carries its user itself and raises alerts that must be answered.
void TfrmMain::DeviceNameRead() {
  const bool is5220 = TGlobals::IsKX5220(FDevData->DeviceName());
  // KX5220 hides the users panel.
  UsersPanel()->setVisible(!is5220);
  // A repeated name read keeps the existing list instead of making a new one.
  if (is5220 && !FAlertList) {
    FAlertList = std::make_unique<TAlertList>(FAlertTickMs);
    // UsersPanel() above has built the working area, so FWorking is set here.
    FWorking->Alert()->SetAlertList(FAlertList.get());
  } else if (!is5220) {
    FreeAlertList();
  }
  FWorking->DeviceInfo()->DevType()->setText(FDevData->DeviceType());
}

// The alert page lets go of the list before it is freed.
void TfrmMain::FreeAlertList() {
  if (FWorking) FWorking->Alert()->SetAlertList(nullptr);
  FAlertList.reset();
}

void TfrmMain::CloudSend() {
  WorkingPage()->UploadCloud()->SetImageIndex(TIcon::IconUploadCloud);
  // Restarting a running timer restarts its interval, so repeated sends keep the icon up.
  FtmrCloud->start();
}

// --- timers --------------------------------------------------------------------------------

void TfrmMain::NotifyTick() {
  // The timer is paused during the queries, so the next interval counts from the end of this tick.
  FtmrNotify->stop();
  // Counts one countdown down; when it has run out, asks and reloads it.
  auto countDown = [this](size_t AIndex, bool AAsk, void (TKX52xxDeviceData::*AQuery)()) {
    // With AAsk false, the countdown still falls but is neither queried nor reloaded. A period of
    // 3 queries on every third tick: 3, 2, 1, 0 asks and reloads.
    if (--FNotifyTimes[AIndex] > 0 || !AAsk) return;
    (*FDevData.*AQuery)();
    FNotifyTimes[AIndex] = NotifyPeriods[AIndex];
  };
  countDown(0, true, &TKX52xxDeviceData::AskBattery);
  countDown(1, true, &TKX52xxDeviceData::AskTempHumid);
  countDown(2, FDevData->Is5220(), &TKX52xxDeviceData::AskAGM);  // motion only on a KX5220
  FtmrNotify->start();
}

void TfrmMain::ShowDeviceTime() {
  // The shown time is the device's last reported time plus the seconds counted since then.
  WorkingPage()->DateTime()->setText(
      Configuration->FormatDateTime(FDevData->DateTime().addSecs(FSeconds), false));
}

void TfrmMain::ClockTick() {
  ++FSeconds;
  ShowDeviceTime();
}
