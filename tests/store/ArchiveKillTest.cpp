// A writer killed in the middle of writing: every record it had stored is still there, and the
// archive opens without being taken for damaged.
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
