#pragma once
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <vector>

#include "dArchive.Record.h"

// The archive's SQL: its schema with the migrations from one version to the next, the statements
// that write and read records, and the meaning of SQLite's error codes. Used by the writer and the
// reader, each on its own connection.
namespace ArchiveSql {

// The schema version this program writes (PRAGMA user_version).
int LatestVersion();

// How a failed statement is to be taken.
enum TFailure : quint8 {
  fNone,
  fDamaged,  // not a database, or its pages do not hold together
  fBusy,     // another connection holds a lock
  fOther,    // no access, no space, a file error
};
TFailure FailureOf(const QSqlError& AError);

// The result of checking and bringing up to date a freshly opened archive.
struct TOpenResult {
  TFailure Failure = fNone;
  bool TooNew = false;  // written by a newer program: left alone
  bool Ok() const { return Failure == fNone && !TooNew; }
};
// Checks the file (quick_check), switches to WAL and migrates to LatestVersion.
TOpenResult Prepare(QSqlDatabase& ADb);

// Adds a connection named AName to AFilePath with a busy time-out; the caller opens it.
QSqlDatabase AddConnection(const QString& AName, const QString& AFilePath, int ABusyTimeoutMs);

// The statement that writes a record of ASource: a history record already there (same device, time,
// kind and wearer) is left as it is; a live record replaces the row of the same store and index.
QString WriteStatement(TArchiveSource ASource);
// Binds a record to a prepared WriteStatement.
void BindRecord(QSqlQuery& AQuery, const TArchiveRecord& ARecord);

// The SELECT of a page: newest first, after ACursor when given, at most ALimit rows.
bool PrepareSelect(QSqlQuery& AQuery, const TArchiveFilter& AFilter,
                   const std::optional<TArchiveCursor>& ACursor, int ALimit);
TArchiveRecord ReadRecord(const QSqlQuery& AQuery);

// The name filter compares this form of both names.
QString UserKey(const QString& AName);

}  // namespace ArchiveSql
