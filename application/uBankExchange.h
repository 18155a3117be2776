#pragma once

// The regulator's exchange over HTTPS: its error bodies turned into readable
// messages, its statuses onto the desk's, and one client that carries the
// account's credentials and retries what may succeed on a second try.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <functional>

#include "src/Platform/uException.h"

// A text of the desk: the translation of AKey, ADefault when there is none.
using TExchangeTranslate = std::function<QString(const QString& AKey, const QString& ADefault)>;

// The value under AKey compared without regard to case: the exchange writes
// "ErrorCode" in some answers and "errorCode" in others.
QJsonValue JsonField(const QJsonObject& AObject, const QString& AKey);
QString JsonText(const QJsonObject& AObject, const QString& AKey);

// What an HTTP status with its body tells the user, in Russian: the text of
// the exchange's error code when the body carries a known one, the server's
// own message otherwise (one line, cut short), and a plain description of
// the status for a body that is no JSON (a gateway's HTML page).
QString ExchangeErrorText(int AHttpStatus, const QByteArray& ABody, const TExchangeTranslate& ATranslate = nullptr);
// The error code of an error body ("" when there is none).
QString ExchangeErrorCode(const QByteArray& ABody);

// Worth asking again later: no answer at all (0), a time-out, throttling or
// a server's failure.
bool IsTransientStatus(int AHttpStatus);

// What an exchange status means for a report on the desk.
enum TExchangeOutcome { eoPending, eoSuccess, eoFailure, eoUnknown };
struct TExchangeStatus {
  QString DeskCode;  // the code of the "BankStatuses" record, "" for an unknown status
  TExchangeOutcome Outcome = eoUnknown;
};
TExchangeStatus MapExchangeStatus(const QString& AStatus);

// A failed request: the readable text, the HTTP status (0 when no answer
// came), the exchange's error code, and whether trying again may help.
class EExchangeError : public Exception {
 public:
  EExchangeError(const QString& AMessage, int AHttpStatus, const QString& ACode, bool ATransient)
      : Exception(AMessage), FHttpStatus(AHttpStatus), FCode(ACode), FTransient(ATransient) {}
  int HttpStatus() const { return FHttpStatus; }
  const QString& Code() const { return FCode; }
  bool Transient() const { return FTransient; }

 private:
  int FHttpStatus;
  QString FCode;
  bool FTransient;
};

struct TExchangeSettings {
  QString BaseUrl;  // ".../back/rapi2/"
  QString Login;
  QString Password;
  QString CAFile;  // trusted besides the system's store; may be empty
  std::chrono::seconds Timeout{60};
  int Retries = 3;                             // further attempts of a transient failure
  std::chrono::milliseconds RetryDelay{2000};  // grows with each attempt
};

struct TExchangeResponse {
  int Status = 0;
  QByteArray Body;
  QString TotalPages;  // the header "EPVV-TotalPages" of a list
  QJsonValue Json() const;
};

class TExchangeClient {
 public:
  enum TMethod { emGet, emPost, emPut, emDelete };
  // AStopped, when given, ends the waits between attempts early.
  explicit TExchangeClient(TExchangeSettings ASettings, std::function<bool()> AStopped = nullptr,
                           TExchangeTranslate ATranslate = nullptr);

  // APath relative to the base address, or a whole address of the same
  // server. Answers 2xx; raises EExchangeError otherwise. A transient
  // failure is tried again (the settings' retries, with a growing pause)
  // when ARetry, else raised at once, as for a create whose first attempt
  // may have reached the server.
  TExchangeResponse Request(TMethod AMethod, const QString& APath, const QByteArray& ABody = QByteArray(),
                            const QByteArray& AContentType = QByteArray(),
                            const QList<QPair<QString, QString>>& AHeaders = {}, bool ARetry = true);
  // One attempt, whatever its status; raises EExchangeError only when no
  // answer came.
  TExchangeResponse Send(TMethod AMethod, const QString& APath, const QByteArray& ABody, const QByteArray& AContentType,
                         const QList<QPair<QString, QString>>& AHeaders);
  QString Url(const QString& APath) const;
  // The pause before attempt AAttempt (1 = the first repeat).
  void Pause(int AAttempt) const;
  const TExchangeSettings& Settings() const { return FSettings; }
  QString Text(const char* AKey, const char* ADefault) const;

 private:
  TExchangeSettings FSettings;
  std::function<bool()> FStopped;
  TExchangeTranslate FTranslate;
};
