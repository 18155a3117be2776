// Icon stores: which file names become images of which index, resolution
// and name, what a lookup answers, and the configuration's store filled
// from its ancestors' folders and its own.
#include <gtest/gtest.h>

#include "TestDesk.h"
#include "src/Platform/uIcons.h"

namespace {

QString Bytes(const QByteArray* AData) {
  return AData ? QString::fromLatin1(*AData) : QStringLiteral("<none>");
}

QStringList Keys(TIconList* AList) {
  QStringList keys;
  for (int i = 0; i < AList->Count(); ++i) keys << AList->Key(i);
  return keys;
}

}  // namespace

TEST(IconStore, TheFileRuleGivesIndexResolutionAndName) {
  const struct {
    const char* File;
    bool Fits;        // the name fits the rule (min/max move)
    int Resolution;   // where an entry is looked for
    const char* Key;  // the entry it makes there; "" for none
  } cases[] = {
      {"i12_r32_save.png", true, 32, "save=12"},
      {"i12_save.png", true, 16, "save=12"},
      {"I7_R24_Big.png", true, 24, "Big=7"},  // the prefixes ignore case...
      {"i8_bold.PNG", true, 16, ""},          // ...the extension does not
      {"i9_notes.txt", true, 16, ""},
      {"i10_r32_a.b.png", true, 32, "a.b=10"},
      {"i11_.png", true, 16, "=11"},
      {"i12_r32_.png", true, 32, "=12"},
      {"icon.png", false, 16, ""},
      {"i_x.png", false, 16, ""},
      {"i-3_x.png", false, 16, ""},
      {"i5_x", false, 16, ""},
      {"x_i5_x.png", false, 16, ""},
      {"i99999999999_big.png", false, 16, ""},  // beyond the integer range
      {"i5_r0_zero.png", false, 16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TIcons icons;
    EXPECT_EQ(icons.AddFile(QString::fromLatin1(c.File), "png bytes"), c.Fits);
    EXPECT_EQ(icons.MinIndex() >= 0, c.Fits);
    const QString key = QString::fromLatin1(c.Key);
    EXPECT_EQ(Keys(icons.GetIconList(c.Resolution)), key.isEmpty() ? QStringList() : QStringList{key});
  }
}

TEST(IconStore, LookupsByIndexAndNameFallBackToThePlaceholderOfTheirResolution) {
  TIcons icons;
  icons.AddFile("i12_save.png", "save");
  icons.AddFile("i12_keep.png", "keep");  // a second name for the index stays
  icons.AddFile("i3_r32_open.png", "open 32");
  icons.AddFile("i0_r32_PlaceHolder.png", "placeholder 32");
  icons.AddFile("i12_save.png", "save again");  // the same name and index: replaced

  EXPECT_EQ(Keys(icons.GetIconList(16)), QStringList({"save=12", "keep=12"}));
  EXPECT_EQ(Bytes(icons.IconByIndex(12, 16)), "save again");  // the first of the index
  EXPECT_EQ(Bytes(icons.IconByName("KEEP", 16)), "keep");
  EXPECT_EQ(Bytes(icons.IconByIndex(3, 32)), "open 32");
  // The placeholder is no entry of its list, but its index counts for the store.
  EXPECT_EQ(Keys(icons.GetIconList(32)), QStringList({"open=3"}));
  EXPECT_EQ(icons.MinIndex(), 0);
  EXPECT_EQ(icons.MaxIndex(), 12);
  EXPECT_EQ(icons.GetIconList(16)->MaxIndex(), 12);
  EXPECT_EQ(icons.GetIconList(32)->MaxIndex(), 3);

  const struct {
    int Index, Resolution;
    const char* Name;
    const char* Found;
  } misses[] = {
      {4, 32, "nothing", "placeholder 32"},
      {4, 16, "nothing", "<none>"},
      {12, 48, "save", "<none>"},  // a resolution no file had
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.Index);
    EXPECT_EQ(Bytes(icons.IconByIndex(m.Index, m.Resolution)), m.Found);
    EXPECT_EQ(Bytes(icons.IconByName(m.Name, m.Resolution)), m.Found);
  }
  EXPECT_EQ(icons.GetIconList(48)->MaxIndex(), -1);
}

TEST_F(TConfigTest, AConfigurationLoadsTheIconsOfItsAncestorsThenItsOwn) {
  RegisterDeclaringScript("Child", [](TConfiguration* AConfig) { AConfig->SetAncestors("Parent"); });
  WriteFile("parent/icons/i101_report.png", "parent report");
  WriteFile("parent/icons/i150_r32_mail.png", "parent mail");
  WriteFile("parent/splash.jpg", "parent splash");
  WriteFile("child/icons/i101_report.png", "child report");  // replaces the parent's
  WriteFile("child/icons/i120_b.png", "child b");
  WriteFile("child/icons/i120_a.png", "child a");  // taken by name: a before b
  WriteFile("child/icons/sub/i5_deep.png");        // sub-folders are not read
  WriteFile("child/splash.jpg", "child splash");
  WriteFile("child/i7_beside.png");  // only the "icons" folder holds images
  auto configurations = InitConfigurations();
  TIcons* icons = configurations->GetByName("child")->Icons();

  EXPECT_EQ(Keys(icons->GetIconList(16)), QStringList({"report=101", "a=120", "b=120"}));
  EXPECT_EQ(Bytes(icons->IconByIndex(101, 16)), "child report");
  EXPECT_EQ(Bytes(icons->IconByIndex(120, 16)), "child a");
  EXPECT_EQ(Bytes(icons->IconByIndex(150, 32)), "parent mail");
  EXPECT_EQ(Bytes(icons->SplashImage()), "child splash");
  EXPECT_EQ(icons->MinIndex(), 101);
  EXPECT_EQ(icons->MaxIndex(), 150);
}

TEST_F(TConfigTest, AConfigurationWithoutFolderHasAnEmptyStore) {
  RegisterDeclaringScript("Bare", nullptr);
  auto configurations = InitConfigurations();
  TIcons* icons = configurations->GetByName("bare")->Icons();
  EXPECT_EQ(icons->MinIndex(), -1);
  EXPECT_EQ(icons->MaxIndex(), -1);
  EXPECT_EQ(icons->SplashImage(), nullptr);
  EXPECT_EQ(icons->IconByIndex(100, 16), nullptr);
}
