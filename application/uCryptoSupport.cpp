// The engine API is deprecated in OpenSSL 3, but the GOST algorithms of this
// system come only as an engine.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "application/uCryptoSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <limits>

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

namespace {

// This host, in the names of temporaries: a folder shared between hosts
// holds others' too, whose process IDs mean nothing here.
const QString& HostTag() {
  static const QString tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) name[0] = 0;
    // FNV-1a: the same on every start, unlike qHash.
    quint32 hash = 2166136261u;
    for (const char* c = name; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
  }();
  return tag;
}

// Removes the temporaries of AFileName that a process of this host which is
// gone (killed while writing) left behind. Only plain files are removed, and
// a link is removed itself, never followed.
void RemoveStaleTemporaries(const QString& AFileName) {
  const QFileInfo info(AFileName);
  const QString prefix = QFileInfo(TAtomicOutput::TempPrefix(AFileName, 0)).fileName().chopped(2);  // up to the ID
  DIR* folder = ::opendir(QFile::encodeName(info.absolutePath()).constData());
  if (!folder) return;
  while (const dirent* entry = ::readdir(folder)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!name.startsWith(prefix)) continue;
    const qsizetype dot = name.indexOf(QLatin1Char('.'), prefix.size());
    bool ok = false;
    const qint64 pid = dot > prefix.size() ? name.mid(prefix.size(), dot - prefix.size()).toLongLong(&ok) : 0;
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const QByteArray path = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + name);
    struct stat status;
    if (::lstat(path.constData(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
      ::unlink(path.constData());
  }
  ::closedir(folder);
}

}  // namespace

QString TAtomicOutput::TempPrefix(const QString& AFileName, qint64 AProcessID) {
  const QFileInfo info(AFileName);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".~") + HostTag() +
         QLatin1Char('-') + QString::number(AProcessID) + QLatin1Char('.');
}

TAtomicOutput::TAtomicOutput(const QString& AFileName) : FFileName(AFileName) {
  RemoveStaleTemporaries(AFileName);
  QByteArray pattern = QFile::encodeName(TempPrefix(AFileName, ::getpid())) + "XXXXXX";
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
