/*
 * Checks a vendor release file for newer firmware and downloads release packages into the
 * temporary folder, all through static members that share one settable server base address. Each
 * fetch goes through TGetRequest, which refuses any address or redirect target that is neither
 * https nor plain http to a loopback host. It also verifies TLS peers and streams the body into a
 * callback that can stop the transfer. CheckNewFirmwareVersion collects and decodes the body, then
 * ReadReleaseSection picks the brand's bracketed section and reads its Url, Version and TXT lines.
 * DownloadFirmware stores the package under a fresh random kxfirmw_ name, and
 * DeleteLocalFirmwareFiles later removes such files by extension.
 */
#include "KX52xx.UpdateInfo.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>
#include <memory>

#include "SealwiseError.h"

const QString TUpdateInfo::BRAND_DEFAULT = QStringLiteral("TNV");
const QString TUpdateInfo::DEFAULT_DEVICE_NAME = QStringLiteral("Dfu_KX5xxx");
const QString TUpdateInfo::DEFAULT_RELEASE_SERVER = QStringLiteral("https://update.sealwise.com");
const QString TUpdateInfo::RELEASE_FILE_PATH = QStringLiteral("/static/kxver.txt");

namespace {

constexpr int kMaxRedirects = 10;
// A request that stalls this long without a byte moving ends with the client's time-out error.
constexpr int kTransferTimeoutMs = 30000;
constexpr int kMinUrlLength = 14;
const QString kFilePrefix = QStringLiteral("kxfirmw_");

// Shared by ReleaseServer and SetReleaseServer; it holds DEFAULT_RELEASE_SERVER until
// SetReleaseServer replaces it.
QString& ReleaseServerAddress() {
  static QString address = TUpdateInfo::DEFAULT_RELEASE_SERVER;
  return address;
}

bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Applied to the first address and to every redirect target: https to any host passes, http only
// to a loopback host, and any other scheme, a host-less URL or an invalid URL fails.
bool IsAllowedAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") ||
          (scheme == QLatin1String("http") && IsLoopbackHost(url.host())));
}

[[noreturn]] void RaiseInsecure() {
  throw ESealwiseError(QStringLiteral("The server address is not a secure address"));
}

// Peers must present a certificate that verifies and must speak TLS 1.2 or later; a failed
// handshake leaves no HTTP status, so Run raises with the client's error text.
QSslConfiguration ValidatingTls() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return configuration;
}

// One GET; onData sees the body as it arrives and may stop the transfer by returning false. Returns
// the status (0 when stopped by onData); raises when no answer came at all.
class TGetRequest {
 public:
  explicit TGetRequest(const QString& address) : FUrl(address) {
    if (!IsAllowedAddress(FUrl)) RaiseInsecure();
  }

  template <typename OnData>
  int Run(OnData onData) {
    QNetworkRequest request(FUrl);
    request.setSslConfiguration(ValidatingTls());
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // With this policy a redirect is followed only after redirectAllowed is emitted, which the
    // redirected handler below does only for allowed targets; at most kMaxRedirects hops are
    // taken.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The reply is owned here, so it and its connections to the locals captured below end when Run
    // returns or raises.
    std::unique_ptr<QNetworkReply> reply(FManager.get(request));
    bool refusedRedirect = false;
    bool stopped = false;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, &refusedRedirect](const QUrl& to) {
      if (IsAllowedAddress(to)) {
        emit raw->redirectAllowed();
      } else {
        refusedRedirect = true;
        // Aborting finishes the reply, which ends the loop; the flag turns that into the
        // insecure-address error after it.
        raw->abort();
      }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &stopped, &onData] {
      // Bodies of answers with any status but 200 are never handed to onData, and once onData has
      // declined, nothing more is passed on.
      if (stopped || !IsSuccess(*raw)) return;
      if (!onData(*raw, raw->readAll())) {
        stopped = true;
        raw->abort();
      }
    });
    QEventLoop loop;
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would never emit finished again, so exec is skipped rather
    // than waiting forever.
    if (!raw->isFinished()) loop.exec();
    if (refusedRedirect) RaiseInsecure();
    if (stopped) return 0;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived (no connection, TLS failure, time-out), so the
    // client's text is raised; statuses other than 200 are returned instead.
    if (!status.isValid()) throw ESealwiseError(raw->errorString());
    // This last call gives onData whatever is still unread and lets it see the reply finished even
    // when every byte came through readyRead; the data may then be empty.
    if (IsSuccess(*raw) && !onData(*raw, raw->readAll())) return 0;
    return status.toInt();
  }

 private:
  static bool IsSuccess(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
  }

  QUrl FUrl;
  QNetworkAccessManager FManager;
};

QString DecodeBody(const QNetworkReply& reply, const QByteArray& body) {
  const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString();
  // Example: a Content-Type of text/plain; charset="ISO-8859-1" yields ISO-8859-1 after cutting at
  // ';', dropping the quotes and trimming; the 8 skips the length of charset=. A missing or
  // unknown charset falls back to UTF-8.
  const int at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
  if (at >= 0) {
    const QString charset =
        type.mid(at + 8).section(QLatin1Char(';'), 0, 0).remove(QLatin1Char('"')).trimmed();
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  return QString::fromUtf8(body);
}

// The lines of the section, each trimmed; empty when the header is absent.
QStringList SectionLines(const QString& text, const QString& brand) {
  // Brand is upper-cased before matching, so abc looks for [ABC]; the header line must equal it
  // exactly after trimming, and an empty brand uses BRAND_DEFAULT.
  const QString header = QLatin1Char('[') +
                         (brand.isEmpty() ? TUpdateInfo::BRAND_DEFAULT : brand.toUpper()) +
                         QLatin1Char(']');
  QStringList section;
  bool inside = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!inside) {
      inside = trimmed == header;
      continue;
    }
    // The next line opening with '[' ends the section; blank lines inside it are kept as empty
    // entries, and trimming also drops the carriage return of CRLF files.
    if (trimmed.startsWith(QLatin1Char('['))) break;
    section.append(trimmed);
  }
  return section;
}

// Keys are not trimmed around '=', so "Url = x" has the key "Url " and matches nothing; a value
// keeps everything after the first '=', so Url=a=b gives a=b.
QString KeyOf(const QString& line) { return line.section(QLatin1Char('='), 0, 0); }
QString ValueOf(const QString& line) {
  const int at = line.indexOf(QLatin1Char('='));
  return at < 0 ? QString() : line.mid(at + 1);
}

// The first value of the key (compared without regard to case).
QString ValueOfKey(const QStringList& lines, const QString& key) {
  // Lines without '=' are skipped and later duplicates of a key are ignored; an absent key gives
  // an empty string.
  for (const QString& line : lines)
    if (line.contains(QLatin1Char('=')) && KeyOf(line).compare(key, Qt::CaseInsensitive) == 0)
      return ValueOf(line);
  return {};
}

QString ReleaseNotes(const QStringList& lines) {
  QString notes;
  // Every key beginning with TXT (any case) contributes, in file order, its value followed by
  // CRLF: TXT1=Fixes and TXT2=More give Fixes\r\nMore\r\n.
  for (const QString& line : lines)
    if (line.contains(QLatin1Char('=')) &&
        KeyOf(line).startsWith(QLatin1String("TXT"), Qt::CaseInsensitive))
      notes += ValueOf(line) + QLatin1String("\r\n");
  return notes;
}

QString NewPackagePath() {
  const QDir temp(QDir::tempPath());
  QString path;
  // Draws until it finds a name that does not yet exist; the name is only taken once
  // DownloadFirmware creates the file.
  do {
    const quint32 n = QRandomGenerator::global()->bounded(2147483647u);
    path = temp.filePath(kFilePrefix + QString::number(n) + QLatin1String(".zip"));
  } while (QFile::exists(path));
  return path;
}

}  // namespace

QString TUpdateInfo::ReleaseServer() { return ReleaseServerAddress(); }

void TUpdateInfo::SetReleaseServer(const QString& AAddress) {
  // Surrounding spaces and all trailing slashes are removed, so "x//" is stored as "x" and
  // ReleaseFileUrl joins it to RELEASE_FILE_PATH with a single slash. The address is not checked
  // here; TGetRequest refuses an insecure one when it is used.
  QString address = AAddress.trimmed();
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  ReleaseServerAddress() = address.isEmpty() ? DEFAULT_RELEASE_SERVER : address;
}

QString TUpdateInfo::ReleaseFileUrl() { return ReleaseServer() + RELEASE_FILE_PATH; }

bool TUpdateInfo::DecodeFirmwareVersion(const QString& AStringVersion, int& AVersion,
                                        int& ASubVersion) {
  if (AStringVersion.isEmpty()) return false;
  // Example: 3.12 gives 3 and 12, and 5 gives 5 and 0; "3.", 3.1.2 and a.1 fail because a part is
  // not a whole number. The outputs change only on success.
  const int dot = AStringVersion.indexOf(QLatin1Char('.'));
  bool majorOk = false;
  bool minorOk = true;
  const int major = AStringVersion.left(dot < 0 ? AStringVersion.size() : dot).toInt(&majorOk);
  const int minor = dot < 0 ? 0 : AStringVersion.mid(dot + 1).toInt(&minorOk);
  if (!majorOk || !minorOk) return false;
  AVersion = major;
  ASubVersion = minor;
  return true;
}

bool TUpdateInfo::IsNewerVersion(int AVersion, int ASubVersion, int ACurrentVersion,
                                 int ACurrentSubVersion) {
  // Minors compare as numbers, so 2.10 is newer than 2.5.
  return AVersion > ACurrentVersion ||
         (AVersion == ACurrentVersion && ASubVersion > ACurrentSubVersion);
}

bool TUpdateInfo::ReadReleaseSection(const QString& AReleaseFile, const QString& Brand,
                                     int& NewFirmwareVersion, int& NewFirmwareSubVersion,
                                     QString& NewfirmwarePath, QString& VersionMessage) {
  const QStringList lines = SectionLines(AReleaseFile, Brand);
  // A missing header, or one followed by no lines, fails before any output is touched.
  if (lines.isEmpty()) return false;
  // The path and the notes are written even when the result is false; notes are appended, so
  // callers that reuse VersionMessage must clear it first, as CheckNewFirmwareVersion does.
  NewfirmwarePath = ValueOfKey(lines, QStringLiteral("Url"));
  VersionMessage += ReleaseNotes(lines);
  // The version is only decoded when the Url has at least kMinUrlLength characters, so a short Url
  // leaves the version outputs unchanged.
  return NewfirmwarePath.size() >= kMinUrlLength &&
         DecodeFirmwareVersion(ValueOfKey(lines, QStringLiteral("Version")), NewFirmwareVersion,
                               NewFirmwareSubVersion);
}

bool TUpdateInfo::CheckNewFirmwareVersion(const QString& CheckFileURL, const QString& Brand,
                                          int& NewFirmwareVersion, int& NewFirmwareSubVersion,
                                          QString& NewfirmwarePath, QString& VersionMessage) {
  VersionMessage.clear();
  QByteArray body;
  QString text;
  TGetRequest get(CheckFileURL);
  // The release file is capped at MaxPackageSize too: past it the callback stops the transfer, Run
  // returns 0 and the check fails. The text is decoded once, on the call that sees the reply
  // finished.
  const int status = get.Run([&body, &text](const QNetworkReply& reply, const QByteArray& data) {
    body += data;
    if (body.size() > MaxPackageSize) return false;
    if (reply.isFinished()) text = DecodeBody(reply, body);
    return true;
  });
  // Answers with a status other than 200 give a plain false, while failures with no answer at all
  // propagate from Run as ESealwiseError.
  if (status != 200) return false;
  return ReadReleaseSection(text, Brand, NewFirmwareVersion, NewFirmwareSubVersion, NewfirmwarePath,
                            VersionMessage);
}

bool TUpdateInfo::DownloadFirmware(const QString& NewFirmwareURL, QString& LocalFirmwarePath) {
  // LocalFirmwarePath is set before any transfer, so on a false result or an exception it names
  // the empty placeholder left behind.
  LocalFirmwarePath = NewPackagePath();
  {
    // Holds the name; the package itself replaces it only once it arrived whole.
    QFile placeholder(LocalFirmwarePath);
    if (!placeholder.open(QIODevice::WriteOnly)) throw ESealwiseError(placeholder.errorString());
  }
  // QSaveFile writes to a separate temporary file and replaces the placeholder only on commit; an
  // uncommitted one is discarded when it goes out of scope.
  QSaveFile file(LocalFirmwarePath);
  if (!file.open(QIODevice::WriteOnly)) throw ESealwiseError(file.errorString());
  qint64 received = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  TGetRequest get(NewFirmwareURL);
  const int status = get.Run([&](const QNetworkReply& reply, const QByteArray& data) {
    // A missing Content-Length reads as 0, so only the running total limits the size; an announced
    // length over the limit stops the transfer before the first chunk is written.
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
    received += data.size();
    tooLarge = announced > MaxPackageSize || received > MaxPackageSize;
    writeFailed = !tooLarge && file.write(data) != data.size();
    return !tooLarge && !writeFailed;
  });
  // These are checked before the status, because a stop by the callback makes Run return 0.
  if (tooLarge) throw ESealwiseError(QStringLiteral("Firmware package larger than 16 MB"));
  if (writeFailed) throw ESealwiseError(file.errorString());
  if (status != 200) return false;
  if (!file.commit()) throw ESealwiseError(file.errorString());
  return true;
}

void TUpdateInfo::DeleteLocalFirmwareFiles(const QString& AExtension) {
  const QDir temp(QDir::tempPath());
  // Matches kxfirmw_ files in the temporary folder, hidden ones included, then filters them by a
  // case-sensitive suffix; an empty AExtension keeps all of them.
  const QStringList names =
      temp.entryList(QStringList(kFilePrefix + QLatin1Char('*')), QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (!name.endsWith(AExtension)) continue;
    // The first file that cannot be removed ends the sweep, leaving the remaining files in place.
    if (!QFile::remove(temp.filePath(name))) return;
  }
}
