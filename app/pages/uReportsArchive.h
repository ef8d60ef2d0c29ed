#pragma once
#include <QObject>
#include <optional>

#include "dArchive.Record.h"
#include "uReportText.h"

class TReportsPage;

// The row of an archived record: drawn, and exported, as the row of the same record in the
// connection's list.
TReportRow ArchiveRow(const TArchiveRecord& ARecord);

// The reports list in the archive scope: the archive's records that pass the filter, newest first,
// loaded a page at a time as the list is scrolled down, so it opens at once however large the
// archive is.
class TReportsArchive : public QObject {
  Q_OBJECT
 public:
  static constexpr int PageSize = 100;
  // The next page is loaded when the list is scrolled this close to its end.
  static constexpr int FetchAheadRows = 20;

  TReportsArchive(TReportsPage& APage, QObject* parent);

  // The list shows the first page of the records that pass AFilter.
  void Fill(const TArchiveFilter& AFilter);
  // Every record that passes AFilter, as rows (for the export).
  TReportRows AllRows(const TArchiveFilter& AFilter) const;
  // The devices of the archive, for the device filter.
  std::vector<TArchiveDevice> Devices() const;

 private:
  void ListScrolled(int AValue);
  void FetchPage();

  TReportsPage& FPage;
  TArchiveFilter FFilter;
  std::optional<TArchiveCursor> FCursor;
  bool FFilling = false;  // the list is in the archive scope and not all of it is loaded
};
