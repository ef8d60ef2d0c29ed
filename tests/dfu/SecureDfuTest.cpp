/*
 * Drives TSecureDFU through whole transfers on the rig's simulated bootloader. The tests check
 * what reaches the device and how each malformed, failing or missing answer ends a run. They also
 * check the helpers that turn addresses, result codes and states into text. SecureDfuTest starts a
 * fresh rig for each test. AnswerInstead installs an interceptor that replaces the bootloader's
 * answer to one chosen request, so a run meets a bad answer at an exact point. The remaining
 * suites either need no rig or build their own, as the slow-link test does.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <ostream>

#include "DfuRig.h"
#include "KX52xx.SecureDFU.h"

namespace {

// The same bytes the rig puts into a package of that size, so they can be compared with
// Bootloader.Image().
QByteArray Image(int ASize) { return TDfuRig::Image(ASize); }

class SecureDfuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FRig.Start()); }

  // The answer to the n-th request with this op code (counted from 1) is given here.
  void AnswerInstead(quint8 AOpCode, int ANth, const QByteArray& AAnswer) {
    // The count sits behind a shared pointer, so the non-mutable lambda can raise it however
    // std::function copies it. Each call of AnswerInstead starts a fresh count at 0.
    auto seen = std::make_shared<int>(0);
    FRig.Peripheral.Intercept = [=](const QByteArray& ARequest) -> std::optional<QByteArray> {
      // Requests with another op code, and the other matching ones, return nullopt and go on to
      // the bootloader. Only the ANth match is answered here; an empty AAnswer means no answer at
      // all.
      if (quint8(ARequest.at(0)) != AOpCode || ++*seen != ANth) return std::nullopt;
      return AAnswer;
    };
  }

  TDfuRig FRig;
};

TEST_F(SecureDfuTest, ImageOfOneObjectAndOneByteGoesIn206Packets) {
  const QByteArray image = Image(4097);
  // 4097 bytes make one full object of 4096 and one object of a single byte. That gives two data
  // creates, one command create for the init packet, and 206 packets. Progress is reported once at
  // 0 and after each packet, which makes 207 entries.
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(image.size()));
  ASSERT_TRUE(run.Done) << run.Error.toStdString();
  EXPECT_EQ(run.State, dfuDone);
  EXPECT_EQ(run.LastMessage, QStringLiteral("Restarting Sealwise device..."));
  ASSERT_FALSE(run.Progress.empty());
  EXPECT_EQ(run.Progress.front(), std::make_pair(0u, 206u));
  EXPECT_EQ(run.Progress.back(), std::make_pair(206u, 206u));
  EXPECT_EQ(run.Progress.size(), 207u);  // the start, then one per packet
  EXPECT_EQ(FRig.Bootloader.Image(), image);
  EXPECT_EQ(FRig.Bootloader.ExecutedImageSize(), 4097u);
  EXPECT_EQ(FRig.Peripheral.Counts.DataCreates, 2);
  EXPECT_EQ(FRig.Peripheral.Counts.CommandCreates, 1);
  // Every packet byte counted belongs to either the init packet or the image, so nothing is sent
  // twice.
  EXPECT_EQ(FRig.Peripheral.Counts.PacketBytes, TDfuRig::InitPacket(4097).size() + image.size());
}

TEST_F(SecureDfuTest, ConnectsByAdvertisedName) {
  // Passing true makes the run connect by advertised name instead of by address.
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(300), true);
  ASSERT_TRUE(run.Done) << run.Error.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), Image(300));
}

TEST_F(SecureDfuTest, DeviceNotFoundIsFalseWithinTheScanBound) {
  const std::unique_ptr<TSecureDFU> dfu = FRig.NewTransfer();
  QElapsedTimer clock;
  clock.start();
  // An address no one advertises must fail within the scan time plus 3 s and leave the transfer
  // disconnected; a name no one advertises fails as well.
  EXPECT_FALSE(dfu->Connect(QStringLiteral("D4:52:10:5E:A1:99"), false));
  EXPECT_LE(clock.elapsed(), TSecureDFU::ScanMs + 3000);
  EXPECT_FALSE(dfu->IsConnected());
  EXPECT_EQ(dfu->State(), dfuDisconnected);  // so it may try again
  EXPECT_FALSE(dfu->Connect(QStringLiteral("Dfu_Other"), true));
}

TEST_F(SecureDfuTest, ResultCodeSixIsAMalformedAnswer) {
  // The first Create gets this answer instead of the bootloader's, and the run ends with those
  // bytes quoted in spaced upper-case hex.
  AnswerInstead(KX52xxSimBootloader::opCreate, 1, QByteArray::fromHex("600106"));
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(100));
  EXPECT_FALSE(run.Done);
  EXPECT_EQ(run.Error, QStringLiteral("Invalid response received: 60 01 06"));
}

TEST_F(SecureDfuTest, MalformedAnswersAreRefusedWithTheirBytes) {
  struct TCase {
    quint8 Op;
    const char* Answer;
  };
  // AnswerInstead is called anew for each case, so every case replaces the first answer to its own
  // op code.
  for (const TCase& c : {TCase{KX52xxSimBootloader::opSelect, "6006"},
                         TCase{KX52xxSimBootloader::opSelect, "610601"},
                         TCase{KX52xxSimBootloader::opSelect, "600301"},
                         // a checksum answer without its values, a select with no room at all
                         TCase{KX52xxSimBootloader::opChecksum, "600301"},
                         TCase{KX52xxSimBootloader::opSelect, "600601000000000000000000000000"}}) {
    AnswerInstead(c.Op, 1, QByteArray::fromHex(c.Answer));
    const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(100));
    EXPECT_FALSE(run.Done) << c.Answer;
    // The expected text is rebuilt from the same hex through toHex(' ').toUpper().
    const QString bytes = QString::fromLatin1(QByteArray::fromHex(c.Answer).toHex(' ').toUpper());
    EXPECT_EQ(run.Error, QStringLiteral("Invalid response received: ") + bytes) << c.Answer;
  }
}

TEST_F(SecureDfuTest, ExtendedErrorOnTheLastExecuteIsNotRetried) {
  KX52xxSimDfuFaults faults;
  faults.ImageSize = 4097;
  // The simulated bootloader answers the last data object's Execute with an extended error once.
  // The run stops there, with only the first 4096-byte object executed and no further Execute
  // sent.
  faults.ExtendedErrorOnLast = 0x05;
  FRig.Peripheral.SetFaults(faults);
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(4097));
  EXPECT_FALSE(run.Done);
  EXPECT_EQ(run.Error, QStringLiteral("Executing object failed"));
  // Executes: the init packet, then the two data objects, the last one once.
  EXPECT_EQ(FRig.Peripheral.Counts.Executes, 3);
  EXPECT_EQ(FRig.Bootloader.ExecutedImageSize(), 4096u);
}

TEST_F(SecureDfuTest, InvalidObjectOnTheLastExecuteIsExecutedOnceMore) {
  // The third Execute, which belongs to the last data object, gets this answer and never reaches
  // the bootloader. The central executes that object once more, which makes the fourth Execute and
  // brings the executed size to 4097.
  AnswerInstead(KX52xxSimBootloader::opExecute, 3, QByteArray::fromHex("600405"));
  const QByteArray image = Image(4097);
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(image.size()));
  ASSERT_TRUE(run.Done) << run.Error.toStdString();
  EXPECT_EQ(FRig.Peripheral.Counts.Executes, 4);
  EXPECT_EQ(FRig.Bootloader.ExecutedImageSize(), 4097u);
}

TEST_F(SecureDfuTest, BootloaderErrorCarriesItsCode) {
  // The second Execute is the first data object's, because the first one belongs to the init
  // packet; it is answered with a failure.
  AnswerInstead(KX52xxSimBootloader::opExecute, 2, QByteArray::fromHex("600408"));
  const std::unique_ptr<TSecureDFU> dfu = FRig.NewTransfer();
  ASSERT_TRUE(dfu->LoadZipFile(FRig.WritePackage(4097)));
  ASSERT_TRUE(dfu->Connect(TSecureDFU::BootloaderAddress(TDfuRig::DeviceAddress), false));
  ASSERT_TRUE(dfu->SendInitPacket());
  // SendFirmware raises ERemoteDfuException here instead of returning false, and the exception
  // keeps code 8.
  try {
    dfu->SendFirmware();
    FAIL() << "no error raised";
  } catch (const ERemoteDfuException& error) {
    EXPECT_EQ(error.ErrCode(), 8);
    EXPECT_EQ(error.Message(), QStringLiteral("Executing object failed"));
  }
}

TEST_F(SecureDfuTest, ChecksumMismatchEndsInWrongCrc) {
  KX52xxSimDfuFaults faults;
  faults.WrongChecksum = true;
  FRig.Peripheral.SetFaults(faults);
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(4097));
  // A checksum mismatch ends the run with a false result, not a raised error. The state is
  // dfuWrongCRC and no data object is executed.
  EXPECT_FALSE(run.Done);
  EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
  EXPECT_EQ(run.State, dfuWrongCRC);
  EXPECT_EQ(run.LastMessage, QStringLiteral("Mismatch CRC Error in Send Firmware Package"));
  EXPECT_EQ(FRig.Bootloader.ExecutedImageSize(), 0u);
}

TEST_F(SecureDfuTest, InitPacketChecksumMismatchEndsInWrongCrc) {
  // Only the init packet's Checksum answer is replaced, so the mismatch is reported for the init
  // package.
  AnswerInstead(KX52xxSimBootloader::opChecksum, 1, QByteArray::fromHex("6003018B00000000000000"));
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(100));
  EXPECT_FALSE(run.Done);
  EXPECT_EQ(run.State, dfuWrongCRC);
  EXPECT_EQ(run.LastMessage, QStringLiteral("Mismatch CRC Error in Send Init Package"));
}

TEST_F(SecureDfuTest, AnAnswerThatNeverComesIsAReadError) {
  // The empty answer withholds the bootloader's reply and sends none in its place, so the wait for
  // it ends in a read error.
  AnswerInstead(KX52xxSimBootloader::opChecksum, 1, QByteArray());
  const TDfuRig::TRun run = FRig.Run(FRig.WritePackage(100));
  EXPECT_EQ(run.Error, QStringLiteral("Read data error"));
}

// Writes without response queue up in the platform (Qt on BlueZ sends one per D-Bus round trip,
// an emulated link carries a few a second): a request goes out after them, so its answer is
// awaited from when it was written, not from when it was queued.
TEST(SecureDfuSlowLinkTest, ARequestQueuedBehindAnObjectsPacketsIsAnswered) {
  KX52xxSimAirOptions slow;
  slow.ConnectionIntervalMs = 25;
  slow.PacketsPerInterval = 1;  // an object of 150 packets takes 3.75 s at least
  // The rig hands these timings to its air; every other test uses the defaults.
  TDfuRig rig(slow);
  ASSERT_TRUE(rig.Start());
  const TDfuRig::TRun run = rig.Run(rig.WritePackage(3000));
  ASSERT_TRUE(run.Done) << run.Error.toStdString();
  EXPECT_EQ(rig.Bootloader.Image(), Image(3000));
}

// --- addresses and codes ---

struct TAddressCase {
  const char* Device;
  const char* Bootloader;
};

void PrintTo(const TAddressCase& ACase, std::ostream* AOut) { *AOut << ACase.Device; }

class BootloaderAddressTest : public ::testing::TestWithParam<TAddressCase> {};

TEST_P(BootloaderAddressTest, LastByteGoesUpByOneWithoutCarry) {
  EXPECT_EQ(TSecureDFU::BootloaderAddress(QLatin1String(GetParam().Device)),
            QLatin1String(GetParam().Bootloader));
}

// The last octet is read as hex and written back plus one, modulo 256, in upper case, with the
// rest untouched. So 3A gives 3B, FF gives 00 with no carry into A1, and a lower-case 3a gives 3B.
// A last octet that is not two hex digits, or an address too short to have one, comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BootloaderAddressTest,
    ::testing::Values(TAddressCase{"D4:52:10:5E:A1:3A", "D4:52:10:5E:A1:3B"},
                      TAddressCase{"D4:52:10:5E:A1:FF", "D4:52:10:5E:A1:00"},
                      TAddressCase{"D4:52:10:5E:A1:09", "D4:52:10:5E:A1:0A"},
                      TAddressCase{"d4:52:10:5e:a1:3a", "d4:52:10:5e:a1:3B"},
                      TAddressCase{"D4:52:10:5E:A1:ff", "D4:52:10:5E:A1:00"},
                      TAddressCase{"D4:52:10:5E:A1:G0", "D4:52:10:5E:A1:G0"},
                      TAddressCase{"D4:52:10:5E:A1:-1", "D4:52:10:5E:A1:-1"},
                      TAddressCase{"D4:52:10:5E:A1: F", "D4:52:10:5E:A1: F"},
                      TAddressCase{"F", "F"}, TAddressCase{"", ""}));

struct TCodeCase {
  int Code;
  const char* Name;
};

void PrintTo(const TCodeCase& ACase, std::ostream* AOut) { *AOut << ACase.Code; }

class RemoteDfuCodeTest : public ::testing::TestWithParam<TCodeCase> {};

// Codes 1 to 11 have names except 6 and 9. Those two, 0 and 12 give an empty string, and
// CreateErrCode keeps the code whether or not it has a name.
TEST_P(RemoteDfuCodeTest, NamesTheBootloadersResultCode) {
  EXPECT_EQ(ERemoteDfuException::GetErrorCodeAsString(GetParam().Code),
            QLatin1String(GetParam().Name));
  const ERemoteDfuException error = ERemoteDfuException::CreateErrCode("Selecting object failed",
                                                                       GetParam().Code);
  EXPECT_EQ(error.ErrCode(), GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RemoteDfuCodeTest,
    ::testing::Values(TCodeCase{1, "SUCCESS"}, TCodeCase{2, "OP CODE NOT SUPPORTED"},
                      TCodeCase{3, "INVALID PARAM"}, TCodeCase{4, "INSUFFICIENT RESOURCES"},
                      TCodeCase{5, "INVALID OBJECT"}, TCodeCase{6, ""},
                      TCodeCase{7, "UNSUPPORTED TYPE"}, TCodeCase{8, "OPERATION NOT PERMITTED"},
                      TCodeCase{9, ""}, TCodeCase{10, "OPERATION FAILED"},
                      TCodeCase{11, "EXTENDED ERROR"}, TCodeCase{0, ""}, TCodeCase{12, ""}));

// Only dfuDisconnected has no text. The texts from connecting to done are the lines the flasher
// prints, as FlasherTest checks.
TEST(DfuStateTextTest, EveryStateHasItsText) {
  EXPECT_EQ(DFUStateText(dfuDisconnected), QString());
  EXPECT_EQ(DFUStateText(dfuConnecting), QStringLiteral("Connecting with Sealwise device..."));
  EXPECT_EQ(DFUStateText(dfuConnected), QStringLiteral("Sealwise device connected."));
  EXPECT_EQ(DFUStateText(dfuSendingInitPacket), QStringLiteral("Preparing firmware update..."));
  EXPECT_EQ(DFUStateText(dfuSendingFirmware), QStringLiteral("Sending Firmware..."));
  EXPECT_EQ(DFUStateText(dfuDone), QStringLiteral("Restarting Sealwise device..."));
  EXPECT_EQ(DFUStateText(dfuError), QStringLiteral("General Error!"));
  EXPECT_EQ(DFUStateText(dfuWrongCRC), QStringLiteral("Wrong CRC Error!"));
}

}  // namespace
