/*
 * Tests for the cloud link TKX52xxDataPhysCloud against a loopback HTTP server. Connect runs the
 * server check synchronously, then raises the connected and data events, then logs in
 * asynchronously. Write turns device payloads into JSON records, and these go out batched in POSTs
 * to "/records" with the login token. The CloudLinkTest fixture routes each request by path to
 * answers that a test may change before connecting. It also counts the link's connected, data and
 * written events. Many tests end with a marker record, so they can read what an upload held and
 * can also see that nothing else was sent.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <limits>

#include "CloudTestSupport.h"
#include "KX52xx.Data.Phys.Cloud.h"
#include "TGlobals.Cloud.h"
#include "TestWait.h"

namespace {

// The answer the server check accepts, used for "/info" unless a test overrides InfoAnswer.
const QByteArray kGoodInfo =
    R"({"Type": "KX52xx Cloud Server", "Version": 1, "Subversion": 0, "DateTime": "2024-03-05T14:07:09"})";

// Device time 3600 s after the device epoch, as bytes 1..4 of an event payload.
const QByteArray kOneHourIn = QByteArray::fromHex("00000E10");

// An event payload is one kind byte, then the four-byte device time, then an optional tail.
// Shorter payloads are exercised by the ShortEvent case.
QByteArray EventPayload(quint8 kind, const QByteArray& tail = {}) {
  return QByteArray(1, char(kind)) + kOneHourIn + tail;
}

// Lowest 1234, start 950, check end 0, fail -1 (FF FF), 412 samples.
const QByteArray kResultTail = QByteArray::fromHex("04D203B60000FFFF019C");

// The fixture starts the server before writing its address to the settings, because BaseUrl needs
// the port that listen picked.
class CloudLinkTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    Server = StartHttp();
    Server->SetHandler([this](const TLoopbackRequest& request) { return Answer(request); });
    Configuration->SetCloudAddress(Server->BaseUrl() + "/");
    Link = std::make_shared<TKX52xxDataPhysCloud>(nullptr, CONN_CLOUD);
    Link->SetDevice_Type("KX5210");
    Link->SetDevice_ID("SN0001");
    Link->SetPhone_ID("PHONE1");
    // Counts connected events and checks that the sender is this link.
    Link->SetOnConnected([this](IKX52xxDataPhys* sender) {
      EXPECT_EQ(sender, Link.get());
      ++Connected;
    });
    Link->SetOnDataReaded(
        [this](IKX52xxDataPhys*, const TDateTime&, TCmdID code, const QByteArray& data) {
          Readed.append({code, data});
          // Records the state at the moment of the data event: the connect test expects
          // dsConnected there, before login has finished.
          StateWhenReaded = Link->DeviceState();
        });
    Link->SetOnDataWritten([this](IKX52xxDataPhys*, TCmdID code) { Written.append(code); });
  }

  void TearDown() override {
    Link.reset();
    CloudTest::TearDown();
  }

  // Answers "/info" and "/login" from the fixture fields and any other path with RecordStatus and
  // "{}". A login may also be left unanswered, so the link's request times out.
  TLoopbackResponse Answer(const TLoopbackRequest& request) {
    if (request.Path == "/info") return TLoopbackResponse::Json(200, InfoAnswer);
    if (request.Path == "/login") {
      TLoopbackResponse login = TLoopbackResponse::Json(LoginStatus, LoginAnswer);
      login.NoAnswer = LoginUnanswered;
      return login;
    }
    return TLoopbackResponse::Json(RecordStatus, "{}");
  }

  // The first written event (code 0) marks a finished login, so waiting for it ensures that the
  // token is known before records are written.
  void ConnectAndLogIn() {
    Link->Connect(Server->BaseUrl());
    ASSERT_TRUE(WaitUntil([&] { return !Written.isEmpty(); }));
    ASSERT_EQ(Link->DeviceState(), dsConnected);
  }

  QList<TLoopbackRequest> RequestsTo(const QByteArray& path) const {
    QList<TLoopbackRequest> found;
    for (const TLoopbackRequest& request : Server->Requests())
      if (request.Path == path) found.append(request);
    return found;
  }

  // Writes a history record behind whatever the test wrote and returns the body of the first
  // records request, which holds every record written before it.
  QByteArray RecordsUpToMarker() {
    // The history text lacks its closing brace: for code 33 the link appends "}", which is why it
    // equals kMarker in the uploaded body.
    Link->Write(33, TGlobals::String_ToData(R"({"Marker": 1)"));
    EXPECT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
    const auto records = RequestsTo("/records");
    // Gives an empty body if no records request arrived in time, so the caller's comparison fails
    // instead of crashing.
    return records.isEmpty() ? QByteArray() : records.first().Body;
  }

  std::unique_ptr<TLoopbackHttpServer> Server;
  // Per-test answer settings; a test changes them before calling Connect.
  QByteArray InfoAnswer = kGoodInfo;
  QByteArray LoginAnswer = R"({"Token": "tok123"})";
  int LoginStatus = 200;
  bool LoginUnanswered = false;
  int RecordStatus = 200;
  std::shared_ptr<TKX52xxDataPhysCloud> Link;
  int Connected = 0;
  QList<QPair<TCmdID, QByteArray>> Readed;
  TDeviceState StateWhenReaded = dsUnknown;
  QList<TCmdID> Written;
};

const QByteArray kMarker = R"({"Marker": 1})";

// The server check, the connected event and the time announcement (code 20, 4 bytes) all happen
// inside Connect, so they are checked without waiting. Login completes later and raises a written
// event with code 0.
TEST_F(CloudLinkTest, ConnectChecksLogsInAnnouncesTheTimeAndCarriesTheToken) {
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(Connected, 1);
  ASSERT_EQ(Readed.size(), 1);
  EXPECT_EQ(Readed[0].first, 20);
  EXPECT_EQ(Readed[0].second.size(), 4);
  EXPECT_EQ(StateWhenReaded, dsConnected);
  ASSERT_TRUE(WaitUntil([&] { return !Written.isEmpty(); }));
  EXPECT_EQ(Written, QList<TCmdID>{0});
  EXPECT_EQ(Link->DeviceState(), dsConnected);
  // After connecting, the device identifier reports the address that was passed to Connect.
  EXPECT_EQ(Link->DeviceID(), Server->BaseUrl());

  const auto logins = RequestsTo("/login");
  ASSERT_EQ(logins.size(), 1);
  EXPECT_EQ(logins[0].Method, "POST");
  // The login body is compact JSON, and login is the only request sent without an Authorization
  // header.
  EXPECT_EQ(logins[0].Body, R"({"DeviceType":"KX5210","DeviceUID":"SN0001","PhoneUID":"PHONE1"})");
  EXPECT_FALSE(logins[0].HasHeader("Authorization"));
  EXPECT_EQ(RequestsTo("/info")[0].Method, "GET");

  Configuration->SetUseCloudMonitoring(true);
  Link->Write(16, QStringLiteral("1234"));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  const TLoopbackRequest record = RequestsTo("/records")[0];
  EXPECT_EQ(record.Header("Authorization"), "Bearer tok123");
  EXPECT_EQ(record.Header("User-Agent"), "KX52XX-HttpClient/1.0");
  // Two written events: the login's code 0 and then the pressure record's.
  ASSERT_TRUE(WaitUntil([&] { return Written.size() == 2; }));
}

// With an empty phone identifier the login body is empty. An answer without "Token" leaves the
// link disconnected, and a later write sends no records.
TEST_F(CloudLinkTest, LoginBodyIsEmptyWithoutAPhoneIdentifierAndNoTokenMeansDisconnected) {
  Link->SetPhone_ID("");
  LoginAnswer = R"({"Message": "who are you"})";
  Link->Connect(Server->BaseUrl());
  ASSERT_TRUE(WaitUntil([&] { return Link->DeviceState() == dsDisconnected; }));
  ASSERT_EQ(RequestsTo("/login").size(), 1);
  EXPECT_EQ(RequestsTo("/login")[0].Body, "");
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  ProcessEventsFor(200);
  EXPECT_TRUE(RequestsTo("/records").isEmpty());
}

TEST_F(CloudLinkTest, LoginBodyEscapesItsTexts) {
  Link->SetDevice_ID(R"(S"N\1)");
  ConnectAndLogIn();
  const QJsonObject login = QJsonDocument::fromJson(RequestsTo("/login")[0].Body).object();
  // Quote and backslash in the serial number must be escaped, or the login body would not parse as
  // JSON.
  EXPECT_EQ(login.value("DeviceUID").toString(), R"(S"N\1)");
}

// A refused server check sets dsServerError synchronously, raises no event, and stops any further
// request after "/info".
TEST_F(CloudLinkTest, RefusedServerGivesServerErrorAndSendsNothingMore) {
  InfoAnswer = R"({"Type": "Something Else", "Version": 1, "Subversion": 0})";
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(Link->DeviceState(), dsServerError);
  EXPECT_EQ(Connected, 0);
  EXPECT_TRUE(Readed.isEmpty());
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  ProcessEventsFor(200);
  EXPECT_EQ(Server->RequestCount(), 1);
}

// Without a serial number Connect returns at once with no request. A second Connect while
// connected sends no second "/info" and raises no second connected event.
TEST_F(CloudLinkTest, ConnectNeedsTheDeviceSerialNumberAndIsRefusedWhileConnected) {
  Link->SetDevice_ID("");
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(Link->DeviceState(), dsUnknown);
  EXPECT_EQ(Server->RequestCount(), 0);
  Link->SetDevice_ID("SN0001");
  ConnectAndLogIn();
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(RequestsTo("/info").size(), 1);
  EXPECT_EQ(Connected, 1);
}

// With no data handler, no time event is raised. The state is dsConnecting, yet IsConnected
// already reports true, until the login answer arrives.
TEST_F(CloudLinkTest, WithoutADataHandlerTheLinkStaysConnectingUntilTheLoginAnswer) {
  Link->SetOnDataReaded(nullptr);
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(Link->DeviceState(), dsConnecting);
  EXPECT_TRUE(Link->IsConnected());
  ASSERT_TRUE(WaitUntil([&] { return Link->DeviceState() == dsConnected; }));
}

TEST_F(CloudLinkTest, TheServerCheckKeepsTheEventLoopRunningAndTheLinkMayBeDroppedMeanwhile) {
  bool timerFired = false;
  QTimer::singleShot(0, [&] { timerFired = true; });
  Server->SetHandler([&](const TLoopbackRequest& request) {
    Link.reset();  // the owner drops the link while its check waits
    return Answer(request);
  });
  // The only owning pointer is reset from inside the server handler, so the call goes through a
  // raw pointer. Connect must then return without sending a login, and the count stays at 1.
  TKX52xxDataPhysCloud* raw = Link.get();
  raw->Connect(Server->BaseUrl());
  EXPECT_TRUE(timerFired);
  EXPECT_EQ(Link, nullptr);
  ProcessEventsFor(100);
  EXPECT_EQ(Server->RequestCount(), 1);
}

// Disconnect discards the record queued just before it, and writes made afterwards are ignored.
TEST_F(CloudLinkTest, DisconnectDropsQueuedRecordsAndLaterWrites) {
  ConnectAndLogIn();
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  Link->Disconnect();
  EXPECT_EQ(Link->DeviceState(), dsDisconnected);
  EXPECT_FALSE(Link->IsConnected());
  Link->Write(33, TGlobals::String_ToData("{\"X\": 2"));
  ProcessEventsFor(200);
  EXPECT_TRUE(RequestsTo("/records").isEmpty());
}

TEST_F(CloudLinkTest, AFailedRecordRaisesNoWrittenEvent) {
  ConnectAndLogIn();
  // With the server closed the record upload fails, so Written keeps only the login's event.
  Server->close();
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  ProcessEventsFor(500);
  EXPECT_EQ(Written.size(), 1);
}

TEST_F(CloudLinkTest, UserNameWithQuoteAndBackslashArrivesAsValidJson) {
  ConnectAndLogIn();
  // Code 240 sets the user name that later alert records carry as "Name".
  Link->Write(240, TGlobals::String_ToData(R"(Ann "A\B")"));
  EXPECT_EQ(Link->UserName(), R"(Ann "A\B")");
  Link->Write(255, EventPayload(atOverBreathing));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  const QByteArray body = RequestsTo("/records")[0].Body;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << body.constData();
  EXPECT_EQ(document.array().at(0).toObject().value("Name").toString(), R"(Ann "A\B")");
  EXPECT_EQ(body,
            "[{\"Time\": \"2019-01-01 01:00:00\",\"Name\": \"Ann \\\"A\\\\B\\\"\","
            "\"Alert\": \"Over Breathing\"}]");
}

// A location is sent only when both cloud settings are on. An unknown location, either never set
// or NaN in either coordinate, is written as 0 and 0. Records are joined by ",\r\n".
TEST_F(CloudLinkTest, LocationIsZeroWhenUnknownAndUsesADecimalPointInAnyLocale) {
  Configuration->SetUseCloud(true);
  Configuration->SetCloudSendLocation(true);
  ConnectAndLogIn();
  Link->Write(255, EventPayload(atSealwiseStart));
  const QLocale saved;
  // Under a locale with a decimal comma the numbers must still print with a point, so the body
  // stays valid JSON.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Link->SetLocation(52.520008, -13.25);
  Link->Write(255, EventPayload(atSealwiseStart));
  Link->SetLocation(std::numeric_limits<double>::quiet_NaN(), 8.5);
  Link->Write(255, EventPayload(atSealwiseStart));
  const QByteArray body = RecordsUpToMarker();
  // The default locale is restored only after the body has been read, which covers the moment the
  // records were formatted.
  QLocale::setDefault(saved);
  EXPECT_EQ(body,
            "[{\"Time\": \"2019-01-01 01:00:00\",\"Latitude\": 0,\"Longitude\": 0,"
            "\"Event\": \"SEALWISE START\"},\r\n"
            "{\"Time\": \"2019-01-01 01:00:00\",\"Latitude\": 52.520008,\"Longitude\": -13.25,"
            "\"Event\": \"SEALWISE START\"},\r\n"
            "{\"Time\": \"2019-01-01 01:00:00\",\"Latitude\": 0,\"Longitude\": 0,"
            "\"Event\": \"SEALWISE START\"},\r\n" +
                kMarker + "]");
}

// Only the send-location setting is on here, so no coordinates appear.
TEST_F(CloudLinkTest, LocationNeedsBothCloudSettings) {
  Configuration->SetCloudSendLocation(true);
  ConnectAndLogIn();
  Link->SetLocation(1.5, 2.5);
  Link->Write(255, EventPayload(atSealwiseStart));
  EXPECT_FALSE(RecordsUpToMarker().contains("Latitude"));
}

struct TRecordCase {
  const char* Name;
  TCmdID Cmd;
  QByteArray Payload;
  bool Monitoring;
  QByteArray Expected;  // empty: the write sends nothing; <now> stands for the current time
};
void PrintTo(const TRecordCase& c, std::ostream* out) { *out << c.Name; }

class CloudRecordTest : public CloudLinkTest, public ::testing::WithParamInterface<TRecordCase> {};

// Each case writes one payload and reads the first upload. Pressure records carry the current
// time, so their stamp is replaced by "<now>". Event records carry the device time: one hour after
// the device epoch gives "2019-01-01 01:00:00".
TEST_P(CloudRecordTest, EachWriteBecomesItsRecordOrNothing) {
  const TRecordCase& record = GetParam();
  Configuration->SetUseCloudMonitoring(record.Monitoring);
  ConnectAndLogIn();
  Link->Write(record.Cmd, record.Payload);
  QByteArray body = RecordsUpToMarker();
  static const QRegularExpression now(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
  if (record.Expected.contains("<now>"))
    body = QString::fromUtf8(body).replace(now, QStringLiteral("<now>")).toUtf8();
  // A write that produces no record leaves the marker alone in the array.
  const QByteArray expected = record.Expected.isEmpty()
                                  ? "[" + kMarker + "]"
                                  : "[" + record.Expected + ",\r\n" + kMarker + "]";
  EXPECT_EQ(body, expected);
  QJsonParseError error{};
  QJsonDocument::fromJson(body, &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << body.constData();
}

// Cases: code 16 pressure is sent only with monitoring on, with spaces trimmed ("1234" becomes
// 1234) and non-numbers dropped. Result points are divided by 100, so 1234 becomes 12.34. A tail
// one byte short, an event of four bytes, and impact, stop-breathing and LED events send nothing.
// Code 33 gains its closing brace. Code 4 and a lone code 240 send nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, CloudRecordTest,
    ::testing::Values(
        TRecordCase{"PressureWithMonitoring", 16, " 1234 ", true,
                    R"({"Time": "<now>","Pressure": 1234})"},
        TRecordCase{"PressureWithoutMonitoring", 16, "1234", false, ""},
        TRecordCase{"PressureThatIsNoNumber", 16, "12a", true, ""},
        TRecordCase{"SealCheckStart", 255, EventPayload(atSealwiseStart), false,
                    R"({"Time": "2019-01-01 01:00:00","Event": "SEALWISE START"})"},
        TRecordCase{"SealCheckPassed", 255, EventPayload(atSealwisePassed, kResultTail), false,
                    "{\"Time\": \"2019-01-01 01:00:00\",\"Event\": \"Sealwise Passed\",\r\n"
                    "\"AlertType\": \"0x12\",\r\n\"LowestPoint\": 12.34,\r\n"
                    "\"StartPoint\": 9.5,\r\n\"CheckEndPoint\": 0,\r\n\"FailPoint\": -0.01,\r\n"
                    "\"Samples\": 412\r\n}"},
        TRecordCase{"SealCheckFailed", 255, EventPayload(atSealwiseFailed, kResultTail), false,
                    "{\"Time\": \"2019-01-01 01:00:00\",\"Event\": \"Sealwise Failed\",\r\n"
                    "\"AlertType\": \"0x13\",\r\n\"LowestPoint\": 12.34,\r\n"
                    "\"StartPoint\": 9.5,\r\n\"CheckEndPoint\": 0,\r\n\"FailPoint\": -0.01,\r\n"
                    "\"Samples\": 412\r\n}"},
        TRecordCase{"SealCheckWithPointsBelowZero", 255,
                    EventPayload(atSealwiseFailed, QByteArray::fromHex("FB2E80007FFF0001FFFF")),
                    false,
                    "{\"Time\": \"2019-01-01 01:00:00\",\"Event\": \"Sealwise Failed\",\r\n"
                    "\"AlertType\": \"0x13\",\r\n\"LowestPoint\": -12.34,\r\n"
                    "\"StartPoint\": -327.68,\r\n\"CheckEndPoint\": 327.67,\r\n"
                    "\"FailPoint\": 0.01,\r\n\"Samples\": 65535\r\n}"},
        TRecordCase{"ShortResult", 255, EventPayload(atSealwisePassed, kResultTail.left(9)), false,
                    ""},
        TRecordCase{"DoubleBreathe", 255, EventPayload(atDoubleBreathe), false,
                    R"({"Time": "2019-01-01 01:00:00","Alert": "Double Breathe"})"},
        TRecordCase{"ShortEvent", 255, EventPayload(atSealwiseStart).left(4), false, ""},
        TRecordCase{"Impact", 255, EventPayload(atImpact), false, ""},
        TRecordCase{"StopBreathing", 255, EventPayload(atStopBreathing), false, ""},
        TRecordCase{"LedState", 255, EventPayload(atLEDGreen), false, ""},
        TRecordCase{"HistoryRecord", 33,
                    "{\"Time\": \"2024-03-05 14:07:09\",\r\n\"CRCCorrect\": \"True\"", false,
                    "{\"Time\": \"2024-03-05 14:07:09\",\r\n\"CRCCorrect\": \"True\"}"},
        TRecordCase{"OtherCode", 4, "SN0001", false, ""},
        TRecordCase{"UserNameOnly", 240, "ANNA", false, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Three writes in a row leave as a single request holding a three-element array. The extra wait
// confirms that no second request follows.
TEST_F(CloudLinkTest, RecordsWrittenTogetherLeaveAsOneArray) {
  Configuration->SetUseCloudMonitoring(true);
  ConnectAndLogIn();
  for (int i = 0; i < 3; ++i) Link->Write(16, QString::number(100 + i));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  ProcessEventsFor(100);
  ASSERT_EQ(RequestsTo("/records").size(), 1);
  const QJsonDocument document = QJsonDocument::fromJson(RequestsTo("/records")[0].Body);
  ASSERT_TRUE(document.isArray());
  EXPECT_EQ(document.array().size(), 3);
  EXPECT_EQ(document.array().at(2).toObject().value("Pressure").toInt(), 102);
}

// WriteNow sends its request at once with the given method and headers; when "/status" arrives,
// the queued record has not yet gone out.
TEST_F(CloudLinkTest, WriteNowSendsAReadyRequestAheadOfQueuedRecords) {
  TRESTSender::SetTimeScale(60.0);
  ConnectAndLogIn();
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  Link->WriteNow("/status", rmPUT, R"({"Up": true})", {{"X-Kind", "status"}}, false);
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/status").isEmpty(); }));
  EXPECT_EQ(RequestsTo("/status")[0].Method, "PUT");
  EXPECT_EQ(RequestsTo("/status")[0].Header("X-Kind"), "status");
  EXPECT_TRUE(RequestsTo("/records").isEmpty());
}

// A login that brings no token leaves the link disconnected: records written meanwhile would
// otherwise go out without it, and each rejection would count as an upload.
struct TRefusedLoginCase {
  const char* Name;
  int Status;
  QByteArray Answer;
  bool Unanswered;
};
void PrintTo(const TRefusedLoginCase& c, std::ostream* out) { *out << c.Name; }

class RefusedLoginTest : public CloudLinkTest,
                         public ::testing::WithParamInterface<TRefusedLoginCase> {};

// The record written before the refusal and the one written after must both be discarded. No
// written event is raised, not even the login's code 0.
TEST_P(RefusedLoginTest, DisconnectsAndSendsNothingMore) {
  LoginStatus = GetParam().Status;
  LoginAnswer = GetParam().Answer;
  LoginUnanswered = GetParam().Unanswered;
  Link->Connect(Server->BaseUrl());
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  // The unanswered login needs its request to time out, so the wait allows three request
  // time-outs.
  ASSERT_TRUE(WaitUntil([&] { return Link->DeviceState() == dsDisconnected; },
                        3 * RestRequestTimeoutMs));
  EXPECT_FALSE(Link->IsConnected());
  Link->Write(33, TGlobals::String_ToData("{\"X\": 2"));
  ProcessEventsFor(300);
  EXPECT_TRUE(RequestsTo("/records").isEmpty());
  EXPECT_TRUE(Written.isEmpty());
}

// Only status 200 with a "Token" counts as a login: 201, 401 and 500 fail, as does a missing
// answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedLoginTest,
    ::testing::Values(TRefusedLoginCase{"Unauthorized", 401, R"({"Token": "tok123"})", false},
                      TRefusedLoginCase{"ServerError", 500, R"({"Token": "tok123"})", false},
                      TRefusedLoginCase{"CreatedIsNotOk", 201, R"({"Token": "tok123"})", false},
                      TRefusedLoginCase{"NoToken", 200, R"({"Message": "no"})", false},
                      TRefusedLoginCase{"NoAnswer", 200, "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A refused login does not block the next Connect, and the token from the second login is carried.
TEST_F(CloudLinkTest, ALoginRefusedThenAcceptedAtTheNextConnectCarriesTheToken) {
  LoginStatus = 401;
  Link->Connect(Server->BaseUrl());
  ASSERT_TRUE(WaitUntil([&] { return Link->DeviceState() == dsDisconnected; }));
  LoginStatus = 200;
  ConnectAndLogIn();
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  EXPECT_EQ(RequestsTo("/records")[0].Header("Authorization"), "Bearer tok123");
}

// The upload mark follows an accepted record only.
class RecordAnswerTest : public CloudLinkTest,
                         public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(RecordAnswerTest, OnlyASuccessfulAnswerCountsAsWritten) {
  const auto [status, written] = GetParam();
  RecordStatus = status;
  ConnectAndLogIn();
  // Clears the login's written event, so only the record's event is counted.
  Written.clear();
  Link->Write(33, TGlobals::String_ToData("{\"X\": 1"));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  ProcessEventsFor(200);
  EXPECT_EQ(Written.size(), written ? 1 : 0);
}

// 200 and 202 count as written; a redirect and any 4xx or 5xx answer do not.
INSTANTIATE_TEST_SUITE_P(Statuses, RecordAnswerTest,
                         ::testing::Values(std::pair{200, true}, std::pair{202, true},
                                           std::pair{302, false}, std::pair{400, false},
                                           std::pair{401, false}, std::pair{500, false}),
                         [](const auto& info) { return std::to_string(info.param.first); });

// Choosing the default address yields an empty base here, so Connect ends in dsServerError and
// never logs in.
TEST_F(CloudLinkTest, WithTheDefaultAddressAndNoneBuiltInTheServerIsAnError) {
  Configuration->SetUseDefaultCloudBaseAddress(true);
  Link->Connect(Server->BaseUrl());
  EXPECT_EQ(Link->DeviceState(), dsServerError);
  EXPECT_FALSE(Link->IsConnected());
  EXPECT_EQ(Connected, 0);
  ProcessEventsFor(100);
  EXPECT_TRUE(RequestsTo("/login").isEmpty());
}

TEST_F(CloudLinkTest, RecordsWrittenDuringTheServerCheckLeaveOnceTheLinkIsUpInOrder) {
  // The timer fires while the server check spins the event loop, so both writes happen before the
  // link is up. They must wait and then leave in order, with the token, after "/info" and
  // "/login".
  QTimer::singleShot(0, [&] {
    Link->Write(33, TGlobals::String_ToData("{\"A\": 1"));
    Link->Write(33, TGlobals::String_ToData("{\"B\": 2"));
  });
  Link->Connect(Server->BaseUrl());
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  EXPECT_EQ(RequestsTo("/records")[0].Body, "[{\"A\": 1},\r\n{\"B\": 2}]");
  EXPECT_EQ(RequestsTo("/records")[0].Header("Authorization"), "Bearer tok123");
  ASSERT_GE(Server->RequestCount(), 3);
  EXPECT_EQ(Server->Requests()[1].Path, "/login");
}

TEST_F(CloudLinkTest, RecordsWrittenDuringAFailedServerCheckAreDropped) {
  InfoAnswer = R"({"Type": "Something Else", "Version": 1, "Subversion": 0})";
  // A record written during a refused check must not reappear in the next session's upload.
  QTimer::singleShot(0, [&] { Link->Write(33, TGlobals::String_ToData("{\"A\": 1")); });
  Link->Connect(Server->BaseUrl());
  ASSERT_EQ(Link->DeviceState(), dsServerError);
  InfoAnswer = kGoodInfo;
  Link->Disconnect();
  ConnectAndLogIn();
  Link->Write(33, TGlobals::String_ToData("{\"B\": 2"));
  ASSERT_TRUE(WaitUntil([&] { return !RequestsTo("/records").isEmpty(); }));
  EXPECT_EQ(RequestsTo("/records")[0].Body, "[{\"B\": 2}]");
}

}  // namespace
