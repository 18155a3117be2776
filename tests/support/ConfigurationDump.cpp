/*
 * Turns a configuration into text lines and checks them against a golden file. DumpConfiguration
 * writes the declarations first: the configuration's own actions, then each definition with its
 * fields, actions and reactions. Enumerations, extensions and planned tasks follow. FieldLine
 * builds one line per field: a common part, plus one extra part for each field class the field
 * turns out to be. ExpectGoldenText can rewrite the golden file from the lines before it compares
 * them, so the same test both checks the file and regenerates it.
 */
#include "support/ConfigurationDump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "src/Common/uScheduler.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/uExtension.h"
#include "support/TestEnv.h"

namespace {

// A definition's Kind() is used as the index into this array at the definition line. Its entries
// must therefore follow the kind values from 0, and it names four of them.
const char* const cKindNames[] = {"notdefined", "library", "document", "mixin"};

QString Quoted(const QString& AText) {
  return QLatin1Char('"') + AText + QLatin1Char('"');
}

// Unassigned and null print differently ("-" and "null"). A default that moves from one to the
// other therefore changes the golden line. Any other value prints as its type name, a colon, and
// its quoted text.
QString ValueText(const Variant& AValue) {
  if (AValue.IsUnassigned()) return QStringLiteral("-");
  if (AValue.IsNull()) return QStringLiteral("null");
  return VarTypeName(AValue.VarType()) + QLatin1Char(':') + Quoted(VarToStr(AValue));
}

// "Collection.Field&Rank" as declared; an enumeration's name alone.
QString DictionaryText(const TSimpleFieldDef* AField) {
  // With Dictionary "Cards", DictionaryField "Name" and RankField "Qty", the text is
  // Cards.Name&Qty. With no dictionary field and no rank field, only "Cards" remains.
  QString text = AField->Dictionary();
  if (!AField->DictionaryField().isEmpty()) text += QLatin1Char('.') + AField->DictionaryField();
  if (!AField->RankField().isEmpty()) text += QLatin1Char('&') + AField->RankField();
  return text;
}

// AWhat is the word that opens the line, such as "service" or "field". Flags are printed in
// hexadecimal without padding.
QString FieldLine(const TFieldDef* AField, const char* AWhat) {
  // Each arg call fills the lowest placeholders still left. The chain must therefore supply values
  // in the order %1 to %10.
  QString line =
      QStringLiteral("  %1 %2 storage=%3 kind=%4 size=%5 state=%6 flags=0x%7 view=%8 caption=%9 hint=%10")
          .arg(QLatin1String(AWhat), AField->Name(), Quoted(AField->StorageName()), FieldKindName(AField->Kind()))
          .arg(AField->Size())
          .arg(AField->UIState())
          .arg(AField->Flags(), 0, 16)
          .arg(Quoted(AField->StyleName()), Quoted(AField->_Caption()), Quoted(AField->_Hint()));
  // These casts are not exclusive. A field whose class derives from several of these types gets
  // each matching part, always in this order.
  if (auto* simple = dynamic_cast<const TSimpleFieldDef*>(AField))
    line += QStringLiteral(" default=%1 min=%2 max=%3 dictionary=%4")
                .arg(ValueText(simple->DefaultValue()), ValueText(simple->MinValue()), ValueText(simple->MaxValue()),
                     Quoted(DictionaryText(simple)));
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
  // Each reaction is listed by its field chain alone, in the order AllReactions returns them.
  for (const TReactionRef& reaction : ADefinition->Reactions()->AllReactions())
    ALines << QStringLiteral("  reaction ") + reaction->FieldChain;
}

// AIndent is empty for the configuration's own actions and two spaces for a definition's actions.
// Indentation shows which definition an action belongs to.
QString ActionLine(const TSysAction* AAction, const char* AIndent) {
  return QStringLiteral("%1action %2 full=%3 caption=%4 image=%5 flags=0x%6 state=%7")
      .arg(QLatin1String(AIndent), AAction->Name(), AAction->FullName(), Quoted(AAction->_Caption()))
      .arg(AAction->_ImageID())
      .arg(AAction->Flags(), 0, 16)
      .arg(AAction->UIState());
}

// The configuration's actions come first, each followed by its fields and reactions. Each
// definition then gives its line, its fields, and its actions with their fields only. The
// definition's reactions come last.
QStringList DumpDeclarations(const TConfiguration* AConfiguration) {
  QStringList lines;
  for (int i = 0; i < AConfiguration->ActionCount(); ++i) {
    const TSysAction* action = AConfiguration->Action(i);
    lines << ActionLine(action, "");
    DumpFields(action, lines);
    DumpReactions(action, lines);
  }
  for (int i = 0; i < AConfiguration->DefinitionCount(); ++i) {
    const TDefinition* definition = AConfiguration->Definition(i);
    // Ancestors are joined with ';' inside one quoted value. Flags are printed in hexadecimal.
    lines << QStringLiteral(
                 "definition %1 %2 kind=%3 flags=0x%4 state=%5 caption=%6 empty=%7 ancestors=%8 "
                 "storage=%9 index=%10 image=%11")
                 .arg(definition->ID())
                 .arg(definition->Name(), QLatin1String(cKindNames[definition->Kind()]))
                 .arg(definition->Flags(), 0, 16)
                 .arg(definition->UIState())
                 .arg(Quoted(definition->_Caption()), Quoted(definition->_EmptyValue()),
                      Quoted(definition->Ancestors().join(QLatin1Char(';'))), Quoted(definition->StorageName()),
                      Quoted(definition->IndexString()))
                 .arg(definition->_ImageID());
    // Attributes most definitions leave at their defaults.
    if (definition->OrderNum() != 0) lines.last() += QStringLiteral(" order=%1").arg(definition->OrderNum());
    // The colour part is added only when a colour field is named, and order only when it is
    // non-zero. Setting one of them therefore changes only that definition's line.
    if (!definition->ColorFieldName().isEmpty())
      lines.last() +=
          QStringLiteral(" colour=%1 target=%2").arg(definition->ColorFieldName()).arg(definition->ColorTarget());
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

void DumpEnumerations(const TConfiguration* AConfiguration, QStringList& ALines) {
  TEnumerations* enums = AConfiguration->Enums();
  for (int i = 0; i < enums->Count(); ++i) {
    const TEnumeration* enumeration = (*enums)[i];
    // states is non-null only for a TStateMachine. Its lines then start with "states" instead of
    // "enum", and each of its items gets a colour.
    const auto* states = dynamic_cast<const TStateMachine*>(enumeration);
    ALines << QStringLiteral("%1 %2 type=%3")
                  .arg(states ? "states" : "enum", enumeration->Name(), enumeration->TypeInfo().TypeName);
    for (int item = 0; item < enumeration->Count(); ++item) {
      const TEnumItem* entry = enumeration->Item(item);
      QString line = QStringLiteral("  %1 %2 %3").arg(entry->ID()).arg(entry->FullName(), Quoted(entry->DisplayText()));
      // The state is looked up by the item's position in the loop, not by entry->ID(). Its colour
      // is padded to six hex digits, so 255 prints as 0000ff.
      if (states) line += QStringLiteral(" colour=0x%1").arg(states->StateByID(item)->Color(), 6, 16, QLatin1Char('0'));
      ALines << line;
    }
  }
}

void DumpExtensions(const TConfiguration* AConfiguration, QStringList& ALines) {
  TExtensions* extensions = AConfiguration->Extensions();
  for (int i = 0; i < extensions->Count(); ++i) {
    const TExtension* extension = (*extensions)[i];
    QStringList resolvers;
    // Only the "prod" and "dev" resolvers are probed by name. ResolverCount gives the total, so an
    // extension with prod and two others prints "resolvers=prod of 3".
    for (const char* kind : {"prod", "dev"})
      if (extension->ResolverByName(QLatin1String(kind))) resolvers << QLatin1String(kind);
    ALines << QStringLiteral("extension %1 resolvers=%2 of %3")
                  .arg(extension->Name(), resolvers.join(QLatin1Char(',')))
                  .arg(extension->ResolverCount());
  }
}

void DumpPlannedTasks(const TConfiguration* AConfiguration, QStringList& ALines) {
  const TScheduler* scheduler = AConfiguration->Scheduler();
  // With no scheduler, no planned task lines are written.
  for (int i = 0; scheduler && i < scheduler->PlannedTaskCount(); ++i)
    ALines << QStringLiteral("planned task period=%1").arg(scheduler->PlannedTask(i).Period);
}

}  // namespace

// Golden files depend on this order of sections.
QStringList DumpConfiguration(const TConfiguration* AConfiguration) {
  QStringList lines = DumpDeclarations(AConfiguration);
  DumpEnumerations(AConfiguration, lines);
  DumpExtensions(AConfiguration, lines);
  DumpPlannedTasks(AConfiguration, lines);
  return lines;
}

void ExpectGoldenText(const QStringList& ALines, const QString& AGoldenFile) {
  // Only the variable's presence is checked, so any value, even 0, rewrites the file. The
  // comparison below still runs against what was just written, and a file that cannot be opened
  // stops the test.
  if (qEnvironmentVariableIsSet("CORVALIS_UPDATE_GOLDEN")) {
    QFile out(AGoldenFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AGoldenFile;
    out.write((ALines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  }
  QFile in(AGoldenFile);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << AGoldenFile;
  // SkipEmptyParts drops the empty piece after the final newline, and any blank line inside the
  // file as well.
  const QStringList expected = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The loop runs over the longer of the two lists, and the missing side shows as "<nothing>".
  // ASSERT_EQ stops at the first difference and reports it with a 1-based line number.
  for (qsizetype i = 0; i < std::max(expected.size(), ALines.size()); ++i) {
    const QString want = i < expected.size() ? expected[i] : QStringLiteral("<nothing>");
    const QString got = i < ALines.size() ? ALines[i] : QStringLiteral("<nothing>");
    ASSERT_EQ(got, want) << "line " << i + 1 << " of " << AGoldenFile;
  }
}
