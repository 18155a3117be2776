// The exchange's answers as the desk reads them: error bodies in either key
// casing or no JSON at all, statuses mapped onto the desk's, and receipt
// file names that must stay inside their folder.
#include <gtest/gtest.h>

#include "application/uBankExchange.h"
#include "application/uBankServiceLive.h"

// Each case checks both the readable text and the code extracted from the same body. The code is
// found whether its key is PascalCase, camelCase or upper case. A body that is not JSON, is empty,
// or has no code gives an empty code and a text chosen by the HTTP status alone.
TEST(BankExchange, ErrorBodiesBecomeReadableMessages) {
  const struct {
    const char* Name;
    int Status;
    QByteArray Body;
    QString Expected;
    QString Code;
  } cases[] = {
      {"pascal case", 406, R"({"HTTPStatus":406,"ErrorCode":"INVALID_FILE_MASK","ErrorMessage":"mask","MoreInfo":{}})",
       "Имя файла не соответствует маске задачи (HTTP 406, INVALID_FILE_MASK)", "INVALID_FILE_MASK"},
      {"camel case", 401, R"({"httpStatus":401,"errorCode":"ACCOUNT_NOT_FOUND","errorMessage":"x"})",
       "Учётная запись не найдена: проверьте логин и пароль личного кабинета (HTTP 401, ACCOUNT_NOT_FOUND)",
       "ACCOUNT_NOT_FOUND"},
      {"upper keys", 413, R"({"ERRORCODE":"message_quota_excided"})",
       "Превышен допустимый размер сообщения (HTTP 413, message_quota_excided)", "message_quota_excided"},
      {"unknown code: the server's text on one line", 422,
       R"({"ErrorCode":"SOMETHING_NEW","ErrorMessage":"Первая строка\nВторая\r\nстрока"})",
       "Первая строка Вторая строка (HTTP 422, SOMETHING_NEW)", "SOMETHING_NEW"},
      {"gateway page", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
       "Сервер обмена временно недоступен (HTTP 502)", ""},
      {"empty body", 500, "", "Внутренняя ошибка сервера обмена (HTTP 500)", ""},
      {"JSON without a code", 404, "[1,2]", "Адрес не найден на сервере обмена (HTTP 404)", ""},
  };
  // SCOPED_TRACE puts the case name into any failure message, since every case shares the same
  // assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExchangeErrorText(c.Status, c.Body), c.Expected);
    EXPECT_EQ(ExchangeErrorCode(c.Body), c.Code);
  }
  // The desk's translation is asked by the code.
  EXPECT_EQ(ExchangeErrorText(400, R"({"ErrorCode":"FILE_ALLREADY_LOADED"})",
                              [](const QString& AKey, const QString& ADefault) {
                                // The translator is asked for the key made of "msgExchange_" and
                                // the error code, and falls back to the default text. The HTTP
                                // status and code are appended after the translated text.
                                return AKey == "msgExchange_FILE_ALLREADY_LOADED" ? QStringLiteral("loaded") : ADefault;
                              }),
            "loaded (HTTP 400, FILE_ALLREADY_LOADED)");
  // A long server text is cut short.
  EXPECT_LE(ExchangeErrorText(400, "{\"ErrorMessage\":\"" + QByteArray(5000, 'x') + "\"}").size(), 320);
}

TEST(BankExchange, TransientStatusesAreTriedAgain) {
  // Status 0, timeouts, rate limiting and these 5xx statuses count as transient. The client and
  // request errors listed below are final.
  for (const int status : {0, 408, 429, 500, 502, 503, 504}) EXPECT_TRUE(IsTransientStatus(status)) << status;
  for (const int status : {200, 400, 401, 403, 404, 406, 410, 413, 422})
    EXPECT_FALSE(IsTransientStatus(status)) << status;
}

// Mapping ignores case and surrounding spaces, so "REJECTED" gives Rejected and " sent " gives
// Sent, yet "success" keeps its lower-case desk code. An unknown or empty status gives an empty
// code and eoUnknown.
TEST(BankExchange, StatusesMapOntoTheDesks) {
  const struct {
    const char* Status;
    const char* DeskCode;
    TExchangeOutcome Outcome;
  } cases[] = {
      {"draft", "Draft", eoPending},
      {"sent", "Sent", eoPending},
      {"delivered", "Delivered", eoPending},
      {"Processing", "Processing", eoPending},
      {"registered", "Registered", eoSuccess},
      {"success", "success", eoSuccess},
      {"error", "Error", eoFailure},
      {"REJECTED", "Rejected", eoFailure},
      {" sent ", "Sent", eoPending},
      {"answer", "", eoUnknown},
      {"new", "", eoUnknown},
      {"", "", eoUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    const TExchangeStatus status = MapExchangeStatus(QString::fromLatin1(c.Status));
    EXPECT_EQ(status.DeskCode, QString::fromLatin1(c.DeskCode));
    EXPECT_EQ(status.Outcome, c.Outcome);
  }
}

TEST(BankExchange, ReceiptFileNamesStayInTheirFolder) {
  const struct {
    QString Name;
    QString Expected;
  } cases[] = {
      {"status.xml", "status.xml"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "file"},
      {"a\\b:c\nd", "a_b_c_d"},
      {".hidden", "hidden"},
      {"", "file"},
  };
  // Slashes, backslashes, colons and newlines become underscores, then leading dots are dropped,
  // and an empty result becomes "file". For example "../../etc/passwd" becomes ".._.._etc_passwd",
  // then "_.._etc_passwd"; ".." ends up empty and so becomes "file".
  for (const auto& c : cases) EXPECT_EQ(SafeReceiptFileName(c.Name), c.Expected) << c.Name.toStdString();
}

TEST(BankExchange, UploadAddressesStayOnTheAccountsServer) {
  TExchangeSettings settings;
  settings.BaseUrl = "https://portal.example:8443/back/rapi2";
  TExchangeClient client(settings);
  // A relative path is joined onto BaseUrl. An absolute URL passes only when its scheme, host and
  // port all match the base.
  EXPECT_EQ(client.Url("messages"), "https://portal.example:8443/back/rapi2/messages");
  EXPECT_EQ(client.Url("https://portal.example:8443/back/rapi2/messages/1/files/2"),
            "https://portal.example:8443/back/rapi2/messages/1/files/2");
  // The credentials go nowhere else.
  EXPECT_THROW(client.Url("https://elsewhere.example:8443/upload"), EExchangeError);
  // The host matches but the scheme is http instead of https, so the URL is refused.
  EXPECT_THROW(client.Url("http://portal.example:8443/upload"), EExchangeError);
  // Without a port the URL falls back to the default, which differs from 8443, so it is refused.
  EXPECT_THROW(client.Url("https://portal.example/upload"), EExchangeError);
}
