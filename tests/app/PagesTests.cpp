// The connection page list, the users panel, the tutorial and the agreement text.
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "TGlobals.Shell.h"
#include "Vek.Controls.h"
#include "pages/uPageConnecting.h"
#include "pages/uPageDashboard.h"
#include "pages/uPageLicense.h"
#include "pages/uPanelResult.h"
#include "pages/uPageTutorial.h"
#include "pages/uPageWorking.h"
#include "pages/uPanelUsers.h"

// --- device list ---------------------------------------------------------------------------

class TConnectingTest : public TShellTest {
 protected:
  // Each test begins from a started, settled window. The counters the tests read (DiscoverCalls,
  // CyclesStarted, ConnectKeys) are therefore compared with values taken after this point and are
  // never assumed to start at zero.
  void SetUp() override {
    TShellTest::SetUp();
    StartAndSettle();
  }
  QListWidget* List() const { return Window->ConnectingPage()->List(); }
  // The rows as "H:text" for headers and "D:text=key" for devices.
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < List()->count(); ++i) {
      const QListWidgetItem* item = List()->item(i);
      const bool header =
          item->data(TConnectingPage::PurposeRole).toInt() == TConnectingPage::ipHeader;
      rows << (header ? QStringLiteral("H:") + item->text()
                      : QStringLiteral("D:%1=%2").arg(
                            item->text(), item->data(TConnectingPage::TagStringRole).toString()));
    }
    return rows;
  }
  // The item is made current before TapItem, as a click would do. Later checks on selectedItems()
  // then see the tapped row, and the page sees it as the selection to connect at the next cycle.
  void Tap(int ARow) {
    QListWidgetItem* item = List()->item(ARow);
    List()->setCurrentItem(item);
    Window->ConnectingPage()->TapItem(item);
  }
};

TEST_F(TConnectingTest, GroupsFollowTheOrderTheirFirstCyclesEnded) {
  Link(CONN_BLE).Devices = {{QStringLiteral("AA:01"), QStringLiteral("KX5220_A")},
                            {QStringLiteral("AA:02"), QString()}};
  // The Bluetooth cycle ends before the USB one. Its group therefore comes first, and the device
  // with no name is listed after the named one.
  Link(CONN_BLE).EndDiscovery();
  Usb().Devices = {{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0")}};
  Usb().EndDiscovery();
  EXPECT_EQ(Rows(), (QStringList{"H:Bluetooth Devices:", "D:KX5220_A=AA:01", "D:N\\A=AA:02",
                                 "H:USB Devices:", "D:ttyUSB0=ttyUSB0"}));
  // A later cycle replaces its own group in place.
  Link(CONN_BLE).Devices = {{QStringLiteral("AA:03"), QStringLiteral("KX5210_C")}};
  Link(CONN_BLE).EndDiscovery();
  EXPECT_EQ(Rows(), (QStringList{"H:Bluetooth Devices:", "D:KX5210_C=AA:03",
                                 "H:USB Devices:", "D:ttyUSB0=ttyUSB0"}));
  // An empty cycle removes the group, header included.
  Link(CONN_BLE).Devices.clear();
  Link(CONN_BLE).EndDiscovery();
  EXPECT_EQ(Rows(), (QStringList{"H:USB Devices:", "D:ttyUSB0=ttyUSB0"}));
}

// Ending a USB cycle asks the USB link, and only that link, for one more discovery. The Bluetooth
// count stays where it was.
TEST_F(TConnectingTest, EveryCycleRequestsTheNextOnItsOwnLink) {
  const int usb = Usb().DiscoverCalls;
  const int ble = Link(CONN_BLE).DiscoverCalls;
  Usb().EndDiscovery();
  EXPECT_EQ(Usb().DiscoverCalls, usb + 1);
  EXPECT_EQ(Link(CONN_BLE).DiscoverCalls, ble);
}

// Row 0 is the USB header, so row 1 is the device. The tap only sets the waiting text. The Connect
// call waits for the end of the next cycle on the USB link, and a Bluetooth cycle ending in
// between must not trigger it.
TEST_F(TConnectingTest, ATappedUsbDeviceConnectsAtTheNextUsbCycleOnly) {
  Usb().Devices = {{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0")}};
  Usb().EndDiscovery();
  Tap(1);
  EXPECT_EQ(Window->ConnectingPage()->Waiting().WaitingText(),
            QStringLiteral("Connecting to ttyUSB0 device\n"));
  Link(CONN_BLE).EndDiscovery();  // another link's cycle does not connect
  EXPECT_TRUE(Usb().ConnectKeys.empty());
  Usb().EndDiscovery();
  EXPECT_EQ(Usb().ConnectKeys, std::vector<QString>{QStringLiteral("ttyUSB0")});
}

// Row 0 is the "USB Devices:" header. Tapping it does not start a connection attempt.
TEST_F(TConnectingTest, ATappedHeaderOnlyClearsTheSelectionAtTheNextCycle) {
  Usb().Devices = {{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0")}};
  Usb().EndDiscovery();
  Tap(0);
  Usb().Devices.clear();
  // The cycle after the tap only drops the selection. The header and the device stay, so the list
  // still has two rows and nothing is connected. The following empty cycle removes the group.
  Usb().EndDiscovery();  // the list is not updated in this cycle
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(Rows().size(), 2);
  EXPECT_TRUE(Usb().ConnectKeys.empty());
  Usb().EndDiscovery();
  EXPECT_TRUE(Rows().isEmpty());
}

// The USB device is connected and the working page is shown. When discovery is started again, a
// Bluetooth cycle neither fills the list nor asks Bluetooth for another cycle.
TEST_F(TConnectingTest, ResultsAreDroppedWhileALocalLinkIsConnected) {
  Usb().Devices = {{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0")}};
  Usb().EndDiscovery();
  Tap(1);
  Usb().EndDiscovery();
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }));
  Window->ConnectingPage()->StartDiscovery();  // as if the page were entered again
  const int calls = Link(CONN_BLE).DiscoverCalls;
  Link(CONN_BLE).Devices = {{QStringLiteral("AA:01"), QStringLiteral("KX5220_A")}};
  Link(CONN_BLE).EndDiscovery();
  EXPECT_TRUE(Rows().isEmpty());
  EXPECT_EQ(Link(CONN_BLE).DiscoverCalls, calls);
}

// ConnectError makes the attempt on ttyUSB7 fail with that text. The page shows one message, drops
// the selection and returns to the device-waiting text.
TEST_F(TConnectingTest, APortThatCannotBeOpenedIsReportedOnce) {
  Usb().Devices = {{QStringLiteral("ttyUSB7"), QStringLiteral("ttyUSB7")}};
  Usb().ConnectError = QStringLiteral("Can't open port ttyUSB7");
  Usb().EndDiscovery();
  Tap(1);
  Usb().EndDiscovery();
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_TRUE(Messages().first()->text().startsWith(QStringLiteral("Can't open port ttyUSB7")));
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(Window->ConnectingPage()->Waiting().WaitingText(), WaitingForDeviceText());
  CloseMessages();
  // With the selection gone, the next cycle tries nothing. ConnectKeys still holds only the first
  // attempt and no second message appears.
  Usb().EndDiscovery();
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(Usb().ConnectKeys.size(), 1u);
}

// A device that does not answer raises no error: the attempt just ends without a connection.
TEST_F(TConnectingTest, ADeviceThatDoesNotAnswerIsReportedOnceAndTheListGoesOn) {
  // Silent makes the device take the Connect call but never answer. The attempt ends without an
  // error text, and the page still reports it in its own words.
  Usb().Devices = {{QStringLiteral("ttyUSB7"), QStringLiteral("ttyUSB7")}};
  Usb().Silent = true;
  Usb().EndDiscovery();
  Tap(1);
  Usb().EndDiscovery();
  ASSERT_EQ(Usb().ConnectKeys.size(), 1u);
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(Window->ConnectingPage()->Waiting().WaitingText(), WaitingForDeviceText());
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_EQ(Messages().first()->text(), QStringLiteral("The device ttyUSB7 did not answer."));
  CloseMessages();
  // The next cycles list the devices again and try nothing until the user taps.
  Usb().Devices.insert(QStringLiteral("ttyUSB8"), QStringLiteral("ttyUSB8"));
  // Two cycles run: one lists both ports, and one checks that the still-listed ttyUSB7 is not
  // tried again without a new tap.
  Usb().EndDiscovery();
  Usb().EndDiscovery();
  EXPECT_EQ(Rows(), (QStringList{"H:USB Devices:", "D:ttyUSB7=ttyUSB7", "D:ttyUSB8=ttyUSB8"}));
  EXPECT_EQ(Usb().ConnectKeys.size(), 1u);
  EXPECT_TRUE(Messages().isEmpty());
}

// The command line's device is tried again and again; a message at every cycle would pile up.
TEST_F(TConnectingTest, ACommandLineDeviceThatDoesNotAnswerIsNotReported) {
  // SelectWhenListed marks ttyUSB7 to be selected when a cycle lists it. The first cycle selects
  // it and the second tries it. The failure is silent: no message, and the selection and waiting
  // text are reset.
  Window->ConnectingPage()->SelectWhenListed(QStringLiteral("ttyUSB7"));
  Usb().Devices = {{QStringLiteral("ttyUSB7"), QStringLiteral("ttyUSB7")}};
  Usb().Silent = true;
  Usb().EndDiscovery();
  Usb().EndDiscovery();
  ASSERT_EQ(Usb().ConnectKeys.size(), 1u);
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  EXPECT_EQ(Window->ConnectingPage()->Waiting().WaitingText(), WaitingForDeviceText());
  // A tap of the user on the same device is reported.
  Usb().EndDiscovery();
  // By this point the earlier cycle has listed the device again, so row 1 is ttyUSB7. A tap by the
  // user makes the same silent failure show its message.
  Tap(1);
  Usb().EndDiscovery();
  EXPECT_EQ(Messages().size(), 1);
}

// The key ttyUSB3 is not in the first cycle's list, so nothing is selected. The cycle that first
// lists it selects it, and the cycle after that connects. Selecting and connecting therefore take
// two separate cycles.
TEST_F(TConnectingTest, AKeyGivenOnTheCommandLineIsSelectedWhenListed) {
  Window->ConnectingPage()->SelectWhenListed(QStringLiteral("ttyUSB3"));
  Usb().Devices = {{QStringLiteral("ttyUSB2"), QStringLiteral("ttyUSB2")}};
  Usb().EndDiscovery();
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  Usb().Devices.insert(QStringLiteral("ttyUSB3"), QStringLiteral("ttyUSB3"));
  Usb().EndDiscovery();
  ASSERT_EQ(List()->selectedItems().size(), 1);
  EXPECT_EQ(List()->selectedItems().first()->text(), QStringLiteral("ttyUSB3"));
  Usb().EndDiscovery();
  EXPECT_EQ(Usb().ConnectKeys, std::vector<QString>{QStringLiteral("ttyUSB3")});
}

TEST_F(TConnectingTest, AKeyForTheWholeRunIsConnectedAgainAfterTheDeviceWentAway) {
  // SelectWheneverListed keeps the key for the whole run. After the unplug sends the window back
  // to the connecting page, the same key is selected and connected again, which puts ttyUSB3 in
  // ConnectKeys twice.
  Window->ConnectingPage()->SelectWheneverListed(QStringLiteral("ttyUSB3"));
  Usb().Devices = {{QStringLiteral("ttyUSB3"), QStringLiteral("ttyUSB3")}};
  Usb().EndDiscovery();
  Usb().EndDiscovery();
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }));
  Usb().Unplug();
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabConnecting(); }));
  // Once the page searches again, the next cycle lists and selects it, the one after connects.
  ASSERT_TRUE(WaitUntil([this] {
    // The cycle is ended inside the wait condition because the page may need some event processing
    // before it searches again. The wait keeps ending cycles until one of them lists and selects
    // the key.
    Usb().EndDiscovery();
    return List()->selectedItems().size() == 1;
  }));
  EXPECT_EQ(List()->selectedItems().first()->text(), QStringLiteral("ttyUSB3"));
  Usb().EndDiscovery();
  EXPECT_EQ(Usb().ConnectKeys,
            (std::vector<QString>{QStringLiteral("ttyUSB3"), QStringLiteral("ttyUSB3")}));
  EXPECT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }));
}

TEST_F(TConnectingTest, AKeyForTheWholeRunIsRetriedAtLaterCyclesNeverInALoop) {
  // The device never answers, so the key is retried. Across six cycles each cycle may add at most
  // one attempt, so no retry loop runs inside a cycle. At least two attempts must occur, so
  // retrying does go on at later cycles.
  Window->ConnectingPage()->SelectWheneverListed(QStringLiteral("ttyUSB3"));
  Usb().Devices = {{QStringLiteral("ttyUSB3"), QStringLiteral("ttyUSB3")}};
  Usb().Silent = true;
  for (int cycle = 0; cycle < 6; ++cycle) {
    const size_t attempts = Usb().ConnectKeys.size();
    Usb().EndDiscovery();
    EXPECT_LE(Usb().ConnectKeys.size(), attempts + 1) << cycle;
  }
  EXPECT_GE(Usb().ConnectKeys.size(), 2u);
  Usb().Silent = false;
  // Once the device answers again, repeated cycles must end in a connection and the working page.
  ASSERT_TRUE(WaitUntil([this] {
    Usb().EndDiscovery();
    return Shown() == Window->tabWorking();
  }));
}

TEST_F(TConnectingTest, AKeyForTheWholeRunLeavesTheUsersOwnChoiceAlone) {
  // The user has tapped the Bluetooth device (row 1 under its header) before ttyUSB3 is listed.
  // The run-long key must not replace that selection, and USB must not be connected.
  Window->ConnectingPage()->SelectWheneverListed(QStringLiteral("ttyUSB3"));
  Link(CONN_BLE).Devices = {{QStringLiteral("AA:01"), QStringLiteral("KX5220_A")}};
  Link(CONN_BLE).EndDiscovery();
  Tap(1);
  Usb().Devices = {{QStringLiteral("ttyUSB3"), QStringLiteral("ttyUSB3")}};
  Usb().EndDiscovery();
  ASSERT_EQ(List()->selectedItems().size(), 1);
  EXPECT_EQ(List()->selectedItems().first()->text(), QStringLiteral("KX5220_A"));
  Usb().EndDiscovery();
  EXPECT_TRUE(Usb().ConnectKeys.empty());
}

// A connection attempt that fails on the tapped device's link, for each link: while it connected,
// the link skipped the cycle asked for at the end of the cycle that called Connect.
class TFailedAttemptTest : public TConnectingTest,
                           public ::testing::WithParamInterface<const QString*> {
 protected:
  // The test parameter is a pointer to one of the link name constants. Tried() is the test link
  // registered under that name.
  TFakeLink& Tried() const { return Link(*GetParam()); }
  // One device is listed on the tried link and tapped. Row 1 is the device because row 0 is its
  // group header.
  void ListAndTap() {
    Tried().Devices = {{QStringLiteral("KEY-1"), QStringLiteral("KX5210_A")}};
    Tried().EndDiscovery();
    Tap(1);
  }
};

TEST_P(TFailedAttemptTest, TheNextCycleTriesTheStillSelectedDeviceAgainUntilItConnects) {
  // With atPending, Connect starts an attempt that stays open until FailAttempt.
  Tried().Attempt = TFakeLink::atPending;
  ListAndTap();
  // Each pass: the cycle's end calls Connect once more (one key after pass 1, two after pass 2).
  // While the attempt is open the link is not discovering. After the failure exactly one new cycle
  // starts and the device stays selected, so the next cycle's end tries it again.
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    Tried().EndDiscovery();
    ASSERT_EQ(Tried().ConnectKeys.size(), attempt);
    ASSERT_FALSE(Tried().IsDiscovering());
    const int cycles = Tried().CyclesStarted;
    Tried().FailAttempt();
    ASSERT_TRUE(WaitUntil([this] { return Tried().IsDiscovering(); })) << attempt;
    EXPECT_EQ(Tried().CyclesStarted, cycles + 1);
    ASSERT_EQ(List()->selectedItems().size(), 1);
    EXPECT_EQ(List()->selectedItems().first()->text(), QStringLiteral("KX5210_A"));
  }
  // The third attempt succeeds, so ConnectKeys reaches 3 and the working page is shown.
  Tried().Attempt = TFakeLink::atConnect;
  Tried().EndDiscovery();
  EXPECT_EQ(Tried().ConnectKeys.size(), 3u);
  EXPECT_TRUE(WaitUntil([this] { return Shown() == Window->tabWorking(); }));
}

// The cycle's end asks for the next cycle once Connect has returned, the disconnection asks
// afterwards: one cycle runs, and no search starts while the link is opening the device.
TEST_P(TFailedAttemptTest, AFailureWithinConnectStartsOneCycleAfterConnectReturned) {
  // atFailWithinConnect makes the attempt fail before Connect returns.
  Tried().Attempt = TFakeLink::atFailWithinConnect;
  ListAndTap();
  const int cycles = Tried().CyclesStarted;
  const int calls = Tried().DiscoverCalls;
  Tried().EndDiscovery();
  ASSERT_EQ(Tried().ConnectKeys.size(), 1u);
  // Two discovery requests are expected: one from the cycle's end and one from the disconnection.
  // None of them may be made while Connect is still running, and together they start only one
  // cycle.
  ASSERT_TRUE(WaitUntil([&] { return Tried().DiscoverCalls == calls + 2; }));
  EXPECT_EQ(Tried().DiscoverCallsWithinConnect, 0);
  EXPECT_EQ(Tried().CyclesStarted, cycles + 1);
  EXPECT_TRUE(Tried().IsDiscovering());
}

// Once the page is left, a late disconnection asks for no cycle.
TEST_P(TFailedAttemptTest, NoCycleIsAskedForOnceTheSearchStopped) {
  // The attempt is left open, then the page stops discovery before the attempt fails.
  Tried().Attempt = TFakeLink::atPending;
  ListAndTap();
  Tried().EndDiscovery();
  Window->ConnectingPage()->StopDiscovery();
  const int calls = Tried().DiscoverCalls;
  Tried().FailAttempt();
  // 50 ms of event processing gives any queued request a chance to run before the count is
  // checked.
  ProcessEventsFor(50);
  EXPECT_EQ(Tried().DiscoverCalls, calls);
}

// The suite runs once for the Bluetooth link and once for CONN_FTDI. The name function gives the
// test names the suffixes BLE and USB.
INSTANTIATE_TEST_SUITE_P(Links, TFailedAttemptTest, ::testing::Values(&CONN_BLE, &CONN_FTDI),
                         [](const ::testing::TestParamInfo<const QString*>& AInfo) {
                           return std::string(*AInfo.param == CONN_BLE ? "BLE" : "USB");
                         });

TEST_F(TConnectingTest, TheDisclaimerHasAnEmptyLineBetweenItsParagraphs) {
  // The text must keep a blank line between the two paragraphs, and it must not show an unfilled
  // "%s" placeholder.
  const QString text = Find<QLabel>("lblWarning2")->text();
  EXPECT_TRUE(text.contains(QStringLiteral("fitting.\n\nPlease consult")));
  EXPECT_FALSE(text.contains(QStringLiteral("%s")));
}

// --- waiting text --------------------------------------------------------------------------

TEST(TWaitingTextTest, DotsCycleFromOneToFiveAndARetargetShowsFromTheNextTick) {
  QLabel label;
  TWaitingText waiting(&label);
  // Start shows the text at once with no dots. Each later tick redraws the label.
  waiting.Start(QStringLiteral("Waiting\n"));
  EXPECT_EQ(label.text(), QStringLiteral("Waiting\n"));
  QStringList seen;
  for (int i = 0; i < 6; ++i) {
    const QString before = label.text();
    ASSERT_TRUE(WaitUntil([&] { return label.text() != before; }, 2000));
    // Only the part after the first line break is kept, so the sequence of dots can be compared.
    seen << label.text().section(QLatin1Char('\n'), 1);
  }
  // The dots go from one to five and then wrap back to one.
  EXPECT_EQ(seen, (QStringList{".", "..", "...", "....", ".....", "."}));
  // A new Start does not repaint at once: the label still shows "Waiting". The dot count also goes
  // on from the last tick, so after the single dot the next tick shows "Other\n..".
  waiting.Start(QStringLiteral("Other\n"));
  EXPECT_TRUE(label.text().startsWith(QStringLiteral("Waiting")));
  EXPECT_TRUE(WaitUntil([&] { return label.text() == QLatin1String("Other\n.."); }, 2000));
  // Stop empties the label and ends the ticking.
  waiting.Stop();
  EXPECT_TRUE(label.text().isEmpty());
  EXPECT_FALSE(waiting.IsRunning());
}

// --- users panel ---------------------------------------------------------------------------

class TUsersTest : public TShellTest {
 protected:
  // A USB device is connected first so the working page with the users panel is up. The two users
  // differ in letter case so that the list order can be checked: "adam" must come before "Zoe".
  void SetUp() override {
    TShellTest::SetUp();
    StartAndSettle();
    ConnectUsb(QStringLiteral("KX5210_A"));
    dmDb->AddUser(QStringLiteral("Zoe"));
    dmDb->AddUser(QStringLiteral("adam"));
  }
  TUsersPanel* Users() const { return Window->UsersPanel(); }
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < Users()->UserList()->count(); ++i)
      entries << Users()->UserList()->item(i)->text();
    return entries;
  }
  void TapEntry(const QString& AText) {
    // Exactly one entry with this text must exist. The click is delivered by emitting itemClicked
    // rather than through a mouse event.
    const QList<QListWidgetItem*> found = Users()->UserList()->findItems(AText, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << qPrintable(AText);
    emit Users()->UserList()->itemClicked(found.first());
  }
  // Types the name into the new-user edit and leaves it for another control.
  void AddUser(const QString& AName) {
    // The window must be active, or focus checks on the edit fail. Moving focus to the working
    // page's pages is what commits the typed name.
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    emit Users()->UsersLabel()->Clicked();
    TapEntry(QStringLiteral("Add User"));
    EXPECT_EQ(Users()->Selector()->ActivePage()->objectName(), QStringLiteral("tabUserSelAdd"));
    QLineEdit* edit = Users()->UserAddEdit();
    EXPECT_TRUE(edit->text().isEmpty());
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, AName);
    Window->WorkingPage()->Pages()->setFocus();
    ASSERT_FALSE(edit->hasFocus());
  }
};

TEST_F(TUsersTest, TheLabelOpensTheSortedListBetweenAddAndCancel) {
  EXPECT_EQ(Users()->PanelHeight(), TUsersPanel::CollapsedHeight);
  emit Users()->UsersLabel()->Clicked();
  // Names are sorted without regard to case, with "Add User" first and "Cancel..." last. The panel
  // opens to half the height of the working page's pages.
  EXPECT_EQ(Entries(), (QStringList{"Add User", "adam", "Zoe", "Cancel..."}));
  EXPECT_TRUE(Users()->IsExpanded());
  EXPECT_EQ(Users()->PanelHeight(), Window->WorkingPage()->Pages()->height() / 2);
  EXPECT_EQ(Users()->UserList()->item(0)->foreground().color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(Users()->UserList()->item(3)->foreground().color(), QColor(0x00, 0x8B, 0xCE));
}

// Picking a name puts it on the label, stores its database id as the selected user and passes the
// name to the device data. The panel then collapses.
TEST_F(TUsersTest, SelectingAUserSetsTheStoreIdAndTheDeviceUserName) {
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Zoe"));
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("Zoe"));
  EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(QStringLiteral("Zoe")));
  EXPECT_NE(Window->SelectedUserID(), 0);
  EXPECT_EQ(Window->DevData().UserName(), QStringLiteral("Zoe"));
  EXPECT_FALSE(Users()->IsExpanded());
  EXPECT_EQ(Users()->PanelHeight(), TUsersPanel::CollapsedHeight);
}

TEST_F(TUsersTest, CancelKeepsThePreviousSelection) {
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("adam"));
  emit Users()->UsersLabel()->Clicked();
  // Cancel collapses the panel without touching the label or the selected id.
  TapEntry(QStringLiteral("Cancel..."));
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("adam"));
  EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(QStringLiteral("adam")));
  EXPECT_FALSE(Users()->IsExpanded());
}

TEST_F(TUsersTest, AddingAUserStoresAndSelectsIt) {
  // Leaving the edit stores the new name, selects it and empties the edit. The next opening lists
  // it in sorted order.
  AddUser(QStringLiteral("Bea"));
  EXPECT_EQ(Users()->Selector()->ActivePage()->objectName(), QStringLiteral("tabUserSel"));
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("Bea"));
  EXPECT_NE(dmDb->GetUserID(QStringLiteral("Bea")), 0);
  EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(QStringLiteral("Bea")));
  EXPECT_TRUE(Users()->UserAddEdit()->text().isEmpty());
  emit Users()->UsersLabel()->Clicked();
  EXPECT_EQ(Entries(), (QStringList{"Add User", "adam", "Bea", "Zoe", "Cancel..."}));
}

TEST_F(TUsersTest, AnExistingNameIsSelectedWithoutASecondEntry) {
  // "ZOE" matches the stored "Zoe" regardless of case. The existing user is selected and the
  // database still holds two users.
  AddUser(QStringLiteral("ZOE"));
  EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(QStringLiteral("Zoe")));
  QStringList users;
  dmDb->GetUsers(&users);
  EXPECT_EQ(users.size(), 2);
}

TEST_F(TUsersTest, AnEmptyNameClearsTheSelection) {
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Zoe"));
  // Committing an empty name clears the selection: the label shows the choose-user text, the id
  // becomes 0 and the device user name is empty.
  AddUser(QString());
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("CHOOSE USER"));
  EXPECT_EQ(Window->SelectedUserID(), 0);
  EXPECT_TRUE(Window->DevData().UserName().isEmpty());
}

// Tapping "Add User" and then the chart: the edit is left, typed in or not, before the chart
// brings the name back.
TEST_F(TUsersTest, TappingTheChartLeavesTheNewUserEdit) {
  Window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  QWidget* chart = Window->WorkingPage()->Dashboard()->Result()->ChartView()->viewport();
  auto addAndTapChart = [this, chart](const QString& ATyped) {
    emit Users()->UsersLabel()->Clicked();
    TapEntry(QStringLiteral("Add User"));
    QLineEdit* edit = Users()->UserAddEdit();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, ATyped);
    // A click in the middle of the chart's viewport takes focus from the edit. Leaving the edit
    // must commit what was typed and switch the selector back to the list page.
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->rect().center());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(Users()->Selector()->ActivePage()->objectName(), QStringLiteral("tabUserSel"));
  };
  // Every pass counts, also one that finds the edit as empty as the last one left it.
  for (int pass = 0; pass < 2; ++pass) {
    emit Users()->UsersLabel()->Clicked();
    TapEntry(QStringLiteral("Zoe"));
    addAndTapChart(QString());
    EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("CHOOSE USER")) << pass;
    EXPECT_EQ(Window->SelectedUserID(), 0) << pass;
  }
  // After two empty passes, a typed name left the same way is stored and selected.
  addAndTapChart(QStringLiteral("Bea"));
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("Bea"));
  EXPECT_NE(Window->SelectedUserID(), 0);
  EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(QStringLiteral("Bea")));
}

// What typing does: at most ten characters make a name, but the choose-user text can be typed
// in full (in any letter case) and then means no user; a longer start of it is cut when the
// edit is left. "Wearer" is a language whose choose-user text is long and plain.
struct TTypedNameCase {
  const char* Language;  // nullptr: English
  // The text is keyed into the edit and committed with Return.
  const char* Typed;
  const char* Selected;  // nullptr: no user
};

// Gives gtest a readable name for each case, for example "Bartholomew1" or "PICK A WEAR" in
// Wearer.
void PrintTo(const TTypedNameCase& ACase, std::ostream* AOut) {
  *AOut << '"' << ACase.Typed << '"' << (ACase.Language ? " in " : "")
        << (ACase.Language ? ACase.Language : "");
}

class TTypedNameTest : public TUsersTest, public ::testing::WithParamInterface<TTypedNameCase> {
 protected:
  void SetUp() override {
    TUsersTest::SetUp();
    // English cases need no language file.
    if (!GetParam().Language) return;
    const QString file = QDir(FData.path()).filePath(QStringLiteral("Wearer.lng"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The one-line file translates the choose-user text into the longer "PICK A WEARER", so the
    // ten-character limit can be checked against a choose-user text that exceeds it.
    out.write("\"CHOOSE USER\" :=\"PICK A WEARER\"\n");
    out.close();
    TLang::AddLang(QStringLiteral("Wearer"), file);
    Configuration->SetLanguage(QLatin1String(GetParam().Language));
    Window->ApplyLanguage();
  }
};

TEST_P(TTypedNameTest, TypedNamesAreCutToTenUnlessTheyAreTheChooseUserText) {
  // Zoe is selected first, so a no-user result shows up as the selection being cleared.
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Zoe"));
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Add User"));
  QLineEdit* edit = Users()->UserAddEdit();
  QTest::keyClicks(edit, QLatin1String(GetParam().Typed));
  QTest::keyClick(edit, Qt::Key_Return);
  QStringList users;
  dmDb->GetUsers(&users);
  // When a name is expected, three users exist: the two from SetUp plus the typed one.
  if (GetParam().Selected) {
    const QString name = QLatin1String(GetParam().Selected);
    EXPECT_EQ(Users()->UsersLabel()->text(), name);
    EXPECT_EQ(Window->SelectedUserID(), dmDb->GetUserID(name));
    EXPECT_EQ(users.size(), 3);
  } else {
    EXPECT_EQ(Users()->UsersLabel()->text(), ChooseUserText());
    EXPECT_EQ(Window->SelectedUserID(), 0);
    EXPECT_TRUE(Window->DevData().UserName().isEmpty());
    EXPECT_EQ(users.size(), 2);  // nothing stored
  }
  EXPECT_EQ(Users()->Selector()->ActivePage()->objectName(), QStringLiteral("tabUserSel"));
}

// Worked cases: "Bartholomew1" has twelve characters and keeps the first ten, "Bartholome".
// "CHOOSE" is only a start of the choose-user text, so it becomes a name. "choose user" in lower
// case still means no user, and so does "CHOOSE USERS". In Wearer, the eleven-character "PICK A
// WEAR" is cut to "PICK A WEA".
INSTANTIATE_TEST_SUITE_P(
    Names, TTypedNameTest,
    ::testing::Values(TTypedNameCase{nullptr, "Bea", "Bea"},
                      TTypedNameCase{nullptr, "Bartholomew1", "Bartholome"},
                      TTypedNameCase{nullptr, "CHOOSE", "CHOOSE"},
                      TTypedNameCase{nullptr, "CHOOSE USER", nullptr},
                      TTypedNameCase{nullptr, "choose user", nullptr},
                      TTypedNameCase{nullptr, "CHOOSE USERS", nullptr},
                      TTypedNameCase{"Wearer", "Pick A Wearer", nullptr},
                      TTypedNameCase{"Wearer", "PICK A WEAR", "PICK A WEA"}));

TEST_F(TUsersTest, AStoredUserNamedChooseUserCountsAsNone) {
  // A stored user whose name equals the choose-user text in another case is shown as the
  // choose-user text and selects id 0.
  dmDb->AddUser(QStringLiteral("Choose User"));
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Choose User"));
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("CHOOSE USER"));
  EXPECT_EQ(Window->SelectedUserID(), 0);
  // IsNoUserName ignores letter case and also treats an empty name as no user. A mere start such
  // as "choose" is a real name.
  EXPECT_TRUE(TUsersPanel::IsNoUserName(QStringLiteral("choose user")));
  EXPECT_TRUE(TUsersPanel::IsNoUserName(QString()));
  EXPECT_FALSE(TUsersPanel::IsNoUserName(QStringLiteral("choose")));
}

TEST_F(TUsersTest, ALanguageChangeKeepsTheSelectedName) {
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Zoe"));
  // Re-translating the window must not replace a user's name on the label with translated text.
  Window->ApplyLanguage();
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("Zoe"));
}

TEST_F(TUsersTest, LeavingTheSelectorCollapsesTheList) {
  emit Users()->UsersLabel()->Clicked();
  ASSERT_TRUE(Users()->IsExpanded());
  // Switching the selector away from its list page collapses the panel. ShowUserLabel brings the
  // selector back to the list page.
  Users()->Selector()->SetActivePage(Users()->Selector()->widget(1), TTabTransition::None);
  EXPECT_FALSE(Users()->IsExpanded());
  Users()->ShowUserLabel();
  EXPECT_EQ(Users()->Selector()->ActivePage()->objectName(), QStringLiteral("tabUserSel"));
}

TEST_F(TUsersTest, TheListSlidesOpenIn200Ms) {
  // With animations on, the height just after the click is still below half the pages' height. It
  // reaches that height within two seconds and returns to the collapsed height after Cancel.
  TPageControl::SetAnimationsEnabled(true);
  emit Users()->UsersLabel()->Clicked();
  const int expanded = Window->WorkingPage()->Pages()->height() / 2;
  EXPECT_LT(Users()->PanelHeight(), expanded);  // still growing
  EXPECT_TRUE(WaitUntil([&] { return Users()->height() == expanded; }, 2000));
  TapEntry(QStringLiteral("Cancel..."));
  EXPECT_TRUE(WaitUntil([&] { return Users()->height() == TUsersPanel::CollapsedHeight; }, 2000));
}

TEST_F(TUsersTest, TheListIsSeenOnlyWhileThePanelIsExpanded) {
  // The list is hidden while the panel is collapsed and after a user is picked. It is also hidden
  // when "Add User" swaps in the edit.
  QListWidget* list = Users()->UserList();
  EXPECT_FALSE(list->isVisible());
  emit Users()->UsersLabel()->Clicked();
  EXPECT_TRUE(list->isVisible());
  TapEntry(QStringLiteral("Zoe"));
  EXPECT_FALSE(list->isVisible());
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Add User"));  // the edit is shown, the list goes
  EXPECT_FALSE(list->isVisible());
}

// The language is switched as the settings page does: stored, then the window re-translated.
class TUsersLanguageTest : public TUsersTest {
 protected:
  void UseLanguage(const QString& AName) {
    // English needs no file. Any other language is loaded from the source tree's translations
    // folder, and only when the window does not already know it.
    if (AName != QStringLiteral("English") && !Window->Languages().contains(AName))
      TLang::AddLang(AName, QStringLiteral(SEALWISE_SOURCE_DIR "/translations/%1.lng").arg(AName));
    Configuration->SetLanguage(AName);
    Window->ApplyLanguage();
  }
};

TEST_F(TUsersLanguageTest, AChangeTranslatesTheListEntriesAndKeepsTheSelection) {
  emit Users()->UsersLabel()->Clicked();
  TapEntry(QStringLiteral("Zoe"));
  const int zoe = Window->SelectedUserID();
  emit Users()->UsersLabel()->Clicked();
  // Row 1 ("adam") is made current so the test can check that re-translating keeps the current
  // row.
  Users()->UserList()->setCurrentRow(1);
  UseLanguage(QStringLiteral("Deutsch"));
  // Only the two fixed entries are translated and the red colour of the first one is kept. The
  // user names, the current row, the label and the selected id stay as they were.
  EXPECT_EQ(Entries(), (QStringList{"Benutzer hinzufügen", "adam", "Zoe", "Abbrechen..."}));
  EXPECT_EQ(Users()->UserList()->item(0)->foreground().color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(Users()->UserList()->currentRow(), 1);
  EXPECT_EQ(Users()->UsersLabel()->text(), QStringLiteral("Zoe"));
  EXPECT_EQ(Window->SelectedUserID(), zoe);
  UseLanguage(QStringLiteral("English"));
  EXPECT_EQ(Entries(), (QStringList{"Add User", "adam", "Zoe", "Cancel..."}));
}

// The first entry to the working page put the text into the edit; it is never cut, and it
// follows the language until the user types.
TEST_F(TUsersLanguageTest, TheEditHoldsTheWholeChooseUserTextInTheCurrentLanguage) {
  QLineEdit* edit = Users()->UserAddEdit();
  // The edit starts with the English choose-user text. After the switch it holds the German one,
  // "BENUTZER WÄHLEN", whose fifteen characters exceed the ten allowed for a name. The edit still
  // counts it as acceptable input.
  EXPECT_EQ(edit->text(), QStringLiteral("CHOOSE USER"));
  UseLanguage(QStringLiteral("Deutsch"));
  EXPECT_EQ(edit->text(), QStringLiteral("BENUTZER WÄHLEN"));
  EXPECT_TRUE(edit->hasAcceptableInput());
  emit Users()->UsersLabel()->Clicked();
  // Once "Add User" has emptied the edit, a language change leaves it empty.
  TapEntry(QStringLiteral("Benutzer hinzufügen"));
  UseLanguage(QStringLiteral("English"));
  EXPECT_TRUE(edit->text().isEmpty());
}

// --- tutorial ------------------------------------------------------------------------------

class TTutorialTest : public TShellTest {
 protected:
  // ShownPage names the tutorial's active page by its objectName, for example "tabTutorial1".
  TTutorialPage* Tutorial() const { return Window->TutorialPage(); }
  QString ShownPage() const { return Tutorial()->Pages()->ActivePage()->objectName(); }
};

TEST_F(TTutorialTest, WithoutADeviceFiveHalfMaskPages) {
  // With no device connected, the tutorial has five pages picturing inm_st1.png to inm_st5.png. A
  // sixth picture has no file, and the swTutorial widget stays hidden.
  StartAndSettle();
  Window->ShowTutorialFromSettings();
  EXPECT_EQ(Shown(), Window->tabTutorial());
  EXPECT_EQ(Window->TutorialTabsCount(), 5);
  for (int i = 1; i <= 5; ++i)
    EXPECT_TRUE(Tutorial()->PictureFile(i).endsWith(QStringLiteral("inm_st%1.png").arg(i)));
  EXPECT_TRUE(Tutorial()->PictureFile(6).isEmpty());
  EXPECT_FALSE(Find<QWidget>("swTutorial")->isVisible());
}

struct TTutorialCase {
  const char* DeviceName;
  int Pages;
  const char* Pattern;
};

class TTutorialModelTest : public TTutorialTest,
                           public ::testing::WithParamInterface<TTutorialCase> {};

TEST_P(TTutorialModelTest, ConnectedModelsChooseTheirPictures) {
  StartAndSettle();
  ConnectUsb(QLatin1String(GetParam().DeviceName));
  // The picture set depends on the connected model, so the tutorial is opened only once the device
  // type has been read.
  ASSERT_TRUE(WaitUntil([this] { return !Window->DevData().DeviceType().isEmpty(); }));
  Window->ShowTutorialFromSettings();
  EXPECT_EQ(Window->TutorialTabsCount(), GetParam().Pages);
  for (int i = 1; i <= GetParam().Pages; ++i)
    EXPECT_TRUE(
        Tutorial()->PictureFile(i).endsWith(QString::fromLatin1(GetParam().Pattern).arg(i)));
}

// KX5210_A and KX5211_A show six offm pictures. KX5220_A shows five inm pictures.
INSTANTIATE_TEST_SUITE_P(Models, TTutorialModelTest,
                         ::testing::Values(TTutorialCase{"KX5210_A", 6, "offm_st%1.png"},
                                           TTutorialCase{"KX5211_A", 6, "offm_st%1.png"},
                                           TTutorialCase{"KX5220_A", 5, "inm_st%1.png"}));

TEST_F(TTutorialTest, ButtonsFollowThePageAndTheLastPageCloses) {
  StartAndSettle();
  Window->ShowTutorialFromSettings();
  EXPECT_EQ(ShownPage(), QStringLiteral("tabTutorial1"));
  // On the first page Back is disabled. Next is clicked four times to reach tabTutorial5.
  EXPECT_FALSE(Tutorial()->BackButton()->isEnabled());
  for (int i = 2; i <= 5; ++i) {
    Tutorial()->NextButton()->click();
    EXPECT_EQ(ShownPage(), QStringLiteral("tabTutorial%1").arg(i));
  }
  EXPECT_TRUE(Tutorial()->BackButton()->isEnabled());
  // On the last page Close takes the place of Next. Going back one page swaps them again.
  EXPECT_FALSE(Tutorial()->NextButton()->isVisible());
  EXPECT_TRUE(Tutorial()->CloseButton()->isVisible());
  Tutorial()->BackButton()->click();
  EXPECT_TRUE(Tutorial()->NextButton()->isVisible());
  EXPECT_FALSE(Tutorial()->CloseButton()->isVisible());
  // Going on past the last page (a swipe) closes at once: still starting, so to the connection
  // page.
  Tutorial()->NextButton()->click();
  // Counting from zero, widget 5 is the one after the fifth picture page. Reaching it, as a swipe
  // would, closes the tutorial. No device is connected yet, so the connecting page is shown.
  Tutorial()->Pages()->SetActivePage(Tutorial()->Pages()->widget(5), TTabTransition::None);
  EXPECT_EQ(Shown(), Window->tabConnecting());
}

TEST_F(TTutorialTest, CloseReturnsToTheWorkingPageOnceConnected) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  Window->ShowTutorialFromSettings();
  // With a device connected, Close goes back to the working page.
  Tutorial()->CloseButton()->click();
  EXPECT_EQ(Shown(), Window->tabWorking());
  // Opening again starts at the first picture.
  Window->ShowTutorialFromSettings();
  EXPECT_EQ(ShownPage(), QStringLiteral("tabTutorial1"));
}

TEST(TTutorialPicturesTest, FilesAreLoadedAndMissingOnesAreWhite) {
  QTemporaryDir folder;
  QImage red(40, 60, QImage::Format_RGB32);
  red.fill(Qt::red);
  // Only the second of the offm pictures exists, as a red 40 by 60 image.
  ASSERT_TRUE(red.save(QDir(folder.path()).filePath(QStringLiteral("offm_st2.png"))));
  TTutorialPage page(nullptr);
  // The page is given a size before loading so the pictures have an area to be drawn into.
  page.resize(309, 548);
  page.LoadTutorialImages(folder.path(), true);
  // Six pages are set up. Picture 2 is red at pixel (5, 5), and the missing pictures 1, 3 and 6
  // are white there.
  EXPECT_EQ(page.TutorialTabsCount(), 6);
  EXPECT_EQ(page.Picture(2)->Picture().toImage().pixelColor(5, 5), QColor(Qt::red));
  for (int i : {1, 3, 6})
    EXPECT_EQ(page.Picture(i)->Picture().toImage().pixelColor(5, 5), QColor(Qt::white)) << i;
}

// --- agreement -----------------------------------------------------------------------------

TEST(TLicensePageTest, TheTextIsReadInTheBackgroundAndJoinedByLineBreaks) {
  QTemporaryDir folder;
  const QString file = QDir(folder.path()).filePath(QStringLiteral("License.txt"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The expected label shows the byte-order mark dropped, CR LF turned into a plain line break and
  // the trailing line break removed.
  out.write("\xEF\xBB\xBFTerms\r\nSecond line \xC3\xA9\n");  // a byte-order mark, CR LF
  out.close();
  TLicensePage page(nullptr);
  // The spy is attached before LoadText, so a TextLoaded sent before wait() is still counted.
  QSignalSpy loaded(&page, &TLicensePage::TextLoaded);
  page.LoadText(file);
  ASSERT_TRUE(loaded.wait(5000));
  EXPECT_EQ(page.LicenseLabel()->text(), QStringLiteral("Terms\nSecond line \u00E9"));
}

TEST(TLicensePageTest, AMissingFileLeavesThePageEmpty) {
  TLicensePage page(nullptr);
  QSignalSpy loaded(&page, &TLicensePage::TextLoaded);
  // A file that cannot be read still ends with TextLoaded, and the label stays empty.
  page.LoadText(QStringLiteral("/nonexistent/License.txt"));
  ASSERT_TRUE(loaded.wait(5000));
  EXPECT_TRUE(page.LicenseLabel()->text().isEmpty());
}

TEST(TLicensePageTest, ThePageMayGoWhileTheTextIsStillBeingRead) {
  auto page = std::make_unique<TLicensePage>(nullptr);
  page->LoadText(QStringLiteral(SEALWISE_SOURCE_DIR "/app/License.txt"));
  page.reset();  // joins the reader; its posted text is dropped
  // The test checks nothing after this point. It passes if the 50 ms of event processing delivers
  // nothing to the deleted page.
  ProcessEventsFor(50);
}

using TAgreementTest = TShellTest;

TEST_F(TAgreementTest, FromTheSettingsThereIsNoDeclineAndAcceptReturnsToWork) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_A"));
  // Opened from the settings, the agreement hides the decline button, and Accept returns to the
  // working page.
  Window->ShowLicenseFromSettings();
  EXPECT_EQ(Shown(), Window->tabLicense());
  EXPECT_FALSE(Find<QToolButton>("btnLicenseCancel")->isVisible());
  Find<QToolButton>("btnLicenseAccept")->click();
  EXPECT_EQ(Shown(), Window->tabWorking());
}

TEST_F(TAgreementTest, ButtonsShareTheToolBar) {
  // Start(true) leads to the agreement page at startup, where both buttons are shown.
  Start(true);
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabLicense(); }));
  auto* accept = Find<QToolButton>("btnLicenseAccept");
  auto* decline = Find<QToolButton>("btnLicenseCancel");
  EXPECT_EQ(accept->width(), decline->width());
  // The buttons share the width left after the two ButtonMargin values, within 2 pixels. With a
  // margin m, each is about (309 − 2m) / 2 wide, and Accept ends before Decline begins.
  EXPECT_NEAR(accept->width(), (309 - 2 * TLicensePage::ButtonMargin) / 2, 2);
  EXPECT_LE(accept->geometry().right(), decline->geometry().left());
}
