/*
 * Checks panel-caption parsing, parameter lookup and button descriptors against tables of inputs
 * and expected results. ParseLayoutCaption gives a kind, a name and a parameter list.
 * LayoutParamValue reads one parameter from such a list, and TButtonDesc fills its fields from a
 * descriptor string. Each row runs under SCOPED_TRACE with its input, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "src/Platform/Presenter/uLayoutCaption.h"
#include "support/TestEnv.h"

namespace {

// Spaces around a caption are trimmed. A leading "@" gives lcManaged, a lone "$" gives lcSelf, any
// other name gives lcViewPath, and an empty name gives lcContainer even when parameters follow.
// Only the first "?" splits, so "a?b?c=1" keeps "b?c=1" whole. The rest splits on "&", and a piece
// shorter than two characters is dropped: "Files?a" keeps none but "Files?ab" keeps "ab". In a
// view path an "@" ends the name but not the parameters.
TEST(LayoutCaption, PanelCaptions) {
  const struct {
    const char* Caption;
    TLayoutCaptionKind Kind;
    const char* Name;
    QStringList Params;
  } cases[] = {
      {"", lcContainer, "", {}},
      {"   ", lcContainer, "", {}},
      {"@WorkArea?ViewType=Paged", lcManaged, "WorkArea", {"ViewType=Paged"}},
      {" @navigation ", lcManaged, "navigation", {}},
      {"@Work@Area", lcManaged, "Work@Area", {}},  // only an "@" after the first character cuts
      {"$", lcSelf, "$", {}},
      {" $ ", lcSelf, "$", {}},
      {"Files?layout=FilesGrid", lcViewPath, "Files", {"layout=FilesGrid"}},
      {"Files?childlayout=Brief&view=memo", lcViewPath, "Files", {"childlayout=Brief", "view=memo"}},
      {"Files?a", lcViewPath, "Files", {}},  // fewer than two characters after "?"
      {"Files?", lcViewPath, "Files", {}},
      {"Files?ab", lcViewPath, "Files", {"ab"}},
      {"Reports/Selected/Files", lcViewPath, "Reports/Selected/Files", {}},
      {"Caption@Something?x=1", lcViewPath, "Caption", {"x=1"}},
      {"Add@", lcViewPath, "Add", {}},
      {"#ExportToCsv#List", lcViewPath, "#ExportToCsv#List", {}},
      {"Reports~2?layout=Brief", lcViewPath, "Reports~2", {"layout=Brief"}},
      {"?layout=Start", lcContainer, "", {"layout=Start"}},
      {"@?x=1", lcManaged, "", {"x=1"}},
      {"a?b?c=1", lcViewPath, "a", {"b?c=1"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Caption);
    const TLayoutCaption caption = ParseLayoutCaption(QString::fromUtf8(entry.Caption));
    EXPECT_EQ(caption.Kind, entry.Kind);
    EXPECT_EQ(caption.Name, QString::fromUtf8(entry.Name));
    EXPECT_EQ(caption.Params, entry.Params);
  }
}

// The asked name is trimmed and compared ignoring case, but stored names are not trimmed, so "
// padded=1" never matches "padded". The value is everything after the first "=", and the first
// matching entry wins. An entry with no "=" never matches, and a miss returns the default
// argument.
TEST(LayoutCaption, ParameterLookup) {
  const QStringList params{"ViewType=Paged", "layout=A=B", "Layout=second", "bare", "=empty name", " padded=1"};
  EXPECT_EQ(LayoutParamValue(params, QStringLiteral("viewtype")), QStringLiteral("Paged"));
  EXPECT_EQ(LayoutParamValue(params, QStringLiteral(" Layout ")), QStringLiteral("A=B"));  // the first one wins
  EXPECT_EQ(LayoutParamValue(params, QStringLiteral("bare"), QStringLiteral("-")), QStringLiteral("-"));
  EXPECT_EQ(LayoutParamValue(params, QStringLiteral(""), QStringLiteral("-")), QStringLiteral("empty name"));
  EXPECT_EQ(LayoutParamValue(params, QStringLiteral("padded"), QStringLiteral("-")), QStringLiteral("-"));
  EXPECT_EQ(LayoutParamValue({}, QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
}

// Descriptors are "@"-separated Key=Value pairs whose keys are read ignoring case, and text with
// no "=" is trimmed into View. A non-empty Action replaces View while an empty one leaves it
// alone. A value keeps any later "=" signs.
TEST(LayoutCaption, Descriptors) {
  const struct {
    const char* Text;
    TButtonDesc Expected;
  } cases[] = {
      {"View=Reports@WorkArea=WorkArea@Layout=Collection",
       [] {
         TButtonDesc d;
         d.View = QStringLiteral("Reports");
         d.WorkArea = QStringLiteral("WorkArea");
         d.Layout = QStringLiteral("Collection");
         return d;
       }()},
      {"  Reports/Selected  ",
       [] {
         TButtonDesc d;
         d.View = QStringLiteral("Reports/Selected");
         return d;
       }()},
      {"Id=Documents@Caption=Документы",
       [] {
         TButtonDesc d;
         d.Id = QStringLiteral("Documents");
         d.Caption = QString::fromUtf8("Документы");
         return d;
       }()},
      {"View=A@Action=#Quit@hint=Leave",
       [] {
         TButtonDesc d;
         d.View = QStringLiteral("#Quit");
         d.Hint = QStringLiteral("Leave");
         return d;
       }()},
      {"View=A@Action=",
       [] {
         TButtonDesc d;
         d.View = QStringLiteral("A");
         return d;
       }()},
      {"Layout=Start@WorkArea=WorkArea@Options=mode=edit;x=1@Id=StartButton",
       [] {
         TButtonDesc d;
         d.Layout = QStringLiteral("Start");
         d.WorkArea = QStringLiteral("WorkArea");
         d.Options = QStringLiteral("mode=edit;x=1");
         d.Id = QStringLiteral("StartButton");
         return d;
       }()},
  };
  // Fields a row leaves unset must keep the values a default TButtonDesc has, and each field is
  // compared on its own.
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.Text);
    const TButtonDesc desc(QString::fromUtf8(entry.Text));
    EXPECT_EQ(desc.Caption, entry.Expected.Caption);
    EXPECT_EQ(desc.Hint, entry.Expected.Hint);
    EXPECT_EQ(desc.View, entry.Expected.View);
    EXPECT_EQ(desc.Layout, entry.Expected.Layout);
    EXPECT_EQ(desc.WorkArea, entry.Expected.WorkArea);
    EXPECT_EQ(desc.Options, entry.Expected.Options);
    EXPECT_EQ(desc.Id, entry.Expected.Id);
  }
}

}  // namespace
