/*
 * Answers archive queries over one database connection of its own, registered under a name holding
 * the reader's address. Page runs one select prepared by ArchiveSql; All walks pages of
 * AllPageSize, each starting from CursorAfter of the previous page's last record; Devices and
 * Count are single queries. Every query checks IsOpen first and gives an empty result, or -1 for
 * Count, when the connection is closed or a query fails.
 */
#include "dArchive.Reader.h"

#include <QSqlQuery>

#include "dArchive.Sql.h"

namespace {

// A read waits this long at most for a lock (a checkpoint); it runs on the GUI thread.
constexpr int BusyTimeoutMs = 200;
// Page size used by All; any positive value gives the same records.
constexpr int AllPageSize = 2000;

}  // namespace

TArchiveReader::TArchiveReader(const QString& AFilePath)
    : FConnectionName(
          QStringLiteral("sealwise-archive-reader-%1").arg(reinterpret_cast<quintptr>(this))),
      FDb(ArchiveSql::AddConnection(FConnectionName, AFilePath, BusyTimeoutMs)) {
  // The open result is not checked here; IsOpen reports it.
  FDb.open();
}

TArchiveReader::~TArchiveReader() {
  FDb.close();
  // The handle is released before removeDatabase, which expects no QSqlDatabase still using the
  // connection.
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FConnectionName);
}

std::vector<TArchiveRecord> TArchiveReader::Page(const TArchiveFilter& AFilter,
                                                 const std::optional<TArchiveCursor>& ACursor,
                                                 int ALimit) {
  std::vector<TArchiveRecord> records;
  if (!IsOpen() || ALimit <= 0) return records;
  QSqlQuery query(FDb);
  if (!ArchiveSql::PrepareSelect(query, AFilter, ACursor, ALimit) || !query.exec()) return records;
  // Reserves the full limit even when fewer rows come back.
  records.reserve(static_cast<size_t>(ALimit));
  while (query.next()) records.push_back(ArchiveSql::ReadRecord(query));
  return records;
}

std::vector<TArchiveRecord> TArchiveReader::All(const TArchiveFilter& AFilter) {
  std::vector<TArchiveRecord> records;
  std::optional<TArchiveCursor> cursor;
  for (;;) {
    std::vector<TArchiveRecord> page = Page(AFilter, cursor, AllPageSize);
    if (page.empty()) break;
    cursor = CursorAfter(page.back());
    // A short page is the last one, which saves an empty query; a full last page costs one more
    // query that comes back empty.
    const bool last = page.size() < static_cast<size_t>(AllPageSize);
    records.insert(records.end(), std::make_move_iterator(page.begin()),
                   std::make_move_iterator(page.end()));
    if (last) break;
  }
  return records;
}

std::vector<TArchiveDevice> TArchiveReader::Devices() {
  std::vector<TArchiveDevice> devices;
  if (!IsOpen()) return devices;
  QSqlQuery query(FDb);
  query.setForwardOnly(true);
  // Each device under the model and name of its newest record.
  if (!query.exec(QStringLiteral("SELECT device_serial, device_model, device_name FROM "
                                 "records WHERE id IN "
                                 "(SELECT max(id) FROM records GROUP BY device_serial) "
                                 "ORDER BY device_name, device_serial")))
    return devices;
  while (query.next())
    devices.push_back(
        {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
  return devices;
}

qint64 TArchiveReader::Count() {
  if (!IsOpen()) return -1;
  QSqlQuery query(FDb);
  // No row or a failed query gives -1, as when the connection is closed.
  if (!query.exec(QStringLiteral("SELECT count(*) FROM records")) || !query.next()) return -1;
  return query.value(0).toLongLong();
}

TArchiveCursor TArchiveReader::CursorAfter(const TArchiveRecord& ARecord) {
  // The cursor is the record's time in milliseconds since the epoch together with its id.
  return {ARecord.Time.toMSecsSinceEpoch(), ARecord.Id};
}
