// The host that drives a controller itself, against a fake controller on the other end of a
// socket pair: its set-up, the advertising set under the server's own address, ACL reassembly
// and flow control, the order of answers and notifications, a dropped link, and junk packets.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <functional>

#include "FakeGattServer.h"
#include "KX52xx.Sim.HciHost.h"

namespace {

constexpr quint16 kConnection = 0x0040;
const QByteArray Central = QByteArray::fromHex(
    "000000"
    "01aa00");  // 00:AA:01:00:00:00

quint16 U16(const QByteArray& data, int at) {
  return static_cast<quint16>(static_cast<quint8>(data.at(at)) |
                              (static_cast<quint8>(data.at(at + 1)) << 8));
}

QByteArray Le16(quint16 value) {
  QByteArray bytes;
  bytes.append(static_cast<char>(value & 0xFF));
  bytes.append(static_cast<char>(value >> 8));
  return bytes;
}

// The controller's end: packets as the kernel's user channel carries them, one per datagram.
class TFakeController {
 public:
  TFakeController() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, FEnds), 0);
  }
  ~TFakeController() { ::close(FEnds[0]); }
  int HostEnd() const { return FEnds[1]; }

  // The next packet from the host, or empty when none comes within ms.
  QByteArray Next(int ms = 2000) {
    const QDeadlineTimer deadline(ms);
    while (true) {
      char buffer[4096];
      const ssize_t read = ::recv(FEnds[0], buffer, sizeof buffer, MSG_DONTWAIT);
      if (read > 0) return QByteArray(buffer, static_cast<int>(read));
      if (read == 0 || deadline.hasExpired()) return {};
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
  }
  // True when the host closed its end.
  bool Closed(int ms = 2000) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      char byte;
      if (::recv(FEnds[0], &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    return false;
  }
  void Send(const QByteArray& packet) {
    ASSERT_EQ(::send(FEnds[0], packet.constData(), static_cast<size_t>(packet.size()), 0),
              packet.size());
  }
  void Event(quint8 code, const QByteArray& parameters) {
    Send(QByteArray(1, '\x04') + static_cast<char>(code) + static_cast<char>(parameters.size()) +
         parameters);
  }
  void Complete(quint16 opcode, const QByteArray& returned) {
    Event(0x0E, QByteArray(1, '\x01') + Le16(opcode) + returned);
  }

  // Answers the set-up's commands as a controller with ACL room for one packet of 27 bytes of
  // LE data; returns them by opcode, with their parameters.
  QList<QPair<quint16, QByteArray>> AnswerSetUp() {
    QList<QPair<quint16, QByteArray>> commands;
    while (true) {
      const QByteArray packet = Next();
      if (packet.size() < 4 || packet.at(0) != '\x01') return commands;
      const quint16 opcode = U16(packet, 1);
      commands << qMakePair(opcode, packet.mid(4));
      if (opcode == 0x1005)
        Complete(opcode, QByteArray::fromHex("00c000000100"
                                             "0000"));
      else if (opcode == 0x2002)
        Complete(opcode, QByteArray::fromHex("001b0001"));
      else
        Complete(opcode, QByteArray(1, '\0'));
      if (opcode == 0x2039) return commands;
    }
  }
  void Connect() {
    Event(0x3E, QByteArray::fromHex("0a00") + Le16(kConnection) + QByteArray::fromHex("0100") +
                    Central + QByteArray(12, '\0') + QByteArray::fromHex("280000002a0000"));
  }
  void Disconnect() { Event(0x05, QByteArray(1, '\0') + Le16(kConnection) + '\x13'); }
  void CompletedPackets(int count) {
    Event(0x13, QByteArray(1, '\x01') + Le16(kConnection) + Le16(static_cast<quint16>(count)));
  }
  // An L2CAP frame on the ATT channel in ACL packets of at most pieceBytes.
  void Att(const QByteArray& pdu, int pieceBytes = 27) {
    const QByteArray frame = Le16(static_cast<quint16>(pdu.size())) + Le16(0x0004) + pdu;
    for (int at = 0; at < frame.size(); at += pieceBytes) {
      const QByteArray piece = frame.mid(at, pieceBytes);
      Send(QByteArray(1, '\x02') + Le16(kConnection | (at == 0 ? 0x2000 : 0x1000)) +
           Le16(static_cast<quint16>(piece.size())) + piece);
    }
  }
  // The next ATT PDU from the host, reassembled, reporting each ACL packet completed; commands
  // before it are answered and noted in ACommands.
  QByteArray AttFromHost(QList<quint16>* ACommands = nullptr) {
    QByteArray frame;
    do {
      const QByteArray packet = Next();
      if (packet.size() >= 4 && packet.at(0) == '\x01') {
        if (ACommands != nullptr) *ACommands << U16(packet, 1);
        Complete(U16(packet, 1), QByteArray(1, '\0'));
        continue;
      }
      if (packet.size() < 5 || packet.at(0) != '\x02') return {};
      EXPECT_EQ(U16(packet, 1) & 0x0FFF, kConnection);
      EXPECT_EQ((U16(packet, 1) >> 12) & 0x3, frame.isEmpty() ? 0 : 1);
      EXPECT_LE(packet.size() - 5, 27);
      frame.append(packet.mid(5));
      CompletedPackets(1);
    } while (frame.size() < 4 || frame.size() < 4 + U16(frame, 0));
    EXPECT_EQ(U16(frame, 2), 0x0004);
    return frame.mid(4);
  }
  // Waits until ACondition holds, for at most ms.
  static bool WaitUntil(const std::function<bool()>& ACondition, int ms = 2000) {
    const QDeadlineTimer deadline(ms);
    while (!ACondition() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ACondition();
  }

 private:
  int FEnds[2] = {-1, -1};
};

class TSimHciHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Host.Start(Controller.HostEnd()));
    SetUpCommands = Controller.AnswerSetUp();
    Controller.Connect();
    ASSERT_TRUE(TFakeController::WaitUntil([this] { return !Connected.isEmpty(); }, 10000));
  }
  QByteArray Exchange(const char* pduHex) {
    Controller.Att(QByteArray::fromHex(pduHex));
    return Controller.AttFromHost().toHex();
  }

  TFakeServer Server;
  TFakeController Controller;
  KX52xxSimHciHost Host{Server, QStringLiteral("hci9")};
  QSignalSpy Registered{&Host, &KX52xxSimHost::Registered};
  QSignalSpy Connected{&Host, &KX52xxSimHost::CentralConnected};
  QSignalSpy Disconnected{&Host, &KX52xxSimHost::CentralDisconnected};
  QList<QPair<quint16, QByteArray>> SetUpCommands;
};

TEST_F(TSimHciHostTest, AdvertisesUnderTheServersOwnAddressAfterAResetAndNamesTheCentral) {
  ASSERT_FALSE(SetUpCommands.isEmpty());
  EXPECT_EQ(SetUpCommands.first().first, 0x0C03);
  QByteArray address;
  for (const auto& command : std::as_const(SetUpCommands))
    if (command.first == 0x2035) address = command.second;
  EXPECT_EQ(address.toHex(),
            "00020001"
            "01aa00");                                             // set 0 at 00:AA:01:01:00:02
  EXPECT_EQ(SetUpCommands.last().second.left(2).toHex(), "0101");  // one set enabled
  EXPECT_EQ(Registered.size(), 1);
  EXPECT_EQ(Connected.first().first().toString(), QStringLiteral("00:AA:01:00:00:00"));
}

TEST_F(TSimHciHostTest, RequestsInPiecesAreAnsweredInPiecesTheControllerHasRoomFor) {
  // The MTU request split after the L2CAP header.
  Controller.Att(QByteArray::fromHex("02f700"), 4);
  EXPECT_EQ(Controller.AttFromHost().toHex(), "03f700");
  // 44 bytes of answer: two ACL packets, the second only once the first was completed.
  Controller.Att(QByteArray::fromHex("08040009000328"));
  const QByteArray first = Controller.Next();
  ASSERT_EQ(first.size(), 5 + 27);
  EXPECT_TRUE(Controller.Next(200).isEmpty());
  Controller.CompletedPackets(1);
  const QByteArray second = Controller.Next();
  ASSERT_EQ(second.size(), 5 + 48 - 27);
  EXPECT_EQ(((U16(second, 1) >> 12) & 0x3), 1);
  EXPECT_EQ((first.mid(5) + second.mid(5)).mid(4, 2).toHex(), "0915");
}

TEST_F(TSimHciHostTest, ANotificationMadeWhileAWriteIsHandledFollowsItsAnswer) {
  EXPECT_EQ(Exchange("1207000100"), "13");
  Server.EchoWrites = true;
  EXPECT_EQ(Exchange("1206000601"), "13");
  EXPECT_EQ(Controller.AttFromHost().toHex(), "1b06000601");
}

TEST_F(TSimHciHostTest, ADroppedLinkLosesTheAnswerAndAdvertisingResumesAfterIt) {
  Server.DropOnWrite = true;
  Controller.Att(QByteArray::fromHex("120600aa"));
  const QByteArray disconnect = Controller.Next();
  EXPECT_EQ(disconnect.toHex(),
            "01060403"
            "4000"
            "13");
  Controller.Event(0x0F, QByteArray::fromHex("0001") + Le16(0x0406));
  Controller.Disconnect();
  const QByteArray enable = Controller.Next();  // no ATT answer came before it
  ASSERT_GE(enable.size(), 5);
  EXPECT_EQ(U16(enable, 1), 0x2039);
  EXPECT_EQ(enable.at(4), '\x01');
  EXPECT_EQ(Disconnected.size(), 1);
}

// A bootloader that took its image answers the last request and then restarts at once: the
// answer and what it notified reach the central before the link ends.
TEST_F(TSimHciHostTest, AStopWhileARequestIsHandledSendsItsAnswerAndNotificationsFirst) {
  EXPECT_EQ(Exchange("1207000100"), "13");
  Server.EchoWrites = true;
  QObject::connect(&Server, &KX52xxSimGattServer::Notification, &Host, [this] { Host.Stop(); });
  Controller.Att(QByteArray::fromHex("1206000604"));
  QList<quint16> commands;
  EXPECT_EQ(Controller.AttFromHost(&commands).toHex(), "13");
  EXPECT_EQ(Controller.AttFromHost(&commands).toHex(), "1b06000604");
  EXPECT_FALSE(commands.contains(0x0406));  // not before what the server said went out
  for (QByteArray packet = Controller.Next(); packet.size() >= 3; packet = Controller.Next()) {
    ASSERT_EQ(packet.at(0), '\x01');  // nothing but commands after
    if (U16(packet, 1) == 0x0406) return;
    Controller.Complete(U16(packet, 1), QByteArray(1, '\0'));
  }
  ADD_FAILURE() << "the link was never ended";
}

// The controller stays the host's between a stop and the next start, so BlueZ cannot take it
// meanwhile; it goes back when the host goes.
TEST_F(TSimHciHostTest, AStopEndsTheLinkAndTheNextStartSetsUpTheSameController) {
  Host.Stop();
  QList<quint16> opcodes;
  while (!opcodes.contains(0x0406)) {  // until the link is ended
    const QByteArray packet = Controller.Next();
    ASSERT_GE(packet.size(), 3);
    opcodes << U16(packet, 1);
    Controller.Complete(U16(packet, 1), QByteArray(1, '\0'));
  }
  EXPECT_TRUE(opcodes.contains(0x2039));  // no more advertising
  Controller.Disconnect();
  EXPECT_FALSE(Controller.Closed(100));
  EXPECT_EQ(Disconnected.size(), 1);

  ASSERT_TRUE(Host.Start());
  const auto again = Controller.AnswerSetUp();
  ASSERT_FALSE(again.isEmpty());
  EXPECT_EQ(again.first().first, 0x0C03);
  EXPECT_TRUE(TFakeController::WaitUntil([this] { return Registered.size() == 2; }));
}

TEST(SimHciHostLifeTest, TheControllerGoesBackWithTheHost) {
  TFakeServer server;
  TFakeController controller;
  auto host = std::make_unique<KX52xxSimHciHost>(server, QStringLiteral("hci9"));
  ASSERT_TRUE(host->Start(controller.HostEnd()));
  controller.AnswerSetUp();
  EXPECT_FALSE(controller.Closed(100));
  host.reset();
  EXPECT_TRUE(controller.Closed());
}

class TSimHciJunkTest : public TSimHciHostTest,
                        public ::testing::WithParamInterface<const char*> {};

// Whatever arrives, the host goes on answering the link's requests.
TEST_P(TSimHciJunkTest, JunkIsDroppedAndTheLinkStillServes) {
  Controller.Send(QByteArray::fromHex(GetParam()));
  EXPECT_EQ(Exchange("0a0c00"), "0b68656c6c6f");
  EXPECT_EQ(Disconnected.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, TSimHciJunkTest,
    ::testing::Values("00",                        // no such packet type
                      "04", "040e", "040eff0001",  // events cut short
                      "043e0b0a00410001",          // a connection event cut short
                      "0413ff400001",              // completed packets for 255 handles
                      "02", "024000",              // ACL without its header
                      "0240000900aabb",            // ACL shorter than it says
                      "0240100300aabbcc",          // a continuation of nothing
                      "024120070003000400020a00",  // another link's frame
                      "0240200400000006"
                      "00",                       // an empty frame on the security channel
                      "024020080004000500120100"  // a signalling request cut short
                      ));

}  // namespace
