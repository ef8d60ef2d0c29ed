#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <thread>

#include "dArchive.Reader.h"
#include "dArchive.Record.h"

// The results archive "archive.sqlite" in the data folder: every seal check and alert, of every
// device and connection, kept across restarts. Used on the GUI thread; the records are written by a
// worker thread of its own, so adding one never waits for the disk. Opening happens on the worker
// too: Opened tells when the archive can be read.
//
// The worker and this thread share only a queue and counters under one lock (no posted events), so
// the thread checker sees every hand-over; the GUI thread looks at the counters on a short timer
// while work is outstanding and raises the signals from there.
//
// A damaged archive is kept under another name and a new one started; an archive that cannot be
// opened is left alone and nothing is archived in this run. Either way the program goes on, and
// Problem tells it once.
class TArchive : public QObject {
  Q_OBJECT
 public:
  static const QString FileName;
  // How often the GUI thread looks at the worker's progress while work is outstanding.
  static constexpr int PollMs = 20;

  // ADataFolder: the data folder, or the full path of the archive (a path ending in ".sqlite").
  explicit TArchive(const QString& ADataFolder, QObject* parent = nullptr);
  // Writes every record handed over, then closes.
  ~TArchive() override;

  QString FilePath() const { return FFilePath; }
  // Hands a record to the writer.
  void Add(const TArchiveRecord& ARecord);
  // The reader, once the archive is open; null before and when it is unavailable.
  TArchiveReader* Reader() const { return FReader.get(); }
  // Opening has ended, one way or the other (as far as this thread has looked).
  bool IsSettled() const { return FSettled; }
  qint64 HandedOver() const { return FHandedOver; }
  // Records the writer is done with, stored or not, as far as this thread has looked.
  qint64 Processed() const { return FProcessed; }
  qint64 Failed() const { return FFailed; }

 signals:
  void Opened();
  // At most once each in a run. APath: the archive, or where a damaged one was kept.
  void Problem(TArchiveProblem AProblem, const QString& APath);
  void Written(qint64 AProcessed);

 private:
  struct TShared;
  void Run();
  void Poll();
  void Settle(bool AOk, TArchiveProblem AProblem, const QString& AAsidePath);
  void Tell(TArchiveProblem AProblem, const QString& APath);

  const QString FFilePath;
  std::unique_ptr<TShared> FShared;
  std::unique_ptr<TArchiveReader> FReader;
  QTimer FPoll;
  bool FSettled = false;
  bool FToldUnavailable = false;
  qint64 FHandedOver = 0;
  qint64 FProcessed = 0;
  qint64 FFailed = 0;
  std::thread FWorker;  // last member: starts once everything it uses exists
};

// The one archive of the application; empty until the application creates it.
extern std::unique_ptr<TArchive> dmArchive;
