#include "KX52xx.Sim.HciHost.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <cstring>

#include "KX52xx.Sim.Wire.h"

// Every request a central writes and every value notified, for the logs of tests on the real
// stack (the same lines as the BlueZ host's).
Q_LOGGING_CATEGORY(lcHciHost, "kx52xx.sim.hci", QtInfoMsg)

namespace {

using KX52xxSimWire::AppendUInt16Le;
using KX52xxSimWire::ReadUInt16Le;

// The kernel's HCI socket, as its headers define it (the host needs no Bluetooth library).
constexpr int kBtProtoHci = 1;
constexpr unsigned short kHciChannelUser = 1;
struct TSockaddrHci {
  sa_family_t Family;
  unsigned short Device;
  unsigned short Channel;
};

// Packet types on the channel.
constexpr char kCommandPacket = 0x01;
constexpr char kAclPacket = 0x02;
constexpr char kEventPacket = 0x04;

// Commands.
constexpr quint16 kDisconnect = 0x0406;
constexpr quint16 kSetEventMask = 0x0C01;
constexpr quint16 kReset = 0x0C03;
constexpr quint16 kReadBufferSize = 0x1005;
constexpr quint16 kLeSetEventMask = 0x2001;
constexpr quint16 kLeReadBufferSize = 0x2002;
// Extended advertising: a central's controller that connects with the extended command finds
// only advertising sets (an emulated one never connects to legacy advertising).
constexpr quint16 kLeSetSetRandomAddress = 0x2035;
constexpr quint16 kLeSetExtendedAdvertisingParameters = 0x2036;
constexpr quint16 kLeSetExtendedAdvertisingData = 0x2037;
constexpr quint16 kLeSetExtendedAdvertisingEnable = 0x2039;
constexpr char kAdvertisingSet = 0x00;

// Events.
constexpr quint8 kDisconnectionComplete = 0x05;
constexpr quint8 kCommandComplete = 0x0E;
constexpr quint8 kCommandStatus = 0x0F;
constexpr quint8 kNumberOfCompletedPackets = 0x13;
constexpr quint8 kLeMeta = 0x3E;
constexpr quint8 kLeConnectionComplete = 0x01;
constexpr quint8 kLeEnhancedConnectionComplete = 0x0A;
constexpr quint8 kPeripheralRole = 0x01;

// L2CAP channels and what is refused on them.
constexpr quint16 kAttChannel = 0x0004;
constexpr quint16 kLeSignallingChannel = 0x0005;
constexpr quint16 kSecurityChannel = 0x0006;
constexpr quint8 kRemoteUserTerminated = 0x13;
constexpr quint8 kPairingRequest = 0x01;
constexpr quint8 kPairingFailed = 0x05;
constexpr quint8 kPairingNotSupported = 0x05;
constexpr quint8 kCommandReject = 0x01;

constexpr int kAdvertisingDataBytes = 31;
constexpr int kRestartGraceMs = 1000;

// "00:AA:01:01:00:02" as the controller takes it: six bytes, least significant first.
QByteArray AddressBytes(const QString& text) {
  QByteArray bytes;
  const QStringList parts = text.split(QLatin1Char(':'));
  for (auto it = parts.crbegin(); it != parts.crend(); ++it)
    bytes.append(static_cast<char>(it->toUInt(nullptr, 16)));
  return bytes;
}

QString AddressText(const QByteArray& bytes) {
  QStringList parts;
  for (auto it = bytes.crbegin(); it != bytes.crend(); ++it)
    parts << QStringLiteral("%1").arg(static_cast<quint8>(*it), 2, 16, QLatin1Char('0')).toUpper();
  return parts.join(QLatin1Char(':'));
}

// The set's address: the server's own, as a random address.
QByteArray SetAddress(const QString& address) {
  return QByteArray(1, kAdvertisingSet) + AddressBytes(address);
}

// A connectable advertisement with the general discoverable flag and the complete name, whole
// in one operation.
QByteArray AdvertisingData(const QString& name) {
  const QByteArray flags = QByteArray::fromHex("020106");
  const QByteArray utf8 = name.toUtf8().left(kAdvertisingDataBytes - flags.size() - 2);
  QByteArray data = flags;
  data.append(static_cast<char>(utf8.size() + 1));
  data.append('\x09');
  data.append(utf8);
  QByteArray parameters(1, kAdvertisingSet);
  parameters.append('\x03');  // the complete data
  parameters.append('\x01');  // not to be fragmented
  parameters.append(static_cast<char>(data.size()));
  parameters.append(data);
  return parameters;
}

QByteArray AdvertisingParameters() {
  QByteArray parameters(1, kAdvertisingSet);
  AppendUInt16Le(parameters, 0x0013);  // connectable, scannable, in legacy PDUs (ADV_IND)
  const QByteArray interval = QByteArray::fromHex("a00000");  // 100 ms, both ends
  parameters.append(interval);
  parameters.append(interval);
  parameters.append('\x07');               // all three channels
  parameters.append('\x01');               // under the random address
  parameters.append(QByteArray(7, '\0'));  // no peer
  parameters.append('\x00');               // anyone may scan and connect
  parameters.append('\x7F');               // the controller's choice of power
  parameters.append('\x01');               // LE 1M
  parameters.append('\x00');
  parameters.append('\x01');  // LE 1M
  parameters.append('\x00');  // set 0
  parameters.append('\x00');  // no scan request notifications
  return parameters;
}

QByteArray AdvertisingEnable(bool on) {
  QByteArray parameters(1, on ? '\x01' : '\x00');
  parameters.append('\x01');  // one set
  parameters.append(kAdvertisingSet);
  parameters.append(QByteArray(3, '\0'));  // for good, with no limit of events
  return parameters;
}

}  // namespace

KX52xxSimHciHost::KX52xxSimHciHost(KX52xxSimGattServer& server, const QString& adapter,
                                   QObject* parent)
    : KX52xxSimHost(parent), FServer(server), FAdapter(adapter) {
  connect(&FServer, &KX52xxSimGattServer::Notification, this,
          &KX52xxSimHciHost::ForwardNotification);
  connect(&FServer, &KX52xxSimGattServer::DropLink, this, &KX52xxSimHciHost::DropLink);
  connect(&FReadvertiseTimer, &QTimer::timeout, this, &KX52xxSimHciHost::Readvertise);
  FRestartTimer.setSingleShot(true);
  connect(&FRestartTimer, &QTimer::timeout, this, [this] {
    if (FEnding == TEnding::Restart && FConnection >= 0) SendDisconnect(FConnection);
  });
}

KX52xxSimHciHost::~KX52xxSimHciHost() { CloseChannel(); }

bool KX52xxSimHciHost::Start() {
  if (FStarted) return true;
  if (FSocket >= 0) return Begin();  // the controller is still ours from an earlier start
  bool ok = FAdapter.startsWith(QLatin1String("hci"));
  const int index = ok ? FAdapter.mid(3).toInt(&ok) : -1;
  if (!ok || index < 0 || index > 0xFFFF) {
    FError = QStringLiteral("%1 names no controller").arg(FAdapter);
    return false;
  }
  const int channel = ::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, kBtProtoHci);
  if (channel < 0) {
    FError = QStringLiteral("no Bluetooth sockets here (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  TSockaddrHci address{AF_BLUETOOTH, static_cast<unsigned short>(index), kHciChannelUser};
  if (::bind(channel, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    const int error = errno;
    ::close(channel);
    FError = QStringLiteral("cannot take %1 from the kernel (%2)%3")
                 .arg(FAdapter, QString::fromLocal8Bit(std::strerror(error)),
                      error == EBUSY ? QStringLiteral(": power it off in BlueZ first") : QString());
    return false;
  }
  return Start(channel);
}

bool KX52xxSimHciHost::Start(int channel) {
  if (channel < 0) return false;
  if (FSocket >= 0) {
    ::close(channel);
    return false;
  }
  ::fcntl(channel, F_SETFL, ::fcntl(channel, F_GETFL) | O_NONBLOCK);
  FSocket = channel;
  FNotifier = std::make_unique<QSocketNotifier>(FSocket, QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, &KX52xxSimHciHost::ReadPackets);
  return Begin();
}

bool KX52xxSimHciHost::Begin() {
  FAtt.emplace(FServer, FServer.Name());
  FStarted = true;
  SetUp();
  return true;
}

// From a reset to the advertisement, every step required.
void KX52xxSimHciHost::SetUp() {
  const auto required = [this](const QString& what, TDone next = {}) {
    return [this, what, next](const QByteArray& returned) {
      if (returned.isEmpty() || returned.at(0) != 0) {
        Fail(QStringLiteral("%1 refused the %2").arg(FAdapter, what));
        return;
      }
      if (next) next(returned);
    };
  };
  Command(kReset, {}, required(QStringLiteral("reset")));
  Command(kSetEventMask, QByteArray(8, '\xFF'), required(QStringLiteral("event mask")));
  Command(kLeSetEventMask, QByteArray::fromHex("ffff0f0000000000"),
          required(QStringLiteral("LE event mask")));
  Command(kReadBufferSize, {}, required(QStringLiteral("buffer size"), [this](const QByteArray& r) {
            if (r.size() < 8) return;
            FAclLength = std::max<int>(ReadUInt16Le(r, 1), FAclLength);
            FAclPackets = std::max<int>(ReadUInt16Le(r, 4), 1);
          }));
  Command(kLeReadBufferSize, {},
          required(QStringLiteral("LE buffer size"), [this](const QByteArray& r) {
            if (r.size() < 4 || ReadUInt16Le(r, 1) == 0) return;  // LE shares the ACL buffers
            FAclLength = ReadUInt16Le(r, 1);
            FAclPackets = std::max<int>(static_cast<quint8>(r.at(3)), 1);
          }));
  Command(kLeSetExtendedAdvertisingParameters, AdvertisingParameters(),
          required(QStringLiteral("advertising parameters")));
  Command(kLeSetSetRandomAddress, SetAddress(FServer.Address()),
          required(QStringLiteral("address ") + FServer.Address()));
  Command(kLeSetExtendedAdvertisingData, AdvertisingData(FServer.Name()),
          required(QStringLiteral("advertising data")));
  Advertise(true, required(QStringLiteral("advertisement"), [this](const QByteArray&) {
              if (FReadvertiseMs > 0) FReadvertiseTimer.start(FReadvertiseMs);
              emit Registered();
            }));
}

void KX52xxSimHciHost::Advertise(bool on, TDone done) {
  Command(kLeSetExtendedAdvertisingEnable, AdvertisingEnable(on), std::move(done));
}

// An emulated controller reports an advertisement once to each scanner: a new one now and then,
// while nobody is linked, for scanners that came later.
void KX52xxSimHciHost::Readvertise() {
  if (!FStarted || FConnection >= 0 || !FCommands.isEmpty()) return;
  Advertise(false);
  Advertise(true);
}

// The controller stays ours until the host goes: handed back, BlueZ would take it again before
// the next start.
void KX52xxSimHciHost::Stop() {
  if (!FStarted) return;
  FStarted = false;
  FReadvertiseTimer.stop();
  // Only the command the controller has stays, with nothing more to follow from it.
  FCommands = FCommandSent ? FCommands.mid(0, 1) : QList<TCommand>();
  if (!FCommands.isEmpty()) FCommands.first().Done = {};
  Advertise(false);
  EndLink();
}

// Closing the channel hands the controller back to the kernel, and BlueZ takes it again.
void KX52xxSimHciHost::CloseChannel() {
  FReadvertiseTimer.stop();
  FNotifier.reset();
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
  FCommands.clear();
  FCommandSent = false;
  FOutgoing.clear();
  FAclInFlight = 0;
  FHeldNotifications.clear();
  if (FConnection < 0) return;
  FConnection = -1;
  if (FEnding == TEnding::None) FServer.LinkDown();
  FEnding = TEnding::None;
  emit CentralDisconnected(FCentral);
}

void KX52xxSimHciHost::Fail(const QString& error) {
  FError = error;
  FStarted = false;
  CloseChannel();
  emit Failed(error);
}

void KX52xxSimHciHost::Command(quint16 opcode, const QByteArray& parameters, TDone done) {
  if (FSocket < 0) return;
  FCommands.append({opcode, parameters, std::move(done)});
  SendNextCommand();
}

// One command at a time: the next goes when the controller has answered the last.
void KX52xxSimHciHost::SendNextCommand() {
  if (FCommandSent || FCommands.isEmpty()) return;
  const TCommand& command = FCommands.first();
  QByteArray packet(1, kCommandPacket);
  AppendUInt16Le(packet, command.Opcode);
  packet.append(static_cast<char>(command.Parameters.size()));
  packet.append(command.Parameters);
  FCommandSent = true;
  Send(packet);
}

void KX52xxSimHciHost::Send(const QByteArray& packet) {
  if (FSocket < 0) return;
  if (::write(FSocket, packet.constData(), static_cast<size_t>(packet.size())) < 0)
    qCWarning(lcHciHost).noquote() << FAdapter << "dropped a packet:" << std::strerror(errno);
}

void KX52xxSimHciHost::ReadPackets() {
  char buffer[4096];
  while (FSocket >= 0) {
    const ssize_t read = ::read(FSocket, buffer, sizeof buffer);
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (read <= 0) {
      Fail(QStringLiteral("%1 went away").arg(FAdapter));
      return;
    }
    HandlePacket(QByteArray(buffer, static_cast<int>(read)));
  }
}

void KX52xxSimHciHost::HandlePacket(const QByteArray& packet) {
  if (packet.size() < 2) return;
  if (packet.at(0) == kAclPacket) {
    HandleAcl(packet.mid(1));
    return;
  }
  if (packet.at(0) != kEventPacket || packet.size() < 3) return;
  const int length = static_cast<quint8>(packet.at(2));
  if (packet.size() < 3 + length) return;
  HandleEvent(static_cast<quint8>(packet.at(1)), packet.mid(3, length));
}

void KX52xxSimHciHost::HandleEvent(quint8 code, const QByteArray& parameters) {
  switch (code) {
    case kCommandComplete:
      if (parameters.size() >= 3) CommandDone(ReadUInt16Le(parameters, 1), parameters.mid(3));
      break;
    case kCommandStatus:
      if (parameters.size() >= 4) CommandDone(ReadUInt16Le(parameters, 2), parameters.left(1));
      break;
    case kDisconnectionComplete:
      if (parameters.size() >= 4 && parameters.at(0) == 0)
        Disconnected(ReadUInt16Le(parameters, 1) & 0x0FFF);
      break;
    case kNumberOfCompletedPackets: {
      const int handles = parameters.isEmpty() ? 0 : static_cast<quint8>(parameters.at(0));
      for (int i = 0; i < handles && 1 + 4 * (i + 1) <= parameters.size(); ++i)
        if ((ReadUInt16Le(parameters, 1 + 4 * i) & 0x0FFF) == FConnection)
          FAclInFlight = std::max(0, FAclInFlight - ReadUInt16Le(parameters, 3 + 4 * i));
      SendAclFragments();
      DisconnectWhenSent();
      break;
    }
    case kLeMeta:
      HandleLeEvent(parameters);
      break;
    default:
      break;
  }
}

void KX52xxSimHciHost::CommandDone(quint16 opcode, const QByteArray& returned) {
  if (!FCommandSent || FCommands.isEmpty() || FCommands.first().Opcode != opcode) return;
  const TCommand command = FCommands.takeFirst();
  FCommandSent = false;
  if (command.Done) command.Done(returned);
  SendNextCommand();
}

void KX52xxSimHciHost::HandleLeEvent(const QByteArray& parameters) {
  if (parameters.size() < 12) return;
  const auto event = static_cast<quint8>(parameters.at(0));
  if (event != kLeConnectionComplete && event != kLeEnhancedConnectionComplete) return;
  if (parameters.at(1) != 0 || static_cast<quint8>(parameters.at(4)) != kPeripheralRole) return;
  const int connection = ReadUInt16Le(parameters, 2) & 0x0FFF;
  if (FConnection >= 0 || !FStarted) {  // one central at a time, and none while going
    SendDisconnect(connection);
    return;
  }
  Connected(connection, AddressText(parameters.mid(6, 6)));
}

void KX52xxSimHciHost::Connected(int connection, const QString& central) {
  FConnection = connection;
  FCentral = central;
  FIncoming.clear();
  FOutgoing.clear();
  FAclInFlight = 0;
  FEnding = TEnding::None;
  FDisconnectSent = false;
  FAtt->Reset();
  FReadvertiseTimer.stop();
  FServer.LinkUp();
  emit CentralConnected(central);
}

void KX52xxSimHciHost::Disconnected(int connection) {
  if (connection != FConnection) return;
  FConnection = -1;
  FOutgoing.clear();
  FAclInFlight = 0;
  FHeldNotifications.clear();
  if (FEnding == TEnding::None) FServer.LinkDown();
  FEnding = TEnding::None;
  emit CentralDisconnected(FCentral);
  if (!FStarted) return;
  Advertise(true);
  if (FReadvertiseMs > 0) FReadvertiseTimer.start(FReadvertiseMs);
}

// A fault: the server is unlinked at once, as on the air, and what was not sent is lost with the
// link; the controller ends it a moment later.
void KX52xxSimHciHost::DropLink() {
  if (FConnection < 0 || FEnding == TEnding::Fault) return;
  if (FEnding == TEnding::None) FServer.LinkDown();
  FEnding = TEnding::Fault;
  FOutgoing.clear();
  FHeldNotifications.clear();
  SendDisconnect(FConnection);
}

// A restart: the server is unlinked at once; what it said before goes out before the link ends.
void KX52xxSimHciHost::EndLink() {
  if (FConnection < 0 || FEnding != TEnding::None) return;
  FEnding = TEnding::Restart;
  FServer.LinkDown();
  DisconnectWhenSent();
}

// Sent is not yet taken: the central's stack handles a notification a moment after its link
// layer acknowledged it, and drops it when the link ends first. A restarting device gives it
// that moment (the central usually lets go first).
void KX52xxSimHciHost::DisconnectWhenSent() {
  if (FEnding != TEnding::Restart || FInRequest || !FOutgoing.isEmpty() || FAclInFlight > 0) return;
  if (!FRestartTimer.isActive()) FRestartTimer.start(kRestartGraceMs);
}

void KX52xxSimHciHost::SendDisconnect(int connection) {
  if (connection == FConnection) {
    if (FDisconnectSent) return;
    FDisconnectSent = true;
  }
  QByteArray parameters;
  AppendUInt16Le(parameters, static_cast<quint16>(connection));
  parameters.append(static_cast<char>(kRemoteUserTerminated));
  Command(kDisconnect, parameters);
}

// An ACL packet of our link: the first or a further piece of an L2CAP frame.
void KX52xxSimHciHost::HandleAcl(const QByteArray& packet) {
  if (packet.size() < 4) return;
  const quint16 header = ReadUInt16Le(packet, 0);
  const int length = ReadUInt16Le(packet, 2);
  if ((header & 0x0FFF) != FConnection || packet.size() < 4 + length) return;
  const QByteArray data = packet.mid(4, length);
  if (((header >> 12) & 0x3) == 0x1) {
    if (FIncoming.isEmpty()) return;  // a continuation of nothing
    FIncoming.append(data);
  } else {
    FIncoming = data;
  }
  if (FIncoming.size() < 4) return;
  const int frameLength = ReadUInt16Le(FIncoming, 0);
  if (FIncoming.size() < 4 + frameLength) return;
  const quint16 channel = ReadUInt16Le(FIncoming, 2);
  const QByteArray payload = FIncoming.mid(4, frameLength);
  FIncoming.clear();
  HandleL2cap(channel, payload);
}

void KX52xxSimHciHost::HandleL2cap(quint16 channel, const QByteArray& payload) {
  if (payload.isEmpty()) return;
  const auto code = static_cast<quint8>(payload.at(0));
  if (channel == kAttChannel) {
    HandleAtt(payload);
  } else if (channel == kSecurityChannel && code == kPairingRequest) {
    QByteArray failed(1, static_cast<char>(kPairingFailed));
    failed.append(static_cast<char>(kPairingNotSupported));
    SendL2cap(kSecurityChannel, failed);
  } else if (channel == kLeSignallingChannel && payload.size() >= 4) {
    // Requests (disconnection, parameter update, credit-based channels) are refused as not
    // understood; answers and rejects need nothing.
    static const QList<quint8> requests = {0x06, 0x12, 0x14, 0x17, 0x19};
    if (!requests.contains(code)) return;
    QByteArray reject(1, static_cast<char>(kCommandReject));
    reject.append(payload.at(1));  // the request's identifier
    AppendUInt16Le(reject, 2);
    AppendUInt16Le(reject, 0x0000);
    SendL2cap(kLeSignallingChannel, reject);
  }
}

void KX52xxSimHciHost::HandleAtt(const QByteArray& pdu) {
  if (FEnding != TEnding::None) return;  // the link is ending: nothing more is answered
  const auto opcode = static_cast<quint8>(pdu.at(0));
  if ((opcode == 0x12 || opcode == 0x52) && pdu.size() >= 3)
    qCInfo(lcHciHost).noquote() << "WriteValue" << FAtt->CharacteristicAt(ReadUInt16Le(pdu, 1))
                                << pdu.mid(3).toHex();
  FInRequest = true;
  const QByteArray answer = FAtt->Answer(pdu);
  FInRequest = false;
  if (FEnding == TEnding::Fault) return;  // the request ended the link: its answer is lost
  if (!answer.isEmpty()) SendL2cap(kAttChannel, answer);
  const QList<QByteArray> held = std::exchange(FHeldNotifications, {});
  for (const QByteArray& notification : held) SendL2cap(kAttChannel, notification);
  DisconnectWhenSent();
}

// Values notified while a request is being answered follow its answer, as from a device.
void KX52xxSimHciHost::ForwardNotification(const QString& service, const QString& characteristic,
                                           const QByteArray& data) {
  if (FConnection < 0 || FEnding == TEnding::Fault) return;
  const QByteArray pdu = FAtt->Notification(service, characteristic, data);
  if (pdu.isEmpty()) return;
  qCInfo(lcHciHost).noquote() << "Notify" << characteristic << data.toHex();
  if (FInRequest)
    FHeldNotifications.append(pdu);
  else
    SendL2cap(kAttChannel, pdu);
}

void KX52xxSimHciHost::SendL2cap(quint16 channel, const QByteArray& payload) {
  if (FConnection < 0) return;
  QByteArray frame;
  AppendUInt16Le(frame, static_cast<quint16>(payload.size()));
  AppendUInt16Le(frame, channel);
  frame.append(payload);
  for (int at = 0; at < frame.size(); at += FAclLength) {
    const QByteArray piece = frame.mid(at, FAclLength);
    QByteArray packet(1, kAclPacket);
    AppendUInt16Le(packet, static_cast<quint16>(FConnection | (at == 0 ? 0x0000 : 0x1000)));
    AppendUInt16Le(packet, static_cast<quint16>(piece.size()));
    packet.append(piece);
    FOutgoing.append(packet);
  }
  SendAclFragments();
}

void KX52xxSimHciHost::SendAclFragments() {
  while (!FOutgoing.isEmpty() && FAclInFlight < FAclPackets) {
    Send(FOutgoing.takeFirst());
    ++FAclInFlight;
  }
}
