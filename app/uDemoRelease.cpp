/*
 * Builds one release for the demonstration model, one minor step past the simulated device's
 * firmware revision. It then starts a loopback release server and adds that release. The package
 * is checked before the server starts, so a failed package never leaves a server running.
 */
#include "uDemoRelease.h"

#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.InitPacket.h"
#include "KX52xx.Sim.Model.h"
#include "KX52xx.Sim.ReleaseServer.h"
#include "KX52xx.Sim.Scenario.h"
#include "uDemo.h"

TDemoReleases::TDemoReleases() = default;
TDemoReleases::~TDemoReleases() = default;

QString TDemoReleases::NextRevision(const QString& AInstalled) {
  const std::optional<quint32> installed = FirmwareVersionNumber(AInstalled);
  if (!installed) return QString();
  constexpr quint32 minorStep = 100;  // major*10000 + minor*100 + patch
  // The number packs major*10000 + minor*100 + patch. Dividing by 100 drops the patch, and adding
  // one raises the minor: 20401 gives 204, then 205, then 20500. A minor of 99 carries into the
  // major: 29901 gives 30000.
  return FirmwareRevisionText((*installed / minorStep + 1) * minorStep);
}

bool TDemoReleases::Start(const QString& AModel) {
  KX52xxSimConfig device;
  KX52xxSimScenarioKind scenario;
  SetDemoShow(AModel, device, scenario);
  KX52xxSimFirmwarePackage package;
  package.Revision = NextRevision(Completed(device).FirmwareRev);
  const KX52xxSimRelease release = KX52xxSimReleaseServer::ReleaseOf(
      ModelName(device.Model), package,
      {QStringLiteral("Demonstration release %1 of the simulated device.").arg(package.Revision),
       QStringLiteral("Its firmware is written over the simulated radio.")});
  // An empty package means the release could not be built. Start then fails without starting the
  // server.
  if (release.Package.isEmpty()) {
    FError = QStringLiteral("the package of release %1 could not be made").arg(package.Revision);
    return false;
  }
  FServer = std::make_unique<KX52xxSimReleaseServer>();
  if (!FServer->Start()) {
    FError = FServer->ErrorString();
    FServer.reset();
    return false;
  }
  // The release is added only once the server is listening.
  FServer->AddRelease(release);
  return true;
}

QString TDemoReleases::BaseUrl() const { return FServer ? FServer->BaseUrl() : QString(); }
