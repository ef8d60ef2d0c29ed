/*
 * Prints measured figures beside their bounds, flushing after each line, and runs a benchmark body
 * inside a QApplication, turning its boolean result into the exit code.
 */
#include "BenchReport.h"

#include <QApplication>
#include <cstdio>

namespace {

bool Report(const char* what, double ratio, const char* relation, double bound, bool met) {
  std::printf("%s: %.3f (bound: %s %.3f) %s\n", what, ratio, relation, bound,
              met ? "met" : "NOT MET");
  std::fflush(stdout);
  return met;
}

}  // namespace

bool ReportAtMost(const char* what, double ratio, double bound) {
  // A ratio equal to the bound counts as met, here and in ReportAtLeast.
  return Report(what, ratio, "at most", bound, ratio <= bound);
}

bool ReportAtLeast(const char* what, double ratio, double bound) {
  return Report(what, ratio, "at least", bound, ratio >= bound);
}

void ReportWithoutBound(const char* what, double ratio) {
  std::printf("%s: %.3f (no bound)\n", what, ratio);
  std::fflush(stdout);
}

int RunWithApplication(int argc, char** argv, const std::function<bool()>& body) {
  // A platform already set in the environment is kept; only when none is set does it default to
  // offscreen, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return body() ? 0 : 1;
}
