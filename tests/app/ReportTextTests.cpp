// The report pieces on their own: the text of the rows, the file bytes and their writing, the
// extension rule of the save dialog, and the history filter.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "SealwiseError.h"
#include "TGlobals.Paths.h"
#include "Vek.Lang.h"
#include "dIcons.h"
#include "pages/uReports.h"
#include "uReportText.h"
#include "uSaveCsv.h"

namespace {

// Builds a plain row. By default the user tag is empty and the date-time is present but empty.
// Passing std::nullopt for the name or the date lets the cases reach the "N/A" and blank-cell
// paths. Kind and Outcome keep TReportRow's defaults.
TReportRow Row(std::optional<int> AIcon, std::optional<QString> AUserName,
               const QString& AUserTag = QString(), std::optional<QString> ADateTime = QString()) {
  TReportRow row;
  row.Icon = AIcon;
  row.UserName = std::move(AUserName);
  row.UserTag = AUserTag;
  row.DateTime = std::move(ADateTime);
  return row;
}

// An alert row as the reports page makes it: the alert's name shown and in the result cell.
TReportRow AlertRow(std::optional<int> AIcon, const QString& AName, const QString& AUserTag) {
  // The alert's name goes into both UserName and Outcome. A KX5210 line therefore shows it twice,
  // while a KX5220 line puts the user tag in the first cell instead, as the Impact cases expect.
  TReportRow row = Row(AIcon, AName, AUserTag);
  row.Kind = rkAlert;
  row.Outcome = AName;
  return row;
}

// No icon, a user name of the tag plus " (not finished)", and a date of "t". Both Unfinished cases
// expect the bare tag in the first cell, so the suffix held in UserName does not reach the text
// line.
TReportRow UnfinishedRow(const QString& AUserTag) {
  TReportRow row = Row(std::nullopt, AUserTag + QStringLiteral(" (not finished)"), AUserTag, "t");
  row.Kind = rkUnfinished;
  row.Outcome = QStringLiteral("Not finished");
  return row;
}

}  // namespace

// One case: Name becomes the gtest name through the naming lambda, Is5210 chooses the model, and
// Line is the only line expected.
struct TReportLineCase {
  const char* Name;
  TReportRow Row;
  bool Is5210;
  QString Line;
};

class TReportLineTest : public ::testing::TestWithParam<TReportLineCase> {};

TEST_P(TReportLineTest, ARowGivesItsUserTimeAndResultCells) {
  const TReportLineCase& c = GetParam();
  // The third argument is false, so no header line is built and exactly one tab-separated line
  // comes back for the one row: user, time, result.
  EXPECT_EQ(BuildReportText({c.Row}, c.Is5210, false), QStringList{c.Line});
}

// A verdict is a bare "PASS" or "FAIL" on a KX5210 and carries the prefix "Sealwise " on a KX5220.
// A non-alert row with no icon gives "---", a missing name gives "N/A", and a missing date leaves
// the middle cell empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, TReportLineTest,
    ::testing::Values(
        TReportLineCase{"Pass5210", Row(TIcon::SealPass, "ANNA", "", "t"), true, "ANNA\tt\tPASS"},
        TReportLineCase{"Fail5210", Row(TIcon::SealFail, "ANNA", "", "t"), true, "ANNA\tt\tFAIL"},
        TReportLineCase{"Pass5220", Row(TIcon::SealPass, "ANNA"), false, "ANNA\t\tSealwise PASS"},
        TReportLineCase{"Fail5220", Row(TIcon::SealFail, "ANNA"), false, "ANNA\t\tSealwise FAIL"},
        // A KX5220 names the wearer of an alert; a KX5210 report keeps the alert's name. The
        // result cell names the alert.
        TReportLineCase{"Impact5220", AlertRow(TIcon::SealImpact, "Impact Alert", "BOB"), false,
                        "BOB\t\tImpact Alert"},
        TReportLineCase{"Impact5210", AlertRow(TIcon::SealImpact, "Impact Alert", "BOB"), true,
                        "Impact Alert\t\tImpact Alert"},
        TReportLineCase{"Fall5220", AlertRow(TIcon::SealFall, "Fall Protection Alert", "BOB"),
                        false, "BOB\t\tFall Protection Alert"},
        TReportLineCase{"Warning5220", AlertRow(TIcon::SealWarning, "Over Breathing Alert", "BOB"),
                        false, "BOB\t\tOver Breathing Alert"},
        TReportLineCase{"Warning5210", AlertRow(TIcon::SealWarning, "Double Breathe Alert", ""),
                        true, "Double Breathe Alert\t\tDouble Breathe Alert"},
        TReportLineCase{"NoIcon5220", AlertRow(std::nullopt, "LEDs Off Alert", "BOB"), false,
                        "BOB\t\tLEDs Off Alert"},
        // A check that never ended names its wearer and says so.
        TReportLineCase{"Unfinished5210", UnfinishedRow("ANNA"), true, "ANNA\tt\tNot finished"},
        TReportLineCase{"Unfinished5220", UnfinishedRow("ANNA"), false, "ANNA\tt\tNot finished"},
        TReportLineCase{"NoVerdict", Row(std::nullopt, "JOSE"), true, "JOSE\t\t---"},
        TReportLineCase{"NoUserName", Row(TIcon::SealPass, std::nullopt), true, "N/A\t\tPASS"},
        TReportLineCase{"NoDateTime", Row(TIcon::SealPass, "ANNA", "", std::nullopt), true,
                        "ANNA\t\tPASS"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// With no rows and the header asked for, exactly one line comes back. Only the third cell depends
// on the model: "Test Result" for a KX5210 and "Alert" for a KX5220. Without the header, no rows
// give an empty list.
TEST(TReportTextTest, TheHeaderCellsAreQuotedAndTheThirdFollowsTheModel) {
  EXPECT_EQ(BuildReportText({}, true, true),
            QStringList{"\"User Name\"\t\"Start Time\"\t\"Test Result\""});
  EXPECT_EQ(BuildReportText({}, false, true),
            QStringList{"\"User Name\"\t\"Start Time\"\t\"Alert\""});
  EXPECT_TRUE(BuildReportText({}, true, false).isEmpty());
}

// The header's quotes belong to its translatable texts; the product name before a verdict
// stays as it is.
TEST(TReportTextTest, CellsAreTranslatedWithTheirQuotes) {
  // The language file holds entries of the form "source" :="translation", separated by CRLF. The
  // first entry's key and value carry the quote characters themselves, so it matches the quoted
  // header cell as a whole.
  QTemporaryDir dir;
  QFile file(QDir(dir.path()).filePath(QStringLiteral("Test.lng")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "\"\"User Name\"\" :=\"\"Nutzer\"\"\r\n\"PASS\" :=\"OK\"\r\n"
      "\"Impact Alert\" :=\"Aufprall\"\r\n");
  file.close();
  // A fresh global TLng is installed before the language is added and chosen, and reset right
  // after the lines are built, so the translation does not reach later tests. "Start Time" and
  // "Alert" have no entry and stay English; "PASS" becomes "OK" while the "Sealwise " prefix
  // stays.
  Lng = std::make_unique<TLng>();
  TLang::AddLang(QStringLiteral("Test"), file.fileName());
  TLang::SetLang(QStringLiteral("Test"));
  const QStringList lines = BuildReportText(
      {Row(TIcon::SealPass, "ANNA"), AlertRow(TIcon::SealImpact, "Impact Alert", "BOB")}, false,
      true);
  Lng.reset();
  EXPECT_EQ(lines, (QStringList{"\"Nutzer\"\t\"Start Time\"\t\"Alert\"", "ANNA\t\tSealwise OK",
                                "BOB\t\tAufprall"}));
}

TEST(TReportTextTest, EveryLineEndsInCrLfAndTextIsUtf8WithoutBom) {
  // Every line gets CRLF, including the last. U+00C9 becomes the two UTF-8 bytes C3 89, with no
  // byte-order mark in front.
  EXPECT_EQ(ReportFileBytes({QStringLiteral("a\tb"), QStringLiteral("JOS\u00C9")}),
            QByteArray("a\tb\r\nJOS\xC3\x89\r\n"));
  // No lines give no bytes at all, not even a line end.
  EXPECT_TRUE(ReportFileBytes({}).isEmpty());
}

// Each test gets its own temporary folder FDir. Read returns an empty array when the file cannot
// be opened, so a missing file fails any comparison with real content.
class TReportFileTest : public ::testing::Test {
 protected:
  QString PathOf(const QString& AName) const { return QDir(FDir.path()).filePath(AName); }
  QByteArray Read(const QString& AName) const {
    QFile file(PathOf(AName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir FDir;
};

TEST_F(TReportFileTest, SavingReplacesAnExistingFileWholeAndLeavesNoTemporaryFile) {
  QFile old(PathOf(QStringLiteral("r.csv")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old content is longer than the new report, so writing in place without truncation would
  // leave its tail behind.
  old.write("a much longer older report\r\n");
  old.close();
  SaveReportFile(PathOf(QStringLiteral("r.csv")), {QStringLiteral("x")});
  EXPECT_EQ(Read(QStringLiteral("r.csv")), QByteArray("x\r\n"));
  // Listing hidden files as well catches any temporary sibling left next to the saved file.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.csv"});
}

TEST_F(TReportFileTest, TheNameOfAFolderRaisesAndLeavesTheFolderAsItWas) {
  // A folder takes the target name and gets a file inside it. Saving must throw ESealwiseError and
  // must leave the folder, its file and nothing else; AllEntries with NoDotAndDotDot would also
  // show a leftover file or folder.
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("r.csv")));
  QFile inside(PathOf(QStringLiteral("r.csv/kept")));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  EXPECT_THROW(SaveReportFile(PathOf(QStringLiteral("r.csv")), {QStringLiteral("x")}),
               ESealwiseError);
  EXPECT_TRUE(QFileInfo(PathOf(QStringLiteral("r.csv"))).isDir());
  EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("r.csv/kept"))));
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"r.csv"});
}

TEST_F(TReportFileTest, AMissingFolderRaisesWithTheFileInTheMessage) {
  // The parent folder does not exist. FAIL is reached only if SaveReportFile returns without
  // throwing, and the message must contain the full path.
  const QString path = PathOf(QStringLiteral("missing/r.csv"));
  try {
    SaveReportFile(path, {QStringLiteral("x")});
    FAIL() << "no error";
  } catch (const ESealwiseError& error) {
    EXPECT_TRUE(error.Message().contains(path)) << qPrintable(error.Message());
  }
}

// Chosen is the path the dialog returns, CsvEntry tells whether the CSV filter entry was picked,
// and Saved is the path expected back.
struct TExtensionCase {
  const char* Name;
  QString Chosen;
  bool CsvEntry;
  QString Saved;
};

class TCsvExtensionTest : public ::testing::TestWithParam<TExtensionCase> {};

TEST_P(TCsvExtensionTest, OnlyTheCsvEntryAddsTheExtension) {
  EXPECT_EQ(WithCsvExtension(GetParam().Chosen, GetParam().CsvEntry), GetParam().Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TCsvExtensionTest,
    ::testing::Values(TExtensionCase{"Bare", "/d/report", true, "/d/report.csv"},
                      TExtensionCase{"Csv", "/d/report.csv", true, "/d/report.csv"},
                      TExtensionCase{"UpperCsv", "/d/report.CSV", true, "/d/report.CSV"},
                      TExtensionCase{"Txt", "/d/report.txt", true, "/d/report.txt.csv"},
                      TExtensionCase{"TxtAllFiles", "/d/report.txt", false, "/d/report.txt"},
                      TExtensionCase{"BareAllFiles", "/d/report", false, "/d/report"},
                      TExtensionCase{"DotInFolder", "/d.csv/report", true, "/d.csv/report.csv"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The shipped files translate the dialog's filter as one text; both entries show translated.
struct TFilterLanguageCase {
  const char* Language;
  QString Csv;
  QString All;
};

class TSaveDialogLanguageTest : public ::testing::TestWithParam<TFilterLanguageCase> {};

TEST_P(TSaveDialogLanguageTest, TheFileTypesAreTranslated) {
  // The export-folder override points the dialog at a temporary folder, and the language file
  // comes from the source tree's translations. The dialog lives in an inner block, so it is
  // destroyed before Lng is reset and the override cleared.
  QTemporaryDir folder;
  TGlobals::SetExportFolderOverride(folder.path());
  Lng = std::make_unique<TLng>();
  const QString language = QString::fromUtf8(GetParam().Language);
  TLang::AddLang(language, QStringLiteral(SEALWISE_SOURCE_DIR "/translations/%1.lng").arg(language));
  TLang::SetLang(language);
  {
    TSaveCsvDialog dialog(nullptr);
    const QStringList filters = dialog.nameFilters();
    ASSERT_EQ(filters.size(), 2);
    // Each entry must begin with the expected text followed by a space, so further text after it
    // does not matter.
    EXPECT_TRUE(filters[0].startsWith(GetParam().Csv + QLatin1Char(' '))) << qPrintable(filters[0]);
    EXPECT_TRUE(filters[1].startsWith(GetParam().All + QLatin1Char(' '))) << qPrintable(filters[1]);
    // The CSV entry comes first and is the one chosen when the dialog opens.
    EXPECT_TRUE(dialog.CsvFilterSelected());
  }
  Lng.reset();
  TGlobals::SetExportFolderOverride(QString());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TSaveDialogLanguageTest,
    ::testing::Values(
        TFilterLanguageCase{"Deutsch", "CSV-Dateien (*.csv)", "Alle Dateien (*.*)"},
        TFilterLanguageCase{"Français", "Fichiers CSV (*.csv)", "Tous les fichiers (*.*)"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Language[0] == 'D' ? "German" : "French"); });

// --- the history filter ---------------------------------------------------------------------

namespace {
// Only the user name and the time are set; the filter cases look at nothing else.
THistoryRecord Record(const QString& AName, const TDateTime& AAt) {
  THistoryRecord record;
  record.SetUserName(AName);
  record.SetDateTime(AAt);
  return record;
}
// Every record carries this time; the date limits in the cases sit at it or one second to either
// side.
const TDateTime Noon = TGlobals::MakeDateTime(2024, 3, 5, 12, 0, 0);
}  // namespace

struct TFilterCase {
  const char* Name;
  // The user name given to the record.
  QString Record;
  TReportFilter Filter;
  bool Matches;
};

class THistoryFilterTest : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(THistoryFilterTest, MatchesNamePartsAndClosedDateRanges) {
  // The cases show the rules. A name part matches a case-insensitive substring, and a record with
  // no name fails any non-empty part. From and To include their exact second. Each date counts
  // only when its flag in Create is true. A default filter matches everything.
  EXPECT_EQ(MatchesFilter(Record(GetParam().Record, Noon), GetParam().Filter), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, THistoryFilterTest,
    ::testing::Values(
        TFilterCase{"EmptyFilter", "", {}, true},
        TFilterCase{"AnnInAnna", "Anna", TReportFilter::Create("ann", false, false, {}, {}), true},
        TFilterCase{"AnnInJoanne", "JOANNE", TReportFilter::Create("ann", false, false, {}, {}),
                    true},
        TFilterCase{"AnnNotInBob", "Bob", TReportFilter::Create("ann", false, false, {}, {}),
                    false},
        TFilterCase{"NameFilterSkipsNoName", "", TReportFilter::Create("a", false, false, {}, {}),
                    false},
        TFilterCase{"FromEqual", "A", TReportFilter::Create("", true, false, Noon, {}), true},
        TFilterCase{"FromAfter", "A", TReportFilter::Create("", true, false, Noon.addSecs(1), {}),
                    false},
        TFilterCase{"ToEqual", "A", TReportFilter::Create("", false, true, {}, Noon), true},
        TFilterCase{"ToBefore", "A", TReportFilter::Create("", false, true, {}, Noon.addSecs(-1)),
                    false},
        TFilterCase{"UnusedDatesIgnored", "A",
                    TReportFilter::Create("", false, false, Noon.addSecs(1), Noon.addSecs(-1)),
                    true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(THistoryKindsTest, AKX5210ListsOnlySealChecksAndBreathingEvents) {
  // These five kinds are listed whichever the second argument is.
  for (TAlertType kind :
       {atSealwiseStart, atSealwisePassed, atSealwiseFailed, atOverBreathing, atDoubleBreathe}) {
    EXPECT_TRUE(IsListedHistoryKind(kind, true)) << int(kind);
    EXPECT_TRUE(IsListedHistoryKind(kind, false)) << int(kind);
  }
  // These five are listed only when the second argument is false, so true limits the list to seal
  // checks and the two breathing events.
  for (TAlertType kind : {atUnknown, atStopBreathing, atImpact, atFallProtection, atLEDsOff}) {
    EXPECT_FALSE(IsListedHistoryKind(kind, true)) << int(kind);
    EXPECT_TRUE(IsListedHistoryKind(kind, false)) << int(kind);
  }
}
