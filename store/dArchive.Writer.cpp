#include "dArchive.Writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include "dArchive.Sql.h"

namespace {

// Long enough to ride out another connection's checkpoint, short enough that a database locked by
// someone else is reported soon.
constexpr int BusyTimeoutMs = 1000;

// The files SQLite keeps beside a database in WAL mode.
const QStringList& JournalSuffixes() {
  static const QStringList suffixes = {QStringLiteral("-wal"), QStringLiteral("-shm")};
  return suffixes;
}

// The first name, of the archive's name with the suffix and the time, that is not taken.
QString FreeAsideName(const QString& AFilePath) {
  const QString base = AFilePath + TArchiveWriter::AsideSuffix +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = base;
  for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n)
    name = base + QStringLiteral("-%1").arg(n);
  return name;
}

}  // namespace

const QString TArchiveWriter::AsideSuffix = QStringLiteral(".damaged-");

TArchiveWriter::TArchiveWriter(QString AFilePath)
    : FFilePath(std::move(AFilePath)),
      FConnectionName(
          QStringLiteral("sealwise-archive-writer-%1").arg(reinterpret_cast<quintptr>(this))) {}

TArchiveWriter::~TArchiveWriter() { CloseConnection(); }

TArchiveWriter::TOpened TArchiveWriter::Open() {
  ArchiveSql::TOpenResult attempt = TryOpen();
  if (attempt.Failure == ArchiveSql::fDamaged) {
    CloseConnection();
    const QString aside = SetAside();
    if (aside.isEmpty()) return {false, apUnavailable, QString()};
    attempt = TryOpen();
    if (attempt.Ok()) return {true, apSetAside, aside};
  }
  if (!attempt.Ok()) {
    CloseConnection();
    return {false, apUnavailable, QString()};
  }
  return {true, apNone, QString()};
}

ArchiveSql::TOpenResult TArchiveWriter::TryOpen() {
  QDir().mkpath(QFileInfo(FFilePath).absolutePath());
  FDb = ArchiveSql::AddConnection(FConnectionName, FFilePath, BusyTimeoutMs);
  if (!FDb.open()) return {ArchiveSql::fOther, false};
  const ArchiveSql::TOpenResult prepared = ArchiveSql::Prepare(FDb);
  if (!prepared.Ok()) return prepared;
  FWriteHistory = std::make_unique<QSqlQuery>(FDb);
  FWriteLive = std::make_unique<QSqlQuery>(FDb);
  if (!FWriteHistory->prepare(ArchiveSql::WriteStatement(asHistory)))
    return {ArchiveSql::FailureOf(FWriteHistory->lastError()), false};
  if (!FWriteLive->prepare(ArchiveSql::WriteStatement(asLive)))
    return {ArchiveSql::FailureOf(FWriteLive->lastError()), false};
  return {};
}

// The damaged file is never deleted: it goes aside with its journal, which a recovery tool finds
// under the matching name.
QString TArchiveWriter::SetAside() {
  const QString aside = FreeAsideName(FFilePath);
  if (!QFile::rename(FFilePath, aside)) return QString();
  for (const QString& suffix : JournalSuffixes())
    if (QFileInfo::exists(FFilePath + suffix)) QFile::rename(FFilePath + suffix, aside + suffix);
  return aside;
}

bool TArchiveWriter::Write(const TArchiveRecord& ARecord) {
  QSqlQuery* query = ARecord.Source == asHistory ? FWriteHistory.get() : FWriteLive.get();
  if (query == nullptr) return false;
  ArchiveSql::BindRecord(*query, ARecord);
  const bool stored = query->exec();
  query->finish();
  return stored;
}

void TArchiveWriter::CloseConnection() {
  FWriteHistory.reset();
  FWriteLive.reset();
  if (!FDb.isValid()) return;
  FDb.close();
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FConnectionName);
}
