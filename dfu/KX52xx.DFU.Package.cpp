/*
 * Reads a firmware release zip through libzip and fills the package's four members. LoadZipFile
 * opens the archive, reads "manifest.json", asks ReadManifest for the two entry names and then
 * reads those two entries. ReadEntry caps every entry at MaxSize and requires its bytes to match
 * the size the directory gives. ReadManifest walks the whole JSON tree, so the names may sit at
 * any depth. Any failure along the way raises ESealwiseError.
 */
#include "KX52xx.DFU.Package.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "SealwiseError.h"

namespace {

const char* const kManifest = "manifest.json";

// Deleters for unique_ptr; zip_discard closes the archive without writing anything back, which
// fits an archive opened read-only.
struct TZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipArchive = std::unique_ptr<zip_t, TZipCloser>;

[[noreturn]] void RaiseZipError(zip_error_t* error) {
  const QString text = QString::fromUtf8(zip_error_strerror(error));
  throw ESealwiseError(text);
}

TZipArchive OpenArchive(const QString& path) {
  // The file size is checked before libzip opens it; QFileInfo gives 0 for a missing file, so that
  // case passes here and zip_open reports it.
  if (QFileInfo(path).size() > TDfuPackage::MaxSize)
    throw ESealwiseError(QStringLiteral("Firmware package larger than 16 MB"));
  int code = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!archive) {
    // zip_open fills only an int code, so a zip_error_t is built from it to get the message text
    // and then released before the throw.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw ESealwiseError(text);
  }
  return TZipArchive(archive);
}

// The entry's bytes. Its size is checked before anything is read, and the bytes must end where the
// directory says (a larger stream is never taken in).
QByteArray ReadEntry(zip_t* archive, const QString& name) {
  const QByteArray encoded = name.toUtf8();
  zip_stat_t stat;
  zip_stat_init(&stat);
  // A name the directory lacks fails zip_stat, and libzip's own message is raised.
  if (zip_stat(archive, encoded.constData(), 0, &stat) != 0) RaiseZipError(zip_get_error(archive));
  if (!(stat.valid & ZIP_STAT_SIZE)) throw ESealwiseError(QStringLiteral("Decompression error"));
  if (stat.size > static_cast<zip_uint64_t>(TDfuPackage::MaxSize))
    throw ESealwiseError(QStringLiteral("Firmware package entry larger than 16 MB"));
  std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen(archive, encoded.constData(), 0));
  if (!file) RaiseZipError(zip_get_error(archive));
  // The buffer is sized from the directory; an entry of size 0 gives an empty array and skips the
  // loop.
  QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const zip_int64_t read =
        zip_fread(file.get(), bytes.data() + got, static_cast<zip_uint64_t>(bytes.size() - got));
    if (read < 0) RaiseZipError(zip_file_get_error(file.get()));
    // A stream that ends before the directory size is reached is a short entry.
    if (read == 0) throw ESealwiseError(QStringLiteral("Decompression error"));
    got += static_cast<qsizetype>(read);
  }
  // One more byte is probed after the buffer is full: any byte at all means the entry is longer
  // than its directory size.
  char extra = 0;
  const zip_int64_t beyond = zip_fread(file.get(), &extra, 1);
  if (beyond < 0) RaiseZipError(zip_file_get_error(file.get()));
  if (beyond > 0) throw ESealwiseError(QStringLiteral("Decompression error"));
  return bytes;
}

// Every member of every object is checked and then descended into, array items as well, so the
// last bin_file or dat_file met anywhere in the tree wins.
void CollectNames(const QJsonValue& value, QString& binFile, QString& datFile) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it.value().isString()) {
        if (it.key().compare(QLatin1String("bin_file"), Qt::CaseInsensitive) == 0)
          binFile = it.value().toString();
        else if (it.key().compare(QLatin1String("dat_file"), Qt::CaseInsensitive) == 0)
          datFile = it.value().toString();
      }
      CollectNames(it.value(), binFile, datFile);
    }
  } else if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) CollectNames(item, binFile, datFile);
  }
}

}  // namespace

void TDfuPackage::ReadManifest(const QByteArray& AManifest, QString& ABinFile, QString& ADatFile) {
  ABinFile.clear();
  ADatFile.clear();
  const QJsonDocument document = QJsonDocument::fromJson(AManifest);
  // An unparsable manifest gives a document that is neither an object nor an array; its array() is
  // empty, so both names stay empty.
  const QJsonValue root =
      document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
  CollectNames(root, ABinFile, ADatFile);
}

bool TDfuPackage::LoadZipFile(const QString& AFilePath) {
  // Cleared first, so a throw further down leaves the package empty rather than holding a previous
  // load.
  DatFile.clear();
  BinFile.clear();
  DatFileName.clear();
  BinFileName.clear();
  const TZipArchive archive = OpenArchive(AFilePath);
  const QByteArray manifest = ReadEntry(archive.get(), QLatin1String(kManifest));
  // An empty manifest counts as a decompression failure, the same text ReadEntry uses.
  if (manifest.isEmpty()) throw ESealwiseError(QStringLiteral("Decompression error"));
  QString binName;
  QString datName;
  ReadManifest(manifest, binName, datName);
  if (binName.isEmpty() || datName.isEmpty())
    throw ESealwiseError(QStringLiteral("Wrong manifest file format"));
  DatFileName = datName;
  BinFileName = binName;
  DatFile = ReadEntry(archive.get(), datName);
  BinFile = ReadEntry(archive.get(), binName);
  // Failures raise, but empty entries only make the result false.
  return !DatFile.isEmpty() && !BinFile.isEmpty();
}
