// The platform's styles: names, the refusal of a second style of a name,
// and each style's icons taken from its own folder under the styles folder.
#include <gtest/gtest.h>

#include <QDir>

#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/uPaths.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

// The name is stored lower-cased and looked up without regard to case, so "RED" collides with the
// "red" added before it. The refused style adds nothing: the count stays at two and the first
// "red" keeps its file "red.css". The expected message ends inside the path of the source file
// that raised it.
TEST(Styles, NamesAreLowerCaseAndASecondStyleOfANameIsRefused) {
  TStyles styles(nullptr);
  TStyle* first = styles.AddStyle("Default", "basestyle.css");
  styles.AddStyle("red", "red.css");
  EXPECT_EQ(first->Name(), "default");
  EXPECT_EQ(first->FileName(), "basestyle.css");
  EXPECT_EQ(styles.GetByName("DEFAULT"), first);
  EXPECT_EQ(styles.GetByName("blue"), nullptr);
  EXPECT_EQ(MessageUpToLine([&] { styles.AddStyle("RED", "other.css"); }),
            "Style [red] already exists (src/Platform/Presenter/uStyle");
  ASSERT_EQ(styles.Count(), 2);
  EXPECT_EQ(styles.Items(1)->FileName(), "red.css");
}

// StylesDir is pointed at a temporary folder, and each style reads icons only from "<lower-case
// name>/icons" there. The name "Black" therefore finds the "black" folder. "red" has no folder, so
// it gets an empty set whose MaxIndex is -1.
TEST(Styles, EachStyleLoadsItsOwnFolderAndAStyleWithoutOneStaysEmpty) {
  TPathsGuard paths;
  TTempFolder temp;
  StylesDir = temp.Path() + QLatin1Char('/');
  QDir(temp.Path()).mkpath("default/icons");
  QDir(temp.Path()).mkpath("black/icons");
  temp.Write("default/icons/i1_add.png", "add");
  temp.Write("default/icons/i22_r32_folder.png", "folder");
  temp.Write("black/icons/i4_delete.png", "delete");

  TStyles styles(nullptr);
  styles.AddStyle("default", "basestyle.css");
  styles.AddStyle("Black", "basestyle.css");
  styles.AddStyle("red", "red.css");
  styles.Init();

  TIcons* icons = styles.GetByName("default")->Icons();
  // The file name "i22_r32_folder.png" is read as index 22 at size 32. Its content "folder" comes
  // back as the icon, and 22 becomes the style's largest index.
  ASSERT_NE(icons->IconByIndex(22, 32), nullptr);
  EXPECT_EQ(*icons->IconByIndex(22, 32), "folder");
  EXPECT_EQ(icons->MinIndex(), 1);
  EXPECT_EQ(icons->MaxIndex(), 22);
  // Index 4 exists only in the black folder, so the default style has no image for it at any size.
  EXPECT_EQ(icons->IconByIndex(4, 16), nullptr);  // another style's image
  EXPECT_EQ(styles.GetByName("black")->Icons()->MaxIndex(), 4);
  EXPECT_EQ(styles.GetByName("red")->Icons()->MaxIndex(), -1);
}
