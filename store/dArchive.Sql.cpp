/*
 * Builds the archive's SQLite statements from one ordered column list. WriteStatement and
 * BindRecord use Columns for the insert, PrepareSelect selects id followed by the same columns,
 * and ReadRecord reads them back in that order, so all four must change together. Prepare checks a
 * freshly opened file, switches it to WAL and runs each pending migration in its own transaction,
 * with the version kept in user_version. FailureOf sorts SQLite's error codes into the damaged,
 * busy and other cases the writer acts on. Times are stored as epoch milliseconds, and names also
 * as a case-folded key for the name filter.
 */
#include "dArchive.Sql.h"

#include <QStringList>
#include <QVariant>

namespace ArchiveSql {

namespace {

// Each migration takes the archive from the version before it to its own; a migration, once
// shipped, never changes: later changes are new migrations.
const std::vector<QStringList>& Migrations() {
  // Built once on first use; a migration's position is its version less one, so LatestVersion is
  // the vector's size (1 here) and Migrate indexes with version - 1. The partial unique indexes
  // test source against asHistory's value (1) and asLive's (2), and WriteStatement's ON CONFLICT
  // clause must name live_once's columns and condition exactly for SQLite to match it.
  static const std::vector<QStringList> migrations = {
      // Version 1: the records with the indexes the list, the device filter and the de-duplication
      // of history records use.
      {QStringLiteral("CREATE TABLE records ("
                      "id INTEGER PRIMARY KEY,"
                      "source INTEGER NOT NULL,"
                      "session TEXT,"
                      "seq INTEGER,"
                      "device_model TEXT NOT NULL,"
                      "device_serial TEXT NOT NULL,"
                      "device_name TEXT NOT NULL,"
                      "user_name TEXT NOT NULL,"
                      "user_key TEXT NOT NULL,"
                      "user_id INTEGER NOT NULL,"
                      "kind INTEGER NOT NULL,"
                      "time INTEGER NOT NULL,"
                      "filter_time INTEGER NOT NULL,"
                      "start_time INTEGER NOT NULL,"
                      "stop_time INTEGER NOT NULL,"
                      "pass INTEGER NOT NULL,"
                      "fail INTEGER NOT NULL,"
                      "crc_ok INTEGER NOT NULL,"
                      "mask_type INTEGER NOT NULL,"
                      "lowest_point INTEGER NOT NULL,"
                      "start_point INTEGER NOT NULL,"
                      "end_point INTEGER NOT NULL,"
                      "fail_point INTEGER NOT NULL,"
                      "samples_count INTEGER NOT NULL,"
                      "value_measured REAL NOT NULL,"
                      "value_reference REAL NOT NULL,"
                      "archived_at INTEGER NOT NULL)"),
       QStringLiteral("CREATE UNIQUE INDEX history_once ON records "
                      "(device_serial, time, kind, user_name) WHERE source = 1"),
       QStringLiteral("CREATE UNIQUE INDEX live_once ON records (session, seq) "
                      "WHERE source = 2"),
       // The list's order, with the columns the filters test: a record that fails them is
       // passed over in the index, without reading its row.
       QStringLiteral("CREATE INDEX by_time ON records (time, id, user_key, filter_time)"),
       QStringLiteral("CREATE INDEX by_device ON records "
                      "(device_serial, time, id, user_key, filter_time)")},
  };
  return migrations;
}

// The written columns, in the order BindRecord binds them.
const QStringList& Columns() {
  // The order must match the values in BindRecord and the reads in ReadRecord after id. id is not
  // listed because SQLite assigns it as the INTEGER PRIMARY KEY.
  static const QStringList columns = {QStringLiteral("source"),
                                      QStringLiteral("session"),
                                      QStringLiteral("seq"),
                                      QStringLiteral("device_model"),
                                      QStringLiteral("device_serial"),
                                      QStringLiteral("device_name"),
                                      QStringLiteral("user_name"),
                                      QStringLiteral("user_key"),
                                      QStringLiteral("user_id"),
                                      QStringLiteral("kind"),
                                      QStringLiteral("time"),
                                      QStringLiteral("filter_time"),
                                      QStringLiteral("start_time"),
                                      QStringLiteral("stop_time"),
                                      QStringLiteral("pass"),
                                      QStringLiteral("fail"),
                                      QStringLiteral("crc_ok"),
                                      QStringLiteral("mask_type"),
                                      QStringLiteral("lowest_point"),
                                      QStringLiteral("start_point"),
                                      QStringLiteral("end_point"),
                                      QStringLiteral("fail_point"),
                                      QStringLiteral("samples_count"),
                                      QStringLiteral("value_measured"),
                                      QStringLiteral("value_reference"),
                                      QStringLiteral("archived_at")};
  return columns;
}

// The columns that identify a live record; an update leaves them.
bool IsKeyColumn(const QString& AColumn) {
  // WriteStatement leaves these out of the update's SET list. The conflict was found on session
  // and seq, so they already match, and source stays 2, keeping the row under live_once.
  return AColumn == QLatin1String("source") || AColumn == QLatin1String("session") ||
         AColumn == QLatin1String("seq");
}

// Times are kept as the milliseconds of their wall-clock fields, as the program holds them.
qint64 ToMs(const TDateTime& ADateTime) {
  // An invalid time is written as the zero date, so every row holds a number the filters and the
  // ordering can compare.
  return (ADateTime.isValid() ? ADateTime : ZeroDateTime()).toMSecsSinceEpoch();
}

TDateTime FromMs(const QVariant& AValue) {
  // Read as UTC so the wall-clock fields come back as they were written by ToMs.
  return QDateTime::fromMSecsSinceEpoch(AValue.toLongLong(), Qt::UTC);
}

// Qt binds a null text as SQL NULL; an empty text is still a text.
QString NotNull(const QString& AText) { return AText.isNull() ? QStringLiteral("") : AText; }

// Opening stopped before the version was read, so only the failure's kind is known.
TOpenResult FailedWith(const QSqlError& AError) { return TOpenResult{FailureOf(AError), false}; }

// Runs a statement and collects the first column of its rows.
bool Collect(QSqlQuery& AQuery, const QString& AStatement, QStringList& ARows) {
  if (!AQuery.exec(AStatement)) return false;
  while (AQuery.next()) ARows << AQuery.value(0).toString();
  // Ends the read so the same query object can run the next statement without a pending result.
  AQuery.finish();
  return true;
}

bool Migrate(QSqlDatabase& ADb, int AFrom, QSqlError& AError) {
  // Versions run from the one after AFrom up to LatestVersion; if AFrom is already LatestVersion
  // the loop does nothing. Each version commits on its own, so a failure partway leaves the file
  // at the last completed version and the next Prepare resumes from there.
  for (int version = AFrom + 1; version <= LatestVersion(); ++version) {
    if (!ADb.transaction()) {
      AError = ADb.lastError();
      return false;
    }
    QSqlQuery query(ADb);
    QStringList statements = Migrations()[static_cast<size_t>(version - 1)];
    // user_version is set inside the same transaction as the schema change, so the file never
    // claims a version whose tables are missing.
    statements << QStringLiteral("PRAGMA user_version = %1").arg(version);
    for (const QString& statement : statements) {
      if (!query.exec(statement)) {
        AError = query.lastError();
        query.finish();
        // Undoes only this version's statements; earlier versions stay committed.
        ADb.rollback();
        return false;
      }
    }
    query.finish();
    if (!ADb.commit()) {
      AError = ADb.lastError();
      // A commit that fails can leave the transaction open; rolling back returns the connection to
      // autocommit.
      ADb.rollback();
      return false;
    }
  }
  return true;
}

}  // namespace

int LatestVersion() { return static_cast<int>(Migrations().size()); }

TFailure FailureOf(const QSqlError& AError) {
  if (AError.type() == QSqlError::NoError) return fNone;
  bool isNumber = false;
  // nativeErrorCode holds SQLite's extended code as text, and its low byte is the primary code:
  // 267 & 0xFF gives 11. An empty or non-numeric code counts as fOther.
  const int code = AError.nativeErrorCode().toInt(&isNumber) & 0xFF;  // the primary code
  if (!isNumber) return fOther;
  switch (code) {
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      return fDamaged;
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
      return fBusy;
    default:
      return fOther;
  }
}

TOpenResult Prepare(QSqlDatabase& ADb) {
  QSqlQuery query(ADb);
  QStringList rows;
  // quick_check answers with the single row "ok" for a sound file and with one row per problem
  // otherwise. Any other answer counts as damage, which makes the writer set the file aside.
  if (!Collect(query, QStringLiteral("PRAGMA quick_check"), rows))
    return FailedWith(query.lastError());
  if (rows != QStringList{QStringLiteral("ok")}) return TOpenResult{fDamaged, false};
  rows.clear();
  // user_version is 0 in a new, empty file, so a new archive runs every migration.
  if (!Collect(query, QStringLiteral("PRAGMA user_version"), rows) || rows.isEmpty())
    return FailedWith(query.lastError());
  const int version = rows.constFirst().toInt();
  // A newer schema is left untouched, with no WAL switch and no migration. TooNew makes Ok false,
  // so the writer prepares no statements and reports the archive unavailable.
  if (version > LatestVersion()) return TOpenResult{fNone, true};
  rows.clear();
  if (!Collect(query, QStringLiteral("PRAGMA journal_mode = WAL"), rows))
    return FailedWith(query.lastError());
  if (rows != QStringList{QStringLiteral("wal")}) return TOpenResult{fOther, false};
  // In WAL mode a commit is safe from a crash of the program without waiting for the disk.
  if (!query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
    return FailedWith(query.lastError());
  QSqlError error;
  if (!Migrate(ADb, version, error)) return FailedWith(error);
  // A default TOpenResult is fNone and not TooNew, so Ok is true.
  return {};
}

QSqlDatabase AddConnection(const QString& AName, const QString& AFilePath, int ABusyTimeoutMs) {
  // The name identifies the connection in Qt's registry. The writer builds one from its own
  // address, so it does not collide with another connection.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AName);
  db.setDatabaseName(AFilePath);
  // SQLite retries a locked file for up to this many milliseconds before a statement fails with a
  // busy code.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ABusyTimeoutMs));
  return db;
}

QString WriteStatement(TArchiveSource ASource) {
  const QStringList& columns = Columns();
  const QString placeholders =
      QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','));
  // History records use INSERT OR IGNORE, so a record that collides with history_once (same
  // device, time, kind and wearer) is dropped while exec still succeeds.
  const QString insert = QStringLiteral("INSERT %1INTO records (%2) VALUES (%3)")
                             .arg(ASource == asHistory ? QStringLiteral("OR IGNORE ") : QString(),
                                  columns.join(QLatin1Char(',')), placeholders);
  if (ASource == asHistory) return insert;
  QStringList updates;
  for (const QString& column : columns)
    if (!IsKeyColumn(column)) updates << QStringLiteral("%1 = excluded.%1").arg(column);
  // An upsert on live_once. Of the 26 columns, the SET list holds the 23 non-key ones, each taken
  // from excluded (the row that failed to insert). A seal check written at its start and again at
  // its end therefore keeps one row and its id.
  return insert + QStringLiteral(" ON CONFLICT (session, seq) WHERE source = 2 DO UPDATE SET ") +
         updates.join(QLatin1Char(','));
}

void BindRecord(QSqlQuery& AQuery, const TArchiveRecord& ARecord) {
  const bool live = ARecord.Source == asLive;
  // Positions follow Columns one for one. History records carry NULL session and seq. archived_at
  // is the current time, so an updated live row gets the time of its latest write.
  const QVariantList values = {
      static_cast<int>(ARecord.Source),
      live ? QVariant(NotNull(ARecord.Session)) : QVariant(QMetaType::fromType<QString>()),
      live ? QVariant(ARecord.Seq) : QVariant(QMetaType::fromType<qint64>()),
      NotNull(ARecord.DeviceModel),
      NotNull(ARecord.DeviceSerial),
      NotNull(ARecord.DeviceName),
      NotNull(ARecord.UserName),
      NotNull(UserKey(ARecord.UserName)),
      ARecord.UserID,
      static_cast<int>(ARecord.Kind),
      ToMs(ARecord.Time),
      ToMs(ARecord.FilterTime),
      ToMs(ARecord.StartDate),
      ToMs(ARecord.StopDate),
      ARecord.Pass,
      ARecord.Fail,
      ARecord.CrcOk,
      ARecord.MaskType,
      ARecord.LowestPoint,
      ARecord.StartPoint,
      ARecord.EndPoint,
      ARecord.FailPoint,
      ARecord.SamplesCount,
      ARecord.ValueMeasured,
      ARecord.ValueReference,
      QDateTime::currentMSecsSinceEpoch()};
  // Positional binding: index i fills the i-th ? of WriteStatement.
  for (qsizetype i = 0; i < values.size(); ++i) AQuery.bindValue(static_cast<int>(i), values[i]);
}

bool PrepareSelect(QSqlQuery& AQuery, const TArchiveFilter& AFilter,
                   const std::optional<TArchiveCursor>& ACursor, int ALimit) {
  // Each filter appends its condition and its value together, so the ? placeholders and the bound
  // values stay in the same order.
  QStringList where;
  QVariantList values;
  const TReportFilter& report = AFilter.Report;
  if (!report.UserName.isEmpty()) {
    where << QStringLiteral("instr(user_key, ?) > 0");
    values << UserKey(report.UserName);
  }
  if (report.UseDateFrom) {
    where << QStringLiteral("filter_time >= ?");
    values << ToMs(report.DateFrom);
  }
  if (report.UseDateTo) {
    where << QStringLiteral("filter_time <= ?");
    values << ToMs(report.DateTo);
  }
  if (!AFilter.DeviceSerial.isEmpty()) {
    where << QStringLiteral("device_serial = ?");
    values << AFilter.DeviceSerial;
  }
  // The row-value comparison continues strictly after the last row shown, in the same descending
  // (time, id) order. With a cursor of time 5000 and id 7, a row at 5000 with id 6 comes next, and
  // one with id 8 was already on an earlier page.
  if (ACursor) {
    where << QStringLiteral("(time, id) < (?, ?)");
    values << ACursor->TimeMs << ACursor->Id;
  }
  QString statement =
      QStringLiteral("SELECT id,%1 FROM records").arg(Columns().join(QLatin1Char(',')));
  if (!where.isEmpty())
    statement += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  // id breaks ties between equal times, so paging neither repeats nor skips rows.
  statement += QStringLiteral(" ORDER BY time DESC, id DESC LIMIT %1").arg(ALimit);
  // The rows are read once, in order, so the query need not keep the rows it has passed.
  AQuery.setForwardOnly(true);
  if (!AQuery.prepare(statement)) return false;
  for (qsizetype i = 0; i < values.size(); ++i) AQuery.bindValue(static_cast<int>(i), values[i]);
  return true;
}

TArchiveRecord ReadRecord(const QSqlQuery& AQuery) {
  TArchiveRecord record;
  int column = 0;
  // Reads the columns in the order PrepareSelect selects them: id, then Columns.
  auto next = [&AQuery, &column] { return AQuery.value(column++); };
  record.Id = next().toLongLong();
  // Any stored source other than asHistory's value reads as live.
  record.Source = next().toInt() == asHistory ? asHistory : asLive;
  record.Session = next().toString();
  record.Seq = next().toLongLong();
  record.DeviceModel = next().toString();
  record.DeviceSerial = next().toString();
  record.DeviceName = next().toString();
  record.UserName = next().toString();
  // The key is only for filtering; the record keeps the name itself.
  next();  // user_key
  record.UserID = next().toInt();
  record.Kind = static_cast<TAlertType>(next().toInt() & 0xFF);
  record.Time = FromMs(next());
  record.FilterTime = FromMs(next());
  record.StartDate = FromMs(next());
  record.StopDate = FromMs(next());
  record.Pass = next().toBool();
  record.Fail = next().toBool();
  record.CrcOk = next().toBool();
  record.MaskType = next().toInt();
  record.LowestPoint = next().toInt();
  record.StartPoint = next().toInt();
  record.EndPoint = next().toInt();
  record.FailPoint = next().toInt();
  record.SamplesCount = next().toInt();
  record.ValueMeasured = next().toDouble();
  record.ValueReference = next().toDouble();
  return record;
}

// Case folding rather than the locale's lower case: the key is stored, and must not depend on the
// locale of the day it was written.
QString UserKey(const QString& AName) { return AName.toCaseFolded(); }

}  // namespace ArchiveSql
