#pragma once
#include <QString>

// The vendor's firmware release file and release packages. Class-level operations only; each
// request makes its own HTTP client and waits in a local event loop, so the window keeps painting.
// Addresses must be https, except loopback ones (tests, the demo's own server). A request that gets
// no answer at all (no connection, failed TLS, refused address, time-out) raises ESealwiseError
// with the client's text.
class TUpdateInfo {
 public:
  static const QString BRAND_DEFAULT;           // "TNV"
  static const QString DEFAULT_DEVICE_NAME;     // "Dfu_KX5xxx"
  static const QString DEFAULT_RELEASE_SERVER;  // built-in base address of the vendor's server
  static const QString RELEASE_FILE_PATH;       // "/static/kxver.txt"
  static constexpr qint64 MaxPackageSize = 16 * 1024 * 1024;

  // Base address of the release server; an empty text restores the built-in one.
  static QString ReleaseServer();
  static void SetReleaseServer(const QString& AAddress);
  // The release file's address on the current release server.
  static QString ReleaseFileUrl();

  static bool DecodeFirmwareVersion(const QString& AStringVersion, int& AVersion, int& ASubVersion);
  // A release is newer when its major is greater, or the majors agree and its minor is greater.
  static bool IsNewerVersion(int AVersion, int ASubVersion, int ACurrentVersion,
                             int ACurrentSubVersion);
  static bool CheckNewFirmwareVersion(const QString& CheckFileURL, const QString& Brand,
                                      int& NewFirmwareVersion, int& NewFirmwareSubVersion,
                                      QString& NewfirmwarePath, QString& VersionMessage);
  // Reads the section Brand of a release file's text (what CheckNewFirmwareVersion does with the
  // body it fetched).
  static bool ReadReleaseSection(const QString& AReleaseFile, const QString& Brand,
                                 int& NewFirmwareVersion, int& NewFirmwareSubVersion,
                                 QString& NewfirmwarePath, QString& VersionMessage);
  static bool DownloadFirmware(const QString& NewFirmwareURL, QString& LocalFirmwarePath);
  static void DeleteLocalFirmwareFiles(const QString& AExtension);
};
