// sealwise: the desktop companion of the KX52xx respirator seal-check devices.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "KX52xx.UpdateInfo.h"
#include "SealwiseError.h"
#include "TGlobals.Paths.h"
#include "Vek.ComPort.h"
#include "Vek.Lang.h"
#include "Vek.PageControl.h"
#include "pages/uPageConnecting.h"
#include "uBluetooth.h"
#include "uCommandLine.h"
#include "uConfiguration.h"
#include "uDemo.h"
#include "uDemoAir.h"
#include "uDemoRelease.h"
#include "uDemoUpdate.h"
#include "uMain.h"
#include "uScreenshots.h"
#include "uWindowObjects.h"

namespace {

void ApplyFolders(const TCommandLine& ALine) {
  if (!ALine.DataDir.isEmpty()) TGlobals::SetDataFolderOverride(ALine.DataDir);
  if (!ALine.ExportDir.isEmpty()) TGlobals::SetExportFolderOverride(ALine.ExportDir);
  for (const QString& port : ALine.SerialPorts) TComPortDevices::AddExtraPort(port);
}

// The option wins over the environment; neither leaves the built-in release server, or the
// demonstration's own one.
void ApplyReleaseServer(const TCommandLine& ALine, const QString& ADemoServer) {
  QString server = ALine.ReleaseServer.isEmpty() ? qEnvironmentVariable("SEALWISE_RELEASE_SERVER")
                                                 : ALine.ReleaseServer;
  if (server.isEmpty()) server = ADemoServer;
  TUpdateInfo::SetReleaseServer(server);
}

int Fail(const QString& AMessage) {
  std::fprintf(stderr, "sealwise: %s\n", qPrintable(AMessage));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version need no window system, so they work without a display too.
  if (TCommandLine::AsksForHelpOrVersion(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sealwise"));
  QApplication::setApplicationVersion(QStringLiteral(SEALWISE_VERSION));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const TCommandLine line = TCommandLine::Parse(app);
  ApplyFolders(line);

  try {
    Configuration = std::make_unique<TConfiguration>(TGlobals::GetConfigFilePath());
  } catch (const ESealwiseError& error) {
    return Fail(error.Message());
  }
  Lng = std::make_unique<TLng>();

  // Declared before the window: the window's USB link lets go of the terminal first.
  TDemoDevice demo;
  if (line.Demo && !demo.Start(line.DemoModel))
    return Fail(QStringLiteral("the simulated device did not start: %1").arg(demo.ErrorString()));
  // The demonstration device is offered over Bluetooth LE as well, unless another air is named.
  TDemoAir demoAir;
  if (line.Demo && line.BleSimSocket.isEmpty() && !demoAir.Start(line.DemoModel))
    return Fail(QStringLiteral("the simulated air did not start: %1").arg(demoAir.ErrorString()));
  TDemoReleases demoReleases;
  if (line.Demo && !demoReleases.Start(line.DemoModel))
    return Fail(QStringLiteral("the demonstration's release server did not start: %1")
                    .arg(demoReleases.ErrorString()));
  ApplyReleaseServer(line, demoReleases.BaseUrl());
  const QString airSocket = line.BleSimSocket.isEmpty() ? demoAir.SocketPath() : line.BleSimSocket;
  if (!airSocket.isEmpty()) TBluetooth::UseSimulatedRadio(airSocket);
  TBluetooth::CollectNoBluetoothNotice();
  const bool screenshots = !line.ScreenshotsDir.isEmpty();
  if (screenshots) TPageControl::SetAnimationsEnabled(false);

  auto frmMain = CreateMainWindow();
  if (!line.Language.isEmpty()) {
    const QString language = FindLanguage(line.Language, frmMain->Languages());
    if (language.isEmpty())
      return Fail(QStringLiteral("the language %1 is not offered (%2)")
                      .arg(line.Language, frmMain->Languages().join(QStringLiteral(", "))));
    // Chosen as in the settings' language box: stored, then the window translated.
    try {
      Configuration->SetLanguage(language);
    } catch (const ESealwiseError& error) {
      return Fail(error.Message());
    }
    frmMain->ApplyLanguage();
  }

  const QString connectKey = line.ConnectKey.isEmpty() ? demo.Key() : line.ConnectKey;
  // After a firmware update the demonstration device comes back and is connected again.
  std::unique_ptr<TDemoUpdate> demoUpdate;
  if (demo.Session() && demoAir.Session()) {
    demoUpdate = std::make_unique<TDemoUpdate>(*demo.Session(), *demoAir.Session());
    QObject::connect(demoUpdate.get(), &TDemoUpdate::DeviceBack, frmMain.get(),
                     [&frmMain, connectKey] {
                       frmMain->ConnectingPage()->SelectWhenListed(connectKey);
                     });
  }
  std::unique_ptr<TScreenshotTour> tour;
  if (screenshots) {
    tour = std::make_unique<TScreenshotTour>(*frmMain, line.ScreenshotsDir, connectKey,
                                             line.ConnectKey.isEmpty() ? demo.Session() : nullptr);
    QObject::connect(tour.get(), &TScreenshotTour::Finished, &app, [&](const QString& AError) {
      if (AError.isEmpty())
        std::printf("Screenshots saved in %s\n",
                    qPrintable(QDir(line.ScreenshotsDir).absolutePath()));
      else
        std::fprintf(stderr, "sealwise: screenshots: %s\n", qPrintable(AError));
      std::fflush(stdout);
      app.exit(AError.isEmpty() ? 0 : 1);
    });
  } else if (!line.ConnectKey.isEmpty()) {
    // In force for the whole run: a fixed device comes back by itself after a cable pull.
    frmMain->ConnectingPage()->SelectWheneverListed(line.ConnectKey);
  } else if (!connectKey.isEmpty()) {
    frmMain->ConnectingPage()->SelectWhenListed(connectKey);
  }
  frmMain->show();
  // Start-up timing: leave once the first frame has been painted.
  if (qEnvironmentVariableIsSet("SEALWISE_EXIT_ON_SHOW")) {
    QCoreApplication::processEvents();
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
  if (tour) tour->Start();
  const int result = app.exec();

  tour.reset();
  ReleaseMainWindow(frmMain);
  return result;
}
