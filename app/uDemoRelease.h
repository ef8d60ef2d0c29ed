#pragma once
#include <QString>
#include <memory>

class KX52xxSimReleaseServer;

// The demonstration's release server: a loopback server offering, for the demonstration model,
// a release one minor number above the demonstration device's firmware, with its package, so
// the whole firmware update runs in the demonstration.
class TDemoReleases {
 public:
  TDemoReleases();
  ~TDemoReleases();
  TDemoReleases(const TDemoReleases&) = delete;
  TDemoReleases& operator=(const TDemoReleases&) = delete;

  // AModel: KX5210, KX5211 or KX5220. False with ErrorString when the server cannot listen.
  bool Start(const QString& AModel);
  QString BaseUrl() const;
  QString ErrorString() const { return FError; }
  // The revision offered: the next minor release after AInstalled ("2.4.1" gives "2.5"); empty
  // when AInstalled is no revision.
  static QString NextRevision(const QString& AInstalled);

 private:
  std::unique_ptr<KX52xxSimReleaseServer> FServer;
  QString FError;
};
