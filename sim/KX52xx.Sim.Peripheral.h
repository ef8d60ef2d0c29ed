#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "KX52xx.Sim.Device.h"

// The device's GATT layout as the simulator serves it: the Device Information service and the
// device's own service with the pressure, alerts-and-events and command-channel
// characteristics. UUIDs in the air's text form (upper case, with dashes).
namespace KX52xxSimGatt {
extern const char* const kDeviceInformation;
extern const char* const kDeviceService;
extern const char* const kPressure;
extern const char* const kAlerts;
extern const char* const kCommand;
// ATT status codes.
constexpr int kOk = 0;
constexpr int kReadNotPermitted = 0x02;
constexpr int kWriteNotPermitted = 0x03;
constexpr int kNotFound = 0x0A;
constexpr int kNotConnected = 0x0E;
}  // namespace KX52xxSimGatt

struct KX52xxSimGattRead {
  int Status = KX52xxSimGatt::kOk;
  QByteArray Data;
};

// A simulated KX52xx device in normal mode as a Bluetooth LE peripheral, on the same device
// logic as the USB transport: Device Information values are readable characteristics, command
// frames written to the command channel (no checksum) are answered as command-channel
// notifications, the pressure is notified every PressureIntervalMs, and events and alerts are
// notified on their characteristic. Notifications go out only while the central has turned
// them on. The device must outlive the peripheral; one transport per device.
class KX52xxSimPeripheral : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultPressureIntervalMs = 40;

  KX52xxSimPeripheral(KX52xxSimDevice& device, const QString& address, QObject* parent = nullptr);
  ~KX52xxSimPeripheral() override;

  QString Address() const { return FAddress; }
  // The advertised name: the device's name now.
  QString Name() const;
  void SetPressureIntervalMs(int ms) { FPressureTimer.setInterval(ms); }
  int PressureIntervalMs() const { return FPressureTimer.interval(); }

  QJsonArray Services() const;
  KX52xxSimGattRead Read(const QString& service, const QString& characteristic);
  int Write(const QString& service, const QString& characteristic, const QByteArray& data);
  int SetNotify(const QString& service, const QString& characteristic, bool on);

  // A central connected or the link ended (notifications end with it).
  void LinkUp();
  void LinkDown();
  bool IsLinked() const { return FLinked; }
  qint64 PressureNotifications() const { return FPressureNotifications; }
  KX52xxSimDevice& Device() { return FDevice; }

 signals:
  void Notification(const QString& service, const QString& characteristic,
                    const QByteArray& data);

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
