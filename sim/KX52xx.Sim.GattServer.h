#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QString>

// ATT status codes.
namespace KX52xxSimGatt {
constexpr int kOk = 0;
constexpr int kReadNotPermitted = 0x02;
constexpr int kWriteNotPermitted = 0x03;
constexpr int kNotFound = 0x0A;
constexpr int kNotConnected = 0x0E;
constexpr int kCccdImproperlyConfigured = 0xFD;
}  // namespace KX52xxSimGatt

struct KX52xxSimGattRead {
  int Status = KX52xxSimGatt::kOk;
  QByteArray Data;
};

// A peripheral as the air plays it: an address and a name to advertise, GATT services, and
// notifications while a central is linked. UUIDs in the air's text form (upper case, dashes).
class KX52xxSimGattServer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QString Address() const = 0;
  virtual QString Name() const = 0;
  virtual QJsonArray Services() const = 0;
  virtual KX52xxSimGattRead Read(const QString& service, const QString& characteristic) = 0;
  virtual int Write(const QString& service, const QString& characteristic,
                    const QByteArray& data) = 0;
  virtual int SetNotify(const QString& service, const QString& characteristic, bool on) = 0;
  // A central connected or the link ended (notifications end with it).
  virtual void LinkUp() = 0;
  virtual void LinkDown() = 0;

 signals:
  void Notification(const QString& service, const QString& characteristic,
                    const QByteArray& data);
  // The peripheral ends its link, as a radio fault would: the air tells the central
  // `disconnected` with reason "link loss", and an answer due to the request being handled
  // is lost with the link.
  void DropLink();
};
