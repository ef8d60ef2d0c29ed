// The firmware release file (/static/kxver.txt): the device's section read from any text, for
// each brand and device name the program asks with, and any version text.
#include <array>

#include "FuzzSupport.h"
#include "KX52xx.UpdateInfo.h"

using SealwiseFuzz::Require;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The brands the program asks with; empty is the default brand.
  static const std::array<QString, 4> kBrands{QStringLiteral("TNV_KX5210"),
                                              QStringLiteral("TNV_KX5220"), QString(),
                                              QStringLiteral("tnv_kx5211")};
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(SealwiseFuzz::Bytes(data + 1, size - 1));
  int version = -1;
  int subVersion = -1;
  QString path;
  QString message;
  const bool found = TUpdateInfo::ReadReleaseSection(text, kBrands[data[0] % kBrands.size()],
                                                     version, subVersion, path, message);
  Require(!found || path.size() >= 14, "a release found has a package address");
  (void)TUpdateInfo::DecodeFirmwareVersion(text.left(32), version, subVersion);
  return 0;
}
