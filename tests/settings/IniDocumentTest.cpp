/*
 * Checks the INI reader and writer by what they return and by the exact bytes they save: integer
 * parsing, name matching in any case, blanks and line breaks in values, skipped lines, removal of
 * empty sections, and round trips of each encoding through TConfiguration. Documents are filled
 * with LoadFromBytes, changed with the Write and Delete calls, and compared with SaveToBytes
 * output. Each expected string therefore also fixes the saved layout: LF line ends, no blanks in
 * front of "=", and a blank line between sections.
 */
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "SettingsTestFiles.h"
#include "TIniDocument.h"
#include "uConfiguration.h"

namespace {

// One input text and the result expected for it; nullopt means the text must be rejected rather
// than turned into some number.
struct TIntegerCase {
  const char* Text;
  std::optional<qint32> Value;
};

class IniIntegerTest : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(IniIntegerTest, ParsesDecimalAndPrefixedHexadecimalOnly) {
  EXPECT_EQ(TIniDocument::ParseInteger(QString::fromUtf8(GetParam().Text)), GetParam().Value)
      << GetParam().Text;
}

// A sign is allowed only before decimal digits. Hexadecimal needs "$", "0x" or "0X" and takes no
// sign. Decimal must fit in 32 signed bits, so 2147483648 fails. Hexadecimal takes any 32-bit
// pattern as two's complement, so 0XFFFFFFFF gives -1, and nine digits fail. Bare or doubled
// prefixes, hex without a prefix, inner blanks, digits from another script and trailing letters
// are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniIntegerTest,
    ::testing::Values(TIntegerCase{"0", 0}, TIntegerCase{"465", 465}, TIntegerCase{"-1", -1},
                      TIntegerCase{"+7", 7}, TIntegerCase{"2147483647", 2147483647},
                      TIntegerCase{"-2147483648", std::numeric_limits<qint32>::min()},
                      TIntegerCase{"2147483648", std::nullopt},
                      TIntegerCase{"99999999999", std::nullopt}, TIntegerCase{"$FF", 255},
                      TIntegerCase{"$ff102030", qint32(0xFF102030)}, TIntegerCase{"0x1", 1},
                      TIntegerCase{"0XFFFFFFFF", -1}, TIntegerCase{"$100000000", std::nullopt},
                      TIntegerCase{"$", std::nullopt}, TIntegerCase{"0x", std::nullopt},
                      TIntegerCase{"$0x1", std::nullopt}, TIntegerCase{"FF", std::nullopt},
                      TIntegerCase{"yes", std::nullopt}, TIntegerCase{"", std::nullopt},
                      TIntegerCase{"1 2", std::nullopt}, TIntegerCase{"-", std::nullopt},
                      TIntegerCase{"-$1", std::nullopt}, TIntegerCase{"١٢", std::nullopt},
                      TIntegerCase{"12abc", std::nullopt}));

TEST(IniDocumentTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  TIniDocument doc;
  // The second header differs only in case, so its keys join [Colors]. The repeated key is dropped
  // and the first value, $FF (255), stays.
  doc.LoadFromBytes("[Colors]\nPanel = $FF \n[COLORS]\npanel=1\nName=Night\n");
  EXPECT_EQ(doc.ReadInteger("colors", "PANEL", 0), 255);
  EXPECT_EQ(doc.ReadString("Colors", "name", {}), "Night");
  doc.WriteString("cOLORS", "NAME", "Day");
  // Saving keeps the first spelling of each name and the blanks inside the untouched value, and it
  // drops the second header.
  EXPECT_EQ(doc.SaveToBytes(), "[Colors]\nPanel= $FF \nName=Day\n");
}

// A text value is what follows the "=", blanks included; numbers may stand between blanks.
TEST(IniDocumentTest, ValuesKeepTheirBlanksAndLineBreaksBecomeSpaces) {
  TIniDocument doc;
  // Blanks around the header and the key are dropped, and CRLF ends are accepted.
  doc.LoadFromBytes("  [A]  \r\n  Pass = se cret  \r\nPort=\t587 \r\n");
  EXPECT_EQ(doc.ReadString("A", "Pass", {}), " se cret  ");
  EXPECT_EQ(doc.ReadInteger("A", "Port", 0), 587);
  // Each CR, LF or CRLF becomes one space, so the value stays on a single line; the trailing blank
  // is kept.
  doc.WriteString("A", "Pass", "one\r\ntwo\nthree\rfour ");
  EXPECT_EQ(doc.ReadString("A", "Pass", {}), "one two three four ");
  // The untouched Port line is written back with its tab and trailing blank.
  EXPECT_EQ(doc.SaveToBytes(), "[A]\nPass=one two three four \nPort=\t587 \n");
}

TEST(IniDocumentTest, LinesOutsideSectionsCommentsAndStrayTextAreSkipped) {
  TIniDocument doc;
  // A key before any header belongs to no section, and ";" starts a comment even when a header
  // follows it. Lines with no "=" or with nothing before it are skipped, and only the first "="
  // splits the key from the value.
  doc.LoadFromBytes(
      "Orphan=1\r\n; [Hidden]\r\n[A]\r\nno equals\r\n=novalue\r\n;k=v\r\nk=a=b\r\n[]\r\nx=1");
  EXPECT_FALSE(doc.ValueExists("", "Orphan"));
  EXPECT_FALSE(doc.ValueExists("A", ";k"));
  EXPECT_EQ(doc.ReadString("A", "k", {}), "a=b");
  // "[]" opens a section with an empty name, unlike the lines before the first header, and the
  // last line needs no line break.
  EXPECT_EQ(doc.ReadString("", "x", {}), "1");
}

TEST(IniDocumentTest, DeletingTheLastKeyDropsTheSectionFromTheFile) {
  TIniDocument doc;
  doc.WriteInteger("SMTP", "SMTPPort", 465);
  doc.WriteBool("Cloud", "UseCloud", true);
  // Removing the only key of SMTP removes its header too; deleting from a missing section has no
  // effect.
  doc.DeleteKey("smtp", "smtpport");
  doc.DeleteKey("Missing", "Key");
  EXPECT_EQ(doc.SaveToBytes(), "[Cloud]\nUseCloud=1\n");
  // Writing again recreates the section, and negative numbers survive the text form.
  doc.WriteInteger("SMTP", "SMTPPort", -3);
  EXPECT_EQ(doc.ReadInteger("SMTP", "SMTPPort", 0), -3);
}

// A file keeps the byte-order mark (and so the encoding) it was read with.
struct TBomCase {
  const char* Name;
  QByteArray Mark;
  QStringConverter::Encoding Encoding;
};

class IniBomTest : public ::testing::TestWithParam<TBomCase> {};

TEST_P(IniBomTest, SettingsRoundTripInTheirEncoding) {
  const TBomCase& param = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("Settings.cfg");
  QStringEncoder encoder(param.Encoding);
  // The file is the mark followed by the text in the case's encoding, with CRLF line ends.
  ASSERT_TRUE(WriteBytes(
      path, param.Mark + QByteArray(encoder.encode(u"[AppSettings]\r\nUserName=Zoë Ωmega\r\n"))));
  {
    // The block ends the configuration's life before the file is read back below.
    TConfiguration config(path);
    EXPECT_EQ(config.GetDefaultUserName(), u"Zoë Ωmega");
    config.SetCloudAddress(u"https://zürich.example"_qs);
  }
  const QByteArray written = ReadBytes(path);
  EXPECT_TRUE(written.startsWith(param.Mark)) << param.Name;
  QStringDecoder decoder(param.Encoding);
  // Only the bytes after the mark are decoded. The expected text shows CRLF turned into LF and a
  // blank line before the added section.
  const QString text = decoder.decode(written.mid(param.Mark.size()));
  EXPECT_EQ(
      text,
      u"[AppSettings]\nUserName=Zoë Ωmega\n\n[Cloud]\nOwnCloudAddress=https://zürich.example\n"_qs);
  // A fresh configuration must recognise the saved mark and encoding when it loads.
  TConfiguration reread(path);
  EXPECT_EQ(reread.GetCloudAddress(), u"https://zürich.example");
}

INSTANTIATE_TEST_SUITE_P(
    Marks, IniBomTest,
    ::testing::Values(TBomCase{"none", QByteArray(), QStringConverter::Utf8},
                      TBomCase{"utf8", QByteArray("\xEF\xBB\xBF"), QStringConverter::Utf8},
                      TBomCase{"utf16le", QByteArray("\xFF\xFE"), QStringConverter::Utf16LE},
                      TBomCase{"utf16be", QByteArray("\xFE\xFF"), QStringConverter::Utf16BE}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IniDocumentTest, NewFileIsUtf8WithoutMark) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Settings.cfg");
  TConfiguration(path).SetDefaultUserName(u"Zoë"_qs);
  // The expected bytes hold the "ë" as its two UTF-8 bytes, with no leading mark.
  EXPECT_EQ(ReadBytes(path), "[AppSettings]\nUserName=Zo\xC3\xAB\n");
}

}  // namespace
