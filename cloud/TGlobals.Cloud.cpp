/*
 * Helpers for the cloud link: the server check, the base address, the installation identifier,
 * record dates and JSON escaping. The server check runs IsKX52ServerCorrect, then GetInfoAnswer,
 * which GETs /info while waiting in a local event loop, then IsKX52ServerInfo. IsKX52ServerInfo
 * parses the body and lets Collect walk every property at any depth, while ReadProperty fills one
 * shared TServerInfo. Because that one record is shared, a later property of the same name
 * replaces Type, or a valid Version or Subversion, while a wrong type anywhere clears TypesOk for
 * good.
 */
#include "TGlobals.Cloud.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <cmath>
#include <limits>

#include "Vek.RESTSender.h"
#include "uConfiguration.h"

namespace {

constexpr int kMaxInfoRedirects = 10;
const QString kServerType = QStringLiteral("KX52xx Cloud Server");

QString WithoutTrailingSlash(QString address) {
  if (address.endsWith(QLatin1Char('/'))) address.chop(1);
  return address;
}

// What the server check reads from an /info answer; missing numbers count as -1.
struct TServerInfo {
  QString Type;
  int Version = -1;
  int Subversion = -1;
  // Starts true and can only turn false, since each checked property ANDs its own type test into
  // it.
  bool TypesOk = true;
};

// Accepts only a JSON number with no fraction inside int's range: 3 gives 3, while 3.5 and 3e10
// give false; out is written only on success.
bool ReadInteger(const QJsonValue& value, int& out) {
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  // The range first: converting a number beyond it is undefined.
  constexpr double kLowest = std::numeric_limits<int>::min();
  constexpr double kHighest = std::numeric_limits<int>::max();
  if (!(number >= kLowest && number <= kHighest) || number != std::trunc(number)) return false;
  out = static_cast<int>(number);
  return true;
}

bool IsDateTimeText(const QJsonValue& value) {
  if (!value.isString()) return false;
  QString text = value.toString();
  // Cloud dates put a space between date and time; swapping it for "T" lets the ISO parser read
  // them.
  text.replace(QLatin1Char(' '), QLatin1Char('T'));
  return QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

void ReadProperty(const QString& name, const QJsonValue& value, TServerInfo& info) {
  // Names match in any letter case, so "version" counts as Version; any other property is ignored.
  const auto is = [&name](const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
  };
  if (is("Type")) {
    // Type is stored even when it is not a string, as empty text, but TypesOk falls.
    info.TypesOk = info.TypesOk && value.isString();
    info.Type = value.toString();
  } else if (is("Version")) {
    // ReadInteger runs before the AND so it is never skipped; when it fails, Version keeps its
    // last value, -1 if none.
    info.TypesOk = ReadInteger(value, info.Version) && info.TypesOk;
  } else if (is("Subversion")) {
    info.TypesOk = ReadInteger(value, info.Subversion) && info.TypesOk;
  } else if (is("DateTime")) {
    // DateTime is only checked, not stored: a text that is no date rejects the whole answer, while
    // a missing one does not.
    info.TypesOk = info.TypesOk && IsDateTimeText(value);
  }
}

// Visits every property of the document, nested ones included.
void Collect(const QJsonValue& value, TServerInfo& info) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      ReadProperty(it.key(), it.value(), info);
      // Recursing into every value lets the fields sit inside a wrapper object or array.
      Collect(it.value(), info);
    }
  } else if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) Collect(item, info);
  }
}

// GETs the address on this thread; the local event loop keeps the window responsive.
QByteArray GetInfoAnswer(const QString& address) {
  // Declared before the reply, so the reply is deleted before the manager on return.
  QNetworkAccessManager manager;
  QNetworkRequest request{QUrl(address)};
  request.setSslConfiguration(RestSslConfiguration());
  request.setMaximumRedirectsAllowed(kMaxInfoRedirects);
  request.setTransferTimeout(RestRequestTimeoutMs);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A bound on the whole wait; the loop is skipped entirely when the reply has already finished.
  QTimer::singleShot(RestRequestTimeoutMs, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  // A reply still running after the wait is aborted, which leaves it with an error, so it counts
  // as a failure below.
  if (!reply->isFinished()) reply->abort();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status != 200) return {};
  return reply->readAll();
}

}  // namespace

namespace TGlobals {

bool IsKX52ServerInfo(const QByteArray& ABody) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(ABody, &error);
  if (error.error != QJsonParseError::NoError) return false;
  TServerInfo info;
  Collect(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), info);
  // All tests must hold: Version 1 with Subversion 0 passes, while Version 2 or a missing
  // Subversion (-1) fails.
  return info.TypesOk && info.Type.compare(kServerType, Qt::CaseInsensitive) == 0 &&
         info.Version == 1 && info.Subversion >= 0;
}

QString FormatCloudDate(const TDateTime& ADateTime) {
  // HH is the 24-hour clock: a quarter past two in the afternoon becomes 14:15:00.
  return ADateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString GeneratePhoneID() { return QUuid::createUuid().toString(QUuid::Id128).toUpper(); }

QString GetPhoneID() {
  // An empty stored value means none yet: one is generated and saved, so later calls return the
  // same one.
  QString id = Configuration->GetPhoneID();
  if (id.isEmpty()) {
    id = GeneratePhoneID();
    Configuration->SetPhoneID(id);
  }
  return id;
}

QString GetCloudBaseAddress(bool UseInsecureAddress) {
  // The default address is returned as empty text; only a configured one is trimmed.
  QString address = Configuration->GetUseDefaultCloudBaseAddress()
                        ? QString()
                        : WithoutTrailingSlash(Configuration->GetCloudAddress());
  if (UseInsecureAddress) {
    const int at = address.indexOf(QLatin1String("https://"));
    if (at >= 0) address.replace(at, 8, QStringLiteral("http://"));
  }
  return address;
}

QString JsonEscaped(const QString& AText) {
  QString out;
  out.reserve(AText.size());
  for (const QChar c : AText) {
    switch (c.unicode()) {
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '\b':
        out += QLatin1String("\\b");
        break;
      case '\f':
        out += QLatin1String("\\f");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (c.unicode() < 0x20)
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

bool IsKX52ServerCorrect(const QString& AAddress) {
  const QByteArray answer = GetInfoAnswer(WithoutTrailingSlash(AAddress) + QStringLiteral("/info"));
  // An empty body means the request failed, and it is not parsed.
  return !answer.isEmpty() && IsKX52ServerInfo(answer);
}

}  // namespace TGlobals
