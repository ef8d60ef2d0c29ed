// archive-child FOLDER: archives live records into FOLDER's archive without end, and prints, one a
// line, how many are stored each time the writer has stored another. The kill test kills it while
// it writes.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "dArchive.h"

namespace {

// Enough records queued to keep the writer busy, few enough that the queue stays short.
constexpr qint64 MostQueued = 64;

TArchiveRecord Record(qint64 ASeq) {
  TResultsRecord result;
  result.SetAlert(atOverBreathing);
  result.SetStopDate(TGlobals::MakeDateTime(2024, 1, 1).addSecs(ASeq));
  result.SetValueMeasured(static_cast<double>(ASeq));
  TArchiveRecord record = TArchiveRecord::FromStore(result, QStringLiteral("child"), ASeq);
  record.DeviceSerial = QStringLiteral("SN-CHILD");
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 2;
  TArchive archive(QString::fromLocal8Bit(argv[1]));
  qint64 next = 0;
  QTimer feed;
  feed.setInterval(0);
  QObject::connect(&feed, &QTimer::timeout, [&] {
    while (archive.HandedOver() - archive.Processed() < MostQueued) archive.Add(Record(next++));
  });
  QObject::connect(&archive, &TArchive::Opened, [&] { feed.start(); });
  QObject::connect(&archive, &TArchive::Problem, [&] { app.exit(3); });
  QObject::connect(&archive, &TArchive::Written, [&](qint64 AProcessed) {
    if (archive.Failed() != 0) app.exit(4);
    std::printf("%lld\n", static_cast<long long>(AProcessed));
    std::fflush(stdout);
  });
  return app.exec();
}
