/*
 * Encodes and decodes the init packet as protocol buffers written and read by hand, with no
 * generated code. Encoded nests the hash message inside the init message, inside the command,
 * inside the packet. ReadInitPacket walks the same path inward: CommandBytes takes the command
 * from the plain or the signed form, InitBytes checks the op code, and ReadInitCommand checks and
 * collects the init fields. FirmwareVersionNumber and FirmwareRevisionText convert between
 * revision text and the packed version number.
 */
#include "KX52xx.Sim.InitPacket.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

// Protocol buffers wire types.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;
// A 64-bit value fills at most ten 7-bit groups, since 64 / 7 rounds up to 10.
constexpr int kMaxVarintBytes = 10;

// Field numbers of the schema.
namespace Field {
constexpr quint32 PacketCommand = 1, PacketSignedCommand = 2;
constexpr quint32 SignedCommandCommand = 1;
constexpr quint32 CommandOpCode = 1, CommandInit = 2;
constexpr quint32 InitFwVersion = 1, InitHwVersion = 2, InitSdReq = 3, InitType = 4,
                  InitAppSize = 7, InitHash = 8;
constexpr quint32 HashType = 1, HashBytes = 2;
}  // namespace Field

// InitBytes accepts only commands whose op code equals this value.
constexpr quint64 kOpCodeInit = 1;

// --- writing ---

void AppendVarint(QByteArray& out, quint64 value) {
  // Writes seven bits per byte, lowest group first, with the high bit set while more bytes follow.
  // The do-while writes a single 0x00 for zero. Example: 300 becomes 0xAC 0x02.
  do {
    quint8 byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.append(char(byte));
  } while (value != 0);
}

// The key packs the field number above the three wire-type bits. Example: field 8,
// length-delimited, gives (8 << 3) | 2 = 0x42.
void AppendKey(QByteArray& out, quint32 field, int wireType) {
  AppendVarint(out, (quint64(field) << 3) | quint64(wireType));
}

void AppendNumber(QByteArray& out, quint32 field, quint64 value) {
  AppendKey(out, field, kVarint);
  AppendVarint(out, value);
}

void AppendBytes(QByteArray& out, quint32 field, const QByteArray& bytes) {
  AppendKey(out, field, kLengthDelimited);
  AppendVarint(out, quint64(bytes.size()));
  out.append(bytes);
}

// The digest travels in reverse byte order. Encoded and ReadInitCommand each reverse it once, so
// Encoded followed by ReadInitPacket returns the same Hash.
QByteArray Reversed(QByteArray bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// --- reading ---

struct TField {
  quint32 Number = 0;
  int WireType = kVarint;
  quint64 Value = 0;  // varint fields
  QByteArray Bytes;   // length-delimited fields
};

// Holds a reference to the bytes, so it must not outlive them. FAt only moves forward and never
// passes the end.
class TReader {
 public:
  explicit TReader(const QByteArray& bytes) : FBytes(bytes) {}
  bool AtEnd() const { return FAt >= FBytes.size(); }

  // Returns nullopt on truncated input, or when no byte within ten ends the varint. Bits of a
  // tenth byte that go beyond 64 are shifted out.
  std::optional<quint64> Varint() {
    quint64 value = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
      if (AtEnd()) return std::nullopt;
      const quint8 byte = quint8(FBytes.at(FAt++));
      value |= quint64(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }

  // Compares the length as unsigned before narrowing it, so a huge declared length fails instead
  // of wrapping.
  std::optional<QByteArray> Take(quint64 length) {
    if (length > quint64(FBytes.size() - FAt)) return std::nullopt;
    const QByteArray taken = FBytes.mid(FAt, qsizetype(length));
    FAt += qsizetype(length);
    return taken;
  }

 private:
  const QByteArray& FBytes;
  qsizetype FAt = 0;
};

// Refuses field number 0 and numbers above 2^29 - 1. Fixed-width fields are skipped over and keep
// an empty Value and Bytes. Every lookup here asks for varint or length-delimited fields, so a
// skipped fixed field is never matched.
std::optional<TField> NextField(TReader& reader) {
  const std::optional<quint64> key = reader.Varint();
  if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1FFFFFFF) return std::nullopt;
  TField field;
  field.Number = quint32(*key >> 3);
  field.WireType = int(*key & 7);
  switch (field.WireType) {
    case kVarint: {
      const std::optional<quint64> value = reader.Varint();
      if (!value) return std::nullopt;
      field.Value = *value;
      return field;
    }
    case kLengthDelimited: {
      const std::optional<quint64> length = reader.Varint();
      const std::optional<QByteArray> bytes = length ? reader.Take(*length) : std::nullopt;
      if (!bytes) return std::nullopt;
      field.Bytes = *bytes;
      return field;
    }
    case kFixed64:
      return reader.Take(8) ? std::optional<TField>(field) : std::nullopt;
    case kFixed32:
      return reader.Take(4) ? std::optional<TField>(field) : std::nullopt;
    default:  // groups are not part of the schema
      return std::nullopt;
  }
}

// Every field of a message in order; nullopt when the bytes are not a well-formed message.
std::optional<std::vector<TField>> Fields(const QByteArray& message) {
  TReader reader(message);
  std::vector<TField> fields;
  while (!reader.AtEnd()) {
    std::optional<TField> field = NextField(reader);
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
  }
  return fields;
}

// The last occurrence wins, as for any singular protocol buffers field.
const TField* Last(const std::vector<TField>& fields, quint32 number, int wireType) {
  // The wire type must match too. A field with the right number but another type counts as absent.
  const TField* found = nullptr;
  for (const TField& field : fields)
    if (field.Number == number && field.WireType == wireType) found = &field;
  return found;
}

// Returns nullopt when the field is absent or its value does not fit 32 bits, and callers fall
// back with value_or. In InitBytes, a missing op code compares unequal to kOpCodeInit, so the
// command is refused.
std::optional<quint32> Number32(const std::vector<TField>& fields, quint32 number) {
  const TField* field = Last(fields, number, kVarint);
  if (!field || field->Value > 0xFFFFFFFFu) return std::nullopt;
  return quint32(field->Value);
}

// sd_req may come packed (one length-delimited run of varints) or one varint per entry.
std::optional<QList<quint32>> SdReq(const std::vector<TField>& fields) {
  // Both forms are merged in the order they appear, and each value keeps only its low 32 bits. No
  // sd_req fields gives an empty list. Any other wire type, or a broken packed run, fails the
  // whole read.
  QList<quint32> values;
  for (const TField& field : fields) {
    if (field.Number != Field::InitSdReq) continue;
    if (field.WireType == kVarint) {
      values.append(quint32(field.Value));
      continue;
    }
    if (field.WireType != kLengthDelimited) return std::nullopt;
    TReader reader(field.Bytes);
    while (!reader.AtEnd()) {
      const std::optional<quint64> value = reader.Varint();
      if (!value) return std::nullopt;
      values.append(quint32(*value));
    }
  }
  return values;
}

// The command of a packet, from either the plain or the signed form.
std::optional<QByteArray> CommandBytes(const QByteArray& packet, bool* isSigned) {
  // If both forms are present, the plain command wins. Of the signed form, only its inner command
  // field is read. *isSigned is set only when a command is found.
  const std::optional<std::vector<TField>> fields = Fields(packet);
  if (!fields) return std::nullopt;
  if (const TField* command = Last(*fields, Field::PacketCommand, kLengthDelimited)) {
    *isSigned = false;
    return command->Bytes;
  }
  const TField* signedCommand = Last(*fields, Field::PacketSignedCommand, kLengthDelimited);
  if (!signedCommand) return std::nullopt;
  const std::optional<std::vector<TField>> inner = Fields(signedCommand->Bytes);
  if (!inner) return std::nullopt;
  const TField* command = Last(*inner, Field::SignedCommandCommand, kLengthDelimited);
  if (!command) return std::nullopt;
  *isSigned = true;
  return command->Bytes;
}

std::optional<QByteArray> InitBytes(const QByteArray& command) {
  const std::optional<std::vector<TField>> fields = Fields(command);
  if (!fields) return std::nullopt;
  // Requires both an init field and the init op code.
  const TField* init = Last(*fields, Field::CommandInit, kLengthDelimited);
  if (!init || Number32(*fields, Field::CommandOpCode) != kOpCodeInit) return std::nullopt;
  return init->Bytes;
}

KX52xxSimInitReading Problem(KX52xxSimInitProblem problem) { return {std::nullopt, problem}; }

// Missing numbers default to 0, except Type, which defaults to application. A broken message, a
// malformed sd_req, a type other than application, or a zero app size gives InitInvalid. A missing
// hash, a wrong hash type or a digest that is not 32 bytes gives WrongHashType. A hash message
// that cannot be parsed gives InitInvalid instead.
KX52xxSimInitReading ReadInitCommand(const QByteArray& init, bool isSigned) {
  const std::optional<std::vector<TField>> fields = Fields(init);
  if (!fields) return Problem(KX52xxSimInitProblem::InitInvalid);
  KX52xxSimInitPacket packet;
  packet.Signed = isSigned;
  packet.FwVersion = Number32(*fields, Field::InitFwVersion).value_or(0);
  packet.HwVersion = Number32(*fields, Field::InitHwVersion).value_or(0);
  packet.Type = Number32(*fields, Field::InitType).value_or(KX52xxSimInitPacket::kTypeApplication);
  packet.AppSize = Number32(*fields, Field::InitAppSize).value_or(0);
  const std::optional<QList<quint32>> sdReq = SdReq(*fields);
  if (!sdReq || packet.Type != KX52xxSimInitPacket::kTypeApplication || packet.AppSize == 0)
    return Problem(KX52xxSimInitProblem::InitInvalid);
  packet.SdReq = *sdReq;
  const TField* hash = Last(*fields, Field::InitHash, kLengthDelimited);
  if (!hash) return Problem(KX52xxSimInitProblem::WrongHashType);
  const std::optional<std::vector<TField>> hashFields = Fields(hash->Bytes);
  if (!hashFields) return Problem(KX52xxSimInitProblem::InitInvalid);
  packet.HashType = Number32(*hashFields, Field::HashType).value_or(0);
  const TField* digest = Last(*hashFields, Field::HashBytes, kLengthDelimited);
  if (packet.HashType != KX52xxSimInitPacket::kHashSha256 || !digest ||
      digest->Bytes.size() != KX52xxSimInitPacket::kSha256Size)
    return Problem(KX52xxSimInitProblem::WrongHashType);
  packet.Hash = Reversed(digest->Bytes);
  return {packet, KX52xxSimInitProblem::None};
}

std::optional<quint32> RevisionPart(const QString& text, quint32 limit) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  // The text must begin with a digit, and empty parts are refused.
  if (!ok || text.isEmpty() || !text.at(0).isDigit() || value > limit) return std::nullopt;
  return quint32(value);
}

}  // namespace

// Fields are written in ascending field-number order. sd_req is packed and left out when empty.
// The packet is always written in the plain form, whatever Signed says.
QByteArray KX52xxSimInitPacket::Encoded() const {
  QByteArray hash;
  AppendNumber(hash, Field::HashType, HashType);
  AppendBytes(hash, Field::HashBytes, Reversed(Hash));
  QByteArray sdReq;
  for (const quint32 value : SdReq) AppendVarint(sdReq, value);
  QByteArray init;
  AppendNumber(init, Field::InitFwVersion, FwVersion);
  AppendNumber(init, Field::InitHwVersion, HwVersion);
  if (!sdReq.isEmpty()) AppendBytes(init, Field::InitSdReq, sdReq);
  AppendNumber(init, Field::InitType, Type);
  AppendNumber(init, Field::InitAppSize, AppSize);
  AppendBytes(init, Field::InitHash, hash);
  QByteArray command;
  AppendNumber(command, Field::CommandOpCode, kOpCodeInit);
  AppendBytes(command, Field::CommandInit, init);
  QByteArray packet;
  AppendBytes(packet, Field::PacketCommand, command);
  return packet;
}

QByteArray KX52xxSimInitPacket::Sha256(const QByteArray& image) {
  return QCryptographicHash::hash(image, QCryptographicHash::Sha256);
}

KX52xxSimInitReading ReadInitPacket(const QByteArray& bytes) {
  bool isSigned = false;
  const std::optional<QByteArray> command = CommandBytes(bytes, &isSigned);
  const std::optional<QByteArray> init = command ? InitBytes(*command) : std::nullopt;
  if (!init) return Problem(KX52xxSimInitProblem::InitInvalid);
  return ReadInitCommand(*init, isSigned);
}

// The version number is major * 10000 + minor * 100 + patch, with missing parts taken as 0.
// Example: "2.5" gives 20500 and "1.2.3" gives 10203. The major limit of 429495 keeps the largest
// result, 4294959999, within 32 bits. An empty revision splits into one empty part, which
// RevisionPart refuses. More than three parts also gives nullopt.
std::optional<quint32> FirmwareVersionNumber(const QString& revision) {
  const QStringList parts = revision.trimmed().split(QLatin1Char('.'));
  if (parts.size() > 3) return std::nullopt;
  const std::optional<quint32> major = RevisionPart(parts.at(0), 0xFFFFFFFFu / 10000 - 1);
  const std::optional<quint32> minor =
      parts.size() > 1 ? RevisionPart(parts.at(1), 99) : std::optional<quint32>(0);
  const std::optional<quint32> patch =
      parts.size() > 2 ? RevisionPart(parts.at(2), 99) : std::optional<quint32>(0);
  if (!major || !minor || !patch) return std::nullopt;
  return *major * 10000 + *minor * 100 + *patch;
}

// Reverses FirmwareVersionNumber. Example: 10203 gives "1.2.3" and 20500 gives "2.5". The minor
// part is always written, so 10000 gives "1.0", while a zero patch is left out.
QString FirmwareRevisionText(quint32 versionNumber) {
  const quint32 patch = versionNumber % 100;
  QString text = QStringLiteral("%1.%2").arg(versionNumber / 10000).arg(versionNumber / 100 % 100);
  if (patch != 0) text += QStringLiteral(".%1").arg(patch);
  return text;
}
