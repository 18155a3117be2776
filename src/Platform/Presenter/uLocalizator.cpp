/*
 * Keeps the localisation dictionaries. "default.lng" in the language folder gathers every key
 * looked up, with its default text, and each other "*.lng" file gives one language's translations.
 * Files hold "key=value" lines with escaped line breaks; keys match regardless of case, and the
 * first occurrence of a key wins. TLocalizator loads everything when built, records unknown keys
 * under a mutex during lookups, and on destruction merges its new keys into the file on disk under
 * a folder lock. TDomainLocalizator seeds the default dictionary from the configuration when no
 * default file exists yet, and TTranslator holds a current language and routes lookups through the
 * localizator.
 */
#include "src/Platform/Presenter/uLocalizator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/Fields/uSimpleField.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uConsts.h"
#include "src/Platform/uException.h"
#include "src/Platform/uIniFile.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uTextCodec.h"
#include "src/Platform/uVariant.h"

namespace {

// A value keeps its line breaks through a one-line "key=value": they are
// written as \n and \r, and a backslash as \\.
QString EscapeValue(const QString& AValue) {
  // Text without a backslash or a line break is returned unchanged, with no copy built.
  if (!AValue.contains(QLatin1Char('\\')) && !AValue.contains(QLatin1Char('\n')) && !AValue.contains(QLatin1Char('\r')))
    return AValue;
  QString result;
  result.reserve(AValue.size() + 8);
  for (const QChar c : AValue) {
    if (c == QLatin1Char('\\'))
      result += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      result += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r'))
      result += QStringLiteral("\\r");
    else
      result += c;
  }
  return result;
}

// Any other backslash stays as written (paths in hand-made files).
QString UnescapeValue(const QString& AValue) {
  if (!AValue.contains(QLatin1Char('\\'))) return AValue;
  QString result;
  result.reserve(AValue.size());
  for (qsizetype i = 0; i < AValue.size(); ++i) {
    const QChar c = AValue[i];
    if (c == QLatin1Char('\\') && i + 1 < AValue.size()) {
      const QChar next = AValue[i + 1];
      if (next == QLatin1Char('n') || next == QLatin1Char('r') || next == QLatin1Char('\\')) {
        result += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                  : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                                             : QChar(QLatin1Char('\\'));
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

QStringList SplitLines(const QString& AText) {
  QString text = AText;
  // All three line-end styles become '\n'. The empty piece after a final line end is dropped, so
  // "a=1\n" gives one line. Inner empty lines remain and FromText skips them.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QByteArray ReadFileBytes(const QString& AFileName, bool* AExists = nullptr) {
  QFile file(AFileName);
  const bool opened = file.open(QIODevice::ReadOnly);
  // A file that cannot be opened yields no bytes, so it loads as an empty dictionary.
  if (AExists) *AExists = opened;
  return opened ? file.readAll() : QByteArray();
}

// Other instances of the program write the same "default.lng": a writer
// holds the folder's lock while it merges and replaces the file.
class TFolderFileLock {
 public:
  explicit TFolderFileLock(const QString& AFolder) {
    // If the folder cannot be opened, FFd stays -1 and nothing is locked.
    FFd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd >= 0) {
      // The lock call is repeated only when a signal interrupts it.
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TFolderFileLock() {
    // Closing the descriptor releases the lock.
    if (FFd >= 0) ::close(FFd);
  }
  TFolderFileLock(const TFolderFileLock&) = delete;
  TFolderFileLock& operator=(const TFolderFileLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace

// --- TLngDictionary ---

TLngDictionary TLngDictionary::FromText(const QString& AText) {
  TLngDictionary result;
  for (const QString& line : SplitLines(AText)) {
    const qsizetype separator = line.indexOf(QLatin1Char('='));
    // Lines without "=" and lines starting with "=" are skipped.
    if (separator <= 0) continue;
    const QString key = line.left(separator);
    // The first line for a key wins over later ones, even when they differ only in case.
    if (result.Contains(key)) continue;
    result.Set(key, UnescapeValue(line.mid(separator + 1)));
  }
  return result;
}

TLngDictionary TLngDictionary::FromBytes(const QByteArray& ABytes) {
  return FromText(DecodeAnsiText(ABytes));
}

QByteArray TLngDictionary::ToBytes() const {
  QString text;
  // Keys come out in first-insertion order, one line each ending in '\n', encoded as UTF-8.
  for (int i = 0; i < Count(); ++i) text += FKeys[i] + QLatin1Char('=') + EscapeValue(FValues[i]) + QLatin1Char('\n');
  return text.toUtf8();
}

bool TLngDictionary::Find(const QString& AKey, QString& AValue) const {
  // FIndex maps the case-folded key to its position in FKeys and FValues, so "Title" and "TITLE"
  // find the same entry.
  const auto it = FIndex.constFind(AKey.toCaseFolded());
  if (it == FIndex.constEnd()) return false;
  AValue = FValues[*it];
  return true;
}

void TLngDictionary::Set(const QString& AKey, const QString& AValue) {
  const QString folded = AKey.toCaseFolded();
  const auto it = FIndex.constFind(folded);
  if (it != FIndex.constEnd()) {
    // An existing key gets its new value but keeps the spelling it was first added with.
    FValues[*it] = AValue;
    return;
  }
  FIndex.insert(folded, static_cast<int>(FKeys.size()));
  FKeys.append(AKey);
  FValues.append(AValue);
}

bool TLngDictionary::IsWritableKey(const QString& AKey) {
  // A key must fit on one line and split back at its own "=". An empty key is refused because
  // FromText drops lines that start with "=".
  return !AKey.isEmpty() && !AKey.contains(QLatin1Char('=')) && !AKey.contains(QLatin1Char('\n')) &&
         !AKey.contains(QLatin1Char('\r'));
}

// --- TLocalizator ---

TLocalizator::TLocalizator(const QString& ADataFolder, const QString& AIniFileName)
    : FLangDir(ADataFolder), FIniFileName(AIniFileName) {
  if (!FIniFileName.isEmpty()) {
    const TIniDocument settings = TIniFile(FIniFileName).Load();
    for (const auto& [name, value] : settings.SectionValues(QStringLiteral("LangNames")))
      FLangNames.append(name + QLatin1Char('=') + value);
  }
  // Used when no ini file is given or its LangNames section is empty.
  if (FLangNames.isEmpty()) FLangNames = {QStringLiteral("russian=Русский"), QStringLiteral("english=English")};
  if (!FLangDir.isEmpty()) {
    MakeOwnerOnlyPath(FLangDir);
    LoadFolder();
  }
}

TLocalizator::~TLocalizator() {
  try {
    SaveDefaultDictionary();
  } catch (const std::exception&) {
    // The old file stays whole; the keys of this run are recorded next time.
  }
}

void TLocalizator::LoadFolder() {
  // Loaded first, so it is never mistaken for a language file below.
  FDefaultDictionary = TLngDictionary::FromBytes(ReadFileBytes(FLangDir + QLatin1Char('/') + DefaultFileName()));
  QDir dir(FLangDir);
  const QFileInfoList files =
      dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& info : files) {
    if (info.fileName().toLower() == DefaultFileName()) continue;
    QString language = info.fileName().toLower();
    language.chop(4);
    // "English.lng" matches the entry "english=English" and takes the name "english". "german.lng"
    // has no entry, so "german=german" is added.
    auto entry = std::find_if(FLangNames.begin(), FLangNames.end(), [&language](const QString& AEntry) {
      return AEntry.section(QLatin1Char('='), 0, 0).compare(language, Qt::CaseInsensitive) == 0;
    });
    QString name = language;
    if (entry == FLangNames.end())
      FLangNames.append(language + QLatin1Char('=') + language);
    else
      name = entry->section(QLatin1Char('='), 0, 0);
    // Two files whose names differ only in case give one language: the first in name order.
    if (Dictionary(name)) continue;
    FLanguages.emplace_back(
        name, std::make_unique<TLngDictionary>(TLngDictionary::FromBytes(ReadFileBytes(info.filePath()))));
  }
}

QStringList TLocalizator::LangNames() const {
  return FLangNames;
}

QList<QPair<QString, QString>> TLocalizator::Languages() const {
  QList<QPair<QString, QString>> result;
  for (const auto& [name, dictionary] : FLanguages) {
    QString display = name;
    for (const QString& entry : FLangNames)
      if (entry.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0) {
        // Takes everything after the first "=", so "pt=Português=BR" shows "Português=BR". A
        // language with no entry shows its own name.
        display = entry.section(QLatin1Char('='), 1);
        break;
      }
    result.append({name, display});
  }
  return result;
}

const TLngDictionary* TLocalizator::Dictionary(const QString& ALanguage) const {
  if (ALanguage.isEmpty()) return nullptr;
  for (const auto& [name, dictionary] : FLanguages)
    if (name.compare(ALanguage, Qt::CaseInsensitive) == 0) return dictionary.get();
  return nullptr;
}

QString TLocalizator::LanguageName(const QString& ALanguage) const {
  if (ALanguage.isEmpty()) return QString();
  for (const auto& [name, dictionary] : FLanguages)
    if (name.compare(ALanguage, Qt::CaseInsensitive) == 0) return name;
  return QString();
}

// An empty language means the default dictionary, which is always available.
bool TLocalizator::SupportLanguage(const QString& ALanguage) const {
  return ALanguage.isEmpty() || Dictionary(ALanguage) != nullptr;
}

QString TLocalizator::Translate(const QString& AKey, const QString& ADefault) const {
  // Translate is const but records keys, so FLock guards the default dictionary against concurrent
  // lookups and saving.
  const std::lock_guard<std::mutex> guard(FLock);
  QString value;
  if (FDefaultDictionary.Find(AKey, value)) return value;
  // A key no line of the file can hold is answered, not recorded.
  if (TLngDictionary::IsWritableKey(AKey)) FDefaultDictionary.Set(AKey, ADefault);
  return ADefault;
}

QString TLocalizator::Translate(const QString& ALanguage, const QString& AKey, const QString& ADefault) const {
  // Language dictionaries are not changed after loading: no lock needed.
  if (const TLngDictionary* dictionary = Dictionary(ALanguage)) {
    QString value;
    if (dictionary->Find(AKey, value)) return value;
  }
  // A language with no dictionary, or a key missing from it, falls back to the default dictionary,
  // which also records the key.
  return Translate(AKey, ADefault);
}

void TLocalizator::FillKeys(QStringList& AKeys) const {
  // AKeys keeps its order, and only keys not already in it are appended. The comparison is
  // case-sensitive, so "Key" and "KEY" both appear.
  QSet<QString> known(AKeys.begin(), AKeys.end());
  const std::lock_guard<std::mutex> guard(FLock);
  for (int i = 0; i < FDefaultDictionary.Count(); ++i)
    if (!known.contains(FDefaultDictionary.Key(i))) {
      known.insert(FDefaultDictionary.Key(i));
      AKeys.append(FDefaultDictionary.Key(i));
    }
}

bool TLocalizator::RenameKey(const QString& AOldName, const QString& ANewName) {
  (void)AOldName;
  (void)ANewName;
  return false;
}

void TLocalizator::AddPair(const QString& AKey, const QString& AValue) {
  // Empty values are not recorded, so a later Translate of the same key can still record its
  // default.
  if (AValue.isEmpty() || !TLngDictionary::IsWritableKey(AKey)) return;
  const std::lock_guard<std::mutex> guard(FLock);
  FDefaultDictionary.Set(AKey, AValue);
}

bool TLocalizator::DefaultFileExists() const {
  return !FLangDir.isEmpty() && QFileInfo::exists(FLangDir + QLatin1Char('/') + DefaultFileName());
}

void TLocalizator::SaveDefaultDictionary() const {
  if (FLangDir.isEmpty()) return;
  MakeOwnerOnlyPath(FLangDir);
  const QString fileName = FLangDir + QLatin1Char('/') + DefaultFileName();
  // The lock is held from reading through replacing, so two instances saving at once keep each
  // other's additions.
  const TFolderFileLock folderLock(FLangDir);
  // What is on disk now wins: another instance may have recorded keys, or a
  // translator edited values, since this one loaded the file.
  bool exists = false;
  const QByteArray onDisk = ReadFileBytes(fileName, &exists);
  const QString diskText = DecodeAnsiText(onDisk);
  const TLngDictionary diskDictionary = TLngDictionary::FromText(diskText);
  TLngDictionary missing;
  {
    const std::lock_guard<std::mutex> guard(FLock);
    for (int i = 0; i < FDefaultDictionary.Count(); ++i)
      if (!diskDictionary.Contains(FDefaultDictionary.Key(i)))
        missing.Set(FDefaultDictionary.Key(i), FDefaultDictionary.Value(i));
  }
  // Nothing new: the file stays as it is, and none is made empty (an empty
  // "default.lng" would stop the next enumeration of a configuration).
  if (missing.Count() == 0) return;
  // The disk text is kept whole and written back as UTF-8, whatever encoding it was read in.
  QByteArray bytes = diskText.toUtf8();
  // Adds a line end so the first appended key starts a line of its own.
  if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
  bytes += missing.ToBytes();
  ReplaceFileContents(fileName, bytes);
}

// --- TDomainLocalizator ---

namespace {

bool OwnsField(const TDefinition* ADefinition, const TFieldDef* AField) {
  // Inherited and system fields are skipped, so each field's keys are recorded only under the
  // definition that declares it.
  return AField->Definition() == ADefinition && !AField->HasFlag(cfSystem);
}

}  // namespace

void TDomainLocalizator::EnumerateConfigurationElements(TDomain* ADomain) {
  // Runs only when the default file is absent; once it exists, its keys come from the file.
  if (!ADomain || !ADomain->Configuration() || DefaultFileExists()) return;
  TConfiguration* configuration = ADomain->Configuration();
  if (configuration->Script()) AddPair(QStringLiteral("AppTitle"), configuration->Script()->AppTitle());
  const auto addFields = [this](const TDefinition* ADefinition) {
    for (int i = 0; i < ADefinition->FieldCount(); ++i) {
      const TFieldDef* field = ADefinition->Field(i);
      if (!OwnsField(ADefinition, field)) continue;
      AddPair(field->FullName() + QStringLiteral("@Caption"), field->_Caption());
      AddPair(field->FullName() + QStringLiteral("@Hint"), field->_Hint());
    }
  };
  for (int d = 0; d < configuration->DefinitionCount(); ++d) {
    TDefinition* definition = configuration->Definition(d);
    AddPair(definition->FullName() + QStringLiteral("@Caption"), definition->_Caption());
    AddPair(definition->FullName() + QStringLiteral("@EmptyValue"), definition->_EmptyValue());
    AddPair(definition->FullName() + QStringLiteral("@Prefix"), definition->_Prefix());
    addFields(definition);
    for (int i = 0; i < definition->SysReportCount(); ++i) {
      TSysReport* report = definition->SysReport(i);
      // Reports, actions, filters and RTF reports owned by another definition are skipped for the
      // same reason as inherited fields.
      if (report->Owner() != definition) continue;
      AddPair(report->FullName() + QStringLiteral("@Caption"), report->_Caption());
      addFields(report);
    }
    for (int i = 0; i < definition->ActionCount(); ++i) {
      TSysAction* action = definition->Action(i);
      if (action->Definition() != definition) continue;
      AddPair(action->FullName() + QStringLiteral("@Caption"), action->_Caption());
      addFields(action);
    }
    for (int i = 0; i < definition->FilterCount(); ++i) {
      TFilter* filter = definition->Filter(i);
      if (filter->Owner() == definition) AddPair(filter->FullName() + QStringLiteral("@Caption"), filter->_Caption());
    }
    for (int i = 0; i < definition->RTFReportCount(); ++i) {
      TRTFReport* report = definition->RTFReport(i);
      if (report->Owner() == definition) AddPair(report->FullName() + QStringLiteral("@Caption"), report->_Caption());
    }
  }
  // A collection's records are all of its content definition: one without
  // localisable fields is passed over without visiting each record.
  const auto hasLocalizable = [](const TDefinition* ADefinition) {
    // A collection with no content definition is always visited, since its records are checked one
    // by one below.
    if (!ADefinition) return true;
    for (int f = 0; f < ADefinition->FieldCount(); ++f)
      if (ADefinition->Field(f)->HasFlag(cfLocalizable)) return true;
    return false;
  };
  for (int c = 0; c < ADomain->CollectionCount(); ++c) {
    TCollection* collection = ADomain->GetCollection(c);
    if (!hasLocalizable(collection->ContentDefinition())) continue;
    for (int e = 0; e < collection->Count(); ++e) {
      TEntity* entity = collection->GetEntity(e);
      TDefinition* definition = entity->Definition();
      // Only service entities, or entities of read-only definitions, have their stored texts
      // recorded.
      if (!definition || !(entity->IsService() || definition->HasFlag(ccReadOnly))) continue;
      for (int f = 0; f < definition->FieldCount(); ++f) {
        const TFieldDef* fieldDef = definition->Field(f);
        if (!fieldDef->HasFlag(cfLocalizable)) continue;
        TBaseField* field = entity->FindField(fieldDef->Name());
        if (!field) continue;
        // The stored text, never the translation the current language shows.
        auto* simple = dynamic_cast<TSimpleField*>(field);
        // String simple fields give the held value; other fields give their FieldText.
        const QString text = simple && fieldDef->Kind() == fkString ? VarToStr(simple->HeldValue())
                                                                    : entity->FieldText(fieldDef->Name());
        // The key has the form "Definition#ID.Field", e.g. "Currency#12.Name".
        AddPair(
            definition->Name() + QLatin1Char('#') + QString::number(entity->ID()) + QLatin1Char('.') + fieldDef->Name(),
            text);
      }
    }
  }
}

// --- TTranslator ---

TTranslator::TTranslator(TLocalizator* ALocalizator, const QString& ALanguage) : FLocalizator(ALocalizator) {
  SetLanguage(ALanguage);
}

QString TTranslator::Language() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return FLanguage;
}

void TTranslator::SetLanguage(const QString& ALanguage) {
  // Computed before taking FLock. It is false for an empty language, a missing localizator, or a
  // language with no dictionary.
  const bool need = FLocalizator && !ALanguage.isEmpty() && FLocalizator->SupportLanguage(ALanguage);
  const std::lock_guard<std::mutex> guard(FLock);
  FLanguage = ALanguage;
  FNeedTranslation = need;
}

bool TTranslator::NeedTranslation() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return FNeedTranslation;
}

QString TTranslator::Translate(const QString& AKey, const QString& ADefault) const {
  QString language;
  bool need = false;
  {
    // Language and flag are read together so that a concurrent SetLanguage cannot pair one call's
    // language with another call's flag.
    const std::lock_guard<std::mutex> guard(FLock);
    language = FLanguage;
    need = FNeedTranslation;
  }
  // Untranslated, the title is the configuration's own caption whatever
  // "default.lng" says.
  if (!need && AKey == QLatin1String("AppTitle")) return ADefault;
  if (!FLocalizator) return ADefault;
  // A language without dictionary falls through to the default one.
  return FLocalizator->Translate(language, AKey, ADefault);
}
