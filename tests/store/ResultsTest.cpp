/*
 * Checks the results store behind FDb: a seal check is a row opened by AddSealwiseBegin and closed
 * or rewritten by AddSealwiseEnd, an alert is a row of its own, pressure samples go to a second
 * table, and Clear empties both. LastSealwiseID is the index in TableResults of the check the next
 * end closes, or -1 when there is none. GetReports lists rows newest first by a check's start or
 * an alert's own time, and TReportFilter narrows them by a part of the user name in any case and
 * by inclusive from and to bounds.
 */
#include <gtest/gtest.h>

#include "StoreFixture.h"

namespace {

// Every time falls on one fixed day, so the tests vary only the time of day.
TDateTime At(int AHour, int AMinute, int ASecond = 0, int AMsec = 0) {
  return TGlobals::MakeDateTime(2024, 5, 6, AHour, AMinute, ASecond, AMsec);
}

}  // namespace

using SealCheckTest = StoreTest;

// With no open check, an end alone creates the row: start and stop both take the end time, no user
// is set, and LastSealwiseID becomes 0, the new row's index.
TEST_F(SealCheckTest, EndWithoutBeginYieldsARecordOfZeroDurationWithoutUser) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddSealwiseEnd(At(9, 0), true);
  ASSERT_EQ(FDb->TableResults().size(), 1u);
  const TResultsRecord& r = FDb->TableResults().front();
  EXPECT_EQ(r.GetStartDate(), At(9, 0));
  EXPECT_EQ(r.GetStopDate(), At(9, 0));
  EXPECT_EQ(r.GetUserID(), 0);
  EXPECT_EQ(r.GetUserName(), QString());
  EXPECT_TRUE(r.GetPass());
  EXPECT_EQ(r.GetAlert(), atSealwisePassed);
  EXPECT_EQ(FDb->LastSealwiseID(), 0);
}

// The alert between begin and end is appended as row 1 while the check stays open at row 0 and
// still receives the end, which fails it.
TEST_F(SealCheckTest, AlertDuringASealCheckLeavesTheCheckOpen) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddSealwiseBegin(1, At(9, 0));
  EXPECT_EQ(FDb->TableResults().front().GetAlert(), atUnknown);
  FDb->AddAlert(atImpact, 1.5, 2.5, At(9, 1));
  FDb->AddSealwiseEnd(At(9, 2), false);

  ASSERT_EQ(FDb->TableResults().size(), 2u);
  const TResultsRecord& check = FDb->TableResults().at(0);
  EXPECT_EQ(check.GetUserID(), 1);
  EXPECT_EQ(check.GetUserName(), QStringLiteral("Crew1"));
  EXPECT_EQ(check.GetStartDate(), At(9, 0));
  EXPECT_EQ(check.GetStopDate(), At(9, 2));
  EXPECT_FALSE(check.GetPass());
  EXPECT_EQ(check.GetAlert(), atSealwiseFailed);

  const TResultsRecord& alert = FDb->TableResults().at(1);
  EXPECT_EQ(alert.GetAlert(), atImpact);
  EXPECT_EQ(alert.GetValueMeasured(), 1.5);
  EXPECT_EQ(alert.GetValueReference(), 2.5);
  // An alert row keeps its time in StopDate, leaves StartDate at zero and carries no user.
  EXPECT_EQ(alert.GetStopDate(), At(9, 1));
  EXPECT_EQ(alert.GetStartDate(), ZeroDateTime());
  EXPECT_EQ(alert.GetUserID(), 0);
  EXPECT_EQ(alert.GetUserName(), QString());
  EXPECT_FALSE(alert.GetPass());
}

// A second end for the same check overwrites its stop time and result instead of adding a row.
TEST_F(SealCheckTest, SecondEndRewritesTheSameRecord) {
  FDb->AddSealwiseBegin(0, At(9, 0));
  FDb->AddSealwiseEnd(At(9, 1), true);
  FDb->AddSealwiseEnd(At(9, 2), false);
  ASSERT_EQ(FDb->TableResults().size(), 1u);
  EXPECT_EQ(FDb->TableResults().front().GetStopDate(), At(9, 2));
  EXPECT_EQ(FDb->TableResults().front().GetAlert(), atSealwiseFailed);
}

// A second begin opens a new row and the end goes to it (index 1); the first row keeps atUnknown
// and a zero stop date.
TEST_F(SealCheckTest, NewBeginLeavesThePreviousCheckUnended) {
  FDb->AddSealwiseBegin(0, At(9, 0));
  FDb->AddSealwiseBegin(0, At(9, 1));
  FDb->AddSealwiseEnd(At(9, 2), true);
  ASSERT_EQ(FDb->TableResults().size(), 2u);
  EXPECT_EQ(FDb->TableResults().at(0).GetAlert(), atUnknown);
  EXPECT_EQ(FDb->TableResults().at(0).GetStopDate(), ZeroDateTime());
  EXPECT_EQ(FDb->TableResults().at(1).GetAlert(), atSealwisePassed);
  EXPECT_EQ(FDb->LastSealwiseID(), 1);
}

// A negative user ID is stored as 0; an ID with no such user (7, when only Crew1 was added, as 1)
// is kept but gets no name.
TEST_F(SealCheckTest, NegativeOrUnknownUserGivesNoName) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddSealwiseBegin(-3, At(9, 0));
  FDb->AddSealwiseBegin(7, At(9, 1));
  EXPECT_EQ(FDb->TableResults().at(0).GetUserID(), 0);
  EXPECT_EQ(FDb->TableResults().at(0).GetUserName(), QString());
  EXPECT_EQ(FDb->TableResults().at(1).GetUserID(), 7);
  EXPECT_EQ(FDb->TableResults().at(1).GetUserName(), QString());
}

// After Clear no check is open, so the next end builds a fresh row whose start is the end time, as
// a lone end does.
TEST_F(SealCheckTest, ClearDropsTheOpenCheckSoTheNextEndStartsAfresh) {
  FDb->AddSealwiseBegin(0, At(9, 0));
  FDb->AddPressure(At(9, 0), 12);
  FDb->Clear();
  EXPECT_TRUE(FDb->TableResults().empty());
  EXPECT_TRUE(FDb->TablePressures().empty());
  EXPECT_EQ(FDb->LastSealwiseID(), -1);

  FDb->AddSealwiseEnd(At(10, 0), true);
  ASSERT_EQ(FDb->TableResults().size(), 1u);
  EXPECT_EQ(FDb->TableResults().front().GetStartDate(), At(10, 0));
}

// Samples stay in arrival order, not sorted by time: the later sample is first here.
TEST_F(SealCheckTest, PressureSamplesKeepArrivalOrder) {
  FDb->AddPressure(At(9, 0, 1), -40);
  FDb->AddPressure(At(9, 0, 0), 75);
  ASSERT_EQ(FDb->TablePressures().size(), 2u);
  EXPECT_EQ(FDb->TablePressures().at(0).GetPressure(), -40);
  EXPECT_EQ(FDb->TablePressures().at(0).GetDateTime(), At(9, 0, 1));
  EXPECT_EQ(FDb->TablePressures().at(1).GetPressure(), 75);
}

using ReportsTest = StoreTest;

TEST_F(ReportsTest, RowsComeNewestFirstWithTheirFields) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddSealwiseBegin(1, At(9, 0, 0, 100));
  FDb->AddSealwiseEnd(At(9, 0, 8, 0), true);  // 7.9 s: whole seconds are 7
  FDb->AddAlert(atFallProtection, 0, 0, At(9, 5));
  FDb->AddSealwiseEnd(At(9, 6), false);  // rewrites the check; no new row

  // rows starts with three entries yet only two come back, so GetReports replaces the list's
  // contents.
  TReportResults rows(3);
  FDb->GetReports(TReportFilter(), &rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(0).Alert, atFallProtection);
  EXPECT_EQ(rows.at(0).DateTime, At(9, 5));
  EXPECT_EQ(rows.at(0).UserName, QString());
  EXPECT_TRUE(rows.at(0).CRCOk);
  // The check's start, 9:00:00.100, is older than the alert at 9:05, so it comes second; the
  // second end moved its stop to 9:06, giving 359.9 s, stored as 359.
  EXPECT_EQ(rows.at(1).Alert, atSealwiseFailed);
  EXPECT_EQ(rows.at(1).UserName, QStringLiteral("Crew1"));
  EXPECT_EQ(rows.at(1).DateTime, At(9, 6));
  EXPECT_EQ(rows.at(1).SealwiseTime, 359);
  EXPECT_FALSE(rows.at(1).ResultPass);
  EXPECT_TRUE(rows.at(1).CRCOk);

  // A null result list must be accepted; the test asks for nothing but that the call returns.
  FDb->GetReports(TReportFilter(), nullptr);
}

// A check that began and never ended (the device was unplugged) has its start and no end.
TEST_F(ReportsTest, AnUnfinishedCheckCarriesItsStartAndAnAlertNone) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddAlert(atImpact, 0, 0, At(9, 5));
  FDb->AddSealwiseBegin(1, At(9, 6));
  TReportResults rows;
  FDb->GetReports(TReportFilter(), &rows);
  ASSERT_EQ(rows.size(), 2u);
  // The check begun at 9:06 and never ended is listed above the alert at 9:05 by its start; its
  // DateTime stays zero.
  EXPECT_EQ(rows.at(0).Alert, atUnknown);
  EXPECT_EQ(rows.at(0).UserName, QStringLiteral("Crew1"));
  EXPECT_EQ(rows.at(0).StartDate, At(9, 6));
  EXPECT_EQ(rows.at(0).DateTime, ZeroDateTime());
  EXPECT_EQ(rows.at(1).StartDate, ZeroDateTime());
  EXPECT_EQ(rows.at(1).DateTime, At(9, 5));
  // It is filtered by its start.
  FDb->GetReports(TReportFilter::Create({}, true, false, At(9, 6), {}), &rows);
  // From 9:06 keeps the check, whose start equals the bound, and drops the alert at 9:05; rows is
  // refilled, not appended to.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(0).UserName, QStringLiteral("Crew1"));
}

TEST_F(ReportsTest, SealwiseTimeTruncatesTowardZero) {
  FDb->AddSealwiseBegin(0, At(9, 0, 0, 100));
  FDb->AddSealwiseEnd(At(9, 0, 8, 0), true);
  FDb->AddSealwiseBegin(0, At(9, 0, 8, 0));
  FDb->AddSealwiseEnd(At(9, 0, 0, 100), true);  // device clock stepped back
  TReportResults rows;
  FDb->GetReports(TReportFilter(), &rows);
  ASSERT_EQ(rows.size(), 2u);
  // The second check starts at 9:00:08 and ends at 9:00:00.100, -7.9 s, which truncates to -7, not
  // -8; it is listed first because its start is newer.
  EXPECT_EQ(rows.at(0).SealwiseTime, -7);
  EXPECT_EQ(rows.at(1).SealwiseTime, 7);
}

namespace {

struct TFilterCase {
  const char* Name;
  TReportFilter Filter;
  QStringList Rows;  // user name, or "alert" for the alert row, newest first
};

void PrintTo(const TFilterCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Each helper sets one part of the filter and leaves the other flags off.
TReportFilter ByName(const char* AName) {
  return TReportFilter::Create(QString::fromUtf8(AName), false, false, {}, {});
}
TReportFilter From(const TDateTime& AFrom) {
  return TReportFilter::Create({}, true, false, AFrom, {});
}
TReportFilter To(const TDateTime& ATo) { return TReportFilter::Create({}, false, true, {}, ATo); }

// Against SetUp's rows (Crew1 at 10:00, the alert at 10:30, SCREW9 at 11:00, Bob at 12:00): the
// alert has no user name, so any name filter drops it, and NameAndDates keeps only SCREW9, since
// Crew1 starts before 10:30 and Bob does not match "rew".
std::vector<TFilterCase> FilterCases() {
  return {
      {"NoFilter", TReportFilter(), {"Bob", "SCREW9", "alert", "Crew1"}},
      {"NamePartMatchesInAnyCase", ByName("REW"), {"SCREW9", "Crew1"}},
      {"NameFilterDropsAlerts", ByName("o"), {"Bob"}},
      {"FromEqualToAStartIncludesIt", From(At(10, 0)), {"Bob", "SCREW9", "alert", "Crew1"}},
      {"FromExcludesEarlierStarts", From(At(10, 0, 1)), {"Bob", "SCREW9", "alert"}},
      // An alert is filtered by its own time (10:30).
      {"FromAfterAnAlertExcludesIt", From(At(10, 30, 1)), {"Bob", "SCREW9"}},
      {"FromAtAnAlertIncludesIt", From(At(10, 30)), {"Bob", "SCREW9", "alert"}},
      {"ToEqualToAStartIncludesIt", To(At(11, 0)), {"SCREW9", "alert", "Crew1"}},
      {"ToBeforeAnAlertExcludesIt", To(At(9, 0)), {}},
      {"ToBeforeAnAlertKeepsEarlierStarts", To(At(10, 29, 59)), {"Crew1"}},
      {"FromAndToTogether",
       TReportFilter::Create({}, true, true, At(10, 0), At(11, 0)), {"SCREW9", "alert", "Crew1"}},
      {"NameAndDates",
       TReportFilter::Create(QStringLiteral("rew"), true, true, At(10, 30), At(12, 0)),
       {"SCREW9"}},
  };
}

}  // namespace

class ReportFilterTest : public StoreTest, public ::testing::WithParamInterface<TFilterCase> {
 protected:
  // Users get IDs 1, 2 and 3 in the order added, which AddCheck's IDs refer to; each check lasts
  // 20 s.
  void SetUp() override {
    StoreTest::SetUp();
    for (const char* name : {"Crew1", "SCREW9", "Bob"}) FDb->AddUser(QString::fromUtf8(name));
    AddCheck(1, At(10, 0));
    FDb->AddAlert(atStopBreathing, 3, 4, At(10, 30));
    AddCheck(2, At(11, 0));
    AddCheck(3, At(12, 0));
  }

  void AddCheck(qint32 AUserID, const TDateTime& AStart) {
    FDb->AddSealwiseBegin(AUserID, AStart);
    FDb->AddSealwiseEnd(AStart.addSecs(20), true);
  }

  // Names each row by its user, except the alert row, which has none and is shown as "alert".
  QStringList ReportRows(const TReportFilter& AFilter) const {
    TReportResults rows;
    FDb->GetReports(AFilter, &rows);
    QStringList names;
    for (const TReportResult& row : rows)
      names.append(row.Alert == atStopBreathing ? QStringLiteral("alert") : row.UserName);
    return names;
  }
};

TEST_P(ReportFilterTest, SelectsTheMatchingRows) {
  EXPECT_EQ(ReportRows(GetParam().Filter), GetParam().Rows);
}

INSTANTIATE_TEST_SUITE_P(Filters, ReportFilterTest, ::testing::ValuesIn(FilterCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The two flags come before the two dates, and both dates are kept even where their flag is off.
TEST(ReportFilterCreate, TakesBothFlagsBeforeBothDates) {
  const TReportFilter f = TReportFilter::Create(QStringLiteral("x"), true, false,
                                                TGlobals::MakeDateTime(2024, 1, 1),
                                                TGlobals::MakeDateTime(2024, 2, 1));
  EXPECT_EQ(f.UserName, QStringLiteral("x"));
  EXPECT_TRUE(f.UseDateFrom);
  EXPECT_FALSE(f.UseDateTo);
  EXPECT_EQ(f.DateFrom, TGlobals::MakeDateTime(2024, 1, 1));
  EXPECT_EQ(f.DateTo, TGlobals::MakeDateTime(2024, 2, 1));
}
