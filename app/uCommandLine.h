#pragma once
#include <QString>
#include <QStringList>

class QCoreApplication;

// The program's own options (Qt's own, such as -platform, are taken by the application object
// before these are read).
struct TCommandLine {
  bool Demo = false;
  QString DemoModel = QStringLiteral("KX5210");
  QStringList SerialPorts;
  QString ConnectKey;
  QString DataDir;
  QString ExportDir;
  QString ScreenshotsDir;
  QString ReleaseServer;  // base address of the firmware release server; empty: the built-in one
  QString BleSimSocket;  // the air of the simulated radio, instead of Qt Bluetooth
  QString Language;  // as given: a language's name or its two-letter code

  // Parses the application's arguments; --help and --version print and end the program, and
  // so does an invalid command line (with a message and exit code 2).
  static TCommandLine Parse(const QCoreApplication& AApp);
  // The same rules over a plain argument list (the program name first); an invalid line gives
  // its message in AError.
  static TCommandLine Parse(const QStringList& AArguments, QString* AError);
  // Whether an argument asks for the help or the version (-h, --help, --help-all, -v, --version),
  // which are answered without a window system.
  static bool AsksForHelpOrVersion(int argc, const char* const* argv);

  static const QStringList DemoModels;
};

// The offered language that AWanted names: its name in any letter case, or its two-letter
// code (de names Deutsch, fr names Français); empty when none.
QString FindLanguage(const QString& AWanted, const QStringList& AOffered);
