// The programs' --version and --help, run as a user runs them: from a terminal without a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Name must be the first word the program prints for --version. With its hyphens dropped, it is
// also the suffix of the test's name. Path is appended to SEALWISE_BINARY_DIR and a slash.
struct TProgramCase {
  const char* Name;
  const char* Path;  // below the build folder
};

struct TRun {
  // Stays -1 when the run hung or crashed, so every exit-code check fails then.
  int ExitCode = -1;
  QByteArray Output;
};

TRun RunProgram(const TProgramCase& AProgram, const QString& AOption) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child gets the test runner's environment minus these three, so no display or platform
  // choice reaches it.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    environment.remove(QString::fromLatin1(name));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(SEALWISE_BINARY_DIR "/") + AProgram.Path, {AOption});
  // After 60 s without an end, or on a crash, the child is killed and given 3 s to go, and an
  // empty TRun is returned.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished(3000);
    return {};
  }
  return {process.exitCode(), process.readAllStandardOutput()};
}

class TVersionOptionTest : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(TVersionOptionTest, PrintsTheProgramsNameAndTheBuildsVersionAndEndsWell) {
  const TRun run = RunProgram(GetParam(), QStringLiteral("--version"));
  EXPECT_EQ(run.ExitCode, 0);
  // An exact match: for sealwise, standard output must be "sealwise ", the build's version and one
  // newline; standard error is not read.
  EXPECT_EQ(run.Output, QByteArray(GetParam().Name) + " " SEALWISE_VERSION "\n");
}

TEST_P(TVersionOptionTest, TheHelpListsIt) {
  const TRun run = RunProgram(GetParam(), QStringLiteral("--help"));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Output.contains("--version")) << run.Output.constData();
}

INSTANTIATE_TEST_SUITE_P(Programs, TVersionOptionTest,
                         ::testing::Values(TProgramCase{"sealwise", "app/sealwise"},
                                           TProgramCase{"kx52xx-sim", "sim/kx52xx-sim"}),
                         [](const auto& info) {
                           // Test names take only letters, digits and underscores, so "kx52xx-sim"
                           // becomes kx52xxsim.
                           return QString::fromLatin1(info.param.Name)
                               .remove(QLatin1Char('-'))
                               .toStdString();
                         });

}  // namespace
