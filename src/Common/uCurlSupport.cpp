/*
 * Holds the libcurl set-up that transfers share: one global init per process, setopt codes turned
 * into exceptions, error text for failed transfers, and peer checks. CurlVerifyPeers can add one
 * PEM file of authorities. It registers a callback that curl runs with each new connection's
 * OpenSSL context, and the callback loads that file into the context's store.
 */
#include "src/Common/uCurlSupport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

#include "src/Platform/uException.h"

namespace {

// Adds the extra authority to the store curl has loaded from the system.
CURLcode AddExtraAuthority(CURL*, void* ASslContext, void* AExtraCAFile) {
  const auto* path = static_cast<const QByteArray*>(AExtraCAFile);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ASslContext));
  // A missing store or an unreadable file both answer CURLE_SSL_CACERT_BADFILE, and curl then
  // fails the connection.
  if (store == nullptr || X509_STORE_load_file(store, path->constData()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

void CurlGlobalInit() {
  static std::once_flag once;
  // call_once makes any other first caller wait until curl_global_init has run.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlCheck(int ACode, const char* AWhat) {
  if (ACode != CURLE_OK)
    throw Exception(QStringLiteral("%1: %2").arg(QLatin1String(AWhat),
                                                 QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(ACode)))));
}

QString CurlErrorText(int ACode, const char* AErrorBuffer) {
  // A null or blank buffer falls back to curl's generic text for the code.
  QString text = AErrorBuffer ? QString::fromUtf8(AErrorBuffer).trimmed() : QString();
  if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(ACode)));
  return text;
}

void CurlVerifyPeers(CURL* ACurl, const QByteArray* AExtraCAFile) {
  CurlCheck(curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  CurlCheck(curl_easy_setopt(ACurl, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  if (AExtraCAFile == nullptr || AExtraCAFile->isEmpty()) return;
  // The store with the extra authority must not be cached for later handles.
  curl_easy_setopt(ACurl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  CurlCheck(curl_easy_setopt(ACurl, CURLOPT_SSL_CTX_FUNCTION, &AddExtraAuthority), "SSL_CTX_FUNCTION");
  CurlCheck(curl_easy_setopt(ACurl, CURLOPT_SSL_CTX_DATA, AExtraCAFile), "SSL_CTX_DATA");
}
