/*
 * Builds archive records from the record store and from the device's history, stamps each with the
 * connected device's model, serial number and name, and hands it to the archive module. Store
 * records are built with the current session string and their store index, and NewConnection
 * replaces that string. TellProblem reports what became of a damaged or unusable archive in a
 * message window.
 */
#include "uArchiveFeed.h"

#include <QUuid>

#include "TGlobals.Shell.h"
#include "Vek.Lang.h"
#include "dArchive.h"
#include "dDb.h"

// A session exists from construction, so store records added before any NewConnection still carry
// one.
TArchiveFeed::TArchiveFeed(const TKX52xxDeviceData& ADevData) : FDevData(ADevData) {
  NewConnection();
}

void TArchiveFeed::NewConnection() {
  // A fresh random UUID without braces, so each connection's session string differs from the
  // earlier ones.
  FSession = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TArchiveFeed::StoreRecordChanged(qint64 AIndex) {
  // A missing database, a negative index or an index past the table's end is ignored rather than
  // read.
  if (!dmDb || AIndex < 0 || AIndex >= static_cast<qint64>(dmDb->TableResults().size())) return;
  Add(TArchiveRecord::FromStore(dmDb->TableResults()[static_cast<size_t>(AIndex)], FSession,
                                AIndex));
}

void TArchiveFeed::HistoryRecordRead(const THistoryRecord& ARecord) { Add(FromHistory(ARecord)); }

TArchiveRecord TArchiveFeed::FromHistory(const THistoryRecord& ARecord) {
  TArchiveRecord record;
  record.Source = asHistory;
  record.UserName = ARecord.UserName();
  record.Kind = ARecord.AlertType();
  record.Time = ARecord.DateTime();
  // A history record has a single time, and it also serves as the time the filter tests.
  record.FilterTime = ARecord.DateTime();
  record.Pass = ARecord.Pass();
  record.Fail = ARecord.Fail();
  record.CrcOk = ARecord.CrcOk();
  record.MaskType = ARecord.MaskType();
  record.LowestPoint = ARecord.LowestPoint();
  record.StartPoint = ARecord.StartPoint();
  record.EndPoint = ARecord.EndPoint();
  record.FailPoint = ARecord.FailPoint();
  record.SamplesCount = ARecord.SamplesCount();
  record.ValueMeasured = ARecord.ValueMeasured();
  record.ValueReference = ARecord.ValueReference();
  return record;
}

// The record is taken by value so the device fields are set on the copy; nothing is added without
// an archive module.
void TArchiveFeed::Add(TArchiveRecord ARecord) const {
  if (!dmArchive) return;
  // The identity is read when the record is added, so it is that of the device connected at that
  // moment.
  ARecord.DeviceModel = FDevData.DeviceType();
  ARecord.DeviceSerial = FDevData.SerialNumber();
  ARecord.DeviceName = FDevData.DeviceName();
  dmArchive->Add(ARecord);
}

void TArchiveFeed::TellProblem(TArchiveProblem AProblem, const QString& APath) {
  // The placeholder is filled only after translation, so the translated text must keep %s for
  // APath.
  const QString text = AProblem == apSetAside ? QStringLiteral(
                                                    "The results archive was damaged. "
                                                    "It has been kept as %s and a new "
                                                    "archive has been started.")
                                              : QStringLiteral(
                                                    "The results archive %s cannot be "
                                                    "used. Results are kept for this "
                                                    "connection only.");
  TGlobals::MsgWindow(TGlobals::FillPlaceholders(TranslateText(text), {APath}));
}
