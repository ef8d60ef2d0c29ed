/*
 * Builds one simulated USB device from the options: the server and the scenario both refer to the
 * session's own device copy, get their settings before Start opens the terminal, and the scenario
 * stops when the server reports Unplugged.
 */
#include "KX52xx.Sim.Session.h"

KX52xxSimUsbSession::KX52xxSimUsbSession(const KX52xxSimOptions& options, QObject* parent)
    : QObject(parent),
      FDevice(options.Device),
      FServer(FDevice),
      FScenario(FDevice, options.Scenario, options.ScenarioTimeScale) {
  FServer.SetLineRate(options.LineRate);
  FServer.SetFaults(options.Faults);
  FServer.SetLinkPath(options.LinkPath);
  // The scenario stops with the cable.
  connect(&FServer, &KX52xxSimSerialServer::Unplugged, &FScenario, &KX52xxSimScenario::Stop);
}

bool KX52xxSimUsbSession::Start() {
  if (!FServer.Open()) return false;
  FScenario.Start();
  return true;
}
