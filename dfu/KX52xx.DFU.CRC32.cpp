#include "KX52xx.DFU.CRC32.h"

#include <zlib.h>

void TCrc32::Update(const QByteArray& bytes) {
  // zlib's length is a uInt: feed very large arrays in pieces.
  const auto* data = reinterpret_cast<const Bytef*>(bytes.constData());
  qsizetype left = bytes.size();
  uLong value = FValue;
  while (left > 0) {
    const uInt piece = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
    value = crc32(value, data, piece);
    data += piece;
    left -= piece;
  }
  FValue = static_cast<uint32_t>(value);
}
