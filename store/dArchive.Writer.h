#pragma once
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "dArchive.Record.h"

class QSqlQuery;

// Writes archive records on a thread of its own, through a connection it opens and uses only there.
// Each record is its own transaction, committed as it arrives, so a crash of the program loses at
// most the record being written. A damaged file is renamed aside, with its journal, and a new
// archive started in its place; a file that cannot be opened (locked, no access, written by a newer
// program) is left as it is and the records are dropped.
class TArchiveWriter : public QObject {
  Q_OBJECT
 public:
  // The suffix, after the archive's name, of a damaged archive set aside.
  static const QString AsideSuffix;

  explicit TArchiveWriter(QString AFilePath);
  ~TArchiveWriter() override;

  // These run on the writer's thread.
  void Open();
  void Write(const TArchiveRecord& ARecord);
  void Close();

 signals:
  // AProblem: 0, or a TArchiveProblem; ADetail: the name the damaged file was kept under, or what
  // failed.
  void Opened(bool AOk, int AProblem, const QString& ADetail);
  // ATotal records have been handed to Write; the last one was stored when AOk.
  void Processed(qint64 ATotal, bool AOk, const QString& ADetail);

 private:
  struct TAttempt;
  TAttempt TryOpen();
  QString SetAside();
  void CloseConnection();

  const QString FFilePath;
  const QString FConnectionName;
  QSqlDatabase FDb;
  std::unique_ptr<QSqlQuery> FWriteHistory;
  std::unique_ptr<QSqlQuery> FWriteLive;
  qint64 FTotal = 0;
};
