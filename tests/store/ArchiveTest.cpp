// The results archive: what it keeps across restarts, the de-duplication of history records, the
// filters and pages of the list, and how it survives files it cannot use.
#include <QSqlDatabase>
#include <QSqlQuery>

#include "ArchiveFixture.h"
#include "dArchive.Sql.h"

namespace {

// Compares every field one by one, so a failure names the field that differs. Session and Seq are
// checked only when the expected record is live; for any other source they are not compared, so a
// history record passes whatever values it is read back with.
void ExpectSameRecord(const TArchiveRecord& AActual, const TArchiveRecord& AExpected) {
  EXPECT_EQ(AActual.Source, AExpected.Source);
  if (AExpected.Source == asLive) {
    EXPECT_EQ(AActual.Session, AExpected.Session);
    EXPECT_EQ(AActual.Seq, AExpected.Seq);
  }
  EXPECT_EQ(AActual.DeviceModel, AExpected.DeviceModel);
  EXPECT_EQ(AActual.DeviceSerial, AExpected.DeviceSerial);
  EXPECT_EQ(AActual.DeviceName, AExpected.DeviceName);
  EXPECT_EQ(AActual.UserName, AExpected.UserName);
  EXPECT_EQ(AActual.UserID, AExpected.UserID);
  EXPECT_EQ(AActual.Kind, AExpected.Kind);
  EXPECT_EQ(AActual.Time, AExpected.Time);
  EXPECT_EQ(AActual.FilterTime, AExpected.FilterTime);
  EXPECT_EQ(AActual.StartDate, AExpected.StartDate);
  EXPECT_EQ(AActual.StopDate, AExpected.StopDate);
  EXPECT_EQ(AActual.Pass, AExpected.Pass);
  EXPECT_EQ(AActual.Fail, AExpected.Fail);
  EXPECT_EQ(AActual.CrcOk, AExpected.CrcOk);
  EXPECT_EQ(AActual.MaskType, AExpected.MaskType);
  EXPECT_EQ(AActual.LowestPoint, AExpected.LowestPoint);
  EXPECT_EQ(AActual.StartPoint, AExpected.StartPoint);
  EXPECT_EQ(AActual.EndPoint, AExpected.EndPoint);
  EXPECT_EQ(AActual.FailPoint, AExpected.FailPoint);
  EXPECT_EQ(AActual.SamplesCount, AExpected.SamplesCount);
  EXPECT_EQ(AActual.ValueMeasured, AExpected.ValueMeasured);
  EXPECT_EQ(AActual.ValueReference, AExpected.ValueReference);
}

// Reduces records to their user names in the order given, so a filter case can check both which
// records were listed and their order with one comparison.
QStringList Users(const std::vector<TArchiveRecord>& ARecords) {
  QStringList users;
  for (const TArchiveRecord& record : ARecords) users << record.UserName;
  return users;
}

// Runs a statement through a connection of the test's own; the first value of its first row.
std::optional<QString> RunSql(const QString& APath, const QString& AStatement) {
  // One fixed connection name serves every call; it can be reused only because each call removes
  // the connection again before it returns.
  const QString name = QStringLiteral("archive-test-sql");
  // Stays empty when the file cannot be opened or the statement fails; a statement that succeeds
  // without a row gives an empty QString instead, so has_value tells a statement that ran from one
  // that failed.
  std::optional<QString> value;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(APath);
    if (db.open()) {
      QSqlQuery query(db);
      if (query.exec(AStatement)) value = query.next() ? query.value(0).toString() : QString();
    }
  }
  // Runs after the inner scope ends, so db and query are already destroyed; Qt warns when a
  // connection that is still in use is removed.
  QSqlDatabase::removeDatabase(name);
  return value;
}

QString PragmaOf(const QString& APath, const QString& APragma) {
  return RunSql(APath, QStringLiteral("PRAGMA ") + APragma).value_or(QString());
}

}  // namespace

// --- keeping records ------------------------------------------------------------------------

TEST_F(ArchiveTest, RecordsSurviveARestartWithEveryValue) {
  OpenArchive();
  // Reader is null when the archive cannot be used (as the locked case expects), so the test stops
  // here instead of reading through it later.
  ASSERT_NE(FArchive->Reader(), nullptr);
  // One record of each shape, a finished live check, a live alert and a history record, so that
  // the fields of each kind are compared after a restart.
  const std::vector<TArchiveRecord> records = {
      LiveCheck(0, QStringLiteral("Anna"), ArchiveAt(1, 8, 0, 0), ArchiveAt(1, 8, 0, 9), true),
      LiveAlert(1, atImpact, ArchiveAt(1, 9, 0)),
      HistoryRecord(QStringLiteral("SN-2"), QStringLiteral("Bert"), atSealwiseFailed,
                    ArchiveAt(1, 7, 0))};
  Archive(records);
  // The records are read only after Reopen, so what is checked is what the archive keeps across a
  // restart.
  Reopen();
  EXPECT_EQ(FProblems->count(), 0);
  const std::vector<TArchiveRecord> read = All();
  ASSERT_EQ(read.size(), 3u);
  // Newest first.
  ExpectSameRecord(read[0], records[1]);
  ExpectSameRecord(read[1], records[0]);
  ExpectSameRecord(read[2], records[2]);
  EXPECT_EQ(PragmaOf(ArchivePath(), QStringLiteral("user_version")),
            QString::number(ArchiveSql::LatestVersion()));
  EXPECT_EQ(PragmaOf(ArchivePath(), QStringLiteral("journal_mode")), QStringLiteral("wal"));
}

// A seal check is archived when it starts and again when it ends: the end rewrites its row.
TEST_F(ArchiveTest, ALiveRecordArchivedAgainRewritesItsRow) {
  OpenArchive();
  TResultsRecord running;
  running.SetUserName(QStringLiteral("Anna"));
  running.SetStartDate(ArchiveAt(2, 10, 0));
  // Built from a store record with a user and a start but no end and no alert, under session "s"
  // and seq 4, the same pair that ended carries.
  TArchiveRecord begun = TArchiveRecord::FromStore(running, QStringLiteral("s"), 4);
  TArchiveRecord ended =
      LiveCheck(4, QStringLiteral("Anna"), ArchiveAt(2, 10, 0), ArchiveAt(2, 10, 1), false);
  ended.Session = QStringLiteral("s");
  TArchiveRecord otherConnection = ended;
  otherConnection.Session = QStringLiteral("t");
  Archive({begun});
  ASSERT_EQ(All().size(), 1u);
  // Nothing set an alert on running, so the row's kind is atUnknown until the end arrives.
  EXPECT_EQ(All()[0].Kind, atUnknown);
  EXPECT_EQ(All()[0].Time, ArchiveAt(2, 10, 0));  // a running check sorts by its start
  // ended shares session "s" and seq 4 with begun and so replaces its row; otherConnection differs
  // only in session "t" and gets a row of its own, two rows in all.
  Archive({ended, otherConnection});
  const std::vector<TArchiveRecord> read = All();
  ASSERT_EQ(read.size(), 2u);
  // Both rows have the same time; the test expects the row from session "t" first and the
  // rewritten row second.
  ExpectSameRecord(read[1], ended);
  ExpectSameRecord(read[0], otherConnection);
}

// Second is archived after the base record, and Kept is how many rows must exist once both have
// been handed over twice.
struct TDuplicateCase {
  const char* Name;
  TArchiveRecord Second;
  size_t Kept;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TDuplicateCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ArchiveHistoryOnceTest : public ArchiveTest,
                               public ::testing::WithParamInterface<TDuplicateCase> {};

// The pair is handed over before and after a restart, four records in all, yet only Kept rows may
// exist, so duplicates must also be matched against rows already on disk; Failed staying 0 shows a
// dropped duplicate is not counted as a failure.
TEST_P(ArchiveHistoryOnceTest, AHistoryRecordIsKeptOnce) {
  const TArchiveRecord first = HistoryRecord(QStringLiteral("SN-1"), QStringLiteral("Anna"),
                                             atSealwisePassed, ArchiveAt(3, 8, 0));
  OpenArchive();
  Archive({first, GetParam().Second});
  // Read again after a restart, too.
  Reopen();
  Archive({first, GetParam().Second});
  EXPECT_EQ(All().size(), GetParam().Kept);
  EXPECT_EQ(FArchive->Failed(), 0);
}

// Starts from a record equal to the test's first one and applies one change, so each case differs
// from it only in the field its lambda sets.
TArchiveRecord Changed(const std::function<void(TArchiveRecord&)>& AChange) {
  TArchiveRecord record = HistoryRecord(QStringLiteral("SN-1"), QStringLiteral("Anna"),
                                        atSealwisePassed, ArchiveAt(3, 8, 0));
  AChange(record);
  return record;
}

// A different serial, time, kind, user name or source each makes a second row (Kept 2); a
// different device name alone, or no change, does not (Kept 1).
INSTANTIATE_TEST_SUITE_P(
    Keys, ArchiveHistoryOnceTest,
    ::testing::Values(
        TDuplicateCase{"SameRecordAgain", Changed([](TArchiveRecord&) {}), 1},
        // Read over the other link: the device's name may differ, the record is the same.
        TDuplicateCase{"OverTheOtherLink",
                       Changed([](TArchiveRecord& r) { r.DeviceName = QStringLiteral("x"); }), 1},
        TDuplicateCase{"OtherDevice",
                       Changed([](TArchiveRecord& r) { r.DeviceSerial = QStringLiteral("SN-2"); }),
                       2},
        TDuplicateCase{"OtherTime", Changed([](TArchiveRecord& r) { r.Time = ArchiveAt(3, 8, 1); }),
                       2},
        TDuplicateCase{"OtherKind", Changed([](TArchiveRecord& r) { r.Kind = atSealwiseFailed; }),
                       2},
        TDuplicateCase{"OtherUser",
                       Changed([](TArchiveRecord& r) { r.UserName = QStringLiteral("Bert"); }), 2},
        // A live record of the same moment is no history record.
        TDuplicateCase{"LiveRecord", Changed([](TArchiveRecord& r) { r.Source = asLive; }), 2}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// --- filters and pages ----------------------------------------------------------------------

struct TArchiveFilterCase {
  const char* Name;
  TArchiveFilter Filter;
  QStringList Users;  // of the records listed, newest first
};
void PrintTo(const TArchiveFilterCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ArchiveFilterTest : public ArchiveTest,
                          public ::testing::WithParamInterface<TArchiveFilterCase> {
 protected:
  // Four records: Anna's check on day 4 starting at 9:59:50, JOANNE's check on SN-2 on day 5,
  // Crew1's history record on SN-2 on day 3 and an alert on day 4 at 12:00; unfiltered they list
  // as JOANNE, Alert, Anna, Crew1.
  void SetUp() override {
    ArchiveTest::SetUp();
    OpenArchive();
    // The alert gets a user name only so it shows up under a name in the lists compared below.
    TArchiveRecord alert = LiveAlert(3, atOverBreathing, ArchiveAt(4, 12, 0));
    alert.UserName = QStringLiteral("Alert");
    Archive(
        {LiveCheck(0, QStringLiteral("Anna"), ArchiveAt(4, 9, 59, 50), ArchiveAt(4, 10, 0), true),
         LiveCheck(1, QStringLiteral("JOANNE"), ArchiveAt(5, 10, 0), ArchiveAt(5, 10, 0, 8), false,
                   QStringLiteral("SN-2")),
         HistoryRecord(QStringLiteral("SN-2"), QStringLiteral("Crew1"), atSealwisePassed,
                       ArchiveAt(3, 10, 0)),
         alert});
  }
};

TEST_P(ArchiveFilterTest, ListsTheMatchingRecordsNewestFirst) {
  EXPECT_EQ(Users(All(GetParam().Filter)), GetParam().Users);
}

// Name part only: both date flags off and no device.
TArchiveFilter NameFilter(const QString& AName) {
  return {TReportFilter::Create(AName, false, false, {}, {}), {}};
}

// A missing bound turns its flag off and passes ZeroDateTime as the unused date, so one helper
// builds from-only, to-only and range filters.
TArchiveFilter DateFilter(std::optional<TDateTime> AFrom, std::optional<TDateTime> ATo) {
  return {TReportFilter::Create(QString(), AFrom.has_value(), ATo.has_value(),
                                AFrom.value_or(ZeroDateTime()), ATo.value_or(ZeroDateTime())),
          {}};
}

// Anna's check starts at ArchiveAt(4, 9, 59, 50) and ends at ArchiveAt(4, 10, 0), after both From
// bounds, yet the later bound drops it, so a check is filtered by its start;
// ToIncludesItsOwnMoment keeps the alert at exactly its time, so the upper bound is inclusive;
// DeviceAndName needs both parts, "crew" matching Crew1 in any case and only on SN-2.
INSTANTIATE_TEST_SUITE_P(
    Filters, ArchiveFilterTest,
    ::testing::Values(
        TArchiveFilterCase{"None", {}, {"JOANNE", "Alert", "Anna", "Crew1"}},
        TArchiveFilterCase{"NamePartInAnyCase", NameFilter("aNn"), {"JOANNE", "Anna"}},
        TArchiveFilterCase{"NameNobodyHas", NameFilter("zed"), {}},
        // A seal check is filtered by its start, an alert by its own time.
        TArchiveFilterCase{"FromTheStartOfACheck",
                           DateFilter(ArchiveAt(4, 9, 59, 50), {}),
                           {"JOANNE", "Alert", "Anna"}},
        TArchiveFilterCase{
            "FromAfterTheStart", DateFilter(ArchiveAt(4, 9, 59, 51), {}), {"JOANNE", "Alert"}},
        TArchiveFilterCase{"ToIncludesItsOwnMoment",
                           DateFilter({}, ArchiveAt(4, 12, 0)),
                           {"Alert", "Anna", "Crew1"}},
        TArchiveFilterCase{
            "Range", DateFilter(ArchiveAt(4, 0, 0), ArchiveAt(4, 23, 0)), {"Alert", "Anna"}},
        TArchiveFilterCase{"Device", {{}, QStringLiteral("SN-2")}, {"JOANNE", "Crew1"}},
        TArchiveFilterCase{"DeviceAndName",
                           {TReportFilter::Create("crew", false, false, {}, {}), "SN-2"},
                           {"Crew1"}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A newer check on SN-1 carries a new device name; the list still holds one entry per serial, and
// SN-1 takes the name of its newest record, Renamed, instead of the name Anna's day-4 check
// carried.
TEST_F(ArchiveFilterTest, ListsEachDeviceOnceUnderItsNewestName) {
  TArchiveRecord renamed =
      LiveCheck(9, QStringLiteral("Anna"), ArchiveAt(6, 1, 0), ArchiveAt(6, 1, 1), true);
  renamed.DeviceName = QStringLiteral("Renamed");
  Archive({renamed});
  const std::vector<TArchiveDevice> devices = FArchive->Reader()->Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Serial, QStringLiteral("SN-2"));
  EXPECT_EQ(devices[0].Name, QStringLiteral("KX5220_SN-2"));
  EXPECT_EQ(devices[1].Serial, QStringLiteral("SN-1"));
  EXPECT_EQ(devices[1].Name, QStringLiteral("Renamed"));
}

// Pages follow one another without a gap or a repeat, also where many records share a time.
TEST_F(ArchiveTest, PagesFollowOneAnotherWithoutGapsOrRepeats) {
  OpenArchive();
  std::vector<TArchiveRecord> records;
  // Times cycle over i % 3, so 84, 83 and 83 alerts share each time and page edges fall inside
  // runs of equal times.
  for (int i = 0; i < 250; ++i)
    records.push_back(LiveAlert(i, atOverBreathing, ArchiveAt(7, 10, i % 3)));
  Archive(records);
  std::set<qint64> seen;
  std::optional<TArchiveCursor> cursor;
  // Starts at the largest value so the first record always passes the non-increasing check.
  qint64 lastTime = std::numeric_limits<qint64>::max();
  for (;;) {
    // Pages of 40 over 250 records: six full pages, one of 10, then an empty page that ends the
    // loop.
    const std::vector<TArchiveRecord> page = FArchive->Reader()->Page({}, cursor, 40);
    if (page.empty()) break;
    for (const TArchiveRecord& record : page) {
      // insert returns false for a seq already seen, which catches a repeat across pages; the size
      // check after the loop catches a gap.
      EXPECT_TRUE(seen.insert(record.Seq).second) << record.Seq;
      EXPECT_LE(record.Time.toMSecsSinceEpoch(), lastTime);
      lastTime = record.Time.toMSecsSinceEpoch();
    }
    cursor = TArchiveReader::CursorAfter(page.back());
  }
  EXPECT_EQ(seen.size(), 250u);
}

// --- files it cannot use --------------------------------------------------------------------

struct TDamageCase {
  const char* Name;
  std::function<QByteArray(const QByteArray&)> Damage;  // from the bytes of a good archive
};
void PrintTo(const TDamageCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ArchiveDamageTest : public ArchiveTest, public ::testing::WithParamInterface<TDamageCase> {};

// The damaged file is kept, byte for byte, under another name; a new archive takes its place and
// the user is told once.
TEST_P(ArchiveDamageTest, ADamagedFileIsSetAsideAndANewArchiveStarted) {
  // 3000 records make the file well over 4096 bytes, so OverwrittenPages has bytes past that
  // offset to change.
  OpenArchive();
  std::vector<TArchiveRecord> records;
  for (int i = 0; i < 3000; ++i)
    records.push_back(LiveCheck(i, QStringLiteral("User%1").arg(i), ArchiveAt(8, 1, 0),
                                ArchiveAt(8, 1, 0, i % 60), true));
  Archive(records);
  // The archive is closed before its bytes are replaced, so no open connection writes over the
  // damaged file.
  CloseArchive();
  const QByteArray damaged = GetParam().Damage(FileBytes(ArchivePath()));
  WriteFile(ArchivePath(), damaged);

  OpenArchive();
  // Exactly one Problem signal: its first argument is apSetAside and its second the path the
  // damaged file now has.
  ASSERT_EQ(FProblems->count(), 1);
  EXPECT_EQ(FProblems->at(0).at(0).value<TArchiveProblem>(), apSetAside);
  const QString aside = FProblems->at(0).at(1).toString();
  // Only one set-aside file exists, with the name from the signal, and it holds the damaged bytes
  // unchanged.
  EXPECT_EQ(AsideFiles(), QStringList{QFileInfo(aside).fileName()});
  EXPECT_EQ(FileBytes(aside), damaged);
  ASSERT_NE(FArchive->Reader(), nullptr);
  // The new archive starts empty, takes a record, and raises no second problem.
  EXPECT_TRUE(All().empty());
  Archive({LiveAlert(0, atImpact, ArchiveAt(9, 1, 0))});
  EXPECT_EQ(All().size(), 1u);
  EXPECT_EQ(FProblems->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ArchiveDamageTest,
    ::testing::Values(
        TDamageCase{"GarbageBytes",
                    [](const QByteArray&) {
                      // The same 8192 bytes each run, made by a fixed formula instead of a random
                      // source, so a failure can be repeated.
                      QByteArray bytes;
                      for (int i = 0; i < 8192; ++i) bytes += static_cast<char>((i * 7919) % 251);
                      return bytes;
                    }},
        TDamageCase{"TruncatedFile", [](const QByteArray& A) { return A.left(A.size() / 2); }},
        TDamageCase{"TruncatedHeader", [](const QByteArray& A) { return A.left(60); }},
        TDamageCase{"OverwrittenPages",
                    [](const QByteArray& A) {
                      // Every 997th byte from offset 4096 to the end is overwritten, leaving the
                      // first 4096 bytes as written.
                      QByteArray bytes = A;
                      for (qsizetype i = 4096; i < bytes.size(); i += 997) bytes[i] = '\x5A';
                      return bytes;
                    }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Another program holds the archive: it is left exactly as it is, nothing is set aside, and records
// handed over are dropped without harm; once free, it opens with every record.
TEST_F(ArchiveTest, ALockedArchiveIsLeftAloneAndReportedOnce) {
  OpenArchive();
  Archive({LiveAlert(0, atImpact, ArchiveAt(9, 1, 0))});
  CloseArchive();
  const QByteArray before = FileBytes(ArchivePath());
  const QString name = QStringLiteral("archive-test-lock");
  {
    QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    lock.setDatabaseName(ArchivePath());
    ASSERT_TRUE(lock.open());
    QSqlQuery query(lock);
    // In exclusive locking mode, BEGIN EXCLUSIVE makes this connection hold the lock until the
    // ROLLBACK below, so the archive can neither read nor write the file meanwhile.
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
    ASSERT_TRUE(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    // Opening while locked must end in apUnavailable with no reader, not in a set-aside, since the
    // file itself is sound.
    OpenArchive();
    ASSERT_EQ(FProblems->count(), 1);
    EXPECT_EQ(FProblems->at(0).at(0).value<TArchiveProblem>(), apUnavailable);
    EXPECT_EQ(FArchive->Reader(), nullptr);
    Archive(
        {LiveAlert(1, atImpact, ArchiveAt(9, 2, 0)), LiveAlert(2, atImpact, ArchiveAt(9, 3, 0))});
    // Both records handed over are counted as failed, and no further Problem signal is raised.
    EXPECT_EQ(FArchive->Failed(), 2);
    EXPECT_EQ(FProblems->count(), 1);  // told once
    // Closed while the lock is still held, so the archive cannot write anything once the lock is
    // gone.
    CloseArchive();
    // ROLLBACK ends the transaction without writing; the scope then destroys lock and query before
    // removeDatabase.
    ASSERT_TRUE(query.exec(QStringLiteral("ROLLBACK")));
  }
  QSqlDatabase::removeDatabase(name);
  EXPECT_TRUE(AsideFiles().isEmpty());
  // The file is unchanged byte for byte and, once free, opens without a problem and with only the
  // record stored before the lock.
  EXPECT_EQ(FileBytes(ArchivePath()), before);
  OpenArchive();
  EXPECT_EQ(FProblems->count(), 0);
  EXPECT_EQ(All().size(), 1u);
}

// An archive of a newer program is not touched: its schema is not this program's.
TEST_F(ArchiveTest, AnArchiveOfANewerProgramIsLeftAlone) {
  OpenArchive();
  Archive({LiveAlert(0, atImpact, ArchiveAt(9, 1, 0))});
  CloseArchive();
  // The statement returns no row, so RunSql gives an empty string and ASSERT_TRUE checks only that
  // it ran; the test relies on 99 being above ArchiveSql::LatestVersion().
  ASSERT_TRUE(RunSql(ArchivePath(), QStringLiteral("PRAGMA user_version = 99")));
  const QByteArray before = FileBytes(ArchivePath());
  // The newer file is reported as apUnavailable, and the record handed over afterwards leaves the
  // file as it was, with nothing set aside.
  OpenArchive();
  ASSERT_EQ(FProblems->count(), 1);
  EXPECT_EQ(FProblems->at(0).at(0).value<TArchiveProblem>(), apUnavailable);
  Archive({LiveAlert(1, atImpact, ArchiveAt(9, 2, 0))});
  CloseArchive();
  EXPECT_EQ(FileBytes(ArchivePath()), before);
  EXPECT_TRUE(AsideFiles().isEmpty());
}

// A folder where no file can be made: the program goes on without an archive.
TEST_F(ArchiveTest, AnArchiveThatCannotBeCreatedIsReportedOnce) {
  // A plain file named "file" means "file/sub" cannot be a folder, so no archive file can be made
  // there.
  WriteFile(FDir.filePath(QStringLiteral("file")), "x");
  // TArchive is built directly, with the spy attached right after, instead of through OpenArchive,
  // so this path is used.
  FArchive = std::make_unique<TArchive>(FDir.filePath(QStringLiteral("file/sub")));
  FProblems = std::make_unique<QSignalSpy>(FArchive.get(), &TArchive::Problem);
  // Waits up to 20 s for the archive to report it is settled before counting problems.
  ASSERT_TRUE(WaitUntil([this] { return FArchive->IsSettled(); }, 20000));
  EXPECT_EQ(FProblems->count(), 1);
  // A record handed over afterwards must not raise a second problem.
  Archive({LiveAlert(1, atImpact, ArchiveAt(9, 2, 0))});
  EXPECT_EQ(FProblems->count(), 1);
}
