#pragma once
#include <QObject>
#include <QString>

// Serves one of the device's peripherals (the device in normal mode or its bootloader) as a real
// Bluetooth LE peripheral on a local controller. A host may be started again after Stop.
class KX52xxSimHost : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Starts serving; Registered or Failed follows. False with ErrorString when the controller or
  // the stack in front of it cannot be reached at all.
  virtual bool Start() = 0;
  // Ends the links and the advertisement.
  virtual void Stop() = 0;
  virtual QString ErrorString() const = 0;
  // A new advertisement every ms (0: one for good). Scanners that missed the single report an
  // emulated controller sends for an advertisement get a fresh one, as from a real radio.
  virtual void SetReadvertiseMs(int ms) = 0;
  virtual bool HasCentrals() const = 0;

 signals:
  void Registered();
  void Failed(const QString& error);
  void CentralConnected(const QString& central);
  void CentralDisconnected(const QString& central);
};
