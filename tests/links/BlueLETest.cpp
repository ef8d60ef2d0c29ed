// The BLE access layer against a scripted central backend.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ScriptedCentral.h"
#include "SealwiseError.h"
#include "TestWait.h"
#include "Vek.BlueLE.h"

namespace {

// Every scripted event in these tests carries this address, so it matches the device TBlueLE
// holds.
const QString Address = QStringLiteral("C0:FF:EE:00:00:01");
const QBluetoothUuid Svc(QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid CharA(QStringLiteral("06FF9E11-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid CharB(QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid CharNoResponse(QStringLiteral("06FF9E41-0305-2000-8181-1D7A1C6A6706"));

// One service with a read+notify, a write+notify and a write-without-response characteristic.
// Reporting these completes a connection.
QList<TBlueServiceInfo> Services() {
  return {{Svc,
           {{Svc, CharA, bpRead | bpNotify},
            {Svc, CharB, bpWrite | bpNotify},
            {Svc, CharNoResponse, bpWriteWithoutResponse}}}};
}

// Create hands the scripted central to TBlueLE and keeps a raw pointer to it. Central is therefore
// valid only while Blue lives. Configure runs before TBlueLE is constructed, so the adapter state
// is set before creation acts on it.
class TBlueLETest : public ::testing::Test {
 protected:
  void Create() {
    auto central = std::make_unique<TScriptedCentral>();
    Central = central.get();
    Configure(*Central);
    Blue = std::make_unique<TBlueLE>(std::move(central));
  }
  std::function<void(TScriptedCentral&)> Configure = [](TScriptedCentral&) {};

  // A fatal ASSERT here returns only from this helper, but the test is still marked failed.
  void ConnectWithServices() {
    Create();
    Blue->OnConnected = [this](const TBlueDeviceInfo&) { ++Connected; };
    // The test expects OnConnected only after the services arrive, not at Connect.
    Blue->Connect(TBlueDeviceInfo{Address, QStringLiteral("KX5210_A"), -50});
    Central->RaiseServices(Address, Services());
    ASSERT_EQ(Connected, 1);
  }

  TScriptedCentral* Central = nullptr;
  std::unique_ptr<TBlueLE> Blue;
  int Connected = 0;
};

// --- creation and the adapter ---

struct TAdapterCase {
  const char* Name;
  bool Powered;
  int PowerOnFailures;
  bool PowerOnTurnsOn;
  TBlueState Expected;
  size_t PowerOnCalls;
};

class TBlueLEAdapterTest : public TBlueLETest, public ::testing::WithParamInterface<TAdapterCase> {};

// Creation alone decides the state and the number of "power" calls.
TEST_P(TBlueLEAdapterTest, CreationTurnsTheAdapterOnOrEndsWithoutBluetooth) {
  const TAdapterCase& c = GetParam();
  Configure = [&c](TScriptedCentral& AC) {
    AC.Powered = c.Powered;
    AC.PowerOnFailures = c.PowerOnFailures;
    AC.PowerOnTurnsOn = c.PowerOnTurnsOn;
  };
  Create();
  EXPECT_EQ(Blue->State(), c.Expected);
  EXPECT_EQ(Central->Count(QStringLiteral("power")), c.PowerOnCalls);
}

// Creation tries power-on at most twice. Already on makes 0 calls and turned on makes 1. One raise
// then success makes 2 calls and ends disconnected. Two raises, or an adapter that quietly stays
// off, end in no-Bluetooth after 2 calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, TBlueLEAdapterTest,
    ::testing::Values(TAdapterCase{"AlreadyOn", true, 0, true, bsDisconnected, 0},
                      TAdapterCase{"TurnedOn", false, 0, true, bsDisconnected, 1},
                      TAdapterCase{"FirstAttemptRaises", false, 1, true, bsDisconnected, 2},
                      TAdapterCase{"TwoRaises", false, 2, true, bsNoBluetooth, 2},
                      TAdapterCase{"StaysOffQuietly", false, 0, false, bsNoBluetooth, 2}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// What happens to the adapter between creation and freeing.
enum class TMeanwhile { Nothing, UserSwitchesOffAndAScanTurnsOn, UserSwitchesOn };

struct TAdapterAtEndCase {
  const char* Name;
  bool PoweredBefore;
  int PowerOnFailures;
  bool PowerOnTurnsOn;
  TMeanwhile Meanwhile;
  bool PoweredAfter;
};

class TBlueLEAdapterAtEndTest : public TBlueLETest,
                                public ::testing::WithParamInterface<TAdapterAtEndCase> {};

TEST_P(TBlueLEAdapterAtEndTest, OnlyAnAdapterTurnedOnHereIsTurnedOffWhenFreed) {
  const TAdapterAtEndCase& c = GetParam();
  // Starts opposite to the expected value, so a destructor that never reports the adapter state
  // fails the check.
  bool poweredAtEnd = !c.PoweredAfter;
  // Captures by reference; c and poweredAtEnd outlive Blue, which is freed inside this test.
  Configure = [&](TScriptedCentral& AC) {
    AC.Powered = c.PoweredBefore;
    AC.PowerOnFailures = c.PowerOnFailures;
    AC.PowerOnTurnsOn = c.PowerOnTurnsOn;
    AC.PoweredAtEnd = &poweredAtEnd;
  };
  Create();
  switch (c.Meanwhile) {
    case TMeanwhile::Nothing:
      break;
    // The user's switch-off followed by a power-on through this object makes the adapter count as
    // turned on here, although it was on before creation.
    case TMeanwhile::UserSwitchesOffAndAScanTurnsOn:
      Central->Powered = false;
      Blue->PowerOnAdapter();
      ASSERT_TRUE(Central->Powered);
      break;
    case TMeanwhile::UserSwitchesOn:
      Central->Powered = true;
      break;
  }
  // Freeing Blue also frees the central it owns; poweredAtEnd is read only after that.
  Blue.reset();
  EXPECT_EQ(poweredAtEnd, c.PoweredAfter);
}

// Taken together, the adapter goes off when freed only if this object turned it on, and stays on
// if it was on before or the user switched it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, TBlueLEAdapterAtEndTest,
    ::testing::Values(
        TAdapterAtEndCase{"OnBeforeStaysOn", true, 0, true, TMeanwhile::Nothing, true},
        TAdapterAtEndCase{"TurnedOnHereGoesOff", false, 0, true, TMeanwhile::Nothing, false},
        TAdapterAtEndCase{"TurnedOnHereAtTheSecondAttemptGoesOff", false, 1, true,
                          TMeanwhile::Nothing, false},
        TAdapterAtEndCase{"OnBeforeOffByTheUserOnForAScanGoesOff", true, 0, true,
                          TMeanwhile::UserSwitchesOffAndAScanTurnsOn, false},
        TAdapterAtEndCase{"NotTurnedOnHereOnByTheUserStaysOn", false, 0, false,
                          TMeanwhile::UserSwitchesOn, true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// --- scanning ---

struct TFilterCase {
  const char* Name;
  QStringList Filter;
  QString DeviceName;
  bool Reported;
};

class TBlueLEFilterTest : public TBlueLETest, public ::testing::WithParamInterface<TFilterCase> {};

TEST_P(TBlueLEFilterTest, TheNameFilterMatchesUpperCasePartsInTheName) {
  const TFilterCase& c = GetParam();
  Create();
  int reports = 0;
  QList<TBlueDeviceInfo> atEnd;
  Blue->OnDeviceDiscovered = [&](const TBlueDeviceInfo&, int) { ++reports; };
  Blue->OnDeviceDiscoveringEnd = [&](const QList<TBlueDeviceInfo>& AList) { atEnd = AList; };
  Blue->DiscoverDevices(c.Filter);
  EXPECT_EQ(Blue->State(), bsDiscovering);
  // Found is set so the end-of-scan list can be checked; that list is expected to be filtered like
  // the individual reports.
  const TBlueDeviceInfo device{Address, c.DeviceName, -60};
  Central->Found = {device};
  Central->RaiseFound(device);
  Central->RaiseScanFinished();
  EXPECT_EQ(Blue->State(), bsDisconnected);
  EXPECT_EQ(reports, c.Reported ? 1 : 0);
  EXPECT_EQ(atEnd.size(), c.Reported ? 1 : 0);
}

// Mixed-case entries, with cases for a lower-case name, a name without any entry, no filter, and
// an entry in the middle of the name.
const QStringList KX = {QStringLiteral("KX5210"), QStringLiteral("kx5211"),
                        QStringLiteral("KX5220")};
INSTANTIATE_TEST_SUITE_P(
    Cases, TBlueLEFilterTest,
    ::testing::Values(TFilterCase{"LowerCaseNameListed", KX, QStringLiteral("kx5211 lab"), true},
                      TFilterCase{"OtherNameNotListed", KX, QStringLiteral("Mask"), false},
                      TFilterCase{"NoFilterListsKX", {}, QStringLiteral("kx5211 lab"), true},
                      TFilterCase{"NoFilterListsMask", {}, QStringLiteral("Mask"), true},
                      TFilterCase{"PartInTheMiddle", KX, QStringLiteral("my KX5220_X"), true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The platform's scan end and the scan's own timer both raise OnDeviceDiscoveringEnd: one end
// right after RaiseScanFinished, and a second once ScanMs has passed. State returns to
// disconnected.
TEST_F(TBlueLETest, AScanEndsFromThePlatformAndFromItsTimerAfter3000ms) {
  Create();
  int ends = 0;
  Blue->OnDeviceDiscoveringEnd = [&](const QList<TBlueDeviceInfo>&) { ++ends; };
  Blue->DiscoverDevices({});
  Central->RaiseScanFinished();
  EXPECT_EQ(ends, 1);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(WaitUntil([&] { return ends == 2; }, 6000));
  EXPECT_GE(clock.elapsed(), TBlueLE::ScanMs * 9 / 10);  // coarse timers may end a little early
  EXPECT_EQ(Blue->State(), bsDisconnected);
}

TEST_F(TBlueLETest, ScansOnlyStartWhenDisconnectedAndAnAdapterOffRaises) {
  Create();
  Blue->DiscoverDevices({});
  // A second scan request while one runs must not start another scan.
  Blue->DiscoverDevices({});
  EXPECT_EQ(Central->Count(QStringLiteral("scan")), 1u);
  Central->RaiseScanFinished();
  // With the adapter off, the scan request throws with this exact message. A scan the platform
  // refuses also throws and leaves the state disconnected.
  Central->Powered = false;
  try {
    Blue->DiscoverDevices({});
    FAIL() << "no error";
  } catch (const ESealwiseError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Can't turn on bluetooth communication."));
  }
  Central->Powered = true;
  Central->ScanRefused = true;
  EXPECT_THROW(Blue->DiscoverDevices({}), ESealwiseError);
  EXPECT_EQ(Blue->State(), bsDisconnected);
}

// --- connection ---

TEST_F(TBlueLETest, ConnectByAddressUsesTheScansListAndServicesAreAskedAgainWhenEmpty) {
  Create();
  Central->Found = {{QStringLiteral("AA:AA:AA:AA:AA:AA"), QStringLiteral("KX5210_X"), -70},
                    {Address, QStringLiteral("KX5210_A"), -50}};
  // An address missing from Found must not lead to any connect call.
  Blue->Connect(QStringLiteral("00:00:00:00:00:00"));
  EXPECT_EQ(Central->Count(QStringLiteral("connect")), 0u);
  Blue->OnConnected = [this](const TBlueDeviceInfo& ADevice) {
    ++Connected;
    EXPECT_EQ(ADevice.Name, QStringLiteral("KX5210_A"));
  };
  // Connecting by address takes the entry from Found with the same address, so OnConnected sees
  // the name KX5210_A.
  Blue->Connect(Address);
  EXPECT_EQ(Blue->State(), bsConnected);
  ASSERT_EQ(Central->Count(QStringLiteral("connect")), 1u);
  EXPECT_EQ(Central->Count(QStringLiteral("discover")), 1u);
  // An empty service list does not complete the connection, and discovery is asked again after a
  // delay.
  Central->RaiseServices(Address, {});
  EXPECT_EQ(Connected, 0);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("discover")) == 2; }));
  Central->RaiseServices(Address, Services());
  EXPECT_EQ(Connected, 1);
  // The platform's own connected event and a second report change nothing.
  Central->RaiseConnected(Address);
  Central->RaiseServices(Address, Services());
  EXPECT_EQ(Connected, 1);
  EXPECT_EQ(Central->Count(QStringLiteral("discover")), 2u);
  EXPECT_TRUE(Blue->Characteristic(Svc, CharB).has_value());
  // A characteristic that Services() does not list gives an empty optional.
  EXPECT_FALSE(Blue->Characteristic(Svc, QBluetoothUuid(quint16(0x2A00))).has_value());
}

// Backends stop scanning to connect: that scan's end must not undo the connection.
TEST_F(TBlueLETest, AScanEndingDuringAConnectionLeavesItConnected) {
  Create();
  int ends = 0;
  Blue->OnDeviceDiscoveringEnd = [&](const QList<TBlueDeviceInfo>&) { ++ends; };
  Blue->DiscoverDevices({});
  Blue->Connect(TBlueDeviceInfo{Address, QStringLiteral("KX5210_A"), -50});
  // The scan ends after Connect, as backends do when they stop scanning to connect. This must
  // neither disconnect nor raise a scan end.
  Central->RaiseScanFinished();
  EXPECT_EQ(Blue->State(), bsConnected);
  EXPECT_EQ(ends, 0);
  ProcessEventsFor(TBlueLE::ScanMs + 300);  // nor does the scan's timer
  EXPECT_EQ(Blue->State(), bsConnected);
  EXPECT_EQ(ends, 0);
}

TEST_F(TBlueLETest, APlatformDisconnectionDisconnectsAndTellsOnce) {
  ConnectWithServices();
  // The subscription is made so the test can check that a disconnection turns notifications off.
  Blue->Subscribe(Svc, CharA);
  int disconnected = 0;
  Blue->OnDisconnected = [&](TBlueLE* ASender) {
    EXPECT_EQ(ASender, Blue.get());
    ++disconnected;
  };
  Central->RaiseDisconnected(Address);
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(Blue->State(), bsDisconnected);
  EXPECT_FALSE(Blue->Device().has_value());
  // A platform disconnection clears the device, turns off the subscription and raises
  // OnDisconnected once, with Blue as the sender.
  EXPECT_EQ(Central->Count(QStringLiteral("notify-off")), 1u);
  Central->RaiseDisconnected(Address);  // no longer the held device
  EXPECT_EQ(disconnected, 1);
}

// --- subscriptions and received values ---

TEST_F(TBlueLETest, SubscribingTwiceSubscribesOnceAndUnsubscribingTheUnknownDoesNothing) {
  ConnectWithServices();
  Blue->Subscribe(Svc, CharA);
  Blue->Subscribe(Svc, CharA);
  // A repeated subscription sends only one notify-on, and unsubscribing a characteristic that was
  // never subscribed sends no notify-off.
  EXPECT_EQ(Central->Count(QStringLiteral("notify-on")), 1u);
  Blue->Unsubscribe(Svc, CharB);
  EXPECT_EQ(Central->Count(QStringLiteral("notify-off")), 0u);
  Blue->Unsubscribe(Svc, CharA);
  EXPECT_EQ(Central->Count(QStringLiteral("notify-off")), 1u);
  EXPECT_FALSE(Blue->IsSubscribed(CharA));
}

TEST_F(TBlueLETest, ASubscribedReadReportRaisesOnlyTheSubscribedEvent) {
  ConnectWithServices();
  Blue->Subscribe(Svc, CharA);
  int plain = 0;
  QList<QByteArray> subscribed;
  Blue->OnDataReaded = [&](const QBluetoothUuid&, const QDateTime&, const QByteArray&) { ++plain; };
  Blue->OnSubscribbedDataReaded = [&](const QBluetoothUuid& AChar, const QDateTime&,
                                      const QByteArray& AData) {
    EXPECT_EQ(AChar, CharA);
    subscribed << AData;
  };
  // Both reports, whatever their last flag, go only to the subscribed handler. A report for the
  // unsubscribed CharB goes to OnDataReaded.
  Central->RaiseRead(Address, Svc, CharA, QByteArray::fromHex("00000010"), true);
  Central->RaiseRead(Address, Svc, CharA, QByteArray::fromHex("00000011"), false);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(subscribed.size(), 2);
  Central->RaiseRead(Address, Svc, CharB, QByteArray("x"), false);
  EXPECT_EQ(plain, 1);
}

TEST_F(TBlueLETest, ReadReportsAreIgnoredBelowConnected) {
  Create();
  int values = 0;
  Blue->OnDataReaded = [&](const QBluetoothUuid&, const QDateTime&, const QByteArray&) { ++values; };
  // Before any connection, a read report raises no event.
  Central->RaiseRead(Address, Svc, CharA, QByteArray("x"), false);
  EXPECT_EQ(values, 0);
}

// --- the queue worker ---

TEST(TBlueIOThreadTest, WriteNowGoesBehindATaskInProgressAndFirstOtherwise) {
  // Runs once with the head in progress and once with it waiting.
  for (const bool headRunning : {true, false}) {
    TBlueIOThread queue(true);
    auto head = TBlueIOTask::CreateRead(Svc, CharA);
    head->SetProcessing(headRunning);
    queue.Add(std::move(head));
    queue.Add(TBlueIOTask::CreateRead(Svc, CharA));
    // AddFirst puts the task behind a head that is in progress, and in front of it otherwise.
    queue.AddFirst(TBlueIOTask::CreateSend(Svc, CharB, QByteArray("now")));
    ASSERT_EQ(queue.Count(), 3);
    const auto first = queue.Head();
    EXPECT_EQ(first->IOType(), headRunning ? ioRead : ioSend) << headRunning;
    if (headRunning) {
      // The task in progress confirms; the new one is next.
      EXPECT_TRUE(queue.Confirm(Svc, CharA, ioRead, true));
      EXPECT_EQ(queue.Head()->IOType(), ioSend);
    }
  }
}

struct TConfirmCase {
  const char* Name;
  bool HasHead;
  bool HeadRunning;
  QBluetoothUuid Char;
  TIOType Type;
  bool Result;
  int CountAfter;
};

class TBlueIOConfirmTest : public ::testing::TestWithParam<TConfirmCase> {};

TEST_P(TBlueIOConfirmTest, ConfirmRemovesOnlyTheTaskInProgressItNames) {
  const TConfirmCase& c = GetParam();
  // Each pass builds a fresh queue, so Confirm and TryConfirm are each checked against the same
  // case.
  for (const bool tryConfirm : {false, true}) {
    TBlueIOThread queue(true);
    if (c.HasHead) {
      auto head = TBlueIOTask::CreateRead(Svc, CharA);
      head->SetProcessing(c.HeadRunning);
      queue.Add(std::move(head));
    }
    // The status is not looked at: a failed operation confirms like a good one.
    const bool result = tryConfirm ? queue.TryConfirm(Svc, c.Char, c.Type, false)
                                   : queue.Confirm(Svc, c.Char, c.Type, false);
    EXPECT_EQ(result, c.Result) << tryConfirm;
    EXPECT_EQ(queue.Count(), c.CountAfter) << tryConfirm;
  }
}

// An empty queue confirms true. A running head of the same characteristic and kind is removed. A
// mismatch returns false and keeps the task. A head that has not started returns true but stays
// queued.
INSTANTIATE_TEST_SUITE_P(
    Cases, TBlueIOConfirmTest,
    ::testing::Values(TConfirmCase{"EmptyQueue", false, false, CharA, ioRead, true, 0},
                      TConfirmCase{"Matching", true, true, CharA, ioRead, true, 0},
                      TConfirmCase{"OtherCharacteristic", true, true, CharB, ioRead, false, 1},
                      TConfirmCase{"OtherKind", true, true, CharA, ioSend, false, 1},
                      TConfirmCase{"HeadNotStarted", true, false, CharB, ioRead, true, 1}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TBlueLETest, TasksRunOneAtATimeOnTheGuiThreadAndAConfirmStartsTheNext) {
  ConnectWithServices();
  Blue->Read(Svc, CharA);
  Blue->Write(Svc, CharB, QByteArray("w"), true);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("read")) == 1; }));
  ProcessEventsFor(300);
  // Tasks run one at a time: the write goes out only after the read's report confirms the read.
  EXPECT_EQ(Central->Count(QStringLiteral("write")), 0u);  // waits for the read's report
  Central->RaiseRead(Address, Svc, CharA, QByteArray("r"), false);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("write")) == 1; }));
  const auto write = Central->Of(QStringLiteral("write")).front();
  EXPECT_EQ(write.Data, QByteArray("w"));
  EXPECT_TRUE(write.WithResponse);
  // Both the read and the write must reach the central on the GUI thread.
  EXPECT_TRUE(write.OnGuiThread);
  EXPECT_TRUE(Central->Of(QStringLiteral("read")).front().OnGuiThread);
  // The written report confirms the last task, after which the queue must empty.
  Central->RaiseWritten(Address, Svc, CharB);
  ASSERT_TRUE(WaitUntil([this] { return Blue->IOThread().IsEmpty(); }));
}

TEST_F(TBlueLETest, AWriteThatIsNeverConfirmedBlocksTheQueueForAboutOneSecond) {
  ConnectWithServices();
  Blue->Write(Svc, CharB, QByteArray("first"), true);
  Blue->Write(Svc, CharB, QByteArray("second"), true);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("write")) == 1; }));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("write")) == 2; }, 8000));
  // Without a written report, the second write waits at least (GiveUpPasses - 1) * PassMs; the
  // 8000 ms bound only limits the wait.
  EXPECT_GE(clock.elapsed(), (TBlueIOThread::GiveUpPasses - 1) * TBlueIOThread::PassMs);
  EXPECT_EQ(Central->Of(QStringLiteral("write"))[1].Data, QByteArray("second"));
}

TEST_F(TBlueLETest, AWriteWithoutResponseConfirmsItselfWhenHandedOn) {
  ConnectWithServices();
  Blue->Write(Svc, CharNoResponse, QByteArray("a"), true);
  Blue->Write(Svc, CharNoResponse, QByteArray("b"), true);
  // Both writes go out within 900 ms with no written report, and are sent without response
  // although true was requested.
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("write")) == 2; }, 900));
  EXPECT_FALSE(Central->Of(QStringLiteral("write")).front().WithResponse);
}

TEST_F(TBlueLETest, WriteWhileDisconnectedQueuesNothingAndAReadTimesOut) {
  Create();
  Blue->Write(Svc, CharB, QByteArray("x"), true);
  // Neither Write nor WriteNow queues a task while disconnected, but Read does. That read is never
  // sent to the central and leaves the queue on its own within 8000 ms.
  Blue->WriteNow(Svc, CharB, QByteArray("x"), true);
  EXPECT_EQ(Blue->IOThread().Count(), 0);
  Blue->Read(Svc, CharA);
  EXPECT_EQ(Blue->IOThread().Count(), 1);
  ASSERT_TRUE(WaitUntil([this] { return Blue->IOThread().IsEmpty(); }, 8000));
  EXPECT_EQ(Central->Count(QStringLiteral("read")), 0u);
}

TEST_F(TBlueLETest, DisconnectClearsTheQueueSoNoClearedTaskStarts) {
  ConnectWithServices();
  Blue->Read(Svc, CharA);
  Blue->Read(Svc, CharA);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("read")) == 1; }));
  // Disconnect empties the queue at once, so the second read never reaches the central even after
  // 400 ms, and exactly one disconnect is sent.
  Blue->Disconnect();
  EXPECT_EQ(Blue->IOThread().Count(), 0);
  ProcessEventsFor(400);
  EXPECT_EQ(Central->Count(QStringLiteral("read")), 1u);
  EXPECT_EQ(Central->Count(QStringLiteral("disconnect")), 1u);
}

}  // namespace
