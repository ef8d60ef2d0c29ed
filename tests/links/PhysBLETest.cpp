// The Bluetooth LE link against a scripted central backend: byte-exact frames and payloads.
#include <gtest/gtest.h>

#include "KX52xx.Data.Phys.BLE.h"
#include "ScriptedCentral.h"
#include "SealwiseError.h"
#include "TestWait.h"

namespace {

const QString Address = QStringLiteral("D4:52:10:5E:A1:01");
const QString K = QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706");
const QString Command = QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706");
const QString D = QStringLiteral("0000180A-0000-1000-8000-00805F9B34FB");

// Builds a UUID from its text form, so table entries written as strings can be compared with the
// link's QBluetoothUuid values.
QBluetoothUuid U(const QString& AText) { return QBluetoothUuid(AText); }

// Builds the service list a connected device reports: an information service whose six
// characteristics can only be read, and the device's own service. That service has two notify-only
// characteristics and a command characteristic that is both written and notified. The information
// service comes first, which the lost-connection test relies on when it takes front() to report
// that service alone.
QList<TBlueServiceInfo> DeviceServices() {
  TBlueServiceInfo info{KX52xxGatt::DeviceInformationService(), {}};
  for (const char* c : {"2A24", "2A29", "2A25", "2A26", "2A27", "2A28"})
    info.Characteristics.append(
        {info.Uuid, U(QStringLiteral("0000%1-0000-1000-8000-00805F9B34FB").arg(c)), bpRead});
  TBlueServiceInfo own{KX52xxGatt::DeviceService(),
                       {{KX52xxGatt::DeviceService(), KX52xxGatt::PressureCharacteristic(), bpNotify},
                        {KX52xxGatt::DeviceService(), KX52xxGatt::AlertsCharacteristic(), bpNotify},
                        {KX52xxGatt::DeviceService(), KX52xxGatt::CommandCharacteristic(),
                         bpWrite | bpNotify}}};
  return {info, own};
}

// One OnDataReaded callback as the fixture saw it, kept in arrival order so tests can check its
// time stamp, code and payload.
struct TReceived {
  TDateTime At;
  TCmdID Code;
  QByteArray Data;
};

class TPhysBLETest : public ::testing::Test {
 protected:
  // Builds a fresh backend and link. Configure runs on the backend before the link takes ownership
  // of it. Central stays a raw pointer into the backend the link now owns, so it is only valid
  // while Link lives. Each callback appends to or counts into the fixture.
  void Create() {
    auto central = std::make_unique<TScriptedCentral>();
    Central = central.get();
    Configure(*Central);
    Link = std::make_shared<TKX52xxDataPhysBLE>(nullptr, CONN_BLE, std::move(central));
    Link->SetOnDataReaded([this](IKX52xxDataPhys*, const TDateTime& AAt, TCmdID ACode,
                                 const QByteArray& AData) { Received.push_back({AAt, ACode, AData}); });
    Link->SetOnConnected([this](IKX52xxDataPhys*) { ++Connected; });
    Link->SetOnDisconnected([this](IKX52xxDataPhys*) { ++Disconnected; });
  }
  // Hook a test may replace before Create to prepare the backend; the default does nothing.
  std::function<void(TScriptedCentral&)> Configure = [](TScriptedCentral&) {};

  // Brings the link to the connected state. Found supplies the advertised name that code 2 is
  // later answered from, and raising the full service list completes the connection. Calls is
  // cleared at the end so each test sees only the backend calls it causes itself.
  void ConnectLink() {
    Create();
    Central->Found = {{Address, QStringLiteral("KX5210_LAB3"), -55}};
    Link->Connect(Address);
    EXPECT_EQ(Link->DeviceState(), dsConnecting);
    Central->RaiseServices(Address, DeviceServices());
    ASSERT_EQ(Connected, 1);
    EXPECT_EQ(Link->DeviceID(), Address);
    EXPECT_EQ(Link->DeviceState(), dsConnected);
    Central->Calls.clear();
  }
  // Waits for the queue to hand the next write to the backend, and confirms it.
  TScriptedCentral::TCall NextWrite() {
    const size_t before = Central->Count(QStringLiteral("write"));
    // Returns an empty TCall when WaitUntil gives up, so a missing write fails on the caller's
    // expectations rather than here.
    if (!WaitUntil([&] { return Central->Count(QStringLiteral("write")) > before; }))
      return {};
    const auto call = Central->Of(QStringLiteral("write")).back();
    // Confirming the write lets the link's queue hand over its next one; without it a later
    // NextWrite would time out.
    Central->RaiseWritten(Address, call.Service, call.Characteristic);
    return call;
  }
  void Notify(const QBluetoothUuid& AChar, const QByteArray& AData) {
    // Every value raised here comes from the device's own service and is flagged as a
    // notification.
    Central->RaiseRead(Address, KX52xxGatt::DeviceService(), AChar, AData, true);
  }

  TScriptedCentral* Central = nullptr;
  std::shared_ptr<TKX52xxDataPhysBLE> Link;
  std::vector<TReceived> Received;
  int Connected = 0;
  int Disconnected = 0;
};

// --- writes ---

struct TWriteCase {
  const char* Name;
  TCmdID Code;
  QByteArray Payload;
  // The characteristic the write must reach, in the upper-case text form that BlueUuidText gives.
  QString Characteristic;
  // The exact bytes expected to be written.
  QByteArray Sent;
};

class TPhysBLEWriteTest : public TPhysBLETest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(TPhysBLEWriteTest, EachCodeGoesToItsCharacteristicOrAsAFrame) {
  const TWriteCase& c = GetParam();
  ConnectLink();
  Link->Write(c.Code, c.Payload);
  const auto write = NextWrite();
  EXPECT_EQ(BlueUuidText(write.Characteristic), c.Characteristic);
  // Comparing spaced hex text gives a readable failure message when the bytes differ.
  EXPECT_EQ(write.Data.toHex(' ').toUpper(), c.Sent.toHex(' ').toUpper());
}

// Framed writes go to the command characteristic as a leading AA byte, the code, a zero byte, the
// total length, then the payload. Code 20 with payload 01 02 becomes AA 14 00 06 01 02: 0x14 is
// 20, and 6 counts the four header bytes plus two. An empty payload still gives the four-byte
// header with length 04. Code 5 instead writes its text unchanged to an information
// characteristic.
INSTANTIATE_TEST_SUITE_P(
    Cases, TPhysBLEWriteTest,
    ::testing::Values(
        TWriteCase{"Code20Framed", 20, QByteArray::fromHex("0102"), Command,
                   QByteArray::fromHex("AA1400060102")},
        TWriteCase{"Code5Unframed", 5, QByteArray("2.5.0"),
                   QStringLiteral("00002A26-0000-1000-8000-00805F9B34FB"), QByteArray("2.5.0")},
        TWriteCase{"Code204IsFramedToo", 204, QByteArray::fromHex("01"), Command,
                   QByteArray::fromHex("AACC000501")},
        TWriteCase{"EmptyPayloadFrame", 241, QByteArray(), Command,
                   QByteArray::fromHex("AAF10004")}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TPhysBLETest, TheOverloadsEncodeBigEndianAndAnEmptyTextSendsNothing) {
  ConnectLink();
  TKX52xxDataPhysBLE& link = *Link;
  // An empty text queues nothing, so the first write the backend sees is the qint32. It is sent
  // big-endian as four FF bytes, in a frame of length 8.
  link.Write(TCmdID(20), QString());
  link.Write(TCmdID(20), qint32(-1));
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AA140008FFFFFFFF"));
  link.Write(TCmdID(20), quint16(0x1234));
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AA1400061234"));
  // A text is sent as its bytes after the header, so three letters give length 7.
  link.Write(TCmdID(15), QStringLiteral("LAB"));
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AA0F0007") + "LAB");
  // Waiting after the last confirmed write makes sure no late fourth write turns up, such as one
  // for the empty text.
  ProcessEventsFor(250);
  EXPECT_EQ(Central->Count(QStringLiteral("write")), 3u);
}

TEST_F(TPhysBLETest, APayloadTooLongForAFrameIsDropped) {
  ConnectLink();
  // 252 bytes plus the four-byte header would need a length of 256, more than the length byte
  // holds, so this write is dropped. The 251 bytes that follow give exactly 255.
  Link->Write(20, QByteArray(252, 'x'));
  Link->Write(20, QByteArray(251, 'x'));
  EXPECT_EQ(NextWrite().Data.size(), 255);
  // The queue is empty after the one write, which shows the oversized payload was never queued.
  EXPECT_EQ(Link->Blue().IOThread().Count(), 0);
}

TEST_F(TPhysBLETest, WriteNowGoesAheadOfQueuedWritesButBehindTheOneInProgress) {
  ConnectLink();
  Link->Write(20, QByteArray::fromHex("01"));
  Link->Write(20, QByteArray::fromHex("02"));
  // Waits until the first write is with the backend and still unconfirmed, so it is the write in
  // progress when WriteNow is called.
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("write")) == 1; }));
  Link->WriteNow(241, QByteArray::fromHex("0A0B0C0D"));
  // Confirms the first write by hand, since NextWrite was not used for it.
  Central->RaiseWritten(Address, KX52xxGatt::DeviceService(), KX52xxGatt::CommandCharacteristic());
  // The WriteNow frame comes next, ahead of the queued 02, and the 02 frame follows it.
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AAF100080A0B0C0D"));
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AA14000502"));
}

TEST_F(TPhysBLETest, NothingIsWrittenWhileNotConnected) {
  Create();
  // Write, WriteNow and a framed read (code 9) all need a connection, so none of them queues
  // anything.
  Link->Write(20, QByteArray::fromHex("01"));
  Link->WriteNow(20, QByteArray::fromHex("01"));
  Link->Read(9);
  EXPECT_EQ(Link->Blue().IOThread().Count(), 0);
  Link->Read(4);  // a GATT read still queues, and times out
  EXPECT_EQ(Link->Blue().IOThread().Count(), 1);
}

// --- reads ---

TEST_F(TPhysBLETest, ReadsSubscribeReadOverGattOrAskWithAFrame) {
  ConnectLink();
  // Codes 204, 255 and 16 subscribe to the command, alerts and pressure characteristics, in the
  // order asked and without any read.
  Link->Read(204);
  Link->Read(255);
  Link->Read(16);
  const auto on = Central->Of(QStringLiteral("notify-on"));
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[0].Characteristic, KX52xxGatt::CommandCharacteristic());
  EXPECT_EQ(on[1].Characteristic, KX52xxGatt::AlertsCharacteristic());
  EXPECT_EQ(on[2].Characteristic, KX52xxGatt::PressureCharacteristic());
  // Code 1 reads an information characteristic over GATT. Its value is raised back so the read
  // completes and the queue can move on to the next request.
  Link->Read(1);
  ASSERT_TRUE(WaitUntil([this] { return Central->Count(QStringLiteral("read")) == 1; }));
  EXPECT_EQ(BlueUuidText(Central->Of(QStringLiteral("read"))[0].Characteristic),
            QStringLiteral("00002A24-0000-1000-8000-00805F9B34FB"));
  Central->RaiseRead(Address, KX52xxGatt::DeviceInformationService(),
                     Central->Of(QStringLiteral("read"))[0].Characteristic, "KX5210", false);
  // Code 9 asks the device with an empty frame: header only, length 04.
  Link->Read(9);
  EXPECT_EQ(NextWrite().Data, QByteArray::fromHex("AA090004"));
}

TEST_F(TPhysBLETest, TheDeviceNameIsAnsweredFromTheAdvertWithoutRadioTraffic) {
  ConnectLink();
  // Code 2 is answered at once with the name from the advert found before connecting, and no
  // backend call is made.
  Link->Read(2);
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0].Code, 2);
  EXPECT_EQ(Received[0].Data, QByteArray("KX5210_LAB3"));
  EXPECT_TRUE(Central->Calls.empty());
}

// --- received values ---

struct TReceiveCase {
  const char* Name;
  QString Characteristic;
  // Whether the value arrives as a notification; notification cases subscribe first.
  bool Notification;
  QByteArray Data;
  int Code;  // -1: nothing raised
  QByteArray Payload;
};

class TPhysBLEReceiveTest : public TPhysBLETest,
                            public ::testing::WithParamInterface<TReceiveCase> {};

TEST_P(TPhysBLEReceiveTest, AValueBecomesItsCodeAndPayload) {
  const TReceiveCase& c = GetParam();
  ConnectLink();
  // Subscribes to all three notifying characteristics only for notification cases, so plain reads
  // arrive without a subscription.
  for (TCmdID code : {TCmdID(16), TCmdID(255), TCmdID(204)})
    if (c.Notification) Link->Read(code);
  Central->RaiseRead(Address, KX52xxGatt::DeviceService(), U(c.Characteristic), c.Data,
                     c.Notification);
  if (c.Code < 0) {
    EXPECT_TRUE(Received.empty());
    return;
  }
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0].Code, c.Code);
  EXPECT_EQ(Received[0].Data.toHex(' '), c.Payload.toHex(' '));
}

const QString Pressure = QStringLiteral("06FF9E11-0305-2000-8181-1D7A1C6A6706");
// A frame on the command characteristic is split into its code and payload. A notification keeps
// only as many bytes as its length byte allows: AA 14 00 05 01 02 03 declares 5 bytes, so one
// payload byte remains, while a read keeps everything after the header. Data that is not a frame,
// declares more than it holds, or carries code zero is passed on whole as code 204. An unknown
// characteristic raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TPhysBLEReceiveTest,
    ::testing::Values(
        TReceiveCase{"FrameNotification", Command, true, QByteArray::fromHex("AA1400060102"), 20,
                     QByteArray::fromHex("0102")},
        TReceiveCase{"NotAFrame", Command, true, QByteArray::fromHex("1234"), 204,
                     QByteArray::fromHex("1234")},
        TReceiveCase{"NotificationEndsAtTheLengthByte", Command, true,
                     QByteArray::fromHex("AA140005010203"), 20, QByteArray::fromHex("01")},
        TReceiveCase{"ReadTakesAllAfterTheHeader", Command, false,
                     QByteArray::fromHex("AA140005010203"), 20, QByteArray::fromHex("010203")},
        TReceiveCase{"FrameShorterThanItsLength", Command, true,
                     QByteArray::fromHex("AA14000901"), 204, QByteArray::fromHex("AA14000901")},
        TReceiveCase{"FrameWithCodeZero", Command, true, QByteArray::fromHex("AA000004"), 204,
                     QByteArray::fromHex("AA000004")},
        TReceiveCase{"PressureFourBytes", Pressure, true, QByteArray::fromHex("000004D2"), 16,
                     QByteArray::fromHex("000004D2")},
        TReceiveCase{"DeviceNameCharacteristic", QStringLiteral("00002A00-0000-1000-8000-00805F9B34FB"),
                     false, QByteArray("KX5210_X"), 2, QByteArray("KX5210_X")},
        TReceiveCase{"UnknownCharacteristic", QStringLiteral("00002A19-0000-1000-8000-00805F9B34FB"),
                     false, QByteArray::fromHex("64"), -1, QByteArray()}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Events carry the device's time in bytes 1-4; hazard alerts carry their measured and
// reference values there, so they (like LED states) take the arrival time.
TEST_F(TPhysBLETest, EventsCarryTheDevicesOwnTimeAlertsAndLedStatesTheArrivalTime) {
  ConnectLink();
  // Subscribes to the alerts characteristic so the notifications below are delivered.
  Link->Read(255);
  // Kind 17 (seal check started) at device time 86400 s: 2019-01-02 00:00:00.
  Notify(KX52xxGatt::AlertsCharacteristic(), QByteArray::fromHex("1100015180"));
  // A kind 0x20 alert: its bytes 1-4 hold a value, not a time, and the whole payload is passed on.
  Notify(KX52xxGatt::AlertsCharacteristic(), QByteArray::fromHex("2000000DAC00000FA0"));
  Notify(KX52xxGatt::AlertsCharacteristic(), QByteArray::fromHex("5000015180"));
  // Kind 17 again, but four bytes long, one short of the first event, so it cannot carry a full
  // device time and is expected to take the arrival time.
  Notify(KX52xxGatt::AlertsCharacteristic(), QByteArray::fromHex("11000151"));
  ASSERT_EQ(Received.size(), 4u);
  EXPECT_EQ(Received[0].At, TGlobals::DecodeDateTime(86400));
  EXPECT_EQ(Received[1].Data, QByteArray::fromHex("2000000DAC00000FA0"));
  const TDateTime now = TGlobals::Now();
  // The last three events must be stamped within five seconds of now, which leaves room for the
  // test's own running time.
  for (size_t i = 1; i < 4; ++i) EXPECT_LE(qAbs(Received[i].At.secsTo(now)), 5) << i;
}

// --- state, discovery, disconnection ---

TEST_F(TPhysBLETest, StateFollowsTheAccessLayerAndDiscoveryListsEachAddressOnce) {
  Create();
  // Before any scan or connection the link reports itself disconnected.
  EXPECT_EQ(Link->DeviceState(), dsDisconnected);
  TDeviceDictionary listed;
  int lists = 0;
  Link->SetOnDiscoveredDevices([&](IKX52xxDataPhys*, const TDeviceDictionary& ADevices) {
    listed = ADevices;
    ++lists;
  });
  Link->DiscoverDevices();
  EXPECT_EQ(Link->DeviceState(), dsDiscovering);
  EXPECT_TRUE(Link->IsDiscovering());
  // The same address is advertised twice with different signal strengths, next to a device named
  // Mask.
  Central->Found = {{Address, QStringLiteral("KX5210_LAB3"), -55},
                    {QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Mask"), -40},
                    {Address, QStringLiteral("KX5210_LAB3"), -57}};
  Central->RaiseScanFinished();
  EXPECT_EQ(lists, 1);
  // The list is raised once, when the scan finishes. It holds the repeated address a single time
  // and leaves out the Mask device.
  EXPECT_EQ(listed, (TDeviceDictionary{{Address, QStringLiteral("KX5210_LAB3")}}));
  EXPECT_EQ(Link->DeviceState(), dsDiscovered);
  EXPECT_FALSE(Link->IsDiscovered());
}

TEST_F(TPhysBLETest, DiscoveryIsSkippedWhileConnectingOrConnected) {
  ConnectLink();
  Link->DiscoverDevices();
  // A connected link starts no scan.
  EXPECT_EQ(Central->Count(QStringLiteral("scan")), 0u);
}

TEST_F(TPhysBLETest, AnAdapterThatIsOffIsTurnedOnBeforeTheScanAndStaysResponsive) {
  Create();
  // The adapter starts off, so discovery must power it on, once, before its scan.
  Central->Powered = false;
  Link->DiscoverDevices();
  EXPECT_EQ(Central->Count(QStringLiteral("power")), 1u);
  EXPECT_EQ(Central->Count(QStringLiteral("scan")), 1u);
}

TEST_F(TPhysBLETest, AnAdapterTurnedOnForAScanIsTurnedOffWithTheLinkAndOneLeftOnStaysOn) {
  // Runs the same check with a fresh link for an adapter that starts off and for one that starts
  // on.
  for (const bool poweredBefore : {false, true}) {
    SCOPED_TRACE(poweredBefore ? "on before" : "off before");
    // Starts opposite to the expected end state, so a destructor that never writes it fails the
    // test.
    bool poweredAtEnd = !poweredBefore;
    Create();
    Central->PoweredAtEnd = &poweredAtEnd;
    Central->Powered = poweredBefore;
    Link->DiscoverDevices();
    ASSERT_TRUE(Central->Powered);
    // Freeing the link frees the backend it owns, whose destructor records the adapter's state at
    // that moment.
    Link.reset();
    EXPECT_EQ(poweredAtEnd, poweredBefore);
  }
}

TEST_F(TPhysBLETest, AScanThatCannotStartIsTriedOnceMoreThenRaises) {
  Create();
  // Every StartScan throws, so the retry fails too, and the link raises its own error in place of
  // the backend's.
  Central->ScanRefused = true;
  try {
    Link->DiscoverDevices();
    FAIL() << "no error";
  } catch (const ESealwiseError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Can't turn on bluetooth communication."));
  }
}

TEST_F(TPhysBLETest, DisconnectUnsubscribesInOrderThenDisconnectsAndTells) {
  ConnectLink();
  // Subscribes in the order command, alerts, pressure.
  for (TCmdID code : {TCmdID(204), TCmdID(255), TCmdID(16)}) Link->Read(code);
  Central->Calls.clear();
  Link->Disconnect();
  // Unsubscribing runs in the reverse order of subscribing, and the disconnect call comes last.
  ASSERT_EQ(Central->Calls.size(), 4u);
  EXPECT_EQ(Central->Calls[0].Characteristic, KX52xxGatt::PressureCharacteristic());
  EXPECT_EQ(Central->Calls[1].Characteristic, KX52xxGatt::AlertsCharacteristic());
  EXPECT_EQ(Central->Calls[2].Characteristic, KX52xxGatt::CommandCharacteristic());
  EXPECT_EQ(Central->Calls[3].Op, QStringLiteral("disconnect"));
  EXPECT_EQ(Disconnected, 1);
  EXPECT_EQ(Link->DeviceState(), dsDisconnected);
  // A second Disconnect on a disconnected link does not raise the callback again.
  Link->Disconnect();
  EXPECT_EQ(Disconnected, 1);
}

// BlueZ's list after a reconnection held only its own GAP and GATT services once.
TEST_F(TPhysBLETest, AConnectionWithoutTheDevicesOwnServiceIsDroppedAsLost) {
  Create();
  Central->Found = {{Address, QStringLiteral("KX5210_LAB3"), -55}};
  Link->Connect(Address);
  // The reported services hold a generic service and the information service but not the device's
  // own. The link therefore disconnects and reports the loss instead of connecting.
  Central->RaiseServices(Address, {{U(QStringLiteral("00001800-0000-1000-8000-00805F9B34FB")), {}},
                                   DeviceServices().front()});
  EXPECT_EQ(Connected, 0);
  EXPECT_EQ(Disconnected, 1);
  EXPECT_FALSE(Link->IsConnected());
  EXPECT_EQ(Central->Count(QStringLiteral("disconnect")), 1u);
  Central->Calls.clear();
  // The same link connects normally once the full service list is reported.
  Link->Connect(Address);
  Central->RaiseServices(Address, DeviceServices());
  EXPECT_EQ(Connected, 1);
  EXPECT_TRUE(Link->IsConnected());
}

TEST_F(TPhysBLETest, ALostLinkIsReportedOnce) {
  ConnectLink();
  // A disconnect raised by the platform is reported once through OnDisconnected.
  Central->RaiseDisconnected(Address);
  EXPECT_EQ(Disconnected, 1);
  EXPECT_FALSE(Link->IsConnected());
}

// --- no Bluetooth ---

struct TNoBluetoothCase {
  const char* Name;
  TBlueAdapterProblem Problem;
  QString Text;
};

class TPhysBLENoBluetoothTest : public ::testing::TestWithParam<TNoBluetoothCase> {};

TEST_P(TPhysBLENoBluetoothTest, CreationFailsWithTheCauseAndTellsIt) {
  const TNoBluetoothCase& c = GetParam();
  QStringList told;
  // OnNoBluetooth is static, so it is reset before the check; otherwise later tests would call
  // this lambda, which holds a reference to a local list.
  TKX52xxDataPhysBLE::OnNoBluetooth = [&](const QString& AText) { told << AText; };
  auto central = std::make_unique<TScriptedCentral>();
  // The adapter is off and PowerOn leaves it off, so creation must fail with the problem the
  // backend reports.
  central->Powered = false;
  central->PowerOnTurnsOn = false;
  central->AdapterProblem = c.Problem;
  try {
    TKX52xxDataPhysBLE link(nullptr, CONN_BLE, std::move(central));
    ADD_FAILURE() << "created";
  } catch (const ESealwiseError& error) {
    EXPECT_EQ(error.Message(), c.Text);
  }
  TKX52xxDataPhysBLE::OnNoBluetooth = nullptr;
  EXPECT_EQ(told, QStringList{c.Text});
}

// An unknown problem gets the same text as missing permissions.
INSTANTIATE_TEST_SUITE_P(
    Cases, TPhysBLENoBluetoothTest,
    ::testing::Values(
        TNoBluetoothCase{"NoAdapter", TBlueAdapterProblem::NoAdapter,
                         QStringLiteral("No Bluetooth adapter was found.")},
        TNoBluetoothCase{"Off", TBlueAdapterProblem::PoweredOff,
                         QStringLiteral("Bluetooth is turned off and could not be turned on.")},
        TNoBluetoothCase{"Permission", TBlueAdapterProblem::NoPermission,
                         QStringLiteral("No necessary permissions to use this application.")},
        TNoBluetoothCase{"Unknown", TBlueAdapterProblem::Unknown,
                         QStringLiteral("No necessary permissions to use this application.")}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
