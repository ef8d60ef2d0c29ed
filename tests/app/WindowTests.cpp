// The main window: start-up, agreement, page entry, panel buttons, periodic queries, the
// connection events and the header.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <algorithm>

#include "ShellFixture.h"
#include "TGlobals.Shell.h"
#include "Vek.Controls.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageLicense.h"
#include "pages/uPageWorking.h"
#include "pages/uPanelDevInfo.h"
#include "pages/uPanelUsers.h"
#include "uPanelButtons.h"

using TWindowTest = TShellTest;

// Width and height are fixed because the minimum and maximum sizes must be equal.
TEST_F(TWindowTest, FixedPortraitWindowWithTheNamedPages) {
  StartAndSettle();
  EXPECT_EQ(Window->objectName(), QStringLiteral("frmMain"));
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("KX52xx"));
  EXPECT_EQ(Window->size(), QSize(309, 548));
  EXPECT_EQ(Window->minimumSize(), Window->maximumSize());
  // Pages are checked by index, so inserting a page shifts every later name and fails here.
  const char* pages[] = {"tabLicense", "tabTutorial", "tabConnecting", "tabWorking", "tabFirmware"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Window->tcMain()->widget(i)->objectName(), QLatin1String(pages[i]));
  const char* working[] = {"tabDashboard", "tabReport", "tabSettings", "tabAlert"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Window->WorkingPage()->Pages()->widget(i)->objectName(), QLatin1String(working[i]));
  for (const char* name :
       {"tlbHeader",        "imgLogo",          "lblDateTime",      "imgBattery",
        "imgUploadCloud",   "imgLocation",      "tlbWorking",       "btnDashboard",
        "btnReports",       "btnSettings",      "rectTabSelected",  "lblConnectingWaiting",
        "imgConnecting",    "rectConnecting",   "lblConnecting",    "lvConnecting",
        "rectWarning",      "lblWarning1",      "lblWarning2",      "lblLicense",
        "btnLicenseAccept", "btnLicenseCancel", "tcTutorial",       "swTutorial",
        "btnTutorialBack",  "btnTutorialNext",  "btnTutorialClose", "pnlUser",
        "tcUser",           "tcUserSel",        "lblUsers",         "edtUserAdd",
        "lstUserSel"}) {
    // Each name must resolve through findChild on the window; the streamed name tells which one is
    // missing.
    EXPECT_NE(Window->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  }
}

TEST_F(TWindowTest, FirstStartShowsTheAgreementAndAcceptGoesToTheConnectionPage) {
  // Accepting must clear the show-agreement flag in the configuration and must raise no message
  // box.
  Start(true);
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabLicense(); }));
  Find<QToolButton>("btnLicenseAccept")->click();
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Configuration->GetShowLicense());
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TWindowTest, DeclineShowsTheMessageAndTheAgreementStays) {
  Start(true);
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabLicense(); }));
  // Declining keeps the flag set and raises exactly one message. Once it is closed, the accept
  // button must still work.
  Find<QToolButton>("btnLicenseCancel")->click();
  EXPECT_EQ(Shown(), Window->tabLicense());
  EXPECT_TRUE(Configuration->GetShowLicense());
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_EQ(Messages().first()->text(),
            QStringLiteral("You can't run this application without accept EULA."));
  CloseMessages();
  Find<QToolButton>("btnLicenseAccept")->click();  // the user can still accept
  EXPECT_EQ(Shown(), Window->tabConnecting());
}

// The show puts the connection page up at once and leaves the search and the working area to
// the after-show step.
TEST_F(TWindowTest, AcceptedAgreementStartsOnTheConnectionPageAndDiscoversOnceSettled) {
  Start(false);
  EXPECT_EQ(Shown(), Window->tabConnecting());
  // At show time the waiting animation runs, but discovery has not started and no working page
  // exists yet.
  EXPECT_TRUE(Window->ConnectingPage()->Waiting().IsRunning());
  EXPECT_EQ(Usb().DiscoverCalls, 0);
  EXPECT_EQ(Window->findChild<TWorkingPage*>(), nullptr);
  ASSERT_TRUE(WaitUntil([this] { return Usb().DiscoverCalls == 1; }));
  EXPECT_NE(Window->findChild<TWorkingPage*>(), nullptr);
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
  // Waiting twice the after-show delay proves the after-show step does not start a second
  // discovery.
  ProcessEventsFor(2 * TfrmBase::AfterShowDelayMs);
  EXPECT_EQ(Usb().DiscoverCalls, 1);
}

// The agreement shown first: the search still starts with the after-show step.
TEST_F(TWindowTest, SearchRunsUnderTheAgreement) {
  Start(true);
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabLicense(); }));
  // Discovery runs once even though the agreement page, not the connection page, is shown.
  EXPECT_EQ(Usb().DiscoverCalls, 1);
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
}

TEST_F(TWindowTest, NewDiscoveryStartEmptiesTheList) {
  StartAndSettle();
  Usb().Devices = {{QStringLiteral("ttyUSB0"), QStringLiteral("KX5210_A")}};
  Usb().EndDiscovery();
  // With one fake device the list holds two entries. Entering the connection page again empties it
  // before the new search.
  EXPECT_EQ(Window->ConnectingPage()->List()->count(), 2);
  TGlobals::SwitchTab(Window->tabConnecting());
  EXPECT_EQ(Window->ConnectingPage()->List()->count(), 0);
}

TEST_F(TWindowTest, SwitchTabToTheShownPageRunsItsEntryStepAgain) {
  StartAndSettle();
  // Re-entering the page already shown must start exactly one more discovery.
  const int before = Usb().DiscoverCalls;
  TGlobals::SwitchTab(Window->tabConnecting());
  EXPECT_EQ(Usb().DiscoverCalls, before + 1);
  EXPECT_EQ(Shown(), Window->tabConnecting());
}

TEST_F(TWindowTest, SwitchTabIgnoresWhatIsNotAPage) {
  StartAndSettle();
  // Neither a null pointer nor a widget that is not a page changes the shown page.
  TGlobals::SwitchTab(nullptr);
  TGlobals::SwitchTab(Find<QLabel>("lblConnecting"));
  EXPECT_EQ(Shown(), Window->tabConnecting());
}

// Without an air to reach, the simulated radio has no adapter: the link's creation says so.
TEST_F(TWindowTest, MissingBluetoothIsReportedOnceWithItsCauseAndUsbStaysAvailable) {
  TBluetooth::CollectNoBluetoothNotice();
  // A socket path that does not exist under the test's data folder, so the simulated radio finds
  // no adapter.
  TBluetooth::UseSimulatedRadio(FData.filePath(QStringLiteral("no-air-here")));
  TKX52xxLinkFactory factory = FakeLinkFactory();
  // Only the BLE entry is replaced, so the window tries a real BLE link while USB stays fake.
  factory.insert(CONN_BLE, LinkKindOf<TKX52xxDataPhysBLE>());
  Start(false, factory);
  EXPECT_TRUE(Messages().isEmpty());  // not before the first paint
  ProcessEventsFor(2 * TfrmBase::AfterShowDelayMs);
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_EQ(Messages().first()->text(), QStringLiteral("No Bluetooth adapter was found."));
  // The failed BLE connector is left out of the connector map, while FTDI is still registered.
  EXPECT_FALSE(Window->DevData().Connectors().contains(CONN_BLE));
  EXPECT_TRUE(Window->DevData().Connectors().contains(CONN_FTDI));
  CloseMessages();
  // Hiding and showing again reruns the after-show step, but it must not repeat the notice.
  Window->hide();
  Window->show();
  ProcessEventsFor(2 * TfrmBase::AfterShowDelayMs);
  EXPECT_TRUE(Messages().isEmpty());
  // Once per run: a second window does not tell again.
  Window.reset();
  Start(false, factory);
  ProcessEventsFor(2 * TfrmBase::AfterShowDelayMs);
  EXPECT_TRUE(Messages().isEmpty());
}

// --- connection --------------------------------------------------------------------------

TEST_F(TWindowTest, ConnectingShowsTheDashboardStoresTheDeviceAndSetsItsClock) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  EXPECT_EQ(ShownWorking(), Window->WorkingPage()->tabDashboard());
  EXPECT_FALSE(Window->IsStarting());
  EXPECT_FALSE(Window->ContinueDiscoverDevices());
  EXPECT_EQ(Window->ConnectingPage()->List()->count(), 0);
  // The device is registered by its port name, ttyUSB0, not by its device name KX5210_A.
  EXPECT_EQ(Configuration->GetRegisteredDevice(), QStringLiteral("ttyUSB0"));
  // std::count only proves command 241 was written at least once, not how often.
  EXPECT_NE(std::count(Usb().Writes.begin(), Usb().Writes.end(), TCmdID(241)), 0);
  EXPECT_TRUE(Window->NotifyTimer()->isActive());
  // The text goes in whole, though longer than a typed name may be.
  EXPECT_EQ(Find<QLineEdit>("edtUserAdd")->text(), QStringLiteral("CHOOSE USER"));
}

TEST_F(TWindowTest, UnplugReturnsToTheConnectionPageAndClearsTheDeviceInformation) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  // Answers to commands 4 and 5 carry the serial and firmware texts. The panel fills
  // asynchronously, so the test waits on the serial before checking the rest.
  Usb().Answer(4, TGlobals::String_ToData(QStringLiteral("SN-1")));
  Usb().Answer(5, TGlobals::String_ToData(QStringLiteral("2.4.1")));
  TDeviceInfoPanel* info = Window->WorkingPage()->DeviceInfo();
  ASSERT_TRUE(WaitUntil([info] { return info->Serial()->text() == QLatin1String("SN-1"); }));
  EXPECT_EQ(info->FirmwareRev()->text(), QStringLiteral("2.4.1"));
  // The type shown is the device name without its "_A" suffix: KX5210_A gives KX5210.
  EXPECT_EQ(info->DevType()->text(), QStringLiteral("KX5210"));
  EXPECT_EQ(info->SoftwareRev()->text(), TGlobals::Version());

  const int discoveries = Usb().DiscoverCalls;
  // Unplugging must return to the connection page at once. It also stops the notify timer, clears
  // the panel and starts exactly one new discovery.
  Usb().Unplug();
  EXPECT_EQ(Shown(), Window->tabConnecting());
  EXPECT_FALSE(Window->NotifyTimer()->isActive());
  EXPECT_TRUE(info->Serial()->text().isEmpty());
  EXPECT_TRUE(info->FirmwareRev()->text().isEmpty());
  EXPECT_TRUE(info->MAC()->text().isEmpty());
  EXPECT_EQ(Usb().DiscoverCalls, discoveries + 1);
  EXPECT_TRUE(Window->ContinueDiscoverDevices());
}

class TClockStopTest : public TWindowTest, public ::testing::WithParamInterface<bool> {};

// Tapping the logo or pulling the cable: the clock of the gone device stops at once.
TEST_P(TClockStopTest, ADisconnectionResetsAndStopsTheDeviceClock) {
  // true taps the logo, false pulls the cable; both must end the connection the same way.
  const bool byLogo = GetParam();
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  QLabel* clock = Find<QLabel>("lblDateTime");
  // The command 20 answer is an encoded date-time. 2024-03-01 10:00:00 is shown as "01-03-2024
  // 10:00:00".
  Usb().Answer(20, TGlobals::UInt32_ToData(
                       TGlobals::EncodeDateTimeInt(TGlobals::MakeDateTime(2024, 3, 1, 10, 0, 0))));
  ASSERT_TRUE(WaitUntil([clock] { return clock->text() == QLatin1String("01-03-2024 10:00:00"); }));
  if (byLogo)
    emit Window->WorkingPage()->Logo()->Clicked();
  else
    Usb().Unplug();
  // Checked right after the event, without waiting, so the reset happens synchronously.
  EXPECT_EQ(clock->text(), QStringLiteral("---"));
  EXPECT_EQ(Shown(), Window->tabConnecting());
  ProcessEventsFor(1500);  // the clock of the gone device does not come back
  EXPECT_EQ(clock->text(), QStringLiteral("---"));
}

INSTANTIATE_TEST_SUITE_P(Ways, TClockStopTest, ::testing::Values(true, false),
                         [](const auto& AInfo) {
                           // The values become the test names' suffixes, Logo and CablePulled.
                           return std::string(AInfo.param ? "Logo" : "CablePulled");
                         });

TEST_F(TWindowTest, DeviceClockAdvancesOneSecondPerTick) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  // One second past 23:59:59 crosses the day, so the label must reach "02-03-2024 00:00:00". The
  // 3000 ms wait allows for the ticks.
  Usb().Answer(20, TGlobals::UInt32_ToData(TGlobals::EncodeDateTimeInt(
                       TGlobals::MakeDateTime(2024, 3, 1, 23, 59, 59))));
  QLabel* clock = Find<QLabel>("lblDateTime");
  EXPECT_TRUE(
      WaitUntil([clock] { return clock->text() == QLatin1String("02-03-2024 00:00:00"); }, 3000));
}

TEST_F(TWindowTest, CloudUploadFlashesTheUploadSymbol) {
  StartAndSettle();
  TGlyph* upload = Window->WorkingPage()->UploadCloud();
  // ImageIndex -1 is the empty symbol. A cloud send shows the upload icon, which must clear again
  // within 2 s.
  EXPECT_EQ(upload->ImageIndex(), -1);
  Window->DevData().OnCloudSend(&Window->DevData());
  EXPECT_EQ(upload->ImageIndex(), TIcon::IconUploadCloud);
  EXPECT_TRUE(WaitUntil([upload] { return upload->ImageIndex() == -1; }, 2000));
}

TEST_F(TWindowTest, BatteryAnswerPicksTheBatteryPicture) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  TGlyph* battery = Window->WorkingPage()->Battery();
  // BatteryNone holds until the first battery answer. Value 5 on command 8 must pick the charging
  // picture, and an image must actually be set.
  EXPECT_EQ(battery->ImageIndex(), TIcon::BatteryNone);
  Usb().Answer(8, TGlobals::UInt8_ToData(5));
  EXPECT_TRUE(WaitUntil([battery] { return battery->ImageIndex() == TIcon::BatteryCharging; }));
  EXPECT_FALSE(battery->Shown().isNull());
}

TEST_F(TWindowTest, Kx5220HidesTheUsersPanelAndGetsAnAlertList) {
  StartAndSettle();
  // KX5220 hides the users panel and creates an alert list. Unplugging destroys the list, and a
  // KX5211 connection shows the panel again without a list.
  ConnectUsb(QStringLiteral("KX5220_A"));
  ASSERT_TRUE(WaitUntil([this] { return Window->AlertList() != nullptr; }));
  EXPECT_FALSE(Window->UsersPanel()->isVisible());
  Usb().Unplug();
  EXPECT_EQ(Window->AlertList(), nullptr);
  ConnectUsb(QStringLiteral("KX5211_B"));
  ASSERT_TRUE(WaitUntil([this] { return Window->UsersPanel()->isVisibleTo(Window.get()); }));
  EXPECT_EQ(Window->AlertList(), nullptr);
}

TEST_F(TWindowTest, FooterButtonsSwitchPagesAndMoveTheMarker) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  TWorkingPage* working = Window->WorkingPage();
  QWidget* marker = working->TabMarker();
  // For each footer button, the marker takes its x and width, while its height stays MarkerHeight.
  for (auto tag : {TWorkingPage::ftSettings, TWorkingPage::ftReports, TWorkingPage::ftDashboard}) {
    working->FooterButton(tag)->click();
    EXPECT_EQ(ShownWorking(), working->PageOfTag(tag));
    EXPECT_EQ(marker->x(), working->FooterButton(tag)->x());
    EXPECT_EQ(marker->width(), working->FooterButton(tag)->width());
    EXPECT_EQ(marker->height(), TWorkingPage::MarkerHeight);
  }
  // The three footer buttons share the 309-pixel width, about 103 each, within 2 pixels.
  EXPECT_NEAR(working->FooterButton(TWorkingPage::ftReports)->width(), 309 / 3, 2);
}

TEST_F(TWindowTest, AlertPageDisablesTheFooterAndMakesTheLogoInert) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5220_A"));
  TWorkingPage* working = Window->WorkingPage();
  TGlobals::SwitchTab(working->tabAlert());
  // On the alert page the footer is disabled. A logo tap neither leaves the working page nor
  // disconnects, unlike in TClockStopTest.
  for (auto tag : {TWorkingPage::ftDashboard, TWorkingPage::ftReports, TWorkingPage::ftSettings})
    EXPECT_FALSE(working->FooterButton(tag)->isEnabled());
  emit working->Logo()->Clicked();
  EXPECT_EQ(Shown(), Window->tabWorking());
  EXPECT_TRUE(Window->DevData().IsDevConnected());
  TGlobals::SwitchTab(working->tabDashboard());
  EXPECT_TRUE(working->FooterButton(TWorkingPage::ftReports)->isEnabled());
}

// --- periodic queries --------------------------------------------------------------------

struct TQueryCase {
  const char* DeviceName;
  // Number of manual ticks given; the next three are expected read counts of commands 8, 17 and
  // 18.
  int Ticks;
  int Battery;
  int TempHumid;
  int Motion;
};

class TPeriodicQueryTest : public TShellTest, public ::testing::WithParamInterface<TQueryCase> {};

TEST_P(TPeriodicQueryTest, CountdownsAskEachValueAtItsPeriod) {
  const TQueryCase& c = GetParam();
  StartAndSettle();
  ConnectUsb(QLatin1String(c.DeviceName));
  ASSERT_TRUE(WaitUntil([this] { return !Window->DevData().DeviceType().isEmpty(); }));
  // Stopping the timer leaves only the manual NotifyTick calls to trigger periodic reads.
  Window->NotifyTimer()->stop();
  ProcessEventsFor(300);  // the connection sequence has been sent
  // Drops the reads sent by the connection sequence, so only tick-driven reads are counted.
  Usb().Reads.clear();
  for (int i = 0; i < c.Ticks; ++i) Window->NotifyTick();
  // Stopped again so no timer tick slips in between the loop and the counts.
  Window->NotifyTimer()->stop();
  EXPECT_EQ(Usb().CountReads(8), c.Battery);
  EXPECT_EQ(Usb().CountReads(17), c.TempHumid);
  EXPECT_EQ(Usb().CountReads(18), c.Motion);
}

// These counts fit a read on the first tick, then every 60, 10 and 2 ticks. For example, KX5211_A
// over 61 ticks reads command 17 on ticks 1, 11 and so on up to 61, seven times. Only KX5220 reads
// motion.
INSTANTIATE_TEST_SUITE_P(Models, TPeriodicQueryTest,
                         ::testing::Values(TQueryCase{"KX5210_A", 1, 1, 1, 0},
                                           TQueryCase{"KX5211_A", 61, 2, 7, 0},
                                           TQueryCase{"KX5220_A", 1, 1, 1, 1},
                                           TQueryCase{"KX5220_A", 11, 1, 2, 6}));

TEST_F(TWindowTest, NotifyTimerTicksEverySecond) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  // Unlike the parameterised test, this one relies on the real one-second timer, allowing up to 3
  // s for the first read.
  EXPECT_EQ(Window->NotifyTimer()->interval(), 1000);
  ProcessEventsFor(300);
  Usb().Reads.clear();
  EXPECT_TRUE(WaitUntil([this] { return Usb().CountReads(17) >= 1; }, 3000));
}

// --- panel buttons -------------------------------------------------------------------------

TEST_F(TWindowTest, PanelButtonsCarryTheirTags) {
  StartAndSettle();
  // The tags are read through TagProperty: 1, 2 and 9. The settings button starts hidden within
  // the window.
  EXPECT_EQ(Find<QToolButton>("btnUserInfo")->property(TPanelButtons::TagProperty).toInt(), 1);
  EXPECT_EQ(Find<QToolButton>("btnUserSettings")->property(TPanelButtons::TagProperty).toInt(), 2);
  EXPECT_EQ(Find<QToolButton>("btnInfoInfo")->property(TPanelButtons::TagProperty).toInt(), 9);
  EXPECT_FALSE(Find<QToolButton>("btnUserSettings")->isVisibleTo(Window.get()));
}

TEST_F(TWindowTest, InfoButtonTwiceReturnsAtOnce) {
  StartAndSettle();
  auto* pages = Find<TPageControl>("tcUser");
  Find<QToolButton>("btnUserInfo")->click();
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabUserInfo"));
  // A second tap returns at once, and 200 ms later no delayed return has moved the page again.
  Find<QToolButton>("btnUserInfo")->click();
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabUserMain"));
  ProcessEventsFor(200);
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabUserMain"));
}

TEST_F(TWindowTest, InfoPageReturnsAfterThreeSeconds) {
  StartAndSettle();
  auto* pages = Find<TPageControl>("tcInfo");
  // Timing starts before the click, so the elapsed time bounds the return delay from below; 10000
  // ms is only the upper limit.
  QElapsedTimer clock;
  clock.start();
  Find<QToolButton>("btnInfoInfo")->click();
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabInfoInfo"));
  ASSERT_TRUE(WaitUntil(
      [pages] { return pages->ActivePage()->objectName() == QLatin1String("tabInfoMain"); },
      10000));
  EXPECT_GE(clock.elapsed(), TPanelButtons::ReturnMs);
}

TEST_F(TWindowTest, ATapWhileTheInfoIsShownCancelsThePendingReturn) {
  StartAndSettle();
  // A 100 ms delay lets the 300 ms wait below show that no leftover return timer fires.
  Window->PanelButtons()->SetReturnDelay(100);
  auto* pages = Find<TPageControl>("tcUser");
  Find<QToolButton>("btnUserInfo")->click();
  Find<QToolButton>("btnUserInfo")->click();  // back at once, return timer gone
  // Had the first return timer survived, the 300 ms wait would have moved this page back to
  // tabUserMain.
  Window->PanelButtons()->ButtonClicked(2);   // the settings page stays
  ProcessEventsFor(300);
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabUserSettings"));
  // A fresh tap on info starts a new return, which must still arrive.
  Window->PanelButtons()->ButtonClicked(1);
  EXPECT_EQ(pages->ActivePage()->objectName(), QStringLiteral("tabUserInfo"));
  EXPECT_TRUE(WaitUntil(
      [pages] { return pages->ActivePage()->objectName() == QLatin1String("tabUserMain"); }));
}
