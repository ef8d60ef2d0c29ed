#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "DfuRig.h"

namespace {

constexpr int kObject = int(KX52xxSimBootloader::kDataMaxSize);
// Two whole objects and a short one.
constexpr int kImageSize = 2 * kObject + 1000;

QByteArray Image() {
  QByteArray image(kImageSize, Qt::Uninitialized);
  for (int i = 0; i < kImageSize; ++i) image[i] = char((i * 13 + i / kObject) & 0xFF);
  return image;
}

const QByteArray kInitPacket = QByteArray(139, '\x22');

// Sets a fault up on the rig for the first run; it strikes once.
using TArm = std::function<void(TDfuRig&)>;

struct TResumeCase {
  const char* Name;
  TArm Arm;
  bool BytesDiffer;  // the device's bytes are not the image's: it starts again from 0
};

void PrintTo(const TResumeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// The bootloader's faults, for an image of kImageSize bytes.
TArm Faults(const std::function<void(KX52xxSimDfuFaults&)>& ASet) {
  return [ASet](TDfuRig& ARig) {
    KX52xxSimDfuFaults faults;
    faults.ImageSize = kImageSize;
    ASet(faults);
    ARig.Peripheral.SetFaults(faults);
  };
}

// The Execute answer of the first object reaches the central; the link ends right after it.
void LinkLostAfterExecuteAnswer(TDfuRig& ARig) {
  ARig.Peripheral.AfterRequest = [&ARig, done = false](const QByteArray& ARequest) mutable {
    if (done || quint8(ARequest.at(0)) != KX52xxSimBootloader::opExecute ||
        ARig.Bootloader.ExecutedImageSize() != quint32(kObject))
      return;
    done = true;
    ARig.Air.LoseLinks();
  };
}

class ResumeTest : public ::testing::TestWithParam<TResumeCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(FRig.Start()); }
  TDfuRig FRig;
};

TEST_P(ResumeTest, SecondRunCompletesFromWhereTheDeviceIs) {
  const QByteArray image = Image();
  const QString package = FRig.WritePackage(kInitPacket, image);
  GetParam().Arm(FRig);
  const TDfuRig::TRun first = FRig.Run(package);
  ASSERT_FALSE(first.Done);
  // The lost link ends the step at once, not by a time-out.
  EXPECT_EQ(first.Error, TSecureDFU::LinkLostText());
  FRig.Peripheral.AfterRequest = nullptr;

  const qint64 held = FRig.Bootloader.Image().size();
  const TWatchedDfuPeripheral::TCounts before = FRig.Peripheral.Counts;
  const TDfuRig::TRun second = FRig.Run(package);
  ASSERT_TRUE(second.Done) << second.Error.toStdString();
  EXPECT_EQ(FRig.Bootloader.Image(), image);
  EXPECT_EQ(FRig.Bootloader.ExecutedImageSize(), quint32(kImageSize));
  ASSERT_FALSE(second.Progress.empty());
  EXPECT_EQ(second.Progress.back().first, second.Progress.back().second);

  const TWatchedDfuPeripheral::TCounts& after = FRig.Peripheral.Counts;
  const qint64 sent = after.PacketBytes - before.PacketBytes;
  if (GetParam().BytesDiffer) {
    EXPECT_EQ(after.CommandCreates - before.CommandCreates, 1);
    EXPECT_EQ(sent, kInitPacket.size() + kImageSize);
    EXPECT_EQ(second.Progress.front().first, 0u);
  } else {
    EXPECT_EQ(after.CommandCreates, before.CommandCreates);
    EXPECT_LE(sent, kImageSize - held + kObject);
    // Progress starts where the device is.
    EXPECT_GT(second.Progress.front().first, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ResumeTest,
    ::testing::Values(
        TResumeCase{"LinkLostAt40Percent",
                    Faults([](KX52xxSimDfuFaults& AFaults) { AFaults.LinkLossAtPercent = 40; }),
                    false},
        TResumeCase{"LinkLostAfterLastPacketOfObject",
                    Faults([](KX52xxSimDfuFaults& AFaults) { AFaults.LinkLossAfterObject = 1; }),
                    false},
        TResumeCase{"LinkLostWithExecuteAnswer",
                    Faults([](KX52xxSimDfuFaults& AFaults) { AFaults.LinkLossAfterExecute = 1; }),
                    false},
        TResumeCase{"LinkLostAfterExecuteAnswer", LinkLostAfterExecuteAnswer, false},
        TResumeCase{"LinkLostAfterLastObject",
                    Faults([](KX52xxSimDfuFaults& AFaults) { AFaults.LinkLossAfterObject = 3; }),
                    false},
        TResumeCase{"DamagedStoredByte",
                    Faults([](KX52xxSimDfuFaults& AFaults) {
                      AFaults.LinkLossAtPercent = 40;
                      AFaults.DamageByteAt = 1000;
                    }),
                    true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A transfer that already went through leaves nothing to send: the device's objects are
// executed (again, harmlessly) and it is done.
TEST(ResumeCompleteTest, FinishedImageIsNotSentAgain) {
  TDfuRig rig;
  ASSERT_TRUE(rig.Start());
  const QString package = rig.WritePackage(kInitPacket, Image());
  ASSERT_TRUE(rig.Run(package).Done);
  const TWatchedDfuPeripheral::TCounts before = rig.Peripheral.Counts;
  const TDfuRig::TRun again = rig.Run(package);
  ASSERT_TRUE(again.Done) << again.Error.toStdString();
  EXPECT_EQ(rig.Peripheral.Counts.PacketBytes, before.PacketBytes);
  EXPECT_EQ(rig.Peripheral.Counts.CommandCreates, before.CommandCreates);
  EXPECT_EQ(rig.Peripheral.Counts.DataCreates, before.DataCreates);
  EXPECT_EQ(again.Progress.front().first, again.Progress.front().second);
}

// A device holding another image's start gets the whole package anew.
TEST(ResumeCompleteTest, OtherImageStartsAgainFromZero) {
  TDfuRig rig;
  ASSERT_TRUE(rig.Start());
  QByteArray other = Image();
  other[100] = char(other.at(100) ^ 0x40);
  Faults([](KX52xxSimDfuFaults& AFaults) { AFaults.LinkLossAtPercent = 40; })(rig);
  ASSERT_FALSE(rig.Run(rig.WritePackage(kInitPacket, other)).Done);
  const TWatchedDfuPeripheral::TCounts before = rig.Peripheral.Counts;
  const TDfuRig::TRun run = rig.Run(rig.WritePackage(kInitPacket, Image()));
  ASSERT_TRUE(run.Done) << run.Error.toStdString();
  EXPECT_EQ(rig.Bootloader.Image(), Image());
  EXPECT_EQ(rig.Peripheral.Counts.CommandCreates - before.CommandCreates, 1);
}

}  // namespace
