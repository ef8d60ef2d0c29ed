#include "dArchive.h"

#include <QDir>

#include "dArchive.Writer.h"

std::unique_ptr<TArchive> dmArchive;

const QString TArchive::FileName = QStringLiteral("archive.sqlite");

namespace {

QString ArchiveFileOf(const QString& ADataFolder) {
  if (ADataFolder.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive)) return ADataFolder;
  return QDir(ADataFolder).filePath(TArchive::FileName);
}

}  // namespace

TArchive::TArchive(const QString& ADataFolder, QObject* parent)
    : QObject(parent),
      FFilePath(ArchiveFileOf(ADataFolder)),
      FWriter(std::make_unique<TArchiveWriter>(FFilePath)) {
  FThread.setObjectName(QStringLiteral("ArchiveWriter"));
  FWriter->moveToThread(&FThread);
  connect(FWriter.get(), &TArchiveWriter::Opened, this, &TArchive::WriterOpened);
  connect(FWriter.get(), &TArchiveWriter::Processed, this,
          [this](qint64 ATotal, bool AOk, const QString&) { WriterProcessed(ATotal, AOk); });
  FThread.start();
  TArchiveWriter* writer = FWriter.get();
  QMetaObject::invokeMethod(
      writer, [writer] { writer->Open(); }, Qt::QueuedConnection);
}

// The close is queued behind every record handed over, so they are all written first; the writer
// never waits for this thread, so waiting for it cannot deadlock.
TArchive::~TArchive() {
  FReader.reset();
  TArchiveWriter* writer = FWriter.get();
  QMetaObject::invokeMethod(
      writer,
      [writer] {
        writer->Close();
        QThread::currentThread()->quit();
      },
      Qt::QueuedConnection);
  FThread.wait();
  FWriter.reset();
}

void TArchive::Add(const TArchiveRecord& ARecord) {
  ++FHandedOver;
  TArchiveWriter* writer = FWriter.get();
  QMetaObject::invokeMethod(
      writer, [writer, record = ARecord.Detached()] { writer->Write(record); },
      Qt::QueuedConnection);
}

void TArchive::WriterOpened(bool AOk, int AProblem, const QString& ADetail) {
  FSettled = true;
  if (AOk) FReader = std::make_unique<TArchiveReader>(FFilePath);
  if (AProblem == apSetAside) Tell(apSetAside, ADetail);
  if (!AOk) Tell(apUnavailable, FFilePath);
  if (AOk) emit Opened();
}

void TArchive::WriterProcessed(qint64 ATotal, bool AOk) {
  FProcessed = ATotal;
  if (!AOk) {
    ++FFailed;
    // Unopened, the archive has already been reported; a write that fails later (a full disk) is
    // reported the first time.
    if (FReader) Tell(apUnavailable, FFilePath);
  }
  emit Written(ATotal);
}

void TArchive::Tell(TArchiveProblem AProblem, const QString& APath) {
  if (AProblem == apUnavailable) {
    if (FToldUnavailable) return;
    FToldUnavailable = true;
  }
  emit Problem(AProblem, APath);
}
