// A command's round trip over the simulated radio (the battery asked as a command frame, its
// answer back as a command-channel notification) against the air's connection interval. The
// access layer starts one operation per pass of its queue worker (100 ms), so the bound is
// that pass and two connection events (the write's confirmation and the answer).
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "BleRig.h"
#include "KX52xx.Data.Commands.h"
#include "TestWait.h"
#include "Vek.BlueLE.h"

namespace {

constexpr int kRounds = 40;

bool Measure() {
  KX52xxSimBleOptions options;
  TBleRig rig(options);
  if (!rig.Start() || !rig.Connect() || !rig.WaitForConnectionSequence()) {
    std::fprintf(stderr, "no connection to the simulated device\n");
    return false;
  }
  const int interval = options.Air.ConnectionIntervalMs;
  int answers = 0;
  rig.Model().OnReceivedCmdAnswer = [&](TKX52xxDeviceData*, const QString&, TCmdID ACode,
                                        const QByteArray&) {
    if (ACode == kCmdBattery) ++answers;
  };
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const int before = answers;
    QElapsedTimer clock;
    clock.start();
    rig.Model().AskBattery();
    if (!WaitUntil([&] { return answers > before; }, 5000)) {
      std::fprintf(stderr, "no answer to round %d\n", i);
      return false;
    }
    times.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("command round trip: median %.1f ms, fastest %.1f ms, slowest %.1f ms over %d "
              "rounds; connection interval %d ms\n",
              median, times.front(), times.back(), kRounds, interval);
  const double bound = double(TBlueIOThread::PassMs + 2 * interval) / interval;
  return ReportAtMost("round trip / connection interval", median / interval, bound);
}

}  // namespace

int main(int argc, char** argv) { return RunWithApplication(argc, argv, Measure); }
