#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "KX52xx.Sim.Bootloader.h"

namespace {

// One exchange with the bootloader: "cp <hex>" writes the control point, "pk <text>" writes the
// text's bytes as a packet, "lost" ends the link. Answer is the notification expected in hex
// (spaces ignored), empty for none.
struct TStep {
  const char* Write;
  const char* Answer;
};

struct TBootloaderCase {
  const char* Name;
  std::vector<TStep> Steps;
};

void PrintTo(const TBootloaderCase& bootloaderCase, std::ostream* out) {
  *out << bootloaderCase.Name;
}

QByteArray Exchange(KX52xxSimBootloader& bootloader, const QByteArray& write) {
  if (write.startsWith("cp ")) return bootloader.ControlPoint(QByteArray::fromHex(write.mid(3)));
  if (write.startsWith("pk ")) return bootloader.Packet(write.mid(3));
  bootloader.LinkLost();
  return {};
}

class BootloaderRules : public ::testing::TestWithParam<TBootloaderCase> {};

TEST_P(BootloaderRules, AnswersAsARealBootloader) {
  KX52xxSimBootloader bootloader;
  int index = 0;
  for (const TStep& step : GetParam().Steps) {
    const QByteArray expected = QByteArray::fromHex(QByteArray(step.Answer).replace(' ', ""));
    EXPECT_EQ(Exchange(bootloader, step.Write).toHex(' '), expected.toHex(' '))
        << "step " << index << ": " << step.Write;
    ++index;
  }
}

// CRC-32 of "123456789" 0xCBF43926, of "1234" 0x9BE3E0A3, of "12345678" 0x9AE0DAAF; answers
// carry them little-endian. Init packet: the nine bytes "123456789".
const TStep kCreateInit{"cp 01 01 09000000", "60 01 01"};
const TStep kSendInit{"pk 123456789", ""};
const TStep kExecute{"cp 04", "60 04 01"};
const TStep kCreateData4{"cp 01 02 04000000", "60 01 01"};
const TStep kSelectCommand{"cp 06 01", "60 06 01 00010000 09000000 2639F4CB"};
const TStep kSelectNothing{"cp 06 02", "60 06 01 00100000 00000000 00000000"};

INSTANTIATE_TEST_SUITE_P(
    SimBootloader, BootloaderRules,
    ::testing::Values(
        TBootloaderCase{"EmptyStoreReportsItsLimits",
                        {{"cp 06 01", "60 06 01 00010000 00000000 00000000"}, kSelectNothing}},
        TBootloaderCase{"InitPacketIsCheckedAndExecuted",
                        {kCreateInit,
                         {"pk 1234", ""},
                         {"cp 03", "60 03 01 04000000 A3E0E39B"},
                         {"pk 56789", ""},
                         {"cp 03", "60 03 01 09000000 2639F4CB"},
                         kExecute,
                         kSelectCommand}},
        TBootloaderCase{"ObjectsAboveTheirLimitsAreRefused",
                        {{"cp 01 01 01010000", "60 01 04"},
                         kCreateInit,
                         kSendInit,
                         kExecute,
                         {"cp 01 02 01100000", "60 01 04"},
                         {"cp 01 02 00100000", "60 01 01"}}},
        TBootloaderCase{"MalformedRequestsAreAnswered",
                        {{"cp 01 01 0900", "60 01 03"},
                         {"cp 01 03 09000000", "60 01 07"},
                         {"cp 06 05", "60 06 07"},
                         {"cp 01 01 00000000", "60 01 03"},
                         {"cp 09", "60 09 02"}}},
        TBootloaderCase{"DataNeedsAnExecutedInitPacket",
                        {{"cp 01 02 04000000", "60 01 08"},
                         kCreateInit,
                         kSendInit,
                         {"cp 01 02 04000000", "60 01 08"},
                         kExecute,
                         kCreateData4}},
        TBootloaderCase{"ChecksumCoversTheImageFromItsStart",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, kCreateData4, {"pk 5678", ""},
                         {"cp 03", "60 03 01 08000000 AFDAE09A"}, kExecute,
                         {"cp 06 02", "60 06 01 00100000 08000000 AFDAE09A"}}},
        TBootloaderCase{"CreatingACommandObjectDropsEverything",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, kCreateInit,
                         {"cp 06 01", "60 06 01 00010000 00000000 00000000"},
                         kSelectNothing,
                         {"cp 01 02 04000000", "60 01 08"}}},
        TBootloaderCase{"ExecutingTheHeldInitPacketAgainChangesNothing",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, kSelectCommand, kExecute,
                         {"cp 06 02", "60 06 01 00100000 04000000 A3E0E39B"}}},
        TBootloaderCase{"CreatingADataObjectDiscardsWhatWasNotExecuted",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, kCreateData4, {"pk 5678", ""}, kCreateData4,
                         {"cp 03", "60 03 01 04000000 A3E0E39B"}}},
        TBootloaderCase{"IncompleteObjectsCannotBeExecuted",
                        {kCreateInit, {"pk 1234", ""}, {"cp 04", "60 04 08"}, {"pk 56789", ""},
                         kExecute, kCreateData4, {"pk 12", ""}, {"cp 04", "60 04 08"},
                         {"pk 34", ""}, kExecute}},
        TBootloaderCase{"ADataObjectIsExecutedOnce",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, {"cp 04", "60 04 08"},
                         {"cp 06 02", "60 06 01 00100000 04000000 A3E0E39B"},
                         {"cp 04", "60 04 08"}}},
        TBootloaderCase{"BytesBeyondTheObjectAreDropped",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 123456", ""},
                         {"cp 03", "60 03 01 04000000 A3E0E39B"}, kExecute}},
        TBootloaderCase{"WhatItHoldsSurvivesALostLink",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 12", ""},
                         {"lost", ""}, kSelectCommand,
                         {"cp 06 02", "60 06 01 00100000 02000000 CD44534F"},
                         {"pk 34", ""}, kExecute,
                         {"cp 03", "60 03 01 04000000 A3E0E39B"}}},
        TBootloaderCase{"ReceiptNotificationsComeEveryNPacketsUntilTheLinkEnds",
                        {{"cp 02 02 00", "60 02 01"}, kCreateInit, {"pk 12", ""},
                         {"pk 34", "60 03 01 04000000 A3E0E39B"}, {"pk 5", ""},
                         {"lost", ""}, {"pk 6", ""}, {"pk 789", ""}, kExecute}}),
    [](const ::testing::TestParamInfo<TBootloaderCase>& info) { return info.param.Name; });

TEST(SimBootloader, Crc32IsZlibs) {
  EXPECT_EQ(KX52xxSimBootloader::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(KX52xxSimBootloader::Crc32(QByteArray()), 0u);
}

}  // namespace
