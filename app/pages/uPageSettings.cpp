/*
 * Builds the settings tab: a panel whose page control holds a main list, four sub-lists, an alerts
 * list reached only by its tag, and a firmware update page, with a device information panel below.
 * List clicks arrive as entry tags in ListClicked, which switches pages. Every page change runs
 * PageChanged, which clears the list selections and loads the entered page's fields from the
 * device model or from Configuration. Edits report their leaving to EditExited by control tag,
 * while the switch and the language box report directly; each change is written at once, and cloud
 * changes then rerun UpdateCloudConnection and UpdateSettingsEnabling. Without a device set
 * through SetDevice, the device fields stay unloaded and the user name row stays hidden.
 */
#include "uPageSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "KX52xx.Data.Types.h"
#include "KX52xx.Data.h"
#include "SealwiseError.h"
#include "TGlobals.Cloud.h"
#include "TGlobals.Shell.h"
#include "Vek.Controls.h"
#include "Vek.Lang.h"
#include "Vek.PageControl.h"
#include "Vek.Panel.h"
#include "Vek.Switch.h"
#include "dDb.h"
#include "uConfiguration.h"
#include "uPageFirmwareUpdate.h"
#include "uPanelDevInfo.h"
#include "uSettingsCloudExtras.h"
#include "uSettingsList.h"
#include "uStyles.h"

namespace {
// Describes the panel to TPanel by widget names: its page control, main and info pages, and the
// info button that leads to InfoText.
TPanelSpec SettingsPanelSpec() {
  TPanelSpec panel;
  panel.Name = QStringLiteral("pnlSettings");
  // One ampersand on the screen (the design's text doubles it for the label's mnemonic rule).
  panel.Header = QStringLiteral("Device & App Settings");
  panel.PageControl = QStringLiteral("tcSettings");
  panel.MainPage = QStringLiteral("tabSettingsMain");
  panel.InfoButton = QStringLiteral("btnSettingsInfo");
  panel.InfoPage = QStringLiteral("tabSettingsInfo");
  panel.InfoText =
      QStringLiteral("Change Device settings. Cloud connection settings and device tutorials.");
  return panel;
}

// The texts are kept untranslated here; ShowMessage translates each one when it is shown, so a
// language change applies to the next message.
const QString RestartMessage = QStringLiteral("Restart Sealwise device to apply new device name.");
const QString ThresholdMessage = QStringLiteral(
    "Wrong Threshold value. Threshold value can't be lower than 20.0 or grater than 80.0 . "
    "Threshold value not changed.");
const QString DataChargesMessage = QStringLiteral(
    "Warning - Enabling \"Use Cloud\" may incur data charges from your phone operator.");

void ShowMessage(const QString& AText) { TGlobals::MsgWindow(TranslateText(AText)); }

// A setting that cannot be written is reported; the page goes on with the value in memory.
template <class TStore>
void StoreSetting(TStore AStore) {
  // AStore runs exactly once. Only ESealwiseError is caught, so any other exception passes on to
  // the caller.
  try {
    AStore();
  } catch (const ESealwiseError& error) {
    ShowMessage(error.Message());
  }
}

// Widths in pixels: ShortEditWidth is for the threshold, and EditWidth is for the names and the
// language box. MarkSize is the side of each cloud status mark and also sets the address edit's
// right text margin.
constexpr int ShortEditWidth = 80;
constexpr int EditWidth = 130;
constexpr int MarkSize = 18;
}  // namespace

TSettingsPage::TSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tabSettings"));
  TStyles::FillBackground(this, TStyles::Background);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  // The settings panel takes all the stretch, so the device information panel keeps its own height
  // at the bottom.
  FSettingsPanel = new TPanel(SettingsPanelSpec(), this);
  column->addWidget(FSettingsPanel, 1);
  FDeviceInfo = new TDeviceInfoPanel(this);
  column->addWidget(FDeviceInfo);

  auto* content = new QVBoxLayout(FSettingsPanel->MainPage());
  content->setContentsMargins(0, 0, 0, 0);
  FPages = new TPageControl(FSettingsPanel->MainPage());
  FPages->setObjectName(QStringLiteral("tcDevAppSettings"));
  content->addWidget(FPages);
  // The build order sets the page order in FPages: main, device, information, cloud, application,
  // then alerts, which follows the order of TSubPage.
  BuildMainList();
  BuildDeviceList();
  BuildInformationList();
  BuildCloudList();
  BuildApplicationList();
  // Reached from no entry while its main entry stays hidden.
  AddListPage(spAlerts, QStringLiteral("Alerts"));
  AddBack(spAlerts, QStringLiteral("lbiAlertsBack"));
  // The firmware page is not in FPageWidgets, so ListClicked ignores a back click from it; its own
  // OnBack returns to the main list instead.
  FFirmwareUpdate = FPages->AddPage(new TFirmwareUpdatePage(*FDeviceInfo, FPages));
  FFirmwareUpdate->OnBack = [this] { TGlobals::SwitchTab(FPageWidgets[spMain]); };
  // Set last: PageChanged walks every entry of FLists and compares against FPageWidgets, and both
  // are complete only once all pages exist.
  FPages->OnChange = [this] { PageChanged(); };
}

TSettingsPage::~TSettingsPage() = default;

// --- building ------------------------------------------------------------------------------

TSettingsList* TSettingsPage::AddListPage(TSubPage APage, const QString& ASuffix) {
  // The page and the list share the suffix, e.g. "Dev" gives tabDevAppSettings_Dev and
  // lstDevAppSettings_Dev. Both are stored under APage, so later lookups by TSubPage find them,
  // and every list's clicks go to ListClicked.
  QWidget* page = FPages->AddPage(QStringLiteral("tabDevAppSettings_") + ASuffix);
  auto* list = new TSettingsList(QStringLiteral("lstDevAppSettings_") + ASuffix, page);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list);
  connect(list, &TSettingsList::EntryClicked, this, &TSettingsPage::ListClicked);
  FPageWidgets[APage] = page;
  FLists[APage] = list;
  return list;
}

TSettingsEntry* TSettingsPage::AddBack(TSubPage APage, const QString& AEntryName) {
  // Each back entry carries etBack, so ListClicked sends it to the main list from whichever list
  // page it stands on.
  return FLists[APage]->AddItem(AEntryName, QStringLiteral("Back..."), etBack);
}

TExitEdit* TSettingsPage::AddEdit(TSettingsEntry* AEntry, const QString& AName, int ATag,
                                  int AWidth) {
  // A positive AWidth fixes the edit's width with no stretch; zero lets it fill the row with
  // stretch 1, as the cloud address does. Every edit reports its leaving to EditExited, which
  // tells the edits apart by ATag.
  auto* edit = new TExitEdit(AName, ATag, AEntry);
  if (AWidth > 0) edit->setFixedWidth(AWidth);
  AEntry->AddControl(edit, AWidth > 0 ? 0 : 1);
  connect(edit, &TExitEdit::Exited, this, &TSettingsPage::EditExited);
  return edit;
}

void TSettingsPage::BuildMainList() {
  TSettingsList* list = AddListPage(spMain, QStringLiteral("Main"));
  list->AddItem(QStringLiteral("lbiMainDevice"), QStringLiteral("Device Settings..."), etDevice);
  list->AddItem(QStringLiteral("lbiMainInformation"), QStringLiteral("Information..."),
                etInformation);
  list->AddItem(QStringLiteral("lbiMainCloud"), QStringLiteral("Cloud Settings..."), etCloud);
  // Kept so that Enter can hide it again each time the tab is entered.
  FAlertsEntry = list->AddItem(QStringLiteral("lbiMainAlerts"),
                               QStringLiteral("Alerts Settings..."), etAlerts);
  FAlertsEntry->hide();
  list->AddItem(QStringLiteral("lbiMainApplication"), QStringLiteral("Application Settings..."),
                etApplication);
}

void TSettingsPage::BuildDeviceList() {
  TSettingsList* list = AddListPage(spDevice, QStringLiteral("Dev"));
  AddBack(spDevice, QStringLiteral("lbiDevBack"));
  TSettingsEntry* name =
      list->AddItem(QStringLiteral("lbiDevName"), QStringLiteral("Device Name:"));
  FDeviceName = AddEdit(name, QStringLiteral("edtSettingsDevName"), ctDeviceName, EditWidth);
  // Limits the edit to 9 characters; the edit only ever shows the writable part of the device
  // name, taken through GetRWDevNamePart.
  FDeviceName->setMaxLength(MaxDeviceNameLength);

  TSettingsEntry* threshold =
      list->AddItem(QStringLiteral("lbiDevActivationPt"), QStringLiteral("KX Activation pt.:"));
  FThreshold = AddEdit(threshold, QStringLiteral("edtDevAppSettings_AlgSensitivity"),
                       ctActivationPoint, ShortEditWidth);
  // Only asks the on-screen keyboard for number input; ThresholdExited still parses the text and
  // rejects anything QLocale cannot read.
  FThreshold->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  threshold->AddControl(TStyles::MakeLabel(QStringLiteral("lblDevAppSettings_AlgUnit"),
                                           QStringLiteral("[mbar]"), threshold));

  // The mask type and the Bluetooth switch belong to the device but are not offered.
  TSettingsEntry* mask =
      list->AddItem(QStringLiteral("lbiDevMaskType"), QStringLiteral("Mask Type:"));
  for (const auto& [name, text] : {std::pair{"btnSettingsMaskFFM", "Full Face"},
                                   std::pair{"btnSettingsMaskHM", "Half Mask"}}) {
    auto* button = new QToolButton(mask);
    button->setObjectName(QLatin1String(name));
    button->setText(QLatin1String(text));
    button->setCheckable(true);
    mask->AddControl(button);
  }
  mask->hide();
  TSettingsEntry* ble =
      list->AddItem(QStringLiteral("lbiDevDisableBLE"), QStringLiteral("Disable BLE"));
  ble->AddControl(new TSwitch(QStringLiteral("swSettingsDisableBLE"), ble));
  ble->hide();

  list->AddSpacer(QStringLiteral("lbiDevSpacer"));
  list->AddItem(QStringLiteral("lbiDevFirmware"), QStringLiteral("Update device firmware..."),
                etUpdateFirmware);
}

void TSettingsPage::BuildInformationList() {
  TSettingsList* list = AddListPage(spInformation, QStringLiteral("Info"));
  AddBack(spInformation, QStringLiteral("lbiInfoBack"));
  list->AddItem(QStringLiteral("lbiInfoTutorial"), QStringLiteral("Show Tutorial..."),
                etShowTutorial);
  list->AddItem(QStringLiteral("lbiInfoEula"), QStringLiteral("Show EULA..."), etShowEula);
}

void TSettingsPage::BuildCloudList() {
  TSettingsList* list = AddListPage(spCloud, QStringLiteral("Cloud"));
  AddBack(spCloud, QStringLiteral("lbiCloudBack"));
  list->AddHeading(QStringLiteral("lbiCloudHeading"), QStringLiteral("Cloud Settings:"));
  TSettingsEntry* use = list->AddItem(QStringLiteral("lbiCloudUse"), QStringLiteral("Use Cloud:"));
  FCloudUse = new TSwitch(QStringLiteral("swSettingsCloudUse"), use);
  FCloudUse->setProperty("Tag", ctCloudUse);
  use->AddControl(FCloudUse);
  connect(FCloudUse, &TSwitch::toggled, this, &TSettingsPage::CloudSwitched);
  TSettingsEntry* address =
      list->AddItem(QStringLiteral("lbiCloudAddress"), QStringLiteral("Cloud Address:"));
  MakeCloudAddressEdit(address);
  // Takes the cloud list after the address entry has been added. EnterCloudPage hides and loads
  // it, and UpdateSettingsEnabling enables it.
  FCloudHidden = std::make_unique<TCloudHiddenEntries>(*list);
}

// The address edit carries the two status marks of the server check at its right end.
void TSettingsPage::MakeCloudAddressEdit(TSettingsEntry* AEntry) {
  FCloudAddress = AddEdit(AEntry, QStringLiteral("edtSettingsCloudAddress"), ctCloudAddress, 0);
  FCloudAddress->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  // A right text margin of MarkSize + 2 = 20 px keeps the typed text from running under the marks.
  // The stretch in the layout pushes the marks to the edit's right edge, 2 px in.
  FCloudAddress->setTextMargins(0, 0, MarkSize + 2, 0);
  auto* marks = new QHBoxLayout(FCloudAddress);
  marks->setContentsMargins(0, 0, 2, 0);
  marks->addStretch(1);
  FCloudOk = new TGlyph(QStringLiteral("imgCloudSettingsOk"), FCloudAddress);
  FCloudOk->SetImage(TIconList::License, TIcon::LicenseAccept);
  FCloudWrong = new TGlyph(QStringLiteral("imgCloudSettingsWrong"), FCloudAddress);
  FCloudWrong->SetImage(TIconList::License, TIcon::LicenseCancel);
  // Both marks start hidden; ShowCloudMarks later shows at most one of them, as
  // UpdateCloudConnection decides.
  for (TGlyph* mark : {FCloudOk, FCloudWrong}) {
    mark->setFixedSize(MarkSize, MarkSize);
    mark->hide();
    marks->addWidget(mark);
  }
}

void TSettingsPage::BuildApplicationList() {
  TSettingsList* list = AddListPage(spApplication, QStringLiteral("App"));
  AddBack(spApplication, QStringLiteral("lbiAppBack"));
  FAppUserNameEntry = list->AddItem(QStringLiteral("lbiAppUserName"), QStringLiteral("User Name:"));
  FAppUserName = AddEdit(FAppUserNameEntry, QStringLiteral("edtSettingsAppUserName"), ctAppUserName,
                         EditWidth);
  FAppUserName->setMaxLength(MaxUserNameLength);
  // Hidden until a KX5220 is connected: Enter and EnterApplicationPage show it only while Is5220
  // holds.
  FAppUserNameEntry->hide();
  TSettingsEntry* language =
      list->AddItem(QStringLiteral("lbiAppLanguage"), QStringLiteral("Language:"));
  FLanguage = new QComboBox(language);
  FLanguage->setObjectName(QStringLiteral("cbSettingsAppLang"));
  FLanguage->setFixedWidth(EditWidth);
  language->AddControl(FLanguage);
  // FillLanguages and SelectLanguage block this signal, so only a choice made by the user reaches
  // LanguageChosen.
  connect(FLanguage, &QComboBox::currentIndexChanged, this, &TSettingsPage::LanguageChosen);
}

// --- languages -----------------------------------------------------------------------------

void TSettingsPage::FillLanguages(const QStringList& ALanguages, const QString& AStored) {
  // Without the blocker, clear and addItems would change the current index, which would store and
  // apply a language the user never chose.
  const QSignalBlocker quiet(FLanguage);
  FLanguage->clear();
  FLanguage->addItems(ALanguages);
  SelectLanguage(AStored);
}

void TSettingsPage::SelectLanguage(const QString& AName) {
  const QSignalBlocker quiet(FLanguage);
  // An exact, case-sensitive match is needed. An unknown or empty name selects index 0, the first
  // language offered.
  const int index = FLanguage->findText(AName, Qt::MatchExactly | Qt::MatchCaseSensitive);
  FLanguage->setCurrentIndex(index < 0 ? 0 : index);
}

void TSettingsPage::LanguageChosen() {
  // A negative index means the box is empty; in that case the default language name is stored.
  const QString name =
      FLanguage->currentIndex() >= 0 ? FLanguage->currentText() : TLang::DefaultLangName();
  // The language is applied whether or not storing it succeeded.
  StoreSetting([&name] { Configuration->SetLanguage(name); });
  if (OnApplyLanguage) OnApplyLanguage();
}

// --- navigation ----------------------------------------------------------------------------

bool TSettingsPage::Is5220() const { return FDevData != nullptr && FDevData->Is5220(); }

void TSettingsPage::Enter() {
  // Each entry into the tab resets it: alerts hidden, the user name row shown only for a KX5220,
  // and the main list shown.
  FAlertsEntry->hide();
  FAppUserNameEntry->setVisible(Is5220());
  TGlobals::SwitchTab(FPageWidgets[spMain]);
}

void TSettingsPage::ListClicked(int ATag) {
  // The pages of the main entries, by their tags 1 to 5.
  static constexpr TSubPage opened[] = {spDevice, spInformation, spCloud, spAlerts, spApplication};
  if (ATag >= etDevice && ATag <= etApplication) {
    // Example: etCloud (3) gives opened[3 - 1], which is spCloud. The table's order has to follow
    // the tags 1 to 5, not TSubPage.
    TGlobals::SwitchTab(FPageWidgets[opened[ATag - etDevice]]);
    return;
  }
  switch (ATag) {
    case etShowTutorial:
      if (OnShowTutorial) OnShowTutorial();
      break;
    case etShowEula:
      if (OnShowLicense) OnShowLicense();
      break;
    case etUpdateFirmware:
      TGlobals::SwitchTab(FFirmwareUpdate);
      break;
    case etBack: {
      // Only from the list pages (a firmware page has its own way back).
      QWidget* shown = FPages->ActivePage();
      const bool fromList =
          std::find(FPageWidgets.begin(), FPageWidgets.end(), shown) != FPageWidgets.end();
      // A back click from the main list, which has no back entry, or from any page outside
      // FPageWidgets leaves the shown page as it is.
      if (fromList && shown != FPageWidgets[spMain]) TGlobals::SwitchTab(FPageWidgets[spMain]);
      break;
    }
    default:
      break;
  }
}

void TSettingsPage::PageChanged() {
  // Selections are cleared on every page change, so a list shows no highlighted entry when it is
  // entered again.
  for (TSettingsList* list : FLists) list->ClearSelection();
  QWidget* page = FPages->ActivePage();
  // Only these pages load values; the main, information and alerts lists have nothing to load.
  if (page == FPageWidgets[spCloud])
    EnterCloudPage();
  else if (page == FPageWidgets[spDevice])
    EnterDevicePage();
  else if (page == FPageWidgets[spApplication])
    EnterApplicationPage();
  else if (page == FFirmwareUpdate)
    FFirmwareUpdate->Enter();
}

void TSettingsPage::EnterCloudPage() {
  FCloudHidden->Hide();
  // If setChecked emits toggled, CloudSwitched finds the stored value equal to the switch and
  // stores nothing; it only refreshes the enabling.
  FCloudUse->setChecked(Configuration->GetUseCloud());
  FCloudAddress->setText(Configuration->GetCloudAddress());
  FCloudHidden->Load(*Configuration);
  // The status marks and the device's cloud link follow the stored address at once, before the
  // user edits anything.
  UpdateCloudConnection();
  UpdateSettingsEnabling();
}

void TSettingsPage::EnterDevicePage() {
  // Without a device model the edits keep whatever they showed before.
  if (FDevData == nullptr) return;
  FDeviceName->setText(TGlobals::GetRWDevNamePart(FDevData->DeviceName()));
  FThreshold->setText(TGlobals::FormatThreshold(FDevData->KXActivatPt()));
}

void TSettingsPage::EnterApplicationPage() {
  // The stored default user name is loaded only for a KX5220; otherwise the hidden edit keeps its
  // old text.
  if (Is5220()) FAppUserName->setText(Configuration->GetDefaultUserName());
  SelectLanguage(Configuration->GetLanguage());
  FAppUserNameEntry->setVisible(Is5220());
}

// --- changes -------------------------------------------------------------------------------

void TSettingsPage::EditExited(TExitEdit* AEdit) {
  switch (AEdit->Tag()) {
    case ctCloudAddress: {
      const QString address = AEdit->text();
      // UpdateCloudConnection reads the address back from Configuration, not from the edit.
      StoreSetting([&address] { Configuration->SetCloudAddress(address); });
      UpdateCloudConnection();
      break;
    }
    case ctDeviceName:
      // Written to the device model only when one is set.
      if (FDevData) FDevData->SetDeviceName(AEdit->text());
      // Every time the edit is left: the device shows its new name only after a restart.
      ShowMessage(RestartMessage);
      break;
    case ctActivationPoint:
      ThresholdExited();
      break;
    case ctAppUserName:
      AppUserNameExited();
      break;
    default:
      break;
  }
  // Runs after every exit, whichever edit it came from.
  UpdateSettingsEnabling();
}

void TSettingsPage::ThresholdExited() {
  if (FDevData == nullptr) return;
  bool accepted = false;
  // Parsed in the user's locale after trimming, so in a locale with a decimal comma "45,5" is read
  // as 45.5.
  const float value = QLocale().toFloat(FThreshold->text().trimmed(), &accepted);
  if (accepted) {
    try {
      // A throw from the device model counts as a rejection and brings the same message as text
      // that does not parse.
      FDevData->SetKXActivatPt(value);
    } catch (const ESealwiseError&) {
      accepted = false;
    }
  }
  // Accepted or not, the edit shows the device's threshold the way the page always shows it.
  FThreshold->setText(TGlobals::FormatThreshold(FDevData->KXActivatPt()));
  // Example: "abc" fails to parse, the edit goes back to the device's formatted value, and
  // ThresholdMessage is shown.
  if (!accepted) ShowMessage(ThresholdMessage);
}

// A KX5220 carries its wearer: the name becomes the default user, goes to the device and joins
// the users.
void TSettingsPage::AppUserNameExited() {
  // Is5220 also guarantees that FDevData is set for the SetUserName call below.
  if (!Is5220()) return;
  const QString name = FAppUserName->text();
  StoreSetting([&name] { Configuration->SetDefaultUserName(name); });
  FDevData->SetUserName(name);
  // The name joins the stored users only when the database module exists.
  if (dmDb) dmDb->AddUser(name);
}

void TSettingsPage::CloudSwitched(bool AOn) {
  // Only a real change is stored. A toggle that matches the stored value, such as one caused by
  // loading the page, just refreshes the enabling.
  if (Configuration->GetUseCloud() != AOn) {
    StoreSetting([AOn] { Configuration->SetUseCloud(AOn); });
    // The data-charges warning appears only when the new setting led to a connect request, that
    // is, the cloud is on and a valid address is stored.
    if (UpdateCloudConnection()) ShowMessage(DataChargesMessage);
  }
  UpdateSettingsEnabling();
}

bool TSettingsPage::UpdateCloudConnection() {
  // With the cloud off, the status marks are left as they are and the device's cloud link is
  // dropped.
  if (!Configuration->GetUseCloud()) {
    if (FDevData) FDevData->ConnectCloud(false);
    return false;
  }
  const QString address = Configuration->GetCloudAddress();
  // An empty address shows neither mark and asks for no connection.
  if (address.isEmpty()) {
    ShowCloudMarks(false, false);
    return false;
  }
  // Example: with MinCloudAddressLength 12, a 12-character address shows the wrong mark without
  // any server check, while a 13-character one is checked by IsKX52ServerCorrect.
  if (address.size() > MinCloudAddressLength && TGlobals::IsKX52ServerCorrect(address)) {
    ShowCloudMarks(true, false);
    if (FDevData) FDevData->ConnectCloud(true);
    return true;
  }
  ShowCloudMarks(false, true);
  return false;
}

void TSettingsPage::ShowCloudMarks(bool AOk, bool AWrong) {
  FCloudOk->setVisible(AOk);
  FCloudWrong->setVisible(AWrong);
}

void TSettingsPage::UpdateSettingsEnabling() {
  // The address can be edited only while the cloud is on and the default base address is off.
  FCloudAddress->setEnabled(Configuration->GetUseCloud() &&
                            !Configuration->GetUseDefaultCloudBaseAddress());
  FCloudHidden->UpdateEnabling(*Configuration);
}
