/*
 * Table-driven tests of the simulated bootloader. Each case is a list of steps, each a
 * control-point or packet write (or a lost link) paired with the notification expected in hex.
 * Placeholders such as {init.size} and {init.crc} are expanded from named byte strings before the
 * step runs and before its answer is compared. After each case, the activation callback must have
 * fired once exactly when the bootloader holds the complete, executed 8-byte test image. Two
 * standalone tests follow a good transfer to activation and check the CRC against known values.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

#include "KX52xx.Sim.Bootloader.h"

namespace {

// The image of these tests, "12345678", in two data objects of 4 bytes; init packets for it.
const QByteArray kImage = "12345678";

// Encodes an init packet announcing the 8-byte test image with version 20500 and a SHA-256 of the
// given bytes. Hashing other bytes ("87654321") gives a packet whose hash fails against the image.
// The default type 3 is accepted, while type 4, named sha512 below, is refused.
QByteArray InitPacketFor(const QByteArray& hashedImage, quint32 hashType = 3) {
  KX52xxSimInitPacket packet;
  packet.FwVersion = 20500;
  packet.AppSize = quint32(kImage.size());
  packet.HashType = hashType;
  packet.Hash = KX52xxSimInitPacket::Sha256(hashedImage);
  return packet.Encoded();
}

// Named byte strings the steps refer to as {name} (hex), {name.size} and {name.crc} (both
// little-endian 32-bit, as answers carry them).
const std::map<QString, QByteArray>& Named() {
  // Built once, on the first call. half1 and half2 split the init packet at size/2 so it can
  // arrive in two writes; for an odd size, half2 gets the extra byte.
  static const std::map<QString, QByteArray> named = [] {
    const QByteArray init = InitPacketFor(kImage);
    return std::map<QString, QByteArray>{
        {QStringLiteral("init"), init},
        {QStringLiteral("half1"), init.left(init.size() / 2)},
        {QStringLiteral("half2"), init.mid(init.size() / 2)},
        {QStringLiteral("otherhash"), InitPacketFor("87654321")},
        {QStringLiteral("sha512"), InitPacketFor(kImage, 4)},
    };
  }();
  return named;
}

// Writes the four bytes lowest first as hex: 8 becomes 08000000 and 0x100 becomes 00010000.
QByteArray LittleEndianHex(quint32 value) {
  QByteArray bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.append(char((value >> shift) & 0xFF));
  return bytes.toHex();
}

// Each replacement inserts hex text, so the result stays valid input for fromHex. For example, "cp
// 01 02 {half1.size}" becomes the create request with half1's length as four little-endian bytes.
// The .size and .crc forms cannot match a bare {name}, because that needs the closing brace right
// after the name.
QByteArray Expand(const char* text) {
  QString expanded = QString::fromLatin1(text);
  for (const auto& [name, bytes] : Named()) {
    expanded.replace(QLatin1Char('{') + name + QLatin1String(".size}"),
                     QString::fromLatin1(LittleEndianHex(quint32(bytes.size()))));
    expanded.replace(QLatin1Char('{') + name + QLatin1String(".crc}"),
                     QString::fromLatin1(LittleEndianHex(KX52xxSimBootloader::Crc32(bytes))));
    expanded.replace(QLatin1Char('{') + name + QLatin1Char('}'),
                     QString::fromLatin1(bytes.toHex()));
  }
  return expanded.toLatin1();
}

// One exchange with the bootloader: "cp <hex>" writes the control point, "pk <text>" writes the
// text's bytes as a packet, "ph <hex>" writes a packet given in hex, "lost" ends the link.
// Answer is the notification expected in hex (spaces ignored), empty for none.
struct TStep {
  const char* Write;
  const char* Answer;
};

struct TBootloaderCase {
  const char* Name;
  std::vector<TStep> Steps;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TBootloaderCase& bootloaderCase, std::ostream* out) {
  *out << bootloaderCase.Name;
}

// "pk" sends the text's own bytes, so "pk 1234" writes the first half of the ASCII image. Any
// other text, here only "lost", ends the link. The result is the bootloader's answer, empty when
// it sends none.
QByteArray Exchange(KX52xxSimBootloader& bootloader, const QByteArray& write) {
  if (write.startsWith("cp ")) return bootloader.ControlPoint(QByteArray::fromHex(write.mid(3)));
  if (write.startsWith("pk ")) return bootloader.Packet(write.mid(3));
  if (write.startsWith("ph ")) return bootloader.Packet(QByteArray::fromHex(write.mid(3)));
  bootloader.LinkLost();
  return {};
}

class BootloaderRules : public ::testing::TestWithParam<TBootloaderCase> {};

// A fresh bootloader per case, with a counter on the activation callback so the final check sees
// every activation the steps caused.
TEST_P(BootloaderRules, AnswersAsARealBootloader) {
  KX52xxSimBootloader bootloader;
  int activations = 0;
  bootloader.OnImageActivated = [&activations](quint32) { ++activations; };
  int index = 0;
  for (const TStep& step : GetParam().Steps) {
    // Expected and actual are both compared as spaced hex, so a failure prints readable bytes
    // together with the step index and its write.
    const QByteArray expected = QByteArray::fromHex(Expand(step.Answer).replace(' ', ""));
    EXPECT_EQ(Exchange(bootloader, Expand(step.Write)).toHex(' '), expected.toHex(' '))
        << "step " << index << ": " << step.Write;
    ++index;
  }
  // Only a complete image that matches its init packet is ever activated.
  const bool good = bootloader.Image() == kImage && bootloader.ExecutedImageSize() == 8;
  EXPECT_EQ(activations, good ? 1 : 0);
}

// CRC-32 of "1234" 0xA3E0E39B, of "12" 0x4F5344CD, of "12345678" 0x9AE0DAAF; answers carry
// them little-endian.
const TStep kCreateInit{"cp 01 01 {init.size}", "60 01 01"};
// Sends the whole init packet in one write; the bootloader answers packet writes with nothing
// unless receipts are on.
const TStep kSendInit{"ph {init}", ""};
const TStep kExecute{"cp 04", "60 04 01"};
// A data object of 4 bytes, half the test image, so two of them complete it.
const TStep kCreateData4{"cp 01 02 04000000", "60 01 01"};
// Passes only once the whole init packet is held, because the select answer carries its size and
// CRC.
const TStep kSelectCommand{"cp 06 01", "60 06 01 00010000 {init.size} {init.crc}"};
// Selecting data while none is held answers zero offset and zero CRC.
const TStep kSelectNothing{"cp 06 02", "60 06 01 00100000 00000000 00000000"};

// Every expected answer starts with 60, then the request's opcode, then a result byte, and an
// extended error adds one more byte. Select answers report a limit first: 00010000 for command
// objects, so creating 01010000 is refused, and 00100000 for data objects, so 01100000 is refused.
// After "cp 02 02 00", every second packet is answered with the checksum until the link is lost.
// Instances take their names from the Name field.
INSTANTIATE_TEST_SUITE_P(
    SimBootloader, BootloaderRules,
    ::testing::Values(
        TBootloaderCase{"EmptyStoreReportsItsLimits",
                        {{"cp 06 01", "60 06 01 00010000 00000000 00000000"}, kSelectNothing}},
        TBootloaderCase{"InitPacketIsCheckedAndExecuted",
                        {kCreateInit,
                         {"ph {half1}", ""},
                         {"cp 03", "60 03 01 {half1.size} {half1.crc}"},
                         {"ph {half2}", ""},
                         {"cp 03", "60 03 01 {init.size} {init.crc}"},
                         kExecute,
                         kSelectCommand}},
        TBootloaderCase{"ObjectsAboveTheirLimitsAreRefused",
                        {{"cp 01 01 01010000", "60 01 04"},
                         kCreateInit,
                         kSendInit,
                         kExecute,
                         {"cp 01 02 01100000", "60 01 04"}}},
        TBootloaderCase{"DataBeyondTheAnnouncedImageIsRefused",
                        {kCreateInit, kSendInit, kExecute,
                         {"cp 01 02 09000000", "60 01 08"},
                         {"cp 01 02 00100000", "60 01 08"},
                         kCreateData4, {"pk 1234", ""}, kExecute,
                         {"cp 01 02 05000000", "60 01 08"},
                         kCreateData4}},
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
        TBootloaderCase{"AnUnreadableInitPacketIsAnExtendedError",
                        {{"cp 01 01 09000000", "60 01 01"},
                         {"pk 123456789", ""},
                         {"cp 04", "60 04 0B 04"},
                         {"cp 01 02 04000000", "60 01 08"},
                         {"cp 04", "60 04 0B 04"}}},
        TBootloaderCase{"AHashOtherThanSha256IsAnExtendedError",
                        {{"cp 01 01 {sha512.size}", "60 01 01"},
                         {"ph {sha512}", ""},
                         {"cp 04", "60 04 0B 09"},
                         {"cp 01 02 04000000", "60 01 08"}}},
        TBootloaderCase{"ChecksumCoversTheImageFromItsStart",
                        {kCreateInit, kSendInit, kExecute, kCreateData4, {"pk 1234", ""},
                         kExecute, kCreateData4, {"pk 5678", ""},
                         {"cp 03", "60 03 01 08000000 AFDAE09A"}, kExecute,
                         {"cp 06 02", "60 06 01 00100000 08000000 AFDAE09A"}}},
        TBootloaderCase{"AnImageThatFailsItsHashIsDroppedButTheInitPacketStays",
                        {{"cp 01 01 {otherhash.size}", "60 01 01"},
                         {"ph {otherhash}", ""},
                         kExecute, kCreateData4, {"pk 1234", ""}, kExecute, kCreateData4,
                         {"pk 5678", ""},
                         {"cp 04", "60 04 0B 0A"},
                         kSelectNothing,
                         {"cp 04", "60 04 08"},
                         kCreateData4}},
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
                        {kCreateInit, {"ph {half1}", ""}, {"cp 04", "60 04 08"},
                         {"ph {half2}", ""}, kExecute, kCreateData4, {"pk 12", ""},
                         {"cp 04", "60 04 08"}, {"pk 34", ""}, kExecute}},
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
                        {kCreateInit, kSendInit, kExecute, {"cp 02 02 00", "60 02 01"},
                         kCreateData4, {"pk 12", ""}, {"pk 34", "60 03 01 04000000 A3E0E39B"},
                         {"pk 5", ""}, {"lost", ""}, {"pk 6", ""}, {"pk 78", ""}, kExecute}}),
    [](const ::testing::TestParamInfo<TBootloaderCase>& info) { return info.param.Name; });

// The image completed and checked: activated once, with the init packet's version, and the
// Execute that completed it still answered with success.
TEST(SimBootloader, AGoodImageIsActivatedWithItsVersion) {
  // The five writes carry a complete transfer except the final execute, so activation must wait
  // for that execute.
  KX52xxSimBootloader bootloader;
  std::vector<quint32> activated;
  bootloader.OnImageActivated = [&activated](quint32 version) { activated.push_back(version); };
  const QByteArray init = Named().at(QStringLiteral("init"));
  // Every element is a QByteArray, so the braced list deduces a single element type.
  for (const QByteArray& write :
       {"cp 01 01 " + LittleEndianHex(quint32(init.size())), "ph " + init.toHex(),
        QByteArray("cp 04"), QByteArray("cp 01 02 08000000"), QByteArray("pk 12345678")})
    Exchange(bootloader, write);
  EXPECT_TRUE(activated.empty());
  EXPECT_EQ(Exchange(bootloader, "cp 04").toHex(), QByteArray("600401"));
  EXPECT_EQ(activated, std::vector<quint32>{20500});
  // InitPacket is checked before being dereferenced; it holds the AppSize the packet announced.
  ASSERT_TRUE(bootloader.InitPacket());
  EXPECT_EQ(bootloader.InitPacket()->AppSize, 8u);
  // Reset drops the held init packet and the image alike.
  bootloader.Reset();
  EXPECT_FALSE(bootloader.InitPacketValid());
  EXPECT_TRUE(bootloader.Image().isEmpty());
}

TEST(SimBootloader, Crc32IsZlibs) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789", and an empty input gives 0, as
  // with zlib's crc32.
  EXPECT_EQ(KX52xxSimBootloader::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(KX52xxSimBootloader::Crc32(QByteArray()), 0u);
}

}  // namespace
