/*
 * Builds a firmware update package in memory, made of a manifest, an init packet and an
 * application image, zipped with libzip and optionally saved to a file. The image is generated
 * from the revision's version number, so a package is fixed by its revision, size and base name.
 * InitPacket hashes the same bytes that the archive carries. ZipBytes opens an archive over an
 * empty memory buffer, adds the three entries, closes it and reads the buffer back, and Write
 * saves those bytes.
 */
#include "KX52xx.Sim.FirmwarePackage.h"

#include <zip.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <memory>

namespace {

// Entries carry this time, so the same package always gives the same archive bytes.
constexpr time_t kEntryTime = 1704067200;  // 2024-01-01 00:00:00 UTC

// Lets a unique_ptr release a libzip source through zip_source_free, which drops one reference.
struct TSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using TSource = std::unique_ptr<zip_source_t, TSourceFree>;

QString ZipErrorText(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// Adds one entry whose bytes must stay alive until the archive is closed.
bool AddEntry(zip_t* archive, const QString& name, const QByteArray& bytes, QString* error) {
  // With freep 0 libzip does not take over the bytes; they stay owned by the caller's QByteArray.
  zip_source_t* source =
      zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
  const zip_int64_t index =
      source ? zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0) {
    // A failed add leaves the source with the caller, so it is freed here; after a successful add
    // the archive owns it.
    if (source) zip_source_free(source);
    return Fail(error, QString::fromUtf8(zip_strerror(archive)));
  }
  // A fixed modification time keeps the archive bytes the same from one run to the next.
  if (zip_file_set_mtime(archive, zip_uint64_t(index), kEntryTime, 0) < 0)
    return Fail(error, QString::fromUtf8(zip_strerror(archive)));
  return true;
}

// What an in-memory source holds after its archive was closed.
QByteArray SourceBytes(zip_source_t* source, QString* error) {
  if (zip_source_open(source) < 0) {
    Fail(error, ZipErrorText(zip_source_error(source)));
    return {};
  }
  QByteArray bytes;
  char block[8192];
  zip_int64_t read = 0;
  while ((read = zip_source_read(source, block, sizeof block)) > 0) bytes.append(block, read);
  if (read < 0) Fail(error, ZipErrorText(zip_source_error(source)));
  zip_source_close(source);
  return read < 0 ? QByteArray() : bytes;
}

// A small linear congruential generator: the image bytes only need to be fixed and varied.
QByteArray DeterministicBytes(quint32 seed, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  // The seed is the firmware version number, so each revision gets different image bytes of the
  // same size.
  quint32 state = seed ^ 0x5EA1C0DEu;
  for (qint64 i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = char(state >> 24);
  }
  return bytes;
}

}  // namespace

bool KX52xxSimFirmwarePackage::IsValid() const {
  // A revision with no version number, a size outside 1..kMaxImageSize or an empty base name makes
  // the package invalid, and then Image and ZipBytes return empty bytes.
  return FirmwareVersionNumber(Revision).has_value() && ImageSize >= 1 &&
         ImageSize <= kMaxImageSize && !BaseName.isEmpty();
}

QByteArray KX52xxSimFirmwarePackage::Image() const {
  if (!IsValid()) return {};
  return DeterministicBytes(*FirmwareVersionNumber(Revision), ImageSize);
}

KX52xxSimInitPacket KX52xxSimFirmwarePackage::InitPacket() const {
  const QByteArray image = Image();
  KX52xxSimInitPacket packet;
  packet.FwVersion = FirmwareVersionNumber(Revision).value_or(0);
  packet.HwVersion = kHwVersion;
  packet.SdReq = {0};  // no SoftDevice needed
  packet.AppSize = quint32(image.size());
  packet.Hash = KX52xxSimInitPacket::Sha256(image);
  return packet;
}

QByteArray KX52xxSimFirmwarePackage::Manifest() const {
  const QJsonObject application{{QStringLiteral("bin_file"), BinFileName()},
                                {QStringLiteral("dat_file"), DatFileName()}};
  const QJsonObject manifest{
      {QStringLiteral("manifest"), QJsonObject{{QStringLiteral("application"), application}}}};
  return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QByteArray KX52xxSimFirmwarePackage::ZipBytes(QString* error) const {
  if (!IsValid()) {
    Fail(error, QStringLiteral("invalid package: revision %1, %2 bytes").arg(Revision).arg(ImageSize));
    return {};
  }
  const QByteArray manifest = Manifest();
  const QByteArray init = InitPacket().Encoded();
  const QByteArray image = Image();
  zip_error_t zipError;
  zip_error_init(&zipError);
  TSource source(zip_source_buffer_create(nullptr, 0, 0, &zipError));
  zip_t* archive = source ? zip_open_from_source(source.get(), ZIP_TRUNCATE, &zipError) : nullptr;
  if (!archive) {
    Fail(error, ZipErrorText(&zipError));
    zip_error_fini(&zipError);
    return {};
  }
  zip_error_fini(&zipError);
  // The extra reference keeps the buffer source alive through zip_close, which would otherwise
  // free it along with the written archive; TSource drops the last reference.
  zip_source_keep(source.get());  // the archive's close must leave the bytes to us
  const bool added = AddEntry(archive, QStringLiteral("manifest.json"), manifest, error) &&
                     AddEntry(archive, DatFileName(), init, error) &&
                     AddEntry(archive, BinFileName(), image, error);
  if (!added) {
    zip_discard(archive);
    return {};
  }
  if (zip_close(archive) < 0) {
    Fail(error, QString::fromUtf8(zip_strerror(archive)));
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return {};
  }
  return SourceBytes(source.get(), error);
}

bool KX52xxSimFirmwarePackage::Write(const QString& path, QString* error) const {
  const QByteArray bytes = ZipBytes(error);
  // An empty result means ZipBytes failed and has already set error.
  if (bytes.isEmpty()) return false;
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
  // leaves any earlier file intact.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return Fail(error, file.errorString());
  return true;
}
