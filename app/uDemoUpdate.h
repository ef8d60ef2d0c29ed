#pragma once
#include <QObject>
#include <QString>

class KX52xxSimBleSession;
class KX52xxSimUsbSession;

// The demonstration's firmware update across its two transports, which stand for one device:
// once the cable device was asked for its update mode and the window let go of the cable, the
// device restarts into its bootloader on the air; the firmware the bootloader verified is what
// the device reports afterwards, on the cable too.
class TDemoUpdate : public QObject {
  Q_OBJECT
 public:
  TDemoUpdate(KX52xxSimUsbSession& ACable, KX52xxSimBleSession& AAir, QObject* parent = nullptr);

 signals:
  // The device is back in normal mode with this firmware revision.
  void DeviceBack(const QString& AFirmwareRevision);

 private:
  void CableClosed();
  void NormalModeBack(const QString& AFirmwareRevision);

  KX52xxSimUsbSession& FCable;
  KX52xxSimBleSession& FAir;
};
