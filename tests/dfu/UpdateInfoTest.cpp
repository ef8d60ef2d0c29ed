/*
 * Exercises the firmware release check and the package download against a loopback HTTPS server.
 * Before each test the fixture points TMPDIR at a private folder, makes Qt's default SSL
 * configuration trust the test CA, and starts a server. After the test it restores both settings.
 * A table of release files runs through one parameterized test, which serves the file, checks the
 * section read for a device type, and compares the result with an installed revision. Other tests
 * cover event-loop waiting, status codes, redirects, certificate and scheme refusal, the settable
 * release server, and the temporary files that downloads leave behind.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "KX52xx.UpdateInfo.h"
#include "LoopbackHttpServer.h"
#include "SealwiseError.h"

namespace {

// The path is glued to SEALWISE_CLOUD_TEST_DATA_DIR by literal concatenation, so that macro must
// expand to a string literal.
QString CloudTestFile(const char* name) {
  return QStringLiteral(SEALWISE_CLOUD_TEST_DATA_DIR "/") + QLatin1String(name);
}

// The section name the firmware page builds for a device type.
QString BrandOf(const QString& deviceType) {
  // The whole result is upper-cased, so "kx5220" yields the same section name as "KX5220"; the
  // release cases rely on this to match headers such as [TNV_KX5220].
  return QStringLiteral("%1_%2").arg(TUpdateInfo::BRAND_DEFAULT, deviceType.toUpper()).toUpper();
}

// Holds the out-values of one check. Version and SubVersion start at -1 and Ok at false, so values
// the call never wrote are recognisable.
struct TRelease {
  bool Ok = false;
  int Version = -1;
  int SubVersion = -1;
  QString Url;
  QString Notes;
};

// An HTTPS release server on loopback whose test certificate is trusted, and a temporary folder of
// its own.
class UpdateInfoTest : public ::testing::Test {
 protected:
  // TMPDIR is redirected before anything creates a temporary file, so downloads land in FTemp. The
  // trusting SSL configuration is installed before the server starts and before any request is
  // made. An ASSERT failure here skips the test body.
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FSavedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", FTemp.path().toLocal8Bit());
    FSavedSsl = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = FSavedSsl;
    // Only a copy of the saved configuration gains the test CA, so TearDown can put the untouched
    // original back.
    trusting.addCaCertificate(TLoopbackHttpServer::LoadCertificate(CloudTestFile("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(trusting);
    FServer = std::make_unique<TLoopbackHttpServer>(CloudTestFile("server-cert.pem"),
                                                    CloudTestFile("server-key.pem"));
    ASSERT_TRUE(FServer->Start());
  }

  // This undoes SetUp in reverse order: the server is stopped, then the SSL configuration and
  // TMPDIR are restored.
  void TearDown() override {
    FServer.reset();
    QSslConfiguration::setDefaultConfiguration(FSavedSsl);
    qputenv("TMPDIR", FSavedTmp);
  }

  // Every request to the fixture's server gets this same status and body. Both are captured by
  // value, so the handler outlives the caller's arguments.
  void Serve(int status, const QByteArray& body) {
    FServer->SetHandler([status, body](const TLoopbackRequest&) {
      TLoopbackResponse response;
      response.Status = status;
      response.Body = body;
      return response.WithHeader("Content-Type", "text/plain; charset=\"utf-8\"");
    });
  }

  // The release test expects the request path "/static/kxver.txt", and BaseUrl has no trailing
  // slash, so RELEASE_FILE_PATH supplies the leading slash.
  QString ReleaseFileUrl() const { return FServer->BaseUrl() + TUpdateInfo::RELEASE_FILE_PATH; }

  // Notes is filled with "left over" first. Every case expects exactly its own notes, and "" on
  // failure, so the check must replace the notes rather than append to them.
  TRelease Check(const QString& deviceType) {
    TRelease release;
    release.Notes = QStringLiteral("left over");
    release.Ok =
        TUpdateInfo::CheckNewFirmwareVersion(ReleaseFileUrl(), BrandOf(deviceType), release.Version,
                                             release.SubVersion, release.Url, release.Notes);
    return release;
  }

  // Each test gets its own folder, which QTemporaryDir removes together with its files when the
  // fixture is destroyed.
  QTemporaryDir FTemp;
  QByteArray FSavedTmp;
  QSslConfiguration FSavedSsl;
  // Held by pointer so that a test can destroy the server to leave nothing listening.
  std::unique_ptr<TLoopbackHttpServer> FServer;
};

// --- the release file ---------------------------------------------------------------------------

struct TReleaseCase {
  // Name becomes the test-name suffix, so it may contain only letters, digits and underscores.
  const char* Name;
  const char* File;
  const char* DeviceType;
  bool Ok;
  int Version;
  int SubVersion;
  const char* Url;
  const char* Notes;
  const char* Installed;  // the device's firmware revision
  // The expected IsNewerVersion result of the release against Installed; it is checked only when
  // Ok is true.
  bool Newer;
};

// Uses CRLF line ends and pads the second header with spaces. The first section must still end at
// that padded header, and its notes come back with CRLF.
const char* const kTwoSections =
    "[TNV_KX5210]\r\n"
    "Version=1.4\r\n"
    "Url=https://example.com/kx5210_1_4.zip\r\n"
    "TXT1=For the KX5210\r\n"
    "  [TNV_KX5220]  \r\n"
    "Version=2.1\r\n"
    "Url=https://example.com/kx5220_2_1.zip\r\n"
    "TXT1=For the KX5220\r\n";

// Traced cases: "3" reads as 3.0; 3.10 is newer than 3.9, so minors compare as numbers, not text.
// Keys such as "version" and "URL" match in any case, but a lower-case header does not. Notes
// collect every key starting with TXT in any case, in file order, each ending in CRLF, and skip
// other keys. A 13-character Url fails while 14 succeeds, yet the short Url is still returned. A
// three-part version fails.
const TReleaseCase kReleaseCases[] = {
    {"SecondOfTwoSections", kTwoSections, "kx5220", true, 2, 1,
     "https://example.com/kx5220_2_1.zip", "For the KX5220\r\n", "2.0", true},
    {"FirstSectionEndsAtTheNext", kTwoSections, "KX5210", true, 1, 4,
     "https://example.com/kx5210_1_4.zip", "For the KX5210\r\n", "1.4", false},
    {"LowerCaseHeaderDoesNotMatch", "[tnv_kx5220]\nVersion=2.1\nUrl=https://example.com/a.zip\n",
     "KX5220", false, -1, -1, "", "", "1.0", false},
    {"SingleNumberIsMinorZero", "[TNV_KX5211]\nVersion=3\nUrl=https://example.com/a.zip\n",
     "KX5211", true, 3, 0, "https://example.com/a.zip", "", "2.9", true},
    {"MinorTenIsNewerThanNine", "[TNV_KX5211]\nVersion=3.10\nUrl=https://example.com/a.zip\n",
     "KX5211", true, 3, 10, "https://example.com/a.zip", "", "3.9", true},
    {"SameVersionIsNotNewer", "[TNV_KX5210]\nversion=2.5\nURL=https://example.com/a.zip\n",
     "KX5210", true, 2, 5, "https://example.com/a.zip", "", "2.5", false},
    {"NextMinorIsNewer", "[TNV_KX5210]\nVersion=2.6\nUrl=https://example.com/a.zip\n", "KX5210",
     true, 2, 6, "https://example.com/a.zip", "", "2.5", true},
    {"NotesInFileOrder",
     "[TNV_KX5210]\nTXT1=first\nVersion=2.6\ntxt2=second\nOther=x\nTxt_note="
     "third\n"
     "Url=https://example.com/a.zip\n[TNV_KX5220]\nTXT1=not ours\n",
     "KX5210", true, 2, 6, "https://example.com/a.zip", "first\r\nsecond\r\nthird\r\n", "2.5",
     true},
    {"UrlOfThirteenIsTooShort", "[TNV_KX5210]\nVersion=2.6\nUrl=https://a.bcd\n", "KX5210", false,
     -1, -1, "https://a.bcd", "", "2.5", false},
    {"UrlOfFourteenIsEnough", "[TNV_KX5210]\nVersion=2.6\nUrl=https://ab.cde\n", "KX5210", true, 2,
     6, "https://ab.cde", "", "2.5", true},
    {"ThreePartVersionIsNoVersion", "[TNV_KX5210]\nVersion=1.2.3\nUrl=https://example.com/a.zip\n",
     "KX5210", false, -1, -1, "https://example.com/a.zip", "", "1.0", false},
    {"SectionWithoutLines", "[TNV_KX5210]\n[TNV_KX5220]\nVersion=2.6\n", "KX5210", false, -1, -1,
     "", "", "1.0", false},
};

class ReleaseFileTest : public UpdateInfoTest,
                        public ::testing::WithParamInterface<TReleaseCase> {};

// Url and Notes are compared even for failed cases; the version fields and the installed
// comparison are checked only for successful ones.
TEST_P(ReleaseFileTest, ReadsTheDeviceSectionOverHttps) {
  const TReleaseCase& c = GetParam();
  Serve(200, c.File);
  const TRelease release = Check(QLatin1String(c.DeviceType));
  // This must be an ASSERT: front() on an empty request list would be undefined.
  ASSERT_EQ(FServer->RequestCount(), 1);
  EXPECT_EQ(FServer->Requests().front().Path, QByteArray("/static/kxver.txt"));
  EXPECT_EQ(release.Ok, c.Ok);
  EXPECT_EQ(release.Url, QLatin1String(c.Url));
  EXPECT_EQ(release.Notes, QLatin1String(c.Notes));
  if (!c.Ok) return;
  EXPECT_EQ(release.Version, c.Version);
  EXPECT_EQ(release.SubVersion, c.SubVersion);
  int installed = 0;
  int installedSub = 0;
  // "2.5" against release 2.5 expects not newer, while 2.6 expects newer, so equal versions never
  // count as an update.
  ASSERT_TRUE(
      TUpdateInfo::DecodeFirmwareVersion(QLatin1String(c.Installed), installed, installedSub));
  EXPECT_EQ(
      TUpdateInfo::IsNewerVersion(release.Version, release.SubVersion, installed, installedSub),
      c.Newer);
}

// Uses the case Name as the suffix, for example
// Cases/ReleaseFileTest.ReadsTheDeviceSectionOverHttps/NotesInFileOrder.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseFileTest, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DecodeFirmwareVersionTest, RefusesWhatIsNoVersionAndLeavesTheNumbers) {
  // Covers empty text, three parts, no digits, and a missing or non-numeric part on either side of
  // the dot.
  for (const char* text : {"", "1.2.3", "a", "1.", ".2", "1.x"}) {
    // Preset to 7 and 8 so the test can see that a refused decode writes neither output.
    int major = 7;
    int minor = 8;
    EXPECT_FALSE(TUpdateInfo::DecodeFirmwareVersion(QLatin1String(text), major, minor)) << text;
    EXPECT_EQ(major, 7) << text;
    EXPECT_EQ(minor, 8) << text;
  }
}

// The window keeps painting while the check waits: events of the calling thread are processed.
TEST_F(UpdateInfoTest, WaitsWithTheEventLoopRunning) {
  Serve(200, "[TNV_KX5210]\nVersion=2.6\nUrl=https://example.com/a.zip\n");
  bool ticked = false;
  // A zero-delay timer only fires when the event loop runs, and nothing else runs the loop before
  // ticked is read, so ticked proves that Check processed events while waiting.
  QTimer::singleShot(0, [&ticked] { ticked = true; });
  EXPECT_TRUE(Check(QStringLiteral("KX5210")).Ok);
  EXPECT_TRUE(ticked);
}

TEST_F(UpdateInfoTest, StatusOtherThan200IsNoRelease) {
  // The body is a valid release, so only the 404 status can make the check fail. The notes must
  // still be cleared.
  Serve(404, "[TNV_KX5210]\nVersion=9.9\nUrl=https://example.com/a.zip\n");
  const TRelease release = Check(QStringLiteral("KX5210"));
  EXPECT_FALSE(release.Ok);
  EXPECT_TRUE(release.Notes.isEmpty());
}

// A chain of redirects, each to a server of its own (a new connection per hop), ending at a release
// file; returns the first server's address and keeps the servers.
class RedirectChain {
 public:
  // N redirects need N+1 servers, each answering on its own port. The constructor uses EXPECT, not
  // ASSERT, because gtest's fatal assertions cannot be used in constructors.
  explicit RedirectChain(int redirects) {
    for (int i = 0; i <= redirects; ++i) {
      FServers.push_back(std::make_unique<TLoopbackHttpServer>(CloudTestFile("server-cert.pem"),
                                                               CloudTestFile("server-key.pem")));
      EXPECT_TRUE(FServers.back()->Start());
    }
    for (int i = 0; i < redirects; ++i) {
      // The next hop's URL is computed before the handler is set and captured by value.
      const QByteArray next = FServers[i + 1]->BaseUrl().toLatin1() + "/static/kxver.txt";
      FServers[i]->SetHandler([next](const TLoopbackRequest&) {
        TLoopbackResponse moved;
        moved.Status = 302;
        return moved.WithHeader("Location", next);
      });
    }
    // The last server answers with the release file; its status is left at the TLoopbackResponse
    // default.
    FServers.back()->SetHandler([](const TLoopbackRequest&) {
      TLoopbackResponse answer;
      answer.Body = "[TNV_KX5210]\nVersion=2.6\nUrl=https://example.com/a.zip\n";
      return answer;
    });
  }
  QString Start() const { return FServers.front()->BaseUrl() + "/static/kxver.txt"; }
  // Every server of the chain was asked (Qt may ask one again when a kept-alive connection was
  // closed under it, so the counts themselves are not fixed).
  bool EveryServerAsked() const {
    for (const auto& server : FServers)
      if (server->RequestCount() == 0) return false;
    return true;
  }

 private:
  std::vector<std::unique_ptr<TLoopbackHttpServer>> FServers;
};

// The section name is passed directly rather than through BrandOf. A thrown ESealwiseError becomes
// false, so a refusal and an exception both fail the caller's EXPECT_TRUE.
bool CheckThrough(const RedirectChain& chain) {
  int major = 0;
  int minor = 0;
  QString url;
  QString notes;
  try {
    return TUpdateInfo::CheckNewFirmwareVersion(chain.Start(), "TNV_KX5210", major, minor, url,
                                                notes);
  } catch (const ESealwiseError&) {
    return false;
  }
}

TEST_F(UpdateInfoTest, FollowsRedirects) {
  // Two redirects mean three servers, and each must have seen at least one request.
  const RedirectChain two(2);
  EXPECT_TRUE(CheckThrough(two));
  EXPECT_TRUE(two.EveryServerAsked());
}

// A server that redirects to itself for ever: the check ends without a release.
TEST_F(UpdateInfoTest, EndlessRedirectsEndWithoutARelease) {
  // The server redirects to its own release path on every request. The check may either throw or
  // return false; both are accepted as long as no release results.
  FServer->SetHandler([this](const TLoopbackRequest&) {
    TLoopbackResponse moved;
    moved.Status = 302;
    return moved.WithHeader("Location", FServer->BaseUrl().toLatin1() + "/static/kxver.txt");
  });
  const TRelease release = [this] {
    try {
      return Check(QStringLiteral("KX5210"));
    } catch (const ESealwiseError&) {
      return TRelease();
    }
  }();
  EXPECT_FALSE(release.Ok);
}

TEST_F(UpdateInfoTest, UntrustedCertificateRaisesTheClientError) {
  // Restoring the saved configuration drops the test CA, so the server's certificate no longer
  // verifies. The test expects an exception, not a false result.
  QSslConfiguration::setDefaultConfiguration(FSavedSsl);
  Serve(200, "[TNV_KX5210]\nVersion=2.6\nUrl=https://example.com/a.zip\n");
  EXPECT_THROW(Check(QStringLiteral("KX5210")), ESealwiseError);
}

TEST_F(UpdateInfoTest, PlainHttpOnlyToLoopback) {
  // Constructed without a certificate and key, the server speaks plain HTTP on loopback, and the
  // check is expected to accept that.
  TLoopbackHttpServer plain;
  ASSERT_TRUE(plain.Start());
  plain.SetHandler([](const TLoopbackRequest&) {
    TLoopbackResponse answer;
    answer.Body = "[TNV]\nVersion=1.1\nUrl=http://127.0.0.1/a.zip\n";
    return answer;
  });
  int major = 0;
  int minor = 0;
  QString url;
  QString notes;
  // With an empty section name passed, the check is expected to read the [TNV] section.
  EXPECT_TRUE(TUpdateInfo::CheckNewFirmwareVersion(plain.BaseUrl() + "/static/kxver.txt", "", major,
                                                   minor, url, notes));
  // Combines the two parts so that one comparison checks 1.1: 1 * 10 + 1 = 11.
  EXPECT_EQ(major * 10 + minor, 11);
  // The same plain-HTTP request to a host that is not loopback must throw.
  EXPECT_THROW(TUpdateInfo::CheckNewFirmwareVersion("http://example.com/static/kxver.txt", "",
                                                    major, minor, url, notes),
               ESealwiseError);
}

TEST_F(UpdateInfoTest, ReleaseServerHasADefaultAndCanBeSet) {
  EXPECT_TRUE(TUpdateInfo::ReleaseServer().startsWith("https://"));
  // BaseUrl plus a trailing slash must still give BaseUrl + RELEASE_FILE_PATH, so the slash is not
  // doubled. The global setting is reset at the end by an empty string, which restores
  // DEFAULT_RELEASE_SERVER.
  TUpdateInfo::SetReleaseServer(FServer->BaseUrl() + "/");
  EXPECT_EQ(TUpdateInfo::ReleaseFileUrl(), ReleaseFileUrl());
  TUpdateInfo::SetReleaseServer(QString());
  EXPECT_EQ(TUpdateInfo::ReleaseServer(), TUpdateInfo::DEFAULT_RELEASE_SERVER);
}

// --- the package download -----------------------------------------------------------------------

TEST_F(UpdateInfoTest, DownloadsIntoANewTemporaryFileRemovedAtTheNextStart) {
  // The file is later read back and compared with these 70000 bytes exactly.
  const QByteArray package(70000, 'p');
  Serve(200, package);
  QString path;
  ASSERT_TRUE(TUpdateInfo::DownloadFirmware(FServer->BaseUrl() + "/fw/kx.zip", path));
  const QFileInfo info(path);
  EXPECT_EQ(info.absolutePath(), QDir(FTemp.path()).absolutePath());
  // The download gets a new file named kxfirmw_ followed by digits and .zip, in the folder TMPDIR
  // names.
  EXPECT_TRUE(QRegularExpression("^kxfirmw_[0-9]+\\.zip$").match(info.fileName()).hasMatch())
      << info.fileName().toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), package);
  file.close();

  // A .txt file with the same prefix must survive DeleteLocalFirmwareFiles(".zip"), so only the
  // given extension is deleted.
  QFile other(FTemp.filePath("kxfirmw_1.txt"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  TUpdateInfo::DeleteLocalFirmwareFiles(".zip");
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QFile::exists(other.fileName()));
}

// A failed download still reports its path, leaves that file in place with zero bytes, and creates
// no second file.
TEST_F(UpdateInfoTest, FailedDownloadLeavesOnlyAnEmptyFile) {
  Serve(404, "not found page");
  QString path;
  EXPECT_FALSE(TUpdateInfo::DownloadFirmware(FServer->BaseUrl() + "/fw/kx.zip", path));
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_EQ(QDir(FTemp.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(UpdateInfoTest, DownloadIsStoppedAtSixteenMegabytes) {
  // The body is one byte over MaxPackageSize. The download must throw, and the file must be left
  // empty rather than partly written.
  Serve(200, QByteArray(TUpdateInfo::MaxPackageSize + 1, 'x'));
  QString path;
  EXPECT_THROW(TUpdateInfo::DownloadFirmware(FServer->BaseUrl() + "/fw/kx.zip", path),
               ESealwiseError);
  EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(UpdateInfoTest, NoServerRaisesTheClientError) {
  const QString url = FServer->BaseUrl() + "/fw/kx.zip";
  // Destroying the server before the request leaves nothing listening at the URL, which must throw
  // rather than return false.
  FServer.reset();
  QString path;
  EXPECT_THROW(TUpdateInfo::DownloadFirmware(url, path), ESealwiseError);
}

}  // namespace
