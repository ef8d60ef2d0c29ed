// The reports page in the window over fake links: reading the device history after a
// connection, the rows of both sources, the filter page, pull to refresh and the CSV export
// through the save dialog.
#include <QCalendarWidget>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ReportsFixture.h"
#include "TGlobals.Shell.h"
#include "Vek.DateEdit.h"
#include "Vek.Panel.h"
#include "uSaveCsv.h"

namespace {

// Every fixture time falls in March 2024; only the day and time of day vary, and seconds default
// to zero.
TDateTime At(int ADay, int AHour, int AMinute, int ASecond = 0) {
  return TGlobals::MakeDateTime(2024, 3, ADay, AHour, AMinute, ASecond);
}

// Fixtures come from the test data folder. A missing file yields an empty array, so the comparison
// fails instead of throwing.
QByteArray FixtureBytes(const char* AName) {
  QFile file(QStringLiteral(SEALWISE_TEST_DATA_DIR "/") + QLatin1String(AName));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An absent user name becomes an empty string, so comparing the texts checks the rows' count and
// order.
QStringList UserTexts(const TReportRows& ARows) {
  QStringList texts;
  for (const TReportRow& row : ARows) texts << row.UserName.value_or(QString());
  return texts;
}

}  // namespace

// --- reading the history --------------------------------------------------------------------

struct THistoryRequestCase {
  const char* Name;
  QString Connector;
  // The record count the device reports in its answer to command 32.
  quint32 Stored;
  std::optional<quint32> Asked;  // none: nothing is asked
};

class TReportsHistoryRequestTest : public TReportsTest,
                                   public ::testing::WithParamInterface<THistoryRequestCase> {};

// Connecting starts the busy indicator. The recorded writes are then cleared, so only what the
// count answer causes is seen. Every command-33 write is a request whose payload is FFFFFFFF
// followed by the big-endian count asked.
TEST_P(TReportsHistoryRequestTest, TheDeviceIsAskedForItsLatestRecords) {
  const THistoryRequestCase& c = GetParam();
  StartAndSettle();
  TFakeLink& link = Link(c.Connector);
  ConnectVia(link, QStringLiteral("KX5210_TEST"), QStringLiteral("dev0"));
  EXPECT_TRUE(Page()->Busy()->isVisibleTo(Page()));
  EXPECT_TRUE(Page()->Busy()->IsRunning());
  link.WritePayloads.clear();
  link.Writes.clear();
  link.Answer(32, BigEndian32(c.Stored));
  std::vector<QByteArray> requests;
  for (size_t i = 0; i < link.Writes.size(); ++i)
    if (link.Writes[i] == 33) requests.push_back(link.WritePayloads[i]);
  if (c.Asked) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], QByteArray::fromHex("FFFFFFFF") + BigEndian32(*c.Asked));
    EXPECT_TRUE(Page()->Busy()->IsRunning());
  } else {
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(Page()->Busy()->isVisibleTo(Page()));
    EXPECT_FALSE(Page()->Busy()->isEnabled());
  }
}

// Over BLE a count of 40 asks for 16 and a count of 10 asks for all 10; over USB 40 asks for 40. A
// count of zero sends no request and leaves the indicator hidden and disabled.
INSTANTIATE_TEST_SUITE_P(
    Links, TReportsHistoryRequestTest,
    ::testing::Values(THistoryRequestCase{"BleFortyAsksSixteen", CONN_BLE, 40, 16},
                      THistoryRequestCase{"BleTenAsksTen", CONN_BLE, 10, 10},
                      THistoryRequestCase{"UsbFortyAsksForty", CONN_FTDI, 40, 40},
                      THistoryRequestCase{"NoneStoredAsksNothing", CONN_FTDI, 0, std::nullopt}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// An answer too short to hold a count asks for nothing, so nothing would ever end the wait.
TEST_F(TReportsTest, AShortCountAnswerAsksNothingAndStopsTheBusyIndicator) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  Usb().Writes.clear();
  // Three bytes, one fewer than the four a big-endian 32-bit count needs.
  Usb().Answer(32, QByteArray::fromHex("000028"));
  EXPECT_EQ(std::count(Usb().Writes.begin(), Usb().Writes.end(), 33), 0);
  EXPECT_FALSE(Page()->Busy()->IsRunning());
  EXPECT_FALSE(Page()->Busy()->isVisibleTo(Page()));
}

// The device was asked for its history and sends nothing: the indicator gives up after 10 s.
TEST_F(TReportsTest, TheBusyIndicatorStopsWhenNoHistoryArrivesForTenSeconds) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  // The clock starts before the count answer, so the elapsed time covers the whole wait. WaitUntil
  // allows up to 20 s, and the indicator must have run for at least 10 s before it stops.
  QElapsedTimer waited;
  waited.start();
  Usb().Answer(32, BigEndian32(5));
  ASSERT_TRUE(Page()->Busy()->IsRunning());
  EXPECT_TRUE(WaitUntil([this] { return !Page()->Busy()->IsRunning(); }, 20000));
  EXPECT_GE(waited.elapsed(), 10000);
  EXPECT_FALSE(Page()->Busy()->isVisibleTo(Page()));
}

TEST_F(TReportsTest, ARecordEndsTheBusyIndicatorAndRefillsOnlyAShownPage) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  // The record arrives while the dashboard is shown: the indicator ends, but no row is added yet.
  FeedHistory({{18, "ANNA", At(4, 9, 0)}});
  EXPECT_FALSE(Page()->Busy()->isVisibleTo(Page()));
  EXPECT_EQ(Page()->List()->count(), 0);  // the dashboard is shown

  // Opening the page fills the list from the records already received. A further record while the
  // page is shown adds its row at once.
  ShowReports();
  ASSERT_EQ(Page()->List()->count(), 1);
  FeedHistory({{19, "BOB", At(4, 9, 5)}});
  EXPECT_EQ(Page()->List()->count(), 2);
}

TEST_F(TReportsTest, ReturningToTheConnectionPageEmptiesTheList) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  FeedHistory({{18, "ANNA", At(4, 9, 0)}});
  ShowReports();
  ASSERT_EQ(Page()->List()->count(), 1);
  // Unplugging returns the window to the connection tab. Both the list and the device data's
  // history records must be empty afterwards.
  Usb().Unplug();
  ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabConnecting(); }));
  EXPECT_EQ(Page()->List()->count(), 0);
  EXPECT_TRUE(Window->DevData().HistoryRecords().empty());
}

// --- rows -----------------------------------------------------------------------------------

TEST_F(TReportsTest, StoreRowsComeFirstNewestFirstThenTheHistoryInArrivalOrder) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  // The store gets Anna's passed check, begun at 14:00 and ended at 14:00:20, then an alert at
  // 14:01. Both history records arrive after them, BOB first.
  dmDb->AddUser(QStringLiteral("Anna"));
  dmDb->AddSealwiseBegin(1, At(5, 14, 0));
  dmDb->AddSealwiseEnd(At(5, 14, 0, 20), true);
  dmDb->AddAlert(atOverBreathing, 0, 0, At(5, 14, 1));
  FeedHistory({{19, "BOB", At(4, 9, 20), false}, {18, "JOANNE", At(4, 9, 15)}});
  ShowReports();

  // The store alert (14:01) comes before Anna's check, newest first. The alert row's user text is
  // the alert's name, and the check shows its end time as dd-MM-yyyy HH:mm:ss. The history follows
  // in arrival order (BOB at 9:20 before JOANNE at 9:15), and a false fourth field gives CrcOk
  // false.
  const TReportRows rows = Page()->Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Tag, rtStore);
  EXPECT_EQ(rows[0].Icon, TIcon::SealWarning);
  EXPECT_EQ(rows[0].UserName, QStringLiteral("Over Breathing Alert"));
  EXPECT_EQ(rows[1].Tag, rtStore);
  EXPECT_EQ(rows[1].Icon, TIcon::SealPass);
  EXPECT_EQ(rows[1].UserName, QStringLiteral("Anna"));
  EXPECT_EQ(rows[1].DateTime, QStringLiteral("05-03-2024 14:00:20"));
  EXPECT_EQ(rows[2].Tag, rtHistory);
  EXPECT_EQ(rows[2].Icon, TIcon::SealFail);
  EXPECT_EQ(rows[2].UserName, QStringLiteral("BOB"));
  EXPECT_FALSE(rows[2].CrcOk);
  EXPECT_EQ(rows[3].UserName, QStringLiteral("JOANNE"));
  EXPECT_TRUE(rows[3].CrcOk);
}

// A check that began and never ended (the device was unplugged) shows when it began.
TEST_F(TReportsTest, AnUnfinishedCheckShowsItsWearerAndStartAndSaysItDidNotFinish) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  dmDb->AddUser(QStringLiteral("Anna"));
  // The check has a begin and no end, so the row has no icon, carries the " (not finished)" suffix
  // and shows its start time.
  dmDb->AddSealwiseBegin(1, At(5, 14, 0));
  ShowReports();
  const TReportRows rows = Page()->Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].Icon.has_value());
  EXPECT_EQ(rows[0].UserName, QStringLiteral("Anna (not finished)"));
  EXPECT_EQ(rows[0].DateTime, QStringLiteral("05-03-2024 14:00:00"));
}

TEST_F(TReportsTest, ADamagedRecordIsDrawnInRedAndAGoodOneIsNot) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  FeedHistory({{18, "GOOD", At(4, 9, 0)}, {19, "DAMAGED", At(4, 9, 5), false}});
  ShowReports();
  // Lets pending events run before the viewport is grabbed into an image.
  ProcessEventsFor(50);
  QListWidget* list = Page()->List();
  const QImage picture = list->viewport()->grab().toImage();
  // Looks, within one row's rectangle from TextLeft to the right edge, for any pixel exactly equal
  // to DamagedColor.
  auto hasRed = [&picture, list](int ARow) {
    const QRect rect = list->visualItemRect(list->item(ARow));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = TReportsPage::TextLeft; x <= rect.right(); ++x)
        if (picture.pixel(x, y) == TReportsPage::DamagedColor) return true;
    return false;
  };
  EXPECT_EQ(list->visualItemRect(list->item(0)).height(), TReportsPage::RowHeight);
  EXPECT_FALSE(hasRed(0));
  EXPECT_TRUE(hasRed(1));
}

struct TModelKindsCase {
  const char* Name;
  QString DeviceName;
  QStringList Expected;
};

class TReportsModelKindsTest : public TReportsTest,
                               public ::testing::WithParamInterface<TModelKindsCase> {};

// The device model drops the hazard records of a KX5210 itself; the list keeps to the same
// kinds even for records that reach it.
TEST_P(TReportsModelKindsTest, TheHistoryShowsTheKindsOfTheModel) {
  StartAndSettle();
  ConnectUsb(GetParam().DeviceName);
  // Six records of six different kinds for the same wearer.
  FeedHistory({{18, "ANNA", At(4, 9, 0)},
               {20, "ANNA", At(4, 9, 1)},
               {21, "ANNA", At(4, 9, 2)},
               {34, "ANNA", At(4, 9, 3)},
               {35, "ANNA", At(4, 9, 4)},
               {37, "ANNA", At(4, 9, 5)}});
  ShowReports();
  // A KX5210 keeps three of the six and a KX5220 keeps all six, in arrival order.
  EXPECT_EQ(UserTexts(Page()->Rows()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Models, TReportsModelKindsTest,
    ::testing::Values(TModelKindsCase{"KX5210",
                                      QStringLiteral("KX5210_TEST"),
                                      {"ANNA", "Over Breathing Alert", "Double Breathe Alert"}},
                      TModelKindsCase{
                          "KX5220",
                          QStringLiteral("KX5220_TEST"),
                          {"ANNA", "Over Breathing Alert", "Double Breathe Alert", "Impact Alert",
                           "Fall Protection Alert", "Temperature Too High Alert"}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// --- filter ---------------------------------------------------------------------------------

class TReportsFilterTest : public TReportsTest {
 protected:
  // The store holds Anna's passed check (14:00) and Bob's failed one (14:05) on the 5th. The
  // history holds Joanne at 9:00, BOB at 9:05 and ANNA at 9:10 on the 4th, so the unfiltered list
  // has five rows.
  void SetUp() override {
    TReportsTest::SetUp();
    StartAndSettle();
    ConnectUsb(QStringLiteral("KX5210_TEST"));
    dmDb->AddUser(QStringLiteral("Anna"));
    dmDb->AddUser(QStringLiteral("Bob"));
    dmDb->AddSealwiseBegin(1, At(5, 14, 0));
    dmDb->AddSealwiseEnd(At(5, 14, 0, 20), true);
    dmDb->AddSealwiseBegin(2, At(5, 14, 5));
    dmDb->AddSealwiseEnd(At(5, 14, 5, 20), false);
    FeedHistory(
        {{18, "Joanne", At(4, 9, 0)}, {19, "BOB", At(4, 9, 5)}, {18, "ANNA", At(4, 9, 10)}});
    ShowReports();
  }

  void OpenFilterPage() {
    // The filter button switches the reports panel to its second page.
    Find<QAbstractButton>("btnReportsFilter")->click();
    ASSERT_EQ(Page()->ReportsPanel()->Pages()->ActivePage(), Page()->ReportsPanel()->SecondPage());
  }
  void Apply() { Page()->ApplyFilterButton()->click(); }
};

TEST_F(TReportsFilterTest, ThePageShowsTheUsersOfTheStoreInTheNameDropDown) {
  OpenFilterPage();
  QComboBox* names = Page()->UserNameEdit();
  QStringList items;
  for (int i = 0; i < names->count(); ++i) items << names->itemText(i);
  // The history added its wearers to the store's users.
  EXPECT_EQ(items, (QStringList{"Anna", "Bob", "Joanne"}));
  EXPECT_TRUE(names->currentText().isEmpty());
}

TEST_F(TReportsFilterTest, ANamePartMatchesEveryUserContainingItInAnyCase) {
  OpenFilterPage();
  QTest::keyClicks(Page()->UserNameEdit(), QStringLiteral("ann"));
  Apply();
  // Applying the filter returns the panel to its main page.
  EXPECT_EQ(Page()->ReportsPanel()->Pages()->ActivePage(), Page()->ReportsPanel()->MainPage());
  // Bob's store row drops out. Anna, Joanne and ANNA all contain "ann" in some case.
  EXPECT_EQ(UserTexts(Page()->Rows()), (QStringList{"Anna", "Joanne", "ANNA"}));
}

TEST_F(TReportsFilterTest, DateLimitsIncludeARecordAtTheirExactTime) {
  OpenFilterPage();
  // From and To both equal BOB's time. Only BOB matches, since the store checks started on the
  // 5th.
  Page()->DateFromEdit()->SetValue(At(4, 9, 5));
  Page()->DateToEdit()->SetValue(At(4, 9, 5));
  Apply();
  // Results of the store are filtered by their start (14:00 and 14:05 on the 5th).
  EXPECT_EQ(UserTexts(Page()->Rows()), QStringList{"BOB"});

  // To now lies one second before From, so no record can match.
  Page()->DateToEdit()->SetValue(At(4, 9, 4, 59));
  Apply();
  EXPECT_TRUE(Page()->Rows().empty());
}

// An alert has no start; its own time (14:01 on the 5th) is what the dates compare.
TEST_F(TReportsFilterTest, AlertsAreFilteredByTheirOwnTime) {
  dmDb->AddAlert(atOverBreathing, 0, 0, At(5, 14, 1));
  OpenFilterPage();
  // From at 14:00:30 keeps the 14:01 alert and Bob's 14:05 check. It drops Anna's check, which
  // started at 14:00 even though it ended at 14:00:20.
  Page()->DateFromEdit()->SetValue(At(5, 14, 0, 30));
  Apply();
  EXPECT_EQ(UserTexts(Page()->Rows()), (QStringList{"Over Breathing Alert", "Bob"}));
  // Clearing From removes the lower limit. To at 14:00:30 then keeps Anna's check and the whole
  // history of the 4th, and drops the alert and Bob.
  Page()->DateFromEdit()->Clear();
  Page()->DateToEdit()->SetValue(At(5, 14, 0, 30));
  Apply();
  EXPECT_EQ(UserTexts(Page()->Rows()), (QStringList{"Anna", "Joanne", "BOB", "ANNA"}));
}

TEST_F(TReportsFilterTest, ClearFilterEmptiesTheEditsAndLeavesTheListAsItIs) {
  OpenFilterPage();
  QTest::keyClicks(Page()->UserNameEdit(), QStringLiteral("bob"));
  Page()->DateFromEdit()->SetValue(At(4, 9, 0));
  Apply();
  // "bob" from 9:00 on the 4th keeps Bob's store row and BOB's history row.
  ASSERT_EQ(Page()->Rows().size(), 2u);
  OpenFilterPage();
  Page()->ClearFilterButton()->click();
  EXPECT_TRUE(Page()->UserNameEdit()->currentText().isEmpty());
  EXPECT_TRUE(Page()->DateFromEdit()->Text().isEmpty());
  EXPECT_TRUE(Page()->DateToEdit()->Text().isEmpty());
  // Clearing empties the edits only; the list keeps its filtered rows until the next Apply.
  EXPECT_EQ(Page()->Rows().size(), 2u);
}

TEST_F(TReportsFilterTest, EnteringThePageClearsTheFilter) {
  OpenFilterPage();
  QTest::keyClicks(Page()->UserNameEdit(), QStringLiteral("bob"));
  Apply();
  ASSERT_EQ(Page()->Rows().size(), 2u);
  // Leaving the page and showing it again resets the filter, so all five rows return.
  TGlobals::SwitchTab(Window->WorkingPage()->tabDashboard());
  ShowReports();
  EXPECT_TRUE(Page()->UserNameEdit()->currentText().isEmpty());
  EXPECT_EQ(Page()->Rows().size(), 5u);
}

TEST_F(TReportsFilterTest, OpeningTheCalendarSetsTheEditToNow) {
  OpenFilterPage();
  TDateEdit* edit = Page()->DateToEdit();
  ASSERT_TRUE(edit->IsEmpty());
  // One second is taken off, so a time truncated to whole seconds cannot fall before the limit.
  const TDateTime before = TGlobals::Now().addSecs(-1);
  // The calendar opens from the arrow at the edit's right end.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
  ASSERT_TRUE(WaitUntil([edit] { return edit->calendarWidget()->isVisible(); }));
  EXPECT_FALSE(edit->IsEmpty());
  EXPECT_GE(edit->Value(), before);
  EXPECT_LE(edit->Value(), TGlobals::Now().addSecs(1));
  EXPECT_EQ(edit->calendarWidget()->selectedDate(), edit->Value().date());
  // The calendar's popup window is closed so that it does not stay open into later steps.
  edit->calendarWidget()->window()->close();
}

// --- pull to refresh ------------------------------------------------------------------------

TEST_F(TReportsTest, PullingTheListDownRefillsIt) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  ShowReports();
  ASSERT_EQ(Page()->List()->count(), 0);
  // The alert is added after the list was filled, so it shows only after a refill.
  dmDb->AddAlert(atDoubleBreathe, 0, 0, At(5, 10, 0));
  QWidget* viewport = Page()->List()->viewport();

  // A drag of half PullDistance from y 5 is too short to refill; a drag of the full PullDistance
  // refills.
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 5));
  QTest::mouseMove(viewport, QPoint(100, 5 + TReportsPage::PullDistance / 2));
  QTest::mouseRelease(viewport, Qt::LeftButton, {},
                      QPoint(100, 5 + TReportsPage::PullDistance / 2));
  EXPECT_EQ(Page()->List()->count(), 0);  // not far enough

  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 5));
  QTest::mouseMove(viewport, QPoint(100, 5 + TReportsPage::PullDistance));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 5 + TReportsPage::PullDistance));
  EXPECT_EQ(Page()->List()->count(), 1);

  dmDb->AddAlert(atOverBreathing, 0, 0, At(5, 10, 1));
  // One wheel notch up (an angle delta of +120) over the list is also a refill: the second alert
  // appears and the count becomes 2.
  QWheelEvent wheel(QPointF(100, 20), viewport->mapToGlobal(QPointF(100, 20)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(Page()->List()->count(), 2);
}

// --- saving ---------------------------------------------------------------------------------

struct TSaveNameCase {
  const char* Name;
  QString Typed;
  int Filter;  // entry of the dialog's filter list
  QString Written;
};

class TReportsSaveNameTest : public TReportsTest,
                             public ::testing::WithParamInterface<TSaveNameCase> {};

TEST_P(TReportsSaveNameTest, TheCsvEntryAddsItsExtensionOnlyWhenMissing) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  ShowReports();
  // SaveAs types the name and picks the filter entry. Listing report* checks that exactly one file
  // was written, under the expected name.
  SaveAs(GetParam().Typed, GetParam().Filter);
  const QStringList written =
      QDir(FData.path()).entryList({QStringLiteral("report*")}, QDir::Files);
  EXPECT_EQ(written, QStringList{GetParam().Written});
}

INSTANTIATE_TEST_SUITE_P(
    Names, TReportsSaveNameTest,
    ::testing::Values(TSaveNameCase{"NoExtension", "report", 0, "report.csv"},
                      TSaveNameCase{"OtherExtensionAllFiles", "report.txt", 1, "report.txt"},
                      TSaveNameCase{"OtherExtensionCsvEntry", "report.txt", 0, "report.txt.csv"},
                      TSaveNameCase{"UpperCaseCsv", "report.CSV", 0, "report.CSV"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TReportsTest, TheSaveDialogOpensInTheExportFolderWithItsTwoEntries) {
  StartAndSettle();
  ConnectUsb(QStringLiteral("KX5210_TEST"));
  ShowReports();
  TSaveCsvDialog* dialog = OpenSaveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export CSV File..."));
  // Canonical paths are compared, so a temporary folder reached through a symbolic link still
  // matches.
  EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(FData.path()).canonicalPath());
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(dialog->CsvFilterSelected());
  // The dialog asks no overwrite question, so an existing file is replaced without a prompt.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  // Cancelling the dialog must write no CSV file.
  dialog->reject();
  ProcessEventsFor(10);
  EXPECT_TRUE(QDir(FData.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
}

TEST_F(TReportsTest, AnEmptyListSavesTheHeaderOnlyAndReplacesAnOlderFile) {
  StartAndSettle();
  // A KX5220, so the header's third cell is "Alert".
  ConnectUsb(QStringLiteral("KX5220_TEST"));
  ShowReports();
  const QString path = QDir(FData.path()).filePath(QStringLiteral("report.csv"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older and longer report\r\n");
  old.close();
  SaveAs(QStringLiteral("report"), 0);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Only the header and its CRLF; nothing of the longer old file remains.
  EXPECT_EQ(saved.readAll(), QByteArray("\"User Name\"\t\"Start Time\"\t\"Alert\"\r\n"));
}

struct TExportCase {
  const char* Name;
  QString DeviceName;
  TAlertType StoreAlert;  // recorded between Anna's passed check and a failed one without user
  std::vector<THistoryEntry> History;
  const char* Fixture;
};

class TReportsExportTest : public TReportsTest,
                           public ::testing::WithParamInterface<TExportCase> {};

TEST_P(TReportsExportTest, TheFileMatchesItsHandWrittenFixture) {
  const TExportCase& c = GetParam();
  StartAndSettle();
  ConnectUsb(c.DeviceName);
  // The store holds Anna's passed check, the model's alert with the values 3.5 and 2.0, a failed
  // check without a user, and a last check of Anna's with no end. The history follows, and the
  // saved file must equal the fixture byte for byte.
  dmDb->AddUser(QStringLiteral("Anna"));
  dmDb->AddSealwiseBegin(1, At(5, 14, 0));
  dmDb->AddSealwiseEnd(At(5, 14, 0, 20), true);
  dmDb->AddAlert(c.StoreAlert, 3.5, 2.0, At(5, 14, 1));
  dmDb->AddSealwiseBegin(0, At(5, 14, 2));
  dmDb->AddSealwiseEnd(At(5, 14, 2, 15), false);
  dmDb->AddSealwiseBegin(1, At(5, 14, 3));  // never ends: the device was unplugged
  FeedHistory(c.History);
  ShowReports();
  SaveAs(QStringLiteral("export"), 0);
  EXPECT_EQ(SavedBytes(QStringLiteral("export.csv")), FixtureBytes(c.Fixture));
}

// The KX5210's impact record is dropped by the device model; JOS\xC9 is JOSÉ in the device's
// code page and must come out as UTF-8.
INSTANTIATE_TEST_SUITE_P(Models, TReportsExportTest,
                         ::testing::Values(TExportCase{"KX5210",
                                                       QStringLiteral("KX5210_TEST"),
                                                       atOverBreathing,
                                                       {{18, "JOANNE", At(4, 9, 15, 30)},
                                                        {19, "BOB", At(4, 9, 20), false},
                                                        {34, "BOB", At(4, 9, 22)},
                                                        {21, "JOANNE", At(4, 9, 25)},
                                                        {17, "JOS\xC9", At(4, 9, 30)}},
                                                       "report-kx5210.csv"},
                                           TExportCase{"KX5220",
                                                       QStringLiteral("KX5220_TEST"),
                                                       atImpact,
                                                       {{18, "JOANNE", At(4, 9, 15, 30)},
                                                        {35, "JOANNE", At(4, 9, 16)},
                                                        {34, "BOB", At(4, 9, 17), false},
                                                        {20, "BOB", At(4, 9, 18)},
                                                        {80, "", At(4, 9, 19)},
                                                        {19, "N/A", At(4, 9, 20)}},
                                                       "report-kx5220.csv"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });
