// Pressure notifications the application receives per second, against those the air sends in
// the same time.
#include <QElapsedTimer>
#include <cstdio>

#include "BenchReport.h"
#include "BleRig.h"
#include "TestWait.h"

namespace {

constexpr int kMeasureMs = 20000;

bool Measure() {
  KX52xxSimBleOptions options;
  TBleRig rig(options);
  if (!rig.Start() || !rig.Connect() || !rig.WaitForConnectionSequence()) {
    std::fprintf(stderr, "no connection to the simulated device\n");
    return false;
  }
  int received = 0;
  rig.Model().OnReceivedPressure = [&](TKX52xxDeviceData*, const QString&, const TDateTime&,
                                       int) { ++received; };
  const qint64 sentBefore = rig.Session()->Peripheral().PressureNotifications();
  QElapsedTimer clock;
  clock.start();
  ProcessEventsFor(kMeasureMs);
  const qint64 sent = rig.Session()->Peripheral().PressureNotifications() - sentBefore;
  const double seconds = clock.nsecsElapsed() / 1e9;
  std::printf("pressure notifications: %d received, %lld sent in %.1f s = %.2f / %.2f a second\n",
              received, static_cast<long long>(sent), seconds, received / seconds,
              sent / seconds);
  return ReportAtLeast("received / sent", sent > 0 ? double(received) / double(sent) : 0, 0.95);
}

}  // namespace

int main(int argc, char** argv) { return RunWithApplication(argc, argv, Measure); }
