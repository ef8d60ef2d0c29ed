// kx52xx-sim: one simulated KX52xx device on a new pseudo-terminal. The first line of the
// standard output is the path to open as the device's serial port (the terminal, or the
// symbolic link given with --link).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <optional>

#include "KX52xx.Sim.BleCommand.h"
#include <QCryptographicHash>

#include "KX52xx.Sim.BluezSession.h"
#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.Session.h"

namespace {

// Either Options is set, or it is empty and Error says why; Fail builds the second form.
struct TParsed {
  std::optional<KX52xxSimOptions> Options;
  QString Error;
};

// Accepts 0 to 1 inclusive; text that is not a whole number, such as "0.5x", or a value such as
// 1.5 or -0.1 gives nullopt.
std::optional<double> Fraction(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || value < 0 || value > 1) return std::nullopt;
  return value;
}

TParsed Fail(const QString& error) { return {std::nullopt, error}; }

// A USB packet is never larger than one read block.
constexpr int kMaxChunkBytes = 4096;

// Fills the options shared by every transport from the parsed command line; the first bad value
// returns its message and nothing after it is read. Options with a default in AddOptions always
// have a value, so only the ones without one are tested with isSet.
TParsed ParseOptions(const QCommandLineParser& parser) {
  KX52xxSimOptions options;
  const std::optional<KX52xxSimModel> model = ParseModel(parser.value(QStringLiteral("model")));
  if (!model) return Fail(QStringLiteral("unknown model: %1").arg(parser.value("model")));
  options.Device.Model = *model;
  // Set only when given, so the device config keeps its own user part otherwise.
  if (parser.isSet(QStringLiteral("name"))) options.Device.UserPart = parser.value("name");
  options.Device.SerialNumber = parser.value(QStringLiteral("serial"));
  bool ok = false;
  // A count that is not a number or is negative, such as "-1", is refused.
  options.Device.HistoryCount = parser.value(QStringLiteral("history")).toInt(&ok);
  if (!ok || options.Device.HistoryCount < 0)
    return Fail(QStringLiteral("--history needs a count of 0 or more"));
  const std::optional<KX52xxSimScenarioKind> scenario =
      ParseScenario(parser.value(QStringLiteral("scenario")));
  if (!scenario) return Fail(QStringLiteral("unknown scenario: %1").arg(parser.value("scenario")));
  options.Scenario = *scenario;
  const std::optional<double> corrupt = Fraction(parser.value(QStringLiteral("corrupt")));
  const std::optional<double> drop = Fraction(parser.value(QStringLiteral("drop")));
  // Both fractions share one message, whichever of them is out of range.
  if (!corrupt || !drop) return Fail(QStringLiteral("fractions lie between 0 and 1"));
  options.Faults.CorruptFraction = *corrupt;
  options.Faults.DropAnswerFraction = *drop;
  // Without the option UnplugAfterMs keeps -1, never unplugging. Seconds become whole milliseconds
  // by truncation: 1.5 gives 1500, 0.0004 gives 0.
  if (parser.isSet(QStringLiteral("unplug-after"))) {
    const double seconds = parser.value(QStringLiteral("unplug-after")).toDouble(&ok);
    if (!ok || seconds < 0) return Fail(QStringLiteral("--unplug-after needs seconds"));
    options.Faults.UnplugAfterMs = static_cast<int>(seconds * 1000);
  }
  // Without the option ChunkBytes stays 0 and every frame leaves whole; when given it must lie in
  // 1 to kMaxChunkBytes.
  if (parser.isSet(QStringLiteral("chunk"))) {
    options.Faults.ChunkBytes = parser.value(QStringLiteral("chunk")).toInt(&ok);
    if (!ok || options.Faults.ChunkBytes < 1 || options.Faults.ChunkBytes > kMaxChunkBytes)
      return Fail(
          QStringLiteral("--chunk needs a packet size of 1 to %1 bytes").arg(kMaxChunkBytes));
  }
  options.LinkPath = parser.value(QStringLiteral("link"));
  // Refused without --link, since the application can only find the new terminal through the link,
  // which is also the path printed.
  if (parser.isSet(QStringLiteral("replug-after"))) {
    const double seconds = parser.value(QStringLiteral("replug-after")).toDouble(&ok);
    if (!ok || seconds < 0) return Fail(QStringLiteral("--replug-after needs seconds"));
    if (options.LinkPath.isEmpty())
      return Fail(QStringLiteral("--replug-after needs --link: a new terminal has a new path"));
    options.Faults.ReplugAfterMs = static_cast<int>(seconds * 1000);
  }
  // A flag with no value: pacing is on unless it is given.
  options.LineRate = !parser.isSet(QStringLiteral("no-line-rate"));
  // The default is 1; anything toUInt cannot read as an unsigned number, such as "-1", is refused.
  options.Device.Seed = parser.value(QStringLiteral("seed")).toUInt(&ok);
  if (!ok) return Fail(QStringLiteral("--seed needs a number"));
  return {options, {}};
}

// Options with a fourth entry get that default; the ones with only a name and a description, like
// no-line-rate, are flags without a value.
void AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Serves one simulated KX52xx device on a new pseudo-terminal and prints the terminal's "
      "path on the first line. Runs until killed or unplugged."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({
      {QStringLiteral("model"), QStringLiteral("KX5210, KX5211 or KX5220."),
       QStringLiteral("MODEL"), QStringLiteral("KX5210")},
      {QStringLiteral("name"), QStringLiteral("User part of the device name (9 characters)."),
       QStringLiteral("TEXT")},
      {QStringLiteral("serial"), QStringLiteral("Serial number."), QStringLiteral("TEXT")},
      {QStringLiteral("history"), QStringLiteral("Number of stored history records."),
       QStringLiteral("N"), QStringLiteral("12")},
      {QStringLiteral("scenario"),
       QStringLiteral("idle, breathing, sealcheck-pass, sealcheck-fail or alerts."),
       QStringLiteral("NAME"), QStringLiteral("idle")},
      {QStringLiteral("corrupt"), QStringLiteral("Share of bytes corrupted on the line."),
       QStringLiteral("FRACTION"), QStringLiteral("0")},
      {QStringLiteral("drop"), QStringLiteral("Share of answers never sent."),
       QStringLiteral("FRACTION"), QStringLiteral("0")},
      {QStringLiteral("unplug-after"), QStringLiteral("Unplug the device after this long."),
       QStringLiteral("SECONDS")},
      {QStringLiteral("chunk"),
       QStringLiteral("Send in USB packets of this size, a short one after 16 ms, as an FTDI "
                      "converter does (62)."),
       QStringLiteral("BYTES")},
      {QStringLiteral("link"),
       QStringLiteral("Serve also under this symbolic link, which follows a re-plugged terminal; "
                      "printed instead of the terminal."),
       QStringLiteral("PATH")},
      {QStringLiteral("replug-after"),
       QStringLiteral("Pull the cable after this long and plug a new terminal in under --link."),
       QStringLiteral("SECONDS")},
      {QStringLiteral("no-line-rate"), QStringLiteral("Do not pace the line at 115200 baud.")},
      {QStringLiteral("seed"), QStringLiteral("Seed of the noise and the stored records."),
       QStringLiteral("N"), QStringLiteral("1")},
  });
}

// The first output line is the air's socket path; the bootloader's address follows when the
// device starts in it.
int ServeBle(QCoreApplication& app, const QCommandLineParser& parser,
             const KX52xxSimOptions& shared) {
  // Exit code 2 for bad BLE options, 1 when the session cannot start, otherwise whatever the event
  // loop returns. The socket path is printed only after Start succeeds.
  QTextStream err(stderr);
  QString error;
  const std::optional<KX52xxSimBleOptions> options = ParseBleOptions(parser, shared, &error);
  if (!options) {
    err << "kx52xx-sim: " << error << Qt::endl;
    return 2;
  }
  KX52xxSimBleSession session(*options);
  if (!session.Start(BleSocketPath(parser))) {
    err << "kx52xx-sim: " << session.ErrorString() << Qt::endl;
    return 1;
  }
  QTextStream out(stdout);
  out << session.SocketPath() << Qt::endl;
  // The second line appears only when the session starts in its bootloader, so a reader must not
  // wait for it otherwise.
  if (session.InBootloader()) out << session.BootloaderAddress() << Qt::endl;
  return app.exec();
}

// Each option name is written once here and used by both AddBluezOptions and the readers, so the
// two cannot disagree on a spelling.
const QString OptBluez = QStringLiteral("bluez");
const QString OptReadvertise = QStringLiteral("readvertise");
const QString OptPressureInterval = QStringLiteral("pressure-interval");
const QString OptBootloaderAdapter = QStringLiteral("bootloader-adapter");
const QString OptBootloaderHci = QStringLiteral("bootloader-hci");
const QString OptHci = QStringLiteral("hci");
const QString OptWritePackage = QStringLiteral("write-package");
const QString OptPackageRevision = QStringLiteral("package-revision");
const QString OptPackageSize = QStringLiteral("package-size");

void AddBluezOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {OptBluez,
       QStringLiteral("Serve the device as a real Bluetooth LE peripheral through BlueZ on this "
                      "local adapter (for example hci1)."),
       QStringLiteral("ADAPTER")},
      {OptReadvertise,
       QStringLiteral("With --bluez: a new advertisement every MS milliseconds (0: one), for "
                      "emulated controllers that report an advertisement only once."),
       QStringLiteral("MS"), QStringLiteral("0")},
      {OptPressureInterval,
       QStringLiteral("With --bluez: milliseconds between pressure notifications (a slow "
                      "emulated link cannot carry the device's own rate)."),
       QStringLiteral("MS"), QString::number(KX52xxSimPeripheral::kDefaultPressureIntervalMs)},
      {OptBootloaderAdapter,
       QStringLiteral("With --bluez: the local adapter that serves the bootloader (a real "
                      "device's bootloader advertises under its address plus one; default: the "
                      "device's adapter). The output names addresses from --address."),
       QStringLiteral("ADAPTER")},
      {OptBootloaderHci,
       QStringLiteral("With --bluez: serve the bootloader on this local controller under its own "
                      "address, the device's plus one (from --address), as a real device does: "
                      "the controller is taken from BlueZ through a raw HCI user channel while "
                      "the bootloader runs (power it off in BlueZ first; needs CAP_NET_ADMIN)."),
       QStringLiteral("ADAPTER")},
      {OptHci,
       QStringLiteral("Instead of --bluez: serve the device under its own --address (a real "
                      "device's is random static, for example D4:52:10:5E:A1:01) on this local "
                      "controller, taken from BlueZ as --bootloader-hci takes its bootloader's, "
                      "which it needs."),
       QStringLiteral("ADAPTER")},
      {OptWritePackage,
       QStringLiteral("Write a firmware release package of --package-revision and "
                      "--package-size to PATH, print its image's SHA-256 and size, and exit."),
       QStringLiteral("PATH")},
      {OptPackageRevision, QStringLiteral("With --write-package: the firmware revision."),
       QStringLiteral("REVISION"), QStringLiteral("2.5")},
      {OptPackageSize, QStringLiteral("With --write-package: the image size."),
       QStringLiteral("BYTES"), QStringLiteral("20000")},
  });
}

// What the image holds, for a check against what a bootloader received.
QString ImageDigest(const QByteArray& image) {
  // The hex SHA-256 of the image, a space and its size in bytes, the same form on standard output
  // and in the "image:" line, so the two can be compared as text.
  return QStringLiteral("%1 %2")
      .arg(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()))
      .arg(image.size());
}

// Runs before ParseOptions in main, so the USB and shared options are not checked here. Exit 2
// when the size is not a number or the package is not valid, 1 when writing fails, 0 after
// printing the digest.
int WritePackage(const QCommandLineParser& parser) {
  QTextStream err(stderr);
  KX52xxSimFirmwarePackage package;
  package.Revision = parser.value(OptPackageRevision);
  bool ok = false;
  package.ImageSize = parser.value(OptPackageSize).toLongLong(&ok);
  // ok is false when the size is not a number; IsValid judges the revision and size together.
  if (!ok || !package.IsValid()) {
    err << "kx52xx-sim: no package of revision " << package.Revision << " and "
        << parser.value(OptPackageSize) << " bytes can be made" << Qt::endl;
    return 2;
  }
  QString error;
  if (!package.Write(parser.value(OptWritePackage), &error)) {
    err << "kx52xx-sim: " << error << Qt::endl;
    return 1;
  }
  QTextStream(stdout) << ImageDigest(package.Image()) << Qt::endl;
  return 0;
}

// An output line names the adapter and the advertised name each time BlueZ serves one of the
// device's peripherals (the first one: the device, or its bootloader with --bootloader). The
// standard error tells the links, the restarts and the image the bootloader activated.
int ServeBluez(QCoreApplication& app, const QCommandLineParser& parser,
               const KX52xxSimOptions& shared) {
  // Checks the BlueZ options, builds the session with one host kind for the device and one for its
  // bootloader, and wires its signals to standard output and error before starting. Bad options
  // exit with 2 before any host is built.
  QTextStream err(stderr);
  QString error;
  std::optional<KX52xxSimBleOptions> options = ParseBleOptions(parser, shared, &error);
  if (!options) {
    err << "kx52xx-sim: " << error << Qt::endl;
    return 2;
  }
  bool ok = false;
  // 0 is allowed and means a single advertisement.
  const int readvertiseMs = parser.value(OptReadvertise).toInt(&ok);
  if (!ok || readvertiseMs < 0) {
    err << "kx52xx-sim: --readvertise needs milliseconds (0 or more)" << Qt::endl;
    return 2;
  }
  // Stored into the BLE options after ParseBleOptions filled them, so this value wins over
  // whatever it set.
  options->PressureIntervalMs = parser.value(OptPressureInterval).toInt(&ok);
  if (!ok || options->PressureIntervalMs < 1) {
    err << "kx52xx-sim: --pressure-interval needs milliseconds (1 or more)" << Qt::endl;
    return 2;
  }
  if (parser.isSet(OptBootloaderAdapter) && parser.isSet(OptBootloaderHci)) {
    err << "kx52xx-sim: --bootloader-adapter and --bootloader-hci exclude each other" << Qt::endl;
    return 2;
  }
  // --hci replaces --bluez and needs --bootloader-hci; either mistake gets the same message.
  const bool deviceOwnAddress = parser.isSet(OptHci);
  if (deviceOwnAddress && (parser.isSet(OptBluez) || !parser.isSet(OptBootloaderHci))) {
    err << "kx52xx-sim: --hci goes without --bluez and with --bootloader-hci" << Qt::endl;
    return 2;
  }
  using THost = KX52xxSimBluezSession::THost;
  // The device's adapter comes from --hci when given, otherwise from --bluez.
  const QString adapter = parser.value(deviceOwnAddress ? OptHci : OptBluez);
  const bool bootloaderOwnAddress = parser.isSet(OptBootloaderHci);
  // The bootloader shares the device's adapter unless one of the two bootloader options names
  // another; the check above lets at most one of them be set.
  QString bootloaderAdapter = adapter;
  if (bootloaderOwnAddress) bootloaderAdapter = parser.value(OptBootloaderHci);
  if (parser.isSet(OptBootloaderAdapter)) bootloaderAdapter = parser.value(OptBootloaderAdapter);
  KX52xxSimBluezSession bluez(*options, adapter,
                              deviceOwnAddress ? THost::OwnAddress : THost::Bluez,
                              bootloaderAdapter,
                              bootloaderOwnAddress ? THost::OwnAddress : THost::Bluez);
  bluez.SetReadvertiseMs(readvertiseMs);
  KX52xxSimBleSession& session = bluez.Session();
  // Prints one line each time a host registers, so a re-registration prints again.
  const auto announce = [](const QString& name, KX52xxSimGattServer& server) {
    QTextStream(stdout) << name << ' ' << server.Name() << Qt::endl;
  };
  // The lambdas capture locals by reference; they stay valid because app.exec runs before this
  // function returns.
  QObject::connect(&bluez.DeviceHost(), &KX52xxSimHost::Registered, &app,
                   [&] { announce(adapter, session.Peripheral()); });
  QObject::connect(&bluez.BootloaderHost(), &KX52xxSimHost::Registered, &app,
                   [&] { announce(bootloaderAdapter, session.DfuPeripheral()); });
  // Queued: a host that fails at once fails before the event loop runs.
  QObject::connect(
      &bluez, &KX52xxSimBluezSession::Failed, &app,
      [&](const QString& error) {
        // app.exit(1) makes app.exec below return 1, which becomes the exit code.
        err << "kx52xx-sim: " << error << Qt::endl;
        app.exit(1);
      },
      Qt::QueuedConnection);
  // The same logging for both hosts, so a central's connects and disconnects show whichever
  // peripheral it reached.
  for (KX52xxSimHost* host : {&bluez.DeviceHost(), &bluez.BootloaderHost()}) {
    QObject::connect(host, &KX52xxSimHost::CentralConnected, &app,
                     [&](const QString& central) { err << "connected: " << central << Qt::endl; });
    QObject::connect(host, &KX52xxSimHost::CentralDisconnected, &app,
                     [&](const QString& central) { err << "disconnected: " << central << Qt::endl; });
  }
  QObject::connect(&session, &KX52xxSimBleSession::BootloaderEntered, &app,
                   [&](const QString& address) { err << "bootloader: " << address << Qt::endl; });
  QObject::connect(&session, &KX52xxSimBleSession::ImageActivated, &app,
                   [&](const QByteArray& image) { err << "image: " << ImageDigest(image) << Qt::endl; });
  QObject::connect(&session, &KX52xxSimBleSession::NormalModeBack, &app,
                   [&](const QString& revision) { err << "normal mode: " << revision << Qt::endl; });
  // Started only after every connection is made, so signals emitted during Start already reach
  // them.
  bluez.Start();
  return app.exec();
}

}  // namespace

// Picks one mode in order: writing a package, then Bluetooth LE, then BlueZ, then the USB terminal
// by default. Each mode's return value becomes the exit code: 2 for bad options, 1 for a failed
// start.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kx52xx-sim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SEALWISE_VERSION));
  QCommandLineParser parser;
  AddOptions(parser);
  AddBleOptions(parser);
  AddBluezOptions(parser);
  // process itself handles --help, --version and unknown options, exiting before any mode is
  // chosen.
  parser.process(app);
  // Checked before ParseOptions, so a bad value among the other options does not stop a package
  // from being written.
  if (parser.isSet(OptWritePackage)) return WritePackage(parser);
  QTextStream err(stderr);
  // Parsed for every serving mode, since the BLE and BlueZ modes build on these shared options.
  const TParsed parsed = ParseOptions(parser);
  if (!parsed.Options) {
    err << "kx52xx-sim: " << parsed.Error << Qt::endl;
    return 2;
  }
  // BLE is tested first, so it takes precedence when --bluez or --hci is also given.
  if (BleRequested(parser)) return ServeBle(app, parser, *parsed.Options);
  if (parser.isSet(OptBluez) || parser.isSet(OptHci))
    return ServeBluez(app, parser, *parsed.Options);
  // Lives on main's stack until app.exec returns, as the server's terminal must.
  KX52xxSimUsbSession session(*parsed.Options);
  if (!session.Start()) {
    err << "kx52xx-sim: " << session.ErrorString() << Qt::endl;
    return 1;
  }
  // Unplugging the device ends the event loop, so the process exits with exec's result, 0.
  QObject::connect(&session.Server(), &KX52xxSimSerialServer::Unplugged, &app,
                   &QCoreApplication::quit);
  QTextStream out(stdout);
  // With --link the link is printed, since it stays valid across a re-plug while the terminal's
  // own path does not.
  const QString path = parsed.Options->LinkPath.isEmpty() ? session.SlavePath()
                                                          : parsed.Options->LinkPath;
  out << path << Qt::endl;  // endl flushes: a reader waits for this line
  return app.exec();
}
