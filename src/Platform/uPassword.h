#pragma once

#include <QString>

// Stored password hashes.
//
// New and changed passwords are kept as
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>"
// (PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes, a random 16-byte salt,
// a 32-byte hash). Older data holds the MD5 of the password's Windows-1251
// bytes as 32 upper-case hexadecimal digits; it is still accepted, so that
// stored databases and older workstations keep working, and is replaced at
// the user's next login.

// Slow enough to make guessing costly, quick enough for a login.
inline constexpr int cPasswordIterations = 100000;

// The stored form of a new password.
QString HashPassword(const QString& APassword, int AIterations = cPasswordIterations);
// True when AStored, in either form, is the hash of APassword. A stored
// value in neither form (or out of range) matches nothing.
bool VerifyPassword(const QString& AStored, const QString& APassword);
// True for a stored hash that should be made again from the password:
// the old MD5 form, or fewer iterations than new hashes get.
bool PasswordNeedsRehash(const QString& AStored);
