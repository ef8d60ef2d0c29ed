#pragma once
#include <QByteArray>
#include <QString>

// A firmware release package: a zip archive with "manifest.json", the init packet and the image.
struct TDfuPackage {
  QByteArray DatFile;  // the init packet
  QByteArray BinFile;  // the firmware image
  QString DatFileName;  // their entry names, as the manifest gives them
  QString BinFileName;

  // The largest package, and the largest entry, that is read at all.
  static constexpr qint64 MaxSize = 16 * 1024 * 1024;

  // Reads the package at AFilePath; true when both the init packet and the image hold bytes. An
  // unreadable or malformed package raises ESealwiseError with its text.
  bool LoadZipFile(const QString& AFilePath);
  // The names the manifest gives for the image (bin_file) and the init packet (dat_file), member
  // names compared without regard to case, anywhere in the document; empty when absent. When a
  // name occurs more than once the last one met wins; QJsonObject keeps an object's members in
  // the order of their names, so that is the order the walk meets them in.
  static void ReadManifest(const QByteArray& AManifest, QString& ABinFile, QString& ADatFile);
};
