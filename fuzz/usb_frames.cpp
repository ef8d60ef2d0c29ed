// The USB link's receive path: blocks of any size and content go through the frame splitter
// (what is kept carries over to the next block), and every frame it hands on is read as a name
// answer. Also the frame builder on the command channel, which takes a caller's whole frame.
#include "FuzzSupport.h"
#include "KX52xx.Data.Phys.FTDI.h"
#include "SealwiseError.h"

using SealwiseFuzz::Require;

namespace {

void CheckFrame(const QByteArray& AFrame) {
  Require(AFrame.size() >= KX52xxFrame::HeaderSize, "a frame holds its header");
  Require(quint8(AFrame.at(0)) == KX52xxFrame::StartByte, "a frame begins with its start byte");
  Require(AFrame.size() == quint8(AFrame.at(3)), "a frame is as long as its length byte");
  // A frame passed on has a good checksum, so building it again gives the same bytes (the
  // command channel builds from the whole frame).
  const TCmdID code = quint8(AFrame.at(1));
  const QByteArray source =
      code == KX52xxFrame::CommandChannel ? AFrame : AFrame.mid(KX52xxFrame::HeaderSize);
  Require(KX52xxFrame::Build(code, source) == AFrame,
          "a frame passed on is the frame its code and payload build");
  const QString deviceID = KX52xxFrame::DeviceIDOfNameAnswer(AFrame);
  Require(deviceID.isEmpty() ||
              (deviceID.startsWith(QLatin1String("KX52")) && deviceID.size() <= 6),
          "a device ID is empty or a KX52 name of at most six characters");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    try {
      KX52xxFrame::Build(KX52xxFrame::CommandChannel,
                         SealwiseFuzz::Bytes(input.ConsumeRemainingBytesAsString()));
    } catch (const ESealwiseError&) {
      // A length byte outside the block is refused, as promised.
    }
    return 0;
  }
  QByteArray kept;
  while (input.remaining_bytes() > 0) {
    const size_t blockSize = input.ConsumeIntegralInRange<size_t>(0, 300);
    const QByteArray block = SealwiseFuzz::Bytes(input.ConsumeBytesAsString(blockSize));
    kept = KX52xxFrame::Split(kept + block, CheckFrame);
    Require(kept.size() < KX52xxFrame::MaxSize, "less than one frame's worth is kept");
  }
  return 0;
}
