/*
 * Feeds the reports list from the results archive one page at a time. Fill stores the filter,
 * drops the cursor, empties the list and fetches the first page. After that, scrolling the list's
 * vertical bar near its end fetches the page after the cursor, until a short page shows that
 * nothing is left. ArchiveRow rebuilds each archived record as a history record or a store result,
 * so the connection's row builders draw it. AllRows and Devices read everything at once, and
 * without an archive reader every call yields nothing.
 */
#include "uReportsArchive.h"

#include <QListWidget>
#include <QScrollBar>
#include <algorithm>
#include <limits>

#include "dArchive.h"
#include "uPageReports.h"
#include "uReports.h"

namespace {

// Null when there is no archive module; every caller checks for that before reading.
TArchiveReader* Reader() { return dmArchive ? dmArchive->Reader() : nullptr; }

TReportRows RowsOf(const std::vector<TArchiveRecord>& ARecords) {
  TReportRows rows;
  rows.reserve(ARecords.size());
  for (const TArchiveRecord& record : ARecords) rows.push_back(ArchiveRow(record));
  return rows;
}

// Clamped so that a span beyond the 32-bit range saturates instead of wrapping: a stop 3000000000
// seconds after the start gives 2147483647.
qint32 WholeSeconds(const TDateTime& AStart, const TDateTime& AStop) {
  return static_cast<qint32>(std::clamp<qint64>(AStart.secsTo(AStop),
                                                std::numeric_limits<qint32>::min(),
                                                std::numeric_limits<qint32>::max()));
}

}  // namespace

// Rebuilt as the record of its source, so the same rules make the same row.
TReportRow ArchiveRow(const TArchiveRecord& ARecord) {
  // A history record carries a single time, while a store result carries a start and a stop, and
  // its stop is the time shown.
  if (ARecord.Source == asHistory) {
    THistoryRecord history;
    history.SetAlertType(ARecord.Kind);
    history.SetDateTime(ARecord.Time);
    history.SetUserName(ARecord.UserName);
    history.SetPass(ARecord.Pass);
    history.SetFail(ARecord.Fail);
    history.SetCrcOk(ARecord.CrcOk);
    return HistoryRow(history);
  }
  TReportResult result;
  result.Alert = ARecord.Kind;
  result.UserName = ARecord.UserName;
  result.DateTime = ARecord.StopDate;
  result.StartDate = ARecord.StartDate;
  result.SealwiseTime = WholeSeconds(ARecord.StartDate, ARecord.StopDate);
  result.ResultPass = ARecord.Pass;
  return StoreRow(result);
}

TReportsArchive::TReportsArchive(TReportsPage& APage, QObject* parent)
    : QObject(parent), FPage(APage) {
  connect(FPage.List()->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &TReportsArchive::ListScrolled);
}

void TReportsArchive::Fill(const TArchiveFilter& AFilter) {
  FFilter = AFilter;
  // Without a cursor, the next page starts from the first record that passes the new filter.
  FCursor.reset();
  FFilling = true;
  // The list is emptied before the fetch so that rows of an earlier filter or scope do not stay
  // above the new page.
  FPage.SetRows({});
  FetchPage();
}

void TReportsArchive::FetchPage() {
  TArchiveReader* reader = Reader();
  if (!FFilling || reader == nullptr) return;
  const std::vector<TArchiveRecord> records = reader->Page(FFilter, FCursor, PageSize);
  // A full page may have more records behind it, but a short or empty one is the last and stops
  // further fetches. With 250 matching records, pages of 100, 100 and 50 are read, and the third
  // ends the paging.
  FFilling = records.size() == static_cast<size_t>(PageSize);
  // The cursor moves only when records came, so an empty page leaves it where it was.
  if (!records.empty()) FCursor = TArchiveReader::CursorAfter(records.back());
  FPage.AppendRows(RowsOf(records));
}

// Switching to the connection's rows ends the paging: SetRows there leaves the list with rows of
// its own.
void TReportsArchive::ListScrolled(int AValue) {
  // In the connection's scope the scroll bar moves over other rows, so scrolling must not append
  // archive pages there.
  if (!FFilling || !FPage.IsArchiveScope()) return;
  const QScrollBar* bar = FPage.List()->verticalScrollBar();
  // The distance left to scroll is compared with the height of FetchAheadRows rows, so the next
  // page loads before the last row is reached.
  if (bar->maximum() - AValue <= FetchAheadRows * TReportsPage::RowHeight) FetchPage();
}

TReportRows TReportsArchive::AllRows(const TArchiveFilter& AFilter) const {
  TArchiveReader* reader = Reader();
  return reader ? RowsOf(reader->All(AFilter)) : TReportRows{};
}

std::vector<TArchiveDevice> TReportsArchive::Devices() const {
  TArchiveReader* reader = Reader();
  return reader ? reader->Devices() : std::vector<TArchiveDevice>{};
}
