/*
 * Serves a simulated radio over a local socket: each accepted connection becomes a TCentral that
 * reads newline-terminated JSON lines, answers them and plays the peripherals registered with
 * KX52xxSimAir. Receive splits lines and Handle dispatches them. Anything that travels over the
 * radio goes into the central's FRadio queue, which DeliverPaced drains once per connection
 * interval within a packet budget, so a request runs only after the writes without response queued
 * before it. Each central keeps its links in FLinks, and the air finds the holder of a peripheral
 * by asking every central. Adverts go out directly on the advertising timer while a central scans,
 * and faults coming through the air end links with a reason.
 */
#include "KX52xx.Sim.Air.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <random>

namespace {

// Cap on the unterminated tail kept between reads: 1 << 20 is 1048576 bytes, and a longer partial
// line is thrown away and answered with an error.
constexpr int kLineLimit = 1 << 20;
// Adverts report an RSSI from this value down to seven below it, -58 to -65.
constexpr int kBaseRssi = -58;

// Upper-case hex with no separators is the form data takes in every message sent to a central, and
// IsHex accepts it.
QString HexText(const QByteArray& data) { return QString::fromLatin1(data.toHex().toUpper()); }

bool IsHex(const QString& text) {
  // Accepts an even count of hex digits in either case, and the empty string, so an empty payload
  // passes.
  static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
  return hex.match(text).hasMatch();
}

QJsonObject Op(const char* name) { return {{QStringLiteral("op"), QString::fromLatin1(name)}}; }

QString AddressOf(const QJsonObject& message) {
  // Addresses are upper-cased, so a central may send them in any case; Find then compares this
  // text exactly with each peripheral's Address().
  return message.value(QLatin1String("address")).toString().toUpper();
}

bool IsWriteWithoutResponse(const QJsonObject& message) {
  // A missing or non-boolean response member counts as false, so such a write is paced as a write
  // without response instead of being handled as a request.
  return message.value(QLatin1String("op")).toString() == QLatin1String("write") &&
         !message.value(QLatin1String("response")).toBool();
}

// The requests on a peripheral link, which keep their order with the writes before them.
bool IsRequest(const QString& op) {
  // write is listed too: a write that gets here asks for a response, because Handle tests for
  // writes without response first.
  for (const char* request : {"connect", "disconnect", "discover", "read", "write", "notify"})
    if (op == QLatin1String(request)) return true;
  return false;
}

// What waits for a connection event: a message to the central, a write without response to a
// peripheral, or a request that came in behind such writes.
struct TRadioItem {
  // kToCentral and kWriteWithoutResponse each take one packet of a connection event; kRequest
  // takes none itself.
  enum TKind { kToCentral, kWriteWithoutResponse, kRequest };
  TKind Kind;
  QJsonObject Message;
};

}  // namespace

// One connected central: its adapter, its scan, its peripheral links and its paced link: what
// goes to the central and the writes without response that go to the peripherals share the
// packets of each connection event, in the order they came.
class KX52xxSimAir::TCentral : public QObject {
 public:
  // A central created while the adapter fault is set starts powered off, even if the options say
  // on.
  TCentral(KX52xxSimAir& air, QLocalSocket* socket)
      : FAir(air), FSocket(socket), FPowered(air.FOptions.Powered && !air.FAdapterFault) {
    // The central owns its socket, so the socket is deleted with the central.
    FSocket->setParent(this);
    connect(FSocket, &QLocalSocket::readyRead, this, &TCentral::ReadLines);
    // Forget cannot delete the central from inside its own socket's signal, so it defers that.
    connect(FSocket, &QLocalSocket::disconnected, this, [this] { FAir.Forget(this); });
    FPace.setTimerType(Qt::PreciseTimer);
    // qMax keeps a zero or negative interval from the options at 1 ms; the same holds for the
    // advertising interval.
    FPace.setInterval(qMax(1, air.FOptions.ConnectionIntervalMs));
    connect(&FPace, &QTimer::timeout, this, &TCentral::DeliverPaced);
    FAdvertise.setInterval(qMax(1, air.FOptions.AdvertisingIntervalMs));
    connect(&FAdvertise, &QTimer::timeout, this, &TCentral::Advertise);
  }

  ~TCentral() override {
    // Signals from the socket are cut first, so nothing it emits while the central is destroyed
    // reaches ReadLines or Forget.
    FSocket->disconnect(this);
    ReleaseLinks();
  }

  // The central is gone: its peripherals are free at once, and nothing is told.
  void ReleaseLinks() {
    FRadio.clear();
    FPace.stop();
    FAdvertise.stop();
    // The queue is cleared and both timers stopped first, so nothing queued runs afterwards; the
    // empty reason keeps Unlink from pacing a message.
    for (KX52xxSimGattServer* peripheral : Linked()) Unlink(peripheral, QString());
  }

  bool Holds(const KX52xxSimGattServer* peripheral) const {
    // const_cast is only for the map lookup; the peripheral is not changed.
    return FLinks.count(const_cast<KX52xxSimGattServer*>(peripheral)) != 0;
  }

  void AdapterOff() {
    // Already off: no second scan-off, error or unlink happens.
    if (!FPowered) return;
    FPowered = false;
    // true: a scan that was running is reported stopped together with an "adapter off" error.
    StopScan(true);
    for (KX52xxSimGattServer* peripheral : Linked())
      Unlink(peripheral, QStringLiteral("link loss"));
  }

  void LoseLinks() {
    for (KX52xxSimGattServer* peripheral : Linked())
      Unlink(peripheral, QStringLiteral("link loss"));
  }

  void PeripheralLeaves(KX52xxSimGattServer* peripheral) {
    // Unlink ignores a peripheral this central does not hold, so the air can call this on every
    // central.
    Unlink(peripheral, QStringLiteral("remote"));
  }

 private:
  // A copy of the keys, so callers can Unlink, which erases from FLinks, while they loop.
  std::vector<KX52xxSimGattServer*> Linked() const {
    std::vector<KX52xxSimGattServer*> result;
    for (const auto& [peripheral, timer] : FLinks) result.push_back(peripheral);
    return result;
  }

  // --- sending ---
  void SendNow(const QJsonObject& message) {
    // Anything sent while the socket is not connected is dropped, as for the central that
    // FeedLines makes.
    if (FSocket->state() != QLocalSocket::ConnectedState) return;
    // One compact JSON object per line, the same framing Receive expects from the central.
    FSocket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  }

  // Radio traffic waits for the next connection event.
  void SendPaced(const QJsonObject& message) { Enqueue(TRadioItem::kToCentral, message); }

  void Enqueue(TRadioItem::TKind kind, const QJsonObject& message) {
    FRadio.push_back({kind, message});
    // The pace timer runs only while something waits; DeliverPaced stops it once the queue is
    // empty.
    if (!FPace.isActive()) FPace.start();
  }

  // One connection event: packets both ways up to the budget. A request costs none itself (its
  // answer takes a packet), but waited behind the writes so that it sees every one of them.
  void DeliverPaced() {
    // Counted even when the queue holds only requests.
    ++FAir.FConnectionEvents;
    int budget = FAir.FOptions.PacketsPerInterval;
    // With PacketsPerInterval 4 and a queue of two writes without response then a read: the writes
    // take 2, the read costs nothing and paces its answer at the back, which takes the third; the
    // queue is then empty and the timer stops.
    while (budget > 0 && !FRadio.empty()) {
      // Moved out and popped before it runs, because Request and Attribute may push new items onto
      // FRadio.
      const TRadioItem item = std::move(FRadio.front());
      FRadio.pop_front();
      if (item.Kind == TRadioItem::kRequest) {
        // Runs at once within this event; its answer joins the back of the queue and may still go
        // out in this event.
        Request(item.Message);
        continue;
      }
      --budget;
      // A write without response reaches the peripheral here; Attribute sends no answer for it.
      if (item.Kind == TRadioItem::kToCentral)
        SendNow(item.Message);
      else
        Attribute(QStringLiteral("write"), item.Message);
    }
    // Stopped only when drained, so leftovers go out on the next tick.
    if (FRadio.empty()) FPace.stop();
  }

  bool WritesQueued() const {
    // Queued requests count too, so a later request also waits behind an earlier queued one and
    // requests keep their order.
    return std::any_of(FRadio.begin(), FRadio.end(),
                       [](const TRadioItem& item) { return item.Kind != TRadioItem::kToCentral; });
  }

  // Writes without response to a peripheral whose link ended never go out.
  void DropQueuedWrites(const QString& address) {
    // Only writes without response for that address are removed; queued requests stay and run in
    // their turn.
    FRadio.erase(std::remove_if(FRadio.begin(), FRadio.end(),
                                [&](const TRadioItem& item) {
                                  return item.Kind == TRadioItem::kWriteWithoutResponse &&
                                         AddressOf(item.Message) == address;
                                }),
                 FRadio.end());
  }

  void Reject(const QString& why) {
    // Counted for RejectedLines even when the error cannot be sent.
    ++FAir.FRejectedLines;
    QJsonObject error = Op("error");
    error.insert(QStringLiteral("message"), why);
    SendNow(error);
  }

  // --- receiving ---
  void ReadLines() { Receive(FSocket->readAll()); }

 public:
  void Receive(const QByteArray& bytes) {
    // The bytes may hold several lines or part of one; a partial line waits in FInput for the
    // rest.
    FInput.append(bytes);
    qsizetype end = 0;
    while ((end = FInput.indexOf('\n')) >= 0) {
      const QByteArray line = FInput.left(end);
      FInput.remove(0, end + 1);
      // Lines of only whitespace are skipped without an error.
      if (!line.trimmed().isEmpty()) Handle(line);
    }
    // Checked after the complete lines are taken out, so only the unterminated tail counts against
    // kLineLimit.
    if (FInput.size() > kLineLimit) {
      FInput.clear();
      Reject(QStringLiteral("line too long"));
    }
  }

 private:
  void Handle(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Valid JSON that is an array or a scalar is rejected as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      Reject(QStringLiteral("not a JSON object"));
      return;
    }
    const QJsonObject message = document.object();
    const QString op = message.value(QLatin1String("op")).toString();
    // hello, power and scan are answered at once with SendNow, outside the radio queue.
    if (op == QLatin1String("hello")) {
      QJsonObject answer = Op("hello");
      answer.insert(QStringLiteral("version"), kProtocolVersion);
      answer.insert(QStringLiteral("powered"), FPowered);
      SendNow(answer);
    } else if (op == QLatin1String("power")) {
      Power(message.value(QLatin1String("on")).toBool());
    } else if (op == QLatin1String("scan")) {
      if (message.value(QLatin1String("on")).toBool())
        StartScan();
      else
        StopScan(false);
    } else if (IsWriteWithoutResponse(message)) {
      // Bad hex is rejected on arrival, so the queue never holds a write it cannot decode.
      if (!IsHex(message.value(QLatin1String("data")).toString()))
        Reject(QStringLiteral("data is not hexadecimal"));
      else
        Enqueue(TRadioItem::kWriteWithoutResponse, message);
    } else if (IsRequest(op)) {
      // With writes or requests waiting, this request joins them so it sees every earlier write;
      // otherwise it runs now.
      if (WritesQueued())
        Enqueue(TRadioItem::kRequest, message);
      else
        Request(message);
    } else if (op != QLatin1String("error")) {
      Reject(QStringLiteral("unknown op: %1").arg(op));
    }
  }

  // A request on a peripheral link, in its turn.
  void Request(const QJsonObject& message) {
    // Anything other than connect, disconnect and discover is read, write or notify, which
    // Attribute handles.
    const QString op = message.value(QLatin1String("op")).toString();
    if (op == QLatin1String("connect"))
      Connect(AddressOf(message));
    else if (op == QLatin1String("disconnect"))
      Disconnect(AddressOf(message));
    else if (op == QLatin1String("discover"))
      Discover(AddressOf(message));
    else
      Attribute(op, message);
  }

  void Power(bool on) {
    // Power-on is refused while the fault is set or the options forbid it. For example, with the
    // fault set and the adapter off, on becomes false and the answer reports off.
    if (on && (FAir.FAdapterFault || !FAir.FOptions.CanPowerOn)) on = FPowered;
    // Turning off a powered adapter ends its scan and links the same way the fault does.
    if (!on && FPowered) AdapterOff();
    FPowered = on;
    QJsonObject answer = Op("power");
    answer.insert(QStringLiteral("on"), FPowered);
    SendNow(answer);
  }

  void StartScan() {
    // Scanning with the adapter off is refused with a scan-off and an "adapter off" error; these
    // do not count as rejected lines.
    if (!FPowered) {
      QJsonObject stopped = Op("scan");
      stopped.insert(QStringLiteral("on"), false);
      SendNow(stopped);
      QJsonObject error = Op("error");
      error.insert(QStringLiteral("message"), QStringLiteral("adapter off"));
      SendNow(error);
      return;
    }
    // No scan-on message is ever sent: a running scan shows only as adverts, and starting it again
    // changes nothing.
    if (!FAdvertise.isActive()) FAdvertise.start();
  }

  void StopScan(bool becauseOff) {
    // A stop the central asked for is always answered, even with no scan running; one caused by
    // the adapter going off is sent only if a scan ran.
    const bool was = FAdvertise.isActive();
    FAdvertise.stop();
    if (!was && becauseOff) return;
    QJsonObject stopped = Op("scan");
    stopped.insert(QStringLiteral("on"), false);
    SendNow(stopped);
    if (becauseOff) {
      QJsonObject error = Op("error");
      error.insert(QStringLiteral("message"), QStringLiteral("adapter off"));
      SendNow(error);
    }
  }

  // A peripheral with a link does not advertise.
  void Advertise() {
    // Every peripheral of the air is offered, skipping any that some central holds, not only this
    // one.
    for (KX52xxSimGattServer* peripheral : FAir.FPeripherals) {
      if (FAir.Holder(peripheral)) continue;
      QJsonObject advert = Op("advert");
      advert.insert(QStringLiteral("address"), peripheral->Address());
      advert.insert(QStringLiteral("name"), peripheral->Name());
      // FRng() % 8 gives 0 to 7, so RSSI runs from -58 to -65; every central seeds its generator
      // with 7 and so sees the same sequence.
      advert.insert(QStringLiteral("rssi"), kBaseRssi - static_cast<int>(FRng() % 8));
      SendNow(advert);
    }
  }

  void Connect(const QString& address) {
    KX52xxSimGattServer* peripheral = FAir.Find(address);
    TCentral* holder = peripheral ? FAir.Holder(peripheral) : nullptr;
    // Fails when the adapter is off, the address is unknown or another central holds the
    // peripheral; the failure goes out as "disconnected" with reason "failed".
    if (!FPowered || !peripheral || (holder && holder != this)) {
      QJsonObject failed = Op("disconnected");
      failed.insert(QStringLiteral("address"), address);
      failed.insert(QStringLiteral("reason"), QStringLiteral("failed"));
      SendPaced(failed);
      return;
    }
    // Connecting again to a peripheral this central already holds keeps the link and its loss
    // timer and only answers "connected" again.
    if (!holder) Link(peripheral);
    QJsonObject connected = Op("connected");
    connected.insert(QStringLiteral("address"), address);
    SendPaced(connected);
  }

  void Link(KX52xxSimGattServer* peripheral) {
    // Every link stores a timer, running only when LinkLossAfterMs is 0 or more; destroying it
    // with the map entry in Unlink keeps it from firing after the link ends.
    auto lossTimer = std::make_unique<QTimer>();
    if (FAir.FOptions.LinkLossAfterMs >= 0) {
      lossTimer->setSingleShot(true);
      connect(lossTimer.get(), &QTimer::timeout, this,
              [this, peripheral] { Unlink(peripheral, QStringLiteral("link loss")); });
      lossTimer->start(FAir.FOptions.LinkLossAfterMs);
    }
    // The entry goes in before LinkUp, so Holds already answers true during LinkUp.
    FLinks[peripheral] = std::move(lossTimer);
    peripheral->LinkUp();
    // Made after LinkUp, so notifications emitted during LinkUp are not forwarded; the address is
    // kept by value, and Unlink removes the connection through peripheral->disconnect(this).
    connect(peripheral, &KX52xxSimGattServer::Notification, this,
            [this, address = peripheral->Address()](const QString& service,
                                                    const QString& characteristic,
                                                    const QByteArray& data) {
              QJsonObject notification = Op("notification");
              notification.insert(QStringLiteral("address"), address);
              notification.insert(QStringLiteral("service"), service);
              notification.insert(QStringLiteral("characteristic"), characteristic);
              notification.insert(QStringLiteral("data"), HexText(data));
              // Set only while Write handles a write with response, so the notification follows
              // the write's answer instead of preceding it.
              if (FHeldNotifications)
                FHeldNotifications->push_back(notification);
              else
                SendPaced(notification);
            });
    connect(peripheral, &KX52xxSimGattServer::DropLink, this,
            [this, peripheral] { Unlink(peripheral, QStringLiteral("link loss")); });
    emit FAir.PeripheralConnected(peripheral->Address());
  }

  // An empty reason: the central itself is gone, so nothing is told.
  void Unlink(KX52xxSimGattServer* peripheral, const QString& reason) {
    const auto found = FLinks.find(peripheral);
    // Unlinking a peripheral that is not held does nothing, so repeated loss or removal has no
    // further effect.
    if (found == FLinks.end()) return;
    FLinks.erase(found);
    // Writes without response still queued for the peripheral are dropped along with the link.
    DropQueuedWrites(peripheral->Address());
    // Cuts every connection from the peripheral to this central, which are the Notification and
    // DropLink lambdas made in Link.
    peripheral->disconnect(this);
    peripheral->LinkDown();
    // The air's signal fires even with an empty reason; only the central is not told.
    emit FAir.PeripheralDisconnected(peripheral->Address(), reason);
    if (reason.isEmpty()) return;
    QJsonObject gone = Op("disconnected");
    gone.insert(QStringLiteral("address"), peripheral->Address());
    gone.insert(QStringLiteral("reason"), reason);
    SendPaced(gone);
  }

  void Disconnect(const QString& address) {
    KX52xxSimGattServer* peripheral = FAir.Find(address);
    // A disconnect for a peripheral this central does not hold is still answered with
    // "disconnected" and reason "local".
    if (peripheral && Holds(peripheral)) {
      Unlink(peripheral, QStringLiteral("local"));
      return;
    }
    QJsonObject gone = Op("disconnected");
    gone.insert(QStringLiteral("address"), address);
    gone.insert(QStringLiteral("reason"), QStringLiteral("local"));
    SendPaced(gone);
  }

  void Discover(const QString& address) {
    KX52xxSimGattServer* peripheral = FAir.Find(address);
    QJsonObject answer = Op("services");
    answer.insert(QStringLiteral("address"), address);
    // Services are listed only over a link; otherwise the answer carries an empty list and
    // kNotConnected, and only then a status.
    if (peripheral && Holds(peripheral)) {
      answer.insert(QStringLiteral("services"), peripheral->Services());
    } else {
      answer.insert(QStringLiteral("services"), QJsonArray());
      answer.insert(QStringLiteral("status"), KX52xxSimGatt::kNotConnected);
    }
    SendPaced(answer);
  }

  // read, write and notify: the answer repeats the request's members and adds the status.
  void Attribute(const QString& op, const QJsonObject& request) {
    const QString address = AddressOf(request);
    const QString service = request.value(QLatin1String("service")).toString().toUpper();
    const QString characteristic =
        request.value(QLatin1String("characteristic")).toString().toUpper();
    // Starting from a copy of the request keeps every member the central sent; only op is
    // replaced, status added and, for writes, data and response removed.
    QJsonObject answer = request;
    std::vector<QJsonObject> held;  // notifications that follow the answer
    KX52xxSimGattServer* peripheral = FAir.Find(address);
    const bool linked = peripheral && Holds(peripheral);
    // Without a link the status stays kNotConnected and the request is still answered with it,
    // except a write without response, which is just dropped.
    int status = KX52xxSimGatt::kNotConnected;
    if (op == QLatin1String("read")) {
      answer.insert(QStringLiteral("op"), QStringLiteral("read"));
      KX52xxSimGattRead read;
      if (linked) read = peripheral->Read(service, characteristic);
      status = linked ? read.Status : status;
      answer.insert(QStringLiteral("data"), HexText(linked ? read.Data : QByteArray()));
    } else if (op == QLatin1String("write")) {
      const QString data = request.value(QLatin1String("data")).toString();
      // Writes with response are checked here; writes without response were checked when they
      // arrived.
      if (!IsHex(data)) {
        Reject(QStringLiteral("data is not hexadecimal"));
        return;
      }
      const bool response = request.value(QLatin1String("response")).toBool();
      if (linked)
        status = Write(peripheral, service, characteristic, QByteArray::fromHex(data.toLatin1()),
                       response ? &held : nullptr);
      // A write without response gets no answer, and any notification it caused was paced
      // directly.
      if (!response) return;
      answer.insert(QStringLiteral("op"), QStringLiteral("written"));
      answer.remove(QStringLiteral("data"));
      answer.remove(QStringLiteral("response"));
    } else {
      if (linked)
        status = peripheral->SetNotify(service, characteristic,
                                       request.value(QLatin1String("on")).toBool());
      answer.insert(QStringLiteral("op"), QStringLiteral("notifying"));
    }
    // A link the peripheral dropped while handling the request takes the answer with it.
    if (linked && !Holds(peripheral)) return;
    answer.insert(QStringLiteral("status"), status);
    SendPaced(answer);
    for (const QJsonObject& notification : held) SendPaced(notification);
  }

  // A write; with held, the notifications the peripheral sends while handling it are kept
  // there, as they go out after the write's answer.
  int Write(KX52xxSimGattServer* peripheral, const QString& service, const QString& characteristic,
            const QByteArray& data, std::vector<QJsonObject>* held) {
    // Notifications the peripheral emits during this call land in held; the pointer is cleared
    // right after, so later ones are paced as usual.
    FHeldNotifications = held;
    const int status = peripheral->Write(service, characteristic, data);
    FHeldNotifications = nullptr;
    return status;
  }

  KX52xxSimAir& FAir;
  QLocalSocket* FSocket;
  bool FPowered;
  QByteArray FInput;
  std::deque<TRadioItem> FRadio;  // what waits for a connection event
  std::vector<QJsonObject>* FHeldNotifications = nullptr;  // see Write
  QTimer FPace;
  QTimer FAdvertise;
  // The peripherals this central holds, each with the link-loss timer Link made for it.
  std::map<KX52xxSimGattServer*, std::unique_ptr<QTimer>> FLinks;
  // A fixed seed of 7 makes the advert RSSI values repeat from run to run.
  std::minstd_rand FRng{7};
};

KX52xxSimAir::KX52xxSimAir(const KX52xxSimAirOptions& options, QObject* parent)
    : QObject(parent), FOptions(options) {
  // Only the same user may connect to the socket.
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&FServer, &QLocalServer::newConnection, this, &KX52xxSimAir::Accept);
}

KX52xxSimAir::~KX52xxSimAir() {
  // No Accept runs during teardown.
  FServer.disconnect(this);
  // Each TCentral destructor calls ReleaseLinks, so links end without messages.
  FCentrals.clear();
  FServer.close();
}

void KX52xxSimAir::AddPeripheral(KX52xxSimGattServer* peripheral) {
  FPeripherals.push_back(peripheral);
}

void KX52xxSimAir::RemovePeripheral(KX52xxSimGattServer* peripheral) {
  const auto found = std::find(FPeripherals.begin(), FPeripherals.end(), peripheral);
  if (found == FPeripherals.end()) return;
  // Removed from the list first, so it stops advertising and Find no longer returns it before its
  // link ends.
  FPeripherals.erase(found);
  // Only the central that holds it acts; for the others PeripheralLeaves finds no link.
  for (const auto& central : FCentrals) central->PeripheralLeaves(peripheral);
}

bool KX52xxSimAir::Listen(const QString& path) {
  QLocalServer::removeServer(path);
  return FServer.listen(path);
}

void KX52xxSimAir::Accept() {
  // Loops because several connections can be pending by the time newConnection is handled.
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    FCentrals.push_back(std::make_unique<TCentral>(*this, socket));
    emit CentralConnected();
  }
}

// Called from the central's own disconnected signal: it goes when control is back in the loop.
void KX52xxSimAir::Forget(TCentral* central) {
  for (auto it = FCentrals.begin(); it != FCentrals.end(); ++it) {
    if (it->get() != central) continue;
    // Released rather than destroyed, since this runs inside the central's own signal handler;
    // deleteLater frees it once control returns to the event loop.
    TCentral* gone = it->release();
    FCentrals.erase(it);
    // Links end at once with no message to the central, and the queue and timers stop so nothing
    // fires before deletion.
    gone->ReleaseLinks();
    gone->deleteLater();
    emit CentralGone();
    return;
  }
}

KX52xxSimGattServer* KX52xxSimAir::Find(const QString& address) const {
  for (KX52xxSimGattServer* peripheral : FPeripherals)
    if (peripheral->Address() == address) return peripheral;
  return nullptr;
}

KX52xxSimAir::TCentral* KX52xxSimAir::Holder(const KX52xxSimGattServer* peripheral) const {
  // Connect refuses a peripheral held by another central, so at most one central is found.
  for (const auto& central : FCentrals)
    if (central->Holds(peripheral)) return central.get();
  return nullptr;
}

void KX52xxSimAir::FeedLines(const QByteArray& bytes) {
  // Made on first use and reused, so later bytes continue the same partial line, links and queue.
  if (!FOfflineCentral) {
    // The socket never connects, so the central's answers go nowhere and it is never forgotten.
    FCentrals.push_back(std::make_unique<TCentral>(*this, new QLocalSocket()));
    FOfflineCentral = FCentrals.back().get();
  }
  FOfflineCentral->Receive(bytes);
}

void KX52xxSimAir::AdapterOff(bool off) {
  // Clearing the fault powers nothing back on; each central stays off until it asks for power.
  FAdapterFault = off;
  if (!off) return;
  for (const auto& central : FCentrals) central->AdapterOff();
}

void KX52xxSimAir::LoseLinks() {
  // Only links end, with "link loss"; adapters and scans are untouched.
  for (const auto& central : FCentrals) central->LoseLinks();
}
