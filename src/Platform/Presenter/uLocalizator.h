#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

class TDomain;

// One dictionary of "key=value" pairs in file order. Keys compare without
// regard to case; the first of duplicate keys wins.
class TLngDictionary {
 public:
  // Lines "key=value"; other lines are skipped.
  static TLngDictionary FromText(const QString& AText);
  // The bytes of a ".lng" file by the "ANSI" file rule (byte-order mark,
  // else valid UTF-8, else Windows-1251).
  static TLngDictionary FromBytes(const QByteArray& ABytes);
  // Lines "key=value" joined by "\n", UTF-8 without byte-order mark.
  QByteArray ToBytes() const;

  bool Contains(const QString& AKey) const { return FIndex.contains(AKey.toCaseFolded()); }
  // True and AValue filled when the key is there.
  bool Find(const QString& AKey, QString& AValue) const;
  // A new key is appended; an existing one gets the new value.
  void Set(const QString& AKey, const QString& AValue);
  int Count() const { return static_cast<int>(FKeys.size()); }
  const QString& Key(int AIndex) const { return FKeys[AIndex]; }
  const QString& Value(int AIndex) const { return FValues[AIndex]; }

  // A key that a line of the file cannot hold (a line break or "=").
  static bool IsWritableKey(const QString& AKey);

 private:
  QStringList FKeys;
  QStringList FValues;
  QHash<QString, int> FIndex;  // case-folded key -> position
};

// The dictionaries of one "translations" folder: "default.lng" with every key
// looked up so far, and one "<language>.lng" per language. An empty folder
// name keeps everything in memory and writes nothing.
//
// Lookups may come from worker threads (messages of tasks) while the main
// thread looks up too: the dictionaries are guarded by one lock, as a missing
// key is appended during a lookup.
class TLocalizator {
 public:
  TLocalizator(const QString& ADataFolder, const QString& AIniFileName);
  // Writes the default dictionary to "default.lng" (merged with what another
  // running instance wrote meanwhile).
  virtual ~TLocalizator();
  TLocalizator(const TLocalizator&) = delete;
  TLocalizator& operator=(const TLocalizator&) = delete;

  const QString& LangDir() const { return FLangDir; }
  const QString& IniFileName() const { return FIniFileName; }
  // "language=display name" for every language known, dictionary or not.
  QStringList LangNames() const;
  // Language name and display name of every language with a dictionary, in
  // the order the files were found.
  QList<QPair<QString, QString>> Languages() const;
  // The registered name of a language with a dictionary, empty when none.
  QString LanguageName(const QString& ALanguage) const;
  // True for the empty language and for one with a dictionary.
  bool SupportLanguage(const QString& ALanguage) const;

  // The default dictionary's value, else ADefault, recorded under AKey.
  QString Translate(const QString& AKey, const QString& ADefault) const;
  // The language's dictionary first, then the default dictionary as above.
  virtual QString Translate(const QString& ALanguage, const QString& AKey, const QString& ADefault) const;

  // Adds the keys of the default dictionary not yet in AKeys.
  void FillKeys(QStringList& AKeys) const;
  // Renaming keys is not supported.
  bool RenameKey(const QString& AOldName, const QString& ANewName);
  // Writes "default.lng" now (the destructor does it too). Raises
  // EInOutError when the file cannot be replaced; the old one then stays.
  void SaveDefaultDictionary() const;

  static QString DefaultFileName() { return QStringLiteral("default.lng"); }

 protected:
  // An empty value adds nothing; an existing key gets the new value.
  void AddPair(const QString& AKey, const QString& AValue);
  bool DefaultFileExists() const;

 private:
  void LoadFolder();
  const TLngDictionary* Dictionary(const QString& ALanguage) const;

  QString FLangDir;
  QString FIniFileName;
  QStringList FLangNames;  // "language=display name"
  // Language dictionaries, read-only once loaded.
  std::vector<std::pair<QString, std::unique_ptr<TLngDictionary>>> FLanguages;
  mutable std::mutex FLock;  // guards FDefaultDictionary
  mutable TLngDictionary FDefaultDictionary;
};

// The translation store of a configuration: it can also fill its default
// dictionary with every element of a running domain.
class TDomainLocalizator : public TLocalizator {
 public:
  using TLocalizator::TLocalizator;
  // Only while "default.lng" does not exist yet: every caption, empty value,
  // prefix and hint key of the configuration, and the localizable texts of
  // service records, with their texts.
  void EnumerateConfigurationElements(TDomain* ADomain);
};

// Answers lookups in one language of a localizator.
class TTranslator {
 public:
  TTranslator(TLocalizator* ALocalizator, const QString& ALanguage);
  QString Language() const;
  // A language with a dictionary is translated; any other reads the
  // default dictionary.
  void SetLanguage(const QString& ALanguage);
  bool NeedTranslation() const;
  QString Translate(const QString& AKey, const QString& ADefault) const;

 private:
  TLocalizator* FLocalizator;  // not owned, may be none
  mutable std::mutex FLock;    // the language may change while a worker looks up
  QString FLanguage;
  bool FNeedTranslation = false;
};
