// A writer killed in the middle of writing, and one whose disk fills up: every record it had
// stored is still there, and the archive opens without being taken for damaged.
#include <QProcess>
#include <set>

#include "ArchiveFixture.h"

namespace {

constexpr qint64 StoredBeforeKill = 1500;

// The last complete count the child printed.
qint64 LastCount(const QByteArray& AOutput) {
  const QList<QByteArray> lines = AOutput.split('\n');
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    bool ok = false;
    const qint64 count = it->toLongLong(&ok);
    if (ok && it != lines.rbegin()) return count;  // the last piece may be a cut line
  }
  return 0;
}

}  // namespace

TEST_F(ArchiveTest, AWriterKilledWhileWritingLosesNoStoredRecord) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QStringLiteral(SEALWISE_ARCHIVE_CHILD), {FDir.path()});
  ASSERT_TRUE(child.waitForStarted(10000));
  QByteArray output;
  ASSERT_TRUE(WaitUntil(
      [&] {
        output += child.readAllStandardOutput();
        return LastCount(output) >= StoredBeforeKill || child.state() == QProcess::NotRunning;
      },
      60000));
  ASSERT_EQ(child.state(), QProcess::Running) << "exit code " << child.exitCode();
  child.kill();  // SIGKILL: no chance to finish the record in hand
  ASSERT_TRUE(child.waitForFinished(10000));
  output += child.readAllStandardOutput();
  const qint64 stored = LastCount(output + "\n");

  OpenArchive();
  EXPECT_EQ(FProblems->count(), 0);
  ASSERT_NE(FArchive->Reader(), nullptr);
  std::set<qint64> seqs;
  for (const TArchiveRecord& record : All()) {
    seqs.insert(record.Seq);
    EXPECT_EQ(record.ValueMeasured, static_cast<double>(record.Seq));
  }
  ASSERT_GE(static_cast<qint64>(seqs.size()), stored);
  // The records are written in order: the first `stored` of them are all there.
  for (qint64 seq = 0; seq < stored; ++seq) ASSERT_EQ(seqs.count(seq), 1u) << seq;
}

// A disk that fills up while the writer writes: the record that does not fit is lost, every
// record stored before it stays readable, and the archive is not taken for damaged.
TEST_F(ArchiveTest, AFullDiskLosesNoEarlierRecord) {
  constexpr int FileLimitBytes = 1024 * 1024;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QStringLiteral(SEALWISE_ARCHIVE_CHILD),
              {FDir.path(), QString::number(FileLimitBytes)});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
  const QByteArray output = child.readAllStandardOutput();
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(child.exitCode(), 5) << output.right(200).constData();
  ASSERT_TRUE(output.endsWith("full\n"));
  const qint64 stored = LastCount(output.chopped(5));
  ASSERT_GT(stored, 0);

  OpenArchive();
  EXPECT_EQ(FProblems->count(), 0);
  std::set<qint64> seqs;
  for (const TArchiveRecord& record : All()) seqs.insert(record.Seq);
  EXPECT_EQ(static_cast<qint64>(seqs.size()), stored);
  for (qint64 seq = 0; seq < stored; ++seq) ASSERT_EQ(seqs.count(seq), 1u) << seq;
}
