// The simulated radio's central, against our own air and against a scripted one.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "KX52xx.Sim.BleSession.h"
#include "ScriptedAir.h"
#include "SealwiseError.h"
#include "Vek.SimRadio.h"

namespace {

// The canonical uppercase form that the central reports and sends, whatever case it was given.
const QString Address = QStringLiteral("D4:52:10:5E:A1:01");
const QBluetoothUuid K(QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid D(QStringLiteral("0000180A-0000-1000-8000-00805F9B34FB"));
const QBluetoothUuid Command(QStringLiteral("06FF9E31-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid Pressure(QStringLiteral("06FF9E11-0305-2000-8181-1D7A1C6A6706"));
const QBluetoothUuid Serial(QStringLiteral("00002A25-0000-1000-8000-00805F9B34FB"));

// --- against the simulator's air ---

class TSimRadioAirTest : public ::testing::Test {
 protected:
  // Each test gets a fresh session with serial SN-42, serving its air in the test's own folder,
  // and a central on that socket.
  void SetUp() override {
    KX52xxSimBleOptions options;
    options.Device.SerialNumber = QStringLiteral("SN-42");
    Session = std::make_unique<KX52xxSimBleSession>(options);
    ASSERT_TRUE(Session->Start(Dir.filePath(QStringLiteral("air"))));
    Central = std::make_unique<TSimRadioCentral>(Session->SocketPath());
  }
  void ConnectDevice() {
    QSignalSpy connected(Central.get(), &TBlueCentral::Connected);
    QSignalSpy services(Central.get(), &TBlueCentral::ServicesDiscovered);
    // The connect uses the lowercase address, while discovery uses uppercase.
    Central->ConnectDevice(Address.toLower());
    Central->DiscoverServices(Address);  // before the link is up: waits for it
    ASSERT_TRUE(connected.wait(3000));
    // Services may already have been reported by the time the connection wait returns, hence the
    // count check before waiting.
    ASSERT_TRUE(services.count() > 0 || services.wait(3000));
    // Argument 1 of the first ServicesDiscovered signal holds the service list.
    Services = services.first().at(1).value<QList<TBlueServiceInfo>>();
  }

  QTemporaryDir Dir;
  std::unique_ptr<KX52xxSimBleSession> Session;
  std::unique_ptr<TSimRadioCentral> Central;
  QList<TBlueServiceInfo> Services;
};

TEST_F(TSimRadioAirTest, ThePoweredAirIsReachedAndScannedWithItsAddressAndName) {
  EXPECT_TRUE(Central->IsAirReachable());
  EXPECT_TRUE(Central->IsPoweredOn());
  EXPECT_EQ(Central->Problem(), TBlueAdapterProblem::None);
  QSignalSpy found(Central.get(), &TBlueCentral::DeviceDiscovered);
  QSignalSpy finished(Central.get(), &TBlueCentral::ScanFinished);
  // A 400 ms scan must finish exactly once. The device may be reported several times but is listed
  // once.
  Central->StartScan(400);
  ASSERT_TRUE(finished.wait(3000));
  EXPECT_EQ(finished.count(), 1);
  ASSERT_GE(found.count(), 1);
  ASSERT_EQ(Central->FoundDevices().size(), 1);
  EXPECT_EQ(Central->FoundDevices().first().Address, Address);
  EXPECT_EQ(Central->FoundDevices().first().Name, QStringLiteral("KX5210_SIM"));
}

TEST_F(TSimRadioAirTest, ConnectionServicesReadsWritesAndNotifications) {
  ConnectDevice();
  // Two services, the second being K with three characteristics; the third of them is Command,
  // with write and notify.
  ASSERT_EQ(Services.size(), 2);
  EXPECT_EQ(Services[1].Uuid, K);
  const auto& own = Services[1].Characteristics;
  ASSERT_EQ(own.size(), 3);
  EXPECT_EQ(own[2].Uuid, Command);
  EXPECT_EQ(own[2].Properties, bpWrite | bpNotify);

  QSignalSpy read(Central.get(), &TBlueCentral::CharacteristicRead);
  Central->ReadCharacteristic(Address, D, Serial);
  ASSERT_TRUE(read.wait(3000));
  // In CharacteristicRead, argument 3 is the data and argument 5 is false for a read answer.
  // Argument 4 is 0 here.
  EXPECT_EQ(read.last().at(3).toByteArray(), QByteArray("SN-42"));
  EXPECT_EQ(read.last().at(4).toInt(), 0);
  EXPECT_FALSE(read.last().at(5).toBool());

  QSignalSpy notifying(Central.get(), &TBlueCentral::NotifyChanged);
  Central->SetNotify(Address, K, Command, true);
  ASSERT_TRUE(notifying.wait(3000));
  QSignalSpy written(Central.get(), &TBlueCentral::CharacteristicWritten);
  // Cleared so that the first entry after the write is its answer.
  read.clear();
  Central->WriteCharacteristic(Address, K, Command, QByteArray::fromHex("AA020004"), true);
  ASSERT_TRUE(written.wait(3000));
  ASSERT_TRUE(read.count() > 0 || read.wait(3000));
  EXPECT_TRUE(read.first().at(5).toBool());  // a notification
  // The answer arrives as a notification; only its first four bytes are compared.
  EXPECT_EQ(read.first().at(3).toByteArray().left(4), QByteArray::fromHex("AA020014"));

  QSignalSpy gone(Central.get(), &TBlueCentral::Disconnected);
  Central->DisconnectDevice(Address);
  ASSERT_TRUE(gone.wait(3000));
  // The disconnection carries the address in uppercase.
  EXPECT_EQ(gone.first().at(0).toString(), Address);
}

TEST_F(TSimRadioAirTest, TheAirGoingAwayLosesTheLinkAndTheAdapter) {
  ConnectDevice();
  QSignalSpy gone(Central.get(), &TBlueCentral::Disconnected);
  // Destroying the session closes the air. The central then reports the link lost, is no longer
  // powered, throws on PowerOn and reports NoAdapter.
  Session.reset();
  ASSERT_TRUE(gone.wait(3000));
  EXPECT_FALSE(Central->IsPoweredOn());
  EXPECT_THROW(Central->PowerOn(), ESealwiseError);
  EXPECT_EQ(Central->Problem(), TBlueAdapterProblem::NoAdapter);
}

// --- against a scripted air ---

TEST(TSimRadioScriptedTest, NoAirMeansNoAdapter) {
  QTemporaryDir dir;
  // A path that nothing listens on.
  TSimRadioCentral central(dir.filePath(QStringLiteral("nothing-here")));
  EXPECT_FALSE(central.IsPoweredOn());
  EXPECT_EQ(central.Problem(), TBlueAdapterProblem::NoAdapter);
  EXPECT_THROW(central.StartScan(100), ESealwiseError);
}

TEST(TSimRadioScriptedTest, AnAdapterThatIsOffIsTurnedOnOnRequest) {
  TScriptedAir air;
  // The scripted air reports powered false in its hello. PowerOn must send one power request, and
  // the automatic answer turns the adapter on before PowerOn returns.
  air.Powered = false;
  TSimRadioCentral central(air.Path());
  EXPECT_TRUE(central.IsAirReachable());
  EXPECT_FALSE(central.IsPoweredOn());
  EXPECT_EQ(central.Problem(), TBlueAdapterProblem::PoweredOff);
  central.PowerOn();
  EXPECT_TRUE(central.IsPoweredOn());
  ASSERT_EQ(air.Of("power").size(), 1u);
  EXPECT_TRUE(air.Of("power").front().value("on").toBool());
}

TEST(TSimRadioScriptedTest, GarbageLinesAndAirErrorsDoNotDisturbTheLink) {
  TScriptedAir air;
  TSimRadioCentral central(air.Path());
  QSignalSpy connected(&central, &TBlueCentral::Connected);
  QSignalSpy read(&central, &TBlueCentral::CharacteristicRead);
  central.ConnectDevice(Address);
  ASSERT_TRUE(air.AwaitOp("connect"));
  // Of the malformed lines sent, the central counts three as rejected and answers each with an
  // error to the air. The air's own error op is counted separately in AirErrors, and the extra
  // member on connected is tolerated.
  air.SendLine("garbage, not JSON");
  air.SendLine("[\"an\",\"array\"]");
  air.Send({{"op", "error"}, {"message", "something went wrong"}});
  air.Send({{"op", "warp"}});
  air.Send({{"op", "connected"}, {"address", Address}, {"extra", 5}});
  ASSERT_TRUE(connected.wait(3000));
  // A notification with data that is not hexadecimal is no notification.
  air.Send({{"op", "notification"}, {"address", Address}, {"service", K.toString()},
            {"characteristic", Pressure.toString()}, {"data", "XYZ1"}});
  air.Send({{"op", "notification"}, {"address", Address},
            {"service", "06FF9E00-0305-2000-8181-1D7A1C6A6706"},
            {"characteristic", "06FF9E11-0305-2000-8181-1D7A1C6A6706"}, {"data", "000004D2"}});
  ASSERT_TRUE(read.wait(3000));
  // Only the notification with hexadecimal data reaches CharacteristicRead.
  EXPECT_EQ(read.count(), 1);
  EXPECT_EQ(read.first().at(3).toByteArray(), QByteArray::fromHex("000004D2"));
  EXPECT_EQ(central.AirErrors(), 1);
  ASSERT_TRUE(air.AwaitOp("error", 3));
  EXPECT_EQ(central.RejectedLines(), 3);
  EXPECT_TRUE(central.IsAirReachable());
}

TEST(TSimRadioScriptedTest, AnswersSplitAcrossWritesAreJoined) {
  TScriptedAir air;
  TSimRadioCentral central(air.Path());
  QSignalSpy connected(&central, &TBlueCentral::Connected);
  central.ConnectDevice(Address);
  ASSERT_TRUE(air.AwaitOp("connect"));
  const QByteArray line = "{\"op\":\"connected\",\"address\":\"D4:52:10:5E:A1:01\"}";
  // The line is split after byte 10. The 50 ms of events show that nothing is emitted for a
  // partial line, and no error goes back once it is complete.
  air.SendRaw(line.left(10));
  ProcessEventsFor(50);
  EXPECT_EQ(connected.count(), 0);
  air.SendRaw(line.mid(10) + "\n");
  ASSERT_TRUE(connected.wait(3000));
  EXPECT_TRUE(air.Of("error").empty());
}

// The confirmation of an earlier scan's stop must not end the scan that follows it.
TEST(TSimRadioScriptedTest, ALateScanStopDoesNotEndTheNextScan) {
  TScriptedAir air;
  TSimRadioCentral central(air.Path());
  QSignalSpy finished(&central, &TBlueCentral::ScanFinished);
  central.StartScan(100);
  ASSERT_TRUE(finished.wait(3000));
  central.StartScan(5000);
  // The stale stop confirmation arrives after the second scan has started, and the count stays at
  // 1. A later unsolicited stop does end the scan.
  air.Send({{"op", "scan"}, {"on", false}});  // answers the first stop
  air.Send({{"op", "advert"}, {"address", Address}, {"name", "KX5211 lab"}, {"rssi", -60}});
  QSignalSpy found(&central, &TBlueCentral::DeviceDiscovered);
  ASSERT_TRUE(found.wait(3000));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(central.FoundDevices().size(), 1);
  // The air ending a scan itself (its adapter went off) ends it.
  air.Send({{"op", "scan"}, {"on", false}});
  ASSERT_TRUE(finished.wait(3000));
  EXPECT_EQ(finished.count(), 2);
}

TEST(TSimRadioScriptedTest, LosingTheSocketLosesEveryLinkAndTheScan) {
  TScriptedAir air;
  TSimRadioCentral central(air.Path());
  QSignalSpy connected(&central, &TBlueCentral::Connected);
  central.ConnectDevice(Address);
  ASSERT_TRUE(air.AwaitOp("connect"));
  air.Send({{"op", "connected"}, {"address", Address}});
  ASSERT_TRUE(connected.wait(3000));
  central.StartScan(5000);
  QSignalSpy gone(&central, &TBlueCentral::Disconnected);
  QSignalSpy finished(&central, &TBlueCentral::ScanFinished);
  // Dropping the socket must end both the connected link and the running scan, and powered turns
  // false.
  air.Drop();
  ASSERT_TRUE(gone.wait(3000));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(central.IsPoweredOn());
}

TEST(TSimRadioScriptedTest, RequestsCarryTheProtocolsMembers) {
  TScriptedAir air;
  TSimRadioCentral central(air.Path());
  // A lowercase address and lowercase hex go in. The request carries the address and data in
  // uppercase, the service without braces, response false and a numeric id. The hello sent on
  // connecting has version 1.
  central.WriteCharacteristic(QStringLiteral("d4:52:10:5e:a1:01"), K, Command,
                              QByteArray::fromHex("aa14000601ff"), false);
  ASSERT_TRUE(air.AwaitOp("write"));
  const QJsonObject write = air.Of("write").front();
  EXPECT_EQ(write.value("address").toString(), Address);
  EXPECT_EQ(write.value("service").toString(),
            QStringLiteral("06FF9E00-0305-2000-8181-1D7A1C6A6706"));
  EXPECT_EQ(write.value("data").toString(), QStringLiteral("AA14000601FF"));
  EXPECT_FALSE(write.value("response").toBool());
  EXPECT_TRUE(write.value("id").isDouble());
  EXPECT_EQ(air.Of("hello").front().value("version").toInt(), 1);
}

}  // namespace
