#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "KX52xx.Sim.GattServer.h"

// A GATT server's services as the Attribute Protocol serves them to one central on one bearer,
// for a host that carries the protocol's PDUs itself: the GAP service with the device name, then
// the server's services, each characteristic with its declaration, its value and, when it
// notifies, its client configuration. Requests are answered from the server; any bytes a central
// sends give an answer or an error, never a read outside the PDU.
class KX52xxSimAttServer {
 public:
  static constexpr int kDefaultMtu = 23;
  static constexpr int kServerMtu = 247;

  KX52xxSimAttServer(KX52xxSimGattServer& server, const QString& deviceName);

  // The answer to one PDU from the central; empty when none is due (commands, confirmations).
  QByteArray Answer(const QByteArray& pdu);
  // The notification of a value, cut to the MTU; empty when the central did not subscribe.
  QByteArray Notification(const QString& service, const QString& characteristic,
                          const QByteArray& value) const;
  // A new link: the default MTU, no subscriptions.
  void Reset();
  int Mtu() const { return FMtu; }
  // The characteristic of a value handle (empty when the handle is none), for logs.
  QString CharacteristicAt(quint16 handle) const;

 private:
  enum class TKind { Fixed, Value, Configuration };
  struct TAttribute {
    quint16 Handle = 0;
    QByteArray Type;  // the UUID as sent: 2 or 16 bytes, little-endian
    TKind Kind = TKind::Fixed;
    QByteArray Fixed;  // a declaration's or the device name's value
    QString Service;
    QString Characteristic;
    quint8 Properties = 0;  // of the characteristic a value or configuration belongs to
    quint16 GroupEnd = 0;   // a service declaration's last handle
  };
  struct TRead {
    int Status = KX52xxSimGatt::kOk;
    QByteArray Value;
  };

  void AddService(const QByteArray& uuid, const QString& service);
  void AddCharacteristic(const QString& service, const QString& characteristic, quint8 properties);
  const TAttribute* At(quint16 handle) const;
  TRead ReadValue(const TAttribute& attribute);

  QByteArray ExchangeMtu(const QByteArray& pdu);
  QByteArray FindInformation(const QByteArray& pdu) const;
  QByteArray FindByTypeValue(const QByteArray& pdu) const;
  QByteArray ReadByType(const QByteArray& pdu);
  QByteArray Read(const QByteArray& pdu);
  QByteArray ReadBlob(const QByteArray& pdu);
  QByteArray ReadByGroupType(const QByteArray& pdu) const;
  QByteArray Write(const QByteArray& pdu, bool answered);

  KX52xxSimGattServer& FServer;
  QList<TAttribute> FAttributes;  // by handle, from 1
  QList<quint16> FNotifying;      // value handles the central subscribed to
  int FMtu = kDefaultMtu;
};
