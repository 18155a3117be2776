// Form files as other programs' designers write them (references to other
// forms' components, collections, binary data, inherited and inline blocks):
// each reads, prints back to its exact bytes, and its tree is what the text
// says, not merely an echo of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "src/Platform/Presenter/uLayoutReader.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uTextCodec.h"
#include "support/TestEnv.h"

namespace {

// Folder of the sample forms, given by the LAYOUTS_CORPUS_DIR macro.
const QString cCorpusDir = QStringLiteral(LAYOUTS_CORPUS_DIR);

// Returns the raw bytes, or an empty array when the file cannot be opened. A missing file
// therefore shows up as a failed comparison rather than as an exception.
QByteArray FileBytes(const QString& AName) {
  QFile file(cCorpusDir + QLatin1Char('/') + AName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes with DecodeAnsiText before parsing, and passes the bare file name as the source name
// that parse errors quote.
std::unique_ptr<TUILayout> ReadCorpusFile(const QString& AName) {
  return ParseLayout(DecodeAnsiText(FileBytes(AName)), AName);
}

// The same value made in code, so it prints in the printer's own spelling.
TLayoutValue Respelt(const TLayoutValue& AValue) {
  // Rebuilds each kind from its parsed parts alone, keeping the integer's hex digit count and the
  // float's suffix. Lists and collection items recurse, so nested values are rebuilt as well.
  switch (AValue.Kind()) {
    case lvInteger:
      return TLayoutValue::Integer(AValue.IntegerValue(), AValue.HexDigits());
    case lvFloat:
      return TLayoutValue::Float(AValue.FloatValue(), AValue.FloatSuffix());
    case lvString:
      return TLayoutValue::String(AValue.Text());
    case lvIdent:
      return TLayoutValue::Ident(AValue.Text());
    case lvSet:
      return TLayoutValue::Set(AValue.Members());
    case lvList: {
      std::vector<TLayoutValue> items;
      for (const TLayoutValue& item : AValue.Items()) items.push_back(Respelt(item));
      return TLayoutValue::List(std::move(items));
    }
    case lvCollection: {
      std::vector<TLayoutItem> items;
      for (const TLayoutItem& item : AValue.CollectionItems()) {
        TLayoutItem copy;
        // The item's order index is kept, so an "item [n]" header reprints with the same n.
        copy.Index = item.Index;
        for (const TLayoutParam& param : item.Params) copy.Params.push_back({param.Name, Respelt(param.Value)});
        items.push_back(std::move(copy));
      }
      return TLayoutValue::Collection(std::move(items));
    }
    case lvBinary:
      return TLayoutValue::Binary(AValue.Data());
  }
  // A kind the switch does not list ends up as a default-constructed value.
  return {};
}

// Copies the block kind, the order index and the respelt properties, then recurses into children
// that AddChild creates with the same name and type. It never sets the target's own name and type,
// so the caller must set them for the root.
void CopyRespelt(const TUILayout& ASource, TUILayout& ATarget) {
  ATarget.SetObjectKind(ASource.ObjectKind());
  ATarget.SetIndex(ASource.Index());
  for (const TLayoutParam& param : ASource.Params()) ATarget.AddParam(param.Name, Respelt(param.Value));
  for (int i = 0; i < ASource.ChildCount(); ++i)
    CopyRespelt(*ASource.Child(i), *ATarget.AddChild(ASource.Child(i)->Name(), ASource.Child(i)->Type()));
}

TEST(LayoutCorpus, EveryFileReadsAndPrintsBackToItsBytes) {
  const QStringList files = QDir(cCorpusDir).entryList({QStringLiteral("*.dfm")}, QDir::Files, QDir::Name);
  // The exact sorted list is asserted, so a sample that is added or lost fails here instead of
  // going untested.
  ASSERT_EQ(files, (QStringList{"CustomerFrame.dfm", "OrderMain.dfm", "ReportData.dfm", "UnixSaved.dfm"}));
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    std::unique_ptr<TUILayout> layout;
    try {
      layout = ReadCorpusFile(name);
    } catch (const EParserError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    const QByteArray bytes = FileBytes(name);
    // The printed text is compared as UTF-8 bytes with the raw file, so each sample must be
    // exactly its printed form encoded as UTF-8.
    EXPECT_EQ(layout->ToText().toUtf8(), bytes);

    // Printed in the printer's own spelling, the tree reads back the same:
    // the reader understood every value, it did not only keep its text.
    TUILayout respelt;
    respelt.SetName(layout->Name());
    respelt.SetType(layout->Type());
    CopyRespelt(*layout, respelt);
    // SameLayout compares the two trees, and the respelt text is printed on failure to show what
    // differed.
    EXPECT_TRUE(SameLayout(*layout, *ParseLayout(respelt.ToText()))) << respelt.ToText().toStdString();

    // A file written from the tree is the file read.
    TTempFolder folder;
    // WriteLayoutFile must succeed into a fresh temporary folder, and the bytes it wrote must
    // equal the sample.
    ASSERT_TRUE(WriteLayoutFile(*layout, folder.File(name)));
    EXPECT_EQ(folder.Read(name), bytes);
  }
}

// Each row finds a component by name anywhere in the tree and a property by its dotted name, then
// compares the whole parsed value. A reference such as "dmMain.ilSmall" reads as one identifier,
// and an empty "[]" reads as an empty set. The hex colour keeps its eight digits.
TEST(LayoutCorpus, ValuesReadAsTheFormsMeanThem) {
  using V = TLayoutValue;
  // Builds a string value from UTF-8, so Cyrillic text compares as Unicode.
  const auto text = [](const char* AUtf8) { return V::String(QString::fromUtf8(AUtf8)); };
  const struct {
    const char* File;
    const char* Component;
    const char* Property;
    TLayoutValue Expected;
  } cases[] = {
      {"OrderMain.dfm", "tbMain", "Images", V::Ident(QStringLiteral("dmMain.ilSmall"))},
      {"OrderMain.dfm", "btnSave", "Action", V::Ident(QStringLiteral("dmMain.actSave"))},
      {"OrderMain.dfm", "frmOrderMain", "Caption", text("Заказы - Orders")},
      {"OrderMain.dfm", "frmOrderMain", "Font.Style", V::Set({})},
      {"OrderMain.dfm", "btnPrint", "Hint",
       text("Print the selected orders on the default printer; the report layout is taken from the settings of the "
            "current user\r\n(Ctrl+P)")},
      {"OrderMain.dfm", "cbCustomer", "Text", text("Don't filter")},
      {"OrderMain.dfm", "cbCustomer", "Items.Strings",
       V::List({text("All customers"), text("Все клиенты"), text("It's a 'quoted' one")})},
      {"OrderMain.dfm", "cbCustomer", "Anchors",
       V::Set({QStringLiteral("akLeft"), QStringLiteral("akTop"), QStringLiteral("akRight")})},
      {"OrderMain.dfm", "pnlFilter", "DesignSize", V::List({V::Integer(862), V::Integer(41)})},
      {"CustomerFrame.dfm", "fraAddress", "Align", V::Ident(QStringLiteral("alTop"))},
      {"CustomerFrame.dfm", "cbCountry", "ListSource", V::Ident(QStringLiteral("dmLookups.dsCountries"))},
      {"CustomerFrame.dfm", "lblTitle", "Font.Style",
       V::Set({QStringLiteral("fsBold"), QStringLiteral("fsUnderline")})},
      {"ReportData.dfm", "qryTotals", "SQL.Strings",
       V::List({text("select f.NAME, sum(r.AMOUNT) as TOTAL"),
                text("  from REPORTS r join FUNDS f on f.ID = r.FUND_ID"),
                text(" where r.REPORT_DATE >= :DATE_FROM and (:FUND_ID = 0 or r.FUND_ID = :FUND_ID)"),
                text(" group by f.NAME")})},
      {"ReportData.dfm", "frxReport", "PreviewOptions.Zoom", V::Float(1)},
      {"ReportData.dfm", "frxReport", "Datasets", V::Collection({})},
      {"ReportData.dfm", "pnlColour", "Color", V::Integer(0x00E0FFFF, 8)},
      {"ReportData.dfm", "pnlColour", "Tag", V::Integer(-1)},
      {"UnixSaved.dfm", "actList", "Images", V::Ident(QStringLiteral("frmOrderMain.ilToolbar"))},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.File) + " " + entry.Component + "." + entry.Property);
    // Each row reads its file again, so rows never share a tree.
    const auto layout = ReadCorpusFile(QString::fromLatin1(entry.File));
    const TUILayout* node = layout->FindByName(QString::fromLatin1(entry.Component));
    ASSERT_NE(node, nullptr);
    const TLayoutValue* value = node->FindParam(QString::fromLatin1(entry.Property));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, entry.Expected);
  }

  // Blocks: inherited ones with their order index, the inline frame and
  // what it overrides, collection items with nested dotted names.
  const auto frame = ReadCorpusFile(QStringLiteral("CustomerFrame.dfm"));
  EXPECT_EQ(frame->ObjectKind(), lokInherited);
  const TUILayout* title = frame->FindByName(QStringLiteral("lblTitle"));
  EXPECT_EQ(title->ObjectKind(), lokInherited);
  EXPECT_EQ(title->Index(), 0);
  EXPECT_EQ(frame->FindByName(QStringLiteral("imgState"))->Index(), 1);
  // Picture.Data must read as a binary value of 43 bytes.
  EXPECT_EQ(frame->FindByName(QStringLiteral("imgState"))->FindParam(QStringLiteral("Picture.Data"))->Data().size(),
            43);
  const TUILayout* address = frame->FindByName(QStringLiteral("fraAddress"));
  EXPECT_EQ(address->ObjectKind(), lokInline);
  EXPECT_EQ(address->ChildCount(), 2);
  const TLayoutValue* columns = frame->FindByName(QStringLiteral("grdOrders"))->FindParam(QStringLiteral("Columns"));
  ASSERT_EQ(columns->CollectionItems().size(), 3u);
  // Items keep their properties in file order. The fifth property of the second column is
  // therefore Title.Font.Style, read as a set with one member.
  const TLayoutParam& style = columns->CollectionItems()[1].Params[4];
  EXPECT_EQ(style.Name, QStringLiteral("Title.Font.Style"));
  EXPECT_EQ(style.Value, V::Set({QStringLiteral("fsBold")}));
}

}  // namespace
