/*
 * Reads, edits and rewrites INI settings text while keeping every line as it was written.
 * TIniDocument parses text into TLine records (kind, name, value and original text) and keeps
 * FSectionIndex, which maps each case-folded section name to its first header line; every edit
 * that inserts or removes lines calls Reindex so those positions stay right. TIniFile holds
 * nothing but a file name: each read loads the file afresh, and each write goes through Update,
 * which takes the folder lock, reloads, edits and saves through QSaveFile. ReplaceFileContents is
 * a separate byte-level replacement built on a temporary file, fsync and rename.
 */
#include "src/Platform/uIniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "src/Platform/uException.h"
#include "src/Platform/uTextCodec.h"

namespace {

// Trimmed and case-folded, so " Main " and "MAIN" reach the same index entry.
QString Folded(const QString& AName) {
  return AName.trimmed().toCaseFolded();
}

// Strips one matching pair of double or single quotes: "\"x\"" gives x, while a lone "'" or a
// mismatched pair is returned unchanged.
QString Unquote(const QString& AValue) {
  if (AValue.size() >= 2) {
    const QChar first = AValue.front();
    if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && AValue.back() == first)
      return AValue.mid(1, AValue.size() - 2);
  }
  return AValue;
}

// Holds an exclusive advisory lock on the file's folder while a writer
// re-reads and replaces the file; other processes of ours queue behind it.
class TFolderLock {
 public:
  // The lock is taken on the folder, not on the file, because Save puts a new file in its place.
  // If the folder cannot be opened, FFd stays negative and the writer goes ahead without a lock.
  explicit TFolderLock(const QString& AFileName) {
    const QByteArray dir = QFile::encodeName(QFileInfo(AFileName).absolutePath());
    FFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd >= 0) {
      // The call is retried only on EINTR. Any other error leaves the descriptor open but
      // unlocked.
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TFolderLock() {
    if (FFd >= 0) ::close(FFd);  // closing releases the lock
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace

// Blank lines and ";" lines stay Other. "[abc" without "]" stays Other, and so does "=x", whose
// "=" is at position 0. The line "  Port = \"80 \"" gives the name Port and the value "80 " with
// its blank.
TIniDocument::TLine TIniDocument::ParseLine(const QString& AText) {
  TLine line;
  line.Text = AText;
  const QString trimmed = AText.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) return line;
  if (trimmed.startsWith(QLatin1Char('['))) {
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close > 0) {
      line.Kind = TLineKind::Section;
      line.Name = trimmed.mid(1, close - 1).trimmed();
    }
    return line;
  }
  const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
  if (eq > 0) {
    line.Kind = TLineKind::Key;
    line.Name = trimmed.left(eq).trimmed();
    line.Value = Unquote(trimmed.mid(eq + 1).trimmed());
  }
  return line;
}

// The value " a" differs from its trimmed form and is written as Key=" a". The value 'x' would
// lose its quotes on reading, so it is written as "'x'" and reads back as 'x'.
TIniDocument::TLine TIniDocument::KeyLine(const QString& AKey, const QString& AValue) {
  TLine line;
  line.Kind = TLineKind::Key;
  line.Name = AKey.trimmed();
  line.Value = AValue;
  // Reading trims and unquotes; quoting keeps such a value as it was given.
  const bool quote = AValue != AValue.trimmed() || Unquote(AValue) != AValue;
  line.Text = line.Name + QLatin1Char('=') + (quote ? QLatin1Char('"') + AValue + QLatin1Char('"') : AValue);
  return line;
}

void TIniDocument::CheckWritable(const QString& ASection, const QString& AKey, const QString& AValue) {
  // Each of these would write lines or names of its own into the file: a value
  // "x\n[Connection]\nStorageType=INI" would add a whole section.
  const auto hasBreak = [](const QString& AText) {
    return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r'));
  };
  const auto oneLine = [](QString AText) {
    return AText.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  };
  if (hasBreak(ASection) || hasBreak(AKey) || hasBreak(AValue))
    throw EConvertError(
        QStringLiteral("Settings value [%1] %2 is refused: a line break is not allowed in a section, key or value")
            .arg(oneLine(ASection), oneLine(AKey)));
  // A "]" inside the name would cut it short on reading: "[a]b]" parses as section a.
  const QString section = ASection.trimmed();
  if (section.isEmpty() || section.contains(QLatin1Char(']')))
    throw EConvertError(QStringLiteral("Settings section name \"%1\" is not valid").arg(ASection));
  // A "=" in the name would split it on reading, a leading ";" would read as a comment and a
  // leading "[" as a section header.
  const QString key = AKey.trimmed();
  if (key.isEmpty() || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char(';')) ||
      key.startsWith(QLatin1Char('[')))
    throw EConvertError(QStringLiteral("Settings key name \"%1\" is not valid").arg(AKey));
}

TIniDocument TIniDocument::FromText(const QString& AText) {
  TIniDocument doc;
  // One CRLF anywhere makes the whole document write CRLF. A lone CR is still read as a line
  // break.
  if (AText.contains(QLatin1String("\r\n"))) doc.FLineBreak = QStringLiteral("\r\n");
  QString text = AText;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // ToText adds a break after every line, so "a\n" splits into "a" and "", and dropping the empty
  // piece keeps a rewrite from adding a blank line each time.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  doc.FLines.reserve(static_cast<size_t>(lines.size()));
  for (const QString& line : lines) doc.FLines.push_back(ParseLine(line));
  doc.Reindex();
  return doc;
}

TIniDocument TIniDocument::FromBytes(const QByteArray& ABytes) {
  return FromText(DecodeAnsiText(ABytes));
}

QString TIniDocument::ToText() const {
  QString text;
  // An empty document gives an empty string, and the last line also gets a break.
  for (const TLine& line : FLines) text += line.Text + FLineBreak;
  return text;
}

void TIniDocument::Reindex() {
  FSectionIndex.clear();
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].Kind != TLineKind::Section) continue;
    const QString key = Folded(FLines[i].Name);
    // Only the first header of a name is indexed, so a later duplicate section is invisible to
    // every lookup.
    if (!FSectionIndex.contains(key)) FSectionIndex.insert(key, static_cast<int>(i));
  }
}

int TIniDocument::SectionLine(const QString& ASection) const {
  return FSectionIndex.value(Folded(ASection), -1);
}

// For the last section the result is FLines.size().
int TIniDocument::SectionEnd(int AHeader) const {
  int i = AHeader + 1;
  while (i < static_cast<int>(FLines.size()) && FLines[static_cast<size_t>(i)].Kind != TLineKind::Section) ++i;
  return i;
}

int TIniDocument::KeyLineIn(int AHeader, const QString& AKey) const {
  // A missing section (-1) finds no key. Otherwise the first key whose folded name matches wins.
  if (AHeader < 0) return -1;
  const QString key = Folded(AKey);
  const int end = SectionEnd(AHeader);
  for (int i = AHeader + 1; i < end; ++i) {
    const TLine& line = FLines[static_cast<size_t>(i)];
    if (line.Kind == TLineKind::Key && line.Name.toCaseFolded() == key) return i;
  }
  return -1;
}

QString TIniDocument::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const {
  const int line = KeyLineIn(SectionLine(ASection), AKey);
  return line < 0 ? ADefault : FLines[static_cast<size_t>(line)].Value;
}

void TIniDocument::WriteString(const QString& ASection, const QString& AKey, const QString& AValue) {
  CheckWritable(ASection, AKey, AValue);
  const int header = SectionLine(ASection);
  if (header < 0) {
    // A blank separator line is added only when the document already ends in a non-blank line.
    if (!FLines.empty() && !FLines.back().Text.trimmed().isEmpty()) FLines.push_back(ParseLine(QString()));
    FLines.push_back(ParseLine(QLatin1Char('[') + ASection.trimmed() + QLatin1Char(']')));
    FLines.push_back(KeyLine(AKey, AValue));
    Reindex();
    return;
  }
  const int existing = KeyLineIn(header, AKey);
  // Replacing a line in place keeps the line count, so no Reindex is needed here.
  if (existing >= 0) {
    TLine& line = FLines[static_cast<size_t>(existing)];
    line = KeyLine(line.Name, AValue);  // the key keeps its spelling
    return;
  }
  // After the section's last key, so trailing blank lines stay between sections.
  int insertAt = header + 1;
  // insertAt ends just after the last key, comment or other non-blank line. With a header at 3,
  // "a=1" at 4 and a blank at 5, the key goes in at 5, ahead of the blank line.
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (FLines[static_cast<size_t>(i)].Kind != TLineKind::Other ||
        !FLines[static_cast<size_t>(i)].Text.trimmed().isEmpty())
      insertAt = i + 1;
  FLines.insert(FLines.begin() + insertAt, KeyLine(AKey, AValue));
  // The insert shifts every later header, so the index must be rebuilt.
  Reindex();
}

bool TIniDocument::SectionExists(const QString& ASection) const {
  // Only the first section of the name counts, and a section holding only comments reads as
  // absent.
  const int header = SectionLine(ASection);
  if (header < 0) return false;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (FLines[static_cast<size_t>(i)].Kind == TLineKind::Key) return true;
  return false;
}

bool TIniDocument::ValueExists(const QString& ASection, const QString& AKey) const {
  return KeyLineIn(SectionLine(ASection), AKey) >= 0;
}

QStringList TIniDocument::Sections() const {
  QStringList result;
  for (size_t i = 0; i < FLines.size(); ++i)
    if (FLines[i].Kind == TLineKind::Section && FSectionIndex.value(Folded(FLines[i].Name)) == static_cast<int>(i))
      result << FLines[i].Name;
  return result;
}

QStringList TIniDocument::Keys(const QString& ASection) const {
  QStringList result;
  for (const auto& pair : SectionValues(ASection)) result << pair.first;
  return result;
}

QList<QPair<QString, QString>> TIniDocument::SectionValues(const QString& ASection) const {
  QList<QPair<QString, QString>> result;
  const int header = SectionLine(ASection);
  if (header < 0) return result;
  QHash<QString, bool> seen;
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    const TLine& line = FLines[static_cast<size_t>(i)];
    // Later keys that repeat an earlier one (case ignored) are skipped, matching what ReadString
    // returns.
    if (line.Kind != TLineKind::Key || seen.contains(line.Name.toCaseFolded())) continue;
    seen.insert(line.Name.toCaseFolded(), true);
    result.append({line.Name, line.Value});
  }
  return result;
}

void TIniDocument::EraseSection(const QString& ASection) {
  // Every section of that name goes, as a later duplicate would otherwise surface.
  for (int header = SectionLine(ASection); header >= 0; header = SectionLine(ASection)) {
    FLines.erase(FLines.begin() + header, FLines.begin() + SectionEnd(header));
    Reindex();
  }
}

void TIniDocument::DeleteKey(const QString& ASection, const QString& AKey) {
  const int line = KeyLineIn(SectionLine(ASection), AKey);
  if (line < 0) return;
  // Only the first matching key is removed, so a later duplicate of it becomes the one read.
  FLines.erase(FLines.begin() + line);
  Reindex();
}

TIniDocument TIniFile::Load() const {
  QFile file(FFileName);
  // Any failure to open the file, not only a missing file, gives an empty document.
  if (!file.open(QIODevice::ReadOnly)) return TIniDocument();
  return TIniDocument::FromBytes(file.readAll());
}

void TIniFile::Save(const TIniDocument& ADocument) const {
  // A file marked read-only is refused even where the folder would let the
  // rename replace it (and for root).
  const QFileInfo info(FFileName);
  const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  // Refused when the file exists and either this process cannot write it or no write bit is set at
  // all.
  bool ok = !(info.exists() && (!info.isWritable() || !(info.permissions() & writeBits)));
  if (ok) {
    QSaveFile file(FFileName);
    ok = file.open(QIODevice::WriteOnly);
    // A new file is owner-only, as its settings may hold passwords; one that
    // exists keeps its mode.
    if (ok && !info.exists()) ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok) {
      const QByteArray bytes = ADocument.ToText().toUtf8();
      // commit runs only after a full write. Without it, QSaveFile discards the temporary file and
      // the target stays as it was.
      ok = file.write(bytes) == bytes.size() && file.commit();
    }
  }
  if (!ok) throw EInOutError(QStringLiteral("Unable to write to %1").arg(FFileName));
}

void TIniFile::Update(const std::function<void(TIniDocument&)>& AEdit) const {
  // The lock is held across load, edit and save and released at scope end, also when AEdit or Save
  // throws. A throwing AEdit saves nothing.
  TFolderLock lock(FFileName);
  TIniDocument doc = Load();
  AEdit(doc);
  Save(doc);
}

QString TIniFile::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault) const {
  // Each read loads and parses the whole file without taking the lock.
  return Load().ReadString(ASection, AKey, ADefault);
}

void TIniFile::WriteString(const QString& ASection, const QString& AKey, const QString& AValue) const {
  Update([&](TIniDocument& doc) { doc.WriteString(ASection, AKey, AValue); });
}

bool TIniFile::SectionExists(const QString& ASection) const {
  return Load().SectionExists(ASection);
}

bool TIniFile::ValueExists(const QString& ASection, const QString& AKey) const {
  return Load().ValueExists(ASection, AKey);
}

void ReplaceFileContents(const QString& AFileName, const QByteArray& ABytes) {
  const auto fail = [&AFileName](const QString& AWhy) {
    throw EInOutError(QStringLiteral("Unable to write to %1").arg(AFileName) + QStringLiteral(": ") + AWhy);
  };
  const QString folder = QFileInfo(AFileName).absolutePath();
  const QByteArray target = QFile::encodeName(AFileName);
  // lstat does not follow a symbolic link, so only a regular file at the target lends its mode
  // bits. Anything else gets 0600.
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat existing {};
  if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

  // A fresh name each time: O_EXCL | O_NOFOLLOW refuse anything placed there before us.
  QByteArray temp;
  int fd = -1;
  // Up to 100 random names are tried. The loop stops at the first error other than EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".~" + QByteArray::number(static_cast<qint64>(::getpid())) + "-" +
           QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(QString::fromLocal8Bit(std::strerror(errno)));
  // errno is saved first, since close and unlink may overwrite it before the message is built.
  const auto abandon = [&](const QString& AWhy) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.constData());
    fail(AWhy.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : AWhy);
  };
  const char* data = ABytes.constData();
  qsizetype left = ABytes.size();
  // Loops over short writes and retries on EINTR. abandon throws, so the loop never continues
  // after an error.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      abandon(QString());
    }
    data += written;
    left -= written;
  }
  // The file was created as 0600, so fchmod is called only when a different mode is to be kept.
  if (mode != (S_IRUSR | S_IWUSR) && ::fchmod(fd, mode) != 0) abandon(QString());
  // Syncing before the rename keeps the target name from ever pointing at unwritten data.
  if (::fsync(fd) != 0) abandon(QString());
  // The descriptor is gone whether or not close succeeds, so only the temporary file is removed
  // here.
  if (::close(fd) != 0) {
    ::unlink(temp.constData());
    fail(QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (::rename(temp.constData(), target.constData()) != 0) {
    const int error = errno;
    ::unlink(temp.constData());
    fail(QString::fromLocal8Bit(std::strerror(error)));
  }
  // The rename itself is durable only once the folder is.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or sync the folder is ignored. The content has already been replaced.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}
