// The firmware package reader: any bytes as a package file (read with libzip from a temporary
// file), and any bytes as its manifest.
#include <QFile>

#include "FuzzSupport.h"
#include "KX52xx.DFU.Package.h"
#include "SealwiseError.h"

using SealwiseFuzz::Require;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes = SealwiseFuzz::Bytes(data + 1, size - 1);
  if (data[0] & 1) {
    QString binFile;
    QString datFile;
    TDfuPackage::ReadManifest(bytes, binFile, datFile);
    return 0;
  }
  const QString path = SealwiseFuzz::ScratchDir().filePath(QStringLiteral("package.zip"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(bytes);
  }
  TDfuPackage package;
  try {
    if (package.LoadZipFile(path))
      Require(!package.DatFile.isEmpty() && !package.BinFile.isEmpty(),
              "a package read holds its init packet and image");
  } catch (const ESealwiseError&) {
    // A malformed package is refused with its text.
  }
  return 0;
}
