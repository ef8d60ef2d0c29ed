#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "KX52xx.Sim.GattServer.h"
#include "KX52xx.Sim.Host.h"

// One characteristic of a GATT server as BlueZ's D-Bus GATT API sees it: its object path, its
// service's path and the flags BlueZ understands.
struct KX52xxSimBluezCharacteristic {
  QString Path;
  QString ServicePath;
  QString Service;         // the server's own UUID texts, as it wants them back
  QString Characteristic;
  QStringList Flags;
};

struct KX52xxSimBluezService {
  QString Path;
  QString Uuid;
};

// The object tree under root for a server's Services(): service N at root/serviceN, its
// characteristic M at root/serviceN/charM, the air's property names turned into BlueZ's flags.
struct KX52xxSimBluezTree {
  QList<KX52xxSimBluezService> Services;
  QList<KX52xxSimBluezCharacteristic> Characteristics;

  static KX52xxSimBluezTree From(const QJsonArray& services, const QString& root);
  const KX52xxSimBluezCharacteristic* AtPath(const QString& path) const;
  const KX52xxSimBluezCharacteristic* Find(const QString& service,
                                           const QString& characteristic) const;
};

// BlueZ's object list (GetManagedObjects): object path, then interface, then property.
using KX52xxSimBluezObjectList = QMap<QString, QMap<QString, QVariantMap>>;

// The device objects under adapterPath that the list shows connected: centrals that were linked
// to the adapter before a host started (BlueZ keeps a link when the program that made it ends).
QStringList ConnectedCentrals(const KX52xxSimBluezObjectList& objects, const QString& adapterPath);

// Serves a GATT server (the device in normal mode or its bootloader) as a real peripheral on a
// local BlueZ adapter, through BlueZ's D-Bus API on the system bus: GattManager1 for the
// services, LEAdvertisingManager1 for a connectable advertisement under the server's name. The
// server is linked while a central is connected to the adapter, so its notifications end with
// the link as they do on the air; when it drops the link (a fault) or the host stops (the
// device restarts), the connected centrals are disconnected. Its Address() is not used: the
// adapter's address is the one centrals see. A host may be started again after Stop.
class KX52xxSimBluezHost : public KX52xxSimHost {
  Q_OBJECT
 public:
  // adapter: the BlueZ adapter name, for example "hci1".
  KX52xxSimBluezHost(KX52xxSimGattServer& server, const QString& adapter,
                     QObject* parent = nullptr);
  ~KX52xxSimBluezHost() override;

  // Exports the objects and asks BlueZ to register them; Registered or Failed follows. False
  // with ErrorString when the system bus or the object path is not available.
  bool Start() override;
  // Disconnects the centrals, takes the advertisement and the services back from BlueZ.
  void Stop() override;
  QString ErrorString() const override { return FError; }
  void SetReadvertiseMs(int ms) override { FReadvertiseMs = ms; }
  // The centrals are named by their device objects.
  bool HasCentrals() const override { return !FCentrals.isEmpty(); }

 private slots:
  // Connections to our adapter, as BlueZ reports them for its device objects.
  void DevicePropertiesChanged(const QString& interface, const QVariantMap& changed,
                               const QStringList& invalidated, const QDBusMessage& message);
  void DeviceAdded(const QDBusMessage& message);

 private:
  void TakeConnectedCentrals();
  class TObjects;
  friend class TObjects;

  bool HandleMessage(const QDBusMessage& message, const QDBusConnection& connection);
  QDBusMessage HandleCharacteristic(const KX52xxSimBluezCharacteristic& c,
                                    const QDBusMessage& message);
  QVariantMap CharacteristicProperties(const KX52xxSimBluezCharacteristic& c) const;
  QVariantMap AdvertisementProperties() const;
  void ForwardNotification(const QString& service, const QString& characteristic,
                           const QByteArray& data);
  void CallAdapter(const QString& interface, const QString& method, const QVariantList& args,
                   const QString& what, std::function<void()> done);
  void SetAdapterProperty(const QString& name, const QVariant& value);
  void Readvertise();
  void SetCentral(const QString& path, bool connected);
  // Ends every central's link now, as a radio fault or a restart would.
  void DropLinks();

  KX52xxSimGattServer& FServer;
  const QString FAdapterPath;
  const QString FRoot;
  QDBusConnection FBus;
  KX52xxSimBluezTree FTree;
  std::unique_ptr<TObjects> FObjects;
  QString FError;
  int FReadvertiseMs = 0;
  int FAdvertisement = 0;  // the instance registered now
  int FRound = 0;          // each start and stop begins a new one
  QTimer FReadvertiseTimer;
  QStringList FCentrals;  // device objects connected to our adapter
  bool FDropping = false;  // links being ended: the server is unlinked, requests are refused
  bool FStarted = false;
};
