// Translation stores: the dictionaries of a "translations" folder and their
// files, the translator's choice of language, lookups from several threads,
// "default.lng" written at the end and the keys of a running domain.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "DomainDesk.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/uTextCodec.h"

namespace {

// Builds the bytes of little-endian UTF-16 text with a leading FF FE byte order mark. Each QChar
// code unit is written low byte first, so 'k' (0x006B) becomes 0x6B, 0x00.
QByteArray Utf16LE(const QString& AText) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : AText) {
    bytes += static_cast<char>(c.unicode() & 0xFF);
    bytes += static_cast<char>(c.unicode() >> 8);
  }
  return bytes;
}

// Each test gets its own temporary folder FTemp. Dir and Ini name the translations folder and the
// settings file inside it, so tests never share files.
class Localization : public ::testing::Test {
 protected:
  QString Dir() const { return FTemp.File("translations"); }
  QString Ini() const { return FTemp.File("settings.ini"); }
  // mkpath also succeeds when the folder already exists, so WriteLng can be called once per file.
  void WriteLng(const QString& AName, const QByteArray& ABytes) const {
    QDir().mkpath(Dir());
    FTemp.Write("translations/" + AName, ABytes);
  }
  // Parses default.lng as it is on disk, after every localizator that could write it has gone.
  TLngDictionary DefaultOnDisk() const { return TLngDictionary::FromBytes(FTemp.Read("translations/default.lng")); }
  // Starts from a placeholder so that, when Find leaves the out-parameter alone, an absent key
  // reads as "<missing>" in a failed assertion rather than as an empty text.
  static QString Value(const TLngDictionary& ADictionary, const QString& AKey) {
    QString value = QStringLiteral("<missing>");
    ADictionary.Find(AKey, value);
    return value;
  }

  TTempFolder FTemp;
};

// Table-driven test. Each case builds a fresh folder and settings file, then translates one key
// with the default text "дефолт". After the localizator is destroyed, it checks whether that key
// reached default.lng.
TEST_F(Localization, LanguagesLookupsAndRecordedKeys) {
  struct TCase {
    const char* Name;
    QList<QPair<QString, QByteArray>> Files;  // in the translations folder
    QByteArray Ini;                           // the settings file
    QString Language;
    QString Key;
    QString Expected;
    QStringList LangNames;  // empty: not checked
    bool Recorded;          // the key ends up in "default.lng"
  };
  // Shared English dictionary that supplies k1 and AppTitle to several cases.
  const QByteArray english = "k1=One\nAppTitle=Desk\n";
  const TCase cases[] = {
      {"no files, no names: defaults everywhere",
       {},
       "",
       "",
       "k1",
       "дефолт",
       {"russian=Русский", "english=English"},
       true},
      {"a language that has no file reads the default", {}, "", "english", "k1", "дефолт", {}, true},
      {"the language's own text", {{"english.lng", english}}, "", "english", "k1", "One", {}, false},
      {"a key missing from the language: the default dictionary's text",
       {{"english.lng", english}, {"default.lng", "k2=Два\n"}},
       "",
       "english",
       "k2",
       "Два",
       {},
       true},
      {"a key missing everywhere is recorded", {{"english.lng", english}}, "", "english", "k3", "дефолт", {}, true},
      {"no language: the title is the caption whatever the file says",
       {{"default.lng", "AppTitle=Другое\n"}},
       "",
       "",
       "AppTitle",
       "дефолт",
       {},
       true},
      {"a translated title", {{"english.lng", english}}, "", "english", "AppTitle", "Desk", {}, false},
      {"a file's name in capitals is a lower-case language",
       {{"German.lng", "k1=Eins\n"}},
       "",
       "german",
       "k1",
       "Eins",
       {"russian=Русский", "english=English", "german=german"},
       false},
      {"names from the settings file",
       {{"english.lng", english}},
       "[LangNames]\nenglish=Английский\n",
       "English",
       "k1",
       "One",
       {"english=Английский"},
       false},
      {"keys compare without case", {{"english.lng", english}}, "", "english", "K1", "One", {}, false},
      {"UTF-16 with its mark", {{"english.lng", Utf16LE("k1=Один\r\n")}}, "", "english", "k1", "Один", {}, false},
      {"UTF-8 with its mark", {{"english.lng", "\xEF\xBB\xBFk1=Один\n"}}, "", "english", "k1", "Один", {}, false},
      {"Windows-1251 without mark",
       {{"english.lng", EncodeWin1251("k1=Один\n")}},
       "",
       "english",
       "k1",
       "Один",
       {},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new temporary folder per case keeps one case's files, including the default.lng written at
    // the end, from reaching the next case.
    const TTempFolder temp;
    const QString dir = temp.File("translations");
    QDir().mkpath(dir);
    for (const auto& [name, bytes] : c.Files) temp.Write("translations/" + name, bytes);
    // The settings file is written in every case, and it is empty when the case gives no text.
    temp.Write("settings.ini", c.Ini);
    {
      TLocalizator localizator(dir, temp.File("settings.ini"));
      if (!c.LangNames.isEmpty()) {
        // Names come as "language=name". With no files and no settings, russian and english are
        // still listed, and a lng file without a configured name is named by itself.
        EXPECT_EQ(localizator.LangNames(), c.LangNames);
      }
      TTranslator translator(&localizator, c.Language);
      EXPECT_EQ(translator.Translate(c.Key, QStringLiteral("дефолт")), c.Expected);
    }
    // Recorded keys are the ones the dictionaries lacked. A key found in the language's own file
    // is not recorded.
    const TLngDictionary written = TLngDictionary::FromBytes(temp.Read("translations/default.lng"));
    EXPECT_EQ(written.Contains(c.Key), c.Recorded);
    // Nothing looked up that was new: no empty file that would stop the
    // next enumeration of a configuration.
    const bool hadDefault =
        std::any_of(c.Files.begin(), c.Files.end(), [](const auto& AFile) { return AFile.first == "default.lng"; });
    // Cases that supply their own default.lng are skipped here, because that file exists whatever
    // the localizator does.
    if (!c.Recorded && !hadDefault) {
      EXPECT_FALSE(QFileInfo::exists(dir + "/default.lng"));
    }
  }
}

// Only languages with a dictionary file are offered. German.lng shows up lower-cased and named by
// itself, french is skipped despite having a name, and default.lng is not a language. The empty
// language is always supported, and the name check ignores case.
TEST_F(Localization, LanguagesWithADictionaryAreOffered) {
  WriteLng("english.lng", "k=v\n");
  WriteLng("German.lng", "k=v\n");
  WriteLng("default.lng", "k=v\n");
  FTemp.Write("settings.ini", "[LangNames]\nenglish=Английский\nfrench=Français\n");
  TLocalizator localizator(Dir(), Ini());
  const QList<QPair<QString, QString>> expected = {{"english", "Английский"}, {"german", "german"}};
  EXPECT_EQ(localizator.Languages(), expected);
  EXPECT_TRUE(localizator.SupportLanguage(""));
  EXPECT_TRUE(localizator.SupportLanguage("German"));
  EXPECT_FALSE(localizator.SupportLanguage("french"));
  EXPECT_FALSE(localizator.SupportLanguage("default"));
  EXPECT_FALSE(localizator.RenameKey("k", "j"));
  // A language without dictionary is not translated: the title stays.
  TTranslator translator(&localizator, "french");
  // french has no dictionary, so nothing needs translating. Switching to english, which has a
  // file, turns translation on.
  EXPECT_FALSE(translator.NeedTranslation());
  translator.SetLanguage("english");
  EXPECT_TRUE(translator.NeedTranslation());
}

// Checks the on-disk format: no UTF-8 mark and valid UTF-8. There must be exactly two lines, one
// each for "multi" and "plain". The CRLF inside "multi" must not add lines. The key "a=b" contains
// the separator and is not written at all.
TEST_F(Localization, WrittenFilesKeepTheirLinesAndMissingFoldersAreMade) {
  {
    TLocalizator localizator(Dir(), Ini());
    // The constructor creates the missing translations folder.
    EXPECT_TRUE(QFileInfo(Dir()).isDir());
    localizator.Translate("multi", "строка 1\r\nстрока 2 \\n");
    localizator.Translate("a=b", "no line holds this key");
    localizator.Translate("plain", "C:\\Темп\\x");
  }
  const QByteArray bytes = FTemp.Read("translations/default.lng");
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(IsValidUtf8(bytes));
  EXPECT_EQ(bytes.count('\n'), 2) << bytes.toStdString();
  TLocalizator reread(Dir(), Ini());
  // Reading back gives the exact texts, including the literal backslash-n and the path's
  // backslashes. Whatever escaping the writer uses must round-trip.
  EXPECT_EQ(reread.Translate("multi", "x"), "строка 1\r\nстрока 2 \\n");
  EXPECT_EQ(reread.Translate("plain", "x"), "C:\\Темп\\x");
  QStringList keys;
  reread.FillKeys(keys);
  EXPECT_FALSE(keys.contains("a=b"));
}

// Two instances share one folder. Each records its own key, and the file is edited between the two
// shutdowns. The later writer must merge with the current file, not overwrite it with its own
// snapshot. Losing "Правка" or "mine" would show that it did.
TEST_F(Localization, KeysAnotherInstanceRecordedAreKept) {
  WriteLng("default.lng", "old=Старое\n");
  auto first = std::make_unique<TLocalizator>(Dir(), Ini());
  auto second = std::make_unique<TLocalizator>(Dir(), Ini());
  first->Translate("mine", "первый");
  second->Translate("yours", "второй");
  first.reset();
  // A translator edits the file while the second instance still runs.
  WriteLng("default.lng", FTemp.Read("translations/default.lng").replace("Старое", "Правка"));
  second.reset();
  const TLngDictionary written = DefaultOnDisk();
  EXPECT_EQ(Value(written, "old"), "Правка");
  EXPECT_EQ(Value(written, "mine"), "первый");
  EXPECT_EQ(Value(written, "yours"), "второй");
  EXPECT_EQ(written.Count(), 3);
  // Nothing new: the file is left as it is, and no temporary file stays.
  const QByteArray before = FTemp.Read("translations/default.lng");
  // Reads the file's inode with POSIX stat. A different inode afterwards would mean the file was
  // replaced, for instance by a rename, rather than left alone.
  const auto inode = [this] {
    struct stat info {};
    ::stat(QFile::encodeName(FTemp.File("translations/default.lng")).constData(), &info);
    return info.st_ino;
  };
  const auto inodeBefore = inode();
  { TLocalizator(Dir(), Ini()).Translate("old", "x"); }
  // "old" is already present, so nothing new is recorded. The bytes, the inode and the folder
  // listing must all stay the same, with no leftover temporary file beside default.lng.
  EXPECT_EQ(FTemp.Read("translations/default.lng"), before);
  EXPECT_EQ(inode(), inodeBefore);
  EXPECT_EQ(QDir(Dir()).entryList(QDir::Files), QStringList{"default.lng"});
}

// Four threads each look up 2000 keys of their own, the translated key "known", and 50 keys shared
// by every thread. Every lookup must return the expected text.
TEST_F(Localization, LookupsFromOverlappingThreadsAllLand) {
  WriteLng("english.lng", "known=Known\n");
  TLocalizator localizator(Dir(), Ini());
  TTranslator translator(&localizator, "english");
  constexpr int threads = 4;
  constexpr int keys = 2000;
  std::atomic<int> started{0};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // Start barrier: each thread waits until all have started. The 10-second deadline keeps a
      // thread that never starts from hanging the others.
      ++started;
      // Everyone starts together, so the lookups overlap.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      for (int i = 0; i < keys; ++i) {
        // inside counts the threads currently in the loop body. The compare-exchange loop raises
        // mostInside to the highest count seen. On failure it reloads most and retries until now
        // is no longer larger.
        const int now = ++inside;
        int most = mostInside;
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        const QString key = QStringLiteral("t%1k%2").arg(t).arg(i);
        if (translator.Translate(key, key + "v") != key + "v") ++wrong;
        if (translator.Translate("known", "x") != "Known") ++wrong;
        if (translator.Translate(QStringLiteral("shared%1").arg(i % 50), "s") != "s") ++wrong;
        --inside;
      }
    });
  for (std::thread& worker : workers) worker.join();
  // A peak of at least 2 shows that lookups really ran at the same time, so the checks below test
  // concurrency.
  EXPECT_GE(mostInside.load(), 2) << "the threads never overlapped";
  EXPECT_EQ(wrong.load(), 0);
  QStringList recorded;
  localizator.FillKeys(recorded);
  // 4 × 2000 unique keys plus the 50 shared keys, each recorded once: 8050. "known" is found in
  // english.lng and is not recorded.
  EXPECT_EQ(recorded.size(), threads * keys + 50);
}

// --- the keys of a running domain ---

class DomainLocalization : public TDomainTest {
 protected:
  // Outlives the domain, which may translate until it goes.
  std::unique_ptr<TLocalizator> FEnglish;
};

// Record 7 is a service record, and record 8 is an ordinary one. The English translator shows
// "Pressure" for record 7, but enumeration must record the stored Russian title. Record 8's title
// is not recorded at all.
TEST_F(DomainLocalization, EnumeratesOnceWithStoredTexts) {
  // A service record and a record of an ordinary definition, both with a
  // localizable title.
  TEntity* service = Stored("Gauges", 7);
  service->SetIsService(true);
  Set(service, "Title", "Давление");
  TEntity* plain = Stored("Gauges", 8);
  Set(plain, "Title", "Обычный");
  TTempFolder english;
  QDir().mkpath(english.File("tr"));
  english.Write("tr/english.lng", "Gauges#7.Title=Pressure\n");
  FEnglish = std::make_unique<TLocalizator>(english.File("tr"), QString());
  FDomain->SetTranslator(std::make_unique<TTranslator>(FEnglish.get(), "english"));
  // Confirms the translation is active before enumerating. Enumeration must still take the stored
  // text, not the displayed one.
  ASSERT_EQ(service->GetFieldValue("Title"), Variant("Pressure"));

  TDomainLocalizator* localizator = FConfiguration->Localizator();
  localizator->EnumerateConfigurationElements(FDomain.get());
  const struct {
    const char* Key;
    const char* Value;  // nullptr: absent
  } cases[] = {
      {"AppTitle", nullptr},  // checked below against the script's title
      {"Things@Caption", "Вещи"},
      {"Things.Name@Caption", "Имя"},
      {"Gauges.Title@Caption", "Название"},
      {"Gauges#7.Title", "Давление"},
      {"Gauges#8.Title", nullptr},
      {"Things@EmptyValue", nullptr},  // an empty text adds nothing
  };
  QStringList keys;
  localizator->FillKeys(keys);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    // Only the presence of AppTitle is checked, since its text comes from the script.
    if (QLatin1String(c.Key) == QLatin1String("AppTitle")) {
      EXPECT_TRUE(keys.contains("AppTitle"));
      continue;
    }
    if (!c.Value) {
      EXPECT_FALSE(keys.contains(c.Key));
      continue;
    }
    // For recorded keys, the localizator's own lookup returns the configuration's text.
    EXPECT_EQ(localizator->Translate(QString::fromUtf8(c.Key), "x"), QString::fromUtf8(c.Value));
  }
  // Service fields get no entry.
  for (const QString& key : keys) EXPECT_FALSE(key.startsWith("SysUsers.ID@")) << key;
}

// Captions asked for without an interactor (messages, exceptions) and the
// kept names of service records are in the domain's language, also after it
// changed; the stored change description is read by every workstation and
// keeps the configuration's own caption.
TEST_F(DomainLocalization, TextsMadeWithoutAnInteractorFollowTheDomainsLanguage) {
  // Role 1 is made a service record, and its display name is rebuilt, so that the name is looked
  // up as "SysRoles#1.Name".
  TEntity* role = Coll("SysRoles")->EntityByID(1);
  ASSERT_NE(role, nullptr);
  role->SetIsService(true);
  role->UpdateDisplayName();
  TTempFolder english;
  QDir().mkpath(english.File("tr"));
  english.Write("tr/english.lng",
                "Things@Caption=Things\nThings.Name@Caption=Name\nThings.Name@Hint=What it is\n"
                "SysRoles#1.Name=Administrators\n");
  FEnglish = std::make_unique<TLocalizator>(english.File("tr"), QString());
  FDomain->SetTranslator(std::make_unique<TTranslator>(FEnglish.get(), "english"));
  TEntity* thing = Stored("Things", 3, "Стол");
  const auto texts = [&] {
    return QStringList{Coll("Things")->GetCaption(),
                       thing->GetCaption(),
                       thing->FieldByName("Name")->GetCaption(),
                       thing->FieldByName("Name")->GetHint(),
                       thing->FieldByName("Qty")->GetCaption(),
                       role->DisplayName()};
  };
  // A key the language lacks falls back to the configuration's text.
  EXPECT_EQ(texts(), (QStringList{"Things", "Things", "Name", "What it is", "Количество", "Administrators"}));

  FStorage->Numerators["sys_log_actions"] = 10;
  // The modification adds a row to sys_log_actions. That row's description is checked next.
  ASSERT_TRUE(FSession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(thing, "Qty", 2);
    return true;
  }));
  const auto& actions = FStorage->Tables["sys_log_actions"];
  ASSERT_FALSE(actions.isEmpty());
  // Although the domain shows English, the stored description begins with the configuration's
  // caption "Вещи".
  EXPECT_TRUE(VarToStr(actions.last().Values["description"]).startsWith("Вещи: Modification\r\n"))
      << VarToStr(actions.last().Values["description"]).toStdString();

  // After switching to russian, the texts are the configuration's own. Name has no hint there, so
  // the hint is empty, and the role's kept name follows the new language.
  FDomain->SetLanguage("russian");
  EXPECT_EQ(texts(), (QStringList{"Вещи", "Вещи", "Имя", "", "Количество", "Администраторы"}));
}

// An empty default.lng already present makes enumeration add nothing, so the key lists before and
// after must be equal.
TEST_F(DomainLocalization, AnExistingDefaultFileStopsTheEnumeration) {
  TDomainLocalizator* localizator = FConfiguration->Localizator();
  QDir().mkpath(localizator->LangDir());
  QFile file(localizator->LangDir() + "/default.lng");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  QStringList before;
  localizator->FillKeys(before);
  localizator->EnumerateConfigurationElements(FDomain.get());
  QStringList after;
  localizator->FillKeys(after);
  EXPECT_EQ(after, before);
}

}  // namespace
