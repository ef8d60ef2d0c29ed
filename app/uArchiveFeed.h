#pragma once
#include <QString>

#include "KX52xx.Data.h"
#include "dArchive.Record.h"

// Hands what the program records to the results archive: each seal check and alert of the record
// store (again when a seal check ends) and each history record read from the device, with the
// identity of the connected device. Without an archive it does nothing.
class TArchiveFeed {
 public:
  explicit TArchiveFeed(const TKX52xxDeviceData& ADevData);

  // The record store was emptied: its indexes start again, so its records are new ones.
  void NewConnection();
  // The record at AIndex of the record store's results was added or changed.
  void StoreRecordChanged(qint64 AIndex);
  void HistoryRecordRead(const THistoryRecord& ARecord);

  // Tells the user what became of the archive.
  static void TellProblem(TArchiveProblem AProblem, const QString& APath);
  // The archive record of a history record, without the device identity.
  static TArchiveRecord FromHistory(const THistoryRecord& ARecord);

 private:
  void Add(TArchiveRecord ARecord) const;

  const TKX52xxDeviceData& FDevData;
  QString FSession;
};
