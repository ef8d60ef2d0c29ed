#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "KX52xx.Sim.InitPacket.h"

// A firmware release package as packaging tools write it: a zip archive with "manifest.json"
// ({"manifest":{"application":{"bin_file":..,"dat_file":..}}}), the init packet and the image.
// The image is made of deterministic bytes that follow the revision, so two packages of the
// same revision and size are the same, and a package of another revision differs.
struct KX52xxSimFirmwarePackage {
  static constexpr qint64 kMaxImageSize = 16 * 1024 * 1024;
  static constexpr quint32 kHwVersion = 52;  // what packaging tools write for this chip family

  QString Revision = QStringLiteral("2.5");  // see FirmwareVersionNumber
  qint64 ImageSize = 20000;                  // 1 .. kMaxImageSize
  QString BaseName = QStringLiteral("kx52xx_application");  // of the .bin and .dat entries

  // False when the revision does not map to a version number or the size is out of range.
  bool IsValid() const;
  QByteArray Image() const;
  // The init packet for Image(): fw_version from the revision, app_size, its SHA-256.
  KX52xxSimInitPacket InitPacket() const;
  QString BinFileName() const { return BaseName + QStringLiteral(".bin"); }
  QString DatFileName() const { return BaseName + QStringLiteral(".dat"); }
  QByteArray Manifest() const;
  // The zip archive's bytes; empty with *error set when it cannot be made.
  QByteArray ZipBytes(QString* error = nullptr) const;
  // Writes the archive to path, replacing a file there only once it is written whole.
  bool Write(const QString& path, QString* error = nullptr) const;
};
