// The simulated bootloader through the air, against a scripted central.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AirClient.h"
#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.DfuPeripheral.h"

namespace {

const QString Service = QStringLiteral("0000FE59-0000-1000-8000-00805F9B34FB");
const QString ControlPoint = QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50");
const QString Packet = QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50");
const QString Address = QStringLiteral("D4:52:10:5E:A1:02");

class TSimDfuAirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Air.AddPeripheral(&Peripheral);
    ASSERT_TRUE(Air.Listen(Dir.filePath(QStringLiteral("air"))));
    Client = std::make_unique<TAirClient>(Air.ServerName());
    ASSERT_TRUE(Client->IsConnected());
  }
  void Connect(size_t count) {
    Client->Send(Msg({{"op", "connect"}, {"address", Address}}));
    ASSERT_FALSE(Client->Await(QStringLiteral("connected"), count).isEmpty());
  }
  void Write(const QString& characteristic, const QByteArray& hex, bool response) {
    Client->Send(Msg({{"op", "write"}, {"address", Address}, {"service", Service},
                      {"characteristic", characteristic}, {"data", QString::fromLatin1(hex)},
                      {"response", response}, {"id", ++Id}}));
  }
  int Notify() {
    Client->Send(Msg({{"op", "notify"}, {"address", Address}, {"service", Service},
                      {"characteristic", ControlPoint}, {"on", true}, {"id", ++Id}}));
    return Client->Await(QStringLiteral("notifying"), size_t(++Subscriptions))
        .value("status").toInt(-1);
  }
  // Creates, sends and executes the init packet for the image: two answers.
  void SendInitPacketFor(const QByteArray& image) {
    KX52xxSimInitPacket init;
    init.AppSize = quint32(image.size());
    init.Hash = KX52xxSimInitPacket::Sha256(image);
    const QByteArray bytes = init.Encoded();
    ASSERT_LT(bytes.size(), 256);
    Write(ControlPoint, "0101" + QByteArray(1, char(bytes.size())).toHex() + "000000", true);
    Write(Packet, bytes.toHex(), false);
    Write(ControlPoint, "04", true);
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
  EXPECT_EQ(Client->Await(QStringLiteral("written")).value("status").toInt(), 0xFD);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "0601", true);
  EXPECT_EQ(Client->Await(QStringLiteral("written"), 2).value("status").toInt(), 0);
  EXPECT_EQ(Answer(1), QStringLiteral("600601000100000000000000000000"));
}

// The init packet of an 8-byte image "12345678" executed, then half a data object "12" of 4
// bytes before the link is lost: after reconnecting, the device reports what it holds and takes
// the rest.
TEST_F(TSimDfuAirTest, WhatItHoldsSurvivesALostLink) {
  Connect(1);
  ASSERT_EQ(Notify(), 0);
  SendInitPacketFor("12345678");
  Write(ControlPoint, "010204000000", true);
  Write(Packet, "3132", false);
  EXPECT_EQ(Answer(3), QStringLiteral("600101"));
  Air.LoseLinks();
  ASSERT_FALSE(Client->Await(QStringLiteral("disconnected")).isEmpty());

  Connect(2);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "0602", true);
  EXPECT_EQ(Answer(4), QStringLiteral("6006010010000002000000CD44534F"));
  Write(Packet, "3334", false);
  Write(ControlPoint, "04", true);
  EXPECT_EQ(Answer(5), QStringLiteral("600401"));
  EXPECT_EQ(Bootloader.Image(), QByteArray("1234"));
  EXPECT_EQ(Bootloader.ExecutedImageSize(), 4u);
}

// The bootloader drops the link right after executing the data object that holds the image
// "1234": the central is told "link loss" and never sees that Execute answered; on the next link
// the object is executed.
TEST_F(TSimDfuAirTest, ALinkTheBootloaderDropsTakesTheAnswerWithIt) {
  KX52xxSimDfuFaults faults;
  faults.LinkLossAfterExecute = 1;
  Peripheral.SetFaults(faults);
  Connect(1);
  ASSERT_EQ(Notify(), 0);
  SendInitPacketFor("1234");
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
  EXPECT_EQ(Answer(5), QStringLiteral("600408"));
  EXPECT_EQ(Client->Messages(QStringLiteral("written")).size(), 5u);
  EXPECT_FALSE(Peripheral.ArmedFaults().Any());
}

// The init packet of a 4096-byte image, then data object 1 holding all of it sent in 205
// packets as one burst.
class TSimDfuAirObjectTest : public TSimDfuAirTest {
 protected:
  void SetUp() override {
    TSimDfuAirTest::SetUp();
    for (int i = 0; i < 4096; ++i) Object.append(char((i * 13) & 0xFF));
  }
  void SendInitAndObject() {
    Connect(1);
    ASSERT_EQ(Notify(), 0);
    SendInitPacketFor(Object);
    Write(ControlPoint, "010200100000", true);
    ASSERT_EQ(Answer(3), QStringLiteral("600101"));
    EventsBefore = Air.ConnectionEvents();
    for (int at = 0; at < Object.size(); at += 20)
      Write(Packet, Object.mid(at, 20).toHex().toUpper().constData(), false);
  }
  QString ChecksumAnswer(quint32 size) const {
    QByteArray answer = QByteArray::fromHex("600301");
    for (const quint32 value : {size, KX52xxSimBootloader::Crc32(Object.left(int(size)))})
      for (int shift = 0; shift < 32; shift += 8) answer.append(char((value >> shift) & 0xFF));
    return QString::fromLatin1(answer.toHex().toUpper());
  }
  QByteArray Object;
  quint64 EventsBefore = 0;
};

// The packets go out a few per connection event; the checksum asked right after them waits
// for them and covers every one.
TEST_F(TSimDfuAirObjectTest, AChecksumAskedAfterPacketsSeesThemAll) {
  SendInitAndObject();
  Write(ControlPoint, "03", true);
  EXPECT_EQ(Answer(4), ChecksumAnswer(4096));
  const quint64 perEvent = quint64(Air.Options().PacketsPerInterval);
  EXPECT_GE(Air.ConnectionEvents() - EventsBefore, (205 + perEvent - 1) / perEvent);
}

// Half of the 4096-byte image the init packet names is reached by the packet that brings it to
// 2060 bytes: that one is kept, the packets queued behind it are not, and the next link finds
// 2060 bytes.
TEST_F(TSimDfuAirObjectTest, LinkLossAtAPercentageKeepsThePacketThatReachesIt) {
  KX52xxSimDfuFaults faults;
  faults.LinkLossAtPercent = 50;
  Peripheral.SetFaults(faults);
  SendInitAndObject();
  EXPECT_EQ(Client->Await(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("link loss"));
  Connect(2);
  ASSERT_EQ(Notify(), 0);
  Write(ControlPoint, "03", true);
  EXPECT_EQ(Answer(4), ChecksumAnswer(2060));
  EXPECT_EQ(Bootloader.Image(), Object.left(2060));
}

}  // namespace
