// kx52xx-sim --ble: the program serves its device as a peripheral of an air.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "AirClient.h"

namespace {

// Path of the built simulator program; its directory comes from a macro fixed at build time.
QString SimProgram() { return QStringLiteral(SEALWISE_BINARY_DIR "/sim/kx52xx-sim"); }

class SimBleProcessTest : public ::testing::Test {
 protected:
  // Stops a simulator still running after a test: terminate, wait up to three seconds, kill it if
  // it has not ended, then wait again so it has finished before the fixture goes away.
  void TearDown() override {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.terminate();
      if (!FProcess.waitForFinished(3000)) FProcess.kill();
      FProcess.waitForFinished(3000);
    }
  }
  QTemporaryDir FDir;
  QProcess FProcess;
};

// Started with --ble, the program prints the socket path as its first output line. The lower-case
// address is advertised in upper case, and the name is the model, an underscore and the --name
// value. Two --dfu-fault options are accepted together.
TEST_F(SimBleProcessTest, FirstLineIsTheAirsSocketWithTheDeviceUnderItsAddress) {
  const QString socket = FDir.filePath(QStringLiteral("air"));
  FProcess.start(SimProgram(), {"--ble", socket, "--model", "KX5220", "--name", "PROC",
                                "--address", "c4:00:00:00:00:fe", "--dfu-fault", "wrong-checksum",
                                "--dfu-fault", "link-loss-at=40"});
  ASSERT_TRUE(FProcess.waitForStarted(5000));
  ASSERT_TRUE(WaitUntil([&] { return FProcess.canReadLine(); }, 5000));
  EXPECT_EQ(QString::fromLocal8Bit(FProcess.readLine()).trimmed(), socket);
  TAirClient client(socket);
  ASSERT_TRUE(client.IsConnected());
  client.Send(Msg({{"op", "scan"}, {"on", true}}));
  const QJsonObject advert = client.Await(QStringLiteral("advert"));
  EXPECT_EQ(advert.value("address").toString(), QStringLiteral("C4:00:00:00:00:FE"));
  EXPECT_EQ(advert.value("name").toString(), QStringLiteral("KX5220_PROC"));
}

TEST_F(SimBleProcessTest, BadBleOptionsAreRefused) {
  const QString socket = FDir.filePath(QStringLiteral("air"));
  // Each argument list carries one bad value. The same QProcess is started again for each list
  // once the previous run has finished.
  for (const QStringList& arguments :
       {QStringList{"--ble", socket, "--address", "C4:00:00:00:00"},
        QStringList{"--ble", socket, "--link-loss-after", "soon"},
        QStringList{"--ble", socket, "--connection-interval", "0"},
        QStringList{"--ble", socket, "--packets-per-interval", "x"},
        QStringList{"--ble", socket, "--dfu-fault", "link-loss-at=0"},
        QStringList{"--ble", socket, "--dfu-fault", "wrong-checksum", "--dfu-fault", "soon"}}) {
    FProcess.start(SimProgram(), arguments);
    ASSERT_TRUE(FProcess.waitForFinished(5000)) << arguments.join(' ').toStdString();
    // A refused option exits with code 2 and prints nothing on standard output; its message on
    // standard error begins with the program name and the option's dashes.
    EXPECT_EQ(FProcess.exitCode(), 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(FProcess.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(FProcess.readAllStandardError().startsWith("kx52xx-sim: --"));
  }
}

}  // namespace
