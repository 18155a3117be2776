#pragma once

// One HTTP request as a task: the body of the answer is kept as text (and,
// for a GET, written to a caller's stream as it arrives). Error statuses are
// results, not failures.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>

#include "src/Common/uCurlSupport.h"
#include "src/Common/uTask.h"

enum THTTPHeaderMethod { hhmGet = 0, hhmPost = 1, hhmPut = 2, hhmDelete = 3, hhmPatch = 4 };

class THTTPTask : public TTask {
 public:
  static constexpr const char* cUserAgent =
      "Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/41.0.2224.3 Safari/537.36";
  // The expected size of a transfer whose size the server did not tell.
  static constexpr uint32_t cUnknownSize = 200000;
  static constexpr qint64 cDefaultMaxResponseSize = 64LL * 1024 * 1024;

  explicit THTTPTask(const QString& ARequest, THTTPHeaderMethod AMethod = hhmGet);
  ~THTTPTask() override;

  void SetRequest(const QString& ARequest, THTTPHeaderMethod AMethod);
  // A custom request header; line breaks in it are refused.
  void AddHeader(const QString& AName, const QString& AValue);
  // A cookie as a server at AHost (a URI or a bare host) would have set it:
  // "name=value" with its attributes ("; path=/; secure; domain=...").
  void AddCookie(const QString& AHost, const QString& ACookie);
  // "name=value" sent with every request of this task, whatever the host.
  void AddClientCookie(const QString& ACookie);
  // The text in AEncoding (a codec name) as body; an empty text gives none.
  void SetPostParams(const QString& AText, const QByteArray& AEncoding = "UTF-8");
  // An "application/x-www-form-urlencoded" body of "name=value" lines.
  void SetPostParams(const QStringList& AStrings);
  // The stream's content as body; the task owns it from now on.
  void SetPostParams(std::unique_ptr<QIODevice> AContent);

  QString ResponseText() const { return FResponseText; }
  // The body as received (decompressed), when it was not written to a
  // stream: for answers that are bytes, or text in an undeclared encoding.
  const QByteArray& ResponseBody() const { return FResponseBody; }
  int ResponseCode() const { return FResponseCode; }
  // Not owned. A GET writes the body (as sent, still compressed when the
  // server compressed it) into it, then rewinds it.
  QIODevice* ResponseStream() const { return FResponseStream; }
  void SetResponseStream(QIODevice* AStream) { FResponseStream = AStream; }
  QString ContentType() const { return FContentType; }
  void SetContentType(const QString& AContentType) { FContentType = AContentType; }
  // A header of the last response (after redirects); empty when absent.
  QString ResponseHeader(const QString& AName) const;
  // The address the last response came from.
  QString EffectiveUrl() const { return FEffectiveUrl; }

  // Certificates of this PEM file are trusted besides the system's.
  void SetCAFile(const QString& APath) { FCAFile = APath.toLocal8Bit(); }
  // A body (as received, and once decompressed) larger than this is
  // refused: the task ends with an error.
  void SetMaxResponseSize(qint64 ABytes) { FMaxResponseSize = ABytes; }
  qint64 MaxResponseSize() const { return FMaxResponseSize; }
  void SetConnectTimeout(std::chrono::milliseconds ATimeout) { FConnectTimeout = ATimeout; }
  // A transfer that moves no byte for this long ends with an error.
  void SetStallTimeout(std::chrono::seconds ATimeout) { FStallTimeout = ATimeout; }

  // Form encoding: a space is "+", letters, digits and "*-._" stay, every
  // other byte of the UTF-8 form is "%XX".
  static QByteArray UrlEncode(const QString& AText);
  // The form body of SetPostParams(AStrings).
  static QByteArray FormBody(const QStringList& AStrings);

 protected:
  void DoExecute() override;

 private:
  struct TTransfer;
  static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* ATask);
  static size_t OnBody(char* AData, size_t ASize, size_t ACount, void* ATask);
  static int OnProgress(void* ATask, int64_t ADownloadTotal, int64_t ADownloaded, int64_t AUploadTotal,
                        int64_t AUploaded);
  size_t TakeHeader(const QByteArray& ALine);
  size_t TakeBody(const char* AData, size_t ASize);
  int TakeProgress(int64_t ATotal, int64_t ANow);
  void Configure(TTransfer& ATransfer);
  QString DecodeBody(const QByteArray& ABody, QByteArray* AInflated = nullptr) const;

  THTTPHeaderMethod FMethod = hhmGet;
  QString FRequestUrl;
  std::unique_ptr<QIODevice> FPostParams;
  QString FResponseText;
  QByteArray FResponseBody;
  int FResponseCode = 0;
  QIODevice* FResponseStream = nullptr;
  CURL* FHTTPClient = nullptr;
  uint64_t FTotalBytes = 0;

  QString FContentType;
  QList<QPair<QByteArray, QByteArray>> FHeaders;
  QStringList FClientCookies;
  QByteArray FCAFile;
  qint64 FMaxResponseSize = cDefaultMaxResponseSize;
  std::chrono::milliseconds FConnectTimeout{30000};
  std::chrono::seconds FStallTimeout{60};

  // What the run in progress has received.
  TCurlCallbackGuard FGuard;
  QList<QPair<QByteArray, QByteArray>> FResponseHeaders;
  QByteArray FBody;
  qint64 FReceived = 0;
  qint64 FStreamStart = 0;
  bool FSkipBody = false;
  bool FTooLarge = false;
  bool FCancelledByUser = false;
  int64_t FLastReported = -1;
  QString FEffectiveUrl;
};
