// The INI reader ("Settings.cfg", "colors.ini"): any bytes load; what is saved loads back to
// the same document.
#include "FuzzSupport.h"
#include "TIniDocument.h"

using SealwiseFuzz::Require;

// Creates the application object once, before any input runs, using SealwiseFuzz's helper.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = SealwiseFuzz::Bytes(data, size);
  TIniDocument document;
  document.LoadFromBytes(bytes);
  // Each section and key pair is read as a string, an integer and a bool, so every reader runs
  // over whatever the load left; the results are thrown away.
  for (const char* section : {"Settings", "Colors", "Cloud"}) {
    for (const char* key : {"Language", "Port", "UseCloud", "Background"}) {
      const QString s = QString::fromLatin1(section);
      const QString k = QString::fromLatin1(key);
      (void)document.ReadString(s, k, QString());
      (void)document.ReadInteger(s, k, 0);
      (void)document.ReadBool(s, k, false);
    }
  }
  (void)TIniDocument::ParseInteger(QString::fromUtf8(bytes.left(64)));
  // Compares the first save with a save of its reload, not with the input, so any normalising the
  // load does to the raw bytes does not count against the check.
  const QByteArray saved = document.SaveToBytes();
  TIniDocument reloaded;
  reloaded.LoadFromBytes(saved);
  Require(reloaded.SaveToBytes() == saved, "a saved document loads back to the same document");
  return 0;
}
