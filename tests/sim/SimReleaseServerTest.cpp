// The loopback release server, spoken to over raw sockets: its answers, and clients that send
// too much, garbage or nothing.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <ostream>
#include <vector>

#include "KX52xx.Sim.FirmwarePackage.h"
#include "KX52xx.Sim.ReleaseServer.h"
#include "TestWait.h"

namespace {

// A raw client: sends bytes, collects everything until the server closes.
class TRawClient {
 public:
  // Every readyRead appends to Received, so by the time the server closes, Received holds the
  // whole answer.
  explicit TRawClient(quint16 port) {
    FSocket.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&FSocket, &QTcpSocket::readyRead, [this] { Received += FSocket.readAll(); });
    // Refused after the connection was made, or cut: either way the server closed it.
    QObject::connect(&FSocket, &QTcpSocket::errorOccurred, [this] { Closed = true; });
    QObject::connect(&FSocket, &QTcpSocket::disconnected, [this] { Closed = true; });
  }
  // Waits with WaitUntil's default timeout for the connection to be established.
  bool Connected() {
    return WaitUntil([this] { return FSocket.state() == QAbstractSocket::ConnectedState; });
  }
  // flush pushes the bytes to the socket at once instead of leaving them until the event loop
  // runs.
  void Send(const QByteArray& bytes) {
    FSocket.write(bytes);
    FSocket.flush();
  }
  // Closed is set by either the disconnected or the errorOccurred handler, so a reset counts as a
  // close too.
  bool WaitClosed(int timeoutMs = 5000) {
    return WaitUntil([this] { return Closed; }, timeoutMs);
  }
  // Takes the text before the first CRLF, splits it on spaces and parses the second field:
  // "HTTP/1.1 404 Not Found" gives 404. An answer without a second field gives 0.
  int Status() const {
    const QList<QByteArray> first = Received.left(Received.indexOf("\r\n")).split(' ');
    return first.size() >= 2 ? first.at(1).toInt() : 0;
  }
  // Everything after the first blank line; empty when the head never ended.
  QByteArray Body() const {
    const qsizetype end = Received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : Received.mid(end + 4);
  }
  QByteArray Received;
  bool Closed = false;

 private:
  QTcpSocket FSocket;
};

class SimReleaseServerTest : public ::testing::Test {
 protected:
  // The server must start before any release is added. The first release carries a real package
  // and two notes, one of them non-ASCII to exercise UTF-8. The second carries arbitrary bytes and
  // no notes.
  void SetUp() override {
    ASSERT_TRUE(Server.Start()) << Server.ErrorString().toStdString();
    Package.Revision = QStringLiteral("2.5");
    Package.ImageSize = 3000;
    Server.AddRelease({QStringLiteral("TNV_KX5210"), QStringLiteral("2.5"),
                       {QStringLiteral("Faster seal checks."), QStringLiteral("Größere Schrift")},
                       Package.ZipBytes(), QStringLiteral("kx5210_2.5.zip")});
    Server.AddRelease({QStringLiteral("TNV_KX5220"), QStringLiteral("3"), {},
                       QByteArray("other"), QStringLiteral("kx5220_3.zip")});
  }
  // The port is taken from BaseUrl, since the server picks its own port on start.
  quint16 Port() const { return quint16(QUrl(Server.BaseUrl()).port()); }
  // One request and its whole answer.
  std::unique_ptr<TRawClient> Ask(const QByteArray& request) {
    // Each request gets a fresh connection, because the server answers once and then closes.
    auto client = std::make_unique<TRawClient>(Port());
    EXPECT_TRUE(client->Connected());
    client->Send(request);
    EXPECT_TRUE(client->WaitClosed());
    return client;
  }

  KX52xxSimReleaseServer Server;
  KX52xxSimFirmwarePackage Package;
};

TEST_F(SimReleaseServerTest, ServesTheReleaseFileWithOneSectionPerRelease) {
  EXPECT_TRUE(Server.BaseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(Server.ReleaseFileUrl(), Server.BaseUrl() + QStringLiteral("/static/kxver.txt"));
  const auto client = Ask("GET /static/kxver.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(client->Status(), 200);
  EXPECT_TRUE(client->Received.contains("Content-Type: text/plain; charset=utf-8\r\n"));
  // Sections appear in the order the releases were added, with CRLF line ends and Url as BaseUrl
  // plus /static/ plus the package name. Notes are numbered TXT1, TXT2 and so on, and a release
  // without notes has no TXT lines.
  const QByteArray expected = "[TNV_KX5210]\r\nVersion=2.5\r\nUrl=" +
                              Server.BaseUrl().toUtf8() +
                              "/static/kx5210_2.5.zip\r\nTXT1=Faster seal checks.\r\n"
                              "TXT2=" + QStringLiteral("Größere Schrift").toUtf8() +
                              "\r\n[TNV_KX5220]\r\nVersion=3\r\nUrl=" + Server.BaseUrl().toUtf8() +
                              "/static/kx5220_3.zip\r\n";
  EXPECT_EQ(client->Body(), expected);
  EXPECT_EQ(Server.ReleaseFile(), expected);
}

TEST_F(SimReleaseServerTest, ServesThePackageBytes) {
  // A query string after the file name is ignored when the package is looked up.
  const auto client = Ask("GET /static/kx5210_2.5.zip?fresh=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client->Status(), 200);
  EXPECT_TRUE(client->Received.contains("Content-Type: application/zip\r\n"));
  EXPECT_EQ(client->Body(), Package.ZipBytes());
  EXPECT_EQ(Server.PackageUrl(Server.Releases().at(0)),
            Server.BaseUrl() + QStringLiteral("/static/kx5210_2.5.zip"));
}

// Name labels the instance and its printout, Status is the expected HTTP code, and Body says
// whether a non-empty body is expected.
struct TRequestCase {
  const char* Name;
  QByteArray Request;
  int Status;
  bool Body;
};

// Lets gtest print a case by its name rather than by its raw request bytes.
void PrintTo(const TRequestCase& requestCase, std::ostream* out) { *out << requestCase.Name; }

class SimReleaseServerAnswers : public SimReleaseServerTest,
                                public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(SimReleaseServerAnswers, OncePerConnection) {
  const auto client = Ask(GetParam().Request);
  EXPECT_EQ(client->Status(), GetParam().Status) << client->Received.toStdString();
  EXPECT_EQ(client->Body().isEmpty(), !GetParam().Body);
  // Whatever the status, every answer announces that the connection closes.
  EXPECT_TRUE(client->Received.contains("Connection: close\r\n"));
}

// HEAD gets the status without a body; a 9000-byte header field exceeds the header limit and gets
// 431. Each case's Name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    SimRelease, SimReleaseServerAnswers,
    ::testing::Values(
        TRequestCase{"UnknownFile", "GET /static/kxver.zip HTTP/1.1\r\n\r\n", 404, true},
        TRequestCase{"OutsideStatic", "GET /kx5210_2.5.zip HTTP/1.1\r\n\r\n", 404, true},
        TRequestCase{"HeadHasNoBody", "HEAD /static/kxver.txt HTTP/1.1\r\n\r\n", 200, false},
        TRequestCase{"Post", "POST /static/kxver.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
                     405, true},
        TRequestCase{"NotHttp", "hello there\r\n\r\n", 400, true},
        TRequestCase{"NoPath", "GET static/kxver.txt HTTP/1.1\r\n\r\n", 400, true},
        TRequestCase{"BinaryGarbage", QByteArray("\x00\xFF\r\n\r\n", 6), 400, true},
        TRequestCase{"HeaderTooLong",
                     "GET /static/kxver.txt HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n",
                     431, true}),
    [](const ::testing::TestParamInfo<TRequestCase>& info) { return info.param.Name; });

// A head that never ends is cut at the limit, without waiting for more.
TEST_F(SimReleaseServerTest, AnEndlessHeadIsAnsweredAtTheLimit) {
  TRawClient client(Port());
  ASSERT_TRUE(client.Connected());
  // No CRLF is ever sent, so the head never ends; the server must answer 431 once the limit is
  // passed rather than wait for more.
  client.Send("GET /" + QByteArray(KX52xxSimReleaseServer::kMaxHeaderBytes + 100, 'x'));
  ASSERT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.Status(), 431);
}

TEST_F(SimReleaseServerTest, ASilentClientIsDroppedAfterTheConnectionTime) {
  // With a 200 ms timeout, a client that sends nothing is closed without any bytes and without
  // counting as an answered request.
  Server.SetConnectionTimeoutMs(200);
  TRawClient silent(Port());
  ASSERT_TRUE(silent.Connected());
  EXPECT_TRUE(silent.WaitClosed());
  EXPECT_TRUE(silent.Received.isEmpty());
  EXPECT_EQ(Server.RequestsAnswered(), 0);
}

TEST_F(SimReleaseServerTest, ConnectionsBeyondTheLimitAreClosedAndTheServerStillAnswers) {
  std::vector<std::unique_ptr<TRawClient>> idle;
  // Three more clients than the limit connect. The wait succeeds only once exactly three have been
  // closed and the server holds kMaxConnections open.
  for (int i = 0; i < KX52xxSimReleaseServer::kMaxConnections + 3; ++i)
    idle.push_back(std::make_unique<TRawClient>(Port()));
  ASSERT_TRUE(WaitUntil([&] {
    int closed = 0;
    for (const auto& client : idle) closed += client->Closed ? 1 : 0;
    return closed == 3 && Server.OpenConnections() == KX52xxSimReleaseServer::kMaxConnections;
  }));
  // Destroying the clients closes their sockets. The server must drop every connection, then still
  // answer a normal request.
  idle.clear();
  ASSERT_TRUE(WaitUntil([&] { return Server.OpenConnections() == 0; }));
  const auto client = Ask("GET /static/kxver.txt HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client->Status(), 200);
}

TEST(SimReleaseServer, SectionNameIsBrandAndTypeInUpperCase) {
  // A lowercase type becomes TNV_ followed by the type in upper case.
  EXPECT_EQ(KX52xxSimReleaseServer::SectionName(QStringLiteral("kx5210")),
            QStringLiteral("TNV_KX5210"));
}

// The release file knows only major.minor: a patch number stays in the package's revision.
TEST(SimReleaseServer, AReleaseOfAPackageGivesMajorAndMinor) {
  KX52xxSimFirmwarePackage package;
  package.Revision = QStringLiteral("2.6.3");
  package.ImageSize = 100;
  // From 2.6.3 the release keeps 2.6 as Version. The package name is the lowercase type, an
  // underscore, the full revision and .zip. The notes and the ZipBytes are passed through
  // unchanged.
  const KX52xxSimRelease release =
      KX52xxSimReleaseServer::ReleaseOf(QStringLiteral("KX5220"), package, {QStringLiteral("n")});
  EXPECT_EQ(release.Section, QStringLiteral("TNV_KX5220"));
  EXPECT_EQ(release.Version, QStringLiteral("2.6"));
  EXPECT_EQ(release.PackageName, QStringLiteral("kx5220_2.6.3.zip"));
  EXPECT_EQ(release.Notes, QStringList{QStringLiteral("n")});
  EXPECT_EQ(release.Package, package.ZipBytes());
}

}  // namespace
