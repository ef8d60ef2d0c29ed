// The simulated radio's central: any bytes as lines from the air, after the central asked to
// connect to a device (so its link answers are taken, not dropped as unknown).
#include "FuzzSupport.h"
#include "Vek.SimRadio.h"

namespace {
const QString kAddress = QStringLiteral("D4:52:10:5E:A1:01");
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No air listens here, so nothing the central sends goes anywhere.
  TSimRadioCentral central(SealwiseFuzz::ScratchDir().filePath(QStringLiteral("no-air")));
  central.ConnectDevice(kAddress);
  central.DiscoverServices(kAddress);
  central.Receive(SealwiseFuzz::Bytes(data, size));
  return 0;
}
