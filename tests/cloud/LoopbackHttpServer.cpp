/*
 * A small HTTP/1.1 server for tests, listening on localhost and optionally using TLS with a given
 * certificate and key. Each connection keeps any unconsumed bytes as a socket property between
 * reads. Serve parses as many complete requests as it can, records each one, and asks the handler
 * for a response. Answer writes the response and closes, trickles the body one byte per tick, or
 * stays silent so the client times out. Requests are stored in arrival order for the tests to
 * inspect.
 */
#include "LoopbackHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>
#include <memory>

namespace {

// A connection that has buffered more than 64 KiB without a blank line ending its header is
// aborted rather than buffered further.
constexpr int kMaxHeaderBytes = 64 * 1024;
const char* const kBufferProperty = "loopbackBuffer";

// Statuses not listed, such as 202 or 401, get the placeholder phrase "Status"; clients go by the
// number.
QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// A file that cannot be opened gives empty bytes, which leaves the certificate or key null.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The first header matching without regard to case wins. A matching header always gives a non-null
// result, even if empty, while an absent one gives a null array.
QByteArray TLoopbackRequest::Header(const QByteArray& name) const {
  for (const auto& [key, value] : Headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value.isNull() ? "" : value;
  return {};
}

TLoopbackResponse TLoopbackResponse::Json(int status, const QByteArray& body) {
  TLoopbackResponse response;
  response.Status = status;
  response.Body = body;
  return response.WithHeader("Content-Type", "application/json");
}

TLoopbackHttpServer::TLoopbackHttpServer() = default;

TLoopbackHttpServer::TLoopbackHttpServer(const QString& certificateFile, const QString& keyFile)
    : FSecure(true),
      FCertificate(LoadCertificate(certificateFile)),
      FKey(ReadFile(keyFile), QSsl::Rsa, QSsl::Pem) {}

TLoopbackHttpServer::~TLoopbackHttpServer() { close(); }

// Port 0 lets the system choose a free port, so BaseUrl is meaningful only after Start succeeds.
bool TLoopbackHttpServer::Start() { return listen(QHostAddress::LocalHost, 0); }

QString TLoopbackHttpServer::BaseUrl() const {
  return QStringLiteral("%1://127.0.0.1:%2")
      .arg(FSecure ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(serverPort());
}

QSslCertificate TLoopbackHttpServer::LoadCertificate(const QString& pemFile) {
  return QSslCertificate(ReadFile(pemFile), QSsl::Pem);
}

void TLoopbackHttpServer::incomingConnection(qintptr socketDescriptor) {
  // If adopting the descriptor fails, the unique_ptr deletes the socket. Otherwise ownership
  // passes to this server as Qt parent, and the socket deletes itself once disconnected.
  std::unique_ptr<QTcpSocket> socket =
      FSecure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
  if (!socket->setSocketDescriptor(socketDescriptor)) return;
  QTcpSocket* connection = socket.release();
  connection->setParent(this);
  connect(connection, &QTcpSocket::readyRead, this, [this, connection] { Serve(connection); });
  connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
  // TLS is started after the signal hookup, so readyRead reports decrypted request bytes.
  // VerifyNone means the server asks no certificate of the client.
  if (auto* secure = qobject_cast<QSslSocket*>(connection)) {
    secure->setLocalCertificate(FCertificate);
    secure->setPrivateKey(FKey);
    secure->setPeerVerifyMode(QSslSocket::VerifyNone);
    secure->startServerEncryption();
  }
}

void TLoopbackHttpServer::Serve(QTcpSocket* socket) {
  // Bytes left from an earlier read come first, so a request split across reads is joined again.
  QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
  if (buffer.size() > kMaxHeaderBytes && !buffer.contains("\r\n\r\n")) {
    socket->abort();
    return;
  }
  TLoopbackRequest request;
  while (TakeRequest(buffer, request)) Answer(socket, request);
  socket->setProperty(kBufferProperty, buffer);
}

// Returns false and leaves the buffer untouched until the header and the whole body are present.
// Example: "GET /info HTTP/1.1\r\nHost: x\r\n\r\n" gives method GET, path "/info" and an empty
// body, and the whole text is consumed.
bool TLoopbackHttpServer::TakeRequest(QByteArray& buffer, TLoopbackRequest& request) {
  const int headerEnd = int(buffer.indexOf("\r\n\r\n"));
  if (headerEnd < 0) return false;
  // Splitting on '\n' and trimming each line also removes the '\r' of CRLF endings.
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  request = TLoopbackRequest();
  request.Method = requestLine.value(0);
  request.Path = requestLine.value(1);
  qsizetype contentLength = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    // Lines with no colon, or a colon in first place, are skipped.
    if (colon <= 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    request.Headers.append({name, value});
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
      contentLength = value.toLongLong();
  }
  const qsizetype bodyStart = headerEnd + 4;
  // The body is still incomplete; nothing is consumed, so the next read retries with more bytes.
  if (buffer.size() - bodyStart < contentLength) return false;
  request.Body = buffer.mid(bodyStart, contentLength);
  buffer.remove(0, bodyStart + contentLength);
  return true;
}

void TLoopbackHttpServer::Answer(QTcpSocket* socket, const TLoopbackRequest& request) {
  // The request is recorded before the handler runs, so silent answers are still counted.
  FRequests.append(request);
  const TLoopbackResponse response =
      FHandler ? FHandler(request) : TLoopbackResponse::Json(200, "{}");
  // Nothing is written and the socket stays open, so the client waits until its own time-out.
  if (response.NoAnswer) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' +
                    ReasonPhrase(response.Status) + "\r\n";
  for (const auto& [name, value] : response.Headers) head += name + ": " + value + "\r\n";
  // Content-Length is computed from the body, and "Connection: close" tells the client the socket
  // ends after this response.
  head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (response.TrickleEveryMs > 0) {
    socket->write(head);
    Trickle(socket, response.Body, response.TrickleEveryMs);
    return;
  }
  socket->write(head + response.Body);
  socket->disconnectFromHost();
}

void TLoopbackHttpServer::Trickle(QTcpSocket* socket, const QByteArray& body, int everyMs) {
  // The timer is a child of the socket, so it is destroyed with it. The lambda writes one byte per
  // tick and disconnects after the last one.
  auto* timer = new QTimer(socket);
  connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent = qsizetype(0)]() mutable {
    socket->write(body.mid(sent++, 1));
    if (sent < body.size()) return;
    timer->stop();
    socket->disconnectFromHost();
  });
  timer->start(everyMs);
}
