/*
 * Runs one Bluetooth LE benchmark over the simulated radio and, when --device gives an address,
 * again over the platform's stack. RunBleBench parses the command line into options, and
 * MeasureSide builds a rig for each side, starts it, connects and waits through its connection
 * sequence before handing the rig to the benchmark's own Measure callback. A side that does not
 * get that far yields an unmeasured figure. With both sides measured, the benchmark's figure is
 * printed as a real-to-simulated ratio.
 */
#include "BleBench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "BenchReport.h"
#include "KX52xx.Sim.Peripheral.h"

namespace {

// The simulated side's waits are fixed here; --wait applies only to the real stack, both for
// connecting and for each answer.
constexpr int kSimulatedWaitMs = 5000;
constexpr int kSimulatedConnectMs = 20000;
constexpr int kDefaultWaitSeconds = 120;

// Returns false on any value that is not a number or not positive, so no benchmark runs with a
// zero count or wait. For example, --wait 3 gives WaitMs 3000, while --wait 0 or --wait x is
// refused.
bool ParseOptions(const TBleBench& ABench, TBleBenchOptions& AOptions) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(ABench.Description));
  parser.addHelpOption();
  const QCommandLineOption device(
      QStringLiteral("device"),
      QStringLiteral("Also measure over the platform's Bluetooth against the device at ADDRESS."),
      QStringLiteral("ADDRESS"));
  const QCommandLineOption interval(
      QStringLiteral("pressure-interval"),
      QStringLiteral("Milliseconds between the device's pressure notifications (the simulated "
                     "radio's device sends at this interval; give the real device's)."),
      QStringLiteral("MS"), QString::number(KX52xxSimPeripheral::kDefaultPressureIntervalMs));
  const QCommandLineOption count(QString::fromLatin1(ABench.CountName),
                                 QStringLiteral("How many %1 to measure.")
                                     .arg(QString::fromLatin1(ABench.CountName)),
                                 QStringLiteral("N"), QString::number(ABench.DefaultCount));
  const QCommandLineOption wait(
      QStringLiteral("wait"),
      QStringLiteral("Seconds to wait on the real stack for the connection and for each answer."),
      QStringLiteral("S"), QString::number(kDefaultWaitSeconds));
  parser.addOptions({device, interval, count, wait});
  parser.process(*QCoreApplication::instance());
  AOptions.Device = parser.value(device);
  bool ok[3] = {};
  AOptions.PressureIntervalMs = parser.value(interval).toInt(&ok[0]);
  AOptions.Count = parser.value(count).toInt(&ok[1]);
  AOptions.WaitMs = parser.value(wait).toInt(&ok[2]) * 1000;
  if (ok[0] && ok[1] && ok[2] && AOptions.PressureIntervalMs > 0 && AOptions.Count > 0 &&
      AOptions.WaitMs > 0)
    return true;
  std::fprintf(stderr, "--pressure-interval, --%s and --wait need positive numbers\n",
               ABench.CountName);
  return false;
}

// The real side gets only the device address; the simulated side gets only the pressure interval
// and keeps its other simulated options at their defaults.
std::unique_ptr<TBleRig> MakeRig(const TBleBenchOptions& AOptions, TBleSide ASide) {
  if (ASide == TBleSide::RealStack)
    return std::make_unique<TBleRig>(TBleRig::TPlatformDevice{AOptions.Device});
  KX52xxSimBleOptions simulated;
  simulated.PressureIntervalMs = AOptions.PressureIntervalMs;
  return std::make_unique<TBleRig>(simulated);
}

TBleFigure MeasureSide(const TBleBench& ABench, const TBleBenchOptions& AOptions,
                       TBleSide ASide) {
  std::printf("--- over the %s\n", SideName(ASide));
  std::fflush(stdout);
  const auto rig = MakeRig(AOptions, ASide);
  const int waitMs = ASide == TBleSide::RealStack ? AOptions.WaitMs : kSimulatedConnectMs;
  // The checks short-circuit: Connect runs only after Start succeeds, and the sequence wait only
  // after a connection.
  if (!rig->Start() || !rig->Connect(waitMs) || !rig->WaitForConnectionSequence(waitMs)) {
    const QString why = rig->ErrorString().isEmpty() ? QString() : ": " + rig->ErrorString();
    std::printf("not measured: no connection to %s through its connection sequence within "
                "%d s%s\n",
                qPrintable(rig->DeviceAddress()), waitMs / 1000, qPrintable(why));
    // An empty figure has Measured false, so RunBleBench's result and PrintComparison both treat
    // this side as missing.
    return {};
  }
  return ABench.Measure(*rig, AOptions, ASide);
}

void PrintComparison(const char* AFigure, const TBleFigure& AReal, const TBleFigure& ASimulated) {
  // Besides a missing side, a simulated value of zero or less is refused, so the ratio never
  // divides by zero.
  if (!AReal.Measured || !ASimulated.Measured || ASimulated.Value <= 0) {
    std::printf("%s: no comparison (a side was not measured)\n", AFigure);
    return;
  }
  std::printf("%s: real stack %.2f, simulated radio %.2f, real / simulated %.3f\n", AFigure,
              AReal.Value, ASimulated.Value, AReal.Value / ASimulated.Value);
}

}  // namespace

const char* SideName(TBleSide ASide) {
  return ASide == TBleSide::RealStack ? "real stack" : "simulated radio";
}

int AnswerWaitMs(const TBleBenchOptions& AOptions, TBleSide ASide) {
  return ASide == TBleSide::RealStack ? AOptions.WaitMs : kSimulatedWaitMs;
}

int RunBleBench(int argc, char** argv, const TBleBench& ABench) {
  return RunWithApplication(argc, argv, [&ABench] {
    TBleBenchOptions options;
    if (!ParseOptions(ABench, options)) return false;
    const TBleFigure simulated = MeasureSide(ABench, options, TBleSide::SimulatedRadio);
    // Without --device only the simulated side counts, and its bound must hold.
    if (options.Device.isEmpty()) return simulated.Measured && simulated.BoundMet;
    const TBleFigure real = MeasureSide(ABench, options, TBleSide::RealStack);
    PrintComparison(ABench.FigureName, real, simulated);
    std::fflush(stdout);
    // With --device, BoundMet of neither side is consulted, only whether both were measured.
    return simulated.Measured && real.Measured;
  });
}
