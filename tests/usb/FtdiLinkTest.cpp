/*
 * Tests TKX52xxDataPhysFTDI, the serial link to a KX52xx device, against a pseudo-terminal peer
 * registered as an extra port. The fixture routes the link's callbacks into counters and a list of
 * dispatched frames. Its responder records every frame the link writes in FFrames and answers the
 * name request the link sends while connecting. A typical test discovers ports and connects as a
 * given device name. It then writes bytes from the peer or sends commands, and checks what was
 * dispatched, what went out, and the link's state and events. Cases cover name checking, command
 * framing and priority, splitting of damaged or fragmented input, pressure polling, lost ports,
 * disconnection and quitting.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <random>

#include "KX52xx.Data.Phys.FTDI.h"
#include "PtyPeer.h"
#include "SealwiseError.h"
#include "TestWait.h"
#include "Vek.CRC.h"

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The layout SurvivedIntact checks: byte 0 is the start byte AA, byte 1 the code, byte 2 the
// checksum and byte 3 the whole frame length. These two frames are codes 2 and 16 with no payload.
const QByteArray kNameRequest = Hex("aa028404");
const QByteArray kPressureRequest = Hex("aa10ac04");

// One dispatched frame: its code and payload, kept in arrival order.
struct TDataEvent {
  TCmdID Code;
  QByteArray Payload;
};

// The USB link against a pseudo-terminal whose far side answers the name request (or not) and
// records every frame the link writes.
class FtdiLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FPeer.IsValid());
    // The slave side of the pseudo-terminal becomes a port discovery can list.
    TComPortDevices::AddExtraPort(FPeer.SlavePath());
    FLink = std::make_shared<TKX52xxDataPhysFTDI>(nullptr, CONN_FTDI);
    FLink->SetOnConnected([this](IKX52xxDataPhys* sender) {
      EXPECT_EQ(sender, FLink.get());
      ++FConnected;
    });
    FLink->SetOnDisconnected([this](IKX52xxDataPhys* sender) {
      EXPECT_EQ(sender, FLink.get());
      // The disconnect event must reach the application's main thread whichever thread noticed the
      // loss.
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      ++FDisconnected;
    });
    FLink->SetOnDataReaded(
        [this](IKX52xxDataPhys*, const TDateTime& at, TCmdID code, const QByteArray& data) {
          EXPECT_TRUE(at.isValid());
          FData.append({code, data});
        });
    FLink->SetOnDiscoveredDevices([this](IKX52xxDataPhys*, const TDeviceDictionary& devices) {
      FDevices = devices;
      ++FDiscoveries;
    });
    // The peer hands each block it receives to Answer and writes back what Answer returns.
    FPeer.SetResponder([this](const QByteArray& received) { return Answer(received); });
  }

  // The link is destroyed before its port is unregistered.
  void TearDown() override {
    FLink.reset();
    TComPortDevices::RemoveExtraPort(FPeer.SlavePath());
  }

  // Blocks may split frames, so bytes collect in FPending and TakeFrames removes only the complete
  // ones. Only a name request gets an answer, and only while FName is set; an empty name means the
  // device stays silent.
  QByteArray Answer(const QByteArray& received) {
    FPending += received;
    QByteArray answer;
    for (const QByteArray& frame : TakeFrames(FPending)) {
      FFrames.append(frame);
      if (frame == kNameRequest && !FName.isEmpty()) answer += NameAnswer();
    }
    if (FNameSplitAt > 0 && answer.size() > FNameSplitAt) {
      // The rest comes in a later block, as from a converter that cut the answer.
      const QByteArray rest = answer.mid(FNameSplitAt);
      // Tied to FLater, so a write still pending when the fixture is destroyed is dropped by Qt.
      QTimer::singleShot(60, &FLater, [this, rest] { FPeer.Write(rest); });
      answer.truncate(FNameSplitAt);
    }
    return answer;
  }

  // What the device sends for the name request: FBeforeName, then the answer, its name's
  // fifth character damaged in the first FCorruptedNames answers.
  QByteArray NameAnswer() {
    // The name goes back under code 2, the code of the request.
    QByteArray answer = DeviceFrame(2, FName);
    if (FCorruptedNames > 0) {
      --FCorruptedNames;
      // Index 8 is the fifth name byte after the four header bytes; the checksum no longer
      // matches.
      answer[8] = 'X';
    }
    return FBeforeName + answer;
  }

  void Discover() {
    // 20 ms instead of the default of six to eight seconds, so tests discover quickly.
    FLink->SetDiscoverIntervalMs(20);
    FLink->DiscoverDevices();
    ASSERT_TRUE(WaitUntil([&] { return FLink->DeviceState() == dsDiscovered; }));
  }

  void ConnectAs(const QByteArray& name) {
    FName = name;
    Discover();
    FLink->Connect(FPeer.SlavePath());
    // Connect returns only after the name exchange, so the state can be checked at once.
    ASSERT_EQ(FLink->DeviceState(), dsConnected);
  }

  // The frames written since the last call, pressure requests left out.
  QList<QByteArray> CommandsSent() {
    QList<QByteArray> commands;
    // Taking FFrames empties it, so the next call sees only frames written after this one.
    for (const QByteArray& frame : std::exchange(FFrames, {})) {
      if (frame != kPressureRequest) commands.append(frame);
    }
    return commands;
  }

  // Counts only frames recorded since FFrames was last emptied.
  int PressureRequestsSent() const { return int(FFrames.count(kPressureRequest)); }

  TPtyPeer FPeer;
  std::shared_ptr<TKX52xxDataPhysFTDI> FLink;
  QObject FLater;  // context of the delayed writes
  QByteArray FName;
  QByteArray FBeforeName;
  // Below 1, the name answer goes out in one block.
  int FNameSplitAt = -1;
  // Counts down with each corrupted name answer.
  int FCorruptedNames = 0;
  // Bytes of an unfinished frame, kept until the rest arrives.
  QByteArray FPending;
  QList<QByteArray> FFrames;
  QList<TDataEvent> FData;
  TDeviceDictionary FDevices;
  int FConnected = 0;
  int FDisconnected = 0;
  int FDiscoveries = 0;
};

struct TNameCase {
  const char* Title;
  QByteArray Name;
  // The ID the link must report for Name.
  QString DeviceID;
};

class FtdiLinkName : public FtdiLink, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(FtdiLinkName, AcceptsADeviceWhoseNameBeginsWithKX52) {
  ConnectAs(GetParam().Name);
  EXPECT_EQ(FConnected, 1);
  EXPECT_EQ(FLink->DeviceID(), GetParam().DeviceID);
  EXPECT_TRUE(FLink->IsConnected());
  EXPECT_EQ(FPeer.SlaveOpenings(), 2);
  // The name request is the first frame the link writes on a new connection.
  EXPECT_EQ(FFrames.first(), kNameRequest);
}

// The name may be in any case and may end in zero padding; the ID is its first six characters in
// upper case.
INSTANTIATE_TEST_SUITE_P(
    FtdiLink, FtdiLinkName,
    ::testing::Values(TNameCase{"UpperCase", "KX5210_SIM", "KX5210"},
                      TNameCase{"LowerCase", "kx5211 and more", "KX5211"},
                      TNameCase{"NameFieldEndsAtPadding", QByteArray("KX5220\0\0", 8), "KX5220"}),
    [](const auto& info) { return std::string(info.param.Title); });

TEST_F(FtdiLink, RefusesAnotherDeviceAfterTwoTriesWithThePortClosedAndNoEvent) {
  FName = "AB1234_XYZ";
  Discover();
  FLink->Connect(FPeer.SlavePath());

  EXPECT_EQ(FLink->DeviceState(), dsDisconnected);
  // With a foreign name the request is sent twice, then the link gives up.
  EXPECT_EQ(FFrames, (QList<QByteArray>{kNameRequest, kNameRequest}));
  EXPECT_FALSE(FLink->IsConnected());
  // The port is closed again after the refusal, and no event is raised.
  EXPECT_EQ(FPeer.SlaveOpenings(), 1);
  EXPECT_EQ(FConnected, 0);
  EXPECT_EQ(FDisconnected, 0);
  EXPECT_TRUE(FLink->DeviceID().isEmpty());
}

TEST_F(FtdiLink, APortThatCannotBeOpenedRaisesCantOpenPortAndLeavesItDisconnected) {
  const QString path = QStringLiteral("/nonexistent/ttyUSB9");
  // Registered only long enough to be discovered; the path never exists, so opening it must fail.
  TComPortDevices::AddExtraPort(path);
  Discover();
  TComPortDevices::RemoveExtraPort(path);
  try {
    FLink->Connect(path);
    FAIL() << "connected to a port that does not exist";
  } catch (const ESealwiseError& e) {
    EXPECT_EQ(e.Message(), "Can't open port /nonexistent/ttyUSB9");
  }
  EXPECT_EQ(FLink->DeviceState(), dsDisconnected);
  EXPECT_EQ(FConnected + FDisconnected, 0);
}

TEST_F(FtdiLink, ConnectNeedsTheExactPortName) {
  FName = "KX5210_SIM";
  Discover();
  // An upper-cased path matches no discovered port, so nothing is opened or written and the link
  // stays discovered.
  FLink->Connect(FPeer.SlavePath().toUpper());
  EXPECT_EQ(FLink->DeviceState(), dsDiscovered);
  EXPECT_TRUE(FFrames.isEmpty());
}

TEST_F(FtdiLink, FramesCommandsAndPutsWriteNowAheadOfTheQueue) {
  ConnectAs("KX5210_SIM");
  // Discards the name request from connecting.
  CommandsSent();
  // A 16-bit value goes out high byte first: length 6, payload 12 34.
  FLink->Write(5, quint16(0x1234));
  FLink->Write(6, qint32(-1));
  // An empty string becomes a frame with no payload.
  FLink->Write(15, QString());
  FLink->WriteNow(241, Hex("01020304"));
  // Pressure polling goes on meanwhile, so only the other frames are counted.
  ASSERT_TRUE(WaitUntil([&] {
    return FFrames.size() - PressureRequestsSent() >= 4;
  }));
  const QList<QByteArray> sent = CommandsSent();
  const QByteArray now = KX52xxFrame::Build(241, Hex("01020304"));
  const QByteArray integer = KX52xxFrame::Build(6, Hex("ffffffff"));
  const QByteArray emptyText = KX52xxFrame::Build(15, {});
  ASSERT_EQ(sent.size(), 4);
  // Each exactly once, so an order check cannot pass on a missing frame (index -1).
  for (const QByteArray& frame : {Hex("aa05c1061234"), now, integer, emptyText}) {
    EXPECT_EQ(sent.count(frame), 1) << frame.toHex().toStdString();
  }
  // The worker may have taken the first write already; WriteNow still goes before the rest.
  EXPECT_LE(sent.indexOf(now), 1);
  EXPECT_LT(sent.indexOf(now), sent.indexOf(integer));
  EXPECT_LT(sent.indexOf(integer), sent.indexOf(emptyText));
}

TEST_F(FtdiLink, DispatchesOnlyGoodFramesAndDropsCodeZero) {
  ConnectAs("KX5210_SIM");
  // Two stray bytes, a code 0 frame and two pressure frames differing only in the checksum byte,
  // of which only one can pass, then two good answers.
  FPeer.Write(Hex("0011") + DeviceFrame(0, Hex("01")) + Hex("aa100008000001f4") +
              Hex("aa100108000001f4") + DeviceFrame(9, Hex("a1b2c3d4e5f6")) + DeviceFrame(8, {}));
  ASSERT_TRUE(WaitUntil([&] { return FData.size() >= 3; }));
  // Time for anything dispatched late to show up, so the count of 3 is final.
  ProcessEventsFor(250);
  ASSERT_EQ(FData.size(), 3);
  EXPECT_EQ(FData[0].Code, 16);
  EXPECT_EQ(FData[0].Payload, Hex("000001f4"));
  EXPECT_EQ(FData[1].Code, 9);
  EXPECT_EQ(FData[1].Payload, Hex("a1b2c3d4e5f6"));
  EXPECT_EQ(FData[2].Code, 8);
  EXPECT_TRUE(FData[2].Payload.isEmpty());
}

// What the splitter must take from a damaged stream: the frames whose start, length and
// checksum survived, without code 0.
bool SurvivedIntact(const QByteArray& frame) {
  // The checksum is computed over the frame with its own byte set to FF.
  QByteArray check = frame;
  check[2] = char(0xFF);
  return quint8(frame[0]) == 0xAA && quint8(frame[3]) == frame.size() && frame[1] != 0 &&
         CRC8(check, 0, int(check.size())) == quint8(frame[2]);
}

TEST_F(FtdiLink, ACorruptedStreamDispatchesExactlyTheFramesWhoseChecksumHolds) {
  ConnectAs("KX5210_SIM");
  // A fixed seed makes the stream, and with it the expected frames, the same on every run.
  std::mt19937 rng(5220);
  QByteArray stream;
  QList<QByteArray> expected;
  for (int n = 0; n < 400; ++n) {
    // Payloads of 0 to 20 bytes, and codes from the whole byte range.
    QByteArray payload(int(rng() % 21), '\0');
    for (char& byte : payload) byte = char(rng());
    QByteArray frame = DeviceFrame(quint8(rng()), payload);
    for (char& byte : frame) {
      // Each byte has a 5% chance of change; XOR with 1 to 255 always alters it.
      if (rng() % 100 < 5) byte = char(quint8(byte) ^ quint8(1 + rng() % 255));
    }
    if (SurvivedIntact(frame)) expected.append(frame);
    stream += frame;
  }
  // Bounds that show the seed gives a real mix of intact and damaged frames.
  ASSERT_GT(expected.size(), 150);
  ASSERT_LT(expected.size(), 380);

  FPeer.Write(stream);
  ASSERT_TRUE(WaitUntil([&] { return FData.size() >= expected.size(); }));
  ProcessEventsFor(300);
  QList<QByteArray> dispatched;
  // Rebuilt frames are compared whole and in order with the intact ones.
  for (const TDataEvent& event : FData) dispatched.append(DeviceFrame(event.Code, event.Payload));
  EXPECT_EQ(dispatched, expected);
}

TEST_F(FtdiLink, PollsThePressureWithAtMostOneRequestWaiting) {
  ConnectAs("KX5210_SIM");
  // Long enough for an unbounded poll (100 requests a second against 20 sent) to pile up.
  ProcessEventsFor(1000);
  // Polling must have started on its own after connecting.
  EXPECT_GE(PressureRequestsSent(), 10);
  FFrames.clear();

  FLink->Read(8);
  const QByteArray battery = KX52xxFrame::Build(8, {});
  ASSERT_TRUE(WaitUntil([&] { return FFrames.contains(battery); }));
  // Ahead of it at most the request being handed over and the one waiting.
  EXPECT_LE(FFrames.indexOf(battery), 2);
  EXPECT_EQ(FFrames.mid(0, FFrames.indexOf(battery)).count(kPressureRequest),
            FFrames.indexOf(battery));
}

TEST_F(FtdiLink, ALostPortIsLetGoWithOneEventAndARepluggedDeviceConnectsAsOnFirstUse) {
  ConnectAs("KX5210_SIM");
  // Closing the master side takes the port away from the link, as an unplugged cable does.
  FPeer.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return FDisconnected == 1; }));
  EXPECT_EQ(FLink->DeviceState(), dsDisconnected);
  EXPECT_FALSE(FLink->IsConnected());
  // A Disconnect after the loss must not raise a second event.
  FLink->Disconnect();
  EXPECT_EQ(FDisconnected, 1);

  // The cable goes back in: the converter comes up as a new terminal.
  TPtyPeer replugged;
  ASSERT_TRUE(replugged.IsValid());
  replugged.SetResponder([this](const QByteArray& received) { return Answer(received); });
  TComPortDevices::AddExtraPort(replugged.SlavePath());
  FFrames.clear();
  Discover();
  // Discovery lists the new terminal under its path.
  EXPECT_EQ(FDevices.value(replugged.SlavePath()), replugged.SlavePath());
  FLink->Connect(replugged.SlavePath());
  TComPortDevices::RemoveExtraPort(replugged.SlavePath());
  EXPECT_EQ(FLink->DeviceState(), dsConnected);
  EXPECT_EQ(FConnected, 2);
  EXPECT_EQ(FFrames.first(), kNameRequest);
  FLink->Disconnect();
  EXPECT_EQ(FDisconnected, 2);
}

// Bytes that arrive in several deliveries of the receive buffer, however few each holds.
struct TDeliveryCase {
  const char* Title;
  // The frame's bytes in the order the peer writes them.
  QList<QByteArray> Pieces;
};

class FtdiLinkDelivery : public FtdiLink, public ::testing::WithParamInterface<TDeliveryCase> {};

TEST_P(FtdiLinkDelivery, NoReceivedByteIsDroppedBeforeTheSplitterSawIt) {
  ConnectAs("KX5210_SIM");
  QByteArray whole;
  for (const QByteArray& piece : GetParam().Pieces) {
    FPeer.Write(piece);
    whole += piece;
    // Past the next delivery, so each piece is handed on by itself.
    ProcessEventsFor(int(3 * TKX52xxDataPhysFTDI::ReceiveIntervalMs));
  }
  ASSERT_TRUE(WaitUntil([&] { return !FData.isEmpty(); }, 2000));
  // Exactly one frame, byte for byte what was sent.
  ASSERT_EQ(FData.size(), 1);
  EXPECT_EQ(DeviceFrame(FData[0].Code, FData[0].Payload), whole);
}

const QByteArray kMacFrame = DeviceFrame(9, Hex("a1b2c3d4e5f6"));

// kMacFrame has 10 bytes, 4 of header and 6 of payload. So left(6) leaves 4, left(9) leaves 1, and
// left(2) cuts inside the header.
INSTANTIATE_TEST_SUITE_P(
    FtdiLink, FtdiLinkDelivery,
    ::testing::Values(TDeliveryCase{"AnswerWithoutPayload", {DeviceFrame(8, {})}},
                      TDeliveryCase{"FourByteTail", {kMacFrame.left(6), kMacFrame.mid(6)}},
                      TDeliveryCase{"OneByteTail", {kMacFrame.left(9), kMacFrame.mid(9)}},
                      TDeliveryCase{"HeaderCutShort", {kMacFrame.left(2), kMacFrame.mid(2)}},
                      TDeliveryCase{"OneByteAtATime",
                                    {kMacFrame.left(1), kMacFrame.mid(1, 1), kMacFrame.mid(2, 1),
                                     kMacFrame.mid(3, 1), kMacFrame.mid(4)}}),
    [](const auto& info) { return std::string(info.param.Title); });

// How the name answer reaches the link during a connection attempt.
struct TNameAnswerCase {
  const char* Title;
  // Bytes sent ahead of the answer.
  QByteArray Before;
  // As FNameSplitAt; -1 sends the answer in one block.
  int SplitAt;
  // How many answers in a row arrive with a bad checksum.
  int CorruptedNames;
  QString DeviceID;  // empty: refused
};

class FtdiLinkNameAnswer : public FtdiLink,
                           public ::testing::WithParamInterface<TNameAnswerCase> {};

TEST_P(FtdiLinkNameAnswer, TheFirstNameAnswerWithAGoodChecksumCountsWhereverItStarts) {
  FName = "KX5210_SIM";
  FBeforeName = GetParam().Before;
  FNameSplitAt = GetParam().SplitAt;
  FCorruptedNames = GetParam().CorruptedNames;
  Discover();
  FLink->Connect(FPeer.SlavePath());
  const bool accepted = !GetParam().DeviceID.isEmpty();
  EXPECT_EQ(FLink->DeviceState(), accepted ? dsConnected : dsDisconnected);
  EXPECT_EQ(FConnected, accepted ? 1 : 0);
  EXPECT_EQ(FLink->DeviceID(), GetParam().DeviceID);
}

// Stray bytes and other frames ahead of the answer are skipped, and a split answer is joined. One
// damaged answer is made good by the second try; two lead to refusal.
INSTANTIATE_TEST_SUITE_P(
    FtdiLink, FtdiLinkNameAnswer,
    ::testing::Values(
        TNameAnswerCase{"AfterAStrayByte", Hex("00"), -1, 0, "KX5210"},
        TNameAnswerCase{"AfterAStrayStartByte", Hex("aa"), -1, 0, "KX5210"},
        TNameAnswerCase{"AfterANotification", DeviceFrame(255, Hex("0102")), -1, 0, "KX5210"},
        TNameAnswerCase{"AfterAPressureAnswer", DeviceFrame(16, Hex("000001f4")), -1, 0,
                        "KX5210"},
        TNameAnswerCase{"InTwoBlocks", {}, 7, 0, "KX5210"},
        TNameAnswerCase{"CorruptedOnceThenWhole", {}, -1, 1, "KX5210"},
        TNameAnswerCase{"AlwaysCorrupted", {}, -1, 2, ""}),
    [](const auto& info) { return std::string(info.param.Title); });

// How a connection ends while a block from the device waits for its delivery.
enum class TEnding { Disconnect, PortLost };

class FtdiLinkEnding : public FtdiLink, public ::testing::WithParamInterface<TEnding> {};

TEST_P(FtdiLinkEnding, NoDataEventFollowsTheDisconnectedEvent) {
  ConnectAs("KX5210_SIM");
  QStringList events;
  // The callbacks are replaced so the order of data and disconnect events is recorded.
  FLink->SetOnDataReaded([&](IKX52xxDataPhys*, const TDateTime&, TCmdID, const QByteArray&) {
    events << QStringLiteral("data");
  });
  FLink->SetOnDisconnected([&](IKX52xxDataPhys*) { events << QStringLiteral("disconnected"); });
  FPeer.Write(kMacFrame + DeviceFrame(8, Hex("03")));
  // The port reads the bytes at once; the receive buffer hands them on up to 100 ms later.
  ProcessEventsFor(15);
  if (GetParam() == TEnding::Disconnect) {
    FLink->Disconnect();
  } else {
    FPeer.CloseMaster();
  }
  ASSERT_TRUE(WaitUntil([&] { return events.contains(QStringLiteral("disconnected")); }));
  // Waits past any delivery still pending from the receive buffer.
  ProcessEventsFor(int(3 * TKX52xxDataPhysFTDI::ReceiveIntervalMs));
  // A data event after the disconnect would come last here.
  EXPECT_EQ(events.last(), QStringLiteral("disconnected")) << events.join(' ').toStdString();
  EXPECT_EQ(events.count(QStringLiteral("disconnected")), 1);
}

// Instances are named after the ending.
INSTANTIATE_TEST_SUITE_P(FtdiLink, FtdiLinkEnding,
                         ::testing::Values(TEnding::Disconnect, TEnding::PortLost),
                         [](const auto& info) {
                           return info.param == TEnding::Disconnect ? "Disconnect" : "PortLost";
                         });

TEST_F(FtdiLink, TheConnectionAttemptEndsWhenTheApplicationQuits) {
  Discover();  // the device never answers
  bool returned = false;
  // Connect runs inside the event loop, with a quit due 300 ms later while it waits for an answer
  // that never comes.
  QTimer::singleShot(0, &FLater, [&] {
    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    FLink->Connect(FPeer.SlavePath());
    returned = true;
  });
  // Bounds the test should the attempt run on regardless.
  QTimer::singleShot(20000, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  // Connect must have returned once the loop quit.
  ASSERT_TRUE(returned);
  // The first try is cut short and no second one starts (the peer reads what was written
  // once events run again).
  ProcessEventsFor(300);
  EXPECT_EQ(FFrames, QList<QByteArray>{kNameRequest});
  EXPECT_EQ(FLink->DeviceState(), dsDisconnected);
  EXPECT_EQ(FConnected, 0);
}

TEST_F(FtdiLink, DisconnectClosesThePortWithOneEventAndStopsTheTraffic) {
  ConnectAs("KX5210_SIM");
  FLink->Disconnect();
  EXPECT_EQ(FLink->DeviceState(), dsDisconnected);
  EXPECT_EQ(FDisconnected, 1);
  // The disconnect closed the port without the slave being opened again.
  EXPECT_EQ(FPeer.SlaveOpenings(), 1);
  FFrames.clear();
  // After a disconnect, read and write requests put nothing on the line.
  FLink->Read(8);
  FLink->Write(5, quint8(1));
  ProcessEventsFor(200);
  EXPECT_TRUE(FFrames.isEmpty());
}

TEST_F(FtdiLink, SearchAndConnectDoNothingWhileConnected) {
  ConnectAs("KX5210_SIM");
  const int discoveries = FDiscoveries;
  FLink->DiscoverDevices();
  FLink->Connect(FPeer.SlavePath());
  ProcessEventsFor(100);
  EXPECT_EQ(FLink->DeviceState(), dsConnected);
  EXPECT_EQ(FDiscoveries, discoveries);
  EXPECT_EQ(FConnected, 1);
  // Only the name request from ConnectAs was sent; the second Connect sent none.
  EXPECT_EQ(CommandsSent().count(kNameRequest), 1);
}

TEST_F(FtdiLink, DisconnectWithoutAConnectionRaisesNothing) {
  Discover();
  FLink->Disconnect();
  // Without a connection, the link stays discovered and raises no event.
  EXPECT_EQ(FLink->DeviceState(), dsDiscovered);
  EXPECT_EQ(FDisconnected, 0);
}

TEST_F(FtdiLink, DiscoveryListsThePortsAfterSixToEightSeconds) {
  const int interval = FLink->DiscoverIntervalMs();
  EXPECT_GE(interval, 6000);
  EXPECT_LT(interval, 8000);
  FLink->DiscoverDevices();
  // Discovery starts at once, but the list comes only after the interval.
  EXPECT_TRUE(FLink->IsDiscovering());
  EXPECT_FALSE(FLink->IsDiscovered());
  // Up to nine seconds, past the eight-second maximum.
  ASSERT_TRUE(WaitUntil([&] { return FDiscoveries == 1; }, 9000));
  EXPECT_EQ(FLink->DeviceState(), dsDiscovered);
  EXPECT_TRUE(FLink->IsDiscovered());
  EXPECT_EQ(FDevices.value(FPeer.SlavePath()), FPeer.SlavePath());
}

}  // namespace
