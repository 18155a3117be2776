// Field definitions: every kind, dictionaries, dependencies, and the
// relations made when the configuration is initialised.
#include <gtest/gtest.h>

#include "TestDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Configuration/uQueryObject.h"

namespace {

// Adds nothing to TDeskTest. Tests built on it reach the test configuration through the inherited
// Def and FDesk.
class TFieldDefTest : public TDeskTest {};

// Passed as a function pointer in the case tables. dynamic_cast yields null unless the field's
// dynamic class is T or derives from it, so Is<TSimpleFieldDef> also accepts subclasses of
// TSimpleFieldDef.
template <class T>
bool Is(const TFieldDef* AField) {
  return dynamic_cast<const T*>(AField) != nullptr;
}

}  // namespace

// Each row names a definition, one of its fields and what that field must report. The FullName
// column shows that a full name uses the definition that declares the field, not the one it is
// read through. For example, Priority and Color read through Funds give "Colored.", and State read
// through Reports gives "Documents.". The list field Reports has an empty storage name.
TEST_F(TFieldDefTest, EveryFieldKind) {
  const struct {
    const char* Definition;
    const char* Field;
    TFieldKind Kind;
    const char* StorageName;
    const char* FullName;
    // A function pointer, so each row can pick its own class check.
    bool (*IsOfClass)(const TFieldDef*);
  } cases[] = {
      {"Funds", "Department", fkString, "department", "Funds.Department", Is<TSimpleFieldDef>},
      {"Funds", "Shares", fkInteger, "shares", "Funds.Shares", Is<TSimpleFieldDef>},
      {"Funds", "Priority", fkEnum, "priority", "Colored.Priority", Is<TSimpleFieldDef>},
      {"Funds", "Rights", fkFlag, "rights", "Funds.Rights", Is<TSimpleFieldDef>},
      {"Funds", "Rate", fkFloat, "rate", "Funds.Rate", Is<TSimpleFieldDef>},
      {"Funds", "Opened", fkDateTime, "opened", "Funds.Opened", Is<TSimpleFieldDef>},
      {"Funds", "IsActive", fkBoolean, "is_active", "Funds.IsActive", Is<TSimpleFieldDef>},
      {"Funds", "Color", fkColor, "color", "Colored.Color", Is<TSimpleFieldDef>},
      {"Funds", "Balance", fkCurrency, "balance", "Funds.Balance", Is<TSimpleFieldDef>},
      {"Funds", "Manager", fkObject, "manager", "Funds.Manager", Is<TEntityFieldDef>},
      {"Funds", "Reports", fkList, "", "Funds.Reports", Is<TListFieldDef>},
      {"Funds", "Logo", fkBlob, "logo", "Funds.Logo", Is<TBlobFieldDef>},
      {"Reports", "State", fkEnum, "state", "Documents.State", Is<TSimpleFieldDef>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    TFieldDef* field = Def(c.Definition)->FieldByName(c.Field);
    // A missing field is reported and the row is skipped by the continue below, instead of being
    // dereferenced; the remaining rows still run.
    EXPECT_NE(field, nullptr);
    if (!field) continue;
    EXPECT_EQ(field->Kind(), c.Kind);
    EXPECT_EQ(field->StorageName(), c.StorageName);
    EXPECT_EQ(field->FullName(), c.FullName);
    EXPECT_TRUE(c.IsOfClass(field));
  }

  // The cast is unchecked; the Rate row above has already asserted that the field is a
  // TSimpleFieldDef.
  auto* rate = static_cast<TSimpleFieldDef*>(Def("Funds")->FieldByName("Rate"));
  EXPECT_EQ(rate->MinValue(), Variant(0.0));
  EXPECT_EQ(rate->MaxValue(), Variant(1.0));
  EXPECT_EQ(rate->DefaultValue(), Variant(0.5));
  // A field that cannot be null still reports a null NullValue.
  EXPECT_FALSE(rate->CanBeNull());
  EXPECT_TRUE(rate->NullValue().IsNull());
  EXPECT_EQ(rate->Size(), -1);
  EXPECT_EQ(rate->_Caption(), "Ставка");

  // An action's parameter field is looked up through FDesk->ActionByName rather than Def, and
  // holds the same kind of field definition.
  auto* file = static_cast<TSimpleFieldDef*>(FDesk->ActionByName("CreateReport")->FieldByName("ReportFile"));
  EXPECT_TRUE(file->CanBeNull());
  // Unlike Rate, this nullable string field uses an empty string as its null value, not a null
  // Variant.
  EXPECT_EQ(file->NullValue(), Variant(QString("")));
  EXPECT_EQ(file->MaxValue(), Variant(255));
  EXPECT_EQ(file->StyleName(), "file?filter=Файлы отчётов (.xtdd)|*.xtdd");
  EXPECT_EQ(file->UIState(), vsSelectOnly);
  EXPECT_TRUE(file->HasFlag(cfRequired));
  EXPECT_FALSE(file->HasFlag(cfNotSave | cfSystem));

  // The state field: read-only, from 0, no maximum, over the state machine.
  TDefinition* reports = Def("Reports");
  TSimpleFieldDef* state = reports->StateFieldDef();
  // ASSERT rather than EXPECT: the checks below dereference state, so the test stops if the
  // dedicated accessor and the name lookup disagree.
  ASSERT_EQ(state, reports->FieldByName("State"));
  // The field's definition is Documents, the declaring definition, matching the "Documents.State"
  // full name in the table.
  EXPECT_EQ(state->Definition(), Def("Documents"));
  EXPECT_EQ(state->UIState(), vsReadOnly);
  EXPECT_EQ(state->Flags(), 0);
  EXPECT_EQ(state->MinValue(), Variant(0));
  EXPECT_TRUE(state->MaxValue().IsNull());
  // The default is compared as an int Variant, so the enumeration value tssNew is cast to int
  // first.
  EXPECT_EQ(state->DefaultValue(), Variant(static_cast<int>(tssNew)));
  EXPECT_EQ(state->Dictionary(), "SendingStates");
  EXPECT_EQ(state->SearchType(), stSearchNone);
  EXPECT_EQ(state->StyleName(), "");

  auto* logo = static_cast<TBlobFieldDef*>(Def("Funds")->FieldByName("Logo"));
  EXPECT_EQ(logo->BlobFormat(), bffRaw);
  EXPECT_EQ(logo->NullString(), "< --- >");
  EXPECT_EQ(logo->_Hint(), "");

  auto* manager = static_cast<TEntityFieldDef*>(Def("Funds")->FieldByName("Manager"));
  EXPECT_EQ(manager->NullString(), "< --- >");
  // The selector column's storage name is the field's storage name "manager" followed by
  // "_typeid".
  EXPECT_EQ(manager->SelectorStorageName(), "manager_typeid");
  EXPECT_EQ(manager->DefaultEntityID(), 0);
  EXPECT_EQ(manager->SearchType(), stSearchEverywhere);
  // Hidden-field names are matched case-sensitively: "Login" is hidden, "login" is not, and an
  // unlisted name is not hidden.
  EXPECT_TRUE(manager->IsFieldHidden("Login"));
  EXPECT_FALSE(manager->IsFieldHidden("login"));
  EXPECT_FALSE(manager->IsFieldHidden("Department"));

  auto* list = static_cast<TListFieldDef*>(Def("Funds")->FieldByName("Reports"));
  EXPECT_EQ(list->MasterFieldName(), "Fund");
  EXPECT_EQ(list->NullString(), "");
  EXPECT_EQ(list->RelationPower(), rpWeak);
  EXPECT_FALSE(list->IsTransit());
  // The master field "Fund" counts as selective, while another field of Funds does not.
  EXPECT_TRUE(list->IsSelectiveField("Fund"));
  EXPECT_FALSE(list->IsSelectiveField("Manager"));
}

// Each case gives a dictionary text and the parts it must split into. The text before the first
// '.' is the dictionary, the text up to the first '&' is the dictionary field, and the rest is the
// rank field: "A.B&C&D" gives A, B and "C&D", and "A.B.C" gives field "B.C". When no dictionary
// field results, the effective search type drops to stSearchNone while InitialSearchType keeps the
// declared one.
TEST(SimpleFieldDef, DictionaryTexts) {
  const struct {
    const char* Text;
    TSearchType Declared;
    const char* Dictionary;
    const char* Field;
    const char* Rank;
    TSearchType Effective;
  } cases[] = {
      {"Employees.Department&Login", stSearchFromBegin, "Employees", "Department", "Login", stSearchFromBegin},
      {"Employees.Department", stSearchEverywhere, "Employees", "Department", "", stSearchEverywhere},
      {"UserKinds", stSearchFromBegin, "UserKinds", "", "", stSearchNone},  // an enumeration name
      {"A.B.C", stSearchMultiEntrance, "A", "B.C", "", stSearchMultiEntrance},
      {"A.B&C&D", stSearchFromBegin, "A", "B", "C&D", stSearchFromBegin},
      {"A.&R", stSearchFromBegin, "A", "", "R", stSearchNone},  // no field: nothing to search in
      {"", stSearchFromBegin, "", "", "", stSearchNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Built with no owner definition, which is why FullName is the bare name.
    TSimpleFieldDef field(nullptr, fkString, "Kind", "kind", "Вид", "", "", Variant::Null(), 20, Variant::Null(),
                          vsFullAccess, 0, c.Text, c.Declared);
    EXPECT_EQ(field.Dictionary(), c.Dictionary);
    EXPECT_EQ(field.DictionaryField(), c.Field);
    EXPECT_EQ(field.RankField(), c.Rank);
    EXPECT_EQ(field.SearchType(), c.Effective);
    EXPECT_EQ(field.InitialSearchType(), c.Declared);
    EXPECT_EQ(field.FullName(), "Kind");  // no owner: just the name
  }
}

// Entries are separated by ';' or runs of spaces. A single entry stays as written, and two or more
// are joined as "&(a,b)". The selective list drops a leading '!' and writes '>' or '{' as '=':
// "!Region>Area" stays in the query and becomes "Region=Area" in the list. An entry without '='
// only narrows the query.
TEST(ObjectFieldDef, Dependencies) {
  const struct {
    const char* Dependencies;
    const char* Query;
    QStringList Selective;
  } cases[] = {
      {"Department=Department", "Department=Department", {"Department=Department"}},
      {"Department=Department;!Region>Area",
       "&(Department=Department,!Region>Area)",
       {"Department=Department", "Region=Area"}},
      {" Department=Department   Region={Area ",
       "&(Department=Department,Region={Area)",
       {"Department=Department", "Region=Area"}},
      {"IsActive", "IsActive", {}},  // a bare condition narrows the query only
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dependencies);
    // A fresh owner each iteration keeps DependentFields from collecting links left by earlier
    // cases.
    TDefinition owner(nullptr, 1, "Funds", "", clkLibrary);
    TFieldDef* department =
        owner.AddSimpleFieldDef("Department", "department", "", Variant::Null(), Variant::Null(), 50, fkString);
    TFieldDef* area = owner.AddSimpleFieldDef("Area", "area", "", Variant::Null(), Variant::Null(), 50, fkString);
    // Department and Area are added first, because right-hand names must already be fields of the
    // owner; DependencyErrors shows that an unknown name is refused.
    TEntityFieldDef* manager = owner.AddEntityFieldDef("Manager", "manager", "", "", "Employees", 0, vsFullAccess, 0,
                                                       estSortByName, "", c.Dependencies);
    EXPECT_EQ(manager->QueryString(), c.Query);
    EXPECT_EQ(manager->SelectiveFields(), c.Selective);
    EXPECT_EQ(manager->DependenciesText(), c.Dependencies);
    // Each right-hand field learns which candidate field follows it.
    const int links = static_cast<int>(department->DependentFields().size() + area->DependentFields().size());
    EXPECT_EQ(links, c.Selective.size()) << c.Dependencies;
    if (!department->DependentFields().empty()) {
      EXPECT_EQ(department->DependentFields()[0].FieldName, "Department");
      EXPECT_EQ(department->DependentFields()[0].Field, manager);
    }
  }
}

// Dotted names are refused on either side, with or without '!'. The right side must match an owner
// field exactly, so a quoted literal, an unknown name or "code" for "Code" all fail.
TEST(ObjectFieldDef, DependencyErrors) {
  const struct {
    const char* Dependencies;
    const char* Message;
  } cases[] = {
      {"Org.Code=Code", "Selection fields can't be multilevel! (src/Platform/Configuration/uObjectFieldDef"},
      {"Code=Org.Code", "Selection fields can't be multilevel! (src/Platform/Configuration/uObjectFieldDef"},
      {"!Org.Code=Code", "Selection fields can't be multilevel! (src/Platform/Configuration/uObjectFieldDef"},
      {"Code=Nothing",
       "Dependency [Code=Nothing] of field [Things.Ref] does not name a field of [Things] "
       "(src/Platform/Configuration/uObjectFieldDef"},
      {"Code=\"abc\"",
       "Dependency [Code=\"abc\"] of field [Things.Ref] does not name a field of [Things] "
       "(src/Platform/Configuration/uObjectFieldDef"},
      {"Code=code",
       "Dependency [Code=code] of field [Things.Ref] does not name a field of [Things] "
       "(src/Platform/Configuration/uObjectFieldDef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dependencies);
    TDefinition owner(nullptr, 1, "Things", "", clkLibrary);
    owner.AddSimpleFieldDef("Code", "code", "", Variant::Null(), Variant::Null(), 10, fkString);
    EXPECT_EQ(MessageUpToLine([&] {
                // A list field is used here, so the same dependency checks apply to list fields as
                // to entity fields.
                owner.AddListFieldDef("Ref", "Owner", "", "Others", "", "", vsFullAccess, 0, estSortByName, "", rpWeak,
                                      "", c.Dependencies);
              }),
              c.Message);
  }
}

// A reference to a definition with several concrete heirs becomes a selector whose default type is
// the first one declared, 131 for Reports. Manager, with one target, is no selector and defaults
// to 120.
TEST_F(TFieldDefTest, RelationsSelectorsAndOwnerLists) {
  // Reports has three concrete definitions: a reference to it is a selector
  // defaulting to the first declared.
  auto* subject = static_cast<TEntityFieldDef*>(Def("Notes")->FieldByName("Subject"));
  EXPECT_EQ(subject->_ContentDefinition(), Def("Reports"));
  EXPECT_TRUE(subject->IsSelector());
  EXPECT_EQ(subject->DefaultTypeID(), 131);
  EXPECT_EQ(subject->DefaultDefinitionName(), "Reports");
  EXPECT_EQ(subject->ContentDefinitionsText(), "Reports;AnnualReports;QuarterlyReports");
  ASSERT_NE(subject->QueryObject(), nullptr);
  EXPECT_EQ(subject->QueryObject()->CollectionNames(), QStringList({"Reports", "AnnualReports", "QuarterlyReports"}));

  auto* manager = static_cast<TEntityFieldDef*>(Def("Funds")->FieldByName("Manager"));
  EXPECT_FALSE(manager->IsSelector());
  EXPECT_EQ(manager->DefaultTypeID(), 120);
  EXPECT_EQ(manager->QueryObject()->CollectionNames(), QStringList{"Employees"});
  EXPECT_EQ(manager->QueryObject()->QueryString(), "Department=Department");

  auto* reports = static_cast<TListFieldDef*>(Def("Funds")->FieldByName("Reports"));
  auto* managers = static_cast<TListFieldDef*>(Def("Funds")->FieldByName("Managers"));
  for (const char* name : {"Reports", "AnnualReports", "QuarterlyReports"}) {
    SCOPED_TRACE(name);
    // Vector equality is order-sensitive, so the two owner lists must appear in this order for
    // every definition of the Reports family.
    EXPECT_EQ(Def(name)->OwnerLists(), (std::vector<TListFieldDef*>{reports, managers}));
  }
  EXPECT_EQ(Def("Funds")->OwnerLists(),
            (std::vector<TListFieldDef*>{static_cast<TListFieldDef*>(Def("Funds")->FieldByName("Children"))}));

  // A transit list offers the targets of the transit field.
  EXPECT_TRUE(managers->IsTransit());
  // The transit list's query object offers the transit field's target, Employees, rather than its
  // own content type.
  EXPECT_EQ(managers->TransitDefinitions(), (std::vector<TDefinition*>{Def("Employees")}));
  EXPECT_EQ(managers->QueryObject()->CollectionNames(), QStringList{"Employees"});
}

// Items' owner is the mixin Holders, and its list field Items is inherited by both Shops and
// Stores.
TEST_F(TConfigTest, AnInheritedListFieldIsAnOwnerListOnce) {
  RegisterDeclaringScript("Lists", [](TConfiguration* AConfig) {
    AConfig->AddDefinition(101, "Items", "", clkLibrary)->AddEntityFieldDef("Owner", "owner", "", "", "Holders");
    AConfig->AddDefinition(102, "Holders", "", clkMixin)->AddListFieldDef("Items", "Owner", "Позиции", "Items");
    AConfig->AddDefinition(103, "Shops", "Holders", clkLibrary);
    AConfig->AddDefinition(104, "Stores", "Holders", clkLibrary);
  });
  // The name is looked up in lower case against the registered "Lists", so GetByName must ignore
  // case for the test to pass.
  auto configurations = InitConfigurations();
  TConfiguration* config = configurations->GetByName("lists");
  auto* items = static_cast<TListFieldDef*>(config->DefinitionByName("Holders")->FieldByName("Items"));
  // The list is inherited, not copied: Shops returns the very object declared on Holders, and
  // Items lists it once rather than once per heir.
  EXPECT_EQ(config->DefinitionByName("Items")->OwnerLists(), (std::vector<TListFieldDef*>{items}));
  EXPECT_EQ(config->DefinitionByName("Shops")->FieldByName("Items"), items);
  auto* owner = static_cast<TEntityFieldDef*>(config->DefinitionByName("Items")->FieldByName("Owner"));
  EXPECT_TRUE(owner->IsSelector());
  // A reference to a mixin selects among its concrete heirs in declaration order, so the default
  // is Shops' 103.
  EXPECT_EQ(owner->DefaultTypeID(), 103);
  EXPECT_EQ(owner->ContentDefinitionsText(), "Shops;Stores");
}

// Each case declares a configuration that must fail when the configuration is initialised, not
// while its script declares it. ActionParameter shows that action parameters are checked like
// definition fields.
TEST_F(TConfigTest, RelationErrors) {
  const struct {
    const char* Name;
    TDeclareFunc Declare;
    const char* Message;
  } cases[] = {
      {"WrongType",
       [](TConfiguration* C) {
         C->AddDefinition(101, "Things", "", clkLibrary)->AddEntityFieldDef("Ref", "ref", "", "", "Nope");
       },
       "Wrong content type name [Nope] (src/Platform/Configuration/uObjectFieldDef"},
      {"NoType",
       [](TConfiguration* C) {
         C->AddDefinition(101, "Things", "", clkLibrary)->AddEntityFieldDef("Ref", "ref", "", "", "");
       },
       "Content type is not defined for field [Things.Ref] (src/Platform/Configuration/uObjectFieldDef"},
      {"NoConcrete",
       [](TConfiguration* C) {
         C->AddDefinition(101, "Lonely", "", clkMixin);
         C->AddDefinition(102, "Things", "", clkLibrary)->AddListFieldDef("Refs", "Owner", "", "Lonely");
       },
       "Content type [Lonely] of field [Things.Refs] has no concrete definition "
       "(src/Platform/Configuration/uObjectFieldDef"},
      {"ActionParameter",
       [](TConfiguration* C) { C->AddAction("Run", "", -1, 0)->AddEntityFieldDef("Target", "target", "", "", "Nope"); },
       "Wrong content type name [Nope] (src/Platform/Configuration/uObjectFieldDef"},
      {"BadTransit",
       [](TConfiguration* C) {
         C->AddDefinition(101, "Items", "", clkLibrary);
         C->AddDefinition(102, "Things", "", clkLibrary)->AddListFieldDef("Refs", "Owner", "", "Items", "Target");
       },
       "Transit field [Target] of field [Things.Refs] is not a reference of [Items] "
       "(src/Platform/Configuration/uObjectFieldDef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing the registry first means only this case's script is initialised, so earlier cases'
    // errors cannot surface here.
    TScript::ClearScripts();
    RegisterDeclaringScript(c.Name, c.Declare);
    EXPECT_EQ(MessageUpToLine([this] { InitConfigurations(); }), c.Message);
  }
}
