/*
 * Tests the in-process serial server: a KX52xxSimDevice built from a config, served by
 * KX52xxSimSerialServer on a pty that TPtyClient opens through the slave path. Serve builds both
 * objects and opens the server, and it must run before Connect. Connect waits until the server
 * sees the peer open, because notifications raised before that are lost. Faults set before Open
 * shape the byte stream: corruption, dropped answers, chunked output with latency, unplug, and
 * replug under a symlink. TearDown resets the server before the device it was built on, and the
 * last test drives the same stack through KX52xxSimUsbSession.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "KX52xx.Sim.SerialServer.h"
#include "KX52xx.Sim.Session.h"
#include "SimTestSupport.h"

namespace {

using SimTest::Frame;
using SimTest::TPtyClient;

// The name payload is the 10 characters of model and "_PTY" plus 6 zero bytes, 16 in all, and
// framing adds 4, which gives 20.
constexpr int kNameAnswerSize = 20;

class SerialServerTest : public ::testing::Test {
 protected:
  // Defaults are KX5210, line rate on and no faults. HistoryCount 40 is what the Frame(32) answer
  // reports in a later test.
  void Serve(KX52xxSimModel model = KX52xxSimModel::KX5210, bool lineRate = true,
             KX52xxSimFaults faults = {}) {
    KX52xxSimConfig config;
    config.Model = model;
    config.UserPart = QStringLiteral("PTY");
    config.HistoryCount = 40;
    FDevice = std::make_unique<KX52xxSimDevice>(config);
    FServer = std::make_unique<KX52xxSimSerialServer>(*FDevice);
    FServer->SetLineRate(lineRate);
    FServer->SetFaults(faults);
    ASSERT_TRUE(FServer->Open()) << FServer->ErrorString().toStdString();
    ASSERT_TRUE(FServer->SlavePath().startsWith("/dev/"));
  }
  std::unique_ptr<TPtyClient> Connect() {
    auto client = std::make_unique<TPtyClient>(FServer->SlavePath());
    EXPECT_TRUE(client->IsOpen());
    // The client is only usable once the server side has noticed it, so this waits up to 2000 ms
    // for that.
    EXPECT_TRUE(WaitUntil([&] { return FServer->IsPeerOpen(); }, 2000));
    return client;
  }
  void TearDown() override {
    FServer.reset();
    FDevice.reset();
  }
  std::unique_ptr<KX52xxSimDevice> FDevice;
  std::unique_ptr<KX52xxSimSerialServer> FServer;
};

class NameOverPty : public SerialServerTest,
                    public ::testing::WithParamInterface<KX52xxSimModel> {};

TEST_P(NameOverPty, NameAnswerArrivesAsOneGoodFrame) {
  Serve(GetParam());
  auto client = Connect();
  const QByteArray answer = client->Exchange(Frame(2), kNameAnswerSize);
  bool clean = false;
  const auto frames = SimTest::SplitFrames(answer, &clean);
  ASSERT_TRUE(clean) << answer.toHex(' ').toStdString();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Code, 2);
  // Every model name used has six characters, so the payload is always the name, "_PTY" and six
  // zero bytes.
  EXPECT_EQ(frames[0].Payload, (ModelName(GetParam()) + "_PTY").toLatin1() + QByteArray(6, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Sim, NameOverPty,
                         ::testing::Values(KX52xxSimModel::KX5210, KX52xxSimModel::KX5211,
                                           KX52xxSimModel::KX5220),
                         [](const auto& info) { return ModelName(info.param).toStdString(); });

TEST_F(SerialServerTest, GarbageSplitRequestsAndBadChecksumsAreHandledLikeAWire) {
  Serve(KX52xxSimModel::KX5210, false);
  auto client = Connect();
  QByteArray damaged = Frame(8);
  // Flipping bit 0x40 in byte 2 damages the battery request. It is preceded by three garbage
  // bytes, and the pressure request is split across two writes 20 ms apart.
  damaged[2] = char(damaged[2] ^ 0x40);
  const QByteArray pressure = Frame(16);
  client->Write(QByteArray::fromHex("00FF13") + damaged + pressure.left(3));
  ProcessEventsFor(20);
  client->Write(pressure.mid(3) + Frame(32));
  ASSERT_TRUE(client->WaitForBytes(16));
  ProcessEventsFor(50);
  bool clean = false;
  const auto frames = SimTest::SplitFrames(client->Received(), &clean);
  EXPECT_TRUE(clean);
  ASSERT_EQ(frames.size(), 2u) << "no answer to the damaged battery request";
  EXPECT_EQ(frames[0].Code, 16);
  EXPECT_EQ(frames[1].Code, 32);
  // Only the pressure and history-count requests are answered, and the count equals the configured
  // HistoryCount of 40. The device never received the damaged request.
  EXPECT_EQ(SimTest::U32(frames[1].Payload, 0), 40u);
  EXPECT_EQ(FDevice->ReceivedCount(8), 0);
}

// 20 history records are 1040 bytes on the wire: at 11 520 bytes a second no less than 90 ms.
TEST_F(SerialServerTest, LineRateHoldsTheAnswersBackToTheBaudRate) {
  Serve();
  auto client = Connect();
  QElapsedTimer clock;
  clock.start();
  const QByteArray answer =
      client->Exchange(Frame(33, QByteArray::fromHex("FFFFFFFF00000014")), 1040, 5000);
  const qint64 elapsed = clock.elapsed();
  ASSERT_EQ(answer.size(), 1040);
  EXPECT_GE(elapsed, 80);
  bool clean = false;
  // The 1040 bytes must split cleanly into 60 frames.
  EXPECT_EQ(SimTest::SplitFrames(answer, &clean).size(), 60u);
  EXPECT_TRUE(clean);
}

TEST_F(SerialServerTest, CorruptedShareOfBytesIsRoughlyHonoured) {
  KX52xxSimFaults faults;
  // One byte in ten is to be corrupted, with line rate off so that 400 requests fit in the test's
  // time.
  faults.CorruptFraction = 0.1;
  Serve(KX52xxSimModel::KX5210, false, faults);
  auto client = Connect();
  const QByteArray expected = SimTest::Frame(2, QByteArray("KX5210_PTY") + QByteArray(6, '\0'));
  // Requests hit by noise are lost, so the answers are fewer than the requests; each answer
  // is the same 20 bytes, and a byte that differs from its place in it was corrupted.
  for (int i = 0; i < 400; ++i) {
    client->Write(Frame(2));
    // Every 20 writes the event loop runs for 5 ms so the server can drain its input.
    if (i % 20 == 19) ProcessEventsFor(5);
  }
  ProcessEventsFor(300);
  client->Poll();
  const QByteArray& received = client->Received();
  // More than 4000 bytes means more than 200 answers of 20 bytes arrived.
  ASSERT_GT(received.size(), 4000);
  int corrupted = 0;
  for (int i = 0; i < received.size(); ++i)
    if (received[i] != expected[i % expected.size()]) ++corrupted;
  const double share = double(corrupted) / received.size();
  EXPECT_GT(share, 0.06);
  // The measured share must lie between 6 and 14 percent, around the configured 10. The server's
  // own count of corrupted output must match exactly, and some incoming bytes must have been
  // corrupted too.
  EXPECT_LT(share, 0.14);
  EXPECT_EQ(FServer->Statistics().CorruptedOut, corrupted);
  EXPECT_GT(FServer->Statistics().CorruptedIn, 0);
}

TEST_F(SerialServerTest, DroppedAnswersRoughlyHonoured) {
  KX52xxSimFaults faults;
  faults.DropAnswerFraction = 0.5;
  Serve(KX52xxSimModel::KX5210, false, faults);
  auto client = Connect();
  for (int i = 0; i < 200; ++i) client->Write(Frame(8));
  ProcessEventsFor(300);
  client->Poll();
  const auto frames = SimTest::SplitFrames(client->Received());
  // Dropping affects only answers: the device still sees all 200 requests, and answers received
  // plus answers dropped must add up to 200.
  EXPECT_EQ(FDevice->ReceivedCount(8), 200);
  EXPECT_GT(frames.size(), 60u);
  EXPECT_LT(frames.size(), 140u);
  EXPECT_EQ(qint64(frames.size()) + FServer->Statistics().AnswersDropped, 200);
}

TEST_F(SerialServerTest, NotificationsReachAnOpenTerminalOnly) {
  Serve(KX52xxSimModel::KX5220, false);
  // Raised before any client has opened the terminal, so it never reaches the client.
  FDevice->RaiseLedState(85);  // no one listens yet: lost
  auto client = Connect();
  FDevice->RaiseAlert(36, KX52xxSimAlertValues{300, 500});
  ASSERT_TRUE(client->WaitForBytes(13));
  const auto frames = SimTest::SplitFrames(client->Received());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Code, 255);
  // Notifications come as code 255 with payload 0x24 (36), then 300 and 500 as big-endian 32-bit
  // values. That is 9 payload bytes plus 4 of framing, the 13 waited for.
  EXPECT_EQ(frames[0].Payload.toHex(), "240000012c000001f4");
}

// An application that closes the port with answers unread, and opens it again, finds no
// leftovers: its next answer is the first thing it reads.
TEST_F(SerialServerTest, ReopenedTerminalStartsClean) {
  Serve();
  QSignalSpy closed(FServer.get(), &KX52xxSimSerialServer::PeerClosed);
  {
    auto client = Connect();
    client->Write(Frame(33, QByteArray::fromHex("FFFFFFFF00000014")));
    // The client closes with a 20-record answer only partly delivered, and PeerClosed must fire
    // once.
    ProcessEventsFor(40);  // part of the answer is in the terminal, part still on the wire
  }
  ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, 2000));
  EXPECT_FALSE(FServer->IsPeerOpen());
  ProcessEventsFor(100);
  auto again = Connect();
  const QByteArray answer = again->Exchange(Frame(2), kNameAnswerSize);
  ProcessEventsFor(30);
  again->Poll();
  bool clean = false;
  const auto frames = SimTest::SplitFrames(again->Received(), &clean);
  // Any leftover of the earlier answer would make the received bytes unclean or add frames.
  EXPECT_TRUE(clean) << again->Received().toHex(' ').toStdString();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Code, 2);
}

TEST_F(SerialServerTest, UnplugClosesTheTerminal) {
  KX52xxSimFaults faults;
  faults.UnplugAfterMs = 200;
  Serve(KX52xxSimModel::KX5210, true, faults);
  QSignalSpy unplugged(FServer.get(), &KX52xxSimSerialServer::Unplugged);
  auto client = Connect();
  // The battery answer is 5 bytes, and it must arrive before the 200 ms unplug.
  EXPECT_EQ(client->Exchange(Frame(8), 5).size(), 5);
  EXPECT_TRUE(client->WaitForHangUp(3000));
  EXPECT_EQ(unplugged.count(), 1);
  // An unplug emits Unplugged once and leaves the server unplugged.
  EXPECT_FALSE(FServer->IsPlugged());
}

// The converter's packets: what fills whole packets leaves at once, the rest when the latency
// timer runs out (made long here, so the moment between the two cannot be missed).
struct TChunkCase {
  // The converter's packet size in bytes.
  int ChunkBytes;
  int AtOnce;  // of the 20-byte name answer
};

class ChunkedAnswer : public SerialServerTest, public ::testing::WithParamInterface<TChunkCase> {};

TEST_P(ChunkedAnswer, WholePacketsLeaveAtOnceAndTheRestAfterTheLatency) {
  KX52xxSimFaults faults;
  faults.ChunkBytes = GetParam().ChunkBytes;
  faults.ChunkLatencyMs = 1000;
  Serve(KX52xxSimModel::KX5210, false, faults);
  auto client = Connect();
  ASSERT_TRUE(client->Write(Frame(2)));
  // With a 62-byte packet, none of the 20 bytes fill a packet, so nothing is checked early. A
  // 20-byte packet sends all 20, an 8-byte one 16 (two packets), a 3-byte one 18 (six).
  if (GetParam().AtOnce > 0) {
    ASSERT_TRUE(client->WaitForBytes(GetParam().AtOnce));
    EXPECT_EQ(client->Received().size(), GetParam().AtOnce);
  }
  // The rest follows once the 1000 ms latency runs out, so this wait allows 5000 ms.
  ASSERT_TRUE(client->WaitForBytes(kNameAnswerSize, 5000));
  bool clean = false;
  const auto frames = SimTest::SplitFrames(client->Received(), &clean);
  EXPECT_TRUE(clean) << client->Received().toHex(' ').toStdString();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Code, 2);
}

INSTANTIATE_TEST_SUITE_P(Sim, ChunkedAnswer,
                         ::testing::Values(TChunkCase{62, 0}, TChunkCase{20, 20},
                                           TChunkCase{8, 16}, TChunkCase{3, 18}),
                         [](const auto& info) {
                           // Tests are named by packet size, for example Chunk8.
                           return "Chunk" + std::to_string(info.param.ChunkBytes);
                         });

TEST_F(SerialServerTest, AReplugServesANewTerminalUnderTheSameLink) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("ttyKX52"));
  KX52xxSimConfig config;
  FDevice = std::make_unique<KX52xxSimDevice>(config);
  FServer = std::make_unique<KX52xxSimSerialServer>(*FDevice);
  FServer->SetLineRate(false);
  KX52xxSimFaults faults;
  faults.ReplugAfterMs = 300;
  FServer->SetFaults(faults);
  // The link path is set before Open, which points the link at the first slave.
  FServer->SetLinkPath(link);
  ASSERT_TRUE(FServer->Open()) << FServer->ErrorString().toStdString();
  const QString first = FServer->SlavePath();
  EXPECT_EQ(QFile::symLinkTarget(link), first);
  QSignalSpy pluggedIn(FServer.get(), &KX52xxSimSerialServer::PluggedIn);
  QSignalSpy unplugged(FServer.get(), &KX52xxSimSerialServer::Unplugged);

  TPtyClient client(link);
  ASSERT_TRUE(client.IsOpen());
  EXPECT_EQ(client.Exchange(Frame(8), 5).size(), 5);
  ASSERT_TRUE(client.WaitForHangUp(5000));
  ASSERT_TRUE(WaitUntil([&] { return pluggedIn.count() == 1; }, 5000));
  // After the replug, the slave path differs and the link has been moved to it.
  EXPECT_NE(FServer->SlavePath(), first);
  EXPECT_EQ(QFile::symLinkTarget(link), FServer->SlavePath());
  TPtyClient again(link);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.Exchange(Frame(8), 5).size(), 5);
  // A replug emits PluggedIn but not Unplugged.
  EXPECT_EQ(unplugged.count(), 0);
  // Once only: the new terminal stays.
  ProcessEventsFor(600);
  EXPECT_EQ(pluggedIn.count(), 1);
  FServer.reset();
  // Destroying the server removes the link it created.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(SerialServerTest, AFileInPlaceOfTheLinkIsLeftAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("notes.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep me");
  file.close();
  KX52xxSimConfig config;
  FDevice = std::make_unique<KX52xxSimDevice>(config);
  FServer = std::make_unique<KX52xxSimSerialServer>(*FDevice);
  FServer->SetLinkPath(path);
  // A regular file at the link path makes Open fail with an error message, and the file keeps its
  // contents.
  EXPECT_FALSE(FServer->Open());
  EXPECT_FALSE(FServer->ErrorString().isEmpty());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// What the application's demonstration mode starts: a device playing its scenario on a pty.
TEST(SimUsbSession, ServesItsScenarioUntilUnplugged) {
  KX52xxSimOptions options;
  options.Device.Model = KX52xxSimModel::KX5220;
  options.Scenario = KX52xxSimScenarioKind::SealCheckPass;
  // A time scale of 0.02 plays the scenario fast enough for the 5000 ms wait.
  options.ScenarioTimeScale = 0.02;
  KX52xxSimUsbSession session(options);
  ASSERT_TRUE(session.Start()) << session.ErrorString().toStdString();
  TPtyClient client(session.SlavePath());
  ASSERT_TRUE(client.IsOpen());
  // True only if each listed kind appears as the first payload byte of some code 255 frame
  // received so far.
  const auto sawKinds = [&](std::initializer_list<int> kinds) {
    for (int kind : kinds) {
      bool seen = false;
      for (const auto& frame : SimTest::SplitFrames(client.Received()))
        seen = seen || (frame.Code == 255 && SimTest::U8(frame.Payload, 0) == kind);
      if (!seen) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitUntil(
      [&] {
        client.Poll();
        return sawKinds({17, 18, 85});
      },
      5000));
  session.Server().Unplug();
  EXPECT_TRUE(client.WaitForHangUp());
  const size_t stored = session.Device().History().size();
  ProcessEventsFor(400);
  // Unplugging through the session's server also stops the scenario, so no history records are
  // added in the following 400 ms.
  EXPECT_EQ(session.Device().History().size(), stored) << "the scenario stops with the cable";
}

}  // namespace
