// Pressure notifications the application receives per second over the simulated radio, against
// those the air sends in the same time, and with --device over a real stack too (against the
// rate the device's interval gives: the real air's count is not ours to read).
#include <QElapsedTimer>
#include <cstdio>

#include "BenchReport.h"
#include "BleBench.h"
#include "TestWait.h"

namespace {

qint64 SentSoFar(TBleRig& ARig) {
  return ARig.Session() ? ARig.Session()->Peripheral().PressureNotifications() : 0;
}

TBleFigure MeasurePressureRate(TBleRig& ARig, const TBleBenchOptions& AOptions, TBleSide ASide) {
  int received = 0;
  ARig.Model().OnReceivedPressure = [&](TKX52xxDeviceData*, const QString&, const TDateTime&,
                                        int) { ++received; };
  const qint64 sentBefore = SentSoFar(ARig);
  QElapsedTimer clock;
  clock.start();
  ProcessEventsFor(AOptions.Count * 1000);
  const double seconds = clock.nsecsElapsed() / 1e9;
  ARig.Model().OnReceivedPressure = nullptr;
  const bool counted = ARig.Session() != nullptr;
  const double sentPerSecond = counted ? double(SentSoFar(ARig) - sentBefore) / seconds
                                       : 1000.0 / AOptions.PressureIntervalMs;
  const double receivedPerSecond = received / seconds;
  std::printf("pressure notifications: %d received in %.1f s = %.2f a second; the device sends "
              "%.2f a second (%s)\n",
              received, seconds, receivedPerSecond, sentPerSecond,
              counted ? "counted on the air" : "by its interval");
  const double share = sentPerSecond > 0 ? receivedPerSecond / sentPerSecond : 0;
  TBleFigure figure{true, receivedPerSecond, true};
  if (ASide == TBleSide::SimulatedRadio)
    figure.BoundMet = ReportAtLeast("received / sent", share, 0.95);
  else  // a loaded machine's timers send fewer than the interval gives
    ReportWithoutBound("received / the interval's rate", share);
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  return RunBleBench(argc, argv,
                     {"Pressure notifications received per second over the simulated radio and, "
                      "with --device, over the platform's Bluetooth.",
                      "seconds", 20, "pressure notifications received a second",
                      MeasurePressureRate});
}
