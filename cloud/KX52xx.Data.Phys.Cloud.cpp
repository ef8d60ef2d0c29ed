/*
 * Acts as a device link that turns device command frames into JSON records posted to a REST
 * server. Connect checks the server, creates the REST sender, posts a login and then forwards the
 * requests that were queued meanwhile. The login answer's token decides whether the link stays up.
 * Frames go through Send, which builds a record body per command id; REST requests go through
 * PassOn, which queues while no sender exists and otherwise hands them to the sender, either at
 * once or queued. The state, sender, waiting list, user name and location are shared by these
 * paths.
 */
#include "KX52xx.Data.Phys.Cloud.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "KX52xx.Data.Types.h"
#include "TGlobals.Cloud.h"
#include "uConfiguration.h"

namespace {

constexpr TCmdID kCmdPressure = 16;
constexpr TCmdID kCmdDeviceTime = 20;
constexpr TCmdID kCmdHistoryRecord = 33;
constexpr TCmdID kCmdUserName = 240;
constexpr TCmdID kCmdAlert = 255;
constexpr int kMinEventPayload = 5;
// A result payload needs 15 bytes: the kind byte at 0, four 16-bit points at offsets 5, 7, 9 and
// 11, and the sample count at 13 and 14.
constexpr int kMinResultPayload = 15;

const QString kRecordsAddress = QStringLiteral("/records");
const QString kLoginAddress = QStringLiteral("/login");

// Record fragments, exactly as the server reads them.
const QString kTimeOpening = QStringLiteral("{\"Time\": \"");
// Closes a quoted value and starts the next member.
const QString kValueEnd = QStringLiteral("\",");
const QString kPressureLabel = QStringLiteral("\"Pressure\": ");
const QString kClosing = QStringLiteral("}");
const QString kNameLabel = QStringLiteral("\"Name\": \"");
const QString kStartEvent = QStringLiteral("\"Event\": \"SEALWISE START\"}");
const QString kEventLabel = QStringLiteral("\"Event\": \"");
const QString kAlertLabel = QStringLiteral("\"Alert\": \"");
const QString kQuotedClosing = QStringLiteral("\"}");
const QString kComma = QStringLiteral(",");
const QString kLatitudeLabel = QStringLiteral("\"Latitude\": ");
const QString kLongitudeLabel = QStringLiteral("\"Longitude\": ");
const QString kAlertTypeLabel = QStringLiteral("\"AlertType\": ");
const QString kHexOpening = QStringLiteral("\"0x");
const QString kLineBreak = QStringLiteral("\r\n");

// Escapes the text and wraps it in quotes, so ids can be spliced into the login body.
QString JsonString(const QString& text) {
  return QLatin1Char('"') + TGlobals::JsonEscaped(text) + QLatin1Char('"');
}

// Shortest general form, up to 15 significant digits, always with a decimal point.
QString DecimalText(double value) { return QString::number(value, 'g', 15); }

// Accepts only JSON's number grammar, so the pressure text can be spliced in unquoted: "12.5" and
// "-3e2" pass, while "+1", "01" and ".5" fail.
bool IsJsonNumber(const QString& text) {
  static const QRegularExpression number(
      QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
  return number.match(text).hasMatch();
}

// The device's date is decoded starting at offset 1, just after the kind byte.
QString DeviceTimeText(const QByteArray& payload) {
  return TGlobals::FormatCloudDate(TGlobals::DecodeDateTime(payload, 1));
}

// The measurements of a seal-check result, one member per line. The points are signed, as
// the device's history gives the same quantities.
QString ResultBlock(const QByteArray& payload) {
  // The labels follow the payload order read below, two bytes apart from offset 5.
  static const char* const kPointLabels[] = {
      "\"LowestPoint\": ", "\"StartPoint\": ", "\"CheckEndPoint\": ", "\"FailPoint\": "};
  // The kind byte goes through quint8, so a byte such as 0xAB prints as "AB", not as a negative
  // number; the field width pads kind 7 to "07".
  QString block =
      kLineBreak + kAlertTypeLabel + kHexOpening +
      QStringLiteral("%1").arg(quint8(payload.at(0)), 2, 16, QLatin1Char('0')).toUpper() +
      kValueEnd;
  int at = 5;
  for (const char* label : kPointLabels) {
    // Each point is a signed count of hundredths, so a raw -250 becomes -2.5. Every point line
    // ends in a comma because the Samples line follows them.
    block += kLineBreak + QLatin1String(label) +
             DecimalText(TGlobals::DataTo_Int16(payload, at) / 100.0) + kComma;
    at += 2;
  }
  return block + kLineBreak + QStringLiteral("\"Samples\": ") +
         QString::number(TGlobals::DataTo_UInt16(payload, 13)) + kLineBreak;
}

// The first property named Token (any letter case), nested ones included, as text.
QString FindToken(const QJsonValue& value) {
  // Array items are searched in order; the first non-empty token wins.
  if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) {
      const QString token = FindToken(item);
      if (!token.isEmpty()) return token;
    }
    return {};
  }
  const QJsonObject object = value.toObject();
  // Direct members are checked before any nested one, so a top-level Token wins over a deeper one.
  // A non-string token is converted, so a number 42 gives "42".
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key().compare(QLatin1String("Token"), Qt::CaseInsensitive) == 0)
      return it.value().isString() ? it.value().toString() : it.value().toVariant().toString();
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QString token = FindToken(it.value());
    if (!token.isEmpty()) return token;
  }
  return {};
}

}  // namespace

QString TKX52xxDataPhysCloud::TokenOfAnswer(const QString& ABody) {
  // Invalid JSON gives a null document whose object is empty, so the result is an empty token.
  const QJsonDocument document = QJsonDocument::fromJson(ABody.toUtf8());
  return FindToken(document.isArray() ? QJsonValue(document.array())
                                      : QJsonValue(document.object()));
}

// NaN marks the location as unknown until SetLocation; EventRecordOpening tests this with
// isfinite.
TKX52xxDataPhysCloud::TKX52xxDataPhysCloud(void* /*AOwner*/, const QString& AName)
    : FName(AName),
      FLatitude(std::numeric_limits<double>::quiet_NaN()),
      FLongitude(std::numeric_limits<double>::quiet_NaN()) {}

TKX52xxDataPhysCloud::~TKX52xxDataPhysCloud() = default;

QString TKX52xxDataPhysCloud::Name() const { return FName; }

// The cloud base address stands as DeviceID, which differs from FDeviceID, the value set through
// SetDevice_ID.
QString TKX52xxDataPhysCloud::DeviceID() const { return TGlobals::GetCloudBaseAddress(false); }

// There is nothing to discover: IsDiscovering and IsDiscovered both return true.
void TKX52xxDataPhysCloud::DiscoverDevices() {}

void TKX52xxDataPhysCloud::Connect(const QString& SerialNumber) {
  // Without a device id, or when the state is already past disconnected, Connect does nothing.
  if (FDeviceID.isEmpty() || FState > dsDisconnected) return;
  FState = dsConnecting;
  // If FAlive is released while the server check runs, alive expires and Connect returns without
  // touching members.
  const std::weak_ptr<bool> alive = FAlive;
  // Without a base address no request could reach any server.
  const bool isServer = !DeviceID().isEmpty() && TGlobals::IsKX52ServerCorrect(SerialNumber);
  // The check keeps the event loop running: the link may have been dropped or disconnected.
  if (alive.expired() || FState != dsConnecting) return;
  if (!isServer) {
    FState = dsServerError;
    FWaiting.clear();
    return;
  }
  // The sender is created only after the server check, so requests passed on before this line wait
  // in FWaiting.
  RESTSender = std::make_unique<TRESTSender>(DeviceID());
  RESTSender->SetOnResponseReceived(
      [this](const TRestIOTask& task, int code, const QString& body, const TRestParameters&) {
        HandleResponse(task, code, body);
      });
  // The login goes out immediately and ahead of the queued requests.
  RESTSender->WriteImmediately(kLoginAddress, rmPOST, LoginBody(), {}, false);
  PassOnWaiting();
  RaiseConnected();
  // The connected handlers may destroy this object, so the state is set only if it is still alive
  // and a data handler is set. A device-time frame with the current time follows.
  // HandleLoginAnswer may still disconnect later.
  if (alive.expired() || !FOnDataReaded) return;
  FState = dsConnected;
  const TDateTime now = TGlobals::Now();
  RaiseDataReaded(now, kCmdDeviceTime, TGlobals::EncodeDateTime(now, false));
}

// Swapping first empties FWaiting, so anything PassOn queues again lands in a new list rather than
// in the one being iterated.
void TKX52xxDataPhysCloud::PassOnWaiting() {
  std::vector<TRestIOTask> waiting;
  waiting.swap(FWaiting);
  for (const TRestIOTask& task : waiting)
    PassOn(task.Address, task.Method, task.Body, task.Parameters, task.IsArray,
           task.SendImmediately);
}

// Queued requests and the sender go away; a later Connect builds a new sender and logs in again.
void TKX52xxDataPhysCloud::Disconnect() {
  FState = dsDisconnected;
  FWaiting.clear();
  RESTSender.reset();
}

TDeviceState TKX52xxDataPhysCloud::DeviceState() const { return FState; }
bool TKX52xxDataPhysCloud::IsDiscovering() const { return true; }
bool TKX52xxDataPhysCloud::IsDiscovered() const { return true; }
bool TKX52xxDataPhysCloud::IsConnected() const { return FState > dsDisconnected; }
// Nothing is read from the cloud.
void TKX52xxDataPhysCloud::Read(TCmdID) {}

// Write lets the sender queue the request; WriteNow asks for it to go out immediately.
void TKX52xxDataPhysCloud::Write(TCmdID ACmd, const QByteArray& AData) { Send(ACmd, AData, false); }

void TKX52xxDataPhysCloud::WriteNow(TCmdID ACmd, const QByteArray& AData) {
  Send(ACmd, AData, true);
}

void TKX52xxDataPhysCloud::Write(const QString& AAddress, TRESTRequestMethod RESTRequestMethod,
                                 const QString& ABody, const TRestParameters& AParameters,
                                 bool AIsArray) {
  PassOn(AAddress, RESTRequestMethod, ABody, AParameters, AIsArray, false);
}

void TKX52xxDataPhysCloud::WriteNow(const QString& AAddress, TRESTRequestMethod RESTRequestMethod,
                                    const QString& ABody, const TRestParameters& AParameters,
                                    bool AIsArray) {
  PassOn(AAddress, RESTRequestMethod, ABody, AParameters, AIsArray, true);
}

void TKX52xxDataPhysCloud::PassOn(const QString& AAddress, TRESTRequestMethod AMethod,
                                  const QString& ABody, const TRestParameters& AParameters,
                                  bool AIsArray, bool AImmediately) {
  // While not connected, a request is dropped, not queued.
  if (!IsConnected()) return;
  if (!RESTSender) {
    // The server check is under way: what arrives meanwhile leaves once the link is up.
    FWaiting.emplace_back(AAddress, AMethod, ABody, AParameters, AIsArray, AImmediately);
    return;
  }
  if (AImmediately)
    RESTSender->WriteImmediately(AAddress, AMethod, ABody, AParameters, AIsArray);
  else
    RESTSender->Write(AAddress, AMethod, ABody, AParameters, AIsArray);
}

void TKX52xxDataPhysCloud::Send(TCmdID ACmd, const QByteArray& AData, bool AImmediately) {
  // Empty frames are dropped, and so is pressure when cloud monitoring is off. A user-name frame
  // only labels later event records and sends nothing.
  if (!IsConnected() || AData.isEmpty()) return;
  if (ACmd == kCmdPressure && !Configuration->GetUseCloudMonitoring()) return;
  if (ACmd == kCmdUserName) {
    FUserName = TGlobals::Encoding().GetString(AData);
    return;
  }
  const QString body = RecordBody(ACmd, AData);
  // Every record goes out as an array item, so records written together leave together.
  if (!body.isEmpty()) PassOn(kRecordsAddress, rmPOST, body, {}, true, AImmediately);
}

QString TKX52xxDataPhysCloud::RecordBody(TCmdID ACmd, const QByteArray& AData) const {
  switch (ACmd) {
    // The pressure text must be a JSON number after trimming, or no record is made; its time is
    // the phone's current time, not the device's.
    case kCmdPressure: {
      const QString pressure = TGlobals::Encoding().GetString(AData).trimmed();
      if (!IsJsonNumber(pressure)) return {};
      return kTimeOpening + TGlobals::FormatCloudDate(TGlobals::Now()) + kValueEnd +
             kPressureLabel + pressure + kClosing;
    }
    // The history text is sent as given with a closing brace appended; an empty text gives no
    // record.
    case kCmdHistoryRecord: {
      const QString record = TGlobals::Encoding().GetString(AData);
      return record.isEmpty() ? QString() : record + kClosing;
    }
    case kCmdAlert:
      return EventRecordBody(AData);
    default:
      return {};
  }
}

QString TKX52xxDataPhysCloud::EventRecordBody(const QByteArray& AData) const {
  // Payloads shorter than 5 bytes give no record, and neither do kinds not listed below.
  if (AData.size() < kMinEventPayload) return {};
  const quint8 kind = quint8(AData.at(0));
  switch (kind) {
    case atSealwiseStart:
      return EventRecordOpening(AData) + kStartEvent;
    case atSealwisePassed:
    case atSealwiseFailed:
      if (AData.size() < kMinResultPayload) return {};
      return EventRecordOpening(AData) + kEventLabel + TGlobals::JsonEscaped(AlertTypeText(kind)) +
             kValueEnd + ResultBlock(AData) + kClosing;
    case atOverBreathing:
    case atDoubleBreathe:
      return EventRecordOpening(AData) + kAlertLabel + TGlobals::JsonEscaped(AlertTypeText(kind)) +
             kQuotedClosing;
    default:
      return {};
  }
}

QString TKX52xxDataPhysCloud::EventRecordOpening(const QByteArray& AData) const {
  QString opening = kTimeOpening + DeviceTimeText(AData) + kValueEnd;
  // Location is added only when both cloud settings are on; an unknown location is sent as 0 and
  // 0.
  if (Configuration->GetUseCloud() && Configuration->GetCloudSendLocation()) {
    const bool known = std::isfinite(FLatitude) && std::isfinite(FLongitude);
    opening += kLatitudeLabel + DecimalText(known ? FLatitude : 0.0) + kComma + kLongitudeLabel +
               DecimalText(known ? FLongitude : 0.0) + kComma;
  }
  // The Name member appears only once a user name is known, either from a user-name frame or from
  // SetUserName.
  if (!FUserName.isEmpty()) opening += kNameLabel + TGlobals::JsonEscaped(FUserName) + kValueEnd;
  return opening;
}

QString TKX52xxDataPhysCloud::LoginBody() const {
  // Both ids are required; otherwise the login body is empty.
  if (FDeviceID.isEmpty() || FPhoneID.isEmpty()) return {};
  return QStringLiteral("{\"DeviceType\":%1,\"DeviceUID\":%2,\"PhoneUID\":%3}")
      .arg(JsonString(FDeviceType), JsonString(FDeviceID), JsonString(FPhoneID));
}

void TKX52xxDataPhysCloud::HandleResponse(const TRestIOTask& ATask, int ACode,
                                          const QString& ABody) {
  // The login answer is matched by address regardless of letter case. A status other than 200 is
  // passed on as an empty token, and a login that disconnects raises no written event.
  if (ATask.Address.compare(kLoginAddress, Qt::CaseInsensitive) == 0) {
    HandleLoginAnswer(ACode == 200 ? TokenOfAnswer(ABody) : QString());
    if (!IsConnected()) return;
  }
  // Only an accepted request counts as written: a rejection is no upload.
  if (ACode >= 200 && ACode < 300) RaiseDataWritten(0);
}

void TKX52xxDataPhysCloud::HandleLoginAnswer(const QString& AToken) {
  // The token is checked as the sender reports it back, and only "OK" keeps the link.
  RESTSender->SetToken(AToken);
  if (RESTSender->Token() == QLatin1String("OK")) {
    FState = dsConnected;
    return;
  }
  // Refused: nothing may go out without the token. The next connection logs in again.
  Disconnect();
}

void TKX52xxDataPhysCloud::SetDevice_ID(const QString& Value) { FDeviceID = Value; }
QString TKX52xxDataPhysCloud::Device_ID() const { return FDeviceID; }
void TKX52xxDataPhysCloud::SetDevice_Type(const QString& Value) { FDeviceType = Value; }
QString TKX52xxDataPhysCloud::Device_Type() const { return FDeviceType; }
void TKX52xxDataPhysCloud::SetPhone_ID(const QString& Value) { FPhoneID = Value; }
QString TKX52xxDataPhysCloud::Phone_ID() const { return FPhoneID; }
void TKX52xxDataPhysCloud::SetUserName(const QString& Value) { FUserName = Value; }
QString TKX52xxDataPhysCloud::UserName() const { return FUserName; }

// No range check is made; passing NaN or infinity makes the location unknown again.
void TKX52xxDataPhysCloud::SetLocation(double ALatitude, double ALongitude) {
  FLatitude = ALatitude;
  FLongitude = ALongitude;
}
