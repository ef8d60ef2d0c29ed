#pragma once
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "dArchive.Record.h"
#include "dArchive.Sql.h"

class QSqlQuery;

// Writes archive records through a connection of its own; it is created, used and destroyed on one
// thread. Each record is its own transaction, committed as it arrives, so a crash of the program
// loses at most the record being written. A damaged file is renamed aside, with its journal, and a
// new archive started in its place; a file that cannot be opened (locked, no access, written by a
// newer program) is left as it is and the records are dropped.
class TArchiveWriter {
 public:
  // The suffix, after the archive's name, of a damaged archive set aside.
  static const QString AsideSuffix;

  struct TOpened {
    bool Ok = false;
    TArchiveProblem Problem = apNone;
    QString AsidePath;  // where a damaged archive was kept
  };

  explicit TArchiveWriter(QString AFilePath);
  ~TArchiveWriter();  // closes the connection
  TArchiveWriter(const TArchiveWriter&) = delete;
  TArchiveWriter& operator=(const TArchiveWriter&) = delete;

  TOpened Open();
  // False when the record could not be stored (or the archive is not open).
  bool Write(const TArchiveRecord& ARecord);

 private:
  ArchiveSql::TOpenResult TryOpen();
  QString SetAside();
  void CloseConnection();

  const QString FFilePath;
  const QString FConnectionName;
  QSqlDatabase FDb;
  std::unique_ptr<QSqlQuery> FWriteHistory;
  std::unique_ptr<QSqlQuery> FWriteLive;
};
