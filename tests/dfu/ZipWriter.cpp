/*
 * Writes test zip archives with libzip: WriteZip adds named byte entries to a fresh archive, and
 * WriteDfuPackage uses it for a manifest, init packet and image under fixed names.
 */
#include "ZipWriter.h"

#include <zip.h>

#include <QFile>

bool WriteZip(const QString& APath, const TZipEntries& AEntries) {
  int error = 0;
  zip_t* archive =
      zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  bool added = true;
  for (const auto& [name, bytes] : AEntries) {
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that zip_file_add rejected is still owned here and must be freed. The loop keeps
      // going, but any failure discards the archive.
      if (source) zip_source_free(source);
      added = false;
    }
  }
  if (!added) {
    // Discarding writes nothing, so a failed call leaves no partial archive.
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

QByteArray DfuManifest() {
  return R"({"manifest":{"application":{"bin_file":"app.bin","dat_file":"app.dat"}}})";
}

bool WriteDfuPackage(const QString& APath, const QByteArray& AInitPacket, const QByteArray& AImage) {
  return WriteZip(APath, {{QStringLiteral("manifest.json"), DfuManifest()},
                          {QStringLiteral("app.dat"), AInitPacket},
                          {QStringLiteral("app.bin"), AImage}});
}
