#pragma once
// A GATT server with one service of each UUID size, for the hosts that carry a server's PDUs.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include "KX52xx.Sim.GattServer.h"

inline const QString ShortService = QStringLiteral("0000FE59-0000-1000-8000-00805F9B34FB");
inline const QString ControlPoint = QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50");
inline const QString Packet = QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50");
inline const QString LongService = QStringLiteral("06FF9E00-6E69-4C1A-8A4F-63A6F4C3F5D2");
inline const QString Readable = QStringLiteral("06FF9E10-6E69-4C1A-8A4F-63A6F4C3F5D2");

// Handles: 1-3 the GAP service and its name; 4 the 16-bit service, 5-7 the control point with
// its configuration, 8-9 the packet; 10 the 128-bit service, 11-12 the readable value.
class TFakeServer : public KX52xxSimGattServer {
 public:
  QString Address() const override { return QStringLiteral("00:AA:01:01:00:02"); }
  QString Name() const override { return QStringLiteral("Fake"); }
  QJsonArray Services() const override {
    const auto characteristic = [](const QString& uuid, const QStringList& properties) {
      return QJsonObject{{QStringLiteral("uuid"), uuid},
                         {QStringLiteral("properties"), QJsonArray::fromStringList(properties)}};
    };
    return {QJsonObject{{QStringLiteral("uuid"), ShortService},
                        {QStringLiteral("characteristics"),
                         QJsonArray{characteristic(ControlPoint, {"write", "notify"}),
                                    characteristic(Packet, {"writeWithoutResponse"})}}},
            QJsonObject{{QStringLiteral("uuid"), LongService},
                        {QStringLiteral("characteristics"),
                         QJsonArray{characteristic(Readable, {"read"})}}}};
  }
  KX52xxSimGattRead Read(const QString&, const QString& c) override {
    return {c == Readable ? KX52xxSimGatt::kOk : KX52xxSimGatt::kReadNotPermitted,
            QByteArray("hello")};
  }
  int Write(const QString& s, const QString& c, const QByteArray& data) override {
    Writes << qMakePair(c, data);
    if (EchoWrites) emit Notification(s, c, data);
    if (DropOnWrite) emit DropLink();
    return WriteStatus;
  }
  int SetNotify(const QString&, const QString& c, bool on) override {
    Subscriptions << qMakePair(c, on);
    return KX52xxSimGatt::kOk;
  }
  void LinkUp() override {}
  void LinkDown() override {}

  QList<QPair<QString, QByteArray>> Writes;
  QList<QPair<QString, bool>> Subscriptions;
  int WriteStatus = KX52xxSimGatt::kOk;
  bool EchoWrites = false;   // each write notifies its own value at once
  bool DropOnWrite = false;  // each write ends the link, as a radio fault
};
