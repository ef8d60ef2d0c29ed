/*
 * Builders and a fixture for archive tests. ArchiveAt fixes year and month, so tests give only day
 * and time. LiveCheck and LiveAlert build records through TArchiveRecord::FromStore with session
 * "session-1" and a sequence number, while HistoryRecord sets history fields directly. The fixture
 * opens a TArchive in a temporary folder, spies on its Problem signal and waits until it has
 * settled. Archive waits until Processed equals HandedOver, and Reopen closes and opens again, so
 * tests can read back what was written.
 */
#pragma once
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "TestWait.h"
#include "dArchive.h"

inline TDateTime ArchiveAt(int ADay, int AHour, int AMinute, int ASecond = 0) {
  return TGlobals::MakeDateTime(2024, 5, ADay, AHour, AMinute, ASecond);
}

// A finished seal check recorded live on a device.
inline TArchiveRecord LiveCheck(qint64 ASeq, const QString& AUser, const TDateTime& AStart,
                                const TDateTime& AStop, bool APass,
                                const QString& ASerial = QStringLiteral("SN-1")) {
  TResultsRecord result;
  result.SetUserName(AUser);
  // UserID is 1 for any named user and 0 for an empty name.
  result.SetUserID(AUser.isEmpty() ? 0 : 1);
  result.SetStartDate(AStart);
  result.SetStopDate(AStop);
  result.SetPass(APass);
  // The alert kind follows the pass flag.
  result.SetAlert(APass ? atSealwisePassed : atSealwiseFailed);
  TArchiveRecord record = TArchiveRecord::FromStore(result, QStringLiteral("session-1"), ASeq);
  // The device fields are set after FromStore, so they override whatever it filled in.
  record.DeviceModel = QStringLiteral("KX5210");
  record.DeviceSerial = ASerial;
  record.DeviceName = QStringLiteral("KX5210_") + ASerial;
  return record;
}

// An alert recorded live.
inline TArchiveRecord LiveAlert(qint64 ASeq, TAlertType AKind, const TDateTime& AAt,
                                const QString& ASerial = QStringLiteral("SN-1")) {
  TResultsRecord result;
  result.SetAlert(AKind);
  result.SetStopDate(AAt);
  // Fixed values that tests can compare after reading back.
  result.SetValueMeasured(12.5);
  result.SetValueReference(-3.25);
  TArchiveRecord record = TArchiveRecord::FromStore(result, QStringLiteral("session-1"), ASeq);
  record.DeviceModel = QStringLiteral("KX5220");
  record.DeviceSerial = ASerial;
  record.DeviceName = QStringLiteral("KX5220_") + ASerial;
  return record;
}

// A record read from a device's history.
inline TArchiveRecord HistoryRecord(const QString& ASerial, const QString& AUser, TAlertType AKind,
                                    const TDateTime& AAt) {
  TArchiveRecord record;
  record.Source = asHistory;
  record.DeviceModel = QStringLiteral("KX5220");
  record.DeviceSerial = ASerial;
  record.DeviceName = QStringLiteral("KX5220_") + ASerial;
  record.UserName = AUser;
  record.Kind = AKind;
  record.Time = AAt;
  // FilterTime equals Time.
  record.FilterTime = AAt;
  // Pass and Fail come from the kind; any other kind leaves both false.
  record.Pass = AKind == atSealwisePassed;
  record.Fail = AKind == atSealwiseFailed;
  // Distinct non-default values, so each field can be told apart after a round trip.
  record.MaskType = 2;
  record.LowestPoint = -1234;
  record.StartPoint = 17;
  record.EndPoint = 950;
  record.FailPoint = 3;
  record.SamplesCount = 412;
  record.ValueMeasured = 1.5;
  record.ValueReference = 2.75;
  record.CrcOk = false;
  return record;
}

// An archive over a fresh data folder, with waits for its background work.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

  QString ArchivePath() const { return FDir.filePath(TArchive::FileName); }

  // Opens the archive and waits until opening has ended.
  void OpenArchive() {
    FArchive = std::make_unique<TArchive>(FDir.path());
    // The spy exists before the wait, so problems signalled from background work while settling
    // are caught. The wait allows up to 20 s.
    FProblems = std::make_unique<QSignalSpy>(FArchive.get(), &TArchive::Problem);
    ASSERT_TRUE(WaitUntil([this] { return FArchive->IsSettled(); }, 20000));
  }

  void CloseArchive() {
    // The spy goes first because it refers to the archive.
    FProblems.reset();
    FArchive.reset();
  }

  void Reopen() {
    CloseArchive();
    OpenArchive();
  }

  // Adds the records and waits until the writer is done with them.
  void Archive(const std::vector<TArchiveRecord>& ARecords) {
    // Waiting until Processed equals HandedOver means every added record has passed the writer.
    for (const TArchiveRecord& record : ARecords) FArchive->Add(record);
    ASSERT_TRUE(
        WaitUntil([this] { return FArchive->Processed() == FArchive->HandedOver(); }, 20000));
  }

  std::vector<TArchiveRecord> All(const TArchiveFilter& AFilter = {}) const {
    // Empty when there is no reader.
    return FArchive->Reader() ? FArchive->Reader()->All(AFilter) : std::vector<TArchiveRecord>{};
  }

  QByteArray FileBytes(const QString& APath) const {
    QFile file(APath);
    // An empty array for a missing or unreadable file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void WriteFile(const QString& APath, const QByteArray& ABytes) const {
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The whole buffer must be written.
    ASSERT_EQ(file.write(ABytes), ABytes.size());
  }

  // The files of the data folder that hold a damaged archive set aside.
  QStringList AsideFiles() const {
    // Matches FileName followed by ".damaged-", sorted by name.
    return QDir(FDir.path())
        .entryList({TArchive::FileName + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
  }

  QTemporaryDir FDir;
  std::unique_ptr<TArchive> FArchive;
  std::unique_ptr<QSignalSpy> FProblems;
};
