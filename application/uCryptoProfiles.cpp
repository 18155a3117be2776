/*
 * Reads and creates crypto profiles, which are INI files in one folder whose [Profile] section
 * names certificates, key, recipients, flags and algorithms. TCryptoProfileStore lists the
 * readable *.ini files and parses the first one whose base name matches the requested name,
 * ignoring case; relative paths are resolved against the folder. CreateCryptoProfile generates
 * self-signed key and certificate pairs (our own, and optionally a bank pair) and writes a profile
 * that uses them with relative names. Each file is written through TAtomicOutput, and the buffers
 * holding keys or the passphrase are cleansed afterwards.
 */
#include "application/uCryptoProfiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "application/uCryptoSupport.h"
#include "src/Platform/uException.h"
#include "src/Platform/uIniFile.h"

namespace {

const QString cSection = QStringLiteral("Profile");

// An empty path stays empty, so the profile checks see a missing name rather than the folder
// itself.
QString ResolvePath(const QString& AFolder, const QString& APath) {
  if (APath.isEmpty() || QDir::isAbsolutePath(APath)) return APath;
  return QDir(AFolder).filePath(APath);
}

// For example, "a.pem; ;b.pem" gives ["a.pem", "b.pem"].
QStringList SplitList(const QString& AText) {
  QStringList result;
  for (const QString& item : AText.split(QLatin1Char(';'))) {
    const QString name = item.trimmed();
    if (!name.isEmpty()) result << name;
  }
  return result;
}

// Only "1" and "true" in any case count as set; "yes" does not.
bool ReadFlag(const QString& AValue) {
  const QString value = AValue.trimmed();
  return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList TCryptoProfileStore::ProfileFiles() const {
  // Sorting by name makes FindProfile pick the first file in name order when several names differ
  // only in case.
  return QDir(FFolder).entryList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable, QDir::Name);
}

void TCryptoProfileStore::EnumProfiles(QStringList& AList) const {
  // completeBaseName drops only the last suffix: "bank.v2.ini" gives "bank.v2".
  for (const QString& file : ProfileFiles()) AList << QFileInfo(file).completeBaseName();
}

std::optional<TCryptoProfile> TCryptoProfileStore::FindProfile(const QString& AName) const {
  for (const QString& file : ProfileFiles()) {
    const QString name = QFileInfo(file).completeBaseName();
    if (name.compare(AName, Qt::CaseInsensitive) != 0) continue;
    TCryptoProfile profile;
    profile.Name = name;
    profile.FileName = QDir(FFolder).filePath(file);
    const TIniDocument ini = TIniFile(profile.FileName).Load();
    const auto read = [&ini](const char* AKey) {
      return ini.ReadString(cSection, QLatin1String(AKey), QString()).trimmed();
    };
    // Missing keys read as empty, so a profile without the section still returns, and
    // CheckSettings answers 6 for it.
    profile.HasSettings = ini.SectionExists(cSection);
    profile.SigningCertificate = ResolvePath(FFolder, read("SigningCertificate"));
    profile.SigningKey = ResolvePath(FFolder, read("SigningKey"));
    // The passphrase is kept untrimmed, unlike the other values, and stored as UTF-8 bytes.
    profile.KeyPassword = ini.ReadString(cSection, QStringLiteral("KeyPassword"), QString()).toUtf8();
    for (const QString& recipient : SplitList(read("Recipients")))
      profile.Recipients << ResolvePath(FFolder, recipient);
    profile.Detached = ReadFlag(read("Detached"));
    // Any value other than PEM, including an empty one, means DER.
    profile.PemEncoding = read("Encoding").compare(QLatin1String("PEM"), Qt::CaseInsensitive) == 0;
    profile.HashAlgorithm = read("HashAlgorithm");
    profile.Cipher = read("Cipher");
    return profile;
  }
  return std::nullopt;
}

namespace {

using namespace crypto;

// OpenSSL details, when there are any, follow the text after ": ".
[[noreturn]] void Fail(const QString& AWhat) {
  const QString reason = TakeOpenSSLErrors();
  throw Exception(reason.isEmpty() ? AWhat : AWhat + QStringLiteral(": ") + reason);
}

// The names must match exactly. rsa gives 2048-bit RSA, ec gives P-256, and gost2012_256 gives a
// GOST 2012-256 key on parameter set A. A failed GOST key generation returns null, which MakePair
// turns into Fail.
TKey NewKey(const QString& AAlgorithm) {
  if (AAlgorithm == QLatin1String("rsa")) return TKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  if (AAlgorithm == QLatin1String("ec")) return TKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (AAlgorithm != QLatin1String("gost2012_256"))
    throw Exception(QStringLiteral("Unknown key algorithm ") + AAlgorithm);
  if (!GostEngineLoaded()) throw Exception(QStringLiteral("The GOST engine is not available"));
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_ctrl_str(context.get(), "paramset", "A") <= 0 || EVP_PKEY_keygen(context.get(), &key) <= 0)
    return nullptr;
  return TKey(key);
}

// The certificate acts as both issuer and subject, so the "hash" key identifier is taken from its
// own public key. X509_add_ext stores a copy, so the extension is freed here.
bool AddExtension(X509* ACert, int ANid, const char* AValue) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, ACert, ACert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, ANid, AValue);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(ACert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

TX509 SelfSignedCertificate(EVP_PKEY* AKey, const QString& ACommonName, const TCryptoProfileOptions& AOptions) {
  TX509 cert(X509_new());
  unsigned char serial[16];
  // The 16 random bytes get their top bit cleared so the ASN.1 serial is positive.
  if (!cert || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const QByteArray common = ACommonName.toUtf8();
  // The day offsets are counted from now and converted to seconds. For example, ValidFromDays 0
  // and ValidToDays 365 give now to now + 365 × 86400 seconds.
  const long day = 24L * 60 * 60;
  if (!number || !X509_set_version(cert.get(), X509_VERSION_3) ||
      !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), AOptions.ValidFromDays * day) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), AOptions.ValidToDays * day) ||
      !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common.constData()),
                                  -1, -1, 0) ||
      !X509_set_issuer_name(cert.get(), name) || !X509_set_pubkey(cert.get(), AKey) ||
      !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), NID_key_usage,
                    "critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement,keyCertSign"))
    return nullptr;
  // A GOST key is signed with the GOST 2012-256 hash, any other key with SHA-256. If the engine's
  // digest cannot be found, the result is null.
  const EVP_MD* md = IsGostKey(AKey) ? EVP_get_digestbyname("md_gost12_256") : EVP_sha256();
  if (md == nullptr || X509_sign(cert.get(), AKey, md) <= 0) return nullptr;
  return cert;
}

// The PEM text is built in memory and wiped whether or not the write succeeded. Only after wiping
// does a failed write raise EInOutError.
void WritePem(const QString& AFileName, const std::function<bool(BIO*)>& AWrite) {
  TBio memory(BIO_new(BIO_s_mem()));
  if (!memory || !AWrite(memory.get())) Fail(QStringLiteral("Unable to encode %1").arg(AFileName));
  QByteArray bytes = BioBytes(memory.get());
  TAtomicOutput output(AFileName);
  const bool written = output.IsOpen() && output.Write(bytes) && output.Commit();
  OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
  if (!written) throw EInOutError(QStringLiteral("Unable to write to %1: %2").arg(AFileName, output.Error()));
}

// One key and certificate pair; returns the certificate's file name.
QString MakePair(const QString& AFolder, const QString& ABaseName, const QString& ACommonName,
                 const TCryptoProfileOptions& AOptions) {
  TKey key = NewKey(AOptions.KeyAlgorithm);
  if (!key) Fail(QStringLiteral("Unable to generate a key"));
  TX509 cert = SelfSignedCertificate(key.get(), ACommonName, AOptions);
  if (!cert) Fail(QStringLiteral("Unable to make a certificate"));
  const QString keyFile = QDir(AFolder).filePath(ABaseName + QStringLiteral(".key"));
  const QString certFile = QDir(AFolder).filePath(ABaseName + QStringLiteral(".pem"));
  // Without a passphrase the key is written unencrypted. With one, it is written as PKCS#8
  // encrypted with AES-256-CBC.
  WritePem(keyFile, [&](BIO* ABio) {
    if (AOptions.KeyPassword.isEmpty())
      return PEM_write_bio_PrivateKey(ABio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return PEM_write_bio_PKCS8PrivateKey(ABio, key.get(), EVP_aes_256_cbc(), AOptions.KeyPassword.constData(),
                                         static_cast<int>(AOptions.KeyPassword.size()), nullptr, nullptr) == 1;
  });
  WritePem(certFile, [&](BIO* ABio) { return PEM_write_bio_X509(ABio, cert.get()) == 1; });
  return certFile;
}

}  // namespace

void CreateCryptoProfile(const QString& AFolder, const QString& AName, const TCryptoProfileOptions& AOptions) {
  if (!QDir().mkpath(AFolder)) throw EInOutError(QStringLiteral("Unable to create folder %1").arg(AFolder));
  const bool gost = AOptions.KeyAlgorithm == QLatin1String("gost2012_256");
  // Our own pair is named AName.pem and AName.key, which the profile lines below refer to.
  MakePair(AFolder, AName, AOptions.CommonName, AOptions);
  QStringList recipients;
  if (AOptions.WithBank) {
    // The bank pair is written as AName_bank, with " Bank" appended to the common name.
    MakePair(AFolder, AName + QStringLiteral("_bank"), AOptions.CommonName + QStringLiteral(" Bank"), AOptions);
    recipients << AName + QStringLiteral("_bank.pem");
  }
  // Our own certificate is always listed, last, so CheckSettings' requirement that it be among the
  // recipients holds. The names stay relative, and FindProfile resolves them against the folder.
  recipients << AName + QStringLiteral(".pem");

  TIniDocument ini;
  const auto write = [&ini](const char* AKey, const QString& AValue) {
    ini.WriteString(cSection, QLatin1String(AKey), AValue);
  };
  write("SigningCertificate", AName + QStringLiteral(".pem"));
  write("SigningKey", AName + QStringLiteral(".key"));
  // The key is written only when there is a passphrase, so a profile without one reads back an
  // empty password.
  if (!AOptions.KeyPassword.isEmpty()) write("KeyPassword", QString::fromUtf8(AOptions.KeyPassword));
  write("Recipients", recipients.join(QLatin1Char(';')));
  write("Detached", AOptions.Detached ? QStringLiteral("1") : QStringLiteral("0"));
  write("Encoding", AOptions.PemEncoding ? QStringLiteral("PEM") : QStringLiteral("DER"));
  // An empty option falls back to md_gost12_256 and gost89 for GOST keys, or to sha256 and
  // aes-256-cbc otherwise.
  write("HashAlgorithm", !AOptions.HashAlgorithm.isEmpty() ? AOptions.HashAlgorithm
                         : gost                            ? QStringLiteral("md_gost12_256")
                                                           : QStringLiteral("sha256"));
  write("Cipher", !AOptions.Cipher.isEmpty() ? AOptions.Cipher
                  : gost                     ? QStringLiteral("gost89")
                                             : QStringLiteral("aes-256-cbc"));
  // The profile holds the passphrase: owner-only like the keys.
  QByteArray text = ini.ToText().toUtf8();
  const QString iniFile = QDir(AFolder).filePath(AName + QStringLiteral(".ini"));
  TAtomicOutput output(iniFile);
  const bool written = output.IsOpen() && output.Write(text) && output.Commit();
  // The text is wiped whether or not the write succeeded, before any error is raised.
  OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()));
  if (!written) throw EInOutError(QStringLiteral("Unable to write to %1: %2").arg(iniFile, output.Error()));
}
