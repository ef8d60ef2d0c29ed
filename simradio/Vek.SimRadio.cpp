/*
 * Plays the Bluetooth central against an air reached over a local socket: each request goes out as
 * one compact JSON line, and each line that comes back is split off FInput, parsed, and dispatched
 * by its op in HandleMessage to state changes and signals. The adapter questions (hello, power)
 * block in AwaitAnswer, which runs a nested event loop and lets only the awaited op through while
 * other lines queue in FPending for HandlePending. Scans are tracked by FScanning, a generation
 * counter and a count of stops still to be confirmed, so a late scan-off answer cannot end a newer
 * scan. Connections move address by address through FConnecting, FConnected and
 * FDiscoverWhenConnected, and all of them are dropped when the socket goes.
 */
#include "Vek.SimRadio.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "SealwiseError.h"

namespace {

// How long ReachAir waits for the socket to connect before it reports the air as not there.
constexpr int ReachWaitMs = 1000;
// A line longer than this is not one of the protocol's: it is dropped unread.
constexpr int LineLimit = 1 << 20;

// Thrown by PowerOn when the air cannot be reached; the next text is thrown by PowerOn and
// StartScan when the adapter stays off.
const QString NoAirText = QStringLiteral("No Bluetooth adapter was found.");
const QString PoweredOffText = QStringLiteral("Bluetooth is turned off and could not be turned on.");

// Upper-case hex, two digits a byte: the bytes 0x0A 0xFF give "0AFF".
QString HexText(const QByteArray& AData) { return QString::fromLatin1(AData.toHex().toUpper()); }

// Strict: an odd length or a character that is not a hexadecimal digit is no data.
std::optional<QByteArray> HexData(const QJsonValue& AValue) {
  if (!AValue.isString()) return std::nullopt;
  // Whole-string match of digit pairs only: "0aF" fails on its odd length, "0G" on the G.
  static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
  const QString text = AValue.toString();
  if (!hex.match(text).hasMatch()) return std::nullopt;
  return QByteArray::fromHex(text.toLatin1());
}

std::optional<QBluetoothUuid> UuidOf(const QJsonValue& AValue) {
  if (!AValue.isString()) return std::nullopt;
  // A string QBluetoothUuid cannot parse gives the null UUID, taken here as no UUID.
  const QBluetoothUuid uuid(AValue.toString());
  if (uuid.isNull()) return std::nullopt;
  return uuid;
}

int PropertiesOf(const QJsonArray& ANames) {
  int result = 0;
  // Unknown names and non-string entries add nothing; ["read","notify"] gives bpRead | bpNotify.
  for (const QJsonValue& name : ANames) {
    const QString text = name.toString();
    if (text == QLatin1String("read")) result |= bpRead;
    if (text == QLatin1String("write")) result |= bpWrite;
    if (text == QLatin1String("writeWithoutResponse")) result |= bpWriteWithoutResponse;
    if (text == QLatin1String("notify")) result |= bpNotify;
  }
  return result;
}

int StatusOf(const QJsonObject& AMessage) {
  const QJsonValue status = AMessage.value(QLatin1String("status"));
  // A missing or non-number status counts as TBlueStatus::Failure.
  return status.isDouble() ? status.toInt() : TBlueStatus::Failure;
}

QString OpOf(const QByteArray& ALine, QJsonObject* AMessage) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(ALine, &error);
  // An empty op comes back both for a line that is not a JSON object and for an object without a
  // string op; only in the second case is AMessage filled, which Handle uses to tell them apart.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return QString();
  *AMessage = document.object();
  return AMessage->value(QLatin1String("op")).toString();
}

}  // namespace

TSimRadioCentral::TSimRadioCentral(const QString& ASocketPath) : FSocketPath(ASocketPath) {
  connect(&FSocket, &QLocalSocket::readyRead, this, &TSimRadioCentral::ReadLines);
  connect(&FSocket, &QLocalSocket::disconnected, this, &TSimRadioCentral::SocketLost);
  FScanTimer.setSingleShot(true);
  connect(&FScanTimer, &QTimer::timeout, this, &TSimRadioCentral::StopScan);
  // Tries to reach the air at once; if it is not there yet, PowerOn tries again later.
  ReachAir();
}

TSimRadioCentral::~TSimRadioCentral() {
  // Cut off from the socket first, so aborting it cannot run SocketLost and emit signals during
  // destruction.
  FSocket.disconnect(this);
  FSocket.abort();
}

bool TSimRadioCentral::IsAirReachable() const {
  return FSocket.state() == QLocalSocket::ConnectedState && FHelloDone;
}

// The air may have gone and come back: every adapter question tries to reach it again.
bool TSimRadioCentral::ReachAir() {
  if (IsAirReachable()) return true;
  // A socket that is not connected is reset, together with any partial line in FInput, before a
  // fresh connect.
  if (FSocket.state() != QLocalSocket::ConnectedState) {
    FSocket.abort();
    FInput.clear();
    FSocket.connectToServer(FSocketPath);
    if (!FSocket.waitForConnected(ReachWaitMs)) return false;
  }
  // Connected but without a hello answer: the hello goes out again; FHelloDone is set only when
  // HandleMessage handles the answer.
  Send({{QStringLiteral("op"), QStringLiteral("hello")},
        {QStringLiteral("version"), ProtocolVersion}});
  return AwaitAnswer(QStringLiteral("hello")) && FHelloDone;
}

bool TSimRadioCentral::IsPoweredOn() const { return IsAirReachable() && FPowered; }

void TSimRadioCentral::PowerOn() {
  // A power answer that never comes leaves FPowered as it was, so an adapter that stays off also
  // throws below.
  if (!ReachAir()) throw ESealwiseError(NoAirText);
  if (FPowered) return;
  Send({{QStringLiteral("op"), QStringLiteral("power")}, {QStringLiteral("on"), true}});
  AwaitAnswer(QStringLiteral("power"));
  if (!FPowered) throw ESealwiseError(PoweredOffText);
}

void TSimRadioCentral::PowerOff() {
  // Does not wait for the answer: FPowered stays on until the air's power answer is handled; flush
  // pushes the line out at once.
  if (!IsAirReachable()) return;
  Send({{QStringLiteral("op"), QStringLiteral("power")}, {QStringLiteral("on"), false}});
  FSocket.flush();
}

TBlueAdapterProblem TSimRadioCentral::Problem() const {
  if (!IsAirReachable()) return TBlueAdapterProblem::NoAdapter;
  if (!FPowered) return TBlueAdapterProblem::PoweredOff;
  return TBlueAdapterProblem::None;
}

// A scan asked for while one runs goes on as the new one: its time starts again.
void TSimRadioCentral::StartScan(int ATimeoutMs) {
  if (!IsPoweredOn()) throw ESealwiseError(PoweredOffText);
  // Earlier results are cleared even when a running scan just goes on.
  FFound.clear();
  FScanTimer.start(ATimeoutMs);
  if (FScanning) return;
  // A new generation makes any ScanFinished still queued from an earlier stop drop itself.
  ++FScanGeneration;
  FScanning = true;
  Send({{QStringLiteral("op"), QStringLiteral("scan")}, {QStringLiteral("on"), true}});
}

// The scan ends here; the air's confirmation, when it comes, is only counted off.
void TSimRadioCentral::StopScan() {
  FScanTimer.stop();
  if (!FScanning) return;
  FScanning = false;
  // Each stop is counted so HandleScanStopped swallows its scan-off answer rather than ending a
  // later scan: stop, start, stop leaves two answers awaited.
  ++FStopsAwaited;
  Send({{QStringLiteral("op"), QStringLiteral("scan")}, {QStringLiteral("on"), false}});
  FinishScanLater();
}

// Reported from the event loop, unless a new scan has begun by then.
void TSimRadioCentral::FinishScanLater() {
  QMetaObject::invokeMethod(
      this,
      [this, generation = FScanGeneration] {
        // The generation is captured when queued; a StartScan in between bumps it and sets
        // FScanning, so either test drops the signal.
        if (!FScanning && generation == FScanGeneration) emit ScanFinished();
      },
      Qt::QueuedConnection);
}

// One entry per address, the latest advert's, in QMap's address order.
QList<TBlueDeviceInfo> TSimRadioCentral::FoundDevices() const { return FFound.values(); }

void TSimRadioCentral::ConnectDevice(const QString& AAddress) {
  const QString address = BlueAddressText(AAddress);
  // Scanning ends before the connection is asked for; FConnecting lets the coming connected answer
  // be accepted.
  StopScan();
  FConnecting.insert(address);
  Send({{QStringLiteral("op"), QStringLiteral("connect")}, {QStringLiteral("address"), address}});
}

void TSimRadioCentral::DisconnectDevice(const QString& AAddress) {
  const QString address = BlueAddressText(AAddress);
  // A discovery still waiting for the link is dropped; the connection sets change only on the
  // air's disconnected answer.
  FDiscoverWhenConnected.remove(address);
  Send({{QStringLiteral("op"), QStringLiteral("disconnect")},
        {QStringLiteral("address"), address}});
}

// Asked for before the link is up, discovery waits for it.
void TSimRadioCentral::DiscoverServices(const QString& AAddress) {
  const QString address = BlueAddressText(AAddress);
  // A set, so asking twice before the link is up still discovers once.
  if (!FConnected.contains(address)) {
    FDiscoverWhenConnected.insert(address);
    return;
  }
  Send({{QStringLiteral("op"), QStringLiteral("discover")}, {QStringLiteral("address"), address}});
}

QJsonObject TSimRadioCentral::Request(const QString& AOp, const QString& AAddress,
                                      const QBluetoothUuid& AService,
                                      const QBluetoothUuid& ACharacteristic) {
  // Each call takes a new id from FNextId, starting at 1, sent as a JSON number.
  return {{QStringLiteral("op"), AOp},
          {QStringLiteral("address"), BlueAddressText(AAddress)},
          {QStringLiteral("service"), BlueUuidText(AService)},
          {QStringLiteral("characteristic"), BlueUuidText(ACharacteristic)},
          {QStringLiteral("id"), static_cast<double>(FNextId++)}};
}

void TSimRadioCentral::ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                          const QBluetoothUuid& ACharacteristic) {
  Send(Request(QStringLiteral("read"), AAddress, AService, ACharacteristic));
}

void TSimRadioCentral::WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                           const QBluetoothUuid& ACharacteristic,
                                           const QByteArray& AData, bool AWithResponse) {
  QJsonObject message = Request(QStringLiteral("write"), AAddress, AService, ACharacteristic);
  message.insert(QStringLiteral("data"), HexText(AData));
  // With AWithResponse false the air is told no written answer is wanted.
  message.insert(QStringLiteral("response"), AWithResponse);
  Send(message);
}

void TSimRadioCentral::SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                                 const QBluetoothUuid& ACharacteristic, bool AOn) {
  QJsonObject message = Request(QStringLiteral("notify"), AAddress, AService, ACharacteristic);
  message.insert(QStringLiteral("on"), AOn);
  Send(message);
}

void TSimRadioCentral::Send(const QJsonObject& AMessage) {
  // Dropped when the socket is not connected: requests are fire and forget, and a caller learns of
  // failure only by no answer arriving.
  if (FSocket.state() != QLocalSocket::ConnectedState) return;
  FSocket.write(QJsonDocument(AMessage).toJson(QJsonDocument::Compact) + '\n');
}

// --- from the air ------------------------------------------------------------------------

void TSimRadioCentral::ReadLines() { Receive(FSocket.readAll()); }

void TSimRadioCentral::Receive(const QByteArray& ABytes) {
  FInput.append(ABytes);
  qsizetype end = 0;
  // Only whole lines are taken; a trailing partial line stays in FInput for the next bytes.
  while ((end = FInput.indexOf('\n')) >= 0) {
    const QByteArray line = FInput.left(end);
    FInput.remove(0, end + 1);
    QJsonObject message;
    // During a wait only the first line of the awaited op is handled at once; every other line,
    // later ones of that op included, goes to FPending in order.
    if (!FAwaitedOp.isEmpty() && !FAwaitFound && OpOf(line, &message) == FAwaitedOp) {
      HandleMessage(FAwaitedOp, message);
      FAwaitFound = true;
      if (FAwaitLoop) FAwaitLoop->quit();
    } else {
      FPending.push_back(line);
    }
  }
  // Checked after all whole lines are taken, so it bounds the unfinished line: more than 1 << 20
  // bytes without a newline is dropped and answered with an error.
  if (FInput.size() > LineLimit) {
    FInput.clear();
    Reject(QStringLiteral("line too long"));
  }
  // While a wait is on, pending lines stay queued; AwaitAnswer schedules them when it ends.
  if (FAwaitedOp.isEmpty()) HandlePending();
}

// A bounded wait for one answer. The event loop runs meanwhile (the air may live in this very
// process); lines of other kinds keep their order and are handled after the wait, so nothing
// is raised from inside the waiting call.
bool TSimRadioCentral::AwaitAnswer(const QString& AOp) {
  FAwaitedOp = AOp;
  FAwaitFound = false;
  QEventLoop loop;
  FAwaitLoop = &loop;
  // The timeout and a disconnect both end the loop; tied to loop, neither outlives this call.
  QTimer::singleShot(AnswerWaitMs, &loop, &QEventLoop::quit);
  connect(&FSocket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
  // Lines already buffered on the socket are read first, since the answer may be there before the
  // loop would run.
  ReadLines();
  if (!FAwaitFound && FSocket.state() == QLocalSocket::ConnectedState)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  FAwaitLoop = nullptr;
  FAwaitedOp.clear();
  if (!FPending.empty())
    QMetaObject::invokeMethod(this, &TSimRadioCentral::HandlePending, Qt::QueuedConnection);
  return FAwaitFound;
}

void TSimRadioCentral::HandlePending() {
  // A slot that reenters through Receive finds FHandling set and returns; its lines land in
  // FPending and this loop handles them.
  if (FHandling) return;
  FHandling = true;
  while (!FPending.empty()) {
    const QByteArray line = std::move(FPending.front());
    FPending.pop_front();
    Handle(line);
  }
  FHandling = false;
}

void TSimRadioCentral::Handle(const QByteArray& ALine) {
  // Blank lines are skipped; an object without op goes on with an empty op and is rejected by
  // HandleMessage as unknown.
  if (ALine.trimmed().isEmpty()) return;
  QJsonObject message;
  const QString op = OpOf(ALine, &message);
  if (op.isEmpty() && message.isEmpty()) {
    Reject(QStringLiteral("not a JSON object"));
    return;
  }
  HandleMessage(op, message);
}

void TSimRadioCentral::Reject(const QString& AWhy) {
  // The count goes up even when the socket is down and the error line cannot be sent.
  ++FRejectedLines;
  Send({{QStringLiteral("op"), QStringLiteral("error")}, {QStringLiteral("message"), AWhy}});
}

void TSimRadioCentral::HandleMessage(const QString& AOp, const QJsonObject& AMessage) {
  // Fields are read up front for every op; each branch uses only those it needs.
  const QString address = BlueAddressText(AMessage.value(QLatin1String("address")).toString());
  const auto service = UuidOf(AMessage.value(QLatin1String("service")));
  const auto characteristic = UuidOf(AMessage.value(QLatin1String("characteristic")));
  const bool on = AMessage.value(QLatin1String("on")).toBool();
  if (AOp == QLatin1String("hello")) {
    FHelloDone = true;
    FPowered = AMessage.value(QLatin1String("powered")).toBool();
  } else if (AOp == QLatin1String("power")) {
    FPowered = on;
  } else if (AOp == QLatin1String("scan")) {
    if (!on) HandleScanStopped();
  } else if (AOp == QLatin1String("advert")) {
    HandleAdvert(AMessage);
  } else if (AOp == QLatin1String("connected")) {
    // Accepted only for an address being connected or already connected; a repeated answer emits
    // Connected again.
    if (!FConnecting.remove(address) && !FConnected.contains(address)) return;
    FConnected.insert(address);
    emit Connected(address);
    // A discovery asked for before the link was up is sent now.
    if (FDiscoverWhenConnected.remove(address)) DiscoverServices(address);
  } else if (AOp == QLatin1String("disconnected")) {
    // Both sets lose the address: no short-circuit.
    const bool wasConnecting = FConnecting.remove(address);
    const bool wasConnected = FConnected.remove(address);
    const bool known = wasConnecting || wasConnected;
    FDiscoverWhenConnected.remove(address);
    // Only an address this central knew of is reported.
    if (known) emit Disconnected(address);
  } else if (AOp == QLatin1String("services")) {
    HandleServices(AMessage);
  } else if (AOp == QLatin1String("read") || AOp == QLatin1String("notification")) {
    const bool notification = AOp == QLatin1String("notification");
    const auto data = HexData(AMessage.value(QLatin1String("data")));
    if (!service || !characteristic) return;
    // Notifications carry no status and count as success.
    const int status = notification ? TBlueStatus::Success : StatusOf(AMessage);
    // A successful read or notification with missing or malformed data is dropped; a failed read
    // is reported with empty data.
    if (!data && status == TBlueStatus::Success) return;
    emit CharacteristicRead(address, *service, *characteristic, data.value_or(QByteArray()),
                            status, notification);
  } else if (AOp == QLatin1String("written")) {
    if (service && characteristic)
      emit CharacteristicWritten(address, *service, *characteristic, StatusOf(AMessage));
  } else if (AOp == QLatin1String("notifying")) {
    if (service && characteristic)
      emit NotifyChanged(address, *service, *characteristic, on, StatusOf(AMessage));
  } else if (AOp == QLatin1String("error")) {
    // Error lines from the air are only counted and never answered.
    ++FAirErrors;
  } else {
    Reject(QStringLiteral("unknown op: %1").arg(AOp));
  }
}

void TSimRadioCentral::HandleScanStopped() {
  // An awaited count above zero means this answer belongs to a stop already made here, so it is
  // only counted off.
  if (FStopsAwaited > 0) {
    --FStopsAwaited;
    return;
  }
  // The air ended the scan itself (its adapter went off, for example).
  if (!FScanning) return;
  FScanning = false;
  FScanTimer.stop();
  FinishScanLater();
}

void TSimRadioCentral::HandleAdvert(const QJsonObject& AMessage) {
  // Adverts outside a scan are dropped; a repeated address replaces its entry and is reported
  // again.
  if (!FScanning) return;
  const QString address = BlueAddressText(AMessage.value(QLatin1String("address")).toString());
  if (address.isEmpty()) return;
  const TBlueDeviceInfo device{address, AMessage.value(QLatin1String("name")).toString(),
                               AMessage.value(QLatin1String("rssi")).toInt()};
  FFound.insert(address, device);
  emit DeviceDiscovered(device);
}

void TSimRadioCentral::HandleServices(const QJsonObject& AMessage) {
  const QString address = BlueAddressText(AMessage.value(QLatin1String("address")).toString());
  // Only for connected addresses; services and characteristics without a readable UUID are skipped
  // one by one, the rest kept in the air's order.
  if (!FConnected.contains(address)) return;
  QList<TBlueServiceInfo> services;
  for (const QJsonValue& serviceValue : AMessage.value(QLatin1String("services")).toArray()) {
    const QJsonObject serviceObject = serviceValue.toObject();
    const auto serviceUuid = UuidOf(serviceObject.value(QLatin1String("uuid")));
    if (!serviceUuid) continue;
    TBlueServiceInfo service{*serviceUuid, {}};
    for (const QJsonValue& charValue :
         serviceObject.value(QLatin1String("characteristics")).toArray()) {
      const QJsonObject charObject = charValue.toObject();
      const auto charUuid = UuidOf(charObject.value(QLatin1String("uuid")));
      if (!charUuid) continue;
      // Each characteristic carries its service's UUID along with its own.
      service.Characteristics.append(
          {*serviceUuid, *charUuid,
           PropertiesOf(charObject.value(QLatin1String("properties")).toArray())});
    }
    services.append(service);
  }
  emit ServicesDiscovered(address, services);
}

// Every peripheral connection goes with the socket, and so does a running scan.
void TSimRadioCentral::SocketLost() {
  FHelloDone = false;
  FPowered = false;
  FStopsAwaited = 0;
  FInput.clear();
  // The union is taken before the sets are cleared, so an address in both gets one Disconnected.
  const QSet<QString> lost = FConnected + FConnecting;
  FConnected.clear();
  FConnecting.clear();
  FDiscoverWhenConnected.clear();
  if (FScanning) {
    FScanning = false;
    FScanTimer.stop();
    // Emitted at once, not queued as after StopScan, since the generation check is not needed
    // here.
    emit ScanFinished();
  }
  for (const QString& address : lost) emit Disconnected(address);
}
