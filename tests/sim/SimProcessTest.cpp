/*
 * Runs the simulator as a separate program through TSimProcess and checks it from outside. The
 * tests cover a pty that answers as the configured device, unplug and replug, refusal of bad
 * options with exit code 2, and writing a firmware package. Start passes the arguments to
 * TSimProcess::Start with a 5000 ms limit and returns the line it yields. The tests read that line
 * as the terminal path, the link path when --link is given, or a digest line for --write-package.
 * FProcess is the QProcess held by FSim, so tests can wait on it, read its exit state, or start
 * the program on it directly.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCryptographicHash>

#include "KX52xx.Sim.FirmwarePackage.h"
#include "SimProcess.h"
#include "SimTestSupport.h"

namespace {

using SimTest::Frame;
using SimTest::TPtyClient;

class SimProcessTest : public ::testing::Test {
 protected:
  QString Start(const QStringList& arguments) { return FSim.Start(arguments, 5000); }
  TSimProcess FSim;
  // Bound to the process owned by FSim, which is declared just before it, so the reference is
  // valid for the fixture's lifetime.
  QProcess& FProcess = FSim.Process();
};

TEST_F(SimProcessTest, FirstLineIsATerminalThatAnswersAsTheDevice) {
  const QString path = Start({"--model", "KX5211", "--name", "PROC", "--serial", "SN-77",
                              "--scenario", "sealcheck-fail", "--no-line-rate"});
  // The returned path is printed on failure, so an empty or unexpected result from Start shows
  // what came back.
  ASSERT_TRUE(path.startsWith("/dev/")) << path.toStdString();
  TPtyClient client(path);
  ASSERT_TRUE(client.IsOpen());
  // The program serves on its own event loop: wait until the answer comes.
  bool named = WaitUntil(
      [&] {
        // Each try asks for the name with Frame(2), expecting 20 bytes within 200 ms; WaitUntil
        // repeats it until the program's event loop answers.
        const QByteArray answer = client.Exchange(Frame(2), 20, 200);
        const auto frames = SimTest::SplitFrames(answer);
        // The name payload begins with the --model value, an underscore and the --name value, here
        // KX5211_PROC.
        return !frames.empty() && frames[0].Payload.startsWith("KX5211_PROC");
      },
      5000);
  EXPECT_TRUE(named);
  // The Frame(4) answer carries the --serial value as its payload, in exactly one frame.
  const auto serial = SimTest::SplitFrames(client.Exchange(Frame(4), 9));
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0].Payload, "SN-77");
}

TEST_F(SimProcessTest, UnplugEndsTheProgramAndTheTerminal) {
  const QString path = Start({"--unplug-after", "0.5", "--history", "3"});
  ASSERT_TRUE(path.startsWith("/dev/"));
  TPtyClient client(path);
  ASSERT_TRUE(client.IsOpen());
  // The terminal hangs up first; only then is the process expected to finish, with a normal exit
  // and code 0.
  EXPECT_TRUE(client.WaitForHangUp(5000));
  ASSERT_TRUE(FProcess.waitForFinished(5000));
  EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FProcess.exitCode(), 0);
}

TEST_F(SimProcessTest, UnderALinkAReplugComesBackOnANewTerminalAndTheProgramGoesOn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("ttyKX52"));
  const QString path =
      Start({"--link", link, "--replug-after", "0.3", "--chunk", "62", "--no-line-rate"});
  // With --link, Start returns the link rather than the /dev path, and the link's target is the
  // pty.
  ASSERT_EQ(path, link);
  const QString first = QFile::symLinkTarget(link);
  ASSERT_TRUE(first.startsWith("/dev/")) << first.toStdString();
  {
    TPtyClient client(link);
    ASSERT_TRUE(client.IsOpen());
    // The first exchange gets a 5000 ms timeout because it covers program start-up as well.
    EXPECT_EQ(SimTest::SplitFrames(client.Exchange(Frame(2), 20, 5000)).size(), 1u);
    EXPECT_TRUE(client.WaitForHangUp(5000));
  }
  // The link went with the terminal (the kernel may give the new one the same number).
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink(); }, 5000));
  TPtyClient again(link);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_TRUE(WaitUntil(
      [&] { return SimTest::SplitFrames(again.Exchange(Frame(2), 20, 200)).size() == 1; }, 5000));
  // Unlike an unplug, a replug leaves the program running.
  EXPECT_EQ(FProcess.state(), QProcess::Running);
}

TEST_F(SimProcessTest, BadOptionsAreRefused) {
  // Every list here must be refused: an unknown model or scenario, a corruption share above 1, a
  // negative history, a chunk of 0 or with trailing text, a --replug-after of 2, and package
  // options with a zero or non-numeric size or a non-numeric revision.
  for (const QStringList& arguments :
       {QStringList{"--model", "KX9999"}, QStringList{"--scenario", "storm"},
        QStringList{"--corrupt", "1.5"}, QStringList{"--history", "-3"},
        QStringList{"--chunk", "0"}, QStringList{"--chunk", "62x"},
        QStringList{"--replug-after", "2"},
        QStringList{"--write-package", "p.zip", "--package-size", "0"},
        QStringList{"--write-package", "p.zip", "--package-size", "many"},
        QStringList{"--write-package", "p.zip", "--package-revision", "two"}}) {
    // The program is started directly rather than through Start, because no terminal line is
    // expected; the same QProcess is reused once each run has finished.
    FProcess.setProgram(TSimProcess::Program());
    FProcess.setArguments(arguments);
    FProcess.start();
    ASSERT_TRUE(FProcess.waitForFinished(5000)) << arguments.join(' ').toStdString();
    // Code 2 marks refused options, and nothing at all may appear on standard output.
    EXPECT_EQ(FProcess.exitCode(), 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(FProcess.readAllStandardOutput().isEmpty());
  }
}

// Real-stack scenarios make their packages with the program itself: the archive is the package
// writer's, and the printed digest is its image's, to check a bootloader's image against.
TEST_F(SimProcessTest, WritePackageWritesTheArchiveAndPrintsItsImageDigest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kx5210_2.6.zip"));
  const QString line = Start({"--write-package", path, "--package-revision", "2.6",
                              "--package-size", "5000"});
  // Start has already read the printed line, and the program may have exited by then.
  FProcess.waitForFinished(5000);  // false when it has ended already
  ASSERT_EQ(FProcess.state(), QProcess::NotRunning);
  EXPECT_EQ(FProcess.exitCode(), 0);
  // An identical package is built in the test with the same revision and image size. Its image's
  // SHA-256 in hex, a space and the size (5000) must equal the printed line.
  KX52xxSimFirmwarePackage package;
  package.Revision = QStringLiteral("2.6");
  package.ImageSize = 5000;
  const QByteArray digest =
      QCryptographicHash::hash(package.Image(), QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(line, QString::fromLatin1(digest) + QStringLiteral(" 5000"));
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The archive on disk must be byte for byte the package writer's ZipBytes.
  EXPECT_EQ(written.readAll(), package.ZipBytes());
}

}  // namespace
