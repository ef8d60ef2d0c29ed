// The air of the simulated radio against a scripted central that speaks the protocol by hand.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "AirClient.h"
#include "KX52xx.Sim.BleSession.h"

namespace {

// K and D are the service UUIDs the discover answer is checked against: the simulated device lists
// D first and K second.
const QString K = QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706");
const QString D = QStringLiteral("0000180A-0000-1000-8000-00805F9B34FB");
// Command, Pressure and Alerts are addressed under K, and ModelNumber under D, matching the
// services the tests pair them with.
const QString Command = QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706");
const QString Pressure = QStringLiteral("06FF9E11-0305-2000-8181-1D7A1C6A6706");
const QString Alerts = QStringLiteral("06FF9E21-0305-2000-8181-1D7A1C6A6706");
const QString ModelNumber = QStringLiteral("00002A24-0000-1000-8000-00805F9B34FB");
// The address the simulated peripheral advertises and the requests name. A connect to a different
// address ends in a disconnected message for that address instead.
const QString Address = QStringLiteral("D4:52:10:5E:A1:01");

class TSimAirTest : public ::testing::Test {
 protected:
  // Each test calls this first. It starts a fresh session on a socket inside the temporary
  // directory, connects one client, and waits until the air counts it as a central, so the first
  // request is not sent before the server side has registered it. UserPart becomes the suffix of
  // the advertised name, which the scan test expects to end in _LAB3.
  void StartAir(KX52xxSimAirOptions AAir = {}) {
    KX52xxSimBleOptions options;
    options.Device.UserPart = QStringLiteral("LAB3");
    options.Air = AAir;
    Session = std::make_unique<KX52xxSimBleSession>(options);
    ASSERT_TRUE(Session->Start(Dir.filePath(QStringLiteral("air"))));
    Client = std::make_unique<TAirClient>(Session->SocketPath());
    ASSERT_TRUE(Client->IsConnected());
    ASSERT_TRUE(WaitUntil([this] { return Session->Air().CentralCount() == 1; }));
  }
  // Builds an attribute request for the simulated address. The air echoes the id in its answer, so
  // the tests can match answers to requests and check their order.
  QJsonObject Attribute(const char* AOp, const QString& AService, const QString& AChar, int AId) {
    return Msg({{"op", QString::fromLatin1(AOp)},
                {"address", Address},
                {"service", AService},
                {"characteristic", AChar},
                {"id", AId}});
  }
  // Connects the simulated address and waits for the confirmation; an empty answer from Await
  // counts as failure.
  void ConnectDevice() {
    Client->Send(Msg({{"op", "connect"}, {"address", Address}}));
    ASSERT_FALSE(Client->Await(QStringLiteral("connected")).isEmpty());
  }

  // Members are destroyed in reverse order: the client before the session, and both before the
  // directory that holds the socket path.
  QTemporaryDir Dir;
  std::unique_ptr<KX52xxSimBleSession> Session;
  std::unique_ptr<TAirClient> Client;
};

// The hello answer reports protocol version and adapter power. Adverts repeat while scanning, so
// awaiting the second one shows they keep coming.
TEST_F(TSimAirTest, HelloScanAdvertsAndScanStop) {
  StartAir();
  Client->Send(Msg({{"op", "hello"}, {"version", 1}}));
  const QJsonObject hello = Client->Await(QStringLiteral("hello"));
  EXPECT_EQ(hello.value("version").toInt(), 1);
  EXPECT_TRUE(hello.value("powered").toBool());
  Client->Send(Msg({{"op", "scan"}, {"on", true}}));
  const QJsonObject advert = Client->Await(QStringLiteral("advert"), 2);
  EXPECT_EQ(advert.value("address").toString(), Address);
  EXPECT_EQ(advert.value("name").toString(), QStringLiteral("KX5210_LAB3"));
  EXPECT_LT(advert.value("rssi").toInt(), 0);
  Client->Send(Msg({{"op", "scan"}, {"on", false}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("scan")).value("on").toBool());
  // Counts adverts at the stop, then runs the event loop for 300 ms; any advert sent after the
  // scan stopped would raise the count.
  const size_t adverts = Client->Messages(QStringLiteral("advert")).size();
  ProcessEventsFor(300);
  EXPECT_EQ(Client->Messages(QStringLiteral("advert")).size(), adverts);
  EXPECT_TRUE(Client->AllLinesAreObjects());
}

// Non-JSON text, a JSON array and an unknown op are each answered with one error and counted as
// rejected, while the socket stays open for the valid hello that follows.
TEST_F(TSimAirTest, GarbageAndUnknownOpsAreAnsweredWithErrorsAndTheLinkStays) {
  StartAir();
  Client->SendLine("this is not json");
  Client->SendLine("[1,2,3]");
  Client->Send(Msg({{"op", "teleport"}}));
  Client->Await(QStringLiteral("error"), 3);
  EXPECT_EQ(Client->Messages(QStringLiteral("error")).size(), 3u);
  EXPECT_EQ(Session->Air().RejectedLines(), 3);
  Client->Send(Msg({{"op", "hello"}, {"version", 1}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("hello")).isEmpty());
  EXPECT_TRUE(Client->IsConnected());
}

TEST_F(TSimAirTest, ConnectDiscoverReadAndCommandFrames) {
  StartAir();
  ConnectDevice();
  Client->Send(Msg({{"op", "discover"}, {"address", Address}}));
  const QJsonArray services = Client->Await(QStringLiteral("services")).value("services").toArray();
  ASSERT_EQ(services.size(), 2);
  EXPECT_EQ(services[0].toObject().value("uuid").toString(), D);
  EXPECT_EQ(services[0].toObject().value("characteristics").toArray().size(), 6);
  EXPECT_EQ(services[1].toObject().value("uuid").toString(), K);

  Client->Send(Attribute("read", D, ModelNumber, 7));
  const QJsonObject read = Client->Await(QStringLiteral("read"));
  EXPECT_EQ(read.value("id").toInt(), 7);
  EXPECT_EQ(read.value("status").toInt(), 0);
  // Values travel as hex text; decoding the read's data gives the model number string.
  EXPECT_EQ(QByteArray::fromHex(read.value("data").toString().toLatin1()), QByteArray("KX5210"));

  // Notifications on Command are switched on before the write, because its answer comes back as a
  // notification rather than as the write's result.
  QJsonObject notify = Attribute("notify", K, Command, 8);
  notify.insert("on", true);
  Client->Send(notify);
  EXPECT_EQ(Client->Await(QStringLiteral("notifying")).value("status").toInt(), 0);
  // Battery (8) asked as a frame without checksum: the answer comes framed the same way.
  QJsonObject write = Attribute("write", K, Command, 9);
  write.insert("data", "AA080004");
  // With a response requested, the air sends a written status of its own, apart from the
  // notification that carries the answer.
  write.insert("response", true);
  Client->Send(write);
  EXPECT_EQ(Client->Await(QStringLiteral("written")).value("status").toInt(), 0);
  const QJsonObject answer = Client->Await(QStringLiteral("notification"));
  EXPECT_EQ(answer.value("characteristic").toString(), Command);
  EXPECT_EQ(answer.value("data").toString(), QStringLiteral("AA08000504"));
}

// Before any connect, attribute requests are not errors: each gets its usual read or notifying
// answer, with status 0x0E.
TEST_F(TSimAirTest, RequestsForAPeripheralNotConnectedGetStatus0E) {
  StartAir();
  Client->Send(Attribute("read", D, ModelNumber, 1));
  EXPECT_EQ(Client->Await(QStringLiteral("read")).value("status").toInt(), 0x0E);
  QJsonObject notify = Attribute("notify", K, Pressure, 2);
  notify.insert("on", true);
  Client->Send(notify);
  EXPECT_EQ(Client->Await(QStringLiteral("notifying")).value("status").toInt(), 0x0E);
  Client->Send(Msg({{"op", "connect"}, {"address", "00:00:00:00:00:01"}}));
  EXPECT_EQ(Client->Await(QStringLiteral("disconnected")).value("address").toString(),
            QStringLiteral("00:00:00:00:00:01"));
}

// Right after connecting, nothing is notified for 200 ms. Once Pressure is switched on,
// notifications repeat, and the third one is checked.
TEST_F(TSimAirTest, PressureIsNotifiedOnlyWhileTurnedOn) {
  StartAir();
  ConnectDevice();
  ProcessEventsFor(200);
  EXPECT_TRUE(Client->Messages(QStringLiteral("notification")).empty());
  QJsonObject notify = Attribute("notify", K, Pressure, 1);
  notify.insert("on", true);
  Client->Send(notify);
  const QJsonObject first = Client->Await(QStringLiteral("notification"), 3);
  EXPECT_EQ(first.value("characteristic").toString(), Pressure);
  EXPECT_EQ(first.value("data").toString().size(), 8);  // four bytes
}

TEST_F(TSimAirTest, AlertsAreNotifiedOnTheirCharacteristic) {
  StartAir();
  ConnectDevice();
  QJsonObject notify = Attribute("notify", K, Alerts, 1);
  notify.insert("on", true);
  Client->Send(notify);
  Client->Await(QStringLiteral("notifying"));
  // Starting a seal check on the device behind the peripheral produces the alert notification
  // awaited next.
  Session->Device().StartSealCheck();
  const QJsonObject event = Client->Await(QStringLiteral("notification"));
  EXPECT_EQ(event.value("characteristic").toString(), Alerts);
  EXPECT_TRUE(event.value("data").toString().startsWith(QStringLiteral("11")));  // kind 17
}

// With LinkLossAfterMs set, the link drops without any request from the client. The reported
// reason is link loss, the peripheral is no longer linked, and a new scan finds it advertising
// again.
TEST_F(TSimAirTest, LinkLossEndsTheConnectionAndTheDeviceAdvertisesAgain) {
  KX52xxSimAirOptions air;
  air.LinkLossAfterMs = 200;
  StartAir(air);
  ConnectDevice();
  const QJsonObject lost = Client->Await(QStringLiteral("disconnected"));
  EXPECT_EQ(lost.value("reason").toString(), QStringLiteral("link loss"));
  EXPECT_FALSE(Session->Peripheral().IsLinked());
  Client->Send(Msg({{"op", "scan"}, {"on", true}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("advert")).isEmpty());
}

// An adapter created off with CanPowerOn false reports powered false in hello. It answers a scan
// request with scan off plus an error, and a power-on request with on false.
TEST_F(TSimAirTest, AnAdapterThatIsOffRefusesScansAndMayStayOff) {
  KX52xxSimAirOptions air;
  air.Powered = false;
  air.CanPowerOn = false;
  StartAir(air);
  Client->Send(Msg({{"op", "hello"}, {"version", 1}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("hello")).value("powered").toBool());
  Client->Send(Msg({{"op", "scan"}, {"on", true}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("scan")).value("on").toBool());
  EXPECT_FALSE(Client->Await(QStringLiteral("error")).isEmpty());
  Client->Send(Msg({{"op", "power"}, {"on", true}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("power")).value("on").toBool());
}

TEST_F(TSimAirTest, TheAdapterOffFaultDropsTheLink) {
  StartAir();
  ConnectDevice();
  // The adapter-off fault ends the connection with reason link loss, and a later power-on request
  // is still answered with on false.
  Session->Air().AdapterOff(true);
  EXPECT_EQ(Client->Await(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("link loss"));
  Client->Send(Msg({{"op", "power"}, {"on", true}}));
  EXPECT_FALSE(Client->Await(QStringLiteral("power")).value("on").toBool());
}

// Answers leave at the connection events: at most the packets of one interval per event.
TEST_F(TSimAirTest, AnswersArePacedByTheConnectionInterval) {
  KX52xxSimAirOptions air;
  air.ConnectionIntervalMs = 50;
  air.PacketsPerInterval = 2;
  StartAir(air);
  ConnectDevice();
  for (int id = 0; id < 8; ++id) Client->Send(Attribute("read", D, ModelNumber, id));
  QElapsedTimer clock;
  clock.start();
  // The clock starts once all eight reads are sent. With two answers per 50 ms event, they leave
  // at events 0, 50, 100 and 150 ms apart, so the eighth, id 7, arrives no sooner than 150 ms
  // later.
  ASSERT_EQ(Client->Await(QStringLiteral("read"), 8).value("id").toInt(), 7);
  // Eight answers in pairs need four connection events after the request arrived.
  EXPECT_GE(clock.elapsed(), 3 * 50);
  // Pacing keeps order: the answers arrive in the order their ids were sent.
  for (int id = 0; id < 8; ++id)
    EXPECT_EQ(Client->Messages(QStringLiteral("read"))[size_t(id)].value("id").toInt(), id);
}

// While one central holds the peripheral, a second central's connect fails with reason failed.
// Destroying the first client frees the peripheral, and the second central's retry connects.
TEST_F(TSimAirTest, AGoneCentralFreesItsPeripheralForTheNext) {
  StartAir();
  ConnectDevice();
  TAirClient second(Session->SocketPath());
  second.Send(Msg({{"op", "connect"}, {"address", Address}}));
  EXPECT_EQ(second.Await(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("failed"));
  Client.reset();
  ASSERT_TRUE(WaitUntil([this] { return !Session->Peripheral().IsLinked(); }));
  second.Send(Msg({{"op", "connect"}, {"address", Address}}));
  EXPECT_FALSE(second.Await(QStringLiteral("connected")).isEmpty());
}

}  // namespace
