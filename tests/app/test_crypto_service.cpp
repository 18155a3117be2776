// Signing and encryption by profile, checked against the openssl command line
// with the GOST engine: what we write must open elsewhere, what is broken must
// say why, and nothing half-written is ever left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>

#include "application/uCryptoARMService.h"
#include "application/uCryptoProfiles.h"
#include "application/uCryptoSupport.h"
#include "src/Platform/uException.h"
#include "src/Platform/uExtension.h"
#include "src/Platform/uIniFile.h"
#include "support/TestEnv.h"

namespace {

QString Failure(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QStringLiteral("<no exception>");
}

// Key material is slow to make under the sanitizers: one set per suite, and
// each test writes its own profiles beside it.
class CryptoService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FShared = std::make_unique<TTempFolder>();
    // Neither we nor the openssl child may rely on the machine's configuration.
    FShared->Write(QStringLiteral("openssl.cnf"), QByteArray());
    qputenv("OPENSSL_CONF", QFile::encodeName(FShared->File(QStringLiteral("openssl.cnf"))));
    const QString folder = FShared->File(QStringLiteral("Profiles"));
    CreateCryptoProfile(folder, QStringLiteral("Main"));
    TCryptoProfileOptions detached;
    detached.Detached = true;
    detached.PemEncoding = true;
    detached.KeyPassword = "s3cret-Пароль";
    CreateCryptoProfile(folder, QStringLiteral("Detached"), detached);
    TCryptoProfileOptions rsa;
    rsa.KeyAlgorithm = QStringLiteral("rsa");
    CreateCryptoProfile(folder, QStringLiteral("Rsa"), rsa);
    TCryptoProfileOptions ec;
    ec.KeyAlgorithm = QStringLiteral("ec");
    ec.Cipher = QStringLiteral("aes-128-cbc");
    CreateCryptoProfile(folder, QStringLiteral("Ec"), ec);
    TCryptoProfileOptions expired;
    expired.WithBank = false;
    expired.ValidFromDays = -10;
    expired.ValidToDays = -1;
    CreateCryptoProfile(folder, QStringLiteral("Expired"), expired);
    TCryptoProfileOptions future = expired;
    future.ValidFromDays = 2;
    future.ValidToDays = 10;
    CreateCryptoProfile(folder, QStringLiteral("Future"), future);
  }
  static void TearDownTestSuite() {
    qunsetenv("OPENSSL_CONF");
    FShared.reset();
  }

  void SetUp() override {
    FService = std::make_unique<TCryptoARMService>(nullptr, Profiles());
    FInput = FWork.File(QStringLiteral("report.xtdd"));
    FWork.Write(QStringLiteral("report.xtdd"), Content());
  }

  static QString Profiles() { return FShared->File(QStringLiteral("Profiles")); }
  static QString ProfileFile(const QString& AName) { return QDir(Profiles()).filePath(AName); }
  static QByteArray Content() {
    QByteArray bytes = "<?xml version=\"1.0\"?><report>UNIQUE-CONTENT-MARKER";
    for (int i = 0; i < 4096; ++i) bytes.append(static_cast<char>(i * 7 % 256));
    return bytes + "</report>";
  }
  static QByteArray ReadFile(const QString& AFileName) {
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  // A profile named AName: a copy of ABase with the given keys replaced.
  static void WriteProfile(const QString& AName, const QString& ABase, const QList<QPair<QString, QString>>& AChanges) {
    TIniDocument ini = TIniFile(ProfileFile(ABase + QStringLiteral(".ini"))).Load();
    for (const auto& change : AChanges) ini.WriteString(QStringLiteral("Profile"), change.first, change.second);
    TIniFile(ProfileFile(AName + QStringLiteral(".ini"))).Save(ini);
  }
  // The work folder's file names, hidden ones too.
  QStringList WorkFiles() const {
    return QDir(FWork.Path())
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }

  // openssl cms with the GOST engine; returns its exit code.
  static int OpenSSL(QStringList AArguments) {
    AArguments.insert(1, QStringLiteral("-engine"));
    AArguments.insert(2, QStringLiteral("gost"));
    return RunProgram(QStringLiteral("openssl"), AArguments);
  }
  static int Verify(const QString& ASignature, bool APem, const QString& ACAFile, const QString& AContent,
                    const QString& AOut) {
    QStringList args = {QStringLiteral("cms"),
                        QStringLiteral("-verify"),
                        QStringLiteral("-binary"),
                        QStringLiteral("-inform"),
                        APem ? QStringLiteral("PEM") : QStringLiteral("DER"),
                        QStringLiteral("-in"),
                        ASignature,
                        QStringLiteral("-CAfile"),
                        ACAFile,
                        QStringLiteral("-out"),
                        AOut};
    if (!AContent.isEmpty()) args << QStringLiteral("-content") << AContent;
    return OpenSSL(args);
  }
  static int Decrypt(const QString& AEnvelope, bool APem, const QString& AKey, const QString& ACert,
                     const QString& AOut, const QString& APassphrase = QString()) {
    QStringList args = {QStringLiteral("cms"),
                        QStringLiteral("-decrypt"),
                        QStringLiteral("-binary"),
                        QStringLiteral("-inform"),
                        APem ? QStringLiteral("PEM") : QStringLiteral("DER"),
                        QStringLiteral("-in"),
                        AEnvelope,
                        QStringLiteral("-inkey"),
                        AKey,
                        QStringLiteral("-recip"),
                        ACert,
                        QStringLiteral("-out"),
                        AOut};
    if (!APassphrase.isEmpty()) args << QStringLiteral("-passin") << QStringLiteral("pass:") + APassphrase;
    return OpenSSL(args);
  }

  static std::unique_ptr<TTempFolder> FShared;
  TTempFolder FWork;
  QString FInput;
  std::unique_ptr<TCryptoARMService> FService;
};

std::unique_ptr<TTempFolder> CryptoService::FShared;

TEST_F(CryptoService, SignatureVerifiesWithOpenSSLAndAChangedByteDoesNot) {
  struct TCase {
    const char* Profile;
    bool Detached;
    bool Pem;
  };
  const TCase cases[] = {{"Main", false, false}, {"Detached", true, true}, {"Rsa", false, false}, {"Ec", false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Profile);
    FWork.Write(QStringLiteral("report.xtdd"), Content());
    const QString signature = FService->SignFile(QString::fromLatin1(c.Profile), FInput);
    EXPECT_EQ(signature, FInput + QStringLiteral(".sig"));
    const QByteArray written = ReadFile(signature);
    EXPECT_EQ(written.startsWith("-----BEGIN CMS-----"), c.Pem);
    EXPECT_EQ(written.contains("UNIQUE-CONTENT-MARKER"), !c.Detached && !c.Pem);

    const QString caFile = ProfileFile(QString::fromLatin1(c.Profile) + QStringLiteral(".pem"));
    const QString out = FWork.File(QStringLiteral("verified"));
    const QString content = c.Detached ? FInput : QString();
    EXPECT_EQ(Verify(signature, c.Pem, caFile, content, out), 0);
    EXPECT_EQ(ReadFile(out), Content());

    // One byte of the signed content changed: in the file beside a detached
    // signature, inside an attached one.
    if (c.Detached) {
      QByteArray changed = Content();
      changed[100] = static_cast<char>(changed[100] ^ 1);
      FWork.Write(QStringLiteral("report.xtdd"), changed);
    } else {
      QByteArray changed = written;
      const qsizetype at = changed.indexOf("UNIQUE-CONTENT-MARKER");
      ASSERT_GE(at, 0);
      changed[at] = 'X';
      FWork.Write(QStringLiteral("report.xtdd.sig"), changed);
    }
    EXPECT_NE(Verify(signature, c.Pem, caFile, content, out), 0);
  }
}

TEST_F(CryptoService, EnvelopeOpensWithEitherRecipientKey) {
  struct TCase {
    const char* Profile;
    bool Pem;
    const char* Passphrase;
  };
  const TCase cases[] = {
      {"Main", false, ""}, {"Detached", true, "s3cret-Пароль"}, {"Rsa", false, ""}, {"Ec", false, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Profile);
    const QString envelope = FService->EncryptFile(QString::fromLatin1(c.Profile), FInput);
    EXPECT_EQ(envelope, FInput + QStringLiteral(".enc"));
    for (const char* owner : {"", "_bank"}) {
      SCOPED_TRACE(owner);
      const QString base = ProfileFile(QString::fromLatin1(c.Profile) + QString::fromLatin1(owner));
      const QString out = FWork.File(QStringLiteral("decrypted"));
      QFile::remove(out);
      EXPECT_EQ(Decrypt(envelope, c.Pem, base + QStringLiteral(".key"), base + QStringLiteral(".pem"), out,
                        QString::fromUtf8(c.Passphrase)),
                0);
      EXPECT_EQ(ReadFile(out), Content());
    }
  }
}

TEST_F(CryptoService, SignAndEncryptSignsAttachedAndLeavesTheProfileAsItWas) {
  const QByteArray profileBefore = ReadFile(ProfileFile(QStringLiteral("Detached.ini")));
  const QString envelope = FService->SignAndEncryptFile(QStringLiteral("detached"), FInput);
  EXPECT_EQ(envelope, FInput + QStringLiteral(".sig.enc"));

  const QString bank = ProfileFile(QStringLiteral("Detached_bank"));
  const QString opened = FWork.File(QStringLiteral("opened.sig"));
  ASSERT_EQ(Decrypt(envelope, true, bank + QStringLiteral(".key"), bank + QStringLiteral(".pem"), opened,
                    QStringLiteral("s3cret-Пароль")),
            0);
  EXPECT_EQ(ReadFile(opened), ReadFile(FInput + QStringLiteral(".sig")));
  // Attached: verifies without the content beside it.
  const QString out = FWork.File(QStringLiteral("verified"));
  EXPECT_EQ(Verify(opened, true, ProfileFile(QStringLiteral("Detached.pem")), QString(), out), 0);
  EXPECT_EQ(ReadFile(out), Content());

  EXPECT_EQ(ReadFile(ProfileFile(QStringLiteral("Detached.ini"))), profileBefore);
  FService->SignFile(QStringLiteral("Detached"), FInput);
  EXPECT_NE(Verify(FInput + QStringLiteral(".sig"), true, ProfileFile(QStringLiteral("Detached.pem")), QString(), out),
            0);
  EXPECT_EQ(Verify(FInput + QStringLiteral(".sig"), true, ProfileFile(QStringLiteral("Detached.pem")), FInput, out), 0);
}

TEST_F(CryptoService, EachBrokenProfileNamesItsStatus) {
  const QString sign = QStringLiteral("Обнаружены неправильные настройки профиля для подписи: ");
  const QString encrypt = QStringLiteral("Обнаружены неправильные настройки профиля для шифрования: ");
  struct TCase {
    const char* Name;
    const char* Base;
    QList<QPair<QString, QString>> Changes;
    int Mode;
    const char* Status;
    // Signing is checked first: what SignAndEncryptFile reports when the
    // row breaks the signing settings too.
    const char* BothStatus = nullptr;
  };
  const auto key = [](const char* AKey, const char* AValue) {
    return QPair<QString, QString>(QString::fromLatin1(AKey), QString::fromUtf8(AValue));
  };
  const TCase cases[] = {
      {"NoSigningCert",
       "Main",
       {key("SigningCertificate", "missing.pem")},
       cCheckSigning,
       "Отсутствует сертификат подписи"},
      {"NoSigningKey", "Main", {key("SigningKey", "missing.key")}, cCheckSigning, "Отсутствует сертификат подписи"},
      {"NoRecipientFile",
       "Main",
       {key("Recipients", "Main.pem;missing.pem")},
       cCheckEncryption,
       "Отсутствует сертификат шифрования"},
      {"ExpiredRecipient",
       "Main",
       {key("Recipients", "Main.pem;Expired.pem")},
       cCheckEncryption,
       "Отсутствует сертификат шифрования"},
      {"Kuznyechik",
       "Main",
       {key("Cipher", "kuznyechik-cbc")},
       cCheckEncryption,
       "Отсутствует криптопровайдер для шифрования"},
      {"Magma", "Main", {key("Cipher", "magma-cbc")}, cCheckEncryption, "Отсутствует криптопровайдер для шифрования"},
      {"UnknownCipher",
       "Main",
       {key("Cipher", "no-such-cipher")},
       cCheckEncryption,
       "Отсутсвует алгоритм для шифрования"},
      {"NoCipher", "Main", {key("Cipher", "")}, cCheckEncryption, "Отсутсвует алгоритм для шифрования"},
      {"NoRecipients",
       "Main",
       {key("Recipients", "")},
       cCheckEncryption,
       "Не заполнен список сертификатов получателей"},
      {"NoOwnCert",
       "Main",
       {key("SigningCertificate", "")},
       cCheckEncryption,
       "Отсутствует сертификат расшифрования в настройках",
       "Отсутствует сертификат подписи"},
      {"OwnCertNotRecipient",
       "Main",
       {key("Recipients", "Main_bank.pem")},
       cCheckEncryption,
       "Отсутствует сертификат расшифрования в хранилище"},
      {"OwnKeyMissing",
       "Main",
       {key("SigningKey", "missing.key")},
       cCheckEncryption,
       "Отсутствует сертификат расшифрования в хранилище",
       "Отсутствует сертификат подписи"},
      {"RsaRecipientGost",
       "Main",
       {key("Recipients", "Main.pem;Rsa.pem")},
       cCheckEncryption,
       "Сертификаты получателей отличаются по типу от криптопровайдера шифрования"},
      {"GostWithAes",
       "Main",
       {key("Cipher", "aes-256-cbc")},
       cCheckEncryption,
       "Сертификаты получателей отличаются по типу от криптопровайдера шифрования"},
      {"ExpiredSigner", "Expired", {}, cCheckSigning, "Сертификат подписи недействителен"},
      {"FutureSigner", "Future", {}, cCheckSigning, "Сертификат подписи недействителен"},
      {"UnknownHash",
       "Main",
       {key("HashAlgorithm", "md_nothing")},
       cCheckSigning,
       "Отсутствует или некорректный алгоритм хэширования подписи"},
      {"NoHash",
       "Main",
       {key("HashAlgorithm", "")},
       cCheckSigning,
       "Отсутствует или некорректный алгоритм хэширования подписи"},
      {"ShaWithGostKey",
       "Main",
       {key("HashAlgorithm", "sha256")},
       cCheckSigning,
       "Отсутствует или некорректный алгоритм хэширования подписи"},
      {"GostHashWithRsa",
       "Rsa",
       {key("HashAlgorithm", "md_gost12_256")},
       cCheckSigning,
       "Отсутствует или некорректный алгоритм хэширования подписи"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = QString::fromLatin1(c.Name);
    WriteProfile(name, QString::fromLatin1(c.Base), c.Changes);
    const QString expected = (c.Mode == cCheckSigning ? sign : encrypt) + QString::fromUtf8(c.Status);
    if (c.Mode == cCheckSigning)
      EXPECT_EQ(Failure([&] { FService->SignFile(name, FInput); }), expected);
    else
      EXPECT_EQ(Failure([&] { FService->EncryptFile(name, FInput); }), expected);
    EXPECT_EQ(Failure([&] { FService->SignAndEncryptFile(name, FInput); }),
              c.BothStatus ? sign + QString::fromUtf8(c.BothStatus) : expected);
    EXPECT_EQ(WorkFiles(), QStringList{QStringLiteral("report.xtdd")});
  }

  // A profile file without its settings section fails both checks.
  QFile::remove(ProfileFile(QStringLiteral("Empty.ini")));
  {
    QFile empty(ProfileFile(QStringLiteral("Empty.ini")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("; nothing here\n[Other]\nKey=1\n");
  }
  EXPECT_EQ(Failure([&] { FService->SignFile(QStringLiteral("Empty"), FInput); }),
            sign + QStringLiteral("Не установлены настройки по умолчанию"));
  EXPECT_EQ(Failure([&] { FService->EncryptFile(QStringLiteral("Empty"), FInput); }),
            encrypt + QStringLiteral("Не установлены настройки по умолчанию"));
}

TEST_F(CryptoService, MissingFileAndUnknownProfileAreNamed) {
  const QString missing = FWork.File(QStringLiteral("absent.xtdd"));
  EXPECT_EQ(Failure([&] { FService->SignFile(QStringLiteral("Main"), missing); }),
            QStringLiteral("Файла по указанному пути не существует [%1]").arg(missing));
  EXPECT_EQ(Failure([&] { FService->EncryptFile(QStringLiteral("Main"), FWork.Path()); }),
            QStringLiteral("Файла по указанному пути не существует [%1]").arg(FWork.Path()));
  EXPECT_EQ(Failure([&] { FService->SignAndEncryptFile(QStringLiteral("Nobody"), FInput); }),
            QStringLiteral("Профиль с именем [Nobody] не найден в профилях КриптоАРМ"));
  EXPECT_EQ(WorkFiles(), QStringList{QStringLiteral("report.xtdd")});
}

TEST_F(CryptoService, ProfilesAreListedAndFoundIgnoringCase) {
  QStringList list = {QStringLiteral("kept")};
  FService->EnumProfiles(list);
  EXPECT_EQ(list.first(), QStringLiteral("kept"));
  for (const char* name : {"Main", "Detached", "Rsa", "Ec", "Expired", "Future"})
    EXPECT_TRUE(list.contains(QString::fromLatin1(name))) << name;
  EXPECT_EQ(FService->SignFile(QStringLiteral("mAIN"), FInput), FInput + QStringLiteral(".sig"));
}

TEST_F(CryptoService, WrongPassphraseFailsWithoutShowingIt) {
  const QByteArray wrong = "wrong-passphrase-4217";
  WriteProfile(QStringLiteral("WrongPass"), QStringLiteral("Detached"),
               {{QStringLiteral("KeyPassword"), QString::fromLatin1(wrong)}});
  const QString signFailure = Failure([&] { FService->SignFile(QStringLiteral("WrongPass"), FInput); });
  EXPECT_TRUE(signFailure.startsWith(
      QStringLiteral("Ошибка при подписывании файла. Стадия: \"Подписывание файла профилем [WrongPass]\". Причина: ")))
      << signFailure;
  const QString encryptFailure = Failure([&] { FService->EncryptFile(QStringLiteral("WrongPass"), FInput); });
  EXPECT_TRUE(encryptFailure.startsWith(
      QStringLiteral("Ошибка при шифровании файла. Стадия: \"Шифрование файла профилем [WrongPass]\". Причина: ")))
      << encryptFailure;
  for (const QString& text : {signFailure, encryptFailure}) {
    EXPECT_FALSE(text.contains(QString::fromLatin1(wrong))) << text;
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text;
  }
  EXPECT_EQ(WorkFiles(), QStringList{QStringLiteral("report.xtdd")});
}

TEST_F(CryptoService, EnvelopeThatDoesNotOpenWithOurKeyIsNotHandedOn) {
  // Our certificate is a recipient, but the key beside it is the bank's.
  WriteProfile(QStringLiteral("WrongKey"), QStringLiteral("Main"),
               {{QStringLiteral("SigningKey"), QStringLiteral("Main_bank.key")}});
  const QString failure = Failure([&] { FService->EncryptFile(QStringLiteral("WrongKey"), FInput); });
  EXPECT_TRUE(failure.startsWith(QStringLiteral("Ошибка при шифровании файла. Стадия: \"Сохранение зашифрованного "
                                                "файла в [%1.enc]\". Причина: ")
                                     .arg(FInput)))
      << failure;
  EXPECT_EQ(WorkFiles(), QStringList{QStringLiteral("report.xtdd")});
}

TEST_F(CryptoService, FailedEncryptionKeepsTheCompleteSignatureOnly) {
  // A folder in the envelope's place: the envelope cannot be saved.
  ASSERT_TRUE(QDir(FWork.Path()).mkdir(QStringLiteral("report.xtdd.sig.enc")));
  const QString failure = Failure([&] { FService->SignAndEncryptFile(QStringLiteral("Main"), FInput); });
  EXPECT_TRUE(failure.startsWith(QStringLiteral("Ошибка при шифровании файла. Стадия: \"Сохранение зашифрованного "
                                                "файла в [%1.sig.enc]\". Причина: ")
                                     .arg(FInput)))
      << failure;
  EXPECT_EQ(WorkFiles(), (QStringList{QStringLiteral("report.xtdd"), QStringLiteral("report.xtdd.sig"),
                                      QStringLiteral("report.xtdd.sig.enc")}));
  EXPECT_TRUE(QFileInfo(FInput + QStringLiteral(".sig.enc")).isDir());
  const QString out = FWork.File(QStringLiteral("verified"));
  EXPECT_EQ(Verify(FInput + QStringLiteral(".sig"), false, ProfileFile(QStringLiteral("Main.pem")), QString(), out), 0);
  EXPECT_EQ(ReadFile(out), Content());
}

// A process killed while writing leaves its temporary: the next output to
// the same name removes it, and only it; a live writer's, another host's and
// another output's stay.
TEST_F(CryptoService, TheNextOutputRemovesWhatAKilledWriterLeft) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const QString signature = FInput + QStringLiteral(".sig");
  const QString stale = crypto::TAtomicOutput::TempPrefix(signature, gone) + QStringLiteral("a1B2c3");
  const QString live = crypto::TAtomicOutput::TempPrefix(signature, ::getpid()) + QStringLiteral("d4E5f6");
  QString foreign = stale;
  foreign.replace(QStringLiteral(".~"), QStringLiteral(".~ff"));
  const QString other =
      crypto::TAtomicOutput::TempPrefix(FInput + QStringLiteral(".enc"), gone) + QStringLiteral("g7H8i9");
  for (const QString& file : {stale, live, foreign, other}) FWork.Write(QFileInfo(file).fileName(), "partial");
  FService->SignFile(QStringLiteral("Main"), FInput);
  QStringList expected{QStringLiteral("report.xtdd"), QStringLiteral("report.xtdd.sig")};
  for (const QString& file : {live, foreign, other}) expected << QFileInfo(file).fileName();
  expected.sort();
  EXPECT_EQ(WorkFiles(), expected);
}

TEST_F(CryptoService, OutputReplacesALinkInsteadOfWritingThroughIt) {
  TTempFolder elsewhere;
  elsewhere.Write(QStringLiteral("victim"), "untouched");
  ASSERT_TRUE(QFile::link(elsewhere.File(QStringLiteral("victim")), FInput + QStringLiteral(".sig")));
  FService->SignFile(QStringLiteral("Main"), FInput);
  EXPECT_EQ(elsewhere.Read(QStringLiteral("victim")), QByteArray("untouched"));
  EXPECT_FALSE(QFileInfo(FInput + QStringLiteral(".sig")).isSymLink());
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(FInput + QStringLiteral(".sig")).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CryptoService, MadeProfileKeepsKeysOwnerOnlyAndFollowsNoLink) {
  TTempFolder folder;
  TTempFolder elsewhere;
  elsewhere.Write(QStringLiteral("victim"), "untouched");
  ASSERT_TRUE(QFile::link(elsewhere.File(QStringLiteral("victim")), folder.File(QStringLiteral("Made.key"))));
  TCryptoProfileOptions options;
  options.KeyPassword = "pw";
  CreateCryptoProfile(folder.Path(), QStringLiteral("Made"), options);
  EXPECT_EQ(elsewhere.Read(QStringLiteral("victim")), QByteArray("untouched"));
  for (const char* file : {"Made.key", "Made_bank.key", "Made.ini"}) {
    SCOPED_TRACE(file);
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(folder.File(QString::fromLatin1(file))).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(folder.Read(QStringLiteral("Made.key")).startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
  const TIniDocument ini = TIniFile(folder.File(QStringLiteral("Made.ini"))).Load();
  EXPECT_EQ(ini.ReadString(QStringLiteral("Profile"), QStringLiteral("Recipients"), QString()),
            QStringLiteral("Made_bank.pem;Made.pem"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Profile"), QStringLiteral("Cipher"), QString()), QStringLiteral("gost89"));
}

TEST(CryptoServiceExtension, RegistersForEveryDeploymentType) {
  TExtensions extensions;
  RegisterCryptoService(&extensions);
  TExtension* extension = extensions.ExtensionByName(QStringLiteral("cryptoservice"));
  ASSERT_NE(extension, nullptr);
  for (const char* deployment : {"prod", "DEV", "live"}) {
    SCOPED_TRACE(deployment);
    TResolver* resolver = extension->ResolverByName(QString::fromLatin1(deployment));
    ASSERT_NE(resolver, nullptr);
    std::unique_ptr<TBaseExtension> service = resolver->ExtensionClass()(nullptr, QStringLiteral("/srv/profiles"));
    auto* crypto = dynamic_cast<TCryptoARMService*>(service.get());
    ASSERT_NE(crypto, nullptr);
    EXPECT_EQ(crypto->ProfilesDir(), QStringLiteral("/srv/profiles"));
  }
}

}  // namespace
