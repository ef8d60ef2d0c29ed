/*
 * Joins the simulated cable and air sessions. If the cable's peer closes while the device is in
 * DFU mode, the air enters its bootloader. When the air is back in normal mode, the cable device
 * restarts on that firmware, and then DeviceBack is raised.
 */
#include "uDemoUpdate.h"

#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.Session.h"

TDemoUpdate::TDemoUpdate(KX52xxSimUsbSession& ACable, KX52xxSimBleSession& AAir, QObject* parent)
    : QObject(parent), FCable(ACable), FAir(AAir) {
  connect(&FCable.Server(), &KX52xxSimSerialServer::PeerClosed, this, &TDemoUpdate::CableClosed);
  connect(&FAir, &KX52xxSimBleSession::NormalModeBack, this, &TDemoUpdate::NormalModeBack);
}

void TDemoUpdate::CableClosed() {
  if (FCable.Device().InDfuMode()) FAir.EnterBootloader();
}

void TDemoUpdate::NormalModeBack(const QString& AFirmwareRevision) {
  FCable.Device().RestartWithFirmware(AFirmwareRevision);
  emit DeviceBack(AFirmwareRevision);
}
