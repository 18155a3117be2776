/*
 * Creates, checks and ages stored password hashes. HashPassword draws a fresh salt and passes it
 * to Derive to build the four-field text. VerifyPassword first tests the legacy digest form;
 * otherwise it parses the value, recomputes with the stored salt, count and hash length, and
 * compares in constant time. PasswordNeedsRehash uses the same two tests.
 */
#include "src/Platform/uPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QRegularExpression>
#include <QStringList>

#include "src/Platform/uBase64.h"
#include "src/Platform/uException.h"
#include "src/Platform/uMD5.h"

namespace {

const QString cScheme = QStringLiteral("pbkdf2-sha256");
constexpr int cSaltSize = 16;
constexpr int cHashSize = 32;
// A stored count above this is taken as damage, not as a reason to spin.
constexpr int cMaxIterations = 10000000;

// Throws when OpenSSL reports failure, rather than returning the zero-filled buffer.
QByteArray Derive(const QString& APassword, const QByteArray& ASalt, int AIterations, int ASize) {
  const QByteArray password = APassword.toUtf8();
  QByteArray hash(ASize, '\0');
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(ASalt.constData()), static_cast<int>(ASalt.size()),
                        AIterations, EVP_sha256(), ASize, reinterpret_cast<unsigned char*>(hash.data())) != 1)
    throw Exception(QStringLiteral("The password hash could not be computed"));
  return hash;
}

bool SameBytes(const QByteArray& A, const QByteArray& B) {
  // Sizes are checked first because CRYPTO_memcmp needs equal lengths. Its comparison takes the
  // same time wherever the first mismatch is, so timing does not show how many leading bytes
  // matched.
  return A.size() == B.size() && CRYPTO_memcmp(A.constData(), B.constData(), static_cast<size_t>(A.size())) == 0;
}

bool IsLegacy(const QString& AStored) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{32}$"));
  return pattern.match(AStored).hasMatch();
}

struct TParsed {
  int Iterations = 0;
  QByteArray Salt;
  QByteArray Hash;
};

// Accepts exactly four "$"-separated fields: "pbkdf2-sha256$100000$salt$hash" gives scheme, count
// 100000, salt and hash. A non-numeric or out-of-range count, an empty salt, undecodable base64 or
// a hash outside 16..64 bytes rejects the value.
bool Parse(const QString& AStored, TParsed& AParsed) {
  const QStringList parts = AStored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != cScheme) return false;
  bool ok = false;
  AParsed.Iterations = parts[1].toInt(&ok);
  if (!ok || AParsed.Iterations < 1 || AParsed.Iterations > cMaxIterations) return false;
  if (!TryDecodeBase64(parts[2], AParsed.Salt) || AParsed.Salt.isEmpty()) return false;
  if (!TryDecodeBase64(parts[3], AParsed.Hash) || AParsed.Hash.size() < 16 || AParsed.Hash.size() > 64) return false;
  return true;
}

}  // namespace

QString HashPassword(const QString& APassword, int AIterations) {
  if (AIterations < 1 || AIterations > cMaxIterations)
    throw Exception(QStringLiteral("Wrong iteration count of a password hash: %1").arg(AIterations));
  QByteArray salt(cSaltSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), cSaltSize) != 1)
    throw Exception(QStringLiteral("There are no random bytes for a password salt"));
  return cScheme + QLatin1Char('$') + QString::number(AIterations) + QLatin1Char('$') + EncodeBase64(salt) +
         QLatin1Char('$') + EncodeBase64(Derive(APassword, salt, AIterations, cHashSize));
}

bool VerifyPassword(const QString& AStored, const QString& APassword) {
  if (IsLegacy(AStored)) return SameBytes(MD5OfAnsiText(APassword).toLatin1(), AStored.toLatin1());
  TParsed parsed;
  if (!Parse(AStored, parsed)) return false;
  // Derives as many bytes as the stored hash holds, so a stored 16-byte hash is checked against a
  // 16-byte derivation.
  return SameBytes(Derive(APassword, parsed.Salt, parsed.Iterations, static_cast<int>(parsed.Hash.size())),
                   parsed.Hash);
}

bool PasswordNeedsRehash(const QString& AStored) {
  if (IsLegacy(AStored)) return true;
  TParsed parsed;
  // A value that fails to parse gives false here, so it is never flagged for rehashing. A count of
  // 50000 gives true and 100000 gives false.
  return Parse(AStored, parsed) && parsed.Iterations < cPasswordIterations;
}
