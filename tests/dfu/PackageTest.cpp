/*
 * Checks how TDfuPackage loads a zip package. The manifest entry names the dat and bin entries,
 * and LoadZipFile reads those into DatFile and BinFile. Each failure is raised as an
 * ESealwiseError whose message the tests compare. MakeZip writes deflated archives into a
 * temporary folder, and LoadError turns a load into its raised message. Packages from another
 * vendor's tool are loaded when the shared fixture folder exists, and the CRC32 helper is checked
 * on its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "KX52xx.DFU.CRC32.h"
#include "KX52xx.DFU.Package.h"
#include "SealwiseError.h"
#include "ZipWriter.h"

namespace {

// ReadsTheEntriesTheManifestNames shows that this manifest names the app.dat and app.bin entries.
const QByteArray kManifest = DfuManifest();

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }

  // Writes a zip archive with these entries (deflated) and returns its path.
  QString MakeZip(const TZipEntries& entries) {
    // ++FCount numbers the archives package1.zip, package2.zip and so on, so a test that builds
    // several in a loop never overwrites one.
    const QString path = FTemp.filePath(QStringLiteral("package%1.zip").arg(++FCount));
    EXPECT_TRUE(WriteZip(path, entries));
    return path;
  }

  static QString LoadError(const QString& path) {
    TDfuPackage package;
    try {
      package.LoadZipFile(path);
    } catch (const ESealwiseError& error) {
      return error.Message();
    }
    // A load that returns false without raising also gives an empty string, as in
    // EmptyImageIsNoPackage.
    return {};
  }

  QTemporaryDir FTemp;
  int FCount = 0;
};

TEST_F(PackageTest, ReadsTheEntriesTheManifestNames) {
  const QByteArray image(5000, '\x5a');
  TDfuPackage package;
  ASSERT_TRUE(package.LoadZipFile(
      MakeZip({{"manifest.json", kManifest}, {"app.dat", "init"}, {"app.bin", image}})));
  EXPECT_EQ(package.DatFile, QByteArray("init"));
  EXPECT_EQ(package.BinFile, image);
}

// The member names are found whatever their case and at any depth, inside arrays or nested
// objects.
TEST_F(PackageTest, MemberNamesInAnyCaseAnywhere) {
  const QByteArray manifest = R"([{"x":{"BIN_FILE":"img.bin"}},{"Dat_File":"init.dat"}])";
  TDfuPackage package;
  ASSERT_TRUE(package.LoadZipFile(
      MakeZip({{"manifest.json", manifest}, {"init.dat", "i"}, {"img.bin", "b"}})));
  EXPECT_EQ(package.BinFile, QByteArray("b"));
}

TEST_F(PackageTest, TheLastNameWins) {
  QString bin;
  QString dat;
  // Members are taken in document order. The later bin_file replaces the earlier one, while
  // dat_file keeps the only value it was given.
  TDfuPackage::ReadManifest(
      R"({"a":{"bin_file":"first.bin","dat_file":"d"},"b":{"bin_file":"second.bin"}})", bin, dat);
  EXPECT_EQ(bin, QStringLiteral("second.bin"));
  EXPECT_EQ(dat, QStringLiteral("d"));
}

TEST_F(PackageTest, MissingManifestFailsWithTheZipReadersError) {
  const QString error = LoadError(MakeZip({{"app.dat", "init"}, {"app.bin", "bin"}}));
  EXPECT_EQ(error, QStringLiteral("No such file"));
}

// The manifest names entries the archive lacks, which gives the same zip reader error as a missing
// manifest.
TEST_F(PackageTest, ManifestNamingMissingEntriesFails) {
  const QString error = LoadError(MakeZip({{"manifest.json", kManifest}, {"other.bin", "x"}}));
  EXPECT_EQ(error, QStringLiteral("No such file"));
}

// A dat name that is absent, empty or not a string, and text that is not JSON, all give the same
// format error.
TEST_F(PackageTest, ManifestWithoutTheNamesIsWrongFormat) {
  for (const QByteArray& manifest :
       {QByteArray(R"({"bin_file":"app.bin"})"),
        QByteArray(R"({"bin_file":"app.bin","dat_file":""})"),
        QByteArray(R"({"bin_file":"app.bin","dat_file":7})"), QByteArray("not json")}) {
    const QString error =
        LoadError(MakeZip({{"manifest.json", manifest}, {"app.dat", "i"}, {"app.bin", "b"}}));
    EXPECT_EQ(error, QStringLiteral("Wrong manifest file format")) << manifest.constData();
  }
}

// An empty manifest entry gives a decompression error, not the format error that unparsable text
// gives.
TEST_F(PackageTest, EmptyManifestIsADecompressionError) {
  EXPECT_EQ(LoadError(MakeZip({{"manifest.json", QByteArray()}})),
            QStringLiteral("Decompression error"));
}

// LoadZipFile returns false here without raising, and BinFile stays empty.
TEST_F(PackageTest, EmptyImageIsNoPackage) {
  TDfuPackage package;
  EXPECT_FALSE(package.LoadZipFile(
      MakeZip({{"manifest.json", kManifest}, {"app.dat", "init"}, {"app.bin", QByteArray()}})));
  EXPECT_TRUE(package.BinFile.isEmpty());
}

TEST_F(PackageTest, NotAZipArchiveFails) {
  QFile file(FTemp.filePath("plain.zip"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not an archive");
  file.close();
  EXPECT_EQ(LoadError(file.fileName()), QStringLiteral("Not a zip archive"));
  // A path with no file also raises; only that its message is non-empty is checked.
  EXPECT_FALSE(LoadError(FTemp.filePath("absent.zip")).isEmpty());
}

// The bound is inclusive: MaxSize bytes are read, as the next test shows, and one byte more is
// refused with this message.
TEST_F(PackageTest, EntryOverSixteenMegabytesIsRefused) {
  const QByteArray huge(TDfuPackage::MaxSize + 1, '\0');
  const QString path =
      MakeZip({{"manifest.json", kManifest}, {"app.dat", "init"}, {"app.bin", huge}});
  EXPECT_EQ(LoadError(path), QStringLiteral("Firmware package entry larger than 16 MB"));
}

TEST_F(PackageTest, EntryOfExactlySixteenMegabytesIsRead) {
  const QByteArray largest(TDfuPackage::MaxSize, '\x01');
  TDfuPackage package;
  ASSERT_TRUE(package.LoadZipFile(
      MakeZip({{"manifest.json", kManifest}, {"app.dat", "init"}, {"app.bin", largest}})));
  EXPECT_EQ(package.BinFile.size(), TDfuPackage::MaxSize);
}

// Packages written by another vendor's packaging tool.
struct TFixture {
  const char* File;
  qsizetype BinSize;
  qsizetype DatSize;
};

class FixturePackageTest : public ::testing::TestWithParam<TFixture> {};

TEST_P(FixturePackageTest, LoadsWithTheSizesOfItsReadme) {
  const QDir fixtures(QStringLiteral(SEALWISE_SHARED_DIR "/fixtures/dfu"));
  // Without the shared fixture folder the case is skipped rather than failed.
  if (!fixtures.exists()) GTEST_SKIP() << "no shared fixtures at " << fixtures.path().toStdString();
  TDfuPackage package;
  ASSERT_TRUE(package.LoadZipFile(fixtures.filePath(QLatin1String(GetParam().File))));
  EXPECT_EQ(package.BinFile.size(), GetParam().BinSize);
  EXPECT_EQ(package.DatFile.size(), GetParam().DatSize);
}

// Each case is named by its file name up to the first underscore, so
// hrs_application_s140_sdk160.zip gives hrs.
INSTANTIATE_TEST_SUITE_P(Vendor, FixturePackageTest,
                         ::testing::Values(TFixture{"hrs_application_s140_sdk160.zip", 98032, 144},
                                           TFixture{"blinky_mbr_sdk160.zip", 1508, 139}),
                         [](const auto& info) {
                           const std::string file = info.param.File;
                           return file.substr(0, file.find('_'));
                         });

// Value(false) is the standard CRC-32 of everything fed since the last Reset, and 0 when nothing
// was fed. Updates of 1234 then 56789 give the same well-known check value 0xCBF43926 as 123456789
// fed at once. Value(true) is the bitwise complement of that value.
TEST(Crc32Test, IsZlibsCrc32RunningOverUpdates) {
  TCrc32 crc;
  EXPECT_EQ(crc.Value(false), 0u);
  crc.Update("1234");
  crc.Update("56789");
  EXPECT_EQ(crc.Value(false), 0xCBF43926u);
  EXPECT_EQ(crc.Value(true), ~0xCBF43926u);
  crc.Reset();
  crc.Update("123456789");
  EXPECT_EQ(crc.Value(false), 0xCBF43926u);
  crc.Reset();
  EXPECT_EQ(crc.Value(false), 0u);
}

}  // namespace
