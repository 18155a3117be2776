/*
 * Checks the text and byte helpers against fixed values and round trips: upper-case MD5 hex
 * digests, Windows-1251 conversion, salted password hashes, base64 and GUID strings. Password
 * checks cover both stored forms, a salted PBKDF2 record and a bare MD5 digest, for matching and
 * for whether a stored hash should be replaced. Table-driven cases run under SCOPED_TRACE so a
 * failure names the case that broke.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "src/Platform/uBase64.h"
#include "src/Platform/uException.h"
#include "src/Platform/uGuid.h"
#include "src/Platform/uMD5.h"
#include "src/Platform/uPassword.h"
#include "src/Platform/uTextCodec.h"
#include "support/TestEnv.h"

namespace {

TEST(Digests, MD5IsUpperCaseHex) {
  EXPECT_EQ(MD5Hex(QByteArray()), "D41D8CD98F00B204E9800998ECF8427E");
  // MD5Hex gives 32 upper-case hex digits for any input, including empty bytes.
  EXPECT_EQ(MD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Password digests go over the Windows-1251 bytes, not UTF-8.
  EXPECT_EQ(MD5OfAnsiText(QStringLiteral("пароль")), "744E0434EAABF4ABF0A49FF1AA7EFC02");
  // The same text gives a different digest over UTF-8 bytes, which is why MD5OfAnsiText must
  // encode first.
  EXPECT_NE(MD5OfAnsiText(QStringLiteral("пароль")), MD5Hex(QStringLiteral("пароль").toUtf8()));
}

// The salted form is pinned by a hash made elsewhere: every workstation must
// derive the same bytes (UTF-8 password, PBKDF2-HMAC-SHA256).
TEST(Passwords, StoredHashesOfEitherFormAreVerified) {
  // The stored record has four '$'-separated parts: scheme, iteration count, base64 salt and
  // base64 derived key.
  const QString salted =
      QStringLiteral("pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$3Dy7ewgJq0t8GTF1b1KpW0nVdEyuhilLF0xWEH7VwqA=");
  // Each case gives a stored hash, a password, whether they match, and whether PasswordNeedsRehash
  // should ask for a new hash.
  const struct {
    const char* Name;
    QString Stored;
    QString Password;
    bool Matches;
    bool NeedsRehash;
  } cases[] = {
      {"salted", salted, QStringLiteral("пароль"), true, true},
      {"salted, wrong password", salted, QStringLiteral("Пароль"), false, true},
      {"older MD5", QStringLiteral("744E0434EAABF4ABF0A49FF1AA7EFC02"), QStringLiteral("пароль"), true, true},
      {"older MD5, wrong password", QStringLiteral("744E0434EAABF4ABF0A49FF1AA7EFC02"), QStringLiteral("x"), false,
       true},
      {"MD5 in lower case", QStringLiteral("749789e4982b0c563f6729aac100a614"), QStringLiteral("пароль"), false, false},
      {"empty", QString(), QString(), false, false},
      {"unknown scheme", QString(salted).replace(QStringLiteral("sha256"), QStringLiteral("sha1")),
       QStringLiteral("пароль"), false, false},
      {"damaged salt", QString(salted).replace(QStringLiteral("AAEC"), QStringLiteral("A*EC")),
       QStringLiteral("пароль"), false, false},
      {"zero iterations", QString(salted).replace(QStringLiteral("$1000$"), QStringLiteral("$0$")),
       QStringLiteral("пароль"), false, false},
      // Taken as damage rather than spun through.
      {"absurd iterations", QString(salted).replace(QStringLiteral("$1000$"), QStringLiteral("$2000000000$")),
       QStringLiteral("пароль"), false, false},
  };
  // The rows show that only upper-case MD5 counts as the older form: lower case neither matches
  // nor asks for a rehash. The valid salted record at 1000 iterations asks for a rehash, while any
  // damaged salted record fails both checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(VerifyPassword(c.Stored, c.Password), c.Matches);
    EXPECT_EQ(PasswordNeedsRehash(c.Stored), c.NeedsRehash);
  }
}

TEST(Passwords, ANewHashIsSaltedAndMarked) {
  const QString first = HashPassword(QStringLiteral("s3cret-пароль"));
  const QString second = HashPassword(QStringLiteral("s3cret-пароль"));
  // A new hash uses 100000 iterations; a 16-byte salt encodes to 22 characters plus "==", and a
  // 32-byte key to 43 characters plus "=".
  static const QRegularExpression form(
      QStringLiteral("^pbkdf2-sha256\\$100000\\$[A-Za-z0-9+/]{22}==\\$[A-Za-z0-9+/]{43}=$"));
  EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
  // A fresh random salt for each call makes two hashes of the same password differ.
  EXPECT_NE(first, second);
  EXPECT_LE(first.size(), 128);  // the stored column's size
  for (const QString& stored : {first, second}) {
    EXPECT_TRUE(VerifyPassword(stored, QStringLiteral("s3cret-пароль")));
    // A trailing space is not trimmed, so it fails to match.
    EXPECT_FALSE(VerifyPassword(stored, QStringLiteral("s3cret-пароль ")));
    // A hash at the default 100000 iterations needs no rehash, while the 1000- and 10-iteration
    // hashes do.
    EXPECT_FALSE(PasswordNeedsRehash(stored));
  }
  // The second argument sets the iteration count, as the "$10$" prefix checked next shows.
  const QString quick = HashPassword(QStringLiteral("p"), 10);
  EXPECT_TRUE(quick.startsWith(QStringLiteral("pbkdf2-sha256$10$")));
  EXPECT_TRUE(VerifyPassword(quick, QStringLiteral("p")));
  EXPECT_TRUE(PasswordNeedsRehash(quick));
}

TEST(Base64, EncodesWithPaddingAndDecodesStrictly) {
  // Inputs of one to six bytes cover all three padding lengths: two '=', one '=' and none.
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeBase64(QByteArray(bytes)), QString::fromLatin1(text));
    EXPECT_EQ(DecodeBase64(QString::fromLatin1(text)), QByteArray(bytes));
  }
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  // 100 copies of every byte value (25600 bytes) are encoded on one line with no breaks, then
  // decoded back.
  const QString encoded = EncodeBase64(all.repeated(100));
  EXPECT_FALSE(encoded.contains(u'\n'));
  EXPECT_EQ(DecodeBase64(encoded), all.repeated(100));
  // Decoding is strict: it throws on missing padding, whitespace, characters outside the alphabet,
  // a leading '=', or padding in the middle.
  for (const char* bad : {"Zg", "Zg=", "Zm9\nYmFy", "Zm9 YmFy", "Zm9v*mFy", "=Zg=", "Zg==Zg=="})
    EXPECT_THROW(DecodeBase64(QString::fromLatin1(bad)), EConvertError) << bad;
}

TEST(Guids, BothForms) {
  // The braced form uses upper-case hex in 8-4-4-4-12 groups.
  const QString braced = NewGuidString();
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                  .match(braced)
                  .hasMatch())
      << braced;
  const QString hex = NewGuidHex();
  // The plain form is 32 lower-case hex digits with no braces or dashes.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(hex).hasMatch()) << hex;
  EXPECT_NE(NewGuidHex(), hex);
}

TEST(TextCodec, Windows1251RoundTrip) {
  const QString text = QStringLiteral("Ёжик в тумане №5 — «цитата»");
  const QByteArray bytes = EncodeWin1251(text);
  // Every character here has a single-byte code, so the byte count equals the character count.
  EXPECT_EQ(bytes.size(), text.size());
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xA8);  // Ё
  EXPECT_EQ(DecodeWin1251(bytes), text);
  // A character with no Windows-1251 code becomes a single '?'.
  EXPECT_EQ(EncodeWin1251(QStringLiteral("日")), "?");
  // DecodeAnsiText gives back the same text for these Windows-1251 bytes.
  EXPECT_EQ(DecodeAnsiText(bytes), text);
}

}  // namespace
