/*
 * Checks how TKX52xxDeviceData connects through the fixture's fake USB, BLE and cloud links. It
 * checks which read codes each link is sent, in what order, the pauses between the opening reads,
 * and when the Connected and Disconnected events fire. Further tests cover Connect and Disconnect
 * routing between connectors, the report counters, discovery, events from a link of unknown class,
 * and the cloud link's creation, identity and release. Links record each call with its time, which
 * CodesOf and NthRead read back. Tests wait with ProcessEventsFor or WaitUntil wherever the model
 * works on timers or releases links later.
 */
#include "DeviceFixture.h"

namespace {

using Codes = std::vector<TCmdID>;

// The requests of the connection sequence after the link's own opening reads, in order; the
// operations that ask every local link are marked in the comments.
const Codes kCommonReads = {1, 3, 6, 5, 7, 4, 10, 11, /*AskMACAddress*/ 9, 32, 8, 20, 20, 18, 16};
// Sent at the end of every sequence. The USB sequence is its opening read 2, the 15 common reads,
// a second 9 and these 4, which makes 21. The BLE sequence has 3 opening reads and no second 9,
// which makes 22.
const Codes kClosingReads = {/*AskSensors*/ 10, /*AskDeviceFunctionality*/ 11, 252, 251};

// Joins the parts end to end, in the order given.
Codes Concat(std::initializer_list<Codes> AParts) {
  Codes all;
  for (const Codes& part : AParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Returns the AIndex-th read, counting from 0 and skipping the link's other operations. seen is
// compared before it is incremented, so index 0 matches the first read. Throws out_of_range when
// the link made fewer reads.
const TLinkCall& NthRead(const TFakeLocalLink& ALink, size_t AIndex) {
  size_t seen = 0;
  for (const TLinkCall& call : ALink.Calls)
    if (call.Op == QLatin1String("Read") && seen++ == AIndex) return call;
  throw std::out_of_range("no such read");
}

// Timers never fire early, but the two clocks may disagree by a tick.
constexpr qint64 kMinPauseMs = 99;

}  // namespace

TEST_F(DeviceModelTest, UsbSequenceReadsNameFirstThenPausesAndAsksTheMacAddressAgain) {
  ConnectUSB();
  // On USB read 9 is asked twice: once among the common reads and once more just before the
  // closing reads.
  EXPECT_EQ(USB().CodesOf("Read"), Concat({{2}, kCommonReads, {9}, kClosingReads}));
  // The first pause lies between the opening read and the rest of the sequence.
  EXPECT_GE(NthRead(USB(), 1).AtMs - NthRead(USB(), 0).AtMs, kMinPauseMs);
  // The BLE link only sees the operations that ask every local link.
  EXPECT_EQ(BLE().CodesOf("Read"), (Codes{9, 10, 11}));
  EXPECT_EQ(Events.Connected, std::vector<QString>{CONN_FTDI});
}

TEST_F(DeviceModelTest, BleSequenceOpensTheCommandChannelAndReadsTheAlertWithPauses) {
  // BLE opens with 204, 255 and 2, with a pause after each of the first two.
  BLE().SimulateConnected();
  ASSERT_TRUE(WaitUntil([&] { return !Events.Connected.empty(); }));
  EXPECT_EQ(BLE().CodesOf("Read"), Concat({{204, 255, 2}, kCommonReads, kClosingReads}));
  EXPECT_GE(NthRead(BLE(), 1).AtMs - NthRead(BLE(), 0).AtMs, kMinPauseMs);
  EXPECT_GE(NthRead(BLE(), 2).AtMs - NthRead(BLE(), 1).AtMs, kMinPauseMs);
  EXPECT_EQ(USB().CodesOf("Read"), (Codes{9, 10, 11}));
  EXPECT_EQ(Events.Connected, std::vector<QString>{CONN_BLE});
}

TEST_F(DeviceModelTest, ConnectedEventFollowsTheWholeSequenceWithoutBlockingTheCaller) {
  // The call returns after only the opening read; the rest of the sequence follows later, after
  // the pause.
  USB().SimulateConnected();
  // Only the opening read has gone out: the rest waits for the pause.
  EXPECT_EQ(USB().CodesOf("Read"), Codes{2});
  EXPECT_TRUE(Events.Connected.empty());
  size_t readsWhenConnected = 0;
  // The handler is set after the sequence began, so it sees how many reads had gone out at the
  // moment Connected fires.
  Model->OnConnected = [&](TKX52xxDeviceData*, const QString&, bool&) {
    readsWhenConnected = USB().CodesOf("Read").size();
  };
  ASSERT_TRUE(WaitUntil([&] { return readsWhenConnected != 0; }));
  // No read follows the Connected event: it fires only once the whole sequence has been sent.
  EXPECT_EQ(readsWhenConnected, USB().CodesOf("Read").size());
  EXPECT_EQ(USB().CountOf("Disconnect"), 0);
}

TEST_F(DeviceModelTest, RefusedConnectionDisconnectsAfterTheSequenceWasSent) {
  // With Events.Accept false the connection is refused, yet the full 21-read sequence still goes
  // out first and Disconnect is the last call.
  Events.Accept = false;
  ConnectUSB();
  ASSERT_FALSE(USB().Calls.empty());
  EXPECT_EQ(USB().Calls.back().Op, "Disconnect");
  EXPECT_EQ(USB().CodesOf("Read").size(), 21u);
  EXPECT_EQ(Events.Disconnected, std::vector<QString>{CONN_FTDI});
}

TEST_F(DeviceModelTest, LinkLostDuringTheSequenceEndsItWithoutConnectedEvent) {
  USB().SimulateConnected();
  // The link is lost right after the opening read. 250 ms lets the pause pass, yet no further read
  // goes out.
  USB().SimulateDisconnected();
  ProcessEventsFor(250);
  EXPECT_EQ(USB().CodesOf("Read"), Codes{2});
  EXPECT_TRUE(Events.Connected.empty());
  EXPECT_EQ(Events.Disconnected, std::vector<QString>{CONN_FTDI});
}

TEST_F(DeviceModelTest, CloudConnectedEventNeverRunsTheSequence) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  // Calls made while identifying are cleared, so only what the cloud's Connected event causes is
  // counted.
  ClearCalls();
  cloud.FakeDeviceID = "https://cloud.example";
  cloud.SimulateConnected();
  ProcessEventsFor(250);
  // A cloud connection sends nothing on the local links and raises no Connected event, but its
  // device ID is still copied to the model.
  EXPECT_TRUE(USB().Calls.empty());
  EXPECT_TRUE(BLE().Calls.empty());
  EXPECT_TRUE(Events.Connected.empty());
  EXPECT_EQ(Model->DeviceID(), "https://cloud.example");
  EXPECT_NE(Cloud(), nullptr);
}

TEST_F(DeviceModelTest, CloudConnectedWhileTheCloudIsSwitchedOffDropsTheCloudLink) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  const std::weak_ptr<IKX52xxDataPhys> weak = Model->Connectors().value(CONN_CLOUD);
  // With the cloud switched off in the configuration, the cloud's Connected event drops the link
  // at once.
  Configuration->SetUseCloud(false);
  cloud.SimulateConnected();
  EXPECT_EQ(Cloud(), nullptr);
  // Released once the link's own event has returned.
  ProcessEventsFor(20);
  EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceModelTest, ConnectedLinkCopiesItsDeviceId) {
  USB().FakeDeviceID = "KX5220";
  ConnectUSB();
  EXPECT_EQ(Model->DeviceID(), "KX5220");
}

TEST_F(DeviceModelTest, ConnectWithoutConnectorTriesEveryLocalLinkWithTheSameKey) {
  // An empty connector name sends the same key to every local link.
  Model->Connect(QString(), "ttyUSB0");
  EXPECT_EQ(BLE().PayloadsOf("Connect", 0), std::vector<QByteArray>{"ttyUSB0"});
  EXPECT_EQ(USB().PayloadsOf("Connect", 0), std::vector<QByteArray>{"ttyUSB0"});
  EXPECT_EQ(Model->DeviceAddress(), "ttyUSB0");
}

TEST_F(DeviceModelTest, ConnectStopsTryingOnceALinkConnected) {
  // BLE is tried first; once it reports connected, USB is never asked.
  BLE().StateAfterConnect = dsConnected;
  Model->Connect(QString(), "AA:BB");
  EXPECT_EQ(BLE().CountOf("Connect"), 1);
  EXPECT_EQ(USB().CountOf("Connect"), 0);
}

TEST_F(DeviceModelTest, ConnectNamedConnectorOnlyAndNothingWhileADeviceIsConnected) {
  Model->Connect(CONN_FTDI, "ttyUSB1");
  EXPECT_EQ(USB().CountOf("Connect"), 1);
  EXPECT_EQ(BLE().CountOf("Connect"), 0);
  // While USB is connected, Connect to another named connector or to an unknown key does nothing,
  // and the address stays ttyUSB1.
  USB().State = dsConnected;
  Model->Connect(CONN_BLE, "AA:BB");
  Model->Connect("NO_SUCH_KEY", "x");
  EXPECT_EQ(BLE().CountOf("Connect"), 0);
  EXPECT_EQ(Model->DeviceAddress(), "ttyUSB1");
}

TEST_F(DeviceModelTest, ConnectAlsoStartsAnIdleCloudLink) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  // An idle cloud link is connected to its server alongside the local link; a second Connect while
  // the first is still under way leaves the cloud alone.
  cloud.State = dsDisconnected;
  cloud.Calls.clear();
  Model->Connect(CONN_FTDI, "ttyUSB0");
  EXPECT_EQ(cloud.PayloadsOf("Connect", 0), std::vector<QByteArray>{"https://cloud.example"});
  cloud.Calls.clear();
  Model->Connect(CONN_FTDI, "ttyUSB0");  // already connecting
  EXPECT_EQ(cloud.CountOf("Connect"), 0);
}

TEST_F(DeviceModelTest, ConnectAndDisconnectResetTheReportCounters) {
  // The four bytes are read most significant first, so 0,0,0,7 gives 7; Connect and Disconnect
  // each set the count back to 0.
  USB().Feed(kCmdReportCount, Bytes({0, 0, 0, 7}));
  EXPECT_EQ(Model->NrReportsAvailable(), 7);
  Model->Connect(CONN_FTDI, "ttyUSB0");
  EXPECT_EQ(Model->NrReportsAvailable(), 0);
  USB().Feed(kCmdReportCount, Bytes({0, 0, 0, 7}));
  Model->Disconnect();
  EXPECT_EQ(Model->NrReportsAvailable(), 0);
}

TEST_F(DeviceModelTest, DisconnectReachesEveryLinkIncludingTheCloud) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  // Each link, the cloud included, gets exactly one Disconnect.
  Model->Disconnect();
  EXPECT_EQ(BLE().CountOf("Disconnect"), 1);
  EXPECT_EQ(USB().CountOf("Disconnect"), 1);
  EXPECT_EQ(cloud.CountOf("Disconnect"), 1);
}

TEST_F(DeviceModelTest, ModelWithoutBluetoothHoldsOnlyTheUsbLink) {
  // A factory built with false gives no BLE link.
  TKX52xxDeviceData model(FakeLinkFactory(false));
  EXPECT_EQ(model.Connectors().keys(), QStringList{CONN_FTDI});
}

TEST_F(DeviceModelTest, ApplicationModelHasItsUsbLinkAndNoCloudLinkYet) {
  // The default constructor has a USB link and no cloud link until one is made.
  TKX52xxDeviceData model;
  EXPECT_TRUE(model.Connectors().contains(CONN_FTDI));
  EXPECT_FALSE(model.Connectors().contains(CONN_CLOUD));
  EXPECT_FALSE(model.IsDevConnected());
}

TEST_F(DeviceModelTest, FailingLocalSearchDropsThatLinkButNotTheCloud) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  // A failed BLE search drops the BLE connector and a failed cloud search keeps the cloud link;
  // USB is still searched.
  BLE().FailDiscovery = true;
  cloud.FailDiscovery = true;
  Model->DiscoverDevices();
  EXPECT_EQ(Model->Connectors().keys(), (QStringList{CONN_CLOUD, CONN_FTDI}));
  EXPECT_EQ(USB().CountOf("Discover"), 1);
}

TEST_F(DeviceModelTest, SearchOnOneConnectorAndDiscoveredEventsByClass) {
  Model->DiscoverDevices(CONN_FTDI);
  EXPECT_EQ(USB().CountOf("Discover"), 1);
  EXPECT_EQ(BLE().CountOf("Discover"), 0);
  const TDeviceDictionary devices{{"ttyUSB0", "ttyUSB0"}};
  USB().SimulateDiscovered(devices);
  // BLE's empty result is still reported even though the search ran on USB only; each event
  // carries the connector key of the link that sent it.
  BLE().SimulateDiscovered({});
  ASSERT_EQ(Events.Discovered.size(), 2u);
  EXPECT_EQ(Events.Discovered[0], std::make_pair(CONN_FTDI, devices));
  EXPECT_EQ(Events.Discovered[1].first, CONN_BLE);
}

TEST_F(DeviceModelTest, EventsOfALinkOfUnknownClassAreIgnored) {
  TKX52xxLinkFactory factory = FakeLinkFactory();
  // The USB link's kind check always fails, so its events are ignored: nothing is counted and no
  // sequence starts on connect.
  factory[CONN_FTDI].IsOfKind = [](const IKX52xxDataPhys*) { return false; };
  TKX52xxDeviceData model(factory);
  TModelEvents events;
  events.Attach(model);
  auto& usb = dynamic_cast<TFakeUSBLink&>(*model.Connectors().value(CONN_FTDI));
  usb.SimulateConnected();
  usb.SimulateDiscovered({});
  usb.SimulateDisconnected();
  ProcessEventsFor(250);
  EXPECT_EQ(events.Count(), 0u);
  EXPECT_TRUE(usb.CodesOf("Read").empty());
}

TEST_F(DeviceModelTest, OnlyTheCloudLinkReportsWrites) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_LAB");
  // A write on a local link is not counted as a cloud send; a write on the cloud link is.
  USB().SimulateWritten(kCmdSetUserName);
  EXPECT_EQ(Events.CloudSends, 0);
  cloud.SimulateWritten(0);
  EXPECT_EQ(Events.CloudSends, 1);
}

TEST_F(DeviceModelTest, CloudLinkGetsTheDeviceAndConnectsToTheConfiguredServer) {
  Configuration->SetDefaultUserName("WEARER");
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5220_X");
  // From the identity "KX5220_X" the cloud link gets the type "KX5220"; its phone ID has 32
  // characters and matches the configuration's.
  EXPECT_EQ(cloud.Device_Type(), "KX5220");
  EXPECT_EQ(cloud.Device_ID(), "SN-0001");
  EXPECT_EQ(cloud.Phone_ID().size(), 32);
  EXPECT_EQ(cloud.Phone_ID(), Configuration->GetPhoneID());
  EXPECT_EQ(cloud.UserName(), "WEARER");  // a KX5220 is worn by the default user
  EXPECT_EQ(cloud.PayloadsOf("Connect", 0), std::vector<QByteArray>{"https://cloud.example"});
  EXPECT_TRUE(Model->CloudConnected());
}

TEST_F(DeviceModelTest, CloudLinkOfAKX5210GetsNoUserName) {
  Model->SetUserName("ANNA");
  // A KX5210 cloud link carries no user name, even when one was set on the model.
  EXPECT_TRUE(IdentifyWithCloud("KX5210_X").UserName().isEmpty());
}

TEST_F(DeviceModelTest, CloudNeedsTypeAndSerialNumber) {
  Configuration->SetUseCloud(true);
  // With nothing identified, and again after Identify alone, ConnectCloud(true) makes no cloud
  // link.
  Model->ConnectCloud(true);
  EXPECT_EQ(Cloud(), nullptr);
  Identify("KX5210_X");
  Model->ConnectCloud(true);
  EXPECT_EQ(Cloud(), nullptr);
}

TEST_F(DeviceModelTest, SwitchingTheCloudOffDisconnectsAndReleasesTheLink) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  const std::weak_ptr<IKX52xxDataPhys> weak = Model->Connectors().value(CONN_CLOUD);
  cloud.Calls.clear();
  Model->ConnectCloud(false);
  // Switching off sends the cloud link two Disconnect calls and removes its connector; the link
  // itself is released only after events run.
  EXPECT_EQ(cloud.CountOf("Disconnect"), 2);
  EXPECT_FALSE(Model->Connectors().contains(CONN_CLOUD));
  EXPECT_FALSE(Model->CloudConnected());
  ProcessEventsFor(20);
  EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceModelTest, LocationGoesToTheCloudLinkWhenThereIsOne) {
  // Without a cloud link the location is dropped.
  Model->SetLocation(1, 2);  // no cloud link: nothing to do
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  Model->SetLocation(47.5, 19.25);
  EXPECT_EQ(cloud.Latitude, 47.5);
  EXPECT_EQ(cloud.Longitude, 19.25);
}

TEST_F(DeviceModelTest, DestroyingTheModelReportsNothingAndReleasesEveryLink) {
  IdentifyWithCloud("KX5210_X");
  ConnectUSB();
  std::vector<std::weak_ptr<IKX52xxDataPhys>> links;
  for (const auto& link : Model->Connectors()) links.push_back(link);
  // Destroying the model raises no further events, and every link it held is released once the
  // queued events run.
  const size_t before = Events.Count();
  Model.reset();
  EXPECT_EQ(Events.Count(), before);
  ProcessEventsFor(20);
  for (const auto& link : links) EXPECT_TRUE(link.expired());
}

TEST_F(DeviceModelTest, ConnectionStateFollowsTheLocalLinks) {
  EXPECT_FALSE(Model->IsDevConnected());
  // IsDevConnected is true when either local link is connected.
  BLE().State = dsConnected;
  EXPECT_TRUE(Model->IsBLEConnected());
  EXPECT_FALSE(Model->IsUSBConnected());
  EXPECT_TRUE(Model->IsDevConnected());
}

TEST_F(DeviceModelTest, ReconnectDuringTheSequenceStartsItOver) {
  // A second Connected during the pause restarts the sequence, and Connected still fires only
  // once; the full 21 reads plus the repeated opening read give 22.
  USB().SimulateConnected();
  USB().SimulateConnected();
  ASSERT_TRUE(WaitUntil([&] { return !Events.Connected.empty(); }));
  ProcessEventsFor(250);
  EXPECT_EQ(Events.Connected.size(), 1u);
  EXPECT_EQ(USB().CodesOf("Read").size(), 22u);  // the opening read twice, then the rest once
}

// A cloud link that exists without being connected must go as well when the cloud is switched
// off: the next local connection would otherwise log it in with the device's identity.
class CloudSwitchedOffTest : public DeviceModelTest,
                             public ::testing::WithParamInterface<TDeviceState> {};

TEST_P(CloudSwitchedOffTest, NoCloudLinkRemainsAndTheNextConnectionLogsNothingIn) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5210_X");
  // Each parameter is a state that is not connected, as the assertion below checks.
  cloud.State = GetParam();
  ASSERT_FALSE(Model->CloudConnected());
  const std::weak_ptr<IKX52xxDataPhys> weak = Model->Connectors().value(CONN_CLOUD);
  Configuration->SetUseCloud(false);
  Model->ConnectCloud(false);
  EXPECT_FALSE(Model->Connectors().contains(CONN_CLOUD));
  // The next local connection must not bring a cloud link back.
  Model->Connect(CONN_FTDI, QStringLiteral("/dev/ttyUSB0"));
  ProcessEventsFor(20);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(Cloud(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(States, CloudSwitchedOffTest,
                         ::testing::Values(dsServerError, dsNoNetwork, dsDisconnected, dsUnknown));
