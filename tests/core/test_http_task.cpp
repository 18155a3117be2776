// HTTP requests as tasks, against a real HTTPS server on loopback with a
// certificate of its own.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

#include "src/Common/uHTTPTask.h"
#include "src/Common/uMainThread.h"
#include "support/LoopbackServers.h"
#include "support/TestEnv.h"

namespace {

// Every decoding case in BodiesAreDecoded must produce this same text, whether the body came gzip-
// or deflate-encoded or in a UTF-8 or windows-1251 charset.
const QString cText = QStringLiteral("Ответ сервера: всё в порядке");

// One temporary folder, one generated certificate and one loopback HTTPS server serve every test
// of the suite: SetUpTestSuite builds them once and TearDownTestSuite deletes them, so a test must
// not stop or replace the server.
class HTTPTask : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFolder = new TTempFolder();
    // MakeTestCertificate answers an error text, empty on success; the certificate and key must
    // exist before the server starts, since the server is given their paths.
    const QString error = MakeTestCertificate(FFolder->Path());
    ASSERT_TRUE(error.isEmpty()) << error;
    // The server reads cert.pem and key.pem from the folder and logs to server.log in the same
    // folder.
    FServer =
        new TLoopbackServer("https_server.py", {"--cert", FFolder->File("cert.pem"), "--key", FFolder->File("key.pem")},
                            FFolder->File("server.log"));
  }
  static void TearDownTestSuite() {
    // The server goes first, because its certificate, key and log live in the folder; the pointers
    // are then nulled so that no stale object is left behind.
    delete FServer;
    delete FFolder;
    FServer = nullptr;
    FFolder = nullptr;
  }
  // Each test checks that the shared server started and prints its Error text if not, so a missing
  // server shows up at once instead of as a connection failure later.
  void SetUp() override { ASSERT_TRUE(FServer->Started()) << FServer->Error(); }

  static QString Url(const QString& APath) {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FServer->Port()).arg(APath);
  }
  // A task that trusts the test server's certificate.
  static std::unique_ptr<THTTPTask> Task(const QString& APath, THTTPHeaderMethod AMethod = hhmGet) {
    auto task = std::make_unique<THTTPTask>(Url(APath), AMethod);
    // The CA file is the very certificate the server presents; CertificatesAreVerified shows that
    // without it the same request fails.
    task->SetCAFile(FFolder->File("cert.pem"));
    return task;
  }
  static QJsonObject Json(const THTTPTask& ATask) {
    // A body that is not a JSON object gives an empty QJsonObject, so later lookups yield empty
    // strings rather than throwing.
    return QJsonDocument::fromJson(ATask.ResponseText().toUtf8()).object();
  }

  static inline TTempFolder* FFolder = nullptr;
  static inline TLoopbackServer* FServer = nullptr;
};

}  // namespace

TEST(HTTPForm, BodyAndEncoding) {
  // Blanks around names and values are trimmed, an inner blank becomes '+', an entry without '='
  // is sent as its bare name, and an empty entry is dropped.
  EXPECT_EQ(THTTPTask::FormBody({"a = x y", "b", ""}), "a=x+y&b");
  // Non-ASCII text goes out as percent-encoded UTF-8 and '&' as %26; "=x" keeps its empty name,
  // and "k=a=b" splits at the first '=', so the second becomes %3D.
  EXPECT_EQ(THTTPTask::FormBody({" name = Иван & Co ", "=x", "k=a=b"}),
            "name=%D0%98%D0%B2%D0%B0%D0%BD+%26+Co&=x&k=a%3Db");
  // Letters, digits and "*-._" stay as they are and a blank becomes '+'; '~', '/', '+' and '%' are
  // percent-encoded.
  EXPECT_EQ(THTTPTask::UrlEncode("AZaz09*-._ ~/+%"), "AZaz09*-._+%7E%2F%2B%25");
  // The form setter also names the body's type.
  THTTPTask task("https://127.0.0.1/", hhmPost);
  task.SetPostParams(QStringList{"a=1"});
  EXPECT_EQ(task.ContentType(), "application/x-www-form-urlencoded");
}

// A CR or LF in a header name or value, or in either kind of cookie, throws Exception, so no value
// can start a header line of its own such as X-Forged.
TEST(HTTPForm, HeadersAndCookiesRefuseLineBreaks) {
  THTTPTask task("https://127.0.0.1/");
  EXPECT_THROW(task.AddHeader("X-A", "1\r\nX-Forged: 2"), Exception);
  EXPECT_THROW(task.AddHeader("X-A\nB", "1"), Exception);
  EXPECT_THROW(task.AddCookie("https://127.0.0.1/", "a=1\nb=2"), Exception);
  EXPECT_THROW(task.AddClientCookie("a=1\r\nX: y"), Exception);
}

// The body is decoded by the answer's charset and content encoding; with a
// stream, the stream keeps the body as sent and is rewound.
TEST_F(HTTPTask, BodiesAreDecoded) {
  // StreamStart is the expected first bytes of the stream, which holds the body as it came over
  // the wire, before decoding.
  const struct {
    const char* Path;
    bool AskGzip;
    bool Stream;
    QByteArray StreamStart;
  } cases[] = {
      {"/gzip", true, true, "\x1f\x8b"},
      {"/gzip", true, false, ""},
      {"/deflate", false, true, "\x78"},
      {"/text?charset=utf-8", false, false, ""},
      {"/text?charset=windows-1251", false, true, "\xce"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    auto task = Task(c.Path);
    if (c.AskGzip) task->AddHeader("Accept-Encoding", "gzip");
    // Each case gets its own buffer, opened read-write so the task can write it and then rewind
    // it; it is attached only when c.Stream is set.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    if (c.Stream) task->SetResponseStream(&stream);
    task->Execute();
    EXPECT_EQ(task->CompletionReason(), crDone) << task->Message();
    EXPECT_EQ(task->ResponseCode(), 200);
    // With a stream attached, ResponseText still gives the decoded text.
    EXPECT_EQ(task->ResponseText(), cText);
    if (c.Stream) {
      // Position 0 shows the task rewound the stream after writing, so a caller can read it from
      // the start.
      EXPECT_EQ(stream.pos(), 0);
      EXPECT_TRUE(stream.data().startsWith(c.StreamStart)) << stream.data().toHex().toStdString();
    }
  }
}

// A 404 still completes with crDone: an HTTP error status is a result, not a task error, and its
// body can still be read as text.
TEST_F(HTTPTask, ErrorStatusIsAResult) {
  auto task = Task("/missing");
  task->Execute();
  EXPECT_EQ(task->CompletionReason(), crDone) << task->Message();
  EXPECT_EQ(task->ResponseCode(), 404);
  EXPECT_EQ(task->ResponseText(), "Нет такой страницы");
}

TEST_F(HTTPTask, RedirectsAreFollowedWithTheirCookies) {
  // The chain counts down from /redirect/3 to /redirect/0, which answers "arrived", so three
  // redirects are followed and EffectiveUrl names the last address.
  auto task = Task("/redirect/3");
  task->Execute();
  EXPECT_EQ(task->ResponseCode(), 200);
  EXPECT_EQ(task->ResponseText(), "arrived");
  EXPECT_TRUE(task->EffectiveUrl().endsWith("/redirect/0")) << task->EffectiveUrl();

  // A cookie set by a redirecting answer goes with the next request, and
  // the task keeps it for its next run.
  task->SetRequest(Url("/set-cookie"), hhmGet);
  // SetRequest reuses the same task, and with it the cookies it has collected; the echoed text
  // shows the cookie from the redirecting answer reached the next request.
  task->Execute();
  EXPECT_EQ(task->ResponseText(), "session=abc123");
  task->SetRequest(Url("/cookies"), hhmGet);
  // A second run on the same task still sends the cookie.
  task->Execute();
  EXPECT_EQ(task->ResponseText(), "session=abc123");

  // In a fresh task only the cookie given for this server's address and the client cookie reach
  // /cookies, in that order; the cookie for other.example is not sent.
  auto given = Task("/cookies");
  given->AddCookie(Url("/"), "pre=1; Path=/");
  given->AddCookie("https://other.example/", "foreign=1");
  given->AddClientCookie("client=2");
  given->Execute();
  EXPECT_EQ(given->ResponseText(), "pre=1; client=2");
}

TEST_F(HTTPTask, EveryMethodSendsItsBody) {
  const struct {
    THTTPHeaderMethod Method;
    const char* Name;
    // Body is null for GET and DELETE, so no body and no content type are sent, and the echo
    // reports empty strings for both.
    std::function<void(THTTPTask&)> Body;
    const char* Sent;
    const char* ContentType;
  } cases[] = {
      {hhmGet, "GET", nullptr, "", ""},
      {hhmPost, "POST",
       [](THTTPTask& t) {
         // This is the same list as in HTTPForm, so the body sent is "a=x+y&b" with the form
         // content type.
         t.SetPostParams(QStringList{"a = x y", "b", ""});
       },
       "a=x+y&b", "application/x-www-form-urlencoded"},
      {hhmPut, "PUT",
       [](THTTPTask& t) {
         // The text overload sends the string as UTF-8, which is why the echoed body decoded with
         // fromUtf8 compares equal; its content type has to be named separately.
         t.SetPostParams(QStringLiteral("{\"name\":\"Фонд\"}"));
         t.SetContentType("application/json");
       },
       "{\"name\":\"Фонд\"}", "application/json"},
      {hhmPatch, "PATCH",
       [](THTTPTask& t) {
         // The stream overload takes ownership of the buffer through the unique_ptr and sends its
         // bytes as the body.
         auto body = std::make_unique<QBuffer>();
         body->setData("raw body");
         t.SetPostParams(std::move(body));
         t.SetContentType("text/plain");
       },
       "raw body", "text/plain"},
      {hhmDelete, "DELETE", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto task = Task("/echo", c.Method);
    // The echo reports this header back as "custom", which shows that added headers go out with
    // every method.
    task->AddHeader("X-Desk", "desk");
    if (c.Body) c.Body(*task);
    task->Execute();
    ASSERT_EQ(task->CompletionReason(), crDone) << task->Message();
    const QJsonObject answer = Json(*task);
    EXPECT_EQ(answer["method"].toString(), c.Name);
    EXPECT_EQ(answer["body"].toString(), QString::fromUtf8(c.Sent));
    EXPECT_EQ(answer["contentType"].toString(), c.ContentType);
    EXPECT_EQ(answer["custom"].toString(), "desk");
    // Each request carries THTTPTask::cUserAgent as its User-Agent.
    EXPECT_EQ(answer["userAgent"].toString(), THTTPTask::cUserAgent);
  }
}

TEST_F(HTTPTask, CertificatesAreVerified) {
  // No CA file is set, so the server's own certificate is not trusted; the task ends with crError,
  // a message naming the certificate, and no response text.
  THTTPTask unknown(Url("/text"));
  unknown.Execute();
  EXPECT_EQ(unknown.CompletionReason(), crError);
  EXPECT_TRUE(unknown.Message().contains("certificate", Qt::CaseInsensitive)) << unknown.Message();
  EXPECT_EQ(unknown.ResponseText(), "");

  auto trusted = Task("/text");
  trusted->Execute();
  EXPECT_EQ(trusted->CompletionReason(), crDone) << trusted->Message();
  // A CA file that cannot be read trusts nothing.
  THTTPTask broken(Url("/text"));
  // A CA file that cannot be read makes the request fail as well; it does not go ahead without a
  // trusted certificate.
  broken.SetCAFile(FFolder->File("missing.pem"));
  broken.Execute();
  EXPECT_EQ(broken.CompletionReason(), crError);
}

// The limit is inclusive: exactly 100000 bytes passes and 100001 fails. Without a Content-Length
// the limit still holds while reading, and /bomb shows it counts bytes after inflating.
TEST_F(HTTPTask, LargeResponsesAreRefused) {
  const struct {
    const char* Path;
    TCompletionReason Reason;
  } cases[] = {
      {"/big?size=100000", crDone},
      {"/big?size=100001", crError},
      {"/big?size=3000000&nolength", crError},
      {"/bomb", crError},  // small on the wire, a megabyte once inflated
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    auto task = Task(c.Path);
    task->SetMaxResponseSize(100000);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    task->SetResponseStream(&stream);
    task->Execute();
    EXPECT_EQ(task->CompletionReason(), c.Reason) << task->Message();
    if (c.Reason == crError) {
      EXPECT_EQ(task->Message(), "The response is larger than 100000 bytes");
      // The stream never holds more than the limit, so the size is checked before data past it is
      // written.
      EXPECT_LE(stream.size(), 100000);
    }
  }
}

TEST_F(HTTPTask, AStalledTransferTimesOut) {
  auto task = Task("/stall");
  // With a one-second stall timeout the task must end in an error with a message well inside ten
  // seconds; the wide bound leaves room for slow machines.
  task->SetStallTimeout(std::chrono::seconds(1));
  QElapsedTimer timer;
  timer.start();
  task->Execute();
  EXPECT_EQ(task->CompletionReason(), crError);
  EXPECT_FALSE(task->Message().isEmpty());
  EXPECT_LT(timer.elapsed(), 10000);
}

// Progress comes on the main thread; a shared token cancels the download at
// the next progress event.
TEST_F(HTTPTask, ADownloadReportsProgressAndStopsWhenCancelled) {
  // ExecuteAsync needs the task engine running; StopTaskEngine comes only after the wait below.
  StartTaskEngine();
  auto token = std::make_shared<TCancellationToken>();
  // Four million bytes in 16384-byte chunks sent 0.02 s apart make about 245 chunks, about five
  // seconds, so the cancel at 50000 bytes comes long before the end.
  auto task = Task("/slow?total=4000000&chunk=16384&delay=0.02");
  std::atomic<int> completions{0};
  uint32_t lastProgress = 0, lastMax = 0;
  bool onMain = true;
  task->ExecuteAsync(
      token,
      [&](TTask* t) {
        // Records whether every progress callback ran on the main thread, not just the last one.
        onMain = onMain && MainThread().IsMainThread();
        lastProgress = t->Progress();
        lastMax = t->Max();
        // Progress counts bytes against Max, which is the announced length of 4000000; cancelling
        // through the shared token stops the download at the next progress event.
        if (t->Progress() > 50000) token->Cancel();
      },
      [&](TTask*) { ++completions; });
  // Waits on the main thread until the task is no longer held, with a limit of 20 seconds.
  EXPECT_TRUE(MainThread().WaitUntil([&] { return !task->IsHeld(); }, std::chrono::milliseconds(5),
                                     std::chrono::milliseconds(20000)));
  StopTaskEngine();
  EXPECT_EQ(task->CompletionReason(), crCancelled) << task->Message();
  // A cancelled task still calls its completion callback, and calls it exactly once.
  EXPECT_EQ(completions.load(), 1);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(lastMax, 4000000u);
  EXPECT_GT(lastProgress, 50000u);
  EXPECT_LT(lastProgress, 4000000u);

  // Without a length the expected size is 200000.
  auto unknown = Task("/big?size=1000&nolength");
  // Execute runs synchronously here, with no token and only a progress callback.
  uint32_t max = 0;
  unknown->Execute(nullptr, [&](TTask* t) { max = t->Max(); });
  // Without a Content-Length, Max reports cUnknownSize instead of an actual length.
  EXPECT_EQ(max, THTTPTask::cUnknownSize);
  EXPECT_EQ(unknown->CompletionReason(), crDone);
}
