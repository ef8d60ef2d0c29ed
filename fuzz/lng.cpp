// The ".lng" reader: any file registers as a language or is refused with an error, and
// translating through it never fails.
#include <QFile>

#include "FuzzSupport.h"
#include "SealwiseError.h"
#include "Vek.Lang.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = SealwiseFuzz::ScratchDir().filePath(QStringLiteral("fuzz.lng"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(SealwiseFuzz::Bytes(data, size));
  }
  TLng engine;
  try {
    const int index = engine.AddLang(QStringLiteral("Fuzz"), path);
    engine.SetLang(nullptr, index);
  } catch (const ESealwiseError&) {
    return 0;
  }
  for (const char* text : {"Connect", "Seal check", "OK", "%s of %d", ""})
    (void)engine.Translate(QString::fromLatin1(text));
  return 0;
}
