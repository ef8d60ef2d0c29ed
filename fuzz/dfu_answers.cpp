// The Secure DFU control point's answers: any bytes as the answer to each request the transfer
// makes (Create, Calculate checksum, Execute, Select), checked and read as the transfer does.
#include <array>

#include "FuzzSupport.h"
#include "KX52xx.SecureDFU.h"

using SealwiseFuzz::Require;

namespace {
constexpr quint8 kCreate = 0x01;
constexpr quint8 kChecksum = 0x03;
constexpr quint8 kExecute = 0x04;
constexpr quint8 kSelect = 0x06;
constexpr int kSuccess = 1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr std::array<quint8, 4> kOpCodes{kCreate, kChecksum, kExecute, kSelect};
  if (size == 0) return 0;
  const quint8 op = kOpCodes[data[0] % kOpCodes.size()];
  const QByteArray answer = SealwiseFuzz::Bytes(data + 1, size - 1);
  try {
    const int code = SecureDfuAnswer::ResultCode(answer, op);
    Require(answer.size() > 2 && quint8(answer.at(2)) == code, "the result code is the third byte");
    if (code != kSuccess) return 0;
    if (op == kSelect) {
      Require(SecureDfuAnswer::SelectValues(answer).MaxSize() > 0,
              "a Select answer accepted has room for an object");
    } else if (op == kChecksum) {
      (void)SecureDfuAnswer::ChecksumValues(answer);
    }
  } catch (const ESealwiseError&) {
    // A malformed answer is refused with its bytes.
  }
  return 0;
}
