/*
 * Signs and encrypts files with OpenSSL CMS according to profiles read from a TCryptoProfileStore.
 * Each public call goes through Prepare, which checks that the input file exists, finds the
 * profile and runs CheckSettings for the requested mode. On a non-zero status it raises Exception
 * with a translated text plus StatusText. DoSign and DoEncrypt then run as stages: each stage text
 * is set before its work starts. StageFail throws TStageError, and the catch turns it into a
 * single Exception that names the last stage reached and the reason. Output goes through
 * TAtomicOutput. Encryption reads the written file back and decrypts it with the profile's own key
 * before committing it.
 */
#include "application/uCryptoARMService.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <iterator>
#include <limits>

#include "application/uCryptoSupport.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

using namespace crypto;

namespace {

// Precedence is AParams, then the setting, then "Profiles". For example, AParams " keys " with
// work folder "/srv/d" gives "/srv/d/keys". Without a domain, a relative name is returned
// unchanged.
QString ProfileFolder(TDomain* ADomain, const QString& AParams) {
  const QString workDir = ADomain ? ADomain->DomainWorkDir() : QString();
  QString folder = AParams.trimmed();
  if (folder.isEmpty() && ADomain && ADomain->Settings())
    folder = ADomain->Settings()->GetValue(QStringLiteral("CryptoService"), QStringLiteral("ProfilesDir")).trimmed();
  if (folder.isEmpty()) folder = QStringLiteral("Profiles");
  if (QDir::isAbsolutePath(folder) || workDir.isEmpty()) return folder;
  return QDir(workDir).filePath(folder);
}

// A failure of one stage; turned into the desk's text by the caller.
struct TStageError {
  QString Reason;
};

// Whatever TakeOpenSSLErrors returns is added in parentheses after the reason. Only the stage
// catch blocks in DoSign and DoEncrypt handle TStageError, so this may be called only inside them.
[[noreturn]] void StageFail(const QString& AReason) {
  const QString details = TakeOpenSSLErrors();
  throw TStageError{details.isEmpty() ? AReason : AReason + QStringLiteral(" (") + details + QStringLiteral(")")};
}

// Unknown means no provider knows the name, NotOffered means it is known but excluded, Gost is
// exactly gost89, and Standard is AES-CBC or 3DES.
enum class TCipherFamily { Unknown, NotOffered, Gost, Standard };

// Only ciphers whose CMS envelopes work end to end are offered; the engine's
// Kuznyechik and Magma envelopes do not.
TCipherFamily CipherFamily(const QString& AName) {
  // Lowercasing lets names such as "AES-256-CBC" match the lists.
  const QString name = AName.toLower();
  if (name == QLatin1String("gost89")) return TCipherFamily::Gost;
  static const QStringList standard = {QStringLiteral("aes-128-cbc"), QStringLiteral("aes-192-cbc"),
                                       QStringLiteral("aes-256-cbc"), QStringLiteral("des-ede3-cbc")};
  if (standard.contains(name)) return TCipherFamily::Standard;
  // This also catches any other name that begins with gost89, besides the exact "gost89" accepted
  // above.
  if (name.startsWith(QLatin1String("kuznyechik")) || name.startsWith(QLatin1String("magma")) ||
      name.startsWith(QLatin1String("gost89")))
    return TCipherFamily::NotOffered;
  // It is called for its effect, with the result ignored, before the provider lookup.
  GostEngineLoaded();
  const bool known = EVP_get_cipherbyname(name.toLatin1().constData()) != nullptr;
  return known ? TCipherFamily::NotOffered : TCipherFamily::Unknown;
}

// The name is lowercased the same way CipherFamily does it. The result is null for a name no
// provider knows.
const EVP_CIPHER* CipherOf(const QString& AName) {
  GostEngineLoaded();
  return EVP_get_cipherbyname(AName.toLower().toLatin1().constData());
}

// An empty name returns null without touching the engine. Unlike CipherOf, the name is not
// lowercased.
const EVP_MD* DigestOf(const QString& AName) {
  if (AName.isEmpty()) return nullptr;
  GostEngineLoaded();
  return EVP_get_digestbyname(AName.toLatin1().constData());
}

// A GOST key signs only with the GOST hash of its size; others with a
// hash of at least 160 bits that is not a GOST one.
bool DigestFitsKey(const EVP_MD* ADigest, const EVP_PKEY* AKey) {
  // For example, a GOST 2012-256 key with md_gost12_256 passes and with sha256 fails. An RSA key
  // with sha1 (20 bytes) passes, but md5 (16 bytes) fails.
  const int digest = EVP_MD_get_type(ADigest);
  const bool gostDigest =
      digest == NID_id_GostR3411_2012_256 || digest == NID_id_GostR3411_2012_512 || digest == NID_id_GostR3411_94;
  switch (EVP_PKEY_get_base_id(AKey)) {
    case NID_id_GostR3410_2012_256:
      return digest == NID_id_GostR3411_2012_256;
    case NID_id_GostR3410_2012_512:
      return digest == NID_id_GostR3411_2012_512;
    case NID_id_GostR3410_2001:
      return digest == NID_id_GostR3411_94;
    default:
      return !gostDigest && EVP_MD_get_size(ADigest) >= 20;
  }
}

// The certificate counts only when it is strictly between notBefore and notAfter.
// X509_cmp_current_time returns 0 on a malformed time, so such a certificate counts as not
// current.
bool IsCurrent(X509* ACert) {
  return X509_cmp_current_time(X509_get0_notBefore(ACert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(ACert)) > 0;
}

// OpenSSL's memory buffers take an int length.
QByteArray ReadWhole(const QString& AFileName, QString* AError) {
  // Failure is reported through AError, not through empty bytes, because an empty file is valid
  // input. Callers therefore test AError.
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) {
    *AError = file.errorString();
    return QByteArray();
  }
  // Refusing files of INT_MAX bytes or more keeps the later static_cast<int> of the size in range.
  if (file.size() >= std::numeric_limits<int>::max()) {
    *AError = QStringLiteral("Файл слишком велик");
    return QByteArray();
  }
  QByteArray bytes = file.readAll();
  // A read error still returns whatever was read, with AError set.
  if (file.error() != QFileDevice::NoError) *AError = file.errorString();
  return bytes;
}

// PEM or DER, depending on APem. An empty result means failure, and callers test for it that way.
QByteArray Encode(CMS_ContentInfo* ACms, bool APem) {
  TBio memory(BIO_new(BIO_s_mem()));
  if (!memory) return QByteArray();
  const int done = APem ? PEM_write_bio_CMS(memory.get(), ACms) : i2d_CMS_bio(memory.get(), ACms);
  return done == 1 ? BioBytes(memory.get()) : QByteArray();
}

// The memory BIO reads ABytes in place, which is valid because ABytes outlives it within this
// call. The result is null when the bytes do not parse.
TCMS Decode(const QByteArray& ABytes, bool APem) {
  TBio memory(BIO_new_mem_buf(ABytes.constData(), static_cast<int>(ABytes.size())));
  if (!memory) return nullptr;
  return TCMS(APem ? PEM_read_bio_CMS(memory.get(), nullptr, nullptr, nullptr) : d2i_CMS_bio(memory.get(), nullptr));
}

// Any of open, write or commit failing raises a stage error with TAtomicOutput's error text.
void SaveOutput(const QString& AFileName, const QByteArray& ABytes) {
  TAtomicOutput output(AFileName);
  if (!output.IsOpen() || !output.Write(ABytes) || !output.Commit()) StageFail(output.Error());
}

}  // namespace

// The profile folder is resolved once, here. Later changes to the setting are not seen by this
// instance.
TCryptoARMService::TCryptoARMService(TDomain* ADomain, const QString& AParams)
    : TBaseExtension(ADomain, AParams), FStore(ProfileFolder(ADomain, AParams)) {}

// Without a domain, the untranslated default is used.
QString TCryptoARMService::Text(const QString& AKey, const QString& ADefault) const {
  return Domain() ? Domain()->Translate(AKey, ADefault) : ADefault;
}

// Each status is what a profile broken in one way yields:
//  1 signing certificate not named, unreadable, or its key file missing
//  2 a recipient certificate unreadable or out of its validity period
//  3 a cipher that exists but has no working envelope here (Kuznyechik,
//    Magma, ...), or gost89 without the GOST engine
//  4 no cipher named, or a name no provider knows
//  5 no recipients
//  6 the profile file has no [Profile] section
//  7 encryption without our own certificate, so nothing can read it back
//  8 our certificate or key file missing, or our certificate not among the
//    recipients
//  9 a recipient key of another kind than the cipher (RSA with gost89, GOST
//    with AES)
// 10 the signing certificate is expired or not yet valid
// 11 no hash named, an unknown one, or one the signing key does not sign with
int TCryptoARMService::CheckSettings(const TCryptoProfile& AProfile, int AMode) {
  // A file without a [Profile] section yields 6 before any mode is checked.
  if (!AProfile.HasSettings) return 6;
  // Wrapping the checks in a lambda lets every early return still reach ERR_clear_error. This
  // keeps errors from failed certificate loads out of the OpenSSL details of a later StageFail.
  const int status = [&]() -> int {
    if (AMode & cCheckSigning) {
      // An empty name is not passed to LoadCertificate. Order matters: 1 is checked before 10, and
      // 10 before 11.
      TX509 cert = AProfile.SigningCertificate.isEmpty() ? nullptr : LoadCertificate(AProfile.SigningCertificate);
      if (!cert || AProfile.SigningKey.isEmpty() || !QFileInfo(AProfile.SigningKey).isFile()) return 1;
      if (!IsCurrent(cert.get())) return 10;
      const EVP_MD* digest = DigestOf(AProfile.HashAlgorithm);
      if (digest == nullptr || !DigestFitsKey(digest, X509_get0_pubkey(cert.get()))) return 11;
    }
    if (AMode & cCheckEncryption) {
      // With both modes, signing problems are reported first. The encryption checks run in the
      // order 5, 2, 4, 3, 9, 7, 8.
      if (AProfile.Recipients.isEmpty()) return 5;
      TCertStack recipients(sk_X509_new_null());
      for (const QString& file : AProfile.Recipients) {
        TX509 cert = LoadCertificate(file);
        if (!cert || !IsCurrent(cert.get())) return 2;
        // release() hands ownership of each certificate to the stack.
        sk_X509_push(recipients.get(), cert.release());
      }
      const TCipherFamily family = AProfile.Cipher.isEmpty() ? TCipherFamily::Unknown : CipherFamily(AProfile.Cipher);
      if (family == TCipherFamily::Unknown) return 4;
      // gost89 counts as not offered when the engine failed to load.
      if (family == TCipherFamily::NotOffered || (family == TCipherFamily::Gost && !GostEngineLoaded())) return 3;
      for (int i = 0; i < sk_X509_num(recipients.get()); ++i) {
        const EVP_PKEY* key = X509_get0_pubkey(sk_X509_value(recipients.get(), i));
        const int type = key ? EVP_PKEY_get_base_id(key) : NID_undef;
        // A Gost family cipher needs every recipient to have a GOST key; the other families need
        // RSA or EC. A certificate without a public key always gives 9.
        const bool fits =
            family == TCipherFamily::Gost ? key && IsGostKey(key) : type == EVP_PKEY_RSA || type == EVP_PKEY_EC;
        if (!fits) return 9;
      }
      // The signing certificate doubles as our own decryption certificate. It must be among the
      // recipients, matched with X509_cmp, so that DoEncrypt's read-back can succeed.
      if (AProfile.SigningCertificate.isEmpty()) return 7;
      TX509 own = LoadCertificate(AProfile.SigningCertificate);
      if (!own || AProfile.SigningKey.isEmpty() || !QFileInfo(AProfile.SigningKey).isFile()) return 8;
      bool listed = false;
      for (int i = 0; i < sk_X509_num(recipients.get()) && !listed; ++i)
        listed = X509_cmp(own.get(), sk_X509_value(recipients.get(), i)) == 0;
      if (!listed) return 8;
    }
    return 0;
  }();
  ERR_clear_error();
  return status;
}

// texts[i] holds the text for status i + 1, and its translation key is "txtCryptoStatus" followed
// by the status. An out-of-range status, such as 0 or 12, comes back as its number in text form.
QString TCryptoARMService::StatusText(int AStatus) const {
  static const char* const texts[] = {
      "Отсутствует сертификат подписи",
      "Отсутствует сертификат шифрования",
      "Отсутствует криптопровайдер для шифрования",
      "Отсутсвует алгоритм для шифрования",
      "Не заполнен список сертификатов получателей",
      "Не установлены настройки по умолчанию",
      "Отсутствует сертификат расшифрования в настройках",
      "Отсутствует сертификат расшифрования в хранилище",
      "Сертификаты получателей отличаются по типу от криптопровайдера шифрования",
      "Сертификат подписи недействителен",
      "Отсутствует или некорректный алгоритм хэширования подписи",
  };
  if (AStatus < 1 || AStatus > static_cast<int>(std::size(texts))) return QString::number(AStatus);
  return Text(QStringLiteral("txtCryptoStatus%1").arg(AStatus), QString::fromUtf8(texts[AStatus - 1]));
}

// The checks run in order: the file exists, the profile is found, the signing settings pass, then
// the encryption settings pass. Running the two mode checks separately lets the message say which
// part failed.
TCryptoProfile TCryptoARMService::Prepare(const QString& AProfileName, const QString& AFileName, int AMode) const {
  if (!QFileInfo(AFileName).isFile())
    throw Exception(
        Text(QStringLiteral("txtCryptoFileNotFound"), QStringLiteral("Файла по указанному пути не существует [%1]"))
            .arg(AFileName));
  std::optional<TCryptoProfile> profile = FStore.FindProfile(AProfileName);
  if (!profile)
    throw Exception(Text(QStringLiteral("txtCryptoProfileNotFound"),
                         QStringLiteral("Профиль с именем [%1] не найден в профилях КриптоАРМ"))
                        .arg(AProfileName));
  if (const int status = (AMode & cCheckSigning) ? CheckSettings(*profile, cCheckSigning) : 0)
    throw Exception(Text(QStringLiteral("txtCryptoBadSigningSettings"),
                         QStringLiteral("Обнаружены неправильные настройки профиля для подписи: ")) +
                    StatusText(status));
  if (const int status = (AMode & cCheckEncryption) ? CheckSettings(*profile, cCheckEncryption) : 0)
    throw Exception(Text(QStringLiteral("txtCryptoBadEncryptionSettings"),
                         QStringLiteral("Обнаружены неправильные настройки профиля для шифрования: ")) +
                    StatusText(status));
  return *profile;
}

QString TCryptoARMService::SignFile(const QString& AProfileName, const QString& AFileName) {
  // The profile's own Detached flag decides between a detached and an attached signature.
  const TCryptoProfile profile = Prepare(AProfileName, AFileName, cCheckSigning);
  return DoSign(profile, AFileName, profile.Detached);
}

QString TCryptoARMService::EncryptFile(const QString& AProfileName, const QString& AFileName) {
  return DoEncrypt(Prepare(AProfileName, AFileName, cCheckEncryption), AFileName);
}

// The signature is attached here whatever the profile says; the stored
// profile is never changed, so its detached flag stays as it was.
QString TCryptoARMService::SignAndEncryptFile(const QString& AProfileName, const QString& AFileName) {
  // Both mode checks pass before any file is written. The signed bytes are handed to DoEncrypt so
  // the .sig file is not read again. The .sig file stays on disk beside the .sig.enc file.
  const TCryptoProfile profile = Prepare(AProfileName, AFileName, cCheckSigning | cCheckEncryption);
  QByteArray signedBytes;
  const QString signature = DoSign(profile, AFileName, false, &signedBytes);
  return DoEncrypt(profile, signature, &signedBytes);
}

// The stage text is reassigned before each step, so the catch reports the last stage reached. Only
// TStageError is translated; any other exception leaves the method unchanged.
QString TCryptoARMService::DoSign(const TCryptoProfile& AProfile, const QString& AFileName, bool ADetached,
                                  QByteArray* ASigned) {
  const QString target = AFileName + QStringLiteral(".sig");
  QString stage;
  try {
    stage = Text(QStringLiteral("txtCryptoSignLoad"), QStringLiteral("Загрузка файла [%1] в контейнер для подписи"))
                .arg(AFileName);
    QString error;
    const QByteArray content = ReadWhole(AFileName, &error);
    // Testing AError rather than the content lets an empty file be signed.
    if (!error.isEmpty()) StageFail(error);

    stage = Text(QStringLiteral("txtCryptoSignSign"), QStringLiteral("Подписывание файла профилем [%1]"))
                .arg(AProfile.Name);
    TKey key = LoadPrivateKey(AProfile.SigningKey, AProfile.KeyPassword);
    if (!key) StageFail(QStringLiteral("Не удалось прочитать закрытый ключ [%1]").arg(AProfile.SigningKey));
    TX509 cert = LoadCertificate(AProfile.SigningCertificate);
    if (!cert) StageFail(QStringLiteral("Не удалось прочитать сертификат [%1]").arg(AProfile.SigningCertificate));
    // The key must match the certificate before any CMS structure is built.
    if (X509_check_private_key(cert.get(), key.get()) != 1)
      StageFail(QStringLiteral("Закрытый ключ не соответствует сертификату подписи"));
    const unsigned flags = CMS_BINARY | (ADetached ? CMS_DETACHED : 0);
    // CMS_PARTIAL creates an empty SignedData so the signer can be added with the profile's digest
    // before CMS_final processes the content. CMS_BINARY keeps the bytes untranslated.
    TCMS cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL));
    TBio input(BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())));
    // DigestOf should not return null here, because both callers' Prepare ran the signing check,
    // which rejects a missing or unfitting hash.
    if (!cms || !input || !CMS_add1_signer(cms.get(), cert.get(), key.get(), DigestOf(AProfile.HashAlgorithm), flags) ||
        CMS_final(cms.get(), input.get(), nullptr, flags) != 1)
      StageFail(QStringLiteral("Не удалось подписать данные"));

    stage = ADetached
                ? Text(QStringLiteral("txtCryptoSignSaveDetached"),
                       QStringLiteral("Сохранение отделенной подписи файла в [%1]"))
                      .arg(target)
                : Text(QStringLiteral("txtCryptoSignSave"), QStringLiteral("Сохранение подписанного файла в [%1]"))
                      .arg(target);
    const QByteArray encoded = Encode(cms.get(), AProfile.PemEncoding);
    if (encoded.isEmpty()) StageFail(QStringLiteral("Не удалось записать подписанные данные"));
    SaveOutput(target, encoded);
    // ASigned receives the encoded CMS exactly as written to the .sig file.
    if (ASigned) *ASigned = encoded;
  } catch (const TStageError& e) {
    throw Exception(Text(QStringLiteral("txtCryptoSignFailed"),
                         QStringLiteral("Ошибка при подписывании файла. Стадия: \"%1\". Причина: %2"))
                        .arg(stage, e.Reason));
  }
  return target;
}

QString TCryptoARMService::DoEncrypt(const TCryptoProfile& AProfile, const QString& AFileName,
                                     const QByteArray* AContent) {
  const QString target = AFileName + QStringLiteral(".enc");
  QString stage;
  try {
    stage =
        Text(QStringLiteral("txtCryptoEncryptLoad"), QStringLiteral("Загрузка файла [%1] в контейнер для шифрования"))
            .arg(AFileName);
    QString error;
    // With AContent given, error stays empty and no read happens.
    const QByteArray content = AContent ? *AContent : ReadWhole(AFileName, &error);
    if (!error.isEmpty()) StageFail(error);

    stage = Text(QStringLiteral("txtCryptoEncryptEncrypt"), QStringLiteral("Шифрование файла профилем [%1]"))
                .arg(AProfile.Name);
    TCertStack recipients(sk_X509_new_null());
    for (const QString& file : AProfile.Recipients) {
      TX509 cert = LoadCertificate(file);
      if (!cert) StageFail(QStringLiteral("Не удалось прочитать сертификат [%1]").arg(file));
      sk_X509_push(recipients.get(), cert.release());
    }
    // Our own key reads the envelope back before it is handed on.
    TKey key = LoadPrivateKey(AProfile.SigningKey, AProfile.KeyPassword);
    if (!key) StageFail(QStringLiteral("Не удалось прочитать закрытый ключ [%1]").arg(AProfile.SigningKey));
    TX509 own = LoadCertificate(AProfile.SigningCertificate);
    if (!own) StageFail(QStringLiteral("Не удалось прочитать сертификат [%1]").arg(AProfile.SigningCertificate));
    TBio input(BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())));
    const EVP_CIPHER* cipher = CipherOf(AProfile.Cipher);
    // An unknown cipher or a failed input BIO leaves cms null, which is reported as an encryption
    // failure.
    TCMS cms(cipher && input ? CMS_encrypt(nullptr, nullptr, cipher, CMS_BINARY | CMS_PARTIAL) : nullptr);
    if (!cms) StageFail(QStringLiteral("Не удалось зашифровать данные"));
    // The stack holds the recipients in the profile's order, so value(i) names the failing file.
    for (int i = 0; i < sk_X509_num(recipients.get()); ++i) {
      X509* cert = sk_X509_value(recipients.get(), i);
      // The GOST key transport can only fill in its parameters once the
      // content cipher is set up, which CMS_KEY_PARAM defers it to.
      const unsigned flags = IsGostKey(X509_get0_pubkey(cert)) ? CMS_KEY_PARAM : 0;
      if (CMS_add1_recipient_cert(cms.get(), cert, flags) == nullptr)
        StageFail(QStringLiteral("Не удалось добавить получателя [%1]").arg(AProfile.Recipients.value(i)));
    }
    if (CMS_final(cms.get(), input.get(), nullptr, CMS_BINARY) != 1)
      StageFail(QStringLiteral("Не удалось зашифровать данные"));

    stage = Text(QStringLiteral("txtCryptoEncryptSave"), QStringLiteral("Сохранение зашифрованного файла в [%1]"))
                .arg(target);
    const QByteArray encoded = Encode(cms.get(), AProfile.PemEncoding);
    if (encoded.isEmpty()) StageFail(QStringLiteral("Не удалось записать зашифрованные данные"));
    // The envelope goes to a temporary file first. Nothing is committed under the target name
    // until the read-back matches.
    TAtomicOutput output(target);
    if (!output.IsOpen() || !output.Write(encoded)) StageFail(output.Error());
    // What lies on disk must open with our key and give the input back.
    const QByteArray written = ReadWhole(output.TempName(), &error);
    if (!error.isEmpty()) StageFail(error);
    TCMS readBack = Decode(written, AProfile.PemEncoding);
    TBio plain(BIO_new(BIO_s_mem()));
    if (!readBack || !plain || CMS_decrypt(readBack.get(), key.get(), own.get(), nullptr, plain.get(), CMS_BINARY) != 1)
      StageFail(QStringLiteral("Зашифрованный файл не расшифровывается ключом профиля"));
    // The decrypted bytes must equal the input byte for byte: the original file, or the signed
    // bytes when AContent was given.
    if (BioBytes(plain.get()) != content) StageFail(QStringLiteral("Расшифрованный файл не совпадает с исходным"));
    if (!output.Commit()) StageFail(output.Error());
  } catch (const TStageError& e) {
    throw Exception(Text(QStringLiteral("txtCryptoEncryptFailed"),
                         QStringLiteral("Ошибка при шифровании файла. Стадия: \"%1\". Причина: %2"))
                        .arg(stage, e.Reason));
  }
  return target;
}

void RegisterCryptoService(TExtensions* AExtensions) {
  // The three deployment types all resolve to the same class.
  TExtension* extension = AExtensions->AddExtension(QStringLiteral("CryptoService"));
  extension->AddResolver(QStringLiteral("prod"), ExtensionClass<TCryptoARMService>());
  extension->AddResolver(QStringLiteral("dev"), ExtensionClass<TCryptoARMService>());
  extension->AddResolver(QStringLiteral("live"), ExtensionClass<TCryptoARMService>());
}
