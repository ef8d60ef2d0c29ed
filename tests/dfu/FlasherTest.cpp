#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "DfuRig.h"
#include "SimProcess.h"
#include "TestWait.h"

namespace {

QByteArray Image(int ASize) { return TDfuRig::Image(ASize); }

// The sealwise-dfu program against the air of this process (so the test keeps its event loop
// running while the program works).
class FlasherTest : public ::testing::Test {
 protected:
  struct TResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
    qint64 FinishedAtMs = -1;
  };

  void SetUp() override {
    ASSERT_TRUE(FRig.Start());
    FClock.start();
  }

  TResult RunFlasher(const QStringList& AArguments) {
    QProcess process;
    process.start(QStringLiteral(SEALWISE_BINARY_DIR "/dfu/sealwise-dfu"), AArguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
    TResult result;
    result.FinishedAtMs = FClock.elapsed();
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
  }

  QStringList Arguments(const QString& APackage) const {
    return {QStringLiteral("--ble-sim"), FRig.SocketPath(), QStringLiteral("--address"),
            TSecureDFU::BootloaderAddress(QLatin1String(TDfuRig::DeviceAddress)), APackage};
  }

  TDfuRig FRig;
  QElapsedTimer FClock;
};

TEST_F(FlasherTest, WritesThePackageWithStateLinesAndProgress) {
  const QByteArray image = Image(5000);
  const TResult result = RunFlasher(Arguments(FRig.WritePackage(image.size())));
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.isEmpty());
  for (const char* line : {"Connecting with Sealwise device...\n", "Sealwise device connected.\n",
                           "Preparing firmware update...\n", "Sending Firmware...\n",
                           "Progress: 0% (0/251)\n", "Progress: 100% (251/251)\n",
                           "Restarting Sealwise device...\n"})
    EXPECT_TRUE(result.Out.contains(QLatin1String(line))) << line << result.Out.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), image);
}

TEST_F(FlasherTest, LostLinkEndsTheRunAndTheNextRunResumes) {
  const QByteArray image = Image(3 * 4096);
  const QString package = FRig.WritePackage(image.size());
  KX52xxSimDfuFaults faults;
  faults.ImageSize = quint32(image.size());
  faults.LinkLossAtPercent = 40;
  FRig.Peripheral.SetFaults(faults);
  qint64 lostAtMs = -1;
  QObject::connect(&FRig.Air, &KX52xxSimAir::PeripheralDisconnected,
                   [&](const QString&, const QString& AReason) {
                     if (AReason == QLatin1String("link loss")) lostAtMs = FClock.elapsed();
                   });
  const TResult first = RunFlasher(Arguments(package));
  EXPECT_EQ(first.ExitCode, 1);
  EXPECT_EQ(first.Err, TSecureDFU::LinkLostText() + QLatin1Char('\n'));
  ASSERT_GE(lostAtMs, 0);
  EXPECT_LE(first.FinishedAtMs - lostAtMs, 10000);

  const int commandCreates = FRig.Peripheral.Counts.CommandCreates;
  const TResult second = RunFlasher(Arguments(package));
  EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), image);
  EXPECT_EQ(FRig.Peripheral.Counts.CommandCreates, commandCreates);
}

TEST_F(FlasherTest, FailuresExitWithOneAndTheirText) {
  const QString package = FRig.WritePackage(100);
  struct TCase {
    QStringList Arguments;
    QString Error;
  };
  const QString notFound = QStringLiteral("D4:52:10:5E:A1:77");
  for (const TCase& c :
       {TCase{{QStringLiteral("--ble-sim"), FRig.SocketPath(), package},
              QStringLiteral(
                  "Give --address ADDRESS or --name NAME, and one package (see --help).")},
        TCase{{QStringLiteral("--ble-sim"), FRig.SocketPath(), QStringLiteral("--address"),
               notFound, package},
              QStringLiteral("No bootloader %1 could be connected.").arg(notFound)},
        TCase{{QStringLiteral("--ble-sim"), FRig.SocketPath(), QStringLiteral("--name"),
               QStringLiteral("Dfu_KX5xxx"), FRig.FTemp.filePath(QStringLiteral("absent.zip"))},
              QStringLiteral("No such file")}}) {
    const TResult result = RunFlasher(c.Arguments);
    EXPECT_EQ(result.ExitCode, 1) << c.Arguments.join(' ').toStdString();
    EXPECT_EQ(result.Err.trimmed(), c.Error);
  }
}

// The program against the simulator program started as a bootloader that loses its link once
// at 40 % of the image: the first run fails within 10 s, the second completes the update.
TEST(FlasherEndToEndTest, SimulatorBootloaderLosingItsLinkIsUpdatedByTheSecondRun) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString socket = temp.filePath(QStringLiteral("air"));
  const QString package = temp.filePath(QStringLiteral("kx5210_2.6.zip"));
  ASSERT_TRUE(TDfuRig::Package(20000, QStringLiteral("2.6")).Write(package));
  TSimProcess sim;
  ASSERT_EQ(sim.Start({QStringLiteral("--ble"), socket, QStringLiteral("--bootloader"),
                       QStringLiteral("--dfu-fault"), QStringLiteral("link-loss-at=40")}),
            socket);
  ASSERT_TRUE(WaitUntil([&] { return sim.Process().canReadLine(); }, 10000));
  const QString bootloader = QString::fromLocal8Bit(sim.Process().readLine()).trimmed();
  EXPECT_EQ(bootloader, TSecureDFU::BootloaderAddress(QStringLiteral("D4:52:10:5E:A1:01")));
  const QStringList arguments = {QStringLiteral("--ble-sim"), socket, QStringLiteral("--address"),
                                 bootloader, package};

  QProcess first;
  QElapsedTimer clock;
  clock.start();
  first.start(QStringLiteral(SEALWISE_BINARY_DIR "/dfu/sealwise-dfu"), arguments);
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_LE(clock.elapsed(), 10000);
  EXPECT_EQ(first.exitCode(), 1);
  EXPECT_EQ(QString::fromLocal8Bit(first.readAllStandardError()).trimmed(),
            TSecureDFU::LinkLostText());

  QProcess second;
  second.start(QStringLiteral(SEALWISE_BINARY_DIR "/dfu/sealwise-dfu"), arguments);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(second.readAllStandardOutput().contains("Restarting Sealwise device...\n"));
}

}  // namespace
