// A command's round trip (the battery asked as a command frame, its answer back as a
// command-channel notification) over the simulated radio against the air's connection interval,
// and with --device over a real stack too. The access layer starts one operation per pass of
// its queue worker (100 ms), so the simulated radio's bound is that pass and two connection
// events (the write's confirmation and the answer).
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchReport.h"
#include "BleBench.h"
#include "KX52xx.Data.Commands.h"
#include "KX52xx.Sim.Air.h"
#include "TestWait.h"
#include "Vek.BlueLE.h"

namespace {

// Milliseconds of each answered round, in order; stops at the first unanswered one.
std::vector<double> AskBatteryRounds(TBleRig& ARig, int ARounds, int AWaitMs) {
  int answers = 0;
  ARig.Model().OnReceivedCmdAnswer = [&](TKX52xxDeviceData*, const QString&, TCmdID ACode,
                                         const QByteArray&) {
    if (ACode == kCmdBattery) ++answers;
  };
  std::vector<double> times;
  for (int i = 0; i < ARounds; ++i) {
    const int before = answers;
    QElapsedTimer clock;
    clock.start();
    ARig.Model().AskBattery();
    if (!WaitUntil([&] { return answers > before; }, AWaitMs)) {
      std::printf("no answer to round %d within %d s\n", i, AWaitMs / 1000);
      break;
    }
    times.push_back(clock.nsecsElapsed() / 1e6);
  }
  ARig.Model().OnReceivedCmdAnswer = nullptr;
  return times;
}

TBleFigure MeasureRoundTrip(TBleRig& ARig, const TBleBenchOptions& AOptions, TBleSide ASide) {
  std::vector<double> times = AskBatteryRounds(ARig, AOptions.Count, AnswerWaitMs(AOptions, ASide));
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("command round trip: median %.1f ms, fastest %.1f ms, slowest %.1f ms over %zu of "
              "%d rounds\n",
              median, times.front(), times.back(), times.size(), AOptions.Count);
  TBleFigure figure{true, median, true};
  if (ASide == TBleSide::SimulatedRadio) {
    // The rig's air has the default connection interval.
    const int interval = KX52xxSimAirOptions().ConnectionIntervalMs;
    const double bound = double(TBlueIOThread::PassMs + 2 * interval) / interval;
    std::printf("connection interval %d ms\n", interval);
    figure.BoundMet = ReportAtMost("round trip / connection interval", median / interval, bound);
  }
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBleBench(argc, argv,
                     {"A command's round trip over the simulated radio and, with --device, over "
                      "the platform's Bluetooth.",
                      "rounds", 40, "round trip median (ms)", MeasureRoundTrip});
}
