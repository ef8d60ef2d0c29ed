/*
 * Serves a small subset of HTTP/1.1 on the loopback interface. Accept wraps each pending socket in
 * a TConnection, up to kMaxConnections at once. The connection collects the request head, asks
 * Respond for the whole answer, writes it and disconnects. Respond maps GET or HEAD of the release
 * file path to text built from FReleases, and of "/static/" plus a package name to that release's
 * zip bytes. A deadline timer and a header size cap bound each connection, and Forget removes it
 * from FConnections and deletes it later.
 */
#include "KX52xx.Sim.ReleaseServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray kStaticPrefix = "/static/";

// Reason phrases for the statuses the server sends; any other status would read "<number> Error".
QByteArray StatusLine(int status) {
  switch (status) {
    case 200:
      return "200 OK";
    case 400:
      return "400 Bad Request";
    case 404:
      return "404 Not Found";
    case 405:
      return "405 Method Not Allowed";
    case 431:
      return "431 Request Header Fields Too Large";
    default:
      return QByteArray::number(status) + " Error";
  }
}

// Content-Length is always the body's size, even when withBody is false, so a HEAD answer gives
// the length a GET would get.
QByteArray Answer(int status, const QByteArray& contentType, const QByteArray& body,
                  bool withBody = true) {
  QByteArray answer = "HTTP/1.1 " + StatusLine(status) + "\r\n";
  answer += "Content-Type: " + contentType + "\r\n";
  answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  if (status == 405) answer += "Allow: GET, HEAD\r\n";
  answer += "Connection: close\r\n\r\n";
  if (withBody) answer += body;
  return answer;
}

// The bytes before the first separator, or all of them.
QByteArray UpTo(const QByteArray& bytes, const char* separator) {
  // For example, UpTo("/static/kxver.txt?x=1", "?") gives "/static/kxver.txt"; without a separator
  // the input comes back whole.
  const qsizetype at = bytes.indexOf(separator);
  return at < 0 ? bytes : bytes.left(at);
}

// The body repeats the status line, for example "404 Not Found\n".
QByteArray TextAnswer(int status) {
  return Answer(status, "text/plain; charset=utf-8", StatusLine(status) + "\n");
}

}  // namespace

// One client: reads a request head within the bounds, answers once, closes.
class KX52xxSimReleaseServer::TConnection : public QObject {
 public:
  // The connection is a child of the server and the socket a child of the connection, so deleting
  // the connection deletes its socket too.
  TConnection(KX52xxSimReleaseServer& server, QTcpSocket* socket)
      : QObject(&server), FServer(server), FSocket(socket) {
    FSocket->setParent(this);
    connect(FSocket, &QTcpSocket::readyRead, this, &TConnection::Read);
    connect(FSocket, &QTcpSocket::disconnected, this, [this] { FServer.Forget(this); });
    FDeadline.setSingleShot(true);
    // The deadline counts from acceptance, not from the last byte, so a slow but active client is
    // also cut off; abort drops anything unsent.
    connect(&FDeadline, &QTimer::timeout, this, [this] {
      FSocket->abort();
      FServer.Forget(this);
    });
    // The timeout is read now, which is why SetConnectionTimeoutMs affects only later connections.
    FDeadline.start(server.FConnectionTimeoutMs);
    // Bytes that came with the connection are read once the server has noted it.
    QTimer::singleShot(0, this, [this] { Read(); });
  }

 private:
  void Read() {
    // Once answered, later bytes are read and thrown away so they do not pile up in the socket.
    if (FAnswered) {
      FSocket->readAll();  // whatever follows the request is not looked at
      return;
    }
    // FHead never grows past kMaxHeaderBytes + 4, so a head of exactly kMaxHeaderBytes is still
    // found with its four-byte terminator, and anything larger and unterminated gets 431.
    FHead += FSocket->read(kMaxHeaderBytes + 4 - FHead.size());
    const qsizetype end = FHead.indexOf("\r\n\r\n");
    if (end >= 0) {
      Send(Handle(FHead.left(end)));
    } else if (FHead.size() > kMaxHeaderBytes) {
      Send(TextAnswer(431));
    }
  }

  // Only the request line is used; header fields are ignored. "GET /static/kxver.txt HTTP/1.1"
  // splits into three parts, while a doubled space or a missing version gives 400.
  QByteArray Handle(const QByteArray& head) {
    const QList<QByteArray> parts = UpTo(head, "\r\n").split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.") || !parts.at(1).startsWith('/'))
      return TextAnswer(400);
    return FServer.Respond(parts.at(0), parts.at(1));
  }

  // FAnswered is set before writing so any later readyRead only drains; the counter counts every
  // status.
  void Send(const QByteArray& answer) {
    FAnswered = true;
    ++FServer.FRequestsAnswered;
    FSocket->write(answer);
    FSocket->disconnectFromHost();  // after what was written has gone out
  }

  KX52xxSimReleaseServer& FServer;
  QTcpSocket* FSocket;
  QByteArray FHead;
  QTimer FDeadline;
  bool FAnswered = false;
};

KX52xxSimReleaseServer::KX52xxSimReleaseServer(QObject* parent) : QObject(parent) {
  connect(&FServer, &QTcpServer::newConnection, this, &KX52xxSimReleaseServer::Accept);
}

// The connections are children: they go with the server, and their sockets' signals with them.
KX52xxSimReleaseServer::~KX52xxSimReleaseServer() {
  // Cut off from the listening socket first so no Accept runs while the server is being destroyed.
  FServer.disconnect(this);
  FServer.close();
}

bool KX52xxSimReleaseServer::Start() {
  FServer.setMaxPendingConnections(kMaxConnections);
  // Port 0 lets the system choose a free port; BaseUrl reads it back with serverPort.
  return FServer.listen(QHostAddress::LocalHost, 0);
}

QString KX52xxSimReleaseServer::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort());
}

QString KX52xxSimReleaseServer::ReleaseFileUrl() const {
  return BaseUrl() + QLatin1String(kReleaseFilePath);
}

QString KX52xxSimReleaseServer::PackageUrl(const KX52xxSimRelease& release) const {
  return BaseUrl() + QString::fromLatin1(kStaticPrefix) + release.PackageName;
}

void KX52xxSimReleaseServer::AddRelease(const KX52xxSimRelease& release) {
  FReleases.append(release);
}

QString KX52xxSimReleaseServer::SectionName(const QString& deviceType) {
  // For example, "kx5210" gives "TNV_KX5210".
  return (QLatin1String(kBrand) + QLatin1Char('_') + deviceType).toUpper();
}

KX52xxSimRelease KX52xxSimReleaseServer::ReleaseOf(const QString& deviceType,
                                                   const KX52xxSimFirmwarePackage& package,
                                                   const QStringList& notes) {
  // An unreadable revision becomes 0 and the version "0.0". "2.5.1" gives 20501, so the version is
  // "2.5" (20501/10000 = 2, 20501/100 % 100 = 5), and the package name is "kx5210_2.5.1.zip" for
  // type "KX5210".
  const quint32 version = FirmwareVersionNumber(package.Revision).value_or(0);
  return {SectionName(deviceType), QStringLiteral("%1.%2").arg(version / 10000).arg(version / 100 % 100),
          notes, package.ZipBytes(),
          QStringLiteral("%1_%2.zip").arg(deviceType.toLower(), package.Revision)};
}

QByteArray KX52xxSimReleaseServer::ReleaseFile() const {
  QString text;
  // Sections come in the order added, with CRLF line ends; two notes give TXT1 and TXT2 lines.
  for (const KX52xxSimRelease& release : FReleases) {
    text += QLatin1Char('[') + release.Section + QLatin1String("]\r\n");
    text += QLatin1String("Version=") + release.Version + QLatin1String("\r\n");
    text += QLatin1String("Url=") + PackageUrl(release) + QLatin1String("\r\n");
    for (int i = 0; i < release.Notes.size(); ++i)
      text += QStringLiteral("TXT%1=%2\r\n").arg(i + 1).arg(release.Notes.at(i));
  }
  return text.toUtf8();
}

void KX52xxSimReleaseServer::Accept() {
  // All pending sockets are taken at once; any over the limit are aborted and never counted as
  // answered.
  while (QTcpSocket* socket = FServer.nextPendingConnection()) {
    if (FConnections.size() >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    FConnections.append(new TConnection(*this, socket));
  }
}

void KX52xxSimReleaseServer::Forget(TConnection* connection) {
  // The removeOne check turns a second call, such as a disconnect after the deadline, into a
  // no-op. Deletion is deferred because Forget runs from the connection's own slots.
  if (!FConnections.removeOne(connection)) return;
  connection->disconnect();
  connection->deleteLater();
}

QByteArray KX52xxSimReleaseServer::Respond(const QByteArray& method, const QByteArray& target) {
  // HEAD gets the same status and headers as GET, but no body.
  const bool head = method == "HEAD";
  if (method != "GET" && !head) return TextAnswer(405);
  // The query is dropped and the path compared byte for byte, so case matters.
  const QByteArray path = UpTo(target, "?");
  if (path == kReleaseFilePath)
    return Answer(200, "text/plain; charset=utf-8", ReleaseFile(), !head);
  // If two releases share a package name, the first one added is served.
  for (const KX52xxSimRelease& release : FReleases)
    if (path == kStaticPrefix + release.PackageName.toUtf8())
      return Answer(200, "application/zip", release.Package, !head);
  return TextAnswer(404);
}
