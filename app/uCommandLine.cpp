/*
 * Parses the program's command line with QCommandLineParser. The options are declared once and
 * shared by both Parse overloads, and --demo=MODEL is split into --demo MODEL before parsing. The
 * values are then read into a TCommandLine and checked against each other. The application
 * overload adds help and version, printing and exiting on those or on an error, while the list
 * overload returns errors through AError. FindLanguage matches a requested language against the
 * offered names.
 */
#include "uCommandLine.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

// Upper-case names; the positional model is upper-cased before it is looked up here.
const QStringList TCommandLine::DemoModels = {QStringLiteral("KX5210"), QStringLiteral("KX5211"),
                                              QStringLiteral("KX5220")};

namespace {

const QString OptDemo = QStringLiteral("demo");
const QString OptSerialPort = QStringLiteral("serial-port");
const QString OptConnect = QStringLiteral("connect");
const QString OptDataDir = QStringLiteral("data-dir");
const QString OptExportDir = QStringLiteral("export-dir");
const QString OptScreenshots = QStringLiteral("screenshots");
const QString OptBleSim = QStringLiteral("ble-sim");
const QString OptLang = QStringLiteral("lang");
const QString OptReleaseServer = QStringLiteral("release-server");

void AddOptions(QCommandLineParser& AParser) {
  AParser.setApplicationDescription(
      QStringLiteral("Sealwise: the desktop companion of the KX52xx respirator seal-check "
                     "devices."));
  AParser.addOptions({
      {OptDemo,
       QStringLiteral("Start the built-in simulated device (MODEL: KX5210, KX5211 or KX5220; "
                      "KX5210 when left out) and connect to it.")},
      {OptSerialPort, QStringLiteral("List PATH as an FTDI serial port (repeatable)."),
       QStringLiteral("PATH")},
      {OptConnect,
       QStringLiteral("Select the device whose discovery key is KEY as soon as it is listed."),
       QStringLiteral("KEY")},
      {OptDataDir,
       QStringLiteral("Use DIR as the data folder (also the environment variable "
                      "SEALWISE_DATA_DIR)."),
       QStringLiteral("DIR")},
      {OptExportDir, QStringLiteral("Use DIR as the export folder."), QStringLiteral("DIR")},
      {OptScreenshots,
       QStringLiteral("With --demo: visit every page, save one PNG per page into DIR, exit."),
       QStringLiteral("DIR")},
      {OptBleSim,
       QStringLiteral("Use the simulated radio, talking to the air at SOCKET, instead of Qt "
                      "Bluetooth."),
       QStringLiteral("SOCKET")},
      {OptLang,
       QStringLiteral("Show the window in the language NAME (as offered in the settings, e.g. "
                      "Deutsch, or its code, e.g. de) and keep it as the language setting."),
       QStringLiteral("NAME")},
      {OptReleaseServer,
       QStringLiteral("Use URL as the base address of the firmware release server (also the "
                      "environment variable SEALWISE_RELEASE_SERVER)."),
       QStringLiteral("URL")},
  });
  // The model is positional because --demo takes no value; SplitDemoValue turns the --demo=MODEL
  // form into this argument.
  AParser.addPositionalArgument(QStringLiteral("MODEL"),
                                QStringLiteral("The simulated model of --demo."),
                                QStringLiteral("[MODEL]"));
}

// "--demo=KX5220" reads as "--demo KX5220": the model is the optional value of --demo.
QStringList SplitDemoValue(const QStringList& AArguments) {
  QStringList result;
  for (const QString& argument : AArguments) {
    if (argument.startsWith(QLatin1String("--demo="))) {
      // mid(7) skips the seven characters of "--demo=", so "--demo=kx5211" becomes "--demo" and
      // "kx5211". A bare "--demo=" yields an empty model, which Validate rejects as unknown.
      result << QStringLiteral("--demo") << argument.mid(7);
    } else {
      result << argument;
    }
  }
  return result;
}

bool IsWebAddress(const QString& AAddress) {
  const QUrl url(AAddress, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString Validate(const QCommandLineParser& AParser, TCommandLine& ALine) {
  const QStringList positional = AParser.positionalArguments();
  // At most one positional argument, the model, is allowed; two or more fail before any of them is
  // checked.
  if (positional.size() > 1) return QStringLiteral("Too many arguments.");
  if (!positional.isEmpty()) {
    // This check relies on Demo already being read, which is why validation runs after all option
    // values are stored.
    if (!ALine.Demo) return QStringLiteral("A model is only given with --demo.");
    const QString model = positional.first().toUpper();
    if (!TCommandLine::DemoModels.contains(model))
      return QStringLiteral("Unknown model %1 (KX5210, KX5211 or KX5220).").arg(positional.first());
    // Stored upper-cased, so kx5220 and KX5220 both give KX5220, while the error message shows the
    // model as it was typed.
    ALine.DemoModel = model;
  }
  if (!ALine.ScreenshotsDir.isEmpty() && !ALine.Demo)
    return QStringLiteral("--screenshots needs --demo.");
  if (!ALine.ReleaseServer.isEmpty() && !IsWebAddress(ALine.ReleaseServer))
    return QStringLiteral("--release-server needs an http or https address.");
  // An empty string means the line is valid.
  return QString();
}

// Unset options read as empty strings; --serial-port may repeat, and all its values are kept in
// order.
TCommandLine Read(const QCommandLineParser& AParser, QString* AError) {
  TCommandLine line;
  line.Demo = AParser.isSet(OptDemo);
  line.SerialPorts = AParser.values(OptSerialPort);
  line.ConnectKey = AParser.value(OptConnect);
  line.DataDir = AParser.value(OptDataDir);
  line.ExportDir = AParser.value(OptExportDir);
  line.ScreenshotsDir = AParser.value(OptScreenshots);
  line.BleSimSocket = AParser.value(OptBleSim);
  line.Language = AParser.value(OptLang);
  line.ReleaseServer = AParser.value(OptReleaseServer);
  *AError = Validate(AParser, line);
  return line;
}

}  // namespace

TCommandLine TCommandLine::Parse(const QStringList& AArguments, QString* AError) {
  QCommandLineParser parser;
  AddOptions(parser);
  // On a parse failure, such as an unknown option, a default TCommandLine comes back together with
  // Qt's error text.
  if (!parser.parse(SplitDemoValue(AArguments))) {
    *AError = parser.errorText();
    return {};
  }
  return Read(parser, AError);
}

bool TCommandLine::AsksForHelpOrVersion(int argc, const char* const* argv) {
  // Compared as exact raw bytes before any application object exists, so a form such as --help=x
  // does not match.
  static const QByteArrayList answered{"-h", "--help", "--help-all", "-?", "-v", "--version"};
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) {
    if (answered.contains(QByteArray(argv[i]))) return true;
  }
  return false;
}

TCommandLine TCommandLine::Parse(const QCoreApplication& AApp) {
  QCommandLineParser parser;
  AddOptions(parser);
  parser.addHelpOption();
  // Qt's own version option would print the display name; the program's name is printed here.
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Print the version and exit."));
  parser.addOption(version);
  // process() itself prints and exits on --help or on a parse error, so only the program's own
  // version option is handled below.
  parser.process(SplitDemoValue(AApp.arguments()));
  if (parser.isSet(version)) {
    std::printf("sealwise %s\n", qPrintable(QCoreApplication::applicationVersion()));
    std::exit(0);
  }
  QString error;
  TCommandLine line = Read(parser, &error);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    // Exit code 2 marks a rejected command line, distinct from the 0 of the version answer.
    std::exit(2);
  }
  return line;
}

QString FindLanguage(const QString& AWanted, const QStringList& AOffered) {
  const QLocale byCode(AWanted);
  // Only a two-letter string that QLocale recognises counts as a code; an unknown one maps to the
  // C locale and is matched by name only.
  const bool isCode = AWanted.size() == 2 && byCode.language() != QLocale::C;
  for (const QString& offered : AOffered) {
    // Each offered name is tried first as the literal name, then, for a code, as the language's
    // native name and its English name: with de, Deutsch matches through the native name.
    if (offered.compare(AWanted, Qt::CaseInsensitive) == 0) return offered;
    if (isCode && offered.compare(byCode.nativeLanguageName(), Qt::CaseInsensitive) == 0)
      return offered;
    if (isCode && offered.compare(QLocale::languageToString(byCode.language()),
                                  Qt::CaseInsensitive) == 0)
      return offered;
  }
  // No match gives an empty string.
  return QString();
}
