/*
 * Implements the Secure DFU object store. ControlPoint dispatches each request by its first byte
 * to a handler whose answer starts with opAnswer, the request's op code and a result. Packet
 * appends bytes to the object selected or created last, clipped to that object's declared size.
 * Execute either validates the command object or commits the open data object by moving
 * FExecutedEnd forward. Select and Checksum report the size and CRC-32 of the held bytes, so a
 * central can resume where it stopped.
 */
#include "KX52xx.Sim.Bootloader.h"

#include <array>

namespace {

// Secure DFU numbers are little-endian, unlike the device's own protocol.
void AppendLittleEndian(QByteArray& out, quint32 value) {
  // Least significant byte first: 0x1000 appends 00 10 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.append(char((value >> shift) & 0xFF));
}

quint32 ReadLittleEndian(const QByteArray& data, int at, int length) {
  quint32 value = 0;
  // Walks from the last byte down, so the first byte ends up least significant: 00 10 00 00 read
  // with length 4 gives 0x1000.
  for (int i = length - 1; i >= 0; --i) value = (value << 8) | quint8(data.at(at + i));
  return value;
}

QByteArray Answer(quint8 opCode, quint8 result) {
  QByteArray answer;
  answer.append(char(KX52xxSimBootloader::opAnswer));
  answer.append(char(opCode));
  answer.append(char(result));
  return answer;
}

std::array<quint32, 256> MakeCrcTable() {
  std::array<quint32, 256> table{};
  for (quint32 n = 0; n < 256; ++n) {
    quint32 c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

quint32 KX52xxSimBootloader::Crc32(const QByteArray& bytes) {
  // A function-local static, so the table is built once, on first use.
  static const std::array<quint32, 256> table = MakeCrcTable();
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
  // The final inversion makes empty input give 0.
  return crc ^ 0xFFFFFFFFu;
}

QByteArray KX52xxSimBootloader::ControlPoint(const QByteArray& request) {
  // An empty write has no op code, so the answer echoes 0.
  if (request.isEmpty()) return Answer(0, resOpCodeNotSupported);
  switch (quint8(request.at(0))) {
    case opCreate:
      return Create(request);
    case opSetReceiptNotification:
      return SetReceiptNotification(request);
    case opChecksum:
      return Checksum();
    case opExecute:
      return Execute();
    case opSelect:
      return Select(request);
    default:
      return Answer(quint8(request.at(0)), resOpCodeNotSupported);
  }
}

QByteArray KX52xxSimBootloader::Create(const QByteArray& request) {
  // The op code, the type and a four-byte size make six bytes.
  if (request.size() < 6) return Answer(opCreate, resInvalidParameter);
  const quint8 type = quint8(request.at(1));
  const quint32 size = ReadLittleEndian(request, 2, 4);
  if (type != objCommand && type != objData) return Answer(opCreate, resUnsupportedType);
  if (size == 0) return Answer(opCreate, resInvalidParameter);
  // A 4096-byte data object is accepted; a 4097-byte one gets insufficient resources.
  if (size > (type == objCommand ? kCommandMaxSize : kDataMaxSize)) {
    return Answer(opCreate, resInsufficientResources);
  }
  if (type == objCommand) {
    // A new init packet starts the whole update again.
    const quint16 receiptInterval = FReceiptInterval;
    *this = KX52xxSimBootloader{};
    // Everything is reset except the receipt interval: the image, the executed end and init packet
    // validity all go.
    FReceiptInterval = receiptInterval;
    FCommandSize = size;
    FCurrentType = objCommand;
    return Answer(opCreate, resSuccess);
  }
  // Data objects are refused until an init packet has been executed.
  if (!FInitValid) return Answer(opCreate, resNotPermitted);
  // Unexecuted bytes are dropped, so a re-created object starts again at the executed end: with
  // 4096 executed and 100 pending, Create 4096 truncates the image to 4096 and sets the end to
  // 8192.
  FImage.truncate(int(FExecutedEnd));
  FObjectEnd = FExecutedEnd + size;
  FObjectExecuted = false;
  FCurrentType = objData;
  return Answer(opCreate, resSuccess);
}

QByteArray KX52xxSimBootloader::SetReceiptNotification(const QByteArray& request) {
  if (request.size() < 3) return Answer(opSetReceiptNotification, resInvalidParameter);
  FReceiptInterval = quint16(ReadLittleEndian(request, 1, 2));
  FPacketsSinceReceipt = 0;
  return Answer(opSetReceiptNotification, resSuccess);
}

QByteArray KX52xxSimBootloader::Select(const QByteArray& request) {
  if (request.size() < 2) return Answer(opSelect, resInvalidParameter);
  const quint8 type = quint8(request.at(1));
  if (type != objCommand && type != objData) return Answer(opSelect, resUnsupportedType);
  // Select alone switches which store Packet fills and Checksum reports.
  FCurrentType = TObjectType(type);
  const QByteArray& held = Held();
  QByteArray answer = Answer(opSelect, resSuccess);
  AppendLittleEndian(answer, type == objCommand ? kCommandMaxSize : kDataMaxSize);
  AppendLittleEndian(answer, quint32(held.size()));
  AppendLittleEndian(answer, Crc32(held));
  return answer;
}

QByteArray KX52xxSimBootloader::Checksum() const {
  const QByteArray& held = Held();
  QByteArray answer = Answer(opChecksum, resSuccess);
  AppendLittleEndian(answer, quint32(held.size()));
  AppendLittleEndian(answer, Crc32(held));
  return answer;
}

QByteArray KX52xxSimBootloader::Execute() {
  return FCurrentType == objCommand ? ExecuteInitPacket() : ExecuteDataObject();
}

QByteArray KX52xxSimBootloader::ExecuteInitPacket() {
  // A size of 0 means no command object was created since the last reset.
  if (FCommandSize == 0 || quint32(FCommand.size()) != FCommandSize) {
    return Answer(opExecute, resNotPermitted);
  }
  FInitValid = true;
  return Answer(opExecute, resSuccess);
}

QByteArray KX52xxSimBootloader::ExecuteDataObject() {
  // The object must lie past the executed end and be filled exactly to its end; a second Execute
  // is refused through FObjectExecuted.
  const bool complete = FObjectEnd > FExecutedEnd && quint32(FImage.size()) == FObjectEnd;
  if (!complete || FObjectExecuted) return Answer(opExecute, resNotPermitted);
  FExecutedEnd = FObjectEnd;
  FObjectExecuted = true;
  return Answer(opExecute, resSuccess);
}

QByteArray KX52xxSimBootloader::Packet(const QByteArray& bytes) {
  if (FCurrentType == objCommand) {
    // Bytes are clipped to the room left: with a 256-byte command and 250 held, a 20-byte packet
    // adds only 6.
    FCommand.append(bytes.left(qMax<qsizetype>(0, FCommandSize - FCommand.size())));
  } else if (!FObjectExecuted) {
    // Once the data object is executed, its packets are dropped until a new one is created.
    FImage.append(bytes.left(qMax<qsizetype>(0, FObjectEnd - FImage.size())));
  }
  // With interval 3, packets 1 and 2 return empty and packet 3 returns a checksum; packets whose
  // bytes were dropped count too.
  if (FReceiptInterval == 0 || ++FPacketsSinceReceipt < FReceiptInterval) return {};
  FPacketsSinceReceipt = 0;
  return Checksum();
}

void KX52xxSimBootloader::LinkLost() {
  FReceiptInterval = 0;
  FPacketsSinceReceipt = 0;
}

bool KX52xxSimBootloader::FlipImageByte(quint32 offset) {
  if (offset >= quint32(FImage.size())) return false;
  // Every bit is inverted: 0x5A becomes 0xA5.
  FImage[qsizetype(offset)] = char(~quint8(FImage.at(qsizetype(offset))));
  return true;
}

const QByteArray& KX52xxSimBootloader::Held() const {
  return FCurrentType == objCommand ? FCommand : FImage;
}
