// The air's pace: writes without response reach the peripheral in order, a few per connection
// event, sharing the events with what goes to the central; a request waits for the writes
// before it. Counted in connection events, never in wall-clock time.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "AirClient.h"
#include "KX52xx.Sim.Air.h"

namespace {

const QString Address = QStringLiteral("C4:00:00:00:00:01");
const QString Service = QStringLiteral("0000AAAA-0000-1000-8000-00805F9B34FB");
const QString Characteristic = QStringLiteral("0000BBBB-0000-1000-8000-00805F9B34FB");
constexpr int kPacketsPerInterval = 4;
constexpr int kBurst = 8;
constexpr quint8 kDropLink = 0xDD;

// Notes every write with the connection event it came in; reading gives the count of writes so
// far; writing FF sends a burst of notifications; writing DD drops the link.
class TRecordingPeripheral : public KX52xxSimGattServer {
 public:
  struct TWrite {
    quint8 Byte;
    quint64 Event;
  };

  QString Address() const override { return ::Address; }
  QString Name() const override { return QStringLiteral("Recorder"); }
  QJsonArray Services() const override { return {}; }
  KX52xxSimGattRead Read(const QString&, const QString&) override {
    return {KX52xxSimGatt::kOk, QByteArray(1, char(Writes.size()))};
  }
  int Write(const QString&, const QString&, const QByteArray& data) override {
    if (data == QByteArray::fromHex("FF")) {
      BurstEvent = Air->ConnectionEvents();
      for (int i = 0; i < kBurst; ++i) emit Notification(Service, Characteristic, data);
    } else {
      Writes.push_back({quint8(data.at(0)), Air->ConnectionEvents()});
      if (quint8(data.at(0)) == kDropLink) emit DropLink();
    }
    return KX52xxSimGatt::kOk;
  }
  int SetNotify(const QString&, const QString&, bool) override { return KX52xxSimGatt::kOk; }
  void LinkUp() override {}
  void LinkDown() override {}

  const KX52xxSimAir* Air = nullptr;
  std::vector<TWrite> Writes;
  quint64 BurstEvent = 0;
};

class TSimAirPacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Peripheral.Air = &Air;
    Air.AddPeripheral(&Peripheral);
    ASSERT_TRUE(Air.Listen(Dir.filePath(QStringLiteral("air"))));
    Client = std::make_unique<TAirClient>(Air.ServerName());
    ASSERT_TRUE(Client->IsConnected());
    Client->Send(Msg({{"op", "connect"}, {"address", Address}}));
    ASSERT_FALSE(Client->Await(QStringLiteral("connected")).isEmpty());
  }
  void Write(quint8 byte, bool response) {
    Client->Send(Msg({{"op", "write"},
                      {"address", Address},
                      {"service", Service},
                      {"characteristic", Characteristic},
                      {"data", QString::fromLatin1(QByteArray(1, char(byte)).toHex())},
                      {"response", response},
                      {"id", ++Id}}));
  }
  // The count of writes the peripheral had when the read was handled.
  int ReadCount() {
    Client->Send(Msg({{"op", "read"},
                      {"address", Address},
                      {"service", Service},
                      {"characteristic", Characteristic},
                      {"id", ++Id}}));
    const QJsonObject answer = Client->Await(QStringLiteral("read"), 1, 10000);
    return answer.value("data").toString().toInt(nullptr, 16);
  }
  int MostWritesInOneEvent() const {
    int most = 0;
    for (const auto& write : Peripheral.Writes) {
      int inEvent = 0;
      for (const auto& other : Peripheral.Writes) inEvent += other.Event == write.Event;
      most = std::max(most, inEvent);
    }
    return most;
  }

  QTemporaryDir Dir;
  TRecordingPeripheral Peripheral;  // first: it outlives the air
  KX52xxSimAir Air{KX52xxSimAirOptions{15, kPacketsPerInterval}};
  std::unique_ptr<TAirClient> Client;
  int Id = 0;
};

TEST_F(TSimAirPacingTest, WritesWithoutResponseGoOutInOrderAFewPerConnectionEvent) {
  constexpr int kWrites = 10;
  for (int i = 1; i <= kWrites; ++i) Write(quint8(i), false);
  EXPECT_EQ(ReadCount(), kWrites);  // the read came after them, so it sees them all
  ASSERT_EQ(Peripheral.Writes.size(), size_t(kWrites));
  for (int i = 0; i < kWrites; ++i) EXPECT_EQ(Peripheral.Writes[size_t(i)].Byte, i + 1);
  EXPECT_LE(MostWritesInOneEvent(), kPacketsPerInterval);
  const quint64 events = Peripheral.Writes.back().Event - Peripheral.Writes.front().Event + 1;
  EXPECT_GE(events, quint64((kWrites + kPacketsPerInterval - 1) / kPacketsPerInterval));
}

// The write's answer and the burst of notifications are 9 packets ahead of the writes without
// response: they fill the next two connection events and part of the third.
TEST_F(TSimAirPacingTest, WritesShareTheConnectionEventsWithWhatGoesToTheCentral) {
  Write(0xFF, true);
  for (int i = 1; i <= 4; ++i) Write(quint8(i), false);
  EXPECT_EQ(ReadCount(), 4);
  ASSERT_EQ(Peripheral.Writes.size(), 4u);
  EXPECT_GE(Peripheral.Writes.front().Event, Peripheral.BurstEvent + 3);
  EXPECT_EQ(Client->Messages(QStringLiteral("notification")).size(), size_t(kBurst));
  // The write's answer comes before the notifications the peripheral sent while handling it.
  EXPECT_EQ(QJsonDocument::fromJson(Client->Lines.at(1)).object().value("op").toString(),
            QStringLiteral("written"));
}

// A link the peripheral drops takes the writes still queued for it: they never go out, and the
// central hears of the loss in that connection event rather than after them.
TEST_F(TSimAirPacingTest, WritesQueuedForALostLinkNeverGoOut) {
  for (int i = 1; i <= 40; ++i) Write(i == 5 ? kDropLink : quint8(i), false);
  EXPECT_EQ(Client->Await(QStringLiteral("disconnected")).value("reason").toString(),
            QStringLiteral("link loss"));
  const quint64 told = Air.ConnectionEvents();
  ASSERT_EQ(Peripheral.Writes.size(), 5u);
  EXPECT_LE(told, Peripheral.Writes.back().Event + 1);
  Client->Send(Msg({{"op", "read"},
                    {"address", Address},
                    {"service", Service},
                    {"characteristic", Characteristic},
                    {"id", ++Id}}));
  EXPECT_EQ(Client->Await(QStringLiteral("read")).value("status").toInt(),
            KX52xxSimGatt::kNotConnected);
  EXPECT_EQ(Peripheral.Writes.size(), 5u);
}

}  // namespace
