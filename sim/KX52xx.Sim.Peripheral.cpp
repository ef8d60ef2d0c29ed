/*
 * Serves a simulated device over the GATT server interface. A read of a Device Information
 * characteristic runs the matching device command and returns its first answer's payload. A frame
 * written to the command characteristic is parsed and handed to the device, and each answer comes
 * back as a framed notification on that same characteristic. The device's own messages go out on
 * the alerts characteristic, and a precise timer sends the current pressure on the pressure
 * characteristic. Every notification passes through Notify, which sends nothing unless the link is
 * up and the central has turned that characteristic on; LinkUp and LinkDown both clear that set.
 */
#include "KX52xx.Sim.Peripheral.h"

#include <QJsonObject>

#include "KX52xx.Sim.Wire.h"

namespace KX52xxSimGatt {
const char* const kDeviceInformation = "0000180A-0000-1000-8000-00805F9B34FB";
const char* const kDeviceService = "06FF9E00-0305-2000-8181-1D7A1C6A6706";
const char* const kPressure = "06FF9E11-0305-2000-8181-1D7A1C6A6706";
const char* const kAlerts = "06FF9E21-0305-2000-8181-1D7A1C6A6706";
const char* const kCommand = "06FF9E31-0305-2000-8181-1D7A1C6A6706";
}  // namespace KX52xxSimGatt

using namespace KX52xxSimGatt;

namespace {

// Pairs a Device Information characteristic with the device command whose first answer becomes its
// read value.
struct TInfoCharacteristic {
  const char* Uuid;
  quint8 Code;  // the device command whose answer is the value
};

// Model number, manufacturer, serial number, firmware, hardware and software revision.
constexpr TInfoCharacteristic kInfo[] = {
    {"00002A24-0000-1000-8000-00805F9B34FB", 1}, {"00002A29-0000-1000-8000-00805F9B34FB", 3},
    {"00002A25-0000-1000-8000-00805F9B34FB", 4}, {"00002A26-0000-1000-8000-00805F9B34FB", 5},
    {"00002A27-0000-1000-8000-00805F9B34FB", 6}, {"00002A28-0000-1000-8000-00805F9B34FB", 7},
};

// UUIDs are compared as text with exact, case-sensitive QString equality, so a caller must pass
// them in the same upper-case form.
QString Text(const char* uuid) { return QString::fromLatin1(uuid); }

QJsonObject CharacteristicEntry(const char* uuid, const QStringList& properties) {
  return {{QStringLiteral("uuid"), Text(uuid)},
          {QStringLiteral("properties"), QJsonArray::fromStringList(properties)}};
}

// The three characteristics of the device's own service; Read refuses them and SetNotify accepts
// only them.
bool IsNotifying(const QString& characteristic) {
  return characteristic == Text(kPressure) || characteristic == Text(kAlerts) ||
         characteristic == Text(kCommand);
}

// The command frame of the device's own service: no checksum in the third byte.
QByteArray BleFrame(quint8 code, const QByteArray& payload) {
  // A payload over kFrameMaxPayload is cut, so the length byte counts only the bytes actually
  // sent: header size plus the cut payload's size.
  const QByteArray cut = payload.left(KX52xxSimWire::kFrameMaxPayload);
  QByteArray frame;
  frame.append(static_cast<char>(KX52xxSimWire::kFrameStart));
  frame.append(static_cast<char>(code));
  // HandleCommandFrame never looks at this byte, so zero is enough here.
  frame.append('\0');
  frame.append(static_cast<char>(cut.size() + KX52xxSimWire::kFrameHeaderSize));
  return frame + cut;
}

// True only for the characteristics listed in kInfo; Write uses it to tell a known read-only
// characteristic from an unknown one.
bool IsInfo(const QString& service, const QString& characteristic) {
  if (service != Text(kDeviceInformation)) return false;
  for (const TInfoCharacteristic& c : kInfo)
    if (characteristic == Text(c.Uuid)) return true;
  return false;
}

}  // namespace

// The address is kept in upper case whatever case the caller passed.
KX52xxSimPeripheral::KX52xxSimPeripheral(KX52xxSimDevice& device, const QString& address,
                                         QObject* parent)
    : KX52xxSimGattServer(parent), FDevice(device), FAddress(address.toUpper()) {
  // The device's events and alerts go to the alerts characteristic. The destructor clears this
  // hook so the device cannot call into a destroyed peripheral.
  FDevice.OnNotify = [this](const KX52xxSimMessage& message) {
    Notify(kAlerts, message.Payload);
  };
  // The timer is only configured here; SetNotify starts it once pressure notifications are turned
  // on while linked.
  FPressureTimer.setInterval(kDefaultPressureIntervalMs);
  FPressureTimer.setTimerType(Qt::PreciseTimer);
  connect(&FPressureTimer, &QTimer::timeout, this, &KX52xxSimPeripheral::SendPressure);
}

KX52xxSimPeripheral::~KX52xxSimPeripheral() { FDevice.OnNotify = nullptr; }

QString KX52xxSimPeripheral::Name() const { return QString::fromLatin1(FDevice.DeviceName()); }

// Two service objects, each with a uuid and a characteristics list: Device Information entries are
// read only, pressure and alerts notify only, and the command channel takes writes and notifies.
QJsonArray KX52xxSimPeripheral::Services() const {
  QJsonArray info;
  for (const TInfoCharacteristic& c : kInfo)
    info.append(CharacteristicEntry(c.Uuid, {QStringLiteral("read")}));
  const QStringList notify = {QStringLiteral("notify")};
  const QJsonArray own = {
      CharacteristicEntry(kPressure, notify),
      CharacteristicEntry(kAlerts, notify),
      CharacteristicEntry(kCommand, {QStringLiteral("write"), QStringLiteral("notify")}),
  };
  return {QJsonObject{{QStringLiteral("uuid"), Text(kDeviceInformation)},
                      {QStringLiteral("characteristics"), info}},
          QJsonObject{{QStringLiteral("uuid"), Text(kDeviceService)},
                      {QStringLiteral("characteristics"), own}}};
}

KX52xxSimGattRead KX52xxSimPeripheral::Read(const QString& service,
                                            const QString& characteristic) {
  // The command runs again on every read, so values follow the device's current state. If the
  // device gives no answer, the read still succeeds with an empty value.
  if (service == Text(kDeviceInformation)) {
    for (const TInfoCharacteristic& c : kInfo) {
      if (characteristic != Text(c.Uuid)) continue;
      const auto answers = FDevice.HandleCommand(c.Code, QByteArray());
      return {kOk, answers.empty() ? QByteArray() : answers.front().Payload};
    }
  }
  // Own-service characteristics exist but cannot be read; anything else is unknown.
  if (service == Text(kDeviceService) && IsNotifying(characteristic))
    return {kReadNotPermitted, QByteArray()};
  return {kNotFound, QByteArray()};
}

int KX52xxSimPeripheral::Write(const QString& service, const QString& characteristic,
                               const QByteArray& data) {
  // Always kOk, even for a frame HandleCommandFrame drops, because answers come only as
  // notifications.
  if (service == Text(kDeviceService) && characteristic == Text(kCommand)) {
    HandleCommandFrame(data);
    return kOk;
  }
  // A characteristic that exists but cannot be written gives kWriteNotPermitted rather than
  // kNotFound.
  const bool known = (service == Text(kDeviceService) && IsNotifying(characteristic)) ||
                     IsInfo(service, characteristic);
  return known ? kWriteNotPermitted : kNotFound;
}

int KX52xxSimPeripheral::SetNotify(const QString& service, const QString& characteristic,
                                   bool on) {
  // Device Information characteristics cannot notify, so they give kNotFound here.
  if (service != Text(kDeviceService) || !IsNotifying(characteristic)) return kNotFound;
  if (on)
    FNotifying.insert(characteristic);
  else
    FNotifying.remove(characteristic);
  // The isActive check keeps a repeated enable from restarting the interval. Enabling before
  // LinkUp starts nothing, and LinkUp clears the set anyway.
  if (characteristic == Text(kPressure)) {
    if (on && FLinked && !FPressureTimer.isActive()) FPressureTimer.start();
    if (!on) FPressureTimer.stop();
  }
  return kOk;
}

// Each new link starts with every notification off; the central must turn them on again, and that
// also restarts the pressure timer.
void KX52xxSimPeripheral::LinkUp() {
  FLinked = true;
  FNotifying.clear();
}

void KX52xxSimPeripheral::LinkDown() {
  FLinked = false;
  FNotifying.clear();
  FPressureTimer.stop();
}

void KX52xxSimPeripheral::Notify(const char* characteristic, const QByteArray& data) {
  if (!FLinked || !FNotifying.contains(Text(characteristic))) return;
  emit Notification(Text(kDeviceService), Text(characteristic), data);
}

void KX52xxSimPeripheral::SendPressure() {
  // Counts timer ticks, including any that Notify then drops.
  ++FPressureNotifications;
  // The pressure goes out as the four bytes of UInt32Bytes.
  Notify(kPressure, KX52xxSimWire::UInt32Bytes(FDevice.CurrentPressure()));
}

// A frame: 0xAA, the code, a byte that is not looked at, the total length, the payload.
// Anything else is dropped, as the device drops a frame it cannot read.
void KX52xxSimPeripheral::HandleCommandFrame(const QByteArray& frame) {
  using KX52xxSimWire::ByteAt;
  // A short frame or one with the wrong start byte gets no answer at all.
  if (frame.size() < KX52xxSimWire::kFrameHeaderSize ||
      ByteAt(frame, 0) != KX52xxSimWire::kFrameStart)
    return;
  // The length byte includes the header. A length equal to the header size gives an empty payload,
  // and bytes beyond the length are ignored.
  const int length = ByteAt(frame, 3);
  if (length < KX52xxSimWire::kFrameHeaderSize || length > frame.size()) return;
  const quint8 code = ByteAt(frame, 1);
  const QByteArray payload = frame.mid(KX52xxSimWire::kFrameHeaderSize,
                                       length - KX52xxSimWire::kFrameHeaderSize);
  // Each answer is a separate notification, in the device's order, and is lost if command-channel
  // notifications are off.
  for (const KX52xxSimMessage& answer : FDevice.HandleCommand(code, payload))
    Notify(kCommand, BleFrame(answer.Code, answer.Payload));
}
