/*
 * Serves a KX52xxSimGattServer through BlueZ on the system D-Bus, so that centrals reach it over a
 * real adapter. Start turns the server's JSON service list into object paths under a root and
 * exports one virtual object that answers every path below it through HandleMessage. It then asks
 * BlueZ to register the GATT application and, once that succeeds, an advertisement. Reads, writes
 * and subscriptions go to the server, and the server's notifications leave as PropertiesChanged
 * signals. BlueZ's device signals keep the list of linked centrals, which drives LinkUp and
 * LinkDown; FRound changes at every start and stop so a late readvertisement answer can tell it is
 * stale.
 */
#include "KX52xx.Sim.BluezHost.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>

using KX52xxSimBluezInterfaces = QMap<QString, QVariantMap>;
using KX52xxSimBluezObjects = QMap<QDBusObjectPath, KX52xxSimBluezInterfaces>;
// These nested maps match the D-Bus signatures a{sa{sv}} and a{oa{sa{sv}}} of an object manager's
// interfaces and objects. Declaring them lets QVariant carry them and qdbus_cast read them.
Q_DECLARE_METATYPE(KX52xxSimBluezInterfaces)
Q_DECLARE_METATYPE(KX52xxSimBluezObjects)

// Every request BlueZ brings from a central and every value it notifies, for the logs of tests
// on the real stack.
Q_LOGGING_CATEGORY(lcBluezHost, "kx52xx.sim.bluez", QtInfoMsg)

namespace {

const QString Bluez = QStringLiteral("org.bluez");
const QString PropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString ObjectManagerIface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString ServiceIface = QStringLiteral("org.bluez.GattService1");
const QString CharacteristicIface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString AdvertisementIface = QStringLiteral("org.bluez.LEAdvertisement1");
const QString AdapterIface = QStringLiteral("org.bluez.Adapter1");
const QString DeviceIface = QStringLiteral("org.bluez.Device1");
// AdvertisementPath indices alternate: (0 + 1) % 2 = 1, then (1 + 1) % 2 = 0.
constexpr int kAdvertisements = 2;  // one registered, the next one taking over

// The air's property names and BlueZ's flags for them.
QStringList BluezFlags(const QJsonArray& properties) {
  QStringList flags;
  for (const QJsonValue& p : properties) {
    const QString name = p.toString();
    // Only writeWithoutResponse is spelled differently by BlueZ; read, write, notify and indicate
    // pass through unchanged. Any other name is dropped, so a characteristic without a known
    // property gets an empty flag list.
    if (name == QLatin1String("writeWithoutResponse"))
      flags << QStringLiteral("write-without-response");
    else if (name == QLatin1String("read") || name == QLatin1String("write") ||
             name == QLatin1String("notify") || name == QLatin1String("indicate"))
      flags << name;
  }
  return flags;
}

// BlueZ turns these error names into ATT error codes for the central.
QString BluezErrorName(int status) {
  switch (status) {
    case KX52xxSimGatt::kReadNotPermitted:
    case KX52xxSimGatt::kWriteNotPermitted:
      return QStringLiteral("org.bluez.Error.NotPermitted");
    case KX52xxSimGatt::kNotFound:
      return QStringLiteral("org.bluez.Error.NotSupported");
    // Every other status, including ones this switch does not know, becomes the generic Failed
    // error.
    default:
      return QStringLiteral("org.bluez.Error.Failed");
  }
}

QString AdvertisementPath(const QString& root, int index) {
  // Index 0 gives root + "/adv0". HandleMessage treats any path beginning with root + "/adv" as an
  // advertisement.
  return QStringLiteral("%1/adv%2").arg(root).arg(index);
}

QVariantMap OptionsOf(const QVariant& argument) {
  // Options from BlueZ arrive as a QDBusArgument still to be demarshalled; any other variant is
  // converted to a map directly. A missing argument gives an empty map, so its offset reads as 0.
  return argument.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(argument)
                                              : argument.toMap();
}

void RegisterTypes() {
  // A function-local static is initialized once, so both types are registered with Qt D-Bus once,
  // however many hosts are made. The constructor calls this before any object map is marshalled or
  // demarshalled.
  static const bool registered = [] {
    qDBusRegisterMetaType<KX52xxSimBluezInterfaces>();
    qDBusRegisterMetaType<KX52xxSimBluezObjects>();
    return true;
  }();
  Q_UNUSED(registered);
}

}  // namespace

QStringList ConnectedCentrals(const KX52xxSimBluezObjectList& objects, const QString& adapterPath) {
  QStringList centrals;
  const QString prefix = adapterPath + QStringLiteral("/dev_");
  for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
    // Deeper objects under a device, such as its remote services, also start with the prefix but
    // carry no Device1 interface, so they are skipped. Devices of another adapter fail the prefix
    // test.
    if (!it.key().startsWith(prefix) || !it.value().contains(DeviceIface)) continue;
    if (it.value().value(DeviceIface).value(QStringLiteral("Connected")).toBool())
      centrals << it.key();
  }
  return centrals;
}

KX52xxSimBluezTree KX52xxSimBluezTree::From(const QJsonArray& services, const QString& root) {
  KX52xxSimBluezTree tree;
  for (int s = 0; s < services.size(); ++s) {
    const QJsonObject service = services.at(s).toObject();
    // Paths follow positions in the JSON: the first characteristic of the second service is
    // root/service1/char0. Each characteristic record also keeps its service's path and UUID. The
    // server's Read, Write and SetNotify are called with those UUID strings, and Find looks them
    // up the same way.
    const QString servicePath = QStringLiteral("%1/service%2").arg(root).arg(s);
    const QString serviceUuid = service.value(QStringLiteral("uuid")).toString();
    tree.Services.append({servicePath, serviceUuid});
    const QJsonArray characteristics = service.value(QStringLiteral("characteristics")).toArray();
    for (int c = 0; c < characteristics.size(); ++c) {
      const QJsonObject characteristic = characteristics.at(c).toObject();
      tree.Characteristics.append(
          {QStringLiteral("%1/char%2").arg(servicePath).arg(c), servicePath, serviceUuid,
           characteristic.value(QStringLiteral("uuid")).toString(),
           BluezFlags(characteristic.value(QStringLiteral("properties")).toArray())});
    }
  }
  return tree;
}

const KX52xxSimBluezCharacteristic* KX52xxSimBluezTree::AtPath(const QString& path) const {
  // A linear search; a path not in the tree gives nullptr, and HandleMessage then answers nothing.
  for (const KX52xxSimBluezCharacteristic& c : Characteristics)
    if (c.Path == path) return &c;
  return nullptr;
}

const KX52xxSimBluezCharacteristic* KX52xxSimBluezTree::Find(
    const QString& service, const QString& characteristic) const {
  // When two characteristics share a service UUID and a characteristic UUID, the first one in the
  // list wins.
  for (const KX52xxSimBluezCharacteristic& c : Characteristics)
    if (c.Service == service && c.Characteristic == characteristic) return &c;
  return nullptr;
}

// Every object under the root is answered by the host.
class KX52xxSimBluezHost::TObjects : public QDBusVirtualObject {
 public:
  explicit TObjects(KX52xxSimBluezHost& host) : FHost(host) {}
  // A false return tells Qt D-Bus the message was not handled by this object.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    return FHost.HandleMessage(message, connection);
  }
  // Introspection stays empty; the objects are described to BlueZ through GetManagedObjects on the
  // root.
  QString introspect(const QString&) const override { return {}; }

 private:
  KX52xxSimBluezHost& FHost;
};

KX52xxSimBluezHost::KX52xxSimBluezHost(KX52xxSimGattServer& server, const QString& adapter,
                                       QObject* parent)
    : KX52xxSimHost(parent),
      FServer(server),
      FAdapterPath(QStringLiteral("/org/bluez/") + adapter),
      FRoot(QStringLiteral("/org/sealwise/sim_") + adapter),
      FBus(QDBusConnection::systemBus()) {
  RegisterTypes();
  FReadvertiseTimer.setSingleShot(true);
  connect(&FServer, &KX52xxSimGattServer::Notification, this,
          &KX52xxSimBluezHost::ForwardNotification);
  connect(&FReadvertiseTimer, &QTimer::timeout, this, &KX52xxSimBluezHost::Readvertise);
  // The server's DropLink ends every link through BlueZ, as DropLinks shows.
  connect(&FServer, &KX52xxSimGattServer::DropLink, this, &KX52xxSimBluezHost::DropLinks);
}

KX52xxSimBluezHost::~KX52xxSimBluezHost() { Stop(); }

bool KX52xxSimBluezHost::Start() {
  if (!FBus.isConnected()) {
    FError = QStringLiteral("no system bus: %1").arg(FBus.lastError().message());
    return false;
  }
  // The tree is rebuilt from the server's services at each start, so it reflects the services as
  // they are at that moment.
  FTree = KX52xxSimBluezTree::From(FServer.Services(), FRoot);
  FObjects = std::make_unique<TObjects>(*this);
  // SubPath makes this one object answer for every path beneath FRoot. That is how the service,
  // characteristic and advertisement paths all reach HandleMessage.
  if (!FBus.registerVirtualObject(FRoot, FObjects.get(), QDBusConnection::SubPath)) {
    FError = QStringLiteral("cannot export %1 on the system bus").arg(FRoot);
    FObjects.reset();
    return false;
  }
  FStarted = true;
  // A new round makes a readvertisement answered after an earlier Stop see that it is stale.
  ++FRound;
  FAdvertisement = 0;
  // With an empty path, PropertiesChanged from every BlueZ object arrives here;
  // DevicePropertiesChanged keeps only Device1 changes.
  FBus.connect(Bluez, QString(), PropertiesIface, QStringLiteral("PropertiesChanged"), this,
               SLOT(DevicePropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
  FBus.connect(Bluez, QStringLiteral("/"), ObjectManagerIface, QStringLiteral("InterfacesAdded"),
               this, SLOT(DeviceAdded(QDBusMessage)));
  // The signals are connected before existing connections are queried, so a central that connects
  // in between is not missed. If it is reported twice, SetCentral ignores the repeat.
  TakeConnectedCentrals();
  SetAdapterProperty(QStringLiteral("Powered"), true);
  // Centrals read the GAP device name from the adapter's alias: it must be the advertised name,
  // or they rename the device once connected.
  SetAdapterProperty(QStringLiteral("Alias"), FServer.Name());
  // The advertisement is registered only after BlueZ accepts the application, and the
  // readvertisement timer starts only after the advertisement. A refusal at either step emits
  // Failed and ends the chain, although Start has already returned true.
  CallAdapter(QStringLiteral("org.bluez.GattManager1"), QStringLiteral("RegisterApplication"),
              {QVariant::fromValue(QDBusObjectPath(FRoot)), QVariantMap()},
              QStringLiteral("GATT services"), [this] {
                CallAdapter(QStringLiteral("org.bluez.LEAdvertisingManager1"),
                            QStringLiteral("RegisterAdvertisement"),
                            {QVariant::fromValue(QDBusObjectPath(AdvertisementPath(FRoot, 0))),
                             QVariantMap()},
                            QStringLiteral("advertisement"), [this] {
                              if (FReadvertiseMs > 0) FReadvertiseTimer.start(FReadvertiseMs);
                              emit Registered();
                            });
              });
  return true;
}

void KX52xxSimBluezHost::Stop() {
  if (!FStarted) return;
  // DropLinks runs while FStarted is still true and the centrals are still listed, so the server
  // gets LinkDown and each central is asked to disconnect. FDropping is reset here because the
  // signals that would have cleared it are disconnected below.
  DropLinks();
  FCentrals.clear();
  FDropping = false;
  FStarted = false;
  FReadvertiseTimer.stop();
  ++FRound;
  const auto call = [this](const QString& interface, const QString& method, const QString& path) {
    QDBusMessage message = QDBusMessage::createMethodCall(Bluez, FAdapterPath, interface, method);
    message.setArguments({QVariant::fromValue(QDBusObjectPath(path))});
    // These calls block for up to two seconds, so the registrations are gone when Stop returns;
    // the destructor relies on this too. Replies, including errors for an instance never
    // registered, are not examined.
    FBus.call(message, QDBus::Block, 2000);
  };
  // Both instances: the one not current may have been registered by a readvertisement that
  // BlueZ had not answered yet (left behind, a restarted host could not register again).
  for (int instance = 0; instance < kAdvertisements; ++instance)
    call(QStringLiteral("org.bluez.LEAdvertisingManager1"),
         QStringLiteral("UnregisterAdvertisement"), AdvertisementPath(FRoot, instance));
  call(QStringLiteral("org.bluez.GattManager1"), QStringLiteral("UnregisterApplication"), FRoot);
  FBus.disconnect(Bluez, QString(), PropertiesIface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(DevicePropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
  FBus.disconnect(Bluez, QStringLiteral("/"), ObjectManagerIface,
                  QStringLiteral("InterfacesAdded"), this, SLOT(DeviceAdded(QDBusMessage)));
  // UnregisterTree removes the export of every sub-path before FObjects is destroyed on the next
  // line.
  FBus.unregisterObject(FRoot, QDBusConnection::UnregisterTree);
  FObjects.reset();
}

void KX52xxSimBluezHost::CallAdapter(const QString& interface, const QString& method,
                                     const QVariantList& args, const QString& what,
                                     std::function<void()> done) {
  // The call is asynchronous, so the event loop keeps running while BlueZ answers, and done runs
  // only on success. The watcher is a child of the host, so it is destroyed with the host and its
  // lambda never runs after that.
  QDBusMessage message = QDBusMessage::createMethodCall(Bluez, FAdapterPath, interface, method);
  message.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, what, done = std::move(done)] {
            // deleteLater rather than delete, because the watcher is still emitting finished at
            // this point.
            watcher->deleteLater();
            if (watcher->isError()) {
              FError = QStringLiteral("BlueZ refused the %1: %2")
                           .arg(what, watcher->error().message());
              emit Failed(FError);
              return;
            }
            done();
          });
}

void KX52xxSimBluezHost::SetAdapterProperty(const QString& name, const QVariant& value) {
  // This call blocks for up to five seconds, so the adapter is powered and named before Start asks
  // for the application to be registered. The reply, error or not, is ignored.
  QDBusMessage message =
      QDBusMessage::createMethodCall(Bluez, FAdapterPath, PropertiesIface, QStringLiteral("Set"));
  message.setArguments({AdapterIface, name, QVariant::fromValue(QDBusVariant(value))});
  FBus.call(message, QDBus::Block, 5000);
}

// The next instance is registered before the current one goes, so one is always on; the next
// round starts only when this one is done, however slowly BlueZ answers. A refusal is not
// fatal: the current advertisement stays.
void KX52xxSimBluezHost::Readvertise() {
  // With FAdvertisement 0, adv1 is registered. Only when BlueZ accepts it is adv0 unregistered and
  // adv1 made current; the next round then goes back to adv0.
  const int old = FAdvertisement;
  const int next = (old + 1) % kAdvertisements;
  QDBusMessage registration = QDBusMessage::createMethodCall(
      Bluez, FAdapterPath, QStringLiteral("org.bluez.LEAdvertisingManager1"),
      QStringLiteral("RegisterAdvertisement"));
  registration.setArguments(
      {QVariant::fromValue(QDBusObjectPath(AdvertisementPath(FRoot, next))), QVariantMap()});
  auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(registration), this);
  const auto unregister = [this](int instance) {
    QDBusMessage removal = QDBusMessage::createMethodCall(
        Bluez, FAdapterPath, QStringLiteral("org.bluez.LEAdvertisingManager1"),
        QStringLiteral("UnregisterAdvertisement"));
    removal.setArguments(
        {QVariant::fromValue(QDBusObjectPath(AdvertisementPath(FRoot, instance)))});
    FBus.asyncCall(removal);
  };
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, old, next, unregister, round = FRound] {
            watcher->deleteLater();
            // round holds FRound from the moment of the request.
            if (round != FRound) {  // the host stopped meanwhile: the new one is not wanted
              if (!watcher->isError()) unregister(next);
              return;
            }
            if (!watcher->isError()) {
              FAdvertisement = next;
              unregister(old);
            }
            // The timer restarts after a refusal too, so the next attempt comes one interval later
            // with the old instance still registered.
            FReadvertiseTimer.start(FReadvertiseMs);
          });
}

QVariantMap KX52xxSimBluezHost::CharacteristicProperties(
    const KX52xxSimBluezCharacteristic& c) const {
  // UUIDs are sent in lower case, as for the services in HandleMessage.
  return {{QStringLiteral("UUID"), c.Characteristic.toLower()},
          {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(c.ServicePath))},
          {QStringLiteral("Flags"), c.Flags}};
}

QVariantMap KX52xxSimBluezHost::AdvertisementProperties() const {
  return {{QStringLiteral("Type"), QStringLiteral("peripheral")},
          {QStringLiteral("LocalName"), FServer.Name()},
          {QStringLiteral("Discoverable"), true}};
}

bool KX52xxSimBluezHost::HandleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  const QString path = message.path();
  const QString interface = message.interface();
  const QString member = message.member();
  // Three kinds of path are answered. The root answers GetManagedObjects with every service, each
  // marked primary, and every characteristic. An advertisement path answers GetAll and Release,
  // and a characteristic path goes to HandleCharacteristic. Anything else leaves reply invalid.
  QDBusMessage reply;
  if (path == FRoot && interface == ObjectManagerIface &&
      member == QLatin1String("GetManagedObjects")) {
    KX52xxSimBluezObjects objects;
    for (const KX52xxSimBluezService& s : FTree.Services)
      objects[QDBusObjectPath(s.Path)][ServiceIface] = {
          {QStringLiteral("UUID"), s.Uuid.toLower()}, {QStringLiteral("Primary"), true}};
    for (const KX52xxSimBluezCharacteristic& c : FTree.Characteristics)
      objects[QDBusObjectPath(c.Path)][CharacteristicIface] = CharacteristicProperties(c);
    reply = message.createReply(QVariant::fromValue(objects));
  } else if (path.startsWith(FRoot + QStringLiteral("/adv"))) {
    if (interface == PropertiesIface && member == QLatin1String("GetAll"))
      reply = message.createReply(AdvertisementProperties());
    else if (interface == AdvertisementIface && member == QLatin1String("Release"))
      reply = message.createReply();
  } else if (const KX52xxSimBluezCharacteristic* c = FTree.AtPath(path)) {
    reply = HandleCharacteristic(*c, message);
  }
  // An invalid reply means the call was not recognized, and false leaves it to Qt D-Bus.
  if (reply.type() == QDBusMessage::InvalidMessage) return false;
  // BlueZ sends some calls (StopNotify when a link ends) without waiting for an answer.
  if (message.isReplyRequired()) connection.send(reply);
  return true;
}

QDBusMessage KX52xxSimBluezHost::HandleCharacteristic(const KX52xxSimBluezCharacteristic& c,
                                                      const QDBusMessage& message) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  // Every call is logged; for WriteValue the written bytes are added in hex.
  qCInfo(lcBluezHost).noquote() << member << c.Characteristic
                                 << (member == QLatin1String("WriteValue")
                                         ? args.value(0).toByteArray().toHex()
                                         : QByteArray());
  if (message.interface() == PropertiesIface && member == QLatin1String("GetAll"))
    return message.createReply(CharacteristicProperties(c));
  // A default QDBusMessage is invalid, so HandleMessage returns false for other interfaces and, at
  // the end, for unknown members.
  if (message.interface() != CharacteristicIface) return {};
  // A request of a link being ended arrived before BlueZ ended it: the device has gone.
  if (FDropping) return message.createErrorReply(QStringLiteral("org.bluez.Error.Failed"), {});
  if (member == QLatin1String("ReadValue")) {
    const KX52xxSimGattRead read = FServer.Read(c.Service, c.Characteristic);
    if (read.Status != KX52xxSimGatt::kOk)
      return message.createErrorReply(BluezErrorName(read.Status), QString());
    // Example: with a 20-byte value, offset 8 answers the last 12 bytes, offset 20 answers an
    // empty array, and offset 21 is refused.
    const uint offset = OptionsOf(args.value(0)).value(QStringLiteral("offset")).toUInt();
    if (offset > static_cast<uint>(read.Data.size()))
      return message.createErrorReply(QStringLiteral("org.bluez.Error.InvalidOffset"), QString());
    return message.createReply(read.Data.mid(static_cast<int>(offset)));
  }
  if (member == QLatin1String("WriteValue")) {
    // Long writes would arrive in pieces with offsets; the device takes whole frames only.
    if (OptionsOf(args.value(1)).value(QStringLiteral("offset")).toUInt() != 0)
      return message.createErrorReply(QStringLiteral("org.bluez.Error.NotSupported"), QString());
    // The whole frame goes to the server in one call; any status other than kOk becomes an error
    // through BluezErrorName.
    const int status = FServer.Write(c.Service, c.Characteristic, args.value(0).toByteArray());
    return status == KX52xxSimGatt::kOk ? message.createReply()
                                        : message.createErrorReply(BluezErrorName(status), {});
  }
  if (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify")) {
    // SetNotify gets true for StartNotify and false for StopNotify, and its status is passed back
    // the same way as for writes.
    const int status = FServer.SetNotify(c.Service, c.Characteristic,
                                         member == QLatin1String("StartNotify"));
    return status == KX52xxSimGatt::kOk ? message.createReply()
                                        : message.createErrorReply(BluezErrorName(status), {});
  }
  return {};
}

// BlueZ notifies every subscribed central of a changed Value.
void KX52xxSimBluezHost::ForwardNotification(const QString& service,
                                             const QString& characteristic,
                                             const QByteArray& data) {
  const KX52xxSimBluezCharacteristic* c = FTree.Find(service, characteristic);
  // A notification for a characteristic missing from the tree, or one arriving while the host is
  // stopped, is dropped.
  if (!c || !FStarted) return;
  qCInfo(lcBluezHost).noquote() << "Notify" << c->Characteristic << data.toHex();
  // The signal is sent on the characteristic's own path as a change of GattCharacteristic1's
  // Value. The empty list stands for no invalidated properties.
  QDBusMessage signal =
      QDBusMessage::createSignal(c->Path, PropertiesIface, QStringLiteral("PropertiesChanged"));
  signal.setArguments(
      {CharacteristicIface, QVariantMap{{QStringLiteral("Value"), data}}, QStringList()});
  FBus.send(signal);
}

void KX52xxSimBluezHost::DevicePropertiesChanged(const QString& interface,
                                                 const QVariantMap& changed,
                                                 const QStringList&,
                                                 const QDBusMessage& message) {
  // The message path names the device; changes without Connected, and every other interface, are
  // ignored.
  if (interface != DeviceIface || !changed.contains(QStringLiteral("Connected"))) return;
  SetCentral(message.path(), changed.value(QStringLiteral("Connected")).toBool());
}

void KX52xxSimBluezHost::DeviceAdded(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // A signal with fewer than two arguments is malformed and ignored. A device that appears already
  // connected sends no later Connected change, so it is taken here.
  if (args.size() < 2) return;
  const QString path = qvariant_cast<QDBusObjectPath>(args.at(0)).path();
  const auto interfaces = qdbus_cast<KX52xxSimBluezInterfaces>(args.at(1));
  const QVariantMap device = interfaces.value(DeviceIface);
  if (device.value(QStringLiteral("Connected")).toBool()) SetCentral(path, true);
}

// A central that stayed linked from an earlier program sends no change of its connection: without
// it the server would never be linked and would notify nothing.
void KX52xxSimBluezHost::TakeConnectedCentrals() {
  // BlueZ's root object lists every object it manages. The reply's object paths are turned into
  // strings for ConnectedCentrals, and an error reply is ignored.
  const QDBusMessage message = QDBusMessage::createMethodCall(
      Bluez, QStringLiteral("/"), ObjectManagerIface, QStringLiteral("GetManagedObjects"));
  auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<KX52xxSimBluezObjects> reply = *watcher;
    if (reply.isError()) return;
    KX52xxSimBluezObjectList objects;
    const KX52xxSimBluezObjects byPath = reply.value();
    for (auto it = byPath.constBegin(); it != byPath.constEnd(); ++it)
      objects.insert(it.key().path(), it.value());
    for (const QString& central : ConnectedCentrals(objects, FAdapterPath))
      SetCentral(central, true);
  });
}

// Only devices under our adapter are centrals of ours; the server is linked while any is.
void KX52xxSimBluezHost::SetCentral(const QString& path, bool connected) {
  // Example: the first central connects, the list was empty, so LinkUp is called; a second central
  // adds no further LinkUp. When the last one leaves, LinkDown is called unless DropLinks already
  // sent it, and then FDropping is cleared. A repeated connect or an unknown disconnect changes
  // nothing and emits nothing.
  if (!path.startsWith(FAdapterPath + QStringLiteral("/dev_"))) return;
  const bool wasLinked = !FCentrals.isEmpty();
  if (connected && !FCentrals.contains(path)) {
    FCentrals.append(path);
    if (!wasLinked) FServer.LinkUp();
    emit CentralConnected(path);
  } else if (!connected && FCentrals.removeAll(path) > 0) {
    if (FCentrals.isEmpty()) {
      if (!FDropping) FServer.LinkDown();
      FDropping = false;
    }
    emit CentralDisconnected(path);
  }
}

// The server is unlinked at once, as on the air; BlueZ ends the links a moment later.
void KX52xxSimBluezHost::DropLinks() {
  // With no centrals there is nothing to drop, and a drop already under way is not repeated.
  // Disconnect is sent to each central's Device1 without waiting; the resulting disconnections
  // come back through SetCentral, which clears FDropping once the last central goes.
  if (FCentrals.isEmpty() || FDropping) return;
  FDropping = true;
  FServer.LinkDown();
  for (const QString& central : std::as_const(FCentrals))
    FBus.asyncCall(QDBusMessage::createMethodCall(Bluez, central, DeviceIface,
                                                  QStringLiteral("Disconnect")));
}
