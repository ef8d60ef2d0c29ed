#pragma once
#include <QMetaType>
#include <QString>
#include <optional>

#include "KX52xx.Data.Types.h"
#include "TGlobals.Codecs.h"
#include "dDb.h"

// Where an archived record came from; the values are those of the reports list's row tags.
enum TArchiveSource : quint8 { asHistory = 1, asLive = 2 };

// One seal check or alert as the archive keeps it: the device it came from, the wearer, its times
// and every value the record store or the device's history record holds.
struct TArchiveRecord {
  qint64 Id = 0;  // given by the archive; 0 before it is written
  TArchiveSource Source = asLive;
  // Live records: the connection's record store (a fresh name after each Clear) and the record's
  // index there, so a seal check that ends later rewrites its own row.
  QString Session;
  qint64 Seq = 0;
  QString DeviceModel;
  QString DeviceSerial;
  QString DeviceName;
  QString UserName;
  qint32 UserID = 0;
  TAlertType Kind = atUnknown;
  // The moment the list shows and sorts by: the end of a seal check, the time of an alert or of a
  // history record; the start of a seal check that has not ended.
  TDateTime Time = ZeroDateTime();
  // The moment the date filters test: the start of a live seal check, otherwise Time.
  TDateTime FilterTime = ZeroDateTime();
  // Live records: the store's own start and stop (zero where the store holds none).
  TDateTime StartDate = ZeroDateTime();
  TDateTime StopDate = ZeroDateTime();
  bool Pass = false;
  bool Fail = false;
  bool CrcOk = true;
  int MaskType = 0;  // history records: the device's mask type
  int LowestPoint = 0;
  int StartPoint = 0;
  int EndPoint = 0;
  int FailPoint = 0;
  int SamplesCount = 0;
  double ValueMeasured = 0;
  double ValueReference = 0;

  // A record of the store, with the device identity the caller adds.
  static TArchiveRecord FromStore(const TResultsRecord& ARecord, const QString& ASession,
                                  qint64 ASeq);
  // A copy whose texts share no data with this one, for another thread: implicitly shared texts
  // check for sharing without a memory barrier, so a shared copy would race with a change on this
  // thread.
  TArchiveRecord Detached() const;
};

// Selects archived records: the report filter (name part, dates against FilterTime) and the
// device's serial number (empty: every device).
struct TArchiveFilter {
  TReportFilter Report;
  QString DeviceSerial;
};

// Where a page of the archive list ended: the next page continues after this record.
struct TArchiveCursor {
  qint64 TimeMs = 0;
  qint64 Id = 0;
};

// A device that has records in the archive, with the model and name of its newest record.
struct TArchiveDevice {
  QString Serial;
  QString Model;
  QString Name;
};

// Why the archive is not, or no longer, what it should be.
enum TArchiveProblem : quint8 {
  apNone = 0,
  apUnavailable = 1,  // cannot be opened, locked, too new, or a write failed
  apSetAside = 2,     // was damaged: kept under another name, a new archive started
};
Q_DECLARE_METATYPE(TArchiveProblem)
