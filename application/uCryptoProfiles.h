#pragma once

// Signing and encryption profiles: one INI file "<name>.ini" per profile in a
// profile folder, section [Profile]:
//   SigningCertificate  our certificate (PEM); also the one the envelope is
//                       read back with after encrypting
//   SigningKey          its private key (PEM)
//   KeyPassword         the key's passphrase, when it has one
//   Recipients          certificates (PEM) the envelope is encrypted to,
//                       separated by ";": the bank's and our own
//   Detached            1: the signature is kept apart from the file
//   Encoding            DER (default) or PEM
//   HashAlgorithm       e.g. md_gost12_256, sha256
//   Cipher              gost89, aes-256-cbc, ...
// A relative path is relative to the profile folder.

#include <QString>
#include <QStringList>
#include <optional>

struct TCryptoProfile {
  QString Name;
  QString FileName;
  bool HasSettings = false;  // the file holds a [Profile] section
  QString SigningCertificate;
  QString SigningKey;
  QByteArray KeyPassword;
  QStringList Recipients;
  bool Detached = false;
  bool PemEncoding = false;
  QString HashAlgorithm;
  QString Cipher;
};

class TCryptoProfileStore {
 public:
  explicit TCryptoProfileStore(const QString& AFolder) : FFolder(AFolder) {}
  const QString& Folder() const { return FFolder; }

  // Appends the name of every profile of the folder, in name order.
  void EnumProfiles(QStringList& AList) const;
  // The first profile whose name equals AName ignoring case.
  std::optional<TCryptoProfile> FindProfile(const QString& AName) const;

 private:
  QStringList ProfileFiles() const;
  QString FFolder;
};

// What CreateCryptoProfile makes.
struct TCryptoProfileOptions {
  // "gost2012_256" (default), "rsa" or "ec" (P-256).
  QString KeyAlgorithm = QStringLiteral("gost2012_256");
  QString HashAlgorithm;  // default by key: md_gost12_256 or sha256
  QString Cipher;         // default by key: gost89 or aes-256-cbc
  QByteArray KeyPassword;
  bool Detached = false;
  bool PemEncoding = false;
  // Also make a "bank" key and certificate of the same algorithm and encrypt
  // to it besides our own.
  bool WithBank = true;
  int ValidFromDays = -1;  // relative to now
  int ValidToDays = 365;
  QString CommonName = QStringLiteral("CorvalisDemo");
};

// Creates a profile "<AName>.ini" in AFolder with a new key and a self-signed
// certificate ("<AName>.key", "<AName>.pem"; the bank's "<AName>_bank.key",
// "<AName>_bank.pem"). Keys are written owner-only and never through a link.
// Raises Exception when something cannot be made or written.
void CreateCryptoProfile(const QString& AFolder, const QString& AName,
                         const TCryptoProfileOptions& AOptions = TCryptoProfileOptions());
