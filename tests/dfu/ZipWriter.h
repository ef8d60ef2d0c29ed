#pragma once
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

using TZipEntries = std::vector<std::pair<QString, QByteArray>>;

// Writes a zip archive with these entries (deflated) at APath; false when libzip refused.
bool WriteZip(const QString& APath, const TZipEntries& AEntries);

// A manifest naming app.bin and app.dat.
QByteArray DfuManifest();

// A release package: manifest naming app.dat and app.bin, with these bytes.
bool WriteDfuPackage(const QString& APath, const QByteArray& AInitPacket, const QByteArray& AImage);
