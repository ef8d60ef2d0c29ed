#pragma once
// Shared by the fuzz targets: the Qt application some objects need, a scratch folder, and the
// check that stops a run when a property the code promises does not hold.
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace SealwiseFuzz {

// Once per process, from LLVMFuzzerInitialize.
inline void CreateApplication(int* AArgc, char*** AArgv) {
  static QCoreApplication application(*AArgc, *AArgv);
}

// A folder that lives as long as the process.
inline const QTemporaryDir& ScratchDir() {
  static const QTemporaryDir dir;
  return dir;
}

inline QByteArray Bytes(const uint8_t* AData, size_t ASize) {
  return QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
}

inline QByteArray Bytes(const std::string& AText) {
  return QByteArray(AText.data(), static_cast<qsizetype>(AText.size()));
}

// A broken promise is a finding: abort so libFuzzer keeps the input.
inline void Require(bool ACondition, const char* AWhat) {
  if (ACondition) return;
  std::fprintf(stderr, "Property broken: %s\n", AWhat);
  std::abort();
}

}  // namespace SealwiseFuzz
