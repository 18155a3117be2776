#pragma once

// What the HTTP and SMTP tasks share over libcurl: the process-wide set-up,
// certificate checks, and the guard that keeps C++ exceptions out of curl's
// C callbacks.

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

typedef void CURL;

// Sets libcurl up for the process, once; any thread may call it first.
void CurlGlobalInit();

// Peer and host names are verified against the system's trust store and,
// when AExtraCAFile (kept alive by the caller for the handle's life) is not
// empty, the certificates of that PEM file as well: a company's own server
// signed by its own authority is trusted without trusting it for everything
// else. Raises when curl refuses an option.
void CurlVerifyPeers(CURL* ACurl, const QByteArray* AExtraCAFile);

// Raises an Exception when ACode is not CURLE_OK (setopt calls).
void CurlCheck(int ACode, const char* AWhat);

// The text of a failed transfer: curl's own detail when it wrote one, its
// generic text otherwise.
QString CurlErrorText(int ACode, const char* AErrorBuffer);

// A C callback runs C++ through this: an exception is kept for the caller
// (which raises it again after curl returned) and the callback answers
// AFailure so that curl stops.
class TCurlCallbackGuard {
 public:
  template <typename TResult, typename TProc>
  TResult Run(TResult AFailure, TProc&& AProc) noexcept {
    if (FError) return AFailure;
    try {
      return AProc();
    } catch (...) {
      FError = std::current_exception();
      return AFailure;
    }
  }
  void Reset() { FError = nullptr; }
  void RethrowIfFailed() {
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  std::exception_ptr FError;
};
