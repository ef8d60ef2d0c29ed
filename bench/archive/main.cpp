// bench_archive [FOLDER]: archives 100 000 records into a fresh archive (in FOLDER, or a temporary
// folder) and reads the first page of the filtered list, printing each figure next to its bound:
// - archiving rate, records per second, at least the rate at which a device can deliver history
//   records over USB (three answer frames of 20, 20 and 12 bytes a record at 115200 baud 8N1), so
//   archiving never falls behind;
// - the hand-over of one record on the GUI thread (99.9th percentile), at most 1 ms;
// - the first page (100 rows) of the filtered list with 100 000 records, at most 50 ms, for each
//   filter, the worst of several runs (a name nobody has makes it read every record).
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "BenchReport.h"
#include "TestWait.h"
#include "dArchive.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kPageRows = 100;
constexpr int kPageRuns = 10;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;
constexpr double kHistoryRecordBytes = 20 + 20 + 12;
constexpr double kMostHandOverMs = 1.0;
constexpr double kMostFirstPageMs = 50.0;

const char* const kUsers[] = {"Anna",  "Joanne", "Bob",    "Crew1", "SCREW9", "Dmitri",
                              "Chloe", "Eva",    "Hannah", "Ben",   "Lukas",  "Marie"};
constexpr int kUserCount = sizeof(kUsers) / sizeof(kUsers[0]);

// A year of records of five devices: two in three recorded live, the rest read from history.
TArchiveRecord Record(int AIndex) {
  const TDateTime at = TGlobals::MakeDateTime(2024, 1, 1).addSecs(AIndex * 317LL);
  const QString user = QString::fromLatin1(kUsers[AIndex % kUserCount]);
  const QString serial = QStringLiteral("SN-%1").arg(AIndex % 5);
  TArchiveRecord record;
  if (AIndex % 3 != 0) {
    TResultsRecord result;
    result.SetUserName(user);
    result.SetStartDate(at.addSecs(-9));
    result.SetStopDate(at);
    result.SetPass(AIndex % 4 != 0);
    result.SetAlert(AIndex % 7 == 0 ? atOverBreathing
                                    : (result.GetPass() ? atSealwisePassed : atSealwiseFailed));
    record = TArchiveRecord::FromStore(result, QStringLiteral("bench"), AIndex);
  } else {
    record.Source = asHistory;
    record.UserName = user;
    record.Kind = atSealwisePassed;
    record.Pass = true;
    record.Time = at;
    record.FilterTime = at;
    record.SamplesCount = 400;
  }
  record.DeviceModel = QStringLiteral("KX5220");
  record.DeviceSerial = serial;
  record.DeviceName = QStringLiteral("KX5220_") + serial;
  return record;
}

bool MeasureArchiving(TArchive& AArchive) {
  std::vector<TArchiveRecord> records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) records.push_back(Record(i));
  std::vector<qint64> handOverNs;
  handOverNs.reserve(kRecords);
  QElapsedTimer clock;
  QElapsedTimer handOver;
  clock.start();
  for (const TArchiveRecord& record : records) {
    handOver.start();
    AArchive.Add(record);
    handOverNs.push_back(handOver.nsecsElapsed());
  }
  const bool all = WaitUntil([&] { return AArchive.Processed() == kRecords; }, 600000);
  const double seconds = clock.nsecsElapsed() / 1e9;
  const double rate = AArchive.Processed() / seconds;
  std::sort(handOverNs.begin(), handOverNs.end());
  const double medianMs = handOverNs[handOverNs.size() / 2] / 1e6;
  const double p999Ms = handOverNs[handOverNs.size() * 999 / 1000] / 1e6;
  std::printf("archived %lld of %d records in %.3f s, %lld failed\n",
              static_cast<long long>(AArchive.Processed()), kRecords, seconds,
              static_cast<long long>(AArchive.Failed()));
  std::printf("hand-over on the GUI thread: median %.4f ms, longest %.3f ms (a longest one is the "
              "scheduler's on a busy machine)\n",
              medianMs, handOverNs.back() / 1e6);
  const bool fast = ReportAtLeast("archiving rate (records/s)", rate,
                                  kLineBytesPerSecond / kHistoryRecordBytes);
  const bool brief = ReportAtMost("hand-over of a record on the GUI thread, 99.9th percentile (ms)",
                                  p999Ms, kMostHandOverMs);
  return all && AArchive.Failed() == 0 && fast && brief;
}

struct TFilterCase {
  const char* Name;
  TArchiveFilter Filter;
};

bool MeasureFirstPage(TArchiveReader& AReader) {
  const TDateTime from = TGlobals::MakeDateTime(2024, 3, 1);
  const TDateTime to = TGlobals::MakeDateTime(2024, 9, 30);
  const TFilterCase cases[] = {
      {"no filter", {}},
      {"name ann", {TReportFilter::Create(QStringLiteral("ann"), false, false, {}, {}), {}}},
      {"name and dates", {TReportFilter::Create(QStringLiteral("rew"), true, true, from, to), {}}},
      {"device and name",
       {TReportFilter::Create(QStringLiteral("eva"), false, false, {}, {}),
        QStringLiteral("SN-3")}},
      {"a name nobody has",
       {TReportFilter::Create(QStringLiteral("nobody"), false, false, {}, {}), {}}},
  };
  std::printf("archive holds %lld records\n", static_cast<long long>(AReader.Count()));
  bool met = true;
  for (const TFilterCase& c : cases) {
    double worstMs = 0;
    size_t rows = 0;
    for (int run = 0; run < kPageRuns; ++run) {
      QElapsedTimer clock;
      clock.start();
      rows = AReader.Page(c.Filter, std::nullopt, kPageRows).size();
      worstMs = std::max(worstMs, clock.nsecsElapsed() / 1e6);
    }
    std::printf("first page, %s: %zu rows\n", c.Name, rows);
    const QByteArray what = QByteArray("first page, worst of 10 runs (ms), ") + c.Name;
    met = ReportAtMost(what.constData(), worstMs, kMostFirstPageMs) && met;
  }
  return met;
}

bool Measure(const QString& AFolder) {
  TArchive archive(AFolder);
  if (!WaitUntil([&] { return archive.IsSettled(); }, 60000) || archive.Reader() == nullptr) {
    std::fprintf(stderr, "the archive did not open\n");
    return false;
  }
  if (archive.Reader()->Count() != 0) {
    std::fprintf(stderr, "the archive in %s is not empty\n", qPrintable(AFolder));
    return false;
  }
  const bool archived = MeasureArchiving(archive);
  return MeasureFirstPage(*archive.Reader()) && archived;
}

}  // namespace

int main(int argc, char** argv) {
  return RunWithApplication(argc, argv, [argc, argv] {
    QTemporaryDir temporary;
    return Measure(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
  });
}
