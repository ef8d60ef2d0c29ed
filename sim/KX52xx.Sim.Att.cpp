/*
 * Serves the Bluetooth Attribute Protocol over a KX52xxSimGattServer. The constructor lays out an
 * attribute table in which each handle is its index plus one: first a GAP service holding the
 * device name, then each service from Services() with its characteristic declarations and values,
 * plus a client configuration for those that notify or indicate. Answer takes one request PDU,
 * dispatches on its opcode and returns the response PDU, or an empty array when nothing is to be
 * sent. Value reads and writes go through to the GATT server, while the negotiated MTU and the
 * value handles with notifications on are kept here. Notification uses both to build a
 * notification PDU, and Reset restores them.
 */
#include "KX52xx.Sim.Att.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>

#include "KX52xx.Sim.Wire.h"

namespace {

using KX52xxSimWire::AppendUInt16Le;
using KX52xxSimWire::ReadUInt16Le;

// Opcodes.
constexpr quint8 kError = 0x01;
constexpr quint8 kMtuRequest = 0x02;
constexpr quint8 kMtuResponse = 0x03;
constexpr quint8 kFindInformationRequest = 0x04;
constexpr quint8 kFindInformationResponse = 0x05;
constexpr quint8 kFindByTypeValueRequest = 0x06;
constexpr quint8 kFindByTypeValueResponse = 0x07;
constexpr quint8 kReadByTypeRequest = 0x08;
constexpr quint8 kReadByTypeResponse = 0x09;
constexpr quint8 kReadRequest = 0x0A;
constexpr quint8 kReadResponse = 0x0B;
constexpr quint8 kReadBlobRequest = 0x0C;
constexpr quint8 kReadBlobResponse = 0x0D;
constexpr quint8 kReadByGroupTypeRequest = 0x10;
constexpr quint8 kReadByGroupTypeResponse = 0x11;
constexpr quint8 kWriteRequest = 0x12;
constexpr quint8 kWriteResponse = 0x13;
constexpr quint8 kNotification = 0x1B;
constexpr quint8 kConfirmation = 0x1E;
constexpr quint8 kWriteCommand = 0x52;
// Opcodes with this bit set are commands, which never get an answer.
constexpr quint8 kCommandFlag = 0x40;

// Error codes the protocol itself gives (the server's own come from KX52xxSimGatt).
constexpr quint8 kInvalidHandle = 0x01;
constexpr quint8 kInvalidPdu = 0x04;
constexpr quint8 kRequestNotSupported = 0x06;
constexpr quint8 kInvalidOffset = 0x07;
constexpr quint8 kInvalidValueLength = 0x0D;
constexpr quint8 kUnsupportedGroupType = 0x10;

// Attribute types.
constexpr quint16 kPrimaryService = 0x2800;
constexpr quint16 kSecondaryService = 0x2801;
constexpr quint16 kCharacteristicDeclaration = 0x2803;
constexpr quint16 kClientConfiguration = 0x2902;
constexpr quint16 kGapService = 0x1800;
constexpr quint16 kDeviceName = 0x2A00;

// Characteristic properties.
constexpr quint8 kPropRead = 0x02;
constexpr quint8 kPropWriteWithoutResponse = 0x04;
constexpr quint8 kPropWrite = 0x08;
constexpr quint8 kPropNotify = 0x10;
constexpr quint8 kPropIndicate = 0x20;

// The Bluetooth base UUID, little-endian, with the 16-bit part (bytes 12 and 13) zero.
const QByteArray& BaseUuid() {
  static const QByteArray base = QByteArray::fromHex("fb349b5f800000800010000000000000");
  return base;
}

// A 16-bit UUID as it goes on the wire: two bytes, low byte first.
QByteArray Short(quint16 uuid) {
  QByteArray bytes;
  AppendUInt16Le(bytes, uuid);
  return bytes;
}

// Any UUID in its 16-byte form, for comparing a 16-bit one with its long spelling.
QByteArray Long(const QByteArray& uuid) {
  // 16-byte UUIDs pass through unchanged; a 16-bit one, such as 00 28 for 0x2800, is placed into
  // bytes 12 and 13 of the base.
  if (uuid.size() != 2) return uuid;
  QByteArray full = BaseUuid();
  full[12] = uuid.at(0);
  full[13] = uuid.at(1);
  return full;
}

// The UUID text of the air as sent: 2 bytes when it is a 16-bit UUID, else 16.
QByteArray UuidBytes(const QString& text) {
  // QUuid gives big-endian bytes; reversing them gives the little-endian order the protocol sends.
  QByteArray bytes = QUuid::fromString(text).toRfc4122();
  std::reverse(bytes.begin(), bytes.end());
  const QByteArray base = BaseUuid();
  // The short form is used only when every other byte equals the base; any other UUID stays 16
  // bytes.
  if (bytes.left(12) == base.left(12) && bytes.mid(14, 2) == base.mid(14, 2))
    return bytes.mid(12, 2);
  return bytes;
}

quint8 Properties(const QJsonArray& names) {
  // Unknown names are ignored, and repeated ones change nothing.
  quint8 properties = 0;
  for (const QJsonValue& name : names) {
    const QString p = name.toString();
    if (p == QLatin1String("read")) properties |= kPropRead;
    if (p == QLatin1String("writeWithoutResponse")) properties |= kPropWriteWithoutResponse;
    if (p == QLatin1String("write")) properties |= kPropWrite;
    if (p == QLatin1String("notify")) properties |= kPropNotify;
    if (p == QLatin1String("indicate")) properties |= kPropIndicate;
  }
  return properties;
}

QByteArray Error(quint8 request, quint16 handle, int code) {
  // Opcode, the failing request's opcode, the handle little-endian, then the code in one byte:
  // five bytes in all.
  QByteArray pdu(1, static_cast<char>(kError));
  pdu.append(static_cast<char>(request));
  AppendUInt16Le(pdu, handle);
  pdu.append(static_cast<char>(code));
  return pdu;
}

// A request's handle range: both handles in it, none zero, the first not above the last.
struct TRange {
  quint16 Start = 0;
  quint16 End = 0;
  // Callers answer a start of 0, or one above End, with kInvalidHandle.
  bool Valid() const { return Start != 0 && Start <= End; }
  bool Holds(quint16 handle) const { return handle >= Start && handle <= End; }
};
// Reads bytes 1 to 4, so callers check the PDU size first.
TRange RangeOf(const QByteArray& pdu) { return {ReadUInt16Le(pdu, 1), ReadUInt16Le(pdu, 3)}; }

// A list answer: entries of one length while they fit in the MTU's room.
class TEntries {
 public:
  TEntries(quint8 opcode, int room, bool withLength) : FRoom(room), FWithLength(withLength) {
    FPdu.append(static_cast<char>(opcode));
    // Placeholder for the entry length, filled in by the first Add.
    if (withLength) FPdu.append('\0');
  }
  // False when the entry does not fit or differs in length from the first.
  bool Add(const QByteArray& entry) {
    // Every entry must match the first one's length; a 16-bit and a 128-bit service cannot share
    // one answer, and the list ends there.
    if (FLength != 0 && entry.size() != FLength) return false;
    // Room is the MTU. With 23 and 6-byte entries behind a 2-byte header, three fit in 20 bytes,
    // and a fourth, reaching 26, is refused.
    if (FPdu.size() + entry.size() > FRoom) return false;
    if (FLength == 0) {
      FLength = static_cast<int>(entry.size());
      if (FWithLength) FPdu[1] = static_cast<char>(FLength);
    }
    FPdu.append(entry);
    return true;
  }
  // Entries here always carry at least a handle, so a zero length means none was added.
  bool IsEmpty() const { return FLength == 0; }
  QByteArray Pdu() const { return FPdu; }

 private:
  QByteArray FPdu;
  int FRoom;
  bool FWithLength;
  int FLength = 0;
};

}  // namespace

KX52xxSimAttServer::KX52xxSimAttServer(KX52xxSimGattServer& server, const QString& deviceName)
    : FServer(server) {
  // The table starts empty, so the GAP service gets handle 1.
  AddService(Short(kGapService), QString());
  TAttribute name;
  // The name's value goes at 3, after its declaration at 2; the declaration's value needs the
  // name's handle, so both handles are set before either attribute is added.
  name.Handle = static_cast<quint16>(FAttributes.size() + 2);
  name.Type = Short(kDeviceName);
  name.Fixed = deviceName.toUtf8();
  name.Properties = kPropRead;
  TAttribute declaration;
  declaration.Handle = static_cast<quint16>(FAttributes.size() + 1);
  declaration.Type = Short(kCharacteristicDeclaration);
  declaration.Fixed = QByteArray(1, static_cast<char>(kPropRead));
  AppendUInt16Le(declaration.Fixed, name.Handle);
  declaration.Fixed.append(name.Type);
  FAttributes << declaration << name;
  // The GAP group ends at the name, handle 3.
  FAttributes[0].GroupEnd = name.Handle;

  const QJsonArray services = server.Services();
  for (const QJsonValue& s : services) {
    const QJsonObject service = s.toObject();
    const QString uuid = service.value(QStringLiteral("uuid")).toString();
    // The index of the service declaration, whose handle is this index plus one.
    const int declarationIndex = static_cast<int>(FAttributes.size());
    AddService(UuidBytes(uuid), uuid);
    for (const QJsonValue& c : service.value(QStringLiteral("characteristics")).toArray()) {
      const QJsonObject characteristic = c.toObject();
      AddCharacteristic(uuid, characteristic.value(QStringLiteral("uuid")).toString(),
                        Properties(characteristic.value(QStringLiteral("properties")).toArray()));
    }
    // The group ends at the last attribute added, whose handle equals the table size.
    FAttributes[declarationIndex].GroupEnd = static_cast<quint16>(FAttributes.size());
  }
}

void KX52xxSimAttServer::AddService(const QByteArray& uuid, const QString& service) {
  TAttribute declaration;
  // Handles follow the table position, which At relies on.
  declaration.Handle = static_cast<quint16>(FAttributes.size() + 1);
  declaration.Type = Short(kPrimaryService);
  declaration.Fixed = uuid;
  declaration.Service = service;
  // A service without characteristics is its own group end.
  declaration.GroupEnd = declaration.Handle;
  FAttributes << declaration;
}

void KX52xxSimAttServer::AddCharacteristic(const QString& service, const QString& characteristic,
                                           quint8 properties) {
  TAttribute declaration;
  declaration.Handle = static_cast<quint16>(FAttributes.size() + 1);
  declaration.Type = Short(kCharacteristicDeclaration);
  TAttribute value;
  // The value comes right after its declaration, and the declaration's value is the properties,
  // the value handle and the UUID.
  value.Handle = static_cast<quint16>(declaration.Handle + 1);
  value.Type = UuidBytes(characteristic);
  value.Kind = TKind::Value;
  value.Service = service;
  value.Characteristic = characteristic;
  value.Properties = properties;
  declaration.Fixed = QByteArray(1, static_cast<char>(properties));
  AppendUInt16Le(declaration.Fixed, value.Handle);
  declaration.Fixed.append(value.Type);
  FAttributes << declaration << value;
  // A client configuration exists only for notify or indicate; it copies the value's service,
  // characteristic and properties and sits right after it, so its handle minus one is the value
  // handle.
  if ((properties & (kPropNotify | kPropIndicate)) == 0) return;
  TAttribute configuration = value;
  configuration.Handle = static_cast<quint16>(value.Handle + 1);
  configuration.Type = Short(kClientConfiguration);
  configuration.Kind = TKind::Configuration;
  FAttributes << configuration;
}

const KX52xxSimAttServer::TAttribute* KX52xxSimAttServer::At(quint16 handle) const {
  // Valid handles run from 1 to the table size; 0 and anything beyond give null.
  if (handle == 0 || handle > FAttributes.size()) return nullptr;
  return &FAttributes.at(handle - 1);
}

QString KX52xxSimAttServer::CharacteristicAt(quint16 handle) const {
  const TAttribute* attribute = At(handle);
  return attribute != nullptr && attribute->Kind == TKind::Value ? attribute->Characteristic
                                                                 : QString();
}

// The GATT server is not told that notifications are now off here.
void KX52xxSimAttServer::Reset() {
  FMtu = kDefaultMtu;
  FNotifying.clear();
}

KX52xxSimAttServer::TRead KX52xxSimAttServer::ReadValue(const TAttribute& attribute) {
  switch (attribute.Kind) {
    case TKind::Fixed:
      return {KX52xxSimGatt::kOk, attribute.Fixed};
    case TKind::Configuration: {
      QByteArray bits;
      // Two little-endian bytes: 1 while notifications are on for the value just before, else 0.
      AppendUInt16Le(bits, FNotifying.contains(attribute.Handle - 1) ? 1 : 0);
      return {KX52xxSimGatt::kOk, bits};
    }
    case TKind::Value:
      break;
  }
  // Values without the read property are refused before the GATT server is asked.
  if ((attribute.Properties & kPropRead) == 0) return {KX52xxSimGatt::kReadNotPermitted, {}};
  const KX52xxSimGattRead read = FServer.Read(attribute.Service, attribute.Characteristic);
  return {read.Status, read.Data};
}

QByteArray KX52xxSimAttServer::Answer(const QByteArray& pdu) {
  // An empty PDU has no opcode and gets no answer.
  if (pdu.isEmpty()) return {};
  const auto opcode = static_cast<quint8>(pdu.at(0));
  switch (opcode) {
    case kMtuRequest:
      return ExchangeMtu(pdu);
    case kFindInformationRequest:
      return FindInformation(pdu);
    case kFindByTypeValueRequest:
      return FindByTypeValue(pdu);
    case kReadByTypeRequest:
      return ReadByType(pdu);
    case kReadRequest:
      return Read(pdu);
    case kReadBlobRequest:
      return ReadBlob(pdu);
    case kReadByGroupTypeRequest:
      return ReadByGroupType(pdu);
    case kWriteRequest:
      return Write(pdu, true);
    case kWriteCommand:
      return Write(pdu, false);
    case kConfirmation:
      return {};
    default:
      // Commands and answers (odd opcodes) get nothing back; requests we do not serve, an error.
      if ((opcode & kCommandFlag) != 0 || (opcode & 1) != 0) return {};
      return Error(opcode, 0, kRequestNotSupported);
  }
}

QByteArray KX52xxSimAttServer::ExchangeMtu(const QByteArray& pdu) {
  // The request is exactly the opcode plus a 16-bit MTU.
  if (pdu.size() != 3) return Error(kMtuRequest, 0, kInvalidPdu);
  // The client's MTU is clamped into kDefaultMtu..kServerMtu and becomes the limit every later
  // answer is cut to; the answer always offers kServerMtu.
  FMtu = std::clamp<int>(ReadUInt16Le(pdu, 1), kDefaultMtu, kServerMtu);
  QByteArray answer(1, static_cast<char>(kMtuResponse));
  AppendUInt16Le(answer, kServerMtu);
  return answer;
}

QByteArray KX52xxSimAttServer::FindInformation(const QByteArray& pdu) const {
  if (pdu.size() != 5) return Error(kFindInformationRequest, 0, kInvalidPdu);
  const TRange range = RangeOf(pdu);
  if (!range.Valid()) return Error(kFindInformationRequest, range.Start, kInvalidHandle);
  QByteArray answer(1, static_cast<char>(kFindInformationResponse));
  int typeSize = 0;
  for (const TAttribute& attribute : FAttributes) {
    if (!range.Holds(attribute.Handle)) continue;
    if (typeSize == 0) {
      typeSize = static_cast<int>(attribute.Type.size());
      // Format 1 for 16-bit types, 2 for 128-bit, fixed by the first attribute in the range.
      answer.append(static_cast<char>(typeSize == 2 ? 1 : 2));
    }
    // The list stops at the first type of the other length, or when the next entry would pass the
    // MTU. With MTU 23 and 16-bit types, 2 + 4 × 5 = 22 bytes hold five entries.
    if (attribute.Type.size() != typeSize || answer.size() + 2 + typeSize > FMtu) break;
    AppendUInt16Le(answer, attribute.Handle);
    answer.append(attribute.Type);
  }
  // No attribute lies in the range at all.
  if (typeSize == 0) return Error(kFindInformationRequest, range.Start, KX52xxSimGatt::kNotFound);
  return answer;
}

QByteArray KX52xxSimAttServer::FindByTypeValue(const QByteArray& pdu) const {
  // At least opcode, range and type; the value may be empty.
  if (pdu.size() < 7) return Error(kFindByTypeValueRequest, 0, kInvalidPdu);
  const TRange range = RangeOf(pdu);
  if (!range.Valid()) return Error(kFindByTypeValueRequest, range.Start, kInvalidHandle);
  const QByteArray value = pdu.mid(7);
  TEntries entries(kFindByTypeValueResponse, FMtu, false);
  // Only primary services are searched; any other type yields kNotFound.
  if (ReadUInt16Le(pdu, 5) == kPrimaryService) {
    for (const TAttribute& attribute : FAttributes) {
      if (!range.Holds(attribute.Handle) || attribute.Type != Short(kPrimaryService)) continue;
      // Compared in long form, so a 16-bit service matches its 128-bit spelling both ways.
      if (Long(attribute.Fixed) != Long(value)) continue;
      QByteArray entry;
      AppendUInt16Le(entry, attribute.Handle);
      AppendUInt16Le(entry, attribute.GroupEnd);
      if (!entries.Add(entry)) break;
    }
  }
  if (entries.IsEmpty())
    return Error(kFindByTypeValueRequest, range.Start, KX52xxSimGatt::kNotFound);
  return entries.Pdu();
}

QByteArray KX52xxSimAttServer::ReadByType(const QByteArray& pdu) {
  // 7 bytes for a 16-bit type, 21 for a 128-bit one.
  if (pdu.size() != 7 && pdu.size() != 21) return Error(kReadByTypeRequest, 0, kInvalidPdu);
  const TRange range = RangeOf(pdu);
  if (!range.Valid()) return Error(kReadByTypeRequest, range.Start, kInvalidHandle);
  const QByteArray type = Long(pdu.mid(5));
  TEntries entries(kReadByTypeResponse, FMtu, true);
  for (const TAttribute& attribute : std::as_const(FAttributes)) {
    if (!range.Holds(attribute.Handle) || Long(attribute.Type) != type) continue;
    const TRead read = ReadValue(attribute);
    // A failed read ends the list: as the first match it becomes the error for that handle, and
    // after other entries it just stops the answer.
    if (read.Status != KX52xxSimGatt::kOk) {
      if (entries.IsEmpty()) return Error(kReadByTypeRequest, attribute.Handle, read.Status);
      break;
    }
    QByteArray entry;
    AppendUInt16Le(entry, attribute.Handle);
    // Opcode, length byte and handle leave MTU - 4 bytes of room, and 253 keeps the entry length
    // (2 + value) within the one length byte; with MTU 23 a value is cut to 19 bytes.
    entry.append(read.Value.left(std::min(FMtu - 4, 253)));
    // A value of another length than the first ends the list.
    if (!entries.Add(entry)) break;
  }
  if (entries.IsEmpty()) return Error(kReadByTypeRequest, range.Start, KX52xxSimGatt::kNotFound);
  return entries.Pdu();
}

QByteArray KX52xxSimAttServer::Read(const QByteArray& pdu) {
  if (pdu.size() != 3) return Error(kReadRequest, 0, kInvalidPdu);
  const quint16 handle = ReadUInt16Le(pdu, 1);
  const TAttribute* attribute = At(handle);
  if (attribute == nullptr) return Error(kReadRequest, handle, kInvalidHandle);
  const TRead read = ReadValue(*attribute);
  if (read.Status != KX52xxSimGatt::kOk) return Error(kReadRequest, handle, read.Status);
  // Cut to MTU - 1 after the opcode; with MTU 23 a 30-byte value gives 22 bytes, and ReadBlob
  // fetches the rest.
  return QByteArray(1, static_cast<char>(kReadResponse)) + read.Value.left(FMtu - 1);
}

QByteArray KX52xxSimAttServer::ReadBlob(const QByteArray& pdu) {
  if (pdu.size() != 5) return Error(kReadBlobRequest, 0, kInvalidPdu);
  const quint16 handle = ReadUInt16Le(pdu, 1);
  const quint16 offset = ReadUInt16Le(pdu, 3);
  const TAttribute* attribute = At(handle);
  if (attribute == nullptr) return Error(kReadBlobRequest, handle, kInvalidHandle);
  const TRead read = ReadValue(*attribute);
  if (read.Status != KX52xxSimGatt::kOk) return Error(kReadBlobRequest, handle, read.Status);
  // An offset equal to the length is allowed and returns an empty part; offset 22 of a 30-byte
  // value returns the last 8 bytes.
  if (offset > read.Value.size()) return Error(kReadBlobRequest, handle, kInvalidOffset);
  return QByteArray(1, static_cast<char>(kReadBlobResponse)) + read.Value.mid(offset, FMtu - 1);
}

QByteArray KX52xxSimAttServer::ReadByGroupType(const QByteArray& pdu) const {
  if (pdu.size() != 7 && pdu.size() != 21) return Error(kReadByGroupTypeRequest, 0, kInvalidPdu);
  const TRange range = RangeOf(pdu);
  if (!range.Valid()) return Error(kReadByGroupTypeRequest, range.Start, kInvalidHandle);
  const QByteArray type = Long(pdu.mid(5));
  // Secondary services are a known group type with no members here.
  if (type == Long(Short(kSecondaryService)))  // none here
    return Error(kReadByGroupTypeRequest, range.Start, KX52xxSimGatt::kNotFound);
  if (type != Long(Short(kPrimaryService)))
    return Error(kReadByGroupTypeRequest, range.Start, kUnsupportedGroupType);
  TEntries entries(kReadByGroupTypeResponse, FMtu, true);
  for (const TAttribute& attribute : FAttributes) {
    if (!range.Holds(attribute.Handle) || attribute.Type != Short(kPrimaryService)) continue;
    QByteArray entry;
    AppendUInt16Le(entry, attribute.Handle);
    AppendUInt16Le(entry, attribute.GroupEnd);
    // Each entry is start handle, group end, then the service UUID in 2 or 16 bytes.
    entry.append(attribute.Fixed);
    if (!entries.Add(entry)) break;
  }
  if (entries.IsEmpty())
    return Error(kReadByGroupTypeRequest, range.Start, KX52xxSimGatt::kNotFound);
  return entries.Pdu();
}

// A write request is answered, a write command never is (its errors are dropped).
QByteArray KX52xxSimAttServer::Write(const QByteArray& pdu, bool answered) {
  const quint8 opcode = answered ? kWriteRequest : kWriteCommand;
  // Errors pass through this too, so a failed write command stays silent.
  const auto answer = [answered](const QByteArray& pdu) { return answered ? pdu : QByteArray(); };
  // Needs the opcode and handle; the value may be empty.
  if (pdu.size() < 3) return answer(Error(opcode, 0, kInvalidPdu));
  const quint16 handle = ReadUInt16Le(pdu, 1);
  const QByteArray value = pdu.mid(3);
  const TAttribute* attribute = At(handle);
  if (attribute == nullptr) return answer(Error(opcode, handle, kInvalidHandle));
  // Fixed attributes, such as declarations and the device name, stay refused.
  int status = KX52xxSimGatt::kWriteNotPermitted;
  if (attribute->Kind == TKind::Value) {
    // A write request needs the write property, a write command the write-without-response one.
    if ((attribute->Properties & (answered ? kPropWrite : kPropWriteWithoutResponse)) != 0)
      status = FServer.Write(attribute->Service, attribute->Characteristic, value);
  } else if (attribute->Kind == TKind::Configuration) {
    if (value.size() != 2) return answer(Error(opcode, handle, kInvalidValueLength));
    // Either of the two low bits turns notifications on; other bits are ignored.
    const bool on = (ReadUInt16Le(value, 0) & 0x0003) != 0;
    status = FServer.SetNotify(attribute->Service, attribute->Characteristic, on);
    // The configuration sits right after its value, as AddCharacteristic lays it out.
    const quint16 valueHandle = static_cast<quint16>(handle - 1);
    // The local list changes only when the GATT server accepted the change.
    if (status == KX52xxSimGatt::kOk) {
      // removeAll first keeps each handle listed once, however often it is turned on.
      FNotifying.removeAll(valueHandle);
      if (on) FNotifying.append(valueHandle);
    }
  }
  if (status != KX52xxSimGatt::kOk) return answer(Error(opcode, handle, status));
  return answer(QByteArray(1, static_cast<char>(kWriteResponse)));
}

QByteArray KX52xxSimAttServer::Notification(const QString& service, const QString& characteristic,
                                            const QByteArray& value) const {
  for (const TAttribute& attribute : FAttributes) {
    // Matched by the exact service and characteristic text that Services() gave.
    if (attribute.Kind != TKind::Value || attribute.Service != service ||
        attribute.Characteristic != characteristic)
      continue;
    // With notifications off for the value, nothing is to be sent.
    if (!FNotifying.contains(attribute.Handle)) return {};
    QByteArray pdu(1, static_cast<char>(kNotification));
    AppendUInt16Le(pdu, attribute.Handle);
    // Opcode and handle take 3 bytes, so with MTU 23 at most 20 value bytes go out.
    return pdu + value.left(FMtu - 3);
  }
  return {};
}
