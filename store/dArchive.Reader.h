#pragma once
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

#include "dArchive.Record.h"

// Reads the archive through a connection of its own, opened on the thread that creates the reader
// and used only there. Reads see every record committed before they start; they never wait for the
// writer (WAL journal). A read that fails gives no records.
class TArchiveReader {
 public:
  explicit TArchiveReader(const QString& AFilePath);
  ~TArchiveReader();
  TArchiveReader(const TArchiveReader&) = delete;
  TArchiveReader& operator=(const TArchiveReader&) = delete;

  bool IsOpen() const { return FDb.isOpen(); }

  // At most ALimit records that pass the filter, newest first, after ACursor when given.
  std::vector<TArchiveRecord> Page(const TArchiveFilter& AFilter,
                                   const std::optional<TArchiveCursor>& ACursor, int ALimit);
  // Every record that passes the filter, newest first.
  std::vector<TArchiveRecord> All(const TArchiveFilter& AFilter);
  // The devices with records, by name.
  std::vector<TArchiveDevice> Devices();
  // The number of records; -1 when it cannot be read.
  qint64 Count();

  // Where the next page after ARecord begins.
  static TArchiveCursor CursorAfter(const TArchiveRecord& ARecord);

 private:
  const QString FConnectionName;
  QSqlDatabase FDb;
};
