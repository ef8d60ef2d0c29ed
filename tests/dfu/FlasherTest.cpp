/*
 * Runs the sealwise-dfu program as a child process against the rig's simulated air. It then checks
 * the program's exit code, the state lines and progress it prints, its error text, and the image
 * left on the bootloader. SetUp starts the rig and a clock. RunFlasher waits for the process with
 * WaitUntil and stamps its finish on that same clock, so a test can compare it with the moment the
 * air reported a lost link. Packages come from the rig's WritePackage.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "DfuRig.h"
#include "TestWait.h"

namespace {

const QByteArray kInitPacket = QByteArray(139, '\x33');

QByteArray Image(int ASize) {
  QByteArray image(ASize, Qt::Uninitialized);
  // Byte i is (i * 31 + 5) mod 256, e.g. 0 gives 5 and 1 gives 36. Since 31 is odd, every 256
  // consecutive bytes hold each value once, so a misplaced block shows up when compared with the
  // bootloader's image.
  for (int i = 0; i < ASize; ++i) image[i] = char((i * 31 + 5) & 0xFF);
  return image;
}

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
    // Stamped on the clock started in SetUp, so a test can subtract the time the air reported the
    // link loss.
    result.FinishedAtMs = FClock.elapsed();
    // A process that did not exit normally gets -1, whatever exit code Qt would report for it.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
  }

  QStringList Arguments(const QString& APackage) const {
    // The program is given the bootloader's address, which BootloaderAddress derives from the
    // device address by raising its last byte by one.
    return {QStringLiteral("--ble-sim"), FRig.SocketPath(), QStringLiteral("--address"),
            TSecureDFU::BootloaderAddress(QLatin1String(TDfuRig::DeviceAddress)), APackage};
  }

  TDfuRig FRig;
  QElapsedTimer FClock;
};

TEST_F(FlasherTest, WritesThePackageWithStateLinesAndProgress) {
  const QByteArray image = Image(5000);
  const TResult result = RunFlasher(Arguments(FRig.WritePackage(kInitPacket, image)));
  EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
  EXPECT_TRUE(result.Err.isEmpty());
  // A 5000-byte image is reported as 251 packets, so progress runs from 0/251 to 100% (251/251).
  for (const char* line : {"Connecting with Sealwise device...\n", "Sealwise device connected.\n",
                           "Preparing firmware update...\n", "Sending Firmware...\n",
                           "Progress: 0% (0/251)\n", "Progress: 100% (251/251)\n",
                           "Restarting Sealwise device...\n"})
    EXPECT_TRUE(result.Out.contains(QLatin1String(line))) << line << result.Out.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), image);
}

TEST_F(FlasherTest, LostLinkEndsTheRunAndTheNextRunResumes) {
  const QByteArray image = Image(3 * 4096);
  const QString package = FRig.WritePackage(kInitPacket, image);
  KX52xxSimDfuFaults faults;
  faults.ImageSize = quint32(image.size());
  faults.LinkLossAtPercent = 40;
  FRig.Peripheral.SetFaults(faults);
  qint64 lostAtMs = -1;
  // Only a disconnect for link loss is timed. Any other reason leaves lostAtMs at -1, which fails
  // the ASSERT below.
  QObject::connect(&FRig.Air, &KX52xxSimAir::PeripheralDisconnected,
                   [&](const QString&, const QString& AReason) {
                     if (AReason == QLatin1String("link loss")) lostAtMs = FClock.elapsed();
                   });
  const TResult first = RunFlasher(Arguments(package));
  EXPECT_EQ(first.ExitCode, 1);
  EXPECT_EQ(first.Err, TSecureDFU::LinkLostText() + QLatin1Char('\n'));
  ASSERT_GE(lostAtMs, 0);
  EXPECT_LE(first.FinishedAtMs - lostAtMs, 10000);

  // The resumed run must add no command creates, so the init packet object is not sent anew.
  const int commandCreates = FRig.Peripheral.Counts.CommandCreates;
  const TResult second = RunFlasher(Arguments(package));
  EXPECT_EQ(second.ExitCode, 0) << second.Err.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), image);
  EXPECT_EQ(FRig.Peripheral.Counts.CommandCreates, commandCreates);
}

TEST_F(FlasherTest, FailuresExitWithOneAndTheirText) {
  const QString package = FRig.WritePackage(kInitPacket, Image(100));
  struct TCase {
    QStringList Arguments;
    QString Error;
  };
  const QString notFound = QStringLiteral("D4:52:10:5E:A1:77");
  // The cases are a missing --address or --name, an address no bootloader answers, and a package
  // path with no file. Stderr is trimmed of its trailing newline before it is compared.
  for (const TCase& c :
       {TCase{{QStringLiteral("--ble-sim"), FRig.SocketPath(), package},
              QStringLiteral("Give --address ADDRESS or --name NAME, and one package (see --help).")},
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

}  // namespace
