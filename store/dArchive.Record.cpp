#include "dArchive.Record.h"

namespace {

bool IsSealCheck(TAlertType AKind) {
  return AKind == atUnknown || AKind == atSealwiseStart || AKind == atSealwisePassed ||
         AKind == atSealwiseFailed;
}

}  // namespace

TArchiveRecord TArchiveRecord::FromStore(const TResultsRecord& ARecord, const QString& ASession,
                                         qint64 ASeq) {
  TArchiveRecord record;
  record.Source = asLive;
  record.Session = ASession;
  record.Seq = ASeq;
  record.UserName = ARecord.GetUserName();
  record.UserID = ARecord.GetUserID();
  record.Kind = ARecord.GetAlert();
  record.StartDate = ARecord.GetStartDate();
  record.StopDate = ARecord.GetStopDate();
  record.Pass = ARecord.GetPass();
  record.Fail = ARecord.GetAlert() == atSealwiseFailed;
  record.ValueMeasured = ARecord.GetValueMeasured();
  record.ValueReference = ARecord.GetValueReference();
  const bool sealCheck = IsSealCheck(ARecord.GetAlert());
  // A seal check still running has no end yet: it shows, and sorts, by its start.
  record.Time = ARecord.GetAlert() == atUnknown ? record.StartDate : record.StopDate;
  // The store filters seal checks by their start; an alert has only its own time.
  record.FilterTime = sealCheck ? record.StartDate : record.StopDate;
  return record;
}

TArchiveRecord TArchiveRecord::Detached() const {
  TArchiveRecord copy = *this;
  for (QString* text :
       {&copy.Session, &copy.DeviceModel, &copy.DeviceSerial, &copy.DeviceName, &copy.UserName})
    *text = QString(text->constData(), text->size());
  return copy;
}
