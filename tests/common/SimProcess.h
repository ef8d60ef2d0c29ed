#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

#include "TestWait.h"

// The kx52xx-sim program run by a test (SEALWISE_BINARY_DIR is set for every test program):
// started with its arguments, ended with the test.
class TSimProcess {
 public:
  TSimProcess() = default;
  ~TSimProcess() { Stop(); }
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  static QString Program() { return QStringLiteral(SEALWISE_BINARY_DIR "/sim/kx52xx-sim"); }

  // Starts the program; the path it serves the device on (its first output line), or nothing
  // when it did not start or said nothing within the time.
  QString Start(const QStringList& AArguments, int ATimeoutMs = 10000) {
    FProcess.setProgram(Program());
    FProcess.setArguments(AArguments);
    FProcess.start();
    if (!FProcess.waitForStarted(ATimeoutMs)) return {};
    WaitUntil([&] { return FProcess.canReadLine(); }, ATimeoutMs);
    return QString::fromLocal8Bit(FProcess.readLine()).trimmed();
  }
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(3000)) FProcess.kill();
    FProcess.waitForFinished(3000);
  }
  QProcess& Process() { return FProcess; }

 private:
  QProcess FProcess;
};
