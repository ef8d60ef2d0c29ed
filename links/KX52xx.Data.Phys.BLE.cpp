/*
 * Carries KX52xx command codes over Bluetooth LE through TBlueLE. A fixed table maps the Device
 * Information codes and the device's pressure, alert and command-channel codes to a GATT service
 * and characteristic. Read, Write and WriteNow look codes up there and then subscribe, read a
 * characteristic, or wrap the payload in a command frame on the command characteristic. The
 * constructor hooks TBlueLE's callbacks to BlueConnected, BlueDisconnected, Received and
 * BlueDiscoveryEnded, which keep FLinkUp and FScanEnded and raise the link's events; the
 * destructor unhooks them. Received values go through CodeOf and DecodeReceived, which unpack
 * command-channel frames to their own code and payload.
 */
#include "KX52xx.Data.Phys.BLE.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "SealwiseError.h"
#include "TGlobals.Codecs.h"

namespace KX52xxGatt {
namespace {
QBluetoothUuid Uuid(const char* AText) { return QBluetoothUuid(QString::fromLatin1(AText)); }

constexpr TCmdID CmdDeviceName = 2;
constexpr TCmdID CmdPressure = 16;
constexpr TCmdID CmdCommandChannel = 204;
constexpr TCmdID CmdAlert = 255;
// Header bytes: start byte, code, a zero byte, then the total length.
constexpr int FrameHeader = 4;
// The one-byte length caps a whole frame at 255 bytes, so a payload holds at most 251.
constexpr int FrameMax = 255;
constexpr quint8 FrameStart = 0xAA;

// Built once on first use. Codes 1 and 3-7 are Device Information characteristics; code 2 is left
// out and is answered from the advertised name instead.
const QList<TEntry>& Table() {
  static const QList<TEntry> table = {
      {1, DeviceInformationService(), Uuid("00002A24-0000-1000-8000-00805F9B34FB")},
      {3, DeviceInformationService(), Uuid("00002A29-0000-1000-8000-00805F9B34FB")},
      {4, DeviceInformationService(), Uuid("00002A25-0000-1000-8000-00805F9B34FB")},
      {5, DeviceInformationService(), Uuid("00002A26-0000-1000-8000-00805F9B34FB")},
      {6, DeviceInformationService(), Uuid("00002A27-0000-1000-8000-00805F9B34FB")},
      {7, DeviceInformationService(), Uuid("00002A28-0000-1000-8000-00805F9B34FB")},
      {CmdPressure, DeviceService(), PressureCharacteristic()},
      {CmdAlert, DeviceService(), AlertsCharacteristic()},
      {CmdCommandChannel, DeviceService(), CommandCharacteristic()},
  };
  return table;
}
}  // namespace

QBluetoothUuid DeviceInformationService() {
  return Uuid("0000180A-0000-1000-8000-00805F9B34FB");
}
QBluetoothUuid DeviceService() { return Uuid("06FF9E00-0305-2000-8181-1D7A1C6A6706"); }
QBluetoothUuid DeviceNameCharacteristic() {
  return Uuid("00002A00-0000-1000-8000-00805F9B34FB");
}
QBluetoothUuid PressureCharacteristic() { return Uuid("06FF9E11-0305-2000-8181-1D7A1C6A6706"); }
QBluetoothUuid AlertsCharacteristic() { return Uuid("06FF9E21-0305-2000-8181-1D7A1C6A6706"); }
QBluetoothUuid CommandCharacteristic() { return Uuid("06FF9E31-0305-2000-8181-1D7A1C6A6706"); }

// Linear search; each code appears in the table only once.
std::optional<TEntry> EntryOf(TCmdID ACode) {
  for (const TEntry& entry : Table())
    if (entry.Code == ACode) return entry;
  return std::nullopt;
}

std::optional<TCmdID> CodeOf(const QBluetoothUuid& ACharacteristic) {
  // The device name characteristic is not in the table, so it is matched here first.
  if (ACharacteristic == DeviceNameCharacteristic()) return CmdDeviceName;
  for (const TEntry& entry : Table())
    if (entry.Characteristic == ACharacteristic) return entry.Code;
  return std::nullopt;
}

// Example: a 3-byte payload for code 16 gives AA 10 00 07 followed by the payload. A 252-byte
// payload gives an empty result, and Send then drops the write.
QByteArray BuildFrame(TCmdID ACmd, const QByteArray& APayload) {
  if (APayload.size() > FrameMax - FrameHeader) return QByteArray();
  QByteArray frame;
  frame.append(static_cast<char>(FrameStart));
  frame.append(static_cast<char>(ACmd));
  frame.append('\0');
  frame.append(static_cast<char>(APayload.size() + FrameHeader));
  frame.append(APayload);
  return frame;
}
}  // namespace KX52xxGatt

namespace {

constexpr TCmdID CmdDeviceName = 2;
constexpr TCmdID CmdPressure = 16;
constexpr TCmdID CmdCommandChannel = 204;
constexpr TCmdID CmdAlert = 255;
// Events (seal check, breathing) carry their device time in bytes 1-4; hazard alerts carry
// their measured and reference values there instead.
constexpr quint8 FirstHazardAlert = 32;
// One kind byte plus the four device-time bytes.
constexpr int AlertTimeMinimumLength = 5;

// Only advertisers with these names are reported by the scan.
const QStringList NameFilter = {QStringLiteral("KX5210"), QStringLiteral("KX5211"),
                                QStringLiteral("KX5220")};

// These are the notifying characteristics; Read subscribes to them instead of reading them.
bool IsSubscriptionCode(TCmdID ACmd) {
  return ACmd == CmdPressure || ACmd == CmdAlert || ACmd == CmdCommandChannel;
}

bool IsGattReadCode(TCmdID ACmd) { return ACmd == 1 || (ACmd >= 3 && ACmd <= 7); }

// An index outside the data reads as 0, so checks on short values fail instead of reading past the
// end.
quint8 ByteAt(const QByteArray& AData, int AIndex) {
  return AIndex >= 0 && AIndex < AData.size() ? static_cast<quint8>(AData.at(AIndex)) : 0;
}

}  // namespace

std::function<void(const QString&)> TKX52xxDataPhysBLE::OnNoBluetooth;

QString TKX52xxDataPhysBLE::NoBluetoothText(TBlueAdapterProblem AProblem) {
  switch (AProblem) {
    case TBlueAdapterProblem::NoAdapter:
      return QStringLiteral("No Bluetooth adapter was found.");
    case TBlueAdapterProblem::PoweredOff:
      return QStringLiteral("Bluetooth is turned off and could not be turned on.");
    default:
      return QStringLiteral("No necessary permissions to use this application.");
  }
}

// A state below bsDisconnected means no usable adapter. The constructor throws before any callback
// is hooked.
TKX52xxDataPhysBLE::TKX52xxDataPhysBLE(void* /*AOwner*/, const QString& AName,
                                       std::unique_ptr<TBlueCentral> ACentral)
    : FName(AName), FBlue(std::make_unique<TBlueLE>(std::move(ACentral))) {
  if (FBlue->State() < bsDisconnected) {
    const QString message = NoBluetoothText(FBlue->BLE()->Problem());
    if (const auto report = OnNoBluetooth) report(message);
    throw ESealwiseError(message);
  }
  FBlue->OnConnected = [this](const TBlueDeviceInfo& ADevice) { BlueConnected(ADevice); };
  FBlue->OnDisconnected = [this](TBlueLE*) { BlueDisconnected(); };
  FBlue->OnDataReaded = [this](const QBluetoothUuid& AChar, const QDateTime& AAt,
                               const QByteArray& AData) { Received(AChar, AAt, AData, false); };
  FBlue->OnSubscribbedDataReaded = [this](const QBluetoothUuid& AChar, const QDateTime& AAt,
                                          const QByteArray& AData) {
    Received(AChar, AAt, AData, true);
  };
  FBlue->OnDeviceDiscoveringEnd = [this](const QList<TBlueDeviceInfo>& ADevices) {
    BlueDiscoveryEnded(ADevices);
  };
}

// Unhooks the callbacks that capture this, before FBlue is destroyed after this body.
TKX52xxDataPhysBLE::~TKX52xxDataPhysBLE() {
  FBlue->OnConnected = nullptr;
  FBlue->OnDisconnected = nullptr;
  FBlue->OnDataReaded = nullptr;
  FBlue->OnSubscribbedDataReaded = nullptr;
  FBlue->OnDeviceDiscoveringEnd = nullptr;
}

// A connection counts as connected only once BlueConnected has accepted it. A finished scan reads
// as discovered until the next Connect clears FScanEnded.
TDeviceState TKX52xxDataPhysBLE::DeviceState() const {
  switch (FBlue->State()) {
    case bsDisconnected:
      return FScanEnded ? dsDiscovered : dsDisconnected;
    case bsDiscovering:
      return dsDiscovering;
    case bsConnecting:
      return dsConnecting;
    case bsConnected:
      return FLinkUp ? dsConnected : dsConnecting;
    default:
      return dsUnknown;
  }
}

// Waits on the calling (GUI) thread while the window goes on working. Callers that go on
// afterwards keep the link alive meanwhile: its owner may let go of it during the wait.
void TKX52xxDataPhysBLE::WaitResponsively(int AMs) {
  QEventLoop loop;
  // The timer's context is the loop, so its quit ends only this wait. Queued Bluetooth callbacks
  // run meanwhile.
  QTimer::singleShot(AMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void TKX52xxDataPhysBLE::DiscoverDevices() {
  // Holds a strong reference across the waits below; it stays empty when no shared_ptr owns the
  // link.
  const auto keepAlive = weak_from_this().lock();
  TBlueCentral& central = *FBlue->BLE();
  if (!central.IsPoweredOn()) {
    try {
      FBlue->PowerOnAdapter();
    } catch (const std::exception&) {
      // The scan below reports an adapter that stays off.
    }
    WaitResponsively(PowerOnWaitMs);
  }
  // Checked after the power-on wait, since a connection may have started during it.
  if (DeviceState() >= dsConnecting) return;
  try {
    StartScan();
  } catch (const std::exception&) {
    // One retry after another power-on attempt; if the second scan fails, its exception
    // propagates.
    if (!central.IsPoweredOn()) {
      try {
        FBlue->PowerOnAdapter();
      } catch (const std::exception&) {
        // The second scan's error is the one the caller gets.
      }
    }
    StartScan();
  }
}

void TKX52xxDataPhysBLE::StartScan() { FBlue->DiscoverDevices(NameFilter); }

void TKX52xxDataPhysBLE::Connect(const QString& SerialNumber) {
  // Both flags are cleared so the state reads connecting until BlueConnected accepts the link.
  FScanEnded = false;
  FLinkUp = false;
  FBlue->Connect(SerialNumber);
}

// A disconnection of ours is reported like one of the device's.
void TKX52xxDataPhysBLE::Disconnect() {
  if (!IsConnected()) return;
  for (TCmdID code : {CmdPressure, CmdAlert, CmdCommandChannel}) {
    const auto entry = KX52xxGatt::EntryOf(code);
    // All three codes are table entries, so the entry is always present here.
    FBlue->Unsubscribe(entry->Service, entry->Characteristic);
  }
  FBlue->Disconnect();
  // Disconnected is raised only if Connected was raised for this connection.
  const bool wasUp = std::exchange(FLinkUp, false);
  if (wasUp) RaiseDisconnected();
}

void TKX52xxDataPhysBLE::Read(TCmdID ACmd) {
  if (IsSubscriptionCode(ACmd)) {
    const auto entry = KX52xxGatt::EntryOf(ACmd);
    FBlue->Subscribe(entry->Service, entry->Characteristic);
    // Subscribed values later arrive through OnSubscribbedDataReaded.
    WaitResponsively(SubscribeWaitMs);
    return;
  }
  if (ACmd == CmdDeviceName) {
    // The advertised name answers without radio traffic.
    if (FOnDataReaded && FBlue->Device())
      RaiseDataReaded(TGlobals::Now(), CmdDeviceName,
                      TGlobals::String_ToData(FBlue->Device()->Name));
    return;
  }
  if (IsGattReadCode(ACmd)) {
    const auto entry = KX52xxGatt::EntryOf(ACmd);
    // The value later arrives through OnDataReaded as a read, not a notification.
    FBlue->Read(entry->Service, entry->Characteristic);
    return;
  }
  // Any other code is asked for by an empty command frame.
  Write(ACmd, QByteArray());
}

void TKX52xxDataPhysBLE::Write(TCmdID ACmd, const QString& AValue) {
  if (AValue.isEmpty()) return;
  Write(ACmd, TGlobals::String_ToData(AValue));
}

void TKX52xxDataPhysBLE::Write(TCmdID ACmd, const QByteArray& AData) { Send(ACmd, AData, false); }

void TKX52xxDataPhysBLE::WriteNow(TCmdID ACmd, const QByteArray& AData) { Send(ACmd, AData, true); }

// A code of the table (other than the command channel) writes its characteristic; every other
// code travels as a command frame.
void TKX52xxDataPhysBLE::Send(TCmdID ACmd, const QByteArray& AData, bool AAtFront) {
  if (!IsConnected()) return;
  const auto entry = KX52xxGatt::EntryOf(ACmd);
  QBluetoothUuid service = KX52xxGatt::DeviceService();
  QBluetoothUuid characteristic = KX52xxGatt::CommandCharacteristic();
  QByteArray bytes = AData;
  // Example: code 16 writes its raw data to the pressure characteristic. Code 204, or a code
  // missing from the table such as 2, is framed and written to the command characteristic.
  if (entry && ACmd != CmdCommandChannel) {
    service = entry->Service;
    characteristic = entry->Characteristic;
  } else {
    bytes = KX52xxGatt::BuildFrame(ACmd, AData);
    if (bytes.isEmpty()) return;
  }
  if (AAtFront)
    FBlue->WriteNow(service, characteristic, bytes, true);
  else
    FBlue->Write(service, characteristic, bytes, true);
}

// BlueZ can finish a connection with a service list that lacks the device's own service (its
// objects not exported yet): nothing could be asked or subscribed on it. Such a connection is
// dropped as a lost one, so the next connection discovers the services again.
void TKX52xxDataPhysBLE::BlueConnected(const TBlueDeviceInfo& ADevice) {
  // The command characteristic stands in for the whole device service.
  if (!FBlue->Characteristic(KX52xxGatt::DeviceService(), KX52xxGatt::CommandCharacteristic())) {
    BlueDisconnected();
    return;
  }
  // On this link the device ID is the device's address.
  FDeviceID = ADevice.Address;
  FLinkUp = true;
  RaiseConnected();
}

// Unlike Disconnect, this raises Disconnected even when the link was never reported up.
void TKX52xxDataPhysBLE::BlueDisconnected() {
  FBlue->Disconnect();
  FLinkUp = false;
  RaiseDisconnected();
}

void TKX52xxDataPhysBLE::BlueDiscoveryEnded(const QList<TBlueDeviceInfo>& ADevices) {
  FScanEnded = true;
  TDeviceDictionary devices;
  for (const TBlueDeviceInfo& device : ADevices)
    if (!devices.contains(device.Address)) devices.insert(device.Address, device.Name);
  RaiseDiscoveredDevices(devices);
}

void TKX52xxDataPhysBLE::Received(const QBluetoothUuid& AChar, const QDateTime& AAt,
                                  const QByteArray& AData, bool ANotification) {
  const std::optional<TCmdID> code = KX52xxGatt::CodeOf(AChar);
  // Values from unknown characteristics, or arriving with no data handler set, are dropped before
  // decoding.
  if (!code || !FOnDataReaded) return;
  const KX52xxGatt::TReceivedValue value =
      KX52xxGatt::DecodeReceived(*code, AAt, AData, ANotification);
  RaiseDataReaded(value.At, value.Code, value.Data);
}

KX52xxGatt::TReceivedValue KX52xxGatt::DecodeReceived(TCmdID ACode, const TDateTime& AAt,
                                                      const QByteArray& AData,
                                                      bool ANotification) {
  if (ACode == CmdCommandChannel) {
    const int length = ByteAt(AData, 3);
    // A frame needs at least a header, the start byte, as many bytes as its length byte and a
    // nonzero code. Anything else is passed on whole under code 204.
    const bool frame = AData.size() >= 4 && ByteAt(AData, 0) == 0xAA && AData.size() >= length &&
                       ByteAt(AData, 1) != 0;
    if (!frame) return {AAt, CmdCommandChannel, AData};
    // Example: AA 10 00 06 01 02 FF as a notification gives code 16 with 01 02, and as a read
    // gives 01 02 FF. A length below 4 yields an empty payload.
    const QByteArray payload = ANotification ? AData.mid(4, qMax(0, length - 4)) : AData.mid(4);
    return {AAt, ByteAt(AData, 1), payload};
  }
  TDateTime at = AAt;
  // Only notified event alerts take their time from bytes 1-4. Hazard alerts (kind 32 or above),
  // short alerts and reads keep the arrival time.
  if (ACode == CmdAlert && ANotification && AData.size() >= AlertTimeMinimumLength &&
      ByteAt(AData, 0) < FirstHazardAlert)
    at = TGlobals::DecodeDateTime(AData, 1);
  return {at, ACode, AData};
}
