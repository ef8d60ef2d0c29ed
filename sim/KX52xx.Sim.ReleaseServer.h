#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include "KX52xx.Sim.FirmwarePackage.h"

// One firmware release the server offers.
struct KX52xxSimRelease {
  QString Section;      // the release file's section, for example "TNV_KX5210"
  QString Version;      // as the release file gives it: "2.5" (major.minor) or "3"
  QStringList Notes;    // release-note lines, in order
  QByteArray Package;   // the zip archive served
  QString PackageName;  // its file name under /static/, for example "kx5210_2.5.zip"
};

// The vendor's release server on the loopback interface, for tests and the demonstration:
// plain HTTP on 127.0.0.1 at a free port. GET (or HEAD) of /static/kxver.txt answers the
// release file, with one section per release (Version, Url, TXT1.. lines); GET of a release's
// package path answers its bytes; anything else 404, a method other than GET or HEAD 405.
// Requests are read within bounds (header size, time, number of connections) so a client that
// sends garbage or nothing cannot hold it; each answer closes its connection.
class KX52xxSimReleaseServer : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kReleaseFilePath = "/static/kxver.txt";
  static constexpr const char* kBrand = "TNV";
  static constexpr int kMaxHeaderBytes = 8192;
  static constexpr int kMaxConnections = 32;
  static constexpr int kDefaultConnectionTimeoutMs = 10000;  // a connection's whole life

  explicit KX52xxSimReleaseServer(QObject* parent = nullptr);
  ~KX52xxSimReleaseServer() override;

  // Listens on 127.0.0.1 at a free port; false with ErrorString on failure.
  bool Start();
  QString ErrorString() const { return FServer.errorString(); }
  // "http://127.0.0.1:PORT", the base address the application is given.
  QString BaseUrl() const;
  QString ReleaseFileUrl() const;
  QString PackageUrl(const KX52xxSimRelease& release) const;

  // Offers a release (after the ones already offered).
  void AddRelease(const KX52xxSimRelease& release);
  const QList<KX52xxSimRelease>& Releases() const { return FReleases; }
  // The release file's text as served now.
  QByteArray ReleaseFile() const;
  // The section of a device type: the brand, an underscore and the type in upper case.
  static QString SectionName(const QString& deviceType);
  // A release of the package for a device type: its section, the version as major.minor (the
  // release file has no patch number), and a package name from the type and the revision.
  static KX52xxSimRelease ReleaseOf(const QString& deviceType,
                                    const KX52xxSimFirmwarePackage& package,
                                    const QStringList& notes = {});

  // Requests answered, by any status; connections open now.
  int RequestsAnswered() const { return FRequestsAnswered; }
  int OpenConnections() const { return int(FConnections.size()); }
  // How long a connection may stay before it is cut (for new connections).
  void SetConnectionTimeoutMs(int ms) { FConnectionTimeoutMs = ms; }

 private:
  class TConnection;
  friend class TConnection;
  void Accept();
  QByteArray Respond(const QByteArray& method, const QByteArray& target);
  void Forget(TConnection* connection);

  QTcpServer FServer;
  QList<KX52xxSimRelease> FReleases;
  QList<TConnection*> FConnections;  // owned as children
  int FRequestsAnswered = 0;
  int FConnectionTimeoutMs = kDefaultConnectionTimeoutMs;
};
