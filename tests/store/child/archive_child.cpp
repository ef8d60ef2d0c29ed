// archive-child FOLDER [FILE_LIMIT]: archives live records into FOLDER's archive without end, and
// prints, one a line, how many are stored each time it learns the writer has stored more. The kill
// test kills it while it writes. With FILE_LIMIT (bytes) no file may grow beyond it, as on a full
// disk: once a record cannot be written it prints how many were stored, then "full", and ends with
// exit code 5.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "dArchive.h"

namespace {

// Enough records queued to keep the writer busy, few enough that the queue stays short.
constexpr qint64 MostQueued = 64;
constexpr int ExitFull = 5;

TArchiveRecord Record(qint64 ASeq) {
  TResultsRecord result;
  result.SetAlert(atOverBreathing);
  result.SetStopDate(TGlobals::MakeDateTime(2024, 1, 1).addSecs(ASeq));
  result.SetValueMeasured(static_cast<double>(ASeq));
  TArchiveRecord record = TArchiveRecord::FromStore(result, QStringLiteral("child"), ASeq);
  record.DeviceSerial = QStringLiteral("SN-CHILD");
  return record;
}

// Writes beyond the limit fail with an error instead of ending the process.
bool LimitFileSize(rlim_t ABytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{ABytes, ABytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2 || argc > 3) return 2;
  if (argc == 3 && !LimitFileSize(std::strtoul(argv[2], nullptr, 10))) return 2;
  TArchive archive(QString::fromLocal8Bit(argv[1]));
  qint64 next = 0;
  QTimer feed;
  feed.setInterval(0);
  QObject::connect(&feed, &QTimer::timeout, [&] {
    while (archive.HandedOver() - archive.Processed() < MostQueued) archive.Add(Record(next++));
  });
  QObject::connect(&archive, &TArchive::Opened, [&] { feed.start(); });
  QObject::connect(&archive, &TArchive::Problem, [&] {
    if (archive.Failed() == 0) app.exit(3);  // not a failed write: the archive did not open
  });
  bool full = false;
  QObject::connect(&archive, &TArchive::Written, [&](qint64 AProcessed) {
    if (full) return;
    std::printf("%lld\n", static_cast<long long>(AProcessed - archive.Failed()));
    if (archive.Failed() != 0) {
      full = true;
      feed.stop();
      std::printf("full\n");
      app.exit(ExitFull);
    }
    std::fflush(stdout);
  });
  return app.exec();
}
