/*
 * Keeps the connection's users, results and pressures in memory and builds the report list from
 * them. Users are matched by name, ignoring case, and numbered from 1 in list order. A new name is
 * saved through TUsersSaver unless the users file is still unread; Clear reads it, after flushing
 * the saver. A seal check takes two calls, AddSealwiseBegin then AddSealwiseEnd, linked by
 * FLastSealwise_ID, while an alert is a single record with only a stop time. GetReports lists the
 * results newest first, filtered by a part of the name and by each record's start, or by its stop
 * for alerts.
 */
#include "dDb.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <limits>

#include "dDb.UsersSaver.h"

std::unique_ptr<TdmDb> dmDb;

namespace {

const QString kUsersFileName = QStringLiteral("users.db");

QString UsersFileOf(const QString& AUsersPath) {
  // A path ending in .db is the file itself; otherwise users.db inside that folder.
  if (AUsersPath.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive)) return AUsersPath;
  return QDir(AUsersPath).filePath(kUsersFileName);
}

// Whole seconds, truncated toward zero and held within 32 bits (an alert's zero start lies
// more than 2^31 seconds back).
qint32 WholeSecondsBetween(const TDateTime& AStart, const TDateTime& AStop) {
  // Integer division truncates toward zero: 1999 ms gives 1 and -1999 ms gives -1.
  const qint64 seconds = AStart.msecsTo(AStop) / 1000;
  return static_cast<qint32>(std::clamp<qint64>(seconds, std::numeric_limits<qint32>::min(),
                                                std::numeric_limits<qint32>::max()));
}

}  // namespace

TDateTime ZeroDateTime() {
  static const TDateTime zero = TGlobals::MakeDateTime(1899, 12, 30);
  return zero;
}

TReportFilter TReportFilter::Create(const QString& AUserName, bool AUseDateFrom,
                                    bool AUseDateTo, const TDateTime& ADateFrom,
                                    const TDateTime& ADateTo) {
  // The aggregate's order is name, from-flag, from-date, to-flag, to-date, not the parameter
  // order, so the arguments are regrouped here.
  return TReportFilter{AUserName, AUseDateFrom, ADateFrom, AUseDateTo, ADateTo};
}

TdmDb::TdmDb(const QString& AUsersPath)
    : FUsersFilePath(UsersFileOf(AUsersPath)),
      FUsersFileUnread(QFileInfo::exists(FUsersFilePath)),
      FSaver(std::make_unique<TUsersSaver>(FUsersFilePath)) {}

TdmDb::~TdmDb() = default;

void TdmDb::AddUser(const QString& UserName) {
  const QString name = UsersFile::StorableName(UserName);
  // An empty name could never be found again, so each call would add another blank line.
  if (name.isEmpty() || GetUserID(name) != 0) return;
  FTableUsers.append(name);
  // An unread file still holds its users: this list would replace them.
  if (FUsersFileUnread) return;
  FSaver->Save(UsersFile::Encode(TUsersFileContent{FTableUsers, FUsersEncoding}));
}

qint32 TdmDb::GetUserID(const QString& AUserName) const {
  if (AUserName.isEmpty()) return 0;
  // An ID is the 1-based position, and 0 means empty or absent. Case is ignored, so "Op" and "OP"
  // share an ID.
  for (qsizetype i = 0; i < FTableUsers.size(); ++i)
    if (FTableUsers.at(i).compare(AUserName, Qt::CaseInsensitive) == 0)
      return static_cast<qint32>(i + 1);
  return 0;
}

QString TdmDb::GetUser(qint32 AUserID) const {
  // IDs outside 1..size, including 0, give an empty name.
  if (AUserID < 1 || AUserID > FTableUsers.size()) return {};
  return FTableUsers.at(AUserID - 1);
}

void TdmDb::GetUsers(QStringList* AUsers) const {
  if (AUsers) *AUsers = FTableUsers;
}

void TdmDb::AddSealwiseBegin(qint32 AUserID, const TDateTime& ADateTime) {
  FLastSealwise_ID = -1;
  // A negative ID is taken as 0, no user, and GetUser(0) gives an empty name.
  const qint32 userID = std::max<qint32>(AUserID, 0);
  TResultsRecord record;
  record.SetStartDate(ADateTime);
  record.SetUserID(userID);
  record.SetUserName(GetUser(userID));
  FTableResults.push_back(record);
  // The index AddSealwiseEnd completes.
  FLastSealwise_ID = static_cast<qint64>(FTableResults.size()) - 1;
}

void TdmDb::AddSealwiseEnd(const TDateTime& ADateTime, bool APass) {
  // An end with no begin, or after Clear, starts a record with no user at the end's own time, so
  // its start and stop are equal.
  if (FLastSealwise_ID < 0 || FLastSealwise_ID >= static_cast<qint64>(FTableResults.size()))
    AddSealwiseBegin(0, ADateTime);
  TResultsRecord& record = FTableResults[static_cast<size_t>(FLastSealwise_ID)];
  record.SetStopDate(ADateTime);
  record.SetPass(APass);
  // FLastSealwise_ID is kept, so a second end without a new begin rewrites this same record.
  record.SetAlert(APass ? atSealwisePassed : atSealwiseFailed);
}

void TdmDb::AddAlert(TAlertType AAlert, double AValueMeasured, double AValueReference,
                     const TDateTime& ADateTime) {
  TResultsRecord record;
  record.SetAlert(AAlert);
  record.SetValueMeasured(AValueMeasured);
  record.SetValueReference(AValueReference);
  // Only the stop time is set; RecordTime uses it when the start is the zero date.
  record.SetStopDate(ADateTime);
  FTableResults.push_back(record);
}

void TdmDb::AddPressure(const TDateTime& ADateTime, qint32 AValue) {
  FTablePressures.emplace_back(ADateTime, AValue);
}

void TdmDb::Clear() {
  FTablePressures.clear();
  FTableResults.clear();
  FLastSealwise_ID = -1;
  FTableUsers.clear();
  FUsersEncoding = ueUtf8;
  FSaver->Flush();  // read back what the last AddUser saved, not an older file
  FUsersFileUnread = true;  // until the load below has worked
  const TUsersFileContent content = UsersFile::Load(FUsersFilePath);
  FUsersFileUnread = false;
  FTableUsers = content.Users;
  FUsersEncoding = content.Encoding;
}

void TdmDb::FlushUsers() { FSaver->Flush(); }

void TdmDb::GetReports(const TReportFilter& AReportFilter, TReportResults* Results) const {
  if (!Results) return;
  Results->clear();
  // Reverse order puts the newest record first.
  for (auto it = FTableResults.rbegin(); it != FTableResults.rend(); ++it)
    if (FilterRecord(*it, AReportFilter)) Results->push_back(ToReportResult(*it));
}

bool TdmDb::FilterRecord(const TResultsRecord& hist, const TReportFilter& Filter) {
  // An empty filter name matches every record; otherwise both names are lowered with the default
  // locale and compared as a substring.
  if (!Filter.UserName.isEmpty()) {
    const QLocale locale;
    if (!locale.toLower(hist.GetUserName()).contains(locale.toLower(Filter.UserName)))
      return false;
  }
  const TDateTime time = RecordTime(hist);
  // Both ends are inclusive: a record exactly at DateFrom or at DateTo passes.
  if (Filter.UseDateFrom && time < Filter.DateFrom) return false;
  if (Filter.UseDateTo && Filter.DateTo < time) return false;
  return true;
}

// An alert has no start: its own time stands for it, or a date range would drop every alert
// (from) or keep alerts of any day (to).
TDateTime TdmDb::RecordTime(const TResultsRecord& ARecord) {
  return ARecord.GetStartDate() == ZeroDateTime() ? ARecord.GetStopDate()
                                                  : ARecord.GetStartDate();
}

TReportResult TdmDb::ToReportResult(const TResultsRecord& ARecord) {
  TReportResult row;
  row.Alert = ARecord.GetAlert();
  row.UserName = ARecord.GetUserName();
  row.DateTime = ARecord.GetStopDate();
  row.StartDate = ARecord.GetStartDate();
  // Negative when the stop comes before the start. For an alert, whose start is the zero date, the
  // clamp gives the largest qint32.
  row.SealwiseTime = WholeSecondsBetween(ARecord.GetStartDate(), ARecord.GetStopDate());
  row.ResultPass = ARecord.GetPass();
  // Always true for rows built from the in-memory store.
  row.CRCOk = true;
  return row;
}
