#pragma once
#include <QByteArray>
#include <cstdint>

// Running CRC-32 as zlib computes it (the one the Secure DFU bootloader reports).
class TCrc32 {
 public:
  // Back to the value of no input at all (0).
  void Reset() { FValue = 0; }
  void Update(const QByteArray& bytes);
  // The running value, bitwise complemented when Reverse is true.
  uint32_t Value(bool Reverse) const { return Reverse ? ~FValue : FValue; }

 private:
  uint32_t FValue = 0;
};
