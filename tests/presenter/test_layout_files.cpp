// The desk's own layout files: each reads, prints back to its exact bytes,
// and offers the builder what it relies on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "support/TestEnv.h"

namespace {

// Folder of the desk's layouts, given by the DESK_LAYOUTS_DIR macro.
const QString cLayoutsDir = QStringLiteral(DESK_LAYOUTS_DIR);

// Takes a full path, and a file that cannot be opened gives an empty array.
QByteArray FileBytes(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Visits a node before its children, and the children in order, so results follow the text of the
// file.
void ForEachNode(const TUILayout& ANode, const std::function<void(const TUILayout&)>& AVisit) {
  AVisit(ANode);
  for (int i = 0; i < ANode.ChildCount(); ++i) ForEachNode(*ANode.Child(i), AVisit);
}

// "Class:Caption" of every block below the root that has a caption.
QStringList Captions(const TUILayout& ARoot) {
  QStringList result;
  ForEachNode(ARoot, [&](const TUILayout& ANode) {
    // Presence is tested with FindParam, so a block whose caption is an empty string still
    // appears, as "TPanel:" does for MainForm.
    if (&ANode != &ARoot && ANode.FindParam(QStringLiteral("Caption")))
      result << ANode.Type() + QLatin1Char(':') + ANode.ParamString(QStringLiteral("Caption"));
  });
  return result;
}

TEST(DeskLayouts, EveryFilePrintsBackToItsBytes) {
  const QStringList files = QDir(cLayoutsDir).entryList({QStringLiteral("*.dfm")}, QDir::Files, QDir::Name);
  // Only presence is required here, and any further .dfm files in the folder are still read and
  // checked by the loop below.
  for (const char* name : {"Close.dfm", "Collection.dfm", "DefaultList.dfm", "MainForm.dfm", "OkCancel.dfm"})
    EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QString path = cLayoutsDir + QLatin1Char('/') + name;
    std::unique_ptr<TUILayout> layout;
    try {
      layout = ReadLayoutFile(path);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(layout->ToText().toUtf8(), FileBytes(path));
    // Every desk layout must have a frame class at its root.
    EXPECT_EQ(DesignClassKind(layout->Type()), dcFrame);
  }
}

// Captions are compared as ordered lists, so moving a captioned block, adding one or renaming a
// caption breaks its row.
TEST(DeskLayouts, OfferWhatTheBuilderNeeds) {
  const struct {
    const char* File;
    QStringList Captions;
  } cases[] = {
      {"MainForm.dfm",
       {"TMenuItem:Id=Documents@Caption=Документы", "TMenuItem:Id=Libraries@Caption=Справочники",
        "TMenuItem:Id=cptSystem@Caption=Система", "TMenuItem:ShowSettings", "TMenuItem:ShowOptions",
        "TMenuItem:LoadChanges", "TMenuItem:ShowSysLog", "TMenuItem:ShowAbout", "TMenuItem:Quit",
        "TToolBar:@navigation", "TPanel:@WorkArea?ViewType=Paged", "TPanel:", "TPanel:CheckSendingStatus",
        "TPanel:Date", "TPanel:VisualState?childlayout=StatusBar"}},
      {"StatusBar.dfm", {"TPanel:Current", "TPanel:SendingStatus", "TPanel:Spinner", "TPanel:Text"}},
      {"Collection.dfm",
       {"TMenuItem:#Placeholder", "TMenuItem:#GroupByColumn#List", "TMenuItem:-", "TMenuItem:Записей", "TPanel:Add",
        "TPanel:Selected/Edit", "TPanel:Selected/View", "TPanel:Selected/Delete", "TPanel:Refresh",
        "TPanel:#ExportToCsv#List", "TPanel:#FilterByText#List", "TPanel:Text", "TPanel:#FilterByPeriod#List",
        "TPanel:IsActive", "TPanel:FromDate", "TPanel:ToDate", "TPanel:$"}},
      {"DefaultList.dfm",
       {"TPanel:Add", "TPanel:Selected/Edit", "TPanel:Selected/View", "TPanel:Selected/Delete", "TPanel:$"}},
      {"OkCancel.dfm", {"TPanel:Ok", "TPanel:Cancel"}},
      {"Close.dfm", {"TPanel:Close"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.File);
    const auto layout = ReadLayoutFile(cLayoutsDir + QLatin1Char('/') + QString::fromLatin1(entry.File));
    EXPECT_EQ(Captions(*layout), entry.Captions);
  }
  // The work area is the one paged managed area.
  const auto main = ReadLayoutFile(cLayoutsDir + QStringLiteral("/MainForm.dfm"));
  // The WorkArea block's caption must parse as a managed area named WorkArea that carries
  // ViewType=Paged.
  const TLayoutCaption work = ParseLayoutCaption(main->FindByName(QStringLiteral("WorkArea"))->ParamString("Caption"));
  EXPECT_EQ(work.Kind, lcManaged);
  EXPECT_EQ(work.Name, QStringLiteral("WorkArea"));
  EXPECT_EQ(LayoutParamValue(work.Params, QStringLiteral("ViewType")), QStringLiteral("Paged"));
  // The main window can be resized.
  EXPECT_EQ(main->ParamInteger(QStringLiteral("Tag")) & 1, 1);
}

}  // namespace
