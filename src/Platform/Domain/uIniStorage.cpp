/*
 * Keeps a domain's records in one INI file, held wholly in memory as ordered sections of key and
 * value pairs. Load parses the file into that model, Put and Remove edit it, and Changed rewrites
 * the whole file through ReplaceFileContents after each change. While an item or a transaction is
 * being written, Changed holds back and one flush follows at the end. Each record's fields live in
 * its group's section under keys "Item$<id>$<tag>", with strings as Base64 of UTF-8 and streams as
 * hex, so every value stays on one line. DoConnect takes an exclusive flock on a lock file before
 * reading, and Put and Remove refuse to run until the storage is connected.
 */
#include "src/Platform/Domain/uIniStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "src/Common/uDBConnector.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/uBase64.h"
#include "src/Platform/uException.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uIniFile.h"

namespace {

const QString cLastID = QStringLiteral("LastID");
const QString cLastCode = QStringLiteral("LastCode");
// Prefix of every item key, matched without regard to case when items are read and removed.
const QString cItemPrefix = QStringLiteral("Item$");

// Section and key names are compared through this case-folded form, so "Name" and "NAME" reach the
// same entry.
QString Folded(const QString& AName) {
  return AName.toCaseFolded();
}

// The item number of a key "Item$<n>$...", or 0 for any other key and for a
// number that is no positive 32-bit integer.
int ItemNumber(const QString& AKey) {
  if (!AKey.startsWith(cItemPrefix, Qt::CaseInsensitive)) return 0;
  const qsizetype end = AKey.indexOf(QLatin1Char('$'), cItemPrefix.size());
  // At most 10 digits are read, so the 64-bit sum below cannot overflow. For example,
  // "Item$12$name" gives end 7 and the digits "12", hence 12, while "Item$$x" gives end equal to
  // the prefix size, hence 0.
  if (end <= cItemPrefix.size() || end - cItemPrefix.size() > 10) return 0;
  int64_t number = 0;
  for (qsizetype i = cItemPrefix.size(); i < end; ++i) {
    const QChar c = AKey[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    number = number * 10 + (c.unicode() - u'0');
  }
  // A number of 0 or above 2147483647, such as in "Item$9999999999$a", gives 0 and so is taken for
  // no item.
  return number > 0 && number <= std::numeric_limits<int32_t>::max() ? static_cast<int>(number) : 0;
}

QString HexOf(const QByteArray& ABytes) {
  return QString::fromLatin1(ABytes.toHex().toUpper());
}

bool TryHexBytes(const QString& AText, QByteArray& ABytes) {
  // Odd length or any character outside 0-9, a-f and A-F refuses the whole text, so damaged stream
  // data is reported rather than decoded in part.
  if (AText.size() % 2 != 0) return false;
  for (const QChar c : AText)
    if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
        !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
      return false;
  ABytes = QByteArray::fromHex(AText.toLatin1());
  return true;
}

// Files move between workstations of other regional settings: numbers and
// dates are read in the process's format first, then in the invariant and
// the Russian ones (made once: a settings record is costly to build).
const std::vector<TFormatSettings>& OtherFormats() {
  static const std::vector<TFormatSettings> formats{TFormatSettings::Invariant(), TFormatSettings::Russian()};
  return formats;
}

bool TryReadFloat(const QString& AText, double& AValue) {
  if (TryStrToFloat(AText, AValue, FormatSettings())) return true;
  for (const TFormatSettings& format : OtherFormats())
    if (TryStrToFloat(AText, AValue, format)) return true;
  return false;
}

bool TryReadDateTime(const QString& AText, TDateTime& AValue) {
  if (TryStrToDateTime(AText, AValue, FormatSettings())) return true;
  for (const TFormatSettings& format : OtherFormats())
    if (TryStrToDateTime(AText, AValue, format)) return true;
  return false;
}

// An amount as CurrToStr writes it, digit by digit: through a double it
// would lose cents beyond about 9 x 10^11.
bool TryReadCurrency(const QString& AText, Currency& AValue) {
  QString text = AText;
  const QChar separator = FormatSettings().DecimalSeparator;
  // With a process separator of ',' the text "12,50" becomes "12.50". With '.', the lone comma in
  // "12,50" still becomes a point below, while "1,234.50" is left as it is.
  if (separator != QLatin1Char('.') && text.count(separator) == 1) text.replace(separator, QLatin1Char('.'));
  if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
    text.replace(QLatin1Char(','), QLatin1Char('.'));
  if (SQLToCurrency(text, AValue)) return true;
  // Older files may hold the general float form ("1E15").
  double value = 0;
  // Text that does not parse, is infinite or NaN, or exceeds 9.2e14 in magnitude is refused rather
  // than converted.
  if (!TryReadFloat(AText, value) || !std::isfinite(value) || std::abs(value) > 9.2e14) return false;
  AValue = Currency::FromDouble(value);
  return true;
}

// The general format, unless it would lose digits of the value.
QString FloatText(double AValue) {
  const QString text = FloatToStr(AValue);
  double back = 0;
  // Non-finite values keep the general text; a finite value keeps it only if reading it back gives
  // the very same double.
  if (!std::isfinite(AValue) || (TryStrToFloat(text, back) && back == AValue)) return text;
  // Seventeen significant digits always read back to the same double. The point becomes the
  // process separator, so TryReadFloat's first try, in the process format, reads it.
  QString exact = QString::number(AValue, 'g', 17);
  exact.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
  return exact;
}

// The date and time as DateTimeToStr writes them, with milliseconds when the
// value has any.
QString DateTimeText(TDateTime AValue) {
  const QString text = DateTimeToStr(AValue);
  TDateTime back;
  // The tolerance is half a millisecond expressed in days. A value whose milliseconds the plain
  // form dropped fails here and takes the longer format below.
  if (TryStrToDateTime(text, back) && std::abs(back.Value - AValue.Value) < 0.5 / 86400000.0) return text;
  const TFormatSettings& format = FormatSettings();
  return FormatDateTime(format.ShortDateFormat + QLatin1Char(' ') + format.LongTimeFormat + QStringLiteral(".zzz"),
                        AValue);
}

}  // namespace

TIniStorage::TIniStorage(TDomain* ADomain, const QString& AFileName)
    : TStorage(ADomain, AFileName), FFileName(AFileName) {
  SetName(QStringLiteral("INI"));
  const QFileInfo info(AFileName);
  const QString suffix = info.suffix();
  // The transaction copy sits beside the data file with the last suffix swapped: "data.ini" and
  // "data" both give "data.~trn", and "a.b.ini" gives "a.b.~trn".
  FTransactionFileName =
      (suffix.isEmpty() ? AFileName : AFileName.left(AFileName.size() - suffix.size() - 1)) + QStringLiteral(".~trn");
}

TIniStorage::~TIniStorage() {
  try {
    DoDisconnect();
  } catch (...) {
    // Nothing throws from a destructor; the file keeps its last whole state.
  }
  // Runs even when DoDisconnect threw, so the lock descriptor is closed on every path.
  ReleaseLock();
}

// --- the file ---

void TIniStorage::Load() {
  QFile file(FFileName);
  if (!file.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Unable to read %1").arg(FFileName));
  // The engine's reading rules: sections and keys without regard to case, the
  // first of duplicates wins.
  const TIniDocument doc = TIniDocument::FromBytes(file.readAll());
  // The new model is built in locals and moved in only at the end, so a failed parse leaves the
  // current sections untouched.
  std::vector<TSection> sections;
  QHash<QString, int> sectionIndex;
  for (const QString& name : doc.Sections()) {
    // The indexes map folded names to positions in the vectors. Positions never change, because
    // removal empties a slot instead of erasing it.
    sectionIndex.insert(Folded(name), static_cast<int>(sections.size()));
    TSection& section = sections.emplace_back(TSection{name, {}, {}});
    for (const auto& [key, value] : doc.SectionValues(name)) {
      section.Index.insert(Folded(key), static_cast<int>(section.Keys.size()));
      section.Keys.emplace_back(std::make_pair(key, value));
    }
  }
  FSections = std::move(sections);
  FSectionIndex = std::move(sectionIndex);
}

QByteArray TIniStorage::ToBytes() const {
  QString text;
  bool first = true;
  for (const TSection& section : FSections) {
    // A section whose keys were all removed has an empty Index and is left out of the file; within
    // a section, the empty slots of removed keys are skipped.
    if (section.Index.isEmpty()) continue;
    if (!first) text += QLatin1Char('\n');
    first = false;
    text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
    for (const auto& key : section.Keys)
      if (key) text += key->first + QLatin1Char('=') + key->second + QLatin1Char('\n');
  }
  return text.toUtf8();
}

void TIniStorage::Flush() {
  ReplaceFileContents(FFileName, ToBytes());
}

void TIniStorage::Changed() {
  // Inside an item or a transaction the file is left alone; DoWriteItem and DoCommitTransaction
  // write it once when they finish.
  if (FInTransaction || FInItem) return;
  try {
    Flush();
  } catch (...) {
    // Memory goes back to what the file holds; when even that fails the
    // storage stops rather than later writing a state nobody acknowledged.
    try {
      Load();
    } catch (...) {
      FConnected = false;
    }
    // The original error still reaches the caller after memory is restored or the storage is
    // stopped.
    throw;
  }
}

void TIniStorage::CheckConnected() const {
  if (!FConnected) throw EInOutError(QStringLiteral("Storage %1 is not connected").arg(FFileName));
}

TIniStorage::TSection* TIniStorage::FindSection(const QString& AName) {
  const int index = FSectionIndex.value(Folded(AName), -1);
  return index < 0 ? nullptr : &FSections[static_cast<size_t>(index)];
}

const TIniStorage::TSection* TIniStorage::FindSection(const QString& AName) const {
  const int index = FSectionIndex.value(Folded(AName), -1);
  return index < 0 ? nullptr : &FSections[static_cast<size_t>(index)];
}

TIniStorage::TSection& TIniStorage::GetSection(const QString& AName) {
  if (TSection* section = FindSection(AName)) return *section;
  FSectionIndex.insert(Folded(AName), static_cast<int>(FSections.size()));
  // push_back may move FSections, so a section pointer taken before a call that adds a section
  // must not be used after it.
  FSections.push_back(TSection{AName, {}, {}});
  return FSections.back();
}

const QString* TIniStorage::Find(const QString& ASection, const QString& AKey) const {
  const TSection* section = FindSection(ASection);
  if (!section) return nullptr;
  const int index = section->Index.value(Folded(AKey), -1);
  // A position still in Index always holds a key, since Remove and RemoveItem empty a slot only
  // together with dropping its Index entry.
  return index < 0 ? nullptr : &section->Keys[static_cast<size_t>(index)]->second;
}

void TIniStorage::Put(const QString& ASection, const QString& AKey, const QString& AValue) {
  CheckConnected();
  // Names and values become lines of the file: nothing may add lines or keys of its own.
  const auto unsafe = [](const QString& AText) {
    return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r'));
  };
  // A section must be non-blank and free of ']'. A key may hold no '=' and may not open with ';'
  // or '[', which would make it a comment or a section line. Neither a key nor a value may carry
  // outer spaces.
  if (ASection.trimmed().isEmpty() || unsafe(ASection) || ASection.contains(QLatin1Char(']')) || unsafe(AKey) ||
      AKey.contains(QLatin1Char('=')) || AKey.startsWith(QLatin1Char(';')) || AKey.startsWith(QLatin1Char('[')) ||
      AKey != AKey.trimmed() || unsafe(AValue) || AValue != AValue.trimmed())
    throw EConvertError(QStringLiteral("Value [%1] %2 cannot be stored in %3").arg(ASection, AKey, FFileName));
  TSection& section = GetSection(ASection);
  const QString folded = Folded(AKey);
  const auto it = section.Index.constFind(folded);
  // An existing key keeps its first spelling and position and only its value changes; a new key
  // goes at the end of its section.
  if (it != section.Index.constEnd()) {
    section.Keys[static_cast<size_t>(*it)]->second = AValue;
    return;
  }
  section.Index.insert(folded, static_cast<int>(section.Keys.size()));
  section.Keys.emplace_back(std::make_pair(AKey, AValue));
}

void TIniStorage::Remove(const QString& ASection, const QString& AKey) {
  CheckConnected();
  TSection* section = FindSection(ASection);
  if (!section) return;
  const auto it = section->Index.constFind(Folded(AKey));
  if (it == section->Index.constEnd()) return;
  // The slot is emptied rather than erased, so the positions held in Index for later keys stay
  // valid.
  section->Keys[static_cast<size_t>(*it)].reset();
  section->Index.erase(it);
}

void TIniStorage::RemoveItem(const QString& ASection, int AID) {
  CheckConnected();
  TSection* section = FindSection(ASection);
  if (!section) return;
  // The closing '$' keeps item 7 from matching the keys of item 70: the prefix is "Item$7$".
  const QString prefix = cItemPrefix + QString::number(AID) + QLatin1Char('$');
  for (auto& key : section->Keys) {
    if (!key || !key->first.startsWith(prefix, Qt::CaseInsensitive)) continue;
    section->Index.remove(Folded(key->first));
    key.reset();
  }
}

QString TIniStorage::ItemKey(const QString& ATag) const {
  // FCurrentID 7 and tag "name" give "Item$7$name". Outside an item FCurrentID is 0, giving
  // "Item$0$...", which DoReadGroup never counts as an item.
  return cItemPrefix + QString::number(FCurrentID) + QLatin1Char('$') + ATag;
}

int32_t TIniStorage::ReadInteger(const QString& ASection, const QString& AKey, int32_t ADefault) const {
  const QString* text = Find(ASection, AKey);
  if (!text) return ADefault;
  int64_t value = 0;
  // The text is read as 64-bit so a value outside the 32-bit range is reported, not wrapped. A
  // missing key gives ADefault, while a present but bad one throws.
  if (!TryStrToInt64(*text, value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    throw EConvertError(
        QStringLiteral("Value '%1' of [%2] %3 in %4 is not a valid integer").arg(*text, ASection, AKey, FFileName));
  return static_cast<int32_t>(value);
}

// --- values ---

void TIniStorage::DoWriteValue(const QString& ATag, TFieldKind AFieldKind, const Variant& AValue, bool AIsKey) {
  (void)AIsKey;
  const QString key = ItemKey(ATag);
  // A null value removes the key, so reading it back yields null through the missing key.
  if (AValue.IsNull()) {
    Remove(FCurrentSection, key);
    Changed();
    return;
  }
  QString text;
  switch (AFieldKind) {
    case fkString:
      // Base64 has no line breaks or outer spaces, so any string passes Put's checks.
      text = EncodeBase64(VarToStr(AValue).toUtf8());
      break;
    case fkInteger:
    case fkEnum:
    case fkFlag:
    case fkColor:
      text = QString::number(VarToInt(AValue));
      break;
    case fkFloat:
      text = FloatText(VarToFloat(AValue));
      break;
    case fkCurrency:
      text = CurrToStr(VarToCurr(AValue));
      break;
    case fkDateTime:
      text = DateTimeText(VarToDateTime(AValue));
      break;
    case fkBoolean:
      text = VarToBool(AValue) ? QStringLiteral("1") : QStringLiteral("0");
      break;
    // Other kinds are not stored: nothing is written and Changed is not called.
    default:
      return;
  }
  Put(FCurrentSection, key, text);
  Changed();
}

Variant TIniStorage::DoReadValue(const QString& ATag, TFieldKind AFieldKind) {
  // The ID is the item's number within its keys, so it is never read from the file; "ID" and "Id"
  // match too.
  if (ATag.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) return FCurrentID;
  const QString key = ItemKey(ATag);
  const QString* text = Find(FCurrentSection, key);
  if (!text) return Variant::Null();
  const auto invalid = [&]() {
    return EConvertError(QStringLiteral("Value '%1' of [%2] %3 in %4 is not valid for a field of kind %5")
                             .arg(text->left(64), FCurrentSection, key, FFileName, FieldKindName(AFieldKind)));
  };
  switch (AFieldKind) {
    case fkString: {
      QByteArray bytes;
      if (!TryDecodeBase64(*text, bytes)) throw invalid();
      // Stateless decoding with the error flag checked rejects bytes that are not valid UTF-8
      // instead of passing replacement characters on.
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString result = decoder.decode(bytes);
      if (decoder.hasError()) throw invalid();
      return result;
    }
    case fkInteger:
    case fkEnum:
    case fkFlag:
    case fkColor:
      // The key exists here, so the default goes unused, and a bad or out-of-range number throws
      // from ReadInteger with its own message.
      return ReadInteger(FCurrentSection, key, 0);
    case fkFloat: {
      double value = 0;
      if (!TryReadFloat(*text, value)) throw invalid();
      return value;
    }
    case fkCurrency: {
      Currency value;
      if (!TryReadCurrency(*text, value)) throw invalid();
      return value;
    }
    case fkDateTime: {
      TDateTime value;
      if (!TryReadDateTime(*text, value)) throw invalid();
      return value;
    }
    case fkBoolean: {
      bool value = false;
      if (!TryStrToBool(*text, value)) throw invalid();
      return value;
    }
    default:
      return Variant::Null();
  }
}

void TIniStorage::DoWriteStream(const QString& ATag, const TStream* AStream) {
  const QString key = ItemKey(ATag);
  // The data is written as uppercase hex without separators; TryHexBytes accepts either case on
  // reading.
  if (AStream)
    Put(FCurrentSection, key, HexOf(AStream->Data()));
  else
    Remove(FCurrentSection, key);
  Changed();
}

std::unique_ptr<TStream> TIniStorage::DoReadStream(const QString& ATag) {
  const QString key = ItemKey(ATag);
  const QString* text = Find(FCurrentSection, key);
  if (!text) return nullptr;
  QByteArray bytes;
  if (!TryHexBytes(*text, bytes))
    throw EConvertError(
        QStringLiteral("Value of [%1] %2 in %3 is not valid hexadecimal data").arg(FCurrentSection, key, FFileName));
  return std::make_unique<TStream>(std::move(bytes));
}

// --- items ---

void TIniStorage::DoReadGroup(const QString& ATag, const TStorageFunc& AReadFunc) {
  const TSection* section = FindSection(ATag);
  if (!section) return;
  // Items in the order of their first key; keys of item 0 and of other forms are no item.
  std::vector<int> order;
  // Keys Item$3$a, Item$1$a, Item$3$b give the order 3, 1. The callbacks then run over this list,
  // not over the section, so the section pointer is not used once they may change the storage.
  QHash<int, bool> seen;
  for (const auto& key : section->Keys) {
    if (!key) continue;
    const int id = ItemNumber(key->first);
    if (id <= 0 || seen.contains(id)) continue;
    seen.insert(id, true);
    order.push_back(id);
  }
  for (const int id : order) {
    // ItemKey and DoReadValue reach this item's keys through FCurrentID, which returns to 0 after
    // each item even when the callback throws.
    FCurrentID = id;
    try {
      if (AReadFunc) AReadFunc(this);
    } catch (...) {
      FCurrentID = 0;
      throw;
    }
    FCurrentID = 0;
  }
}

void TIniStorage::DoWriteItem(int AID, int ALogID, TEntitySaveAction ASaveAction, const TStorageFunc& AWriteFunc) {
  CheckConnected();
  // IDs of 0 or below would give keys that DoReadGroup never reads as items.
  if (AID <= 0) throw EConvertError(QStringLiteral("Item %1 cannot be stored in %2").arg(AID).arg(FFileName));
  FCurrentID = AID;
  // FInItem holds back Changed for each value, so the whole item reaches the file in one flush at
  // the end.
  FInItem = true;
  try {
    if (ASaveAction == esaDelete) {
      // Deleting removes every key of the item, log_id included.
      RemoveItem(FCurrentSection, AID);
    } else {
      DoWriteValue(QStringLiteral("log_id"), fkInteger, ALogID, false);
      if (AWriteFunc) AWriteFunc(this);
    }
  } catch (...) {
    FInItem = false;
    FCurrentID = 0;
    // Outside a transaction the half-written item goes: the file holds all
    // that was acknowledged, and memory returns to it.
    if (!FInTransaction) {
      try {
        Load();
      } catch (...) {
        FConnected = false;
      }
    }
    throw;
  }
  FInItem = false;
  FCurrentID = 0;
  Changed();
}

// --- structure, numerators, log ---

bool TIniStorage::DoSyncGroupDef(const QString& ATag, const std::function<void()>& ASyncFunc) {
  (void)ATag;
  // The callback runs and the sync always reports success.
  if (ASyncFunc) ASyncFunc();
  return true;
}

void TIniStorage::DoSyncItemDef(const QString& ATag, TFieldKind AKind, int ASize) {
  (void)ATag;
  (void)AKind;
  (void)ASize;
}

int TIniStorage::Reserve(const QString& ATag, const QString& ACounter, int ACount) {
  CheckConnected();
  // With LastID 10 and ACount 5, the counter becomes 15 and 15 is returned. The sum is taken in 64
  // bits so growth past 2147483647 is refused rather than wrapped; a negative count is refused
  // too.
  const int64_t last = static_cast<int64_t>(ReadInteger(ATag, ACounter, 0)) + ACount;
  if (ACount < 0 || last > std::numeric_limits<int32_t>::max())
    throw EConvertError(
        QStringLiteral("%1 of [%2] in %3 cannot grow by %4").arg(ACounter, ATag, FFileName).arg(ACount));
  Put(ATag, ACounter, QString::number(last));
  Changed();
  return static_cast<int>(last);
}

int TIniStorage::DoCreateIDs(const QString& ATag, int ACount) {
  return Reserve(ATag, cLastID, ACount);
}

int TIniStorage::DoCreateCodes(const QString& ATag, int ACount) {
  return Reserve(ATag, cLastCode, ACount);
}

void TIniStorage::UpdateNumerator(const QString& ATag, int ALastID) {
  CheckConnected();
  // This only raises the counter: an ALastID at or below the stored value leaves the file as it
  // is.
  if (ALastID <= ReadInteger(ATag, cLastID, 0)) return;
  Put(ATag, cLastID, QString::number(ALastID));
  Changed();
}

int TIniStorage::DoGetLastLogID() {
  // The log's last ID is the LastID counter of the "sys_log" section, or 0 when it is absent.
  return ReadInteger(QStringLiteral("sys_log"), cLastID, 0);
}

// --- connection and transactions ---

void TIniStorage::AcquireLock() {
  // A fresh lock each time: the one held may be on a file removed meanwhile.
  ReleaseLock();
  const QString name = LockFileName();
  // O_NOFOLLOW makes the open fail on a symbolic link, and mode 0600 gives a new lock file to its
  // owner only. O_NONBLOCK keeps opening something like a FIFO from hanging before the check
  // below.
  const int fd =
      ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0)
    throw EInOutError(
        QStringLiteral("Unable to write to %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
  struct stat info {};
  // fstat examines what was actually opened, so a name swapped for another file type is caught.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EInOutError(QStringLiteral("Unable to open %1: not a regular file").arg(name));
  }
  // Per open file: a second storage of this very process is refused as well.
  int result = -1;
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only an
  // interrupted call is retried.
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      throw EInOutError(QStringLiteral("The INI storage %1 is already open in another domain or program; "
                                       "it serves one user at a time")
                            .arg(FFileName));
    throw EInOutError(QStringLiteral("Unable to lock %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))));
  }
  FLockFd = fd;
}

void TIniStorage::ReleaseLock() {
  if (FLockFd < 0) return;
  ::close(FLockFd);  // closing releases the lock
  // -1 marks no lock, so a second call does nothing.
  FLockFd = -1;
}

void TIniStorage::RemoveStaleTemporaryFiles() const {
  // Only names the file replacement makes for this storage's files
  // ("<name>.~<pid>-<random>.tmp"); only regular files of ours, and a link is
  // never followed. Holding the lock, no live writer of them exists.
  const QFileInfo data(FFileName);
  const QDir folder = data.absoluteDir();
  const QStringList owned{data.fileName(), QFileInfo(FTransactionFileName).fileName()};
  for (const QString& base : owned) {
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(base) +
                                     QStringLiteral(R"(\.~\d+-[0-9a-z]+\.tmp$)"));
    // The wildcard narrows the listing, and the pattern then demands the exact form, so a name
    // such as base + ".~x.tmp" is kept.
    for (const QString& name : folder.entryList({base + QStringLiteral(".~*.tmp")},
                                                QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
      if (!pattern.match(name).hasMatch()) continue;
      const QByteArray path = QFile::encodeName(folder.filePath(name));
      struct stat info {};
      // lstat looks at the entry itself, so a link, a non-regular file or a file of another user
      // is left in place.
      if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
      ::unlink(path.constData());
    }
  }
}

void TIniStorage::DoConnect() {
  try {
    // The lock comes first: the cleanup and the first read happen only while no other storage
    // holds the file.
    AcquireLock();
    RemoveStaleTemporaryFiles();
    // A missing data file is created empty, so a new storage starts with no sections.
    if (!QFileInfo::exists(FFileName)) ReplaceFileContents(FFileName, QByteArray());
    Load();
    FConnected = true;
  } catch (const std::exception& e) {
    ReleaseLock();
    WorkingLog(Domain(), QStringLiteral("Error: ") + ExceptionMessage(e));
    throw;
  }
}

void TIniStorage::DoDisconnect() {
  if (!FConnected) {
    ReleaseLock();
    return;
  }
  ReleaseLock();
  // An open transaction is rolled back: the file still holds the state it
  // began with, and what it wrote lives only in memory, which goes now.
  FInTransaction = false;
  FInItem = false;
  FCurrentID = 0;
  FConnected = false;
  // Memory goes with the connection; a later DoConnect reads the file anew.
  FSections.clear();
  FSectionIndex.clear();
}

int TIniStorage::DoBeginTransaction() {
  CheckConnected();
  // A transaction already open is kept as it is and no second copy is made; -1 is returned either
  // way.
  if (FInTransaction) return -1;
  // Nothing of the transaction reaches the data file before the commit; the
  // copy is what the file was when it began.
  QFile file(FFileName);
  if (!file.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Unable to read %1").arg(FFileName));
  // The copy is written before FInTransaction is set, so a failure to copy leaves no transaction
  // open.
  ReplaceFileContents(FTransactionFileName, file.readAll());
  FInTransaction = true;
  return -1;
}

void TIniStorage::DoCommitTransaction(int ATransactionID) {
  (void)ATransactionID;
  if (!FInTransaction) return;
  // A failed commit leaves the transaction open, so its rollback restores memory.
  Flush();
  FInTransaction = false;
}

void TIniStorage::DoRollbackTransaction(int ATransactionID) {
  (void)ATransactionID;
  if (!FInTransaction) return;
  // The flags are cleared before Load, so the storage leaves the transaction even if reading the
  // file throws.
  FInTransaction = false;
  FInItem = false;
  FCurrentID = 0;
  // The data file was not touched since the transaction began.
  Load();
}
