#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "BleRig.h"

// What a Bluetooth LE benchmark runs against: the simulated radio always, and with --device the
// platform's Bluetooth (Qt Bluetooth) against a device at that address, so the same measurement
// runs over a real stack and the two figures can be compared.
struct TBleBenchOptions {
  QString Device;              // empty: the simulated radio only
  int PressureIntervalMs = 0;  // the device's milliseconds between pressure notifications
  int Count = 0;               // rounds or seconds, as the benchmark says
  int WaitMs = 0;              // longest wait for the connection or one answer on the real stack
};

enum class TBleSide { SimulatedRadio, RealStack };

// A measured figure on one side and whether its bound holds there (the real stack has none).
struct TBleFigure {
  bool Measured = false;
  double Value = 0;
  bool BoundMet = true;
};

using TBleMeasure = std::function<TBleFigure(TBleRig&, const TBleBenchOptions&, TBleSide)>;

struct TBleBench {
  const char* Description;  // for --help
  const char* CountName;    // "rounds" or "seconds"
  int DefaultCount;
  const char* FigureName;   // the compared figure, e.g. "round trip median (ms)"
  TBleMeasure Measure;
};

// Parses the options, measures over the simulated radio and, with --device, over the real stack,
// then prints "<figure>: real stack X, simulated radio Y, real / simulated Z". Exit code 0 when
// the simulated radio met its bound, or with --device when both sides were measured (the real
// stack runs on machines the bounds were not made for, so they are printed, not enforced).
int RunBleBench(int argc, char** argv, const TBleBench& ABench);

// Milliseconds the side waits for one answer: the simulated radio's few seconds, or --wait.
int AnswerWaitMs(const TBleBenchOptions& AOptions, TBleSide ASide);
const char* SideName(TBleSide ASide);
