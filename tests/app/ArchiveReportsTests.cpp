// The reports page in the archive scope: records of every connection and device, kept once,
// filtered by name, date and device, listed a page at a time and exported in the layout of the
// connection's export; an archive that cannot be used is told once and changes nothing else.
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "ReportsFixture.h"
#include "TGlobals.Shell.h"
#include "Vek.DateEdit.h"
#include "Vek.Panel.h"
#include "dArchive.h"
#include "pages/uReportsArchive.h"
#include "uArchiveFeed.h"

namespace {

TDateTime At(int ADay, int AHour, int AMinute, int ASecond = 0) {
  return TGlobals::MakeDateTime(2024, 3, ADay, AHour, AMinute, ASecond);
}

QStringList UserTexts(const TReportRows& ARows) {
  QStringList texts;
  for (const TReportRow& row : ARows) texts << row.UserName.value_or(QString());
  return texts;
}

}  // namespace

class TArchiveReportsTest : public TReportsTest {
 protected:
  void SetUp() override {
    TReportsTest::SetUp();
    OpenArchive(FData.path());
  }
  void TearDown() override {
    TReportsTest::TearDown();
    dmArchive.reset();
  }

  void OpenArchive(const QString& APath) {
    dmArchive = std::make_unique<TArchive>(APath);
    FProblems = std::make_unique<QSignalSpy>(dmArchive.get(), &TArchive::Problem);
    QObject::connect(dmArchive.get(), &TArchive::Problem, dmArchive.get(),
                     &TArchiveFeed::TellProblem);
    ASSERT_TRUE(WaitUntil([] { return dmArchive->IsSettled(); }, 20000));
  }

  void WaitArchived() {
    ASSERT_TRUE(WaitUntil([] { return dmArchive->Processed() == dmArchive->HandedOver(); }, 20000));
  }

  // Connects over USB and answers the serial number request.
  void ConnectDevice(const QString& AName, const QString& ASerial) {
    ConnectUsb(AName, ASerial);
    Usb().Answer(4, TGlobals::String_ToData(ASerial));
  }

  // ACount alerts of AKind a second apart in the archive, shown in its scope on a connected
  // device.
  void ShowArchiveOfAlerts(int ACount, TAlertType AKind) {
    for (int i = 0; i < ACount; ++i) {
      TResultsRecord result;
      result.SetAlert(AKind);
      result.SetStopDate(At(1, 0, 0).addSecs(i));
      dmArchive->Add(TArchiveRecord::FromStore(result, QStringLiteral("bulk"), i));
    }
    WaitArchived();
    StartAndSettle();
    ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
    ShowScope(true);
  }

  void Disconnect() {
    Usb().Unplug();
    ASSERT_TRUE(WaitUntil([this] { return Shown() == Window->tabConnecting(); }));
  }

  void Event(quint8 AKind) { Usb().Answer(255, QByteArray(1, static_cast<char>(AKind))); }

  void SealCheck(bool APass) {
    Event(atSealwiseStart);
    Event(APass ? atSealwisePassed : atSealwiseFailed);
  }

  void ShowScope(bool AArchive) {
    ShowReports();
    (AArchive ? Page()->ArchiveScopeButton() : Page()->ConnectionScopeButton())->click();
    ASSERT_EQ(Page()->IsArchiveScope(), AArchive);
  }

  qint64 ArchivedCount() const { return dmArchive->Reader() ? dmArchive->Reader()->Count() : -1; }

  std::unique_ptr<QSignalSpy> FProblems;
};

// --- what is kept ---------------------------------------------------------------------------

TEST_F(TArchiveReportsTest, EveryConnectionIsKeptAndTheSameHistoryOnce) {
  StartAndSettle();
  ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
  FeedHistory({{18, "ANNA", At(4, 9, 0)}, {19, "BOB", At(4, 9, 5)}});
  SealCheck(true);
  Disconnect();
  // The same device again: it sends the same history.
  ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
  FeedHistory({{18, "ANNA", At(4, 9, 0)}, {19, "BOB", At(4, 9, 5)}});
  SealCheck(false);
  WaitArchived();
  EXPECT_EQ(ArchivedCount(),
            4);  // two history records, one check of each connection

  ShowScope(true);
  const TReportRows archived = Page()->Rows();
  ASSERT_EQ(archived.size(), 4u);
  EXPECT_EQ(archived[0].Icon,
            TIcon::SealFail);  // the newest: this connection's failed check
  EXPECT_EQ(archived[0].Tag, rtStore);
  EXPECT_EQ(archived[1].Icon,
            TIcon::SealPass);  // the check of the first connection
  EXPECT_EQ(UserTexts({archived[2], archived[3]}), (QStringList{"BOB", "ANNA"}));
  EXPECT_EQ(archived[2].Tag, rtHistory);

  ShowScope(false);
  EXPECT_EQ(Page()->Rows().size(),
            3u);  // this connection's check and the history
  EXPECT_EQ(FProblems->count(), 0);
}

// --- filters --------------------------------------------------------------------------------

class TArchiveFilterReportsTest : public TArchiveReportsTest {
 protected:
  void SetUp() override {
    TArchiveReportsTest::SetUp();
    StartAndSettle();
    ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
    FeedHistory({{18, "Anna", At(4, 9, 0)}, {19, "Bob", At(4, 9, 5)}});
    Disconnect();
    ConnectDevice(QStringLiteral("KX5220_B"), QStringLiteral("SN-B"));
    FeedHistory({{18, "Joanne", At(5, 9, 0)}, {20, "Bob", At(5, 9, 5)}});
    WaitArchived();
    ShowScope(true);
  }

  void OpenFilterPage() {
    Find<QAbstractButton>("btnReportsFilter")->click();
    ASSERT_EQ(Page()->ReportsPanel()->Pages()->ActivePage(), Page()->ReportsPanel()->SecondPage());
  }
  void Apply() { Page()->ApplyFilterButton()->click(); }
  void ChooseDevice(const QString& ASerial) {
    QComboBox* devices = Page()->DeviceEdit();
    ASSERT_TRUE(devices->isEnabled());
    const int index = devices->findData(ASerial);
    ASSERT_GE(index, 0);
    devices->setCurrentIndex(index);
  }
};

TEST_F(TArchiveFilterReportsTest, TheDeviceFilterOffersEveryArchivedDevice) {
  OpenFilterPage();
  QComboBox* devices = Page()->DeviceEdit();
  QStringList items;
  for (int i = 0; i < devices->count(); ++i) items << devices->itemText(i);
  EXPECT_EQ(items, (QStringList{"All devices", "KX5210_A (SN-A)", "KX5220_B (SN-B)"}));
}

TEST_F(TArchiveFilterReportsTest, NameDateAndDeviceFiltersCombine) {
  EXPECT_EQ(UserTexts(Page()->Rows()),
            (QStringList{"Over Breathing Alert", "Joanne", "Bob", "Anna"}));
  OpenFilterPage();
  QTest::keyClicks(Page()->UserNameEdit(), QStringLiteral("ANN"));
  Apply();
  EXPECT_EQ(UserTexts(Page()->Rows()), (QStringList{"Joanne", "Anna"}));

  OpenFilterPage();
  ChooseDevice(QStringLiteral("SN-A"));
  Apply();
  EXPECT_EQ(UserTexts(Page()->Rows()), QStringList{"Anna"});

  OpenFilterPage();
  Page()->UserNameEdit()->clearEditText();
  ChooseDevice(QStringLiteral("SN-B"));
  Page()->DateFromEdit()->SetValue(At(5, 9, 5));
  Apply();
  // The alert is filtered by its own time.
  EXPECT_EQ(UserTexts(Page()->Rows()), QStringList{"Over Breathing Alert"});

  // The connection scope keeps its own rows and has no device filter.
  Page()->ConnectionScopeButton()->click();
  EXPECT_FALSE(Page()->DeviceEdit()->isEnabled());
  EXPECT_EQ(UserTexts(Page()->Rows()), QStringList{"Over Breathing Alert"});
}

// --- pages ----------------------------------------------------------------------------------

TEST_F(TArchiveReportsTest, TheListLoadsAPageAtATimeAsItIsScrolled) {
  const int total = 2 * TReportsArchive::PageSize + 30;
  ShowArchiveOfAlerts(total, atOverBreathing);
  QListWidget* list = Page()->List();
  QScrollBar* bar = list->verticalScrollBar();
  int laidOut = 0;
  for (int loaded : {TReportsArchive::PageSize, 2 * TReportsArchive::PageSize, total}) {
    ASSERT_EQ(list->count(), loaded);
    // The list lays out the rows added before its scroll bar reaches them.
    ASSERT_TRUE(WaitUntil([&] { return bar->maximum() > laidOut; }));
    laidOut = bar->maximum();
    bar->setValue(bar->maximum());
  }
  EXPECT_EQ(list->count(), total);
  EXPECT_EQ(Page()->Rows().back().DateTime, QStringLiteral("01-03-2024 00:00:00"));
}

// --- export ---------------------------------------------------------------------------------

class TArchiveExportTest : public TArchiveReportsTest,
                           public ::testing::WithParamInterface<const char*> {};

// The same rows give the same file from either scope: same columns, texts and encoding.
TEST_P(TArchiveExportTest, TheArchiveExportsTheSameRowsByteForByte) {
  StartAndSettle();
  ConnectDevice(QLatin1String(GetParam()), QStringLiteral("SN-A"));
  FeedHistory({{18, "JOANNE", At(4, 9, 20)},
               {19, "BØB", At(4, 9, 15), false},
               {20, "ANNA", At(4, 9, 10)},
               {17, "", At(4, 9, 5)}});
  SealCheck(true);
  Event(atOverBreathing);
  SealCheck(false);
  Event(atSealwiseStart);  // a check still running
  WaitArchived();

  ShowScope(false);
  ASSERT_EQ(Page()->Rows().size(), 8u);
  SaveAs(QStringLiteral("connection.csv"), 0);
  ShowScope(true);
  ASSERT_EQ(Page()->Rows().size(), 8u);
  SaveAs(QStringLiteral("archive.csv"), 0);
  const QByteArray connection = SavedBytes(QStringLiteral("connection.csv"));
  EXPECT_EQ(connection.count("\r\n"), 9);
  EXPECT_EQ(SavedBytes(QStringLiteral("archive.csv")), connection);
}

INSTANTIATE_TEST_SUITE_P(Models, TArchiveExportTest, ::testing::Values("KX5210_A", "KX5220_A"));

// The export holds every record that passes the filter, not only the pages listed.
TEST_F(TArchiveReportsTest, TheExportHoldsRecordsNotYetListed) {
  const int total = TReportsArchive::PageSize + 5;
  ShowArchiveOfAlerts(total, atDoubleBreathe);
  ASSERT_EQ(Page()->List()->count(), TReportsArchive::PageSize);
  SaveAs(QStringLiteral("all.csv"), 0);
  EXPECT_EQ(SavedBytes(QStringLiteral("all.csv")).count("\r\n"), total + 1);
}

// --- failures -------------------------------------------------------------------------------

// Garbage in place of the archive: kept aside, a new archive in its place, the user told once; the
// connection's reports work as ever.
TEST_F(TArchiveReportsTest, ADamagedArchiveIsToldOnceAndTheProgramGoesOn) {
  dmArchive.reset();
  const QString path = QDir(FData.path()).filePath(TArchive::FileName);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, '\x7F'));
  }
  StartAndSettle();
  OpenArchive(FData.path());
  ASSERT_EQ(FProblems->count(), 1);
  EXPECT_EQ(FProblems->at(0).at(0).value<TArchiveProblem>(), apSetAside);
  ASSERT_TRUE(WaitUntil([this] { return !Messages().isEmpty(); }));
  EXPECT_EQ(Messages().size(), 1);
  EXPECT_TRUE(Messages().constFirst()->text().contains(TArchive::FileName + ".damaged-"));
  CloseMessages();
  EXPECT_EQ(QFile(FProblems->at(0).at(1).toString()).size(), 5000);

  ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
  SealCheck(true);
  WaitArchived();
  ShowScope(false);
  EXPECT_EQ(Page()->Rows().size(), 1u);
  ShowScope(true);
  EXPECT_EQ(Page()->Rows().size(), 1u);
  EXPECT_EQ(FProblems->count(), 1);
  EXPECT_TRUE(Messages().isEmpty());
}

// An archive that cannot be opened at all: told once, the live monitoring and the connection's
// reports unchanged, the archive's list empty.
TEST_F(TArchiveReportsTest, AnUnavailableArchiveIsToldOnceAndTheProgramGoesOn) {
  dmArchive.reset();
  {
    QFile blocker(QDir(FData.path()).filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  StartAndSettle();
  OpenArchive(QDir(FData.path()).filePath(QStringLiteral("blocker/archive.sqlite")));
  ASSERT_EQ(FProblems->count(), 1);
  EXPECT_EQ(FProblems->at(0).at(0).value<TArchiveProblem>(), apUnavailable);
  ASSERT_TRUE(WaitUntil([this] { return Messages().size() == 1; }));
  CloseMessages();

  ConnectDevice(QStringLiteral("KX5210_A"), QStringLiteral("SN-A"));
  SealCheck(true);
  SealCheck(false);
  WaitArchived();
  ShowScope(false);
  EXPECT_EQ(Page()->Rows().size(), 2u);
  ShowScope(true);
  EXPECT_TRUE(Page()->Rows().empty());
  EXPECT_EQ(FProblems->count(), 1);
  EXPECT_TRUE(Messages().isEmpty());
}
