/*
 * Drives TRESTSender against a loopback HTTP or HTTPS server and checks both what reaches the wire
 * and what the sender reports back. Each sender built through MakeSender has its send and response
 * callbacks recorded in Events. A test writes, waits on the server's request count or the recorded
 * responses, then compares both sides. The cases cover the fixed headers and token, array joining
 * and the normal pause, priority writes, status and body formatting, verbs, redirects, failures,
 * time-outs, TLS trust and freeing the sender mid-queue. The last two tests check the proxy
 * settings and task body joining directly, with no server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "CloudTestSupport.h"
#include "TestWait.h"
#include "Vek.RESTSender.h"

namespace {

// What a sender reported, in order, with the thread each report ran on.
struct TSenderEvents {
  // One report from the response callback: the task's address, the HTTP status, the body as the
  // sender formatted it, and the response headers.
  struct TResponse {
    QString Address;
    int Code = 0;
    QString Body;
    TRestParameters Headers;
  };
  QList<QPair<bool, QString>> Sends;
  QList<TResponse> Responses;
  // Starts true and turns false for good at the first report made off the application's main
  // thread; no later report can set it back.
  bool AllOnGuiThread = true;

  // The lambdas capture this, so the events object has to outlive every sender it is attached to.
  void Attach(TRESTSender& sender) {
    sender.SetOnSend([this](bool success, const QString& message) {
      NoteThread();
      Sends.append({success, message});
    });
    sender.SetOnResponseReceived([this](const TRestIOTask& task, int code, const QString& body,
                                        const TRestParameters& headers) {
      NoteThread();
      Responses.append({task.Address, code, body, headers});
    });
  }
  void NoteThread() {
    AllOnGuiThread = AllOnGuiThread && QThread::currentThread() == qApp->thread();
  }
};

class RestSenderTest : public CloudTest {
 protected:
  // Every test starts with a plain-HTTP server in Server; tests that need a second server, a
  // closed port or TLS start their own beside it.
  void SetUp() override {
    CloudTest::SetUp();
    Server = StartHttp();
  }

  std::unique_ptr<TRESTSender> MakeSender(const QString& baseUrl) {
    auto sender = std::make_unique<TRESTSender>(baseUrl);
    Events.Attach(*sender);
    return sender;
  }

  // True once the server has recorded at least count requests, false when timeoutMs passes first;
  // callers wrap it in ASSERT_TRUE so a missing request ends the test before the list is indexed.
  bool WaitForRequests(int count, int timeoutMs = 5000) {
    return WaitUntil([&] { return Server->RequestCount() >= count; }, timeoutMs);
  }
  // The same wait over the sender's response reports; a failed send counts here too, since it is
  // reported as a response with code 0.
  bool WaitForResponses(int count, int timeoutMs = 5000) {
    return WaitUntil([&] { return Events.Responses.size() >= count; }, timeoutMs);
  }

  std::unique_ptr<TLoopbackHttpServer> Server;
  TSenderEvents Events;
};

TEST_F(RestSenderTest, EveryRequestCarriesTheFixedHeadersAndTheTokenOnceSet) {
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/first", rmPOST, "{}", {{"X-Extra", "one"}});
  ASSERT_TRUE(WaitForResponses(1));
  // No token is set yet, so Token() reads empty; after SetToken it reads "OK" rather than the
  // token itself, and empty again once cleared with an empty string.
  EXPECT_EQ(sender->Token(), "");
  sender->SetToken("abc.def");
  EXPECT_EQ(sender->Token(), "OK");
  sender->WriteImmediately("/second", rmPOST, "{}");
  ASSERT_TRUE(WaitForResponses(2));
  sender->SetToken("");
  EXPECT_EQ(sender->Token(), "");
  sender->WriteImmediately("/third", rmPOST, "{}");
  ASSERT_TRUE(WaitForResponses(3));

  const auto& requests = Server->Requests();
  ASSERT_EQ(requests.size(), 3);
  // The five fixed headers go on every request whatever the token or extra headers; only
  // Authorization and the per-write extra headers differ between the three.
  for (const TLoopbackRequest& request : requests) {
    EXPECT_EQ(request.Header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(request.Header("Accept-Charset"), "utf-8, *;q=0.8");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("User-Agent"), "KX52XX-HttpClient/1.0");
    EXPECT_EQ(request.Header("Accept-Encoding"), "identity");
  }
  // Extra headers belong to their own write only, and Authorization carries the token as "Bearer
  // abc.def" only while a token is set.
  EXPECT_EQ(requests[0].Header("X-Extra"), "one");
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer abc.def");
  EXPECT_FALSE(requests[1].HasHeader("X-Extra"));
  EXPECT_FALSE(requests[2].HasHeader("Authorization"));
  // Every report of all three requests ran on the main thread.
  EXPECT_TRUE(Events.AllOnGuiThread);
}

// Runs at the shipped one-second pause: records written together leave as one array.
TEST_F(RestSenderTest, ArrayWritesJoinIntoOneWaitingTaskAtTheShippedPause) {
  // The time scale is static and multiplies the pause, so it is set to 1.0 here to get the shipped
  // 1000 ms.
  TRESTSender::SetTimeScale(1.0);
  ASSERT_EQ(TRESTSender::NormalPauseMs(), 1000);
  auto sender = MakeSender(Server->BaseUrl());
  // Array writes to the same address and method join one waiting task, while a non-array write or
  // one with another method gets its own. Traced: a, c and e join one POST task, b goes alone, and
  // d starts a PUT task, so three requests in all.
  sender->Write("/records", rmPOST, R"({"a": 1})", {}, true);
  sender->Write("/records", rmPOST, R"({"b": 2})", {}, false);
  sender->Write("/records", rmPOST, R"({"c": 3})", {}, true);
  sender->Write("/records", rmPUT, R"({"d": 4})", {}, true);
  sender->Write("/records", rmPOST, R"({"e": 5})", {}, true);
  ASSERT_TRUE(WaitForRequests(3, 10000));

  const auto& requests = Server->Requests();
  EXPECT_EQ(requests[0].Method, "POST");
  // Joined bodies are separated by a comma and CR LF and wrapped in brackets; the lone array
  // record d still goes in brackets, while the non-array b goes bare.
  EXPECT_EQ(requests[0].Body, "[{\"a\": 1},\r\n{\"c\": 3},\r\n{\"e\": 5}]");
  EXPECT_EQ(requests[1].Body, R"({"b": 2})");
  EXPECT_EQ(requests[2].Method, "PUT");
  EXPECT_EQ(requests[2].Body, R"([{"d": 4}])");
  // Another 200 ms with no fourth request shows nothing was left behind or sent twice.
  ProcessEventsFor(200);
  EXPECT_EQ(Server->RequestCount(), 3);
}

TEST_F(RestSenderTest, PriorityWriteOvertakesWaitingNormalOnesWithoutThePause) {
  TRESTSender::SetTimeScale(60.0);  // a normal task would wait a minute
  auto sender = MakeSender(Server->BaseUrl());
  sender->Write("/normal", rmPOST, "{}");
  sender->Write("/normal", rmPOST, "{}");
  // WriteImmediately skips the one-minute pause and goes ahead of the two normal writes queued
  // before it.
  sender->WriteImmediately("/urgent", rmPOST, "{}");
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(Server->Requests()[0].Path, "/urgent");
  ProcessEventsFor(300);
  EXPECT_EQ(Server->RequestCount(), 1);  // the normal ones still wait their pause
}

struct TAnswerCase {
  const char* Name;
  int Status;
  QByteArray Body;
  QString FormattedBody;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TAnswerCase& answer, std::ostream* out) { *out << answer.Name; }

class RestSenderAnswerTest : public RestSenderTest,
                             public ::testing::WithParamInterface<TAnswerCase> {};

TEST_P(RestSenderAnswerTest, AnyStatusIsReportedWithTheFormattedBodyAndHeaders) {
  const TAnswerCase& answer = GetParam();
  // The same answer goes back for every request, with headers that exercise an empty value and a
  // repeated name.
  Server->SetHandler([&](const TLoopbackRequest&) {
    return TLoopbackResponse::Json(answer.Status, answer.Body)
        .WithHeader("X-Request-Id", "42")
        .WithHeader("X-Empty", "")
        .WithHeader("X-Dup", "first")
        .WithHeader("X-Dup", "second");
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/records", rmPOST, "{}");
  ASSERT_TRUE(WaitForResponses(1));
  ASSERT_EQ(Events.Sends.size(), 1);
  // A non-2xx status is still a successful send: the send report is true with an empty message,
  // and the status goes to the response report.
  EXPECT_TRUE(Events.Sends[0].first);
  EXPECT_EQ(Events.Sends[0].second, "");
  const auto& response = Events.Responses[0];
  EXPECT_EQ(response.Address, "/records");
  EXPECT_EQ(response.Code, answer.Status);
  EXPECT_EQ(response.Body, answer.FormattedBody);
  EXPECT_EQ(response.Headers.value("X-Request-Id"), "42");
  // A header whose value is empty is left out of the reported headers.
  EXPECT_FALSE(response.Headers.contains("X-Empty"));
  // Qt joins repeated header lines into one value before the sender sees them.
  EXPECT_EQ(response.Headers.value("X-Dup"), "first, second");
}

// The formatted bodies follow these cases. A JSON object comes back indented by four spaces, with
// "codes" moved before "error". An empty array becomes "[\n]", a lone JSON string is kept as sent,
// and a body that is not JSON is reported empty.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestSenderAnswerTest,
    ::testing::Values(TAnswerCase{"ServerError", 500, R"({"error":"boom","codes":[1,2]})",
                                  "{\n    \"codes\": [\n        1,\n        2\n    ],\n"
                                  "    \"error\": \"boom\"\n}"},
                      TAnswerCase{"NotFound", 404, R"({"missing":true})",
                                  "{\n    \"missing\": true\n}"},
                      TAnswerCase{"Ok", 200, "[]", "[\n]"},
                      TAnswerCase{"LoneValue", 200, "\"text\"", "\"text\""},
                      TAnswerCase{"NotJson", 200, "<html>nope</html>", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TMethodCase {
  TRESTRequestMethod Method;
  QByteArray Verb;
};

class RestSenderMethodTest : public RestSenderTest,
                             public ::testing::WithParamInterface<TMethodCase> {};

TEST_P(RestSenderMethodTest, TheTaskMethodIsTheRequestVerb) {
  auto sender = MakeSender(Server->BaseUrl());
  // The body is sent as written whatever the verb, GET and DELETE included.
  sender->WriteImmediately("/item", GetParam().Method, R"({"k": 1})");
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(Server->Requests()[0].Method, GetParam().Verb);
  EXPECT_EQ(Server->Requests()[0].Body, R"({"k": 1})");
}

INSTANTIATE_TEST_SUITE_P(Methods, RestSenderMethodTest,
                         ::testing::Values(TMethodCase{rmPOST, "POST"}, TMethodCase{rmPUT, "PUT"},
                                           TMethodCase{rmGET, "GET"},
                                           TMethodCase{rmDELETE, "DELETE"},
                                           TMethodCase{rmPATCH, "PATCH"}),
                         [](const auto& info) { return std::string(info.param.Verb); });

TEST_F(RestSenderTest, RedirectsAreFollowed) {
  // Only /old is moved: its 302 points by absolute URL at /new on the same server, so the sender
  // follows it and the server records both requests.
  Server->SetHandler([&](const TLoopbackRequest& request) {
    if (request.Path != "/old") return TLoopbackResponse::Json(200, R"({"at":"new"})");
    TLoopbackResponse moved;
    moved.Status = 302;
    return moved.WithHeader("Location", Server->BaseUrl().toUtf8() + "/new");
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/old", rmGET, "");
  ASSERT_TRUE(WaitForResponses(1));
  ASSERT_EQ(Server->RequestCount(), 2);
  EXPECT_EQ(Server->Requests()[1].Path, "/new");
  // Only the final answer is reported, once, with the status and formatted body of /new.
  EXPECT_EQ(Events.Responses[0].Code, 200);
  EXPECT_EQ(Events.Responses[0].Body, "{\n    \"at\": \"new\"\n}");
}

// The token belongs to the server it was issued by: a redirect to another origin (another
// port is enough) is not followed, so the other host never sees the request.
TEST_F(RestSenderTest, RedirectsToAnotherOriginAreNotFollowed) {
  // A second server on another port counts as another origin for the redirect.
  auto other = StartHttp();
  Server->SetHandler([&](const TLoopbackRequest&) {
    TLoopbackResponse moved;
    moved.Status = 302;
    return moved.WithHeader("Location", other->BaseUrl().toUtf8() + "/new");
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->SetToken("secret");
  sender->WriteImmediately("/old", rmPOST, "{}");
  ASSERT_TRUE(WaitForResponses(1));
  // A short extra wait lets any late redirected request arrive before the counts are checked.
  ProcessEventsFor(100);
  EXPECT_EQ(Server->RequestCount(), 1);
  EXPECT_EQ(other->RequestCount(), 0);
  // Whatever is reported, it is not the 200 that following the redirect would have brought.
  EXPECT_NE(Events.Responses[0].Code, 200);
}

TEST_F(RestSenderTest, UnreachableServerIsReportedAsFailedSendAndTheQueueGoesOn) {
  // Starting a server and freeing it at once leaves a loopback URL whose port no longer listens.
  auto closed = StartHttp();
  const QString closedUrl = closed->BaseUrl();
  closed.reset();
  auto sender = MakeSender(closedUrl);
  sender->WriteImmediately("/records", rmPOST, "{}");
  sender->WriteImmediately("/records", rmPOST, "{}");
  ASSERT_TRUE(WaitForResponses(2));
  // Both writes are reported, each as failed with a non-empty message, so one failure does not
  // stall the queue.
  for (const auto& [success, message] : Events.Sends) {
    EXPECT_FALSE(success);
    EXPECT_FALSE(message.isEmpty());
  }
  // The response report of a request that never reached a server has code 0 and an empty body.
  EXPECT_EQ(Events.Responses[0].Code, 0);
  EXPECT_EQ(Events.Responses[0].Body, "");
}

// Runs at the shipped 5000 ms request time-out.
TEST_F(RestSenderTest, ASilentServerTimesOutAndTheNextRequestStillGoes) {
  Server->SetHandler([](const TLoopbackRequest& request) {
    TLoopbackResponse response = TLoopbackResponse::Json(200, "{}");
    // Only /silent gets no answer; /next is answered normally once the first request has timed
    // out.
    response.NoAnswer = request.Path == "/silent";
    return response;
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/silent", rmPOST, "{}");
  sender->WriteImmediately("/next", rmPOST, "{}");
  // Three time-outs of room, since the silent request needs one whole time-out before /next can
  // start.
  ASSERT_TRUE(WaitForResponses(2, 3 * RestRequestTimeoutMs));
  EXPECT_FALSE(Events.Sends[0].first);
  EXPECT_FALSE(Events.Sends[0].second.isEmpty());
  EXPECT_TRUE(Events.Sends[1].first);
  EXPECT_EQ(Events.Responses[1].Address, "/next");
}

// Runs at the shipped 5000 ms bound. The server sends a byte each second, so the transfer
// time-out alone would never end the request.
TEST_F(RestSenderTest, ATricklingServerIsCutOffAtTheBoundAndTheNextRequestStillGoes) {
  Server->SetHandler([](const TLoopbackRequest& request) {
    // At one byte a second, 602 bytes would take about ten minutes, far past the 5000 ms bound, so
    // only the bound can end /trickle.
    TLoopbackResponse response = TLoopbackResponse::Json(200, QByteArray(600, ' ') + "{}");
    if (request.Path == "/trickle") response.TrickleEveryMs = 1000;
    return response;
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/trickle", rmPOST, "{}");
  sender->WriteImmediately("/next", rmPOST, "{}");
  // Four time-outs of room for the cut-off of /trickle followed by /next.
  ASSERT_TRUE(WaitForResponses(2, 4 * RestRequestTimeoutMs));
  EXPECT_FALSE(Events.Sends[0].first);
  EXPECT_FALSE(Events.Sends[0].second.isEmpty());
  // A request cut off part way is reported like an unreachable one: code 0 and an empty body.
  EXPECT_EQ(Events.Responses[0].Code, 0);
  EXPECT_EQ(Events.Responses[0].Body, "");
  EXPECT_TRUE(Events.Sends[1].first);
  EXPECT_EQ(Events.Responses[1].Address, "/next");
}

TEST_F(RestSenderTest, TrustedTestCertificateCarriesTheRequestOverTls) {
  auto secure = StartHttps();
  auto sender = MakeSender(secure->BaseUrl());
  sender->WriteImmediately("/records", rmPOST, R"({"x": 1})");
  ASSERT_TRUE(WaitForResponses(1));
  // Success over TLS is reported as true with an empty message.
  EXPECT_EQ(Events.Sends[0], qMakePair(true, QString()));
  ASSERT_EQ(secure->RequestCount(), 1);
  EXPECT_EQ(secure->Requests()[0].Body, R"({"x": 1})");
}

TEST_F(RestSenderTest, UntrustedCertificateFailsTheRequest) {
  // With the test certificate distrusted the handshake fails, so the server never parses a request
  // and the send is reported as failed.
  DistrustTestCertificate();
  auto secure = StartHttps();
  auto sender = MakeSender(secure->BaseUrl());
  sender->WriteImmediately("/records", rmPOST, "{}");
  ASSERT_TRUE(WaitUntil([&] { return !Events.Sends.isEmpty(); }));
  EXPECT_FALSE(Events.Sends[0].first);
  EXPECT_FALSE(Events.Sends[0].second.isEmpty());
  EXPECT_EQ(secure->RequestCount(), 0);
}

TEST_F(RestSenderTest, FreeingWithRequestsQueuedAndOneInFlightEndsPromptly) {
  Server->SetHandler([](const TLoopbackRequest&) {
    TLoopbackResponse silent;
    silent.NoAnswer = true;
    return silent;
  });
  auto sender = MakeSender(Server->BaseUrl());
  sender->WriteImmediately("/held", rmPOST, "{}");
  // Five normal array writes and one priority write queue behind /held, which the server never
  // answers.
  for (int i = 0; i < 5; ++i) sender->Write("/records", rmPOST, "{}", {}, true);
  sender->WriteImmediately("/later", rmPOST, "{}");
  // Waits until /held is on the wire, so the sender is freed with one request in flight and six
  // queued.
  ASSERT_TRUE(WaitForRequests(1));
  QElapsedTimer freeing;
  freeing.start();
  sender.reset();
  // A bound, not a speed: a sender that waited for its request would take the 5 s time-out.
  EXPECT_LT(freeing.elapsed(), 1000);
  ProcessEventsFor(100);
  // Freeing ends everything silently: the in-flight and queued requests get no report, and none of
  // the queued ones reaches the server.
  EXPECT_TRUE(Events.Sends.isEmpty());
  EXPECT_TRUE(Events.Responses.isEmpty());
  EXPECT_EQ(Server->RequestCount(), 1);
}

TEST_F(RestSenderTest, AHandlerMayFreeItsOwnSender) {
  // Built without MakeSender, so Events records nothing; the send callback counts its reports and
  // frees the sender from inside itself.
  auto sender = std::make_unique<TRESTSender>(Server->BaseUrl());
  int sends = 0;
  sender->SetOnSend([&](bool, const QString&) {
    ++sends;
    sender.reset();
  });
  sender->WriteImmediately("/one", rmPOST, "{}");
  sender->WriteImmediately("/two", rmPOST, "{}");
  ASSERT_TRUE(WaitUntil([&] { return sender == nullptr; }));
  ProcessEventsFor(100);
  // Only the first report ran: freeing the sender inside its callback dropped the report of /two.
  EXPECT_EQ(sends, 1);
}

TEST(RestProxySettings, AnEmptyServerClearsEveryValue) {
  // With a server named, the port and user name are kept as given.
  const TProxySettings full("proxy.local", 3128, "user", "secret");
  EXPECT_EQ(full.ProxyPort, 3128);
  EXPECT_EQ(full.ProxyUserName, "user");
  // An empty server name zeroes the port and clears the user name.
  const TProxySettings noServer("", 3128, "user", "secret");
  EXPECT_EQ(noServer.ProxyPort, 0);
  EXPECT_TRUE(noServer.ProxyUserName.isEmpty());
  TProxySettings assigned = full;
  // Assign copies the cleared values over a full set, so the password goes empty and the port to
  // 0.
  assigned.Assign(noServer);
  EXPECT_TRUE(assigned.ProxyPassword.isEmpty());
  EXPECT_EQ(assigned.ProxyPort, 0);
}

TEST(RestIOTask, AppendJoinsWithCommaAndLineBreakAndArraysGoInBrackets) {
  // The task is built as an array (the first true) with body "1". Append adds "2" after a comma
  // and CR LF, and WireBody wraps the result in brackets only while IsArray is set.
  TRestIOTask task("/records", rmPOST, "1", {}, true, false);
  task.Append("2");
  EXPECT_EQ(task.Body, "1,\r\n2");
  EXPECT_EQ(task.WireBody(), "[1,\r\n2]");
  task.IsArray = false;
  EXPECT_EQ(task.WireBody(), "1,\r\n2");
}

}  // namespace
