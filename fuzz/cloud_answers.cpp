// The cloud server's answers: the body of /info (is this a KX52xx cloud server?) and of
// /login (the token).
#include "FuzzSupport.h"
#include "KX52xx.Data.Phys.Cloud.h"
#include "TGlobals.Cloud.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray body = SealwiseFuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1)
    (void)TGlobals::IsKX52ServerInfo(body);
  else
    (void)TKX52xxDataPhysCloud::TokenOfAnswer(QString::fromUtf8(body));
  return 0;
}
