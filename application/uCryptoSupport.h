#pragma once

// What the crypto service and the profile maker share over OpenSSL: the GOST
// engine, owning handles, PEM loading and an output file that appears only
// when complete.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace crypto {

struct TBioFree {
  void operator()(BIO* ABio) const { BIO_free_all(ABio); }
};
struct TX509Free {
  void operator()(X509* ACert) const { X509_free(ACert); }
};
struct TKeyFree {
  void operator()(EVP_PKEY* AKey) const { EVP_PKEY_free(AKey); }
};
struct TCMSFree {
  void operator()(CMS_ContentInfo* ACms) const { CMS_ContentInfo_free(ACms); }
};
struct TCertStackFree {
  void operator()(STACK_OF(X509) * AStack) const { sk_X509_pop_free(AStack, X509_free); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;
using TX509 = std::unique_ptr<X509, TX509Free>;
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCMS = std::unique_ptr<CMS_ContentInfo, TCMSFree>;
using TCertStack = std::unique_ptr<STACK_OF(X509), TCertStackFree>;

// Loads the GOST engine once per process and makes it the default for its
// algorithms; false when it cannot be loaded. Safe from any thread; does not
// rely on openssl.cnf.
bool GostEngineLoaded();

// Takes and clears OpenSSL's error queue of this thread as one text.
QString TakeOpenSSLErrors();

// A readable certificate, or null.
TX509 LoadCertificate(const QString& AFileName);
// A private key, or null (the reason is left in the error queue). The
// passphrase is only handed to OpenSSL's callback.
TKey LoadPrivateKey(const QString& AFileName, const QByteArray& APassphrase);

// True for GOST R 34.10-2001/2012 keys.
bool IsGostKey(const EVP_PKEY* AKey);

// An output written into an owner-only temporary file beside its final name
// and renamed over it by Commit(); dropped without trace otherwise. Neither
// the temporary name nor the final one is followed when it is a link. The
// temporary is hidden and names its host and process, so that the next
// output to the same name removes what a killed process left.
class TAtomicOutput {
 public:
  explicit TAtomicOutput(const QString& AFileName);
  // What the temporaries of AFileName written by process AProcessID of this
  // host begin with; six random characters follow.
  static QString TempPrefix(const QString& AFileName, qint64 AProcessID);
  ~TAtomicOutput();
  TAtomicOutput(const TAtomicOutput&) = delete;
  TAtomicOutput& operator=(const TAtomicOutput&) = delete;

  // Empty when the temporary file could not be created.
  bool IsOpen() const { return FFd >= 0; }
  const QString& TempName() const { return FTempName; }
  // Appends; false on a write error.
  bool Write(const char* AData, qsizetype ASize);
  bool Write(const QByteArray& ABytes) { return Write(ABytes.constData(), ABytes.size()); }
  // Flushes to disk and renames; false (temporary removed) on failure.
  bool Commit();
  // The errno text of the last failure.
  const QString& Error() const { return FError; }

 private:
  void Discard();
  QString FFileName;
  QString FTempName;
  QString FError;
  int FFd = -1;
};

// The bytes of a memory BIO.
QByteArray BioBytes(BIO* ABio);

}  // namespace crypto
