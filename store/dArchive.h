#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

#include "dArchive.Reader.h"
#include "dArchive.Record.h"

class TArchiveWriter;

// The results archive "archive.sqlite" in the data folder: every seal check and alert, of every
// device and connection, kept across restarts. Used on the GUI thread; the records are written on a
// thread of its own, so adding one never waits for the disk. Opening happens in the background too:
// Opened tells when the archive can be read.
//
// A damaged archive is kept under another name and a new one started; an archive that cannot be
// opened is left alone and nothing is archived in this run. Either way the program goes on, and
// Problem tells it once.
class TArchive : public QObject {
  Q_OBJECT
 public:
  static const QString FileName;

  // ADataFolder: the data folder, or the full path of the archive (a path ending in ".sqlite").
  explicit TArchive(const QString& ADataFolder, QObject* parent = nullptr);
  // Writes every record handed over, then closes.
  ~TArchive() override;

  QString FilePath() const { return FFilePath; }
  // Hands a record to the writer.
  void Add(const TArchiveRecord& ARecord);
  // The reader, once the archive is open; null before and when it is unavailable.
  TArchiveReader* Reader() const { return FReader.get(); }
  // Opening has ended, one way or the other.
  bool IsSettled() const { return FSettled; }
  qint64 HandedOver() const { return FHandedOver; }
  // Records the writer is done with, stored or not.
  qint64 Processed() const { return FProcessed; }
  qint64 Failed() const { return FFailed; }

 signals:
  void Opened();
  // At most once each in a run. APath: the archive, or where a damaged one was kept.
  void Problem(TArchiveProblem AProblem, const QString& APath);
  void Written(qint64 AProcessed);

 private:
  void WriterOpened(bool AOk, int AProblem, const QString& ADetail);
  void WriterProcessed(qint64 ATotal, bool AOk);
  void Tell(TArchiveProblem AProblem, const QString& APath);

  const QString FFilePath;
  QThread FThread;
  std::unique_ptr<TArchiveWriter> FWriter;
  std::unique_ptr<TArchiveReader> FReader;
  bool FSettled = false;
  bool FToldUnavailable = false;
  qint64 FHandedOver = 0;
  qint64 FProcessed = 0;
  qint64 FFailed = 0;
};

// The one archive of the application; empty until the application creates it.
extern std::unique_ptr<TArchive> dmArchive;
