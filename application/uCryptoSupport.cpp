// The engine API is deprecated in OpenSSL 3, but the GOST algorithms of this
// system come only as an engine.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "application/uCryptoSupport.h"

#include <fcntl.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifndef CORVALIS_GOST_ENGINE
#define CORVALIS_GOST_ENGINE "/usr/lib/x86_64-linux-gnu/engines-3/gost.so"
#endif

namespace crypto {

namespace {

ENGINE* LoadGostEngine() {
  // By id first: OpenSSL finds "gost" in its own engine folder (or in
  // OPENSSL_ENGINES); the dynamic loader with our build-time path is the
  // fallback. Neither reads a configuration file.
  ENGINE* engine = ENGINE_by_id("gost");
  if (engine == nullptr) {
    ERR_clear_error();
    engine = ENGINE_by_id("dynamic");
    if (engine != nullptr &&
        (!ENGINE_ctrl_cmd_string(engine, "SO_PATH", CORVALIS_GOST_ENGINE, 0) ||
         !ENGINE_ctrl_cmd_string(engine, "ID", "gost", 0) || !ENGINE_ctrl_cmd_string(engine, "LOAD", nullptr, 0))) {
      ENGINE_free(engine);
      engine = nullptr;
    }
  }
  if (engine == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  if (!ENGINE_init(engine)) {
    ENGINE_free(engine);
    ERR_clear_error();
    return nullptr;
  }
  // Its digests, ciphers and key methods become what OpenSSL finds by name;
  // the functional reference stays for the life of the process.
  ENGINE_set_default(engine, ENGINE_METHOD_ALL);
  ENGINE_free(engine);
  ERR_clear_error();
  return engine;
}

int PassphraseCallback(char* ABuffer, int ASize, int /*ARwflag*/, void* AUserData) {
  const auto* passphrase = static_cast<const QByteArray*>(AUserData);
  if (passphrase == nullptr || passphrase->size() > ASize) return -1;
  std::memcpy(ABuffer, passphrase->constData(), static_cast<size_t>(passphrase->size()));
  return static_cast<int>(passphrase->size());
}

}  // namespace

bool GostEngineLoaded() {
  static ENGINE* const engine = LoadGostEngine();
  return engine != nullptr;
}

QString TakeOpenSSLErrors() {
  QStringList parts;
  char text[256];
  while (unsigned long code = ERR_get_error()) {
    ERR_error_string_n(code, text, sizeof text);
    parts << QString::fromLatin1(text);
  }
  return parts.join(QStringLiteral("; "));
}

TX509 LoadCertificate(const QString& AFileName) {
  TBio bio(BIO_new_file(QFile::encodeName(AFileName).constData(), "rb"));
  if (!bio) return nullptr;
  return TX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

TKey LoadPrivateKey(const QString& AFileName, const QByteArray& APassphrase) {
  GostEngineLoaded();
  TBio bio(BIO_new_file(QFile::encodeName(AFileName).constData(), "rb"));
  if (!bio) return nullptr;
  QByteArray passphrase = APassphrase;
  TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, PassphraseCallback, &passphrase));
  OPENSSL_cleanse(passphrase.data(), static_cast<size_t>(passphrase.size()));
  return key;
}

bool IsGostKey(const EVP_PKEY* AKey) {
  switch (EVP_PKEY_get_base_id(AKey)) {
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512:
      return true;
    default:
      return false;
  }
}

TAtomicOutput::TAtomicOutput(const QString& AFileName) : FFileName(AFileName) {
  const QFileInfo info(AFileName);
  QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
  // mkstemp creates the name exclusively (never through a link) and 0600.
  FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (FFd < 0) {
    FError = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  FTempName = QFile::decodeName(pattern);
}

TAtomicOutput::~TAtomicOutput() {
  Discard();
}

void TAtomicOutput::Discard() {
  if (FFd < 0) return;
  ::close(FFd);
  FFd = -1;
  ::unlink(QFile::encodeName(FTempName).constData());
}

bool TAtomicOutput::Write(const char* AData, qsizetype ASize) {
  if (FFd < 0) return false;
  while (ASize > 0) {
    const ssize_t written = ::write(FFd, AData, static_cast<size_t>(ASize));
    if (written < 0) {
      if (errno == EINTR) continue;
      FError = QString::fromLocal8Bit(std::strerror(errno));
      Discard();
      return false;
    }
    AData += written;
    ASize -= written;
  }
  return true;
}

bool TAtomicOutput::Commit() {
  if (FFd < 0) return false;
  // rename() replaces a link at the final name instead of writing through it.
  if (::fdatasync(FFd) != 0 || ::close(FFd) != 0) {
    FError = QString::fromLocal8Bit(std::strerror(errno));
    FFd = -1;
    ::unlink(QFile::encodeName(FTempName).constData());
    return false;
  }
  FFd = -1;
  if (::rename(QFile::encodeName(FTempName).constData(), QFile::encodeName(FFileName).constData()) != 0) {
    FError = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(QFile::encodeName(FTempName).constData());
    return false;
  }
  return true;
}

QByteArray BioBytes(BIO* ABio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(ABio, &data);
  return size > 0 ? QByteArray(data, static_cast<qsizetype>(size)) : QByteArray();
}

}  // namespace crypto
