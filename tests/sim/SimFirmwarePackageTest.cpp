// Init packets and release packages: what the simulator writes, what it reads, and real
// packages made by another packaging tool.
#include <gtest/gtest.h>
#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <ostream>

#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.InitPacket.h"

namespace {

// The entries of a zip archive, read with libzip directly.
std::map<QString, QByteArray> ZipEntries(const QByteArray& archiveBytes) {
  // Reads every entry fully into memory, keyed by its name inside the archive. If the archive
  // cannot be opened, the test fails non-fatally and the map comes back empty.
  std::map<QString, QByteArray> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The buffer is borrowed, neither copied nor freed (last flag 0), so archiveBytes must stay
  // alive until zip_close below.
  zip_source_t* source =
      zip_source_buffer_create(archiveBytes.constData(), zip_uint64_t(archiveBytes.size()), 0, &error);
  // On success the archive owns the source and zip_close frees it. On failure the source is still
  // the caller's, hence the free in the branch below.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a zip archive";
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
    // Each buffer is sized from the entry's uncompressed size, so a short read shows up as a
    // failed expectation rather than as a smaller entry.
    QByteArray bytes(qsizetype(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), zip_int64_t(stat.size));
    zip_fclose(file);
    entries[QString::fromUtf8(stat.name)] = bytes;
  }
  zip_close(archive);
  return entries;
}

// A file that cannot be opened yields an empty array, the same result as an empty file.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes its argument by value so the caller's bytes stay untouched. It is used to match digests
// stored in reverse byte order.
QByteArray Reversed(QByteArray bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// --- init packets ---

TEST(SimInitPacket, ReadsWhatItWrites) {
  KX52xxSimInitPacket written;
  written.FwVersion = 20501;
  written.HwVersion = 52;
  written.SdReq = {0xCA, 0xCAFE};
  written.AppSize = 98032;
  written.Hash = KX52xxSimInitPacket::Sha256("image");
  const KX52xxSimInitReading reading = ReadInitPacket(written.Encoded());
  ASSERT_EQ(reading.Problem, KX52xxSimInitProblem::None);
  ASSERT_TRUE(reading.Packet);
  EXPECT_EQ(reading.Packet->FwVersion, 20501u);
  EXPECT_EQ(reading.Packet->HwVersion, 52u);
  EXPECT_EQ(reading.Packet->SdReq, (QList<quint32>{0xCA, 0xCAFE}));
  EXPECT_EQ(reading.Packet->AppSize, 98032u);
  EXPECT_EQ(reading.Packet->Hash, written.Hash);
  EXPECT_FALSE(reading.Packet->Signed);
  // On the wire the digest is reversed, as packaging tools write it.
  EXPECT_TRUE(written.Encoded().contains(Reversed(written.Hash)));
  // The digest in plain order must not appear either, so an encoder that writes it unreversed
  // fails here.
  EXPECT_FALSE(written.Encoded().contains(written.Hash));
}

// Every cut of a packet is unreadable: each one ends inside a length-delimited field.
TEST(SimInitPacket, EveryTruncationIsInvalid) {
  // A default package's init packet is the sample. Lengths run from 0 to one short of the whole,
  // so the complete packet itself is not checked here.
  const QByteArray whole = KX52xxSimFirmwarePackage{}.InitPacket().Encoded();
  for (qsizetype length = 0; length < whole.size(); ++length)
    EXPECT_NE(ReadInitPacket(whole.left(length)).Problem, KX52xxSimInitProblem::None) << length;
}

// A protocol buffers writer of the test's own, for small field numbers and values.
QByteArray Varint(quint32 field, quint8 value) {
  // Writes the tag byte as field << 3 with wire type 0, then the value as a single byte. Fields
  // above 15 and values above 127 are outside what it can write. For example, Varint(7, 10) gives
  // 0x38 0x0A.
  return QByteArray(1, char(field << 3)) + char(value);
}
QByteArray Nested(quint32 field, const QByteArray& bytes) {
  // Uses wire type 2 with a one-byte length, so bytes must be under 128 long. For example,
  // Nested(2, Varint(1, 1)) gives 0x12 0x02 0x08 0x01.
  return QByteArray(1, char(field << 3 | 2)) + char(bytes.size()) + bytes;
}
QByteArray PacketOf(const QByteArray& init, quint8 opCode = 1) {
  // Wraps init as field 2 next to an op code in field 1, both inside outer field 1. Op code 1 is
  // the default, and the ResetCommand case passes 0 to be refused.
  return Nested(1, Varint(1, opCode) + Nested(2, init));
}
QByteArray Sha256Field(quint8 hashType = 3, int size = 32) {
  // Builds field 8 holding a hash type and a digest of size bytes, all 0x11. The defaults give a
  // form the reader accepts, and the cases below vary the type or the size one at a time.
  return Nested(8, Varint(1, hashType) + Nested(2, QByteArray(size, '\x11')));
}

struct TBadPacket {
  const char* Name;
  QByteArray Bytes;
  KX52xxSimInitProblem Problem;
};

// Lets gtest print the case name in messages instead of the raw bytes.
void PrintTo(const TBadPacket& bad, std::ostream* out) { *out << bad.Name; }

class SimInitPacketProblems : public ::testing::TestWithParam<TBadPacket> {};

TEST_P(SimInitPacketProblems, AreTold) {
  EXPECT_EQ(ReadInitPacket(GetParam().Bytes).Problem, GetParam().Problem);
}

// Field 7 set to 10, the image size; the NoImageSize case shows the reader requires it.
const QByteArray kAppSize10 = Varint(7, 10);
constexpr KX52xxSimInitProblem None = KX52xxSimInitProblem::None;
constexpr KX52xxSimInitProblem InitInvalid = KX52xxSimInitProblem::InitInvalid;
constexpr KX52xxSimInitProblem WrongHashType = KX52xxSimInitProblem::WrongHashType;

// The last lambda turns each Name into a test name, so names must be unique valid identifiers.
// Structural and command faults give InitInvalid, while a packet that is complete apart from its
// hash gives WrongHashType.
INSTANTIATE_TEST_SUITE_P(
    SimInitPacket, SimInitPacketProblems,
    ::testing::Values(
        TBadPacket{"Empty", {}, InitInvalid},
        TBadPacket{"NotProtocolBuffers", QByteArray(11, '\xFF'), InitInvalid},
        TBadPacket{"GroupWireType", QByteArray::fromHex("0B"), InitInvalid},
        TBadPacket{"FieldNumberZero", QByteArray::fromHex("0001"), InitInvalid},
        TBadPacket{"LengthBeyondTheEnd", QByteArray::fromHex("0A7F0801"), InitInvalid},
        TBadPacket{"ResetCommand", PacketOf(kAppSize10 + Sha256Field(), 0), InitInvalid},
        TBadPacket{"NoInit", Nested(1, Varint(1, 1)), InitInvalid},
        TBadPacket{"NoImageSize", PacketOf(Sha256Field()), InitInvalid},
        TBadPacket{"Softdevice", PacketOf(Varint(4, 1) + kAppSize10 + Sha256Field()), InitInvalid},
        TBadPacket{"NoHash", PacketOf(kAppSize10), WrongHashType},
        TBadPacket{"Sha512", PacketOf(kAppSize10 + Sha256Field(4)), WrongHashType},
        TBadPacket{"ShortDigest", PacketOf(kAppSize10 + Sha256Field(3, 31)), WrongHashType},
        TBadPacket{"SignedWithoutCommand", Nested(2, Varint(2, 0)), InitInvalid}),
    [](const ::testing::TestParamInfo<TBadPacket>& info) { return info.param.Name; });

TEST(SimInitPacket, AHandWrittenPacketIsRead) {
  QByteArray digest;
  // The digest bytes run 0 to 31, so a reversal shows byte by byte.
  for (int i = 0; i < 32; ++i) digest.append(char(i));
  const QByteArray hand =
      PacketOf(kAppSize10 + Nested(8, Varint(1, 3) + Nested(2, digest)) + Varint(9, 1));
  const KX52xxSimInitReading reading = ReadInitPacket(hand);
  ASSERT_EQ(reading.Problem, None);
  EXPECT_EQ(reading.Packet->AppSize, 10u);
  EXPECT_EQ(reading.Packet->Hash, Reversed(digest));
  // A signed command around the same command reads the same.
  const QByteArray command = hand.mid(2);
  const QByteArray signedPacket =
      Nested(2, Nested(1, command) + Varint(2, 0) + Nested(3, QByteArray(64, '\x5A')));
  const KX52xxSimInitReading signedReading = ReadInitPacket(signedPacket);
  ASSERT_EQ(signedReading.Problem, None);
  EXPECT_TRUE(signedReading.Packet->Signed);
  EXPECT_EQ(signedReading.Packet->Hash, Reversed(digest));
}

// --- packages made by another tool ---

struct TFixture {
  const char* File;
  // The expected image size, checked both in the init packet and as the length of the bin entry.
  quint32 AppSize;
  // The exact length of the dat entry.
  int DatSize;
  QList<quint32> SdReq;
};

void PrintTo(const TFixture& fixture, std::ostream* out) { *out << fixture.File; }

class SimInitPacketOfOtherTools : public ::testing::TestWithParam<TFixture> {};

TEST_P(SimInitPacketOfOtherTools, IsReadFromTheSignedCommand) {
  // The directory comes from a build-time macro. When the fixtures are not there, the test is
  // skipped rather than failed.
  const QString path =
      QDir(QStringLiteral(SEALWISE_SHARED_DIR "/fixtures/dfu")).filePath(GetParam().File);
  if (!QFile::exists(path))
    GTEST_SKIP() << "the shared fixtures are absent: " << path.toStdString();
  const auto entries = ZipEntries(FileBytes(path));
  ASSERT_EQ(entries.count(QStringLiteral("nrf52840_xxaa.dat")), 1u);
  const QByteArray dat = entries.at(QStringLiteral("nrf52840_xxaa.dat"));
  const QByteArray bin = entries.at(QStringLiteral("nrf52840_xxaa.bin"));
  ASSERT_EQ(dat.size(), GetParam().DatSize);
  const KX52xxSimInitReading reading = ReadInitPacket(dat);
  ASSERT_EQ(reading.Problem, KX52xxSimInitProblem::None);
  EXPECT_TRUE(reading.Packet->Signed);
  EXPECT_EQ(reading.Packet->AppSize, GetParam().AppSize);
  EXPECT_EQ(quint32(bin.size()), GetParam().AppSize);
  EXPECT_EQ(reading.Packet->FwVersion, 1u);
  EXPECT_EQ(reading.Packet->HwVersion, 52u);
  EXPECT_EQ(reading.Packet->SdReq, GetParam().SdReq);
  // Their packets carry the digest reversed too.
  EXPECT_EQ(reading.Packet->Hash, KX52xxSimInitPacket::Sha256(bin));
  // Reading gives the plain SHA-256 of the image while the raw dat holds it reversed, so the
  // reader undoes the reversal.
  EXPECT_TRUE(dat.contains(Reversed(KX52xxSimInitPacket::Sha256(bin))));
}

// Two archives: one with two SdReq values, and one whose SdReq is the single value 0.
INSTANTIATE_TEST_SUITE_P(
    SimFixtures, SimInitPacketOfOtherTools,
    ::testing::Values(TFixture{"hrs_application_s140_sdk160.zip", 98032, 144, {0xCA, 0xCAFE}},
                      TFixture{"blinky_mbr_sdk160.zip", 1508, 139, {0}}));

// --- revisions ---

struct TRevision {
  const char* Text;
  // Empty when the text is refused; Back is then unused.
  std::optional<quint32> Number;
  const char* Back;  // the text the number maps back to
};

void PrintTo(const TRevision& revision, std::ostream* out) { *out << '"' << revision.Text << '"'; }

class SimFirmwareRevision : public ::testing::TestWithParam<TRevision> {};

// Parses Text and, only when it is accepted, checks that the number maps back to Back, which may
// differ from Text.
TEST_P(SimFirmwareRevision, MapsToTheVersionNumberAndBack) {
  EXPECT_EQ(FirmwareVersionNumber(QString::fromLatin1(GetParam().Text)), GetParam().Number);
  if (GetParam().Number) {
    EXPECT_EQ(FirmwareRevisionText(*GetParam().Number), QString::fromLatin1(GetParam().Back));
  }
}

// In these cases Number is major × 10000 + minor × 100 + patch, e.g. 2.5.1 → 20501 and 3.10 →
// 31000. A minor of 100 is refused, as is a fourth part. Back drops a zero patch but keeps the
// minor, so 2.5.0 → 2.5 and 3 → 3.0.
INSTANTIATE_TEST_SUITE_P(
    SimInitPacket, SimFirmwareRevision,
    ::testing::Values(TRevision{"2.5", 20500, "2.5"}, TRevision{"2.5.0", 20500, "2.5"},
                      TRevision{"2.5.1", 20501, "2.5.1"}, TRevision{"3", 30000, "3.0"},
                      TRevision{"3.10", 31000, "3.10"}, TRevision{"0.0.1", 1, "0.0.1"},
                      TRevision{"2.100", std::nullopt, ""}, TRevision{"2.4.1.7", std::nullopt, ""},
                      TRevision{"2.x", std::nullopt, ""}, TRevision{"", std::nullopt, ""},
                      TRevision{"-1.2", std::nullopt, ""}, TRevision{"2..1", std::nullopt, ""}));

// --- packages ---

TEST(SimFirmwarePackage, WritesManifestInitPacketAndImage) {
  KX52xxSimFirmwarePackage package;
  package.Revision = QStringLiteral("2.6");
  package.ImageSize = 4097;
  QString error;
  // Passing error lets a valid package show it stays empty. The archive must then hold exactly
  // three entries.
  const auto entries = ZipEntries(package.ZipBytes(&error));
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_EQ(entries.size(), 3u);
  // The bin and dat names are read from the application object under manifest rather than assumed.
  const QJsonObject application = QJsonDocument::fromJson(entries.at(QStringLiteral("manifest.json")))
                                      .object()
                                      .value(QStringLiteral("manifest"))
                                      .toObject()
                                      .value(QStringLiteral("application"))
                                      .toObject();
  const QString bin = application.value(QStringLiteral("bin_file")).toString();
  const QString dat = application.value(QStringLiteral("dat_file")).toString();
  ASSERT_EQ(entries.count(bin), 1u);
  ASSERT_EQ(entries.count(dat), 1u);
  const QByteArray image = entries.at(bin);
  EXPECT_EQ(image.size(), 4097);
  EXPECT_EQ(image, package.Image());
  const KX52xxSimInitReading reading = ReadInitPacket(entries.at(dat));
  ASSERT_EQ(reading.Problem, KX52xxSimInitProblem::None);
  EXPECT_EQ(reading.Packet->FwVersion, 20600u);
  EXPECT_EQ(reading.Packet->AppSize, 4097u);
  // Compared against a plain SHA-256 of the image: the packet's Hash is held in normal order, and
  // only the encoded bytes are reversed.
  EXPECT_EQ(reading.Packet->Hash, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
}

TEST(SimFirmwarePackage, IsTheSameForTheSameRevisionAndDiffersForAnother) {
  KX52xxSimFirmwarePackage first;
  KX52xxSimFirmwarePackage again;
  KX52xxSimFirmwarePackage other;
  other.Revision = QStringLiteral("2.6");
  // Default-constructed packages must give byte-identical archives, so building twice gives the
  // same bytes. Another revision changes the image but not its size.
  EXPECT_EQ(first.ZipBytes(), again.ZipBytes());
  const QByteArray image = first.Image();
  EXPECT_NE(image, other.Image());
  EXPECT_EQ(image.size(), other.Image().size());
  // Not a run of one value: no byte value fills more than a few percent of it.
  for (const char value : {image.at(0), char(0), char(0xFF)})
    EXPECT_LT(std::count(image.begin(), image.end(), value), image.size() / 50);
}

TEST(SimFirmwarePackage, WritesTheArchiveToAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("release.zip"));
  const KX52xxSimFirmwarePackage package;
  QString error;
  ASSERT_TRUE(package.Write(path, &error)) << error.toStdString();
  EXPECT_EQ(FileBytes(path), package.ZipBytes());
  // The subdirectory does not exist, so Write must fail and fill error.
  EXPECT_FALSE(package.Write(dir.filePath(QStringLiteral("missing/release.zip")), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(SimFirmwarePackage, RefusesWhatCannotBeAPackage) {
  // One revision that cannot be parsed, a zero size, and a size one byte over 16 MiB. Each must
  // fail IsValid and give an empty archive with an error.
  for (const auto& [revision, size] : {std::pair{"two", 10}, std::pair{"2.5", 0},
                                       std::pair{"2.5", 16 * 1024 * 1024 + 1}}) {
    KX52xxSimFirmwarePackage package;
    package.Revision = QString::fromLatin1(revision);
    package.ImageSize = size;
    QString error;
    EXPECT_FALSE(package.IsValid()) << revision << " " << size;
    EXPECT_TRUE(package.ZipBytes(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
  }
}

}  // namespace
