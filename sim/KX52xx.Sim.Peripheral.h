#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "KX52xx.Sim.Device.h"
#include "KX52xx.Sim.GattServer.h"

// The device's GATT layout as the simulator serves it: the Device Information service and the
// device's own service with the pressure, alerts-and-events and command-channel
// characteristics. UUIDs in the air's text form (upper case, with dashes).
namespace KX52xxSimGatt {
extern const char* const kDeviceInformation;
extern const char* const kDeviceService;
extern const char* const kPressure;
extern const char* const kAlerts;
extern const char* const kCommand;
}  // namespace KX52xxSimGatt

// A simulated KX52xx device in normal mode as a Bluetooth LE peripheral, on the same device
// logic as the USB transport: Device Information values are readable characteristics, command
// frames written to the command channel (no checksum) are answered as command-channel
// notifications, the pressure is notified every PressureIntervalMs, and events and alerts are
// notified on their characteristic. Notifications go out only while the central has turned
// them on. The device must outlive the peripheral; one transport per device.
class KX52xxSimPeripheral : public KX52xxSimGattServer {
  Q_OBJECT
 public:
  static constexpr int kDefaultPressureIntervalMs = 40;

  KX52xxSimPeripheral(KX52xxSimDevice& device, const QString& address, QObject* parent = nullptr);
  ~KX52xxSimPeripheral() override;

  QString Address() const override { return FAddress; }
  // The advertised name: the device's name now.
  QString Name() const override;
  void SetPressureIntervalMs(int ms) { FPressureTimer.setInterval(ms); }
  int PressureIntervalMs() const { return FPressureTimer.interval(); }

  QJsonArray Services() const override;
  KX52xxSimGattRead Read(const QString& service, const QString& characteristic) override;
  int Write(const QString& service, const QString& characteristic,
            const QByteArray& data) override;
  int SetNotify(const QString& service, const QString& characteristic, bool on) override;

  void LinkUp() override;
  void LinkDown() override;
  bool IsLinked() const { return FLinked; }
  qint64 PressureNotifications() const { return FPressureNotifications; }
  KX52xxSimDevice& Device() { return FDevice; }

 private:
  void Notify(const char* characteristic, const QByteArray& data);
  void SendPressure();
  void HandleCommandFrame(const QByteArray& frame);

  KX52xxSimDevice& FDevice;
  const QString FAddress;
  QSet<QString> FNotifying;
  QTimer FPressureTimer;
  bool FLinked = false;
  qint64 FPressureNotifications = 0;
};
