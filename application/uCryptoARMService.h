#pragma once

// Signs and encrypts files by named profile (see uCryptoProfiles.h) with
// OpenSSL CMS: GOST R 34.10-2012 with GOST 28147-89 envelopes through the GOST
// engine, RSA/EC with AES or 3DES. Failures raise Exception with the texts the
// desk shows.

#include <QString>
#include <QStringList>

#include "application/uCryptoProfiles.h"
#include "src/Platform/uExtension.h"

class TExtensions;

// Which settings a profile check covers.
inline constexpr int cCheckSigning = 1;
inline constexpr int cCheckEncryption = 64;

class TCryptoARMService : public TBaseExtension {
 public:
  // The profile folder: AParams when given (relative: to the domain's work
  // folder), else the domain setting [CryptoService] ProfilesDir, else the
  // folder "Profiles" in the domain's work folder.
  TCryptoARMService(TDomain* ADomain, const QString& AParams);

  const QString& ProfilesDir() const { return FStore.Folder(); }

  void EnumProfiles(QStringList& AList) const { FStore.EnumProfiles(AList); }
  // Each returns the file it wrote: AFileName + ".sig", + ".enc", + ".sig.enc".
  QString SignFile(const QString& AProfileName, const QString& AFileName);
  QString EncryptFile(const QString& AProfileName, const QString& AFileName);
  QString SignAndEncryptFile(const QString& AProfileName, const QString& AFileName);

  // 0 when the profile's settings for AMode (cCheckSigning, cCheckEncryption)
  // are usable, else the status whose text StatusText gives.
  static int CheckSettings(const TCryptoProfile& AProfile, int AMode);
  QString StatusText(int AStatus) const;

 private:
  QString Text(const QString& AKey, const QString& ADefault) const;
  TCryptoProfile Prepare(const QString& AProfileName, const QString& AFileName, int AMode) const;
  // ASigned receives what was written; AContent, when given, is what
  // AFileName holds, so it need not be read again.
  QString DoSign(const TCryptoProfile& AProfile, const QString& AFileName, bool ADetached,
                 QByteArray* ASigned = nullptr);
  QString DoEncrypt(const TCryptoProfile& AProfile, const QString& AFileName, const QByteArray* AContent = nullptr);

  TCryptoProfileStore FStore;
};

// Declares the extension "CryptoService" (every deployment type: "prod" and
// "dev") on a configuration's extensions.
void RegisterCryptoService(TExtensions* AExtensions);
