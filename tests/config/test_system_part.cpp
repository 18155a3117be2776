// The system part every configuration begins with, compared with its golden
// text: identifiers, names, storage names and the order of fields are stored
// data, so any change of them shows here first. CORVALIS_UPDATE_GOLDEN=1
// rewrites the golden file from what the script declares.
#include <gtest/gtest.h>

#include <QFile>

#include "TestDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uReaction.h"

namespace {

const char* const cKindNames[] = {"notdefined", "library", "document", "mixin"};

QString Quoted(const QString& AText) {
  return QLatin1Char('"') + AText + QLatin1Char('"');
}

QString ValueText(const Variant& AValue) {
  if (AValue.IsUnassigned()) return QStringLiteral("-");
  if (AValue.IsNull()) return QStringLiteral("null");
  return VarTypeName(AValue.VarType()) + QLatin1Char(':') + Quoted(VarToStr(AValue));
}

QString FieldLine(const TFieldDef* AField, const char* AWhat) {
  QString line = QStringLiteral("  %1 %2 storage=%3 kind=%4 size=%5 state=%6 flags=0x%7 view=%8 caption=%9 hint=%10")
                     .arg(QLatin1String(AWhat), AField->Name(), Quoted(AField->StorageName()),
                          FieldKindName(AField->Kind()))
                     .arg(AField->Size())
                     .arg(AField->UIState())
                     .arg(AField->Flags(), 0, 16)
                     .arg(Quoted(AField->StyleName()), Quoted(AField->_Caption()), Quoted(AField->_Hint()));
  if (auto* simple = dynamic_cast<const TSimpleFieldDef*>(AField))
    line += QStringLiteral(" default=%1 min=%2 max=%3 dictionary=%4")
                .arg(ValueText(simple->DefaultValue()), ValueText(simple->MinValue()), ValueText(simple->MaxValue()),
                     Quoted(simple->Dictionary()));
  if (auto* object = dynamic_cast<const TObjectFieldDef*>(AField))
    line += QStringLiteral(" content=%1 sort=%2 search=%3 hidden=%4 dependencies=%5")
                .arg(object->ContentDefinitionName())
                .arg(object->SortType())
                .arg(object->SearchType())
                .arg(Quoted(object->HiddenFieldsText()), Quoted(object->DependenciesText()));
  if (auto* entity = dynamic_cast<const TEntityFieldDef*>(AField))
    line += QStringLiteral(" default-record=%1 filter=%2").arg(entity->DefaultEntityID()).arg(Quoted(entity->Filter()));
  if (auto* list = dynamic_cast<const TListFieldDef*>(AField))
    line += QStringLiteral(" owner=%1 transit=%2 power=%3 colour=%4")
                .arg(list->MasterFieldName(), Quoted(list->TransitFieldName()))
                .arg(list->RelationPower() == rpStrong ? "strong" : "weak")
                .arg(Quoted(list->ColorFieldName()));
  return line;
}

// An action's service fields are never stored: only a definition's are listed.
void DumpFields(const TDefinition* ADefinition, QStringList& ALines) {
  if (!dynamic_cast<const TSysAction*>(ADefinition))
    for (int i = 0; i < ADefinition->ServiceFieldCount(); ++i)
      ALines << FieldLine(ADefinition->ServiceField(i), "service");
  for (int i = 0; i < ADefinition->FieldCount(); ++i) ALines << FieldLine(ADefinition->Field(i), "field");
}

void DumpReactions(const TDefinition* ADefinition, QStringList& ALines) {
  for (const TReactionRef& reaction : ADefinition->Reactions()->AllReactions())
    ALines << QStringLiteral("  reaction ") + reaction->FieldChain;
}

QString ActionLine(const TSysAction* AAction, const char* AIndent) {
  return QStringLiteral("%1action %2 full=%3 caption=%4 image=%5 flags=0x%6 state=%7")
      .arg(QLatin1String(AIndent), AAction->Name(), AAction->FullName(), Quoted(AAction->_Caption()))
      .arg(AAction->_ImageID())
      .arg(AAction->Flags(), 0, 16)
      .arg(AAction->UIState());
}

QStringList Dump(const TConfiguration* AConfiguration) {
  QStringList lines;
  for (int i = 0; i < AConfiguration->ActionCount(); ++i) {
    const TSysAction* action = AConfiguration->Action(i);
    lines << ActionLine(action, "");
    DumpFields(action, lines);
    DumpReactions(action, lines);
  }
  for (int i = 0; i < AConfiguration->DefinitionCount(); ++i) {
    const TDefinition* definition = AConfiguration->Definition(i);
    lines << QStringLiteral("definition %1 %2 kind=%3 flags=0x%4 state=%5 caption=%6 empty=%7 ancestors=%8 "
                            "storage=%9 index=%10 image=%11")
                 .arg(definition->ID())
                 .arg(definition->Name(), QLatin1String(cKindNames[definition->Kind()]))
                 .arg(definition->Flags(), 0, 16)
                 .arg(definition->UIState())
                 .arg(Quoted(definition->_Caption()), Quoted(definition->_EmptyValue()),
                      Quoted(definition->Ancestors().join(QLatin1Char(';'))), Quoted(definition->StorageName()),
                      Quoted(definition->IndexString()))
                 .arg(definition->_ImageID());
    DumpFields(definition, lines);
    for (int a = 0; a < definition->ActionCount(); ++a) {
      const TSysAction* action = definition->Action(a);
      lines << ActionLine(action, "  ");
      DumpFields(action, lines);
    }
    DumpReactions(definition, lines);
  }
  return lines;
}

}  // namespace

TEST_F(TConfigTest, TheSystemPartIsDeclaredAsItsGoldenTextSays) {
  // A configuration with nothing of its own declares the system part alone.
  RegisterDeclaringScript("Bare", nullptr);
  auto configurations = InitConfigurations();
  const QStringList declared = Dump(configurations->GetByName("Bare"));
  const QString golden = QStringLiteral(GOLDEN_DIR "/system_part.txt");
  if (qEnvironmentVariableIsSet("CORVALIS_UPDATE_GOLDEN")) {
    QFile out(golden);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write((declared.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  }
  QFile in(golden);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden;
  const QStringList expected = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Line by line, so that a failure names the first line that differs.
  for (qsizetype i = 0; i < std::max(expected.size(), declared.size()); ++i) {
    const QString want = i < expected.size() ? expected[i] : QStringLiteral("<nothing>");
    const QString got = i < declared.size() ? declared[i] : QStringLiteral("<nothing>");
    ASSERT_EQ(got, want) << "line " << i + 1;
  }
  EXPECT_EQ(configurations->GetByName("Bare")->DefinitionCount(), cSystemDefinitionCount);
  EXPECT_EQ(configurations->GetByName("Bare")->ActionCount(), cStandardActionCount);
}

// The system part comes before the application's own declarations, and the
// catalogue of collections is the configuration's root.
TEST_F(TConfigTest, TheApplicationsPartFollowsTheSystemPart) {
  RegisterTestDesk();
  auto configurations = InitConfigurations();
  TConfiguration* desk = configurations->GetByName("TestDesk");
  EXPECT_EQ(desk->Definition(0)->Name(), "Numerators");
  EXPECT_EQ(desk->Definition(cSystemDefinitionCount - 1)->Name(), "SysConstants");
  EXPECT_EQ(desk->Definition(cSystemDefinitionCount)->Name(), "Base");
  EXPECT_EQ(desk->Action(0)->Name(), "Quit");
  EXPECT_EQ(desk->Action(cStandardActionCount)->Name(), "CreateReport");
  EXPECT_EQ(desk->RootDefinition(), desk->DefinitionByName("SysDefinitions"));
  EXPECT_EQ(desk->RootDefinition()->ID(), 2);
}
