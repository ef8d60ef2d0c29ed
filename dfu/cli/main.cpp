// sealwise-dfu: writes a firmware release package into a KX52xx bootloader over Bluetooth LE
// (or the simulated radio) with the same transfer code as the application. State texts go to
// the standard output as lines, with a progress bar redrawn in place on a terminal and plain
// progress lines otherwise. Exit status 0 when the update is done, 1 on any failure, whose text
// goes to the standard error. Running it again after a failure resumes the transfer.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "KX52xx.SecureDFU.h"
#include "Vek.SimRadio.h"

namespace {

constexpr int BarWidth = 40;

// Shows the transfer's events: a bar redrawn in place on a terminal, else a line per percent.
class TConsoleView {
 public:
  explicit TConsoleView(bool ATerminal) : FTerminal(ATerminal) {}

  void State(const QString& AText) {
    if (AText.isEmpty()) return;
    EndBar();
    std::printf("%s\n", qPrintable(AText));
    std::fflush(stdout);
  }

  void Progress(quint32 ACurrent, quint32 ATotal, double APercents) {
    if (FTerminal) {
      const int filled = qBound(0, int(APercents * BarWidth / 100.0), BarWidth);
      std::printf("\r[%s%s] %6.2f%% (%u/%u)", QByteArray(filled, '#').constData(),
                  QByteArray(BarWidth - filled, ' ').constData(), APercents, ACurrent, ATotal);
      FBarShown = true;
    } else {
      const int percent = int(APercents);
      if (percent == FLastPercent) return;
      FLastPercent = percent;
      std::printf("Progress: %d%% (%u/%u)\n", percent, ACurrent, ATotal);
    }
    std::fflush(stdout);
  }

  void EndBar() {
    if (!FBarShown) return;
    std::printf("\n");
    FBarShown = false;
  }

 private:
  const bool FTerminal;
  bool FBarShown = false;
  int FLastPercent = -1;
};

int Fail(TConsoleView& AView, const QString& AText) {
  AView.EndBar();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", qPrintable(AText));
  return 1;
}

// The steps in the firmware page's order, stopping at the first false result.
int Update(TSecureDFU& ADfu, TConsoleView& AView, const QString& APackage,
           const QString& ATarget, bool AByName) {
  QString lastState;
  QObject::connect(&ADfu, &TSecureDFU::OnStateChanged, [&](TDFUState, const QString& AText) {
    lastState = AText;
    AView.State(AText);
  });
  QObject::connect(&ADfu, &TSecureDFU::OnProgress,
                   [&](quint32 ACurrent, quint32 ATotal, double APercents) {
                     AView.Progress(ACurrent, ATotal, APercents);
                   });
  try {
    if (!ADfu.LoadZipFile(APackage))
      return Fail(AView, QStringLiteral("The package %1 holds no init packet or no image.")
                             .arg(APackage));
    if (!ADfu.Connect(ATarget, AByName))
      return Fail(AView, QStringLiteral("No bootloader %1 could be connected.").arg(ATarget));
    if (!ADfu.SendInitPacket() || !ADfu.SendFirmware()) return Fail(AView, lastState);
  } catch (const ERemoteDfuException& error) {
    return Fail(AView, QStringLiteral("%1 (%2)").arg(
                           error.Message(), ERemoteDfuException::GetErrorCodeAsString(error.ErrCode())));
  } catch (const ESealwiseError& error) {
    return Fail(AView, error.Message());
  }
  AView.EndBar();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("sealwise-dfu"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Writes a firmware release package into a KX52xx device in its bootloader (DFU mode). "
      "Running it again after an interrupted update resumes it."));
  parser.addHelpOption();
  parser.addOptions({
      {QStringLiteral("ble-sim"),
       QStringLiteral("Use the simulated radio, talking to the air at SOCKET."),
       QStringLiteral("SOCKET")},
      {QStringLiteral("address"), QStringLiteral("The bootloader's Bluetooth address."),
       QStringLiteral("ADDRESS")},
      {QStringLiteral("name"), QStringLiteral("The bootloader's advertised name (Dfu_KX5xxx)."),
       QStringLiteral("NAME")},
  });
  parser.addPositionalArgument(QStringLiteral("PACKAGE.zip"),
                               QStringLiteral("The firmware release package."));
  parser.process(app);

  TConsoleView view(isatty(fileno(stdout)) != 0);
  const bool byAddress = parser.isSet(QStringLiteral("address"));
  const bool byName = parser.isSet(QStringLiteral("name"));
  if (byAddress == byName || parser.positionalArguments().size() != 1)
    return Fail(view, QStringLiteral("Give --address ADDRESS or --name NAME, and one package "
                                     "(see --help)."));
  const QString target = parser.value(byName ? QStringLiteral("name") : QStringLiteral("address"));

  std::unique_ptr<TBlueCentral> central;
  try {
    central = parser.isSet(QStringLiteral("ble-sim"))
                  ? std::make_unique<TSimRadioCentral>(parser.value(QStringLiteral("ble-sim")))
                  : CreateBlueCentral();
  } catch (const ESealwiseError& error) {
    return Fail(view, error.Message());
  }
  TSecureDFU dfu(std::move(central));
  const int status = Update(dfu, view, parser.positionalArguments().first(), target, byName);
  dfu.Disconnect();
  return status;
}
