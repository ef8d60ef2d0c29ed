/*
 * Runs the archive writer on a worker thread and reports its progress on the GUI thread. Add
 * detaches a record, queues it and wakes the worker. Run opens the writer once, publishes the
 * outcome, then writes queued records one at a time, counting each as processed and each failure.
 * Poll, driven by FPoll, copies those counters under the lock, settles once the open outcome is
 * known, and raises Opened, Problem and Written. The timer stops once every handed-over record is
 * processed, and the next Add restarts it.
 */
#include "dArchive.h"

#include <QDir>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "dArchive.Writer.h"

std::unique_ptr<TArchive> dmArchive;

const QString TArchive::FileName = QStringLiteral("archive.sqlite");

namespace {

QString ArchiveFileOf(const QString& ADataFolder) {
  // A path ending in .sqlite, in any case, is the archive file itself; anything else is a folder
  // that gets FileName.
  if (ADataFolder.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive)) return ADataFolder;
  return QDir(ADataFolder).filePath(TArchive::FileName);
}

}  // namespace

// What the worker and the GUI thread share, always under Lock.
struct TArchive::TShared {
  std::mutex Lock;
  std::condition_variable Wake;  // a record is queued, or the worker is to stop
  std::deque<TArchiveRecord> Queue;
  bool Stopping = false;
  bool Settled = false;
  TArchiveWriter::TOpened Opened;
  qint64 Processed = 0;
  qint64 Failed = 0;
};

TArchive::TArchive(const QString& ADataFolder, QObject* parent)
    : QObject(parent),
      FFilePath(ArchiveFileOf(ADataFolder)),
      FShared(std::make_unique<TShared>()),
      FWorker([this] { Run(); }) {
  // Started at once so the open outcome is picked up even if no record is ever added.
  FPoll.setInterval(PollMs);
  connect(&FPoll, &QTimer::timeout, this, &TArchive::Poll);
  FPoll.start();
}

// The worker writes what is queued before it leaves; it never waits for this thread, so joining it
// cannot deadlock.
TArchive::~TArchive() {
  FReader.reset();
  {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Stopping = true;
  }
  // Stopping is set under the lock before the notify, so the worker's wait predicate cannot miss
  // it.
  FShared->Wake.notify_one();
  FWorker.join();
}

void TArchive::Add(const TArchiveRecord& ARecord) {
  // Detached before the lock is taken, so the queued copy shares no text with the caller's.
  TArchiveRecord record = ARecord.Detached();
  {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Queue.push_back(std::move(record));
  }
  FShared->Wake.notify_one();
  // Read only on the GUI thread; Poll compares it with the processed count to know when to stop
  // polling.
  ++FHandedOver;
  if (!FPoll.isActive()) FPoll.start();
}

void TArchive::Run() {
  TArchiveWriter writer(FFilePath);
  const TArchiveWriter::TOpened opened = writer.Open();
  {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Opened = opened;
    FShared->Settled = true;
  }
  for (;;) {
    TArchiveRecord record;
    {
      std::unique_lock<std::mutex> lock(FShared->Lock);
      // The predicate covers spurious wake-ups and a notify sent before the wait began.
      FShared->Wake.wait(lock, [this] { return FShared->Stopping || !FShared->Queue.empty(); });
      if (FShared->Queue.empty()) return;  // stopping, and everything is written
      record = std::move(FShared->Queue.front());
      FShared->Queue.pop_front();
    }
    // Written outside the lock so Add never waits for the disk. If opening failed, Write returns
    // false and each record counts as failed.
    const bool stored = writer.Write(record);
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    ++FShared->Processed;
    if (!stored) ++FShared->Failed;
  }
}

void TArchive::Poll() {
  bool settled = false;
  TArchiveWriter::TOpened opened;
  qint64 processed = 0;
  qint64 failed = 0;
  {
    const std::lock_guard<std::mutex> guard(FShared->Lock);
    settled = FShared->Settled;
    opened = FShared->Opened;
    processed = FShared->Processed;
    failed = FShared->Failed;
  }
  if (settled && !FSettled) Settle(opened.Ok, opened.Problem, opened.AsidePath);
  // Only after a successful open (FReader set). If the open failed, every write fails too, and
  // that was already told.
  if (failed > FFailed && FReader) {
    // Unopened, the archive has already been reported; a write that fails later (a full disk) is
    // reported the first time.
    Tell(apUnavailable, FFilePath);
  }
  FFailed = failed;
  if (processed != FProcessed) {
    FProcessed = processed;
    emit Written(FProcessed);
  }
  if (FSettled && FProcessed == FHandedOver) FPoll.stop();
}

void TArchive::Settle(bool AOk, TArchiveProblem AProblem, const QString& AAsidePath) {
  FSettled = true;
  // Created only on success, so Reader() stays null while the archive is unavailable.
  if (AOk) FReader = std::make_unique<TArchiveReader>(FFilePath);
  if (AProblem == apSetAside) Tell(apSetAside, AAsidePath);
  if (!AOk) Tell(apUnavailable, FFilePath);
  if (AOk) emit Opened();
}

void TArchive::Tell(TArchiveProblem AProblem, const QString& APath) {
  if (AProblem == apUnavailable) {
    // apUnavailable is told at most once in a run, whether it comes from opening or from a later
    // write. apSetAside comes only from Settle, which Poll calls once.
    if (FToldUnavailable) return;
    FToldUnavailable = true;
  }
  emit Problem(AProblem, APath);
}
