// The simulated bootloader through the air, against a scripted central.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AirClient.h"
#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.DfuPeripheral.h"

namespace {

// The DFU service and its two characteristics as the air addresses them. Address is the one the
// peripheral serves under, so every request names it.
const QString Service = QStringLiteral("0000FE59-0000-1000-8000-00805F9B34FB");
const QString ControlPoint = QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50");
const QString Packet = QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50");
const QString Address = QStringLiteral("D4:52:10:5E:A1:02");

// Each test gets a fresh bootloader and peripheral, an air listening on a socket in a temporary
// directory, and a client exchanging JSON messages with it.
class TSimDfuAirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Air.AddPeripheral(&Peripheral);
    ASSERT_TRUE(Air.Listen(Dir.filePath(QStringLiteral("air"))));
    Client = std::make_unique<TAirClient>(Air.ServerName());
    ASSERT_TRUE(Client->IsConnected());
  }
  // count is which "connected" message to wait for, counted over all received so far, so a second
  // link passes 2.
  void Connect(size_t count) {
    Client->Send(Msg({{"op", "connect"}, {"address", Address}}));
    ASSERT_FALSE(Client->Await(QStringLiteral("connected"), count).isEmpty());
  }
  // Each write carries a new id. With response false, no "written" message is expected back.
  void Write(const QString& characteristic, const char* hex, bool response) {
    Client->Send(Msg({{"op", "write"}, {"address", Address}, {"service", Service},
                      {"characteristic", characteristic}, {"data", QString::fromLatin1(hex)},
                      {"response", response}, {"id", ++Id}}));
  }
  int Notify() {
    Client->Send(Msg({{"op", "notify"}, {"address", Address}, {"service", Service},
                      {"characteristic", ControlPoint}, {"on", true}, {"id", ++Id}}));
    // Subscriptions counts the subscriptions made, so the one made after reconnecting waits for
    // the second "notifying" message. Returns its status, or -1 if it has none.
    return Client->Await(QStringLiteral("notifying"), size_t(++Subscriptions))
        .value("status").toInt(-1);
  }
  QString Answer(size_t count) {
    return Client->Await(QStringLiteral("notification"), count).value("data").toString();
  }

  QTemporaryDir Dir;
  KX52xxSimBootloader Bootloader;
  KX52xxSimDfuPeripheral Peripheral{Bootloader, Address};
  KX52xxSimAir Air;
  std::unique_ptr<TAirClient> Client;
  int Id = 0;
  int Subscriptions = 0;
};

TEST_F(TSimDfuAirTest, AdvertisesAsTheBootloaderWithTheDfuService) {
  Client->Send(Msg({{"op", "scan"}, {"on", true}}));
  EXPECT_EQ(Client->Await(QStringLiteral("advert")).value("name").toString(),
            QStringLiteral("Dfu_KX5xxx"));
  Connect(1);
  Client->Send(Msg({{"op", "discover"}, {"address", Address}}));
  const QJsonArray services = Client->Await(QStringLiteral("services")).value("services").toArray();
  ASSERT_EQ(services.size(), 1);
  const QJsonArray characteristics = services[0].toObject().value("characteristics").toArray();
  ASSERT_EQ(characteristics.size(), 2);
  EXPECT_EQ(characteristics[1].toObject().value("properties").toArray(),
            QJsonArray{QStringLiteral("writeWithoutResponse")});
}

TEST_F(TSimDfuAirTest, TheControlPointNeedsItsNotificationsOn) {
  Connect(1);
  Write(ControlPoint, "0601", true);
  // Writing the control point before notifications are on is refused with status 0xFD. After
  // subscribing, the same request succeeds.
  EXPECT_EQ(Client->Await(QStringLiteral("written")).value("status").toInt(), 0xFD);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "0601", true);
  EXPECT_EQ(Client->Await(QStringLiteral("written"), 2).value("status").toInt(), 0);
  EXPECT_EQ(Answer(1), QStringLiteral("600601000100000000000000000000"));
}

// Init packet "123456789" executed, then half a data object "12" of 4 bytes before the link is
// lost: after reconnecting, the device reports what it holds and takes the rest.
TEST_F(TSimDfuAirTest, WhatItHoldsSurvivesALostLink) {
  Connect(1);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "010109000000", true);
  Write(Packet, "313233343536373839", false);
  Write(ControlPoint, "04", true);
  Write(ControlPoint, "010204000000", true);
  Write(Packet, "3132", false);
  // The third notification answers the data object's create, after the init create and the init
  // execute. Packet writes produce no notification.
  EXPECT_EQ(Answer(3), QStringLiteral("600101"));
  // The air drops the link. The bootloader keeps the executed init packet and the two data bytes
  // it received.
  Air.LoseLinks();
  ASSERT_FALSE(Client->Await(QStringLiteral("disconnected")).isEmpty());

  Connect(2);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "0602", true);
  // The select answer on the new link tells the central how much it holds, so only the missing two
  // bytes are sent.
  EXPECT_EQ(Answer(4), QStringLiteral("6006010010000002000000CD44534F"));
  Write(Packet, "3334", false);
  Write(ControlPoint, "04", true);
  EXPECT_EQ(Answer(5), QStringLiteral("600401"));
  EXPECT_EQ(Bootloader.Image(), QByteArray("1234"));
  EXPECT_EQ(Bootloader.ExecutedImageSize(), 4u);
}

// The bootloader drops the link right after executing the data object: the central is told
// "link loss" and never sees that Execute answered; on the next link the object is executed.
TEST_F(TSimDfuAirTest, ALinkTheBootloaderDropsTakesTheAnswerWithIt) {
  KX52xxSimDfuFaults faults;
  // Arms a link drop right after the first data object is executed.
  faults.LinkLossAfterExecute = 1;
  Peripheral.SetFaults(faults);
  Connect(1);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "010109000000", true);
  Write(Packet, "313233343536373839", false);
  Write(ControlPoint, "04", true);
  Write(ControlPoint, "010204000000", true);
  Write(Packet, "31323334", false);
  Write(ControlPoint, "04", true);
  EXPECT_EQ(Client->Await(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("link loss"));

  Connect(2);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "0602", true);
  EXPECT_EQ(Answer(4), QStringLiteral("6006010010000004000000A3E0E39B"));
  Write(ControlPoint, "04", true);
  // Execute is sent again on the new link, and its answer is checked as the bootloader gives it.
  EXPECT_EQ(Answer(5), QStringLiteral("600408"));
  // Five confirmations: three on the first link, because the final Execute's confirmation was lost
  // with the link, and two on the second.
  EXPECT_EQ(Client->Messages(QStringLiteral("written")).size(), 5u);
  // The fault fired once and is no longer armed.
  EXPECT_FALSE(Peripheral.ArmedFaults().Any());
}

}  // namespace
