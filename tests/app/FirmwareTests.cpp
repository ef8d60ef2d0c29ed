// The firmware update page and the firmware page: the release check against a release server
// on the loopback interface, the two dialogs and the device's answer, the progress and the end
// of a transfer, and the start-up clean-up of packages.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "KX52xx.UpdateInfo.h"
#include "SettingsFixture.h"
#include "pages/uPageFirmware.h"
#include "pages/uPageFirmwareUpdate.h"
#include "pages/uPanelDevInfo.h"

namespace {

// These texts are compared for exact equality with the pages' labels and dialogs, so any change of
// wording in the pages has to be made here as well, character for character.
const QString Checking = QStringLiteral("Checking firmware updates...");
const QString Newest = QStringLiteral("You have newest firmware in your device.");
const QString Confirm =
    QStringLiteral("Are you sure, you want upgrade firmware in your Sealwise device?");
const QString Restart = QStringLiteral(
    "Turn off the device and then hold the power button for 10 seconds until it shows a solid "
    "green light. Then click Ok button.");
const QString NoImage = QStringLiteral("Error: No firmware image downloaded.");
const QString Failed =
    QStringLiteral("Error during update firmware..\nFirmware has not be updated.");
const QString Updated = QStringLiteral("Firmware updated successfully.");
// The fake server serves these plain bytes as the package. They are not a real archive, which is
// what makes the transfer in ATransferThatGivesUpEndsAsAFailure give up.
const QByteArray Package = QByteArray("PK-not-really-a-package");

// A release file with the demonstration's section and another model's around it.
QByteArray ReleaseFile(const QString& ABase, const char* AVersion) {
  // %1 fills both Url lines with the server's base and %2 gives the offered version. The
  // surrounding KX5220 section offers 9.9, so if it were read by mistake the installed 2.1 would
  // count as outdated and its case would fail. Because the expected notes join TXT1 and txt2 with
  // CRLF, the lowercase key has to be read too.
  return QStringLiteral(
             "[TNV_KX5220]\r\nVersion=9.9\r\nUrl=%1/fw/other.zip\r\n"
             "[TNV_KX5210]\r\nVersion=%2\r\nUrl=%1/fw/kx5210.zip\r\n"
             "TXT1=Steadier seal check\r\ntxt2=Faster start\r\n")
      .arg(ABase, QLatin1String(AVersion))
      .toUtf8();
}

}  // namespace

// The window connected over a fake cable, its release server on the loopback interface and
// the packages in a private temporary folder.
class TFirmwareTest : public TSettingsTest {
 protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    // TMPDIR is saved so TearDown can put it back. Packages are written under it, which lets the
    // tests check that LocalFirmwarePath lies inside FTemp.
    FSavedTmp = qgetenv("TMPDIR");
    // A fatal assertion in SetUp stops the test before the environment is changed, so TearDown
    // restores the value saved on the previous line.
    ASSERT_TRUE(FTemp.isValid());
    // FTemp already exists at this point, so it stays where it is. Only later temporary files,
    // such as the downloaded packages and the ones the start-up clean-up looks for, land inside
    // it.
    qputenv("TMPDIR", FTemp.path().toLocal8Bit());
    ASSERT_TRUE(FServer.Start());
    // The handler runs for each request, so FServer.BaseUrl() and FReleaseVersion are read at
    // request time. Any path other than the two shown gets a 404.
    FServer.SetHandler([this](const TLoopbackRequest& ARequest) {
      TLoopbackResponse answer;
      if (ARequest.Path == "/static/kxver.txt")
        answer.Body = ReleaseFile(FServer.BaseUrl(), FReleaseVersion);
      else if (ARequest.Path == "/fw/kx5210.zip")
        answer.Body = Package;
      else
        answer.Status = 404;
      return answer;
    });
    // This is set only after Start, so the address is the one actually being served. Tests that
    // want another server override it before opening the page.
    TUpdateInfo::SetReleaseServer(FServer.BaseUrl());
  }
  void TearDown() override {
    TSettingsTest::TearDown();
    // Clearing the address leaves no later test pointing at this fixture's server, which stops
    // with the fixture.
    TUpdateInfo::SetReleaseServer(QString());
    qputenv("TMPDIR", FSavedTmp);
  }

  // Connected with this firmware revision, on the update page.
  void OpenUpdatePage(const char* AFirmwareRev = "1.9") {
    OpenSettings();
    // The answer to request 5 has to be queued before the device page opens. Its revision is what
    // the update page compares with the server's version.
    Usb().Answer(5, TGlobals::String_ToData(QLatin1String(AFirmwareRev)));
    Open("lbiMainDevice");
    Tap("lbiDevFirmware");
    // A fatal assertion here only leaves this helper, and the calling test then carries on.
    ASSERT_EQ(ShownSettings(), Update());
  }
  TFirmwareUpdatePage* Update() const { return Settings()->FirmwareUpdate(); }
  TFirmwarePage* Firmware() const { return Window->FirmwarePage(); }

  // Answers the message box showing AText with AButton.
  void Answer(const QString& AText, QMessageBox::StandardButton AButton) {
    // Only the first open box whose text matches exactly is clicked. processEvents lets the
    // button's slot run before the caller checks its effects.
    for (QMessageBox* box : Messages()) {
      if (box->text() != AText) continue;
      ASSERT_NE(box->button(AButton), nullptr);
      box->button(AButton)->click();
      QApplication::processEvents();
      return;
    }
    // When nothing matches, every open text is listed, joined by '|', to show which dialog
    // appeared instead.
    FAIL() << "no message " << qPrintable(AText) << " among " << qPrintable(MessageTexts().join('|'));
  }
  // The update confirmed and downloaded: the device is asked to switch into its update mode.
  void ConfirmUpdate() { ConfirmUpdateVia(Usb()); }
  // The device answers request 242 with an empty payload. What follows depends on whether a
  // package was downloaded: the restart dialog if one was, the NoImage error if not.
  void AnswerDFUMode() { Usb().Answer(242, QByteArray()); }
  // The transfer's start is put off beyond the test, however slow the machine.
  void HoldTheTransfer() { Firmware()->tmrFirmwareUpdate()->setInterval(3600 * 1000); }
  // Confirms the update of the device connected over ALink.
  void ConfirmUpdateVia(TFakeLink& ALink) {
    Update()->UpdateButton()->click();
    Answer(Confirm, QMessageBox::Yes);
    // Waits until the last byte written to that link is the update-mode request 242. By then the
    // package has been downloaded and DFUInfo filled in.
    ASSERT_TRUE(WaitUntil([&ALink] { return !ALink.Writes.empty() && ALink.Writes.back() == 242; }));
  }

  TLoopbackHttpServer FServer;
  // The version the server offers, read anew for each request to the release file.
  const char* FReleaseVersion = "2.0";
  QTemporaryDir FTemp;
  QByteArray FSavedTmp;
};

// An installed revision, and whether the served 2.0 should count as newer than it.
struct TNewerCase {
  const char* Installed;
  bool Newer;
};

class TFirmwareNewerTest : public TFirmwareTest, public ::testing::WithParamInterface<TNewerCase> {
};

// Checks both outcomes of the release check. Either way the waiting animation ends and no dialog
// is shown.
TEST_P(TFirmwareNewerTest, OffersOnlyANewerReleaseWithItsNotes) {
  OpenUpdatePage(GetParam().Installed);
  if (GetParam().Newer) {
    EXPECT_EQ(Update()->Info()->text(), QStringLiteral("There is new firmware available: 2.0"));
    // The frame is red when an update is offered and green (0x32CD32) when the device is up to
    // date.
    EXPECT_EQ(Update()->Frame()->BorderColor(), QColor(0xFF, 0, 0));
    EXPECT_TRUE(Update()->UpdateButton()->isVisible());
    EXPECT_EQ(Update()->ReleaseNotes()->text(), QStringLiteral("Steadier seal check\r\nFaster start"));
  } else {
    EXPECT_EQ(Update()->Info()->text(), Newest);
    EXPECT_EQ(Update()->Frame()->BorderColor(), QColor(0x32, 0xCD, 0x32));
    EXPECT_FALSE(Update()->UpdateButton()->isVisible());
  }
  EXPECT_FALSE(Find<QWidget>("aniFirmwareUpdate")->isVisible());
  EXPECT_TRUE(Messages().isEmpty());
}

// "1.9.7" is older than 2.0 but "2.0.3" is not, so revisions of different lengths are compared. An
// empty or non-numeric revision is never offered an update.
INSTANTIATE_TEST_SUITE_P(Installed, TFirmwareNewerTest,
                         ::testing::Values(TNewerCase{"1.9", true}, TNewerCase{"2.0", false},
                                           TNewerCase{"2.1", false}, TNewerCase{"1.9.7", true},
                                           TNewerCase{"2.0.3", false}, TNewerCase{"", false},
                                           TNewerCase{"beta", false}),
                         [](const auto& info) {
                           std::string name = info.param.Installed;
                           // Test names may hold only letters, digits and underscores, so "1.9.7"
                           // becomes Installed1_9_7 and the empty case becomes InstalledNothing.
                           std::replace(name.begin(), name.end(), '.', '_');
                           return "Installed" + (name.empty() ? std::string("Nothing") : name);
                         });

TEST_F(TFirmwareTest, AnUnreachableServerShowsItsErrorAndKeepsTheCheckingText) {
  // This must be set before the page opens, because that is when the check runs. Nothing at this
  // address answers, so the request fails.
  TUpdateInfo::SetReleaseServer(QStringLiteral("http://127.0.0.1:1"));
  OpenUpdatePage();
  // The failed check leaves the label at Checking and keeps the update button hidden. It adds
  // exactly one message box with some error text.
  EXPECT_EQ(Update()->Info()->text(), Checking);
  EXPECT_FALSE(Update()->UpdateButton()->isVisible());
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_FALSE(Messages().front()->text().isEmpty());
}

// Both Cancel and a tap on the release notes lead back to the main list. The second half reopens
// the update page first.
TEST_F(TFirmwareTest, CancelAndATapOnTheNotesReturnToTheMainList) {
  OpenUpdatePage();
  Update()->CancelButton()->click();
  EXPECT_EQ(ShownSettings(), Page(TSettingsPage::spMain));
  Open("lbiMainDevice");
  Tap("lbiDevFirmware");
  QTest::mouseClick(Update()->ReleaseNotes(), Qt::LeftButton);
  EXPECT_EQ(ShownSettings(), Page(TSettingsPage::spMain));
}

// Declining the confirmation neither downloads a package nor writes request 242 to the cable.
TEST_F(TFirmwareTest, NoAnswerToTheConfirmationChangesNothing) {
  OpenUpdatePage();
  Update()->UpdateButton()->click();
  Answer(Confirm, QMessageBox::No);
  EXPECT_TRUE(Window->DFUInfo().LocalFirmwarePath.isEmpty());
  EXPECT_TRUE(std::find(Usb().Writes.begin(), Usb().Writes.end(), 242) == Usb().Writes.end());
}

// Over the cable the device's address is its port: the bootloader is looked for by its name.
TEST_F(TFirmwareTest, AConfirmedUpdateDownloadsThePackageAndAsksForTheUpdateMode) {
  OpenUpdatePage();
  ConfirmUpdate();
  const TDFUInfo& info = Window->DFUInfo();
  // The downloaded file must hold exactly the bytes the server sent.
  QFile package(info.LocalFirmwarePath);
  ASSERT_TRUE(package.open(QIODevice::ReadOnly));
  EXPECT_EQ(package.readAll(), Package);
  EXPECT_TRUE(info.LocalFirmwarePath.startsWith(FTemp.path()));
  EXPECT_EQ(info.DeviceAddress, QStringLiteral("ttyUSB0"));
  EXPECT_EQ(info.DeviceName, QStringLiteral("Dfu_KX5xxx"));
  EXPECT_TRUE(info.FixDeviceAddress);
  // FlashFirmware stays false until the device answers 242, as the restart-dialog tests show.
  EXPECT_FALSE(info.FlashFirmware);
  EXPECT_TRUE(info.FindByDeviceName);
  // With FindByDeviceName set, the target is the bootloader's name, not the port.
  EXPECT_EQ(BootloaderTarget(info).Address, QStringLiteral("Dfu_KX5xxx"));
}

// Over Bluetooth LE the bootloader advertises under the device's address plus one.
TEST_F(TFirmwareTest, OverBluetoothTheBootloaderIsFoundByTheNextAddress) {
  StartWithFakeLinks();
  TFakeLink& ble = Link(CONN_BLE);
  // The address ends in FF, so the bootloader's expected address, C0:FF:EE:00:00:00, shows the
  // last pair wrapping to 00 without carrying into the fifth.
  ConnectVia(ble, QStringLiteral("KX5210_TEST"), QStringLiteral("C0:FF:EE:00:00:FF"));
  // The revision is queued on the BLE link because that link answers request 5 here, not the
  // cable.
  ble.Answer(5, TGlobals::String_ToData(QStringLiteral("1.9")));
  Find<QToolButton>("btnSettings")->click();
  Open("lbiMainDevice");
  Tap("lbiDevFirmware");
  ConfirmUpdateVia(ble);
  const TDFUInfo& info = Window->DFUInfo();
  EXPECT_FALSE(info.FindByDeviceName);
  EXPECT_EQ(BootloaderTarget(info).Address, QStringLiteral("C0:FF:EE:00:00:00"));
  EXPECT_FALSE(BootloaderTarget(info).ByName);
}

TEST_F(TFirmwareTest, CancelOnTheRestartDialogLeavesTheConnectionPageSearching) {
  OpenUpdatePage();
  ConfirmUpdate();
  AnswerDFUMode();
  // The device's answer moves the window to the connecting page and sets FlashFirmware while the
  // restart dialog is open.
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_TRUE(Window->DFUInfo().FlashFirmware);
  Answer(Restart, QMessageBox::Cancel);
  EXPECT_FALSE(Window->DFUInfo().FlashFirmware);
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
  // The discovery count is recorded before the round ends. A higher count afterwards shows that
  // ending a round starts a new one.
  const int cycles = Usb().DiscoverCalls;
  Usb().EndDiscovery();
  EXPECT_GT(Usb().DiscoverCalls, cycles);
}

// A link whose disconnection arrives after the dialog came up passes by the connection page:
// the transfer must not start before the user has restarted the device.
TEST_F(TFirmwareTest, WhileTheRestartDialogIsOpenTheConnectionPageKeepsSearching) {
  OpenUpdatePage();
  ConfirmUpdate();
  AnswerDFUMode();
  // Switching tabs by hand does what a late disconnection does. The firmware timer must stay off
  // while the dialog is still open.
  TGlobals::SwitchTab(Window->tabConnecting());  // as a late disconnection does
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Firmware()->tmrFirmwareUpdate()->isActive());
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
  // The transfer is held back before OK is pressed, because OK starts the timer.
  HoldTheTransfer();
  Answer(Restart, QMessageBox::Ok);
  EXPECT_EQ(Shown(), Window->tabFirmware());
  EXPECT_TRUE(Firmware()->tmrFirmwareUpdate()->isActive());
  // The timer is stopped so that no transfer is pending when the fixture is torn down.
  Firmware()->tmrFirmwareUpdate()->stop();
}

TEST_F(TFirmwareTest, OkOnTheRestartDialogOpensTheFirmwarePageAndStartsTheTransferLater) {
  OpenUpdatePage();
  ConfirmUpdate();
  AnswerDFUMode();
  QTimer* timer = Firmware()->tmrFirmwareUpdate();
  // The transfer starts 200 ms after the restart dialog is confirmed, and only once, because the
  // timer is single-shot.
  EXPECT_EQ(timer->interval(), 200);
  EXPECT_TRUE(timer->isSingleShot());
  HoldTheTransfer();
  Answer(Restart, QMessageBox::Ok);
  EXPECT_EQ(Shown(), Window->tabFirmware());
  EXPECT_EQ(Firmware()->Status()->text(), QStringLiteral("Connecting with Sealwise device..."));
  // Device discovery stops while the firmware page waits to transfer.
  EXPECT_FALSE(Window->ContinueDiscoverDevices());
  EXPECT_TRUE(timer->isActive());
  // The connection page, entered again while the update is due, goes on to the firmware page.
  timer->stop();
  // FlashFirmware is still set, so the connecting page hands over straight to the firmware page.
  TGlobals::SwitchTab(Window->tabConnecting());
  EXPECT_EQ(Shown(), Window->tabFirmware());
  // Stopped again so nothing is left pending once the test ends.
  timer->stop();
}

// A package that is no package: the run ends as a failed transfer, not on a page without a way
// out.
TEST_F(TFirmwareTest, ATransferThatGivesUpEndsAsAFailure) {
  OpenUpdatePage();
  ConfirmUpdate();
  AnswerDFUMode();
  // Nothing holds the transfer back here, so it runs after 200 ms against the bytes that are no
  // package. The wait allows up to 15000 ms for it to give up.
  Answer(Restart, QMessageBox::Ok);
  ASSERT_TRUE(WaitUntil([this] { return MessageTexts().contains(Failed); }, 15000));
  // After the failure, the page, FlashFirmware and the package path are all back to their state
  // before the update.
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Window->DFUInfo().FlashFirmware);
  EXPECT_TRUE(Window->DFUInfo().LocalFirmwarePath.isEmpty());
}

TEST_F(TFirmwareTest, TheDeviceAnswerWithoutAPackageIsAnError) {
  OpenSettings();
  // Request 242 is answered with no update confirmed and no package downloaded. The result is the
  // NoImage error, the working page stays shown and FlashFirmware stays false.
  AnswerDFUMode();
  EXPECT_EQ(MessageTexts(), QStringList{NoImage});
  EXPECT_EQ(Shown(), Window->tabWorking());
  EXPECT_FALSE(Window->DFUInfo().FlashFirmware);
}

TEST_F(TFirmwareTest, EnteringTheFirmwarePageWithoutAConfirmedUpdateReturns) {
  StartWithFakeLinks();
  // Without FlashFirmware, the firmware page sends the window straight back and never starts its
  // timer.
  TGlobals::SwitchTab(Window->tabFirmware());
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Firmware()->tmrFirmwareUpdate()->isActive());
}

TEST_F(TFirmwareTest, ProgressShowsTwoDecimalsInTheUsersLocale) {
  StartWithFakeLinks();
  // The bar counts hundredths of a percent up to 10000, so 50.0 gives 5000 and 33.333… gives 3333.
  Firmware()->Progress(50.0);
  EXPECT_EQ(Firmware()->ProgressBar()->value(), 5000);
  EXPECT_EQ(Firmware()->ProgressBar()->maximum(), 10000);
  EXPECT_EQ(Firmware()->Status()->text(), QStringLiteral("Update Progress: 50.00%"));
  Firmware()->Progress(100.0 / 3);
  EXPECT_EQ(Firmware()->ProgressBar()->value(), 3333);
  EXPECT_EQ(Firmware()->Status()->text(), QStringLiteral("Update Progress: 33.33%"));
  // The status text formats the number with the default locale, so under German 50.00 becomes
  // 50,00.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Firmware()->Progress(50.0);
  EXPECT_EQ(Firmware()->Status()->text(), QStringLiteral("Update Progress: 50,00%"));
  // A state change that does not end the transfer replaces the progress text with the state's own
  // text.
  Firmware()->StateChanged(dfuSendingFirmware, QStringLiteral("Sending Firmware..."));
  EXPECT_EQ(Firmware()->Status()->text(), QStringLiteral("Sending Firmware..."));
}

// The state that ends a transfer, and the dialog text it should bring up, which points at one of
// the namespace's constants.
struct TEndCase {
  TDFUState State;
  const QString* Message;
};

class TFirmwareEndTest : public TFirmwareTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(TFirmwareEndTest, EndsWithItsDialogTheStateClearedAndTheConnectionPage) {
  StartWithFakeLinks();
  TDFUInfo& info = Window->DFUInfo();
  // A package path, a Bluetooth address and both flags are set, as a confirmed update over BLE
  // would leave them. The checks at the end see each of them cleared.
  info.LocalFirmwarePath = FTemp.filePath(QStringLiteral("kxfirmw_1.zip"));
  info.DeviceAddress = QStringLiteral("C0:FF:EE:00:00:3A");
  info.FixDeviceAddress = true;
  info.FlashFirmware = true;
  QFile(info.LocalFirmwarePath).open(QIODevice::WriteOnly);
  // FlashFirmware is set, so the firmware page stays and starts its timer. The next line stops it
  // again.
  TGlobals::SwitchTab(Window->tabFirmware());
  Firmware()->tmrFirmwareUpdate()->stop();  // the transfer is played by hand
  // A nonzero progress makes the reset of the bar to 0 observable.
  Firmware()->Progress(42.0);
  // All three states get the same text, so the dialog depends on the state alone: dfuDone gives
  // Updated, while dfuError and dfuWrongCRC give Failed.
  Firmware()->StateChanged(GetParam().State, QStringLiteral("Mismatch CRC Error"));
  EXPECT_EQ(MessageTexts(), QStringList{*GetParam().Message});
  EXPECT_TRUE(Firmware()->Status()->text().isEmpty());
  EXPECT_EQ(Firmware()->ProgressBar()->value(), 0);
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
  EXPECT_FALSE(info.FlashFirmware);
  EXPECT_TRUE(info.LocalFirmwarePath.isEmpty());
  EXPECT_TRUE(info.DeviceAddress.isEmpty());
  EXPECT_FALSE(info.FixDeviceAddress);
}

INSTANTIATE_TEST_SUITE_P(States, TFirmwareEndTest,
                         ::testing::Values(TEndCase{dfuDone, &Updated},
                                           TEndCase{dfuError, &Failed},
                                           TEndCase{dfuWrongCRC, &Failed}),
                         [](const auto& info) {
                           // The names follow the order of the Values above, so the two lists must
                           // be changed together.
                           return std::string(info.index == 0   ? "Done"
                                              : info.index == 1 ? "Error"
                                                                : "WrongCRC");
                         });

TEST_F(TFirmwareTest, PackagesOfEarlierRunsAreDeletedWhenTheWindowIsShown) {
  // Both files carry the package prefix, but only the .zip is expected to be deleted. The clean-up
  // therefore goes by extension as well as name.
  const QString old = FTemp.filePath(QStringLiteral("kxfirmw_77.zip"));
  const QString other = FTemp.filePath(QStringLiteral("kxfirmw_78.txt"));
  // Each temporary QFile creates an empty file and closes it as it is destroyed. This happens
  // before the window starts.
  for (const QString& path : {old, other}) QFile(path).open(QIODevice::WriteOnly);
  StartWithFakeLinks();
  EXPECT_FALSE(QFile::exists(old));
  EXPECT_TRUE(QFile::exists(other));
}

// --- where the transfer looks for the bootloader ---------------------------------------------

struct TTargetCase {
  // The first three fields go into TDFUInfo. Address and ByName are the BootloaderTarget expected
  // for them.
  const char* DeviceAddress;
  bool FindByName;
  bool Fix;
  const char* Address;
  bool ByName;
};

class TBootloaderTargetTest : public ::testing::TestWithParam<TTargetCase> {};

TEST_P(TBootloaderTargetTest, FollowsTheUpdateState) {
  TDFUInfo info;
  info.DeviceAddress = QLatin1String(GetParam().DeviceAddress);
  info.DeviceName = QStringLiteral("Dfu_KX5xxx");
  info.FindByDeviceName = GetParam().FindByName;
  info.FixDeviceAddress = GetParam().Fix;
  const TBootloaderTarget target = BootloaderTarget(info);
  EXPECT_EQ(target.Address, QLatin1String(GetParam().Address));
  EXPECT_EQ(target.ByName, GetParam().ByName);
}

// 3A plus one is 3B, and 01:FF wraps to 01:00 without a carry. Without Fix the address is kept.
// Finding by name gives the device name whatever the port path is.
INSTANTIATE_TEST_SUITE_P(
    Cases, TBootloaderTargetTest,
    ::testing::Values(TTargetCase{"C0:FF:EE:00:00:3A", false, true, "C0:FF:EE:00:00:3B", false},
                      TTargetCase{"C0:FF:EE:00:01:FF", false, true, "C0:FF:EE:00:01:00", false},
                      TTargetCase{"C0:FF:EE:00:00:3A", false, false, "C0:FF:EE:00:00:3A", false},
                      TTargetCase{"/dev/ttyUSB0", true, true, "Dfu_KX5xxx", true}));

TEST(TBluetoothAddressTest, OnlySixHexadecimalPairsAreAnAddress) {
  EXPECT_TRUE(IsBluetoothAddress(QStringLiteral("C0:FF:EE:00:00:3A")));
  EXPECT_TRUE(IsBluetoothAddress(QStringLiteral("c0:ff:ee:00:00:3a")));
  // Each rejected text differs from a valid address in a single way: too few pairs, a trailing
  // colon, dashes, a non-hex G or a trailing newline. So the whole text has to match.
  for (const char* text : {"/dev/ttyUSB0", "/dev/pts/3", "", "C0:FF:EE:00:00", "C0:FF:EE:00:00:3A:",
                           "C0-FF-EE-00-00-3A", "G0:FF:EE:00:00:3A", "C0:FF:EE:00:00:3A\n"})
    EXPECT_FALSE(IsBluetoothAddress(QLatin1String(text))) << text;
}
