// Who goes first: entity lists, views and referring entities against the
// domain, collections, entities and fields they point at. Run under ASan.
#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uQueryObject.h"
#include "src/Platform/Domain/Fields/uEntityField.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"

namespace {

class Lifetimes : public TDomainTest {
 protected:
  // Definitions come from the configuration, shared by every domain made from it.
  TDefinition* Def(const QString& AName) const { return FConfiguration->DefinitionByName(AName); }
  // The test owns the list, so it can outlive the domain or the session it was made with.
  std::unique_ptr<TEntityList> NewList() {
    return std::make_unique<TEntityList>(FDomain.get(), FDomain->DomainSession());
  }
  // Assumes the named field is a list field; nothing is checked.
  TListField* List(TEntity* AEntity, const QString& AName) {
    return static_cast<TListField*>(AEntity->FieldByName(AName));
  }
  // Frees an entity the way the change manager does after a stored deletion
  // made elsewhere: marked without the collection's notification.
  void Free(TEntity* AEntity) {
    // The flag goes first so that the removal sees an entity already marked as deleted.
    AEntity->SetDeletedFlag(true);
    AEntity->Collection()->RemoveEntity(AEntity);
  }
};

}  // namespace

TEST_F(Lifetimes, AListOutlivesItsDomain) {
  auto list = NewList();
  list->SetFiller(Def("Things"), QString());
  New("Things", "a");
  ASSERT_EQ(list->Count(), 1);
  // The list is emptied as the domain goes; the Sort and SetFiller calls after it must not touch
  // the freed domain.
  FDomain.reset();
  EXPECT_EQ(list->Count(), 0);
  list->Sort(estSortByName);
  list->SetFiller(Def("Funds"), QString());  // no domain to listen to any more
  list.reset();
}

TEST_F(Lifetimes, ClearingACollectionEmptiesTheListsThatShowItsEntities) {
  auto list = NewList();
  TTestView view;
  list->AddUIListener(&view);
  list->SetFiller(Def("Things"), QString());
  TEntity* b = New("Things", "b");
  New("Things", "a");
  list->SelectEntity(b);
  ASSERT_EQ(list->Count(), 2);
  // Both entities leave the list and the selection; the view gets one removal message per entity.
  Coll("Things")->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(view.Count(dckEntityRemoved), 2);
  list->Sort(estSortByName);
  // Still listening: new entities join.
  New("Things", "c");
  EXPECT_EQ(list->Count(), 1);
}

TEST_F(Lifetimes, RemovingAnEntityTellsTheListsThatHoldIt) {
  auto list = NewList();
  list->SetFiller(Def("Things"), QString());
  TEntity* b = New("Things", "b");
  TEntity* a = New("Things", "a");
  list->SelectEntity(a);
  // The list drops the entity from its items and its selection, though the collection's
  // notification was skipped.
  Free(a);
  EXPECT_EQ(list->Entities(), std::vector<TEntity*>{b});
  EXPECT_TRUE(list->Selection().empty());
  list->Sort(estSortByName);
}

TEST_F(Lifetimes, AListLetsGoOfTheFieldThatFilledItWhenItsOwnerGoes) {
  TTestHolder holder(FDomain->DomainSession());
  TEntity* fund = New("Funds", "F");
  TEntity* report = New("Reports", "R");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  auto items = NewList();
  List(fund, "Reports")->GetEntityList(FDomain->DomainSession(), items.get());
  ASSERT_EQ(items->Count(), 1);
  auto managers = NewList();
  static_cast<TEntityField*>(report->FieldByName("Manager"))
      ->GetEntitiesForSelect(FDomain->DomainSession(), managers.get());
  // One list is filled from the fund's list field, the other with selection candidates for the
  // report's entity field.
  ASSERT_EQ(managers->FillerKind(), lfkSelector);

  // Freeing the owner unbinds the list completely: no filler kind, field or query is left, and
  // adding through the list is refused.
  Free(fund);
  EXPECT_EQ(items->FillerKind(), lfkUndefined);
  EXPECT_EQ(items->FillerField(), nullptr);
  EXPECT_EQ(items->Query(), nullptr);
  EXPECT_EQ(AssertionText([&] { items->AddEntity(&holder, "Reports"); }), "Unknown component filled this list");
  Free(report);
  EXPECT_EQ(managers->FillerKind(), lfkUndefined);
  EXPECT_EQ(AssertionText([&] { managers->AddEntity(&holder, "Employees"); }), "Unknown component filled this list");
  // Entities announced later meet no query bound to the freed owners.
  New("Reports", "later");
  New("Employees", "later");
  EXPECT_EQ(items->Count(), 0);
}

// Listeners are told from the last added, so the closing view runs first and frees the other view
// before it would be told.
TEST_F(Lifetimes, AViewThatClosesAnotherWhileBothAreTold) {
  TEntity* thing = New("Things", "x");
  auto other = std::make_unique<TTestView>();
  struct TClosingView : TDomainListener {
    TEntity* Entity = nullptr;
    std::unique_ptr<TTestView>* Other = nullptr;
    int Told = 0;
    void DomainChanged(const TDomainChangeMessage&) override {
      ++Told;
      // Once the other view is gone, later messages change nothing.
      if (!*Other) return;
      Entity->RemoveUIListener("Name", Other->get());
      Other->reset();
    }
  } closing;
  closing.Entity = thing;
  closing.Other = &other;
  thing->AddUIListener("Name", other.get());
  thing->AddUIListener("Name", &closing);  // told first
  thing->_SetFieldValue(nullptr, "Name", "y");
  EXPECT_EQ(closing.Told, 1);
  EXPECT_EQ(other, nullptr);
  thing->RemoveUIListener("Name", &closing);
}

// Changing the fund's name runs the reaction once per referring report, last to first; the first
// report is freed before its turn, so it is never told.
TEST_F(Lifetimes, AReferringEntityFreedWhileTheReferrersAreTold) {
  TEntity* fund = New("Funds", "F");
  TEntity* first = New("Reports", "first");
  TEntity* second = New("Reports", "second");
  first->_SetFieldEntity(nullptr, "Fund", fund);
  second->_SetFieldEntity(nullptr, "Fund", fund);
  // Told last to first: the second report's reaction frees the first report.
  QStringList told;
  Def("Reports")->Reactions()->RegisterReaction("Name.Fund",
                                                [&](TUserSession*, TChangeHolder*, TEntity* AEntity, TEntity*) {
                                                  told << VarToStr(AEntity->GetFieldValue("Name"));
                                                  if (AEntity == second && first) {
                                                    Free(first);
                                                    first = nullptr;
                                                  }
                                                });
  fund->_SetFieldValue(nullptr, "Name", "G");
  EXPECT_EQ(told, QStringList{"second"});
}

TEST_F(Lifetimes, ATransitListHearsOfLinksAddedAndRemoved) {
  TTestHolder holder(FDomain->DomainSession());
  TEntity* user = New("Users", "U");
  TEntity* role = New("Roles", "R");
  auto list = NewList();
  // Roles is filled through link entities in UserRoles, which is why the list holds a link and
  // GetRealEntity maps it to the role.
  List(user, "Roles")->GetEntityList(FDomain->DomainSession(), list.get());
  ASSERT_EQ(list->Count(), 0);
  List(user, "Roles")->LinkListEntity(&holder, role);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetRealEntity(list->GetEntity(0)), role);
  TEntity* link = list->GetEntity(0);
  EXPECT_EQ(link->Collection(), Coll("UserRoles"));
  // The link leaves the list, but the entity stays in its collection until the test frees it.
  List(user, "Roles")->RemoveListEntity(&holder, role);
  EXPECT_EQ(list->Count(), 0);
  Free(link);
}

TEST_F(Lifetimes, CandidatesLeaveOutEntitiesMarkedDeleted) {
  TEntity* fund = Stored("Funds", 1, "F");
  TEntity* report = Stored("Reports", 1, "R");
  Stored("Reports", 2, "gone")->SetDeletedFlag(true);
  TEntity* kept = Stored("Employees", 1, "M1");
  Stored("Employees", 2, "M2")->SetDeletedFlag(true);
  TEntity* linked = Stored("Reports", 3, "linked");
  linked->_SetFieldEntity(nullptr, "Fund", fund);
  Stored("Reports", 4, "linked, gone")->_SetFieldEntity(nullptr, "Fund", fund);
  Coll("Reports")->EntityByID(4)->SetDeletedFlag(true);
  TUserSession* session = FDomain->DomainSession();
  // Sorted so the order of the collection does not matter; the null entity is named "null".
  const auto names = [](TEntityList& AList) {
    QStringList result;
    for (TEntity* entity : AList.Entities())
      result << (entity->IsNull() ? QStringLiteral("null") : VarToStr(entity->GetFieldValue("Name")));
    result.sort();
    return result;
  };
  TEntityList candidates(FDomain.get(), session);
  List(fund, "Reports")->GetEntitiesForSelect(session, &candidates);
  // Selection candidates leave out deleted reports and reports already linked to the fund.
  EXPECT_EQ(names(candidates), QStringList{"R"});
  TEntityList all(FDomain.get(), session);
  List(fund, "Reports")->GetAllEntitiesForSelect(session, &all);
  // All candidates include the linked report but still no deleted one.
  EXPECT_EQ(names(all), QStringList({"R", "linked"}));
  TEntityList items(FDomain.get(), session);
  List(fund, "Reports")->GetEntityList(session, &items);
  EXPECT_EQ(names(items), QStringList{"linked"});
  TEntityList managers(FDomain.get(), session);
  kept->_SetFieldEntity(nullptr, "Fund", NullEntity());
  static_cast<TEntityField*>(report->FieldByName("Manager"))->GetEntitiesForSelect(session, &managers);
  // The null entity is offered as a choice beside M1; the deleted M2 is not.
  EXPECT_EQ(names(managers), QStringList({"M1", "null"}));
}

TEST_F(Lifetimes, ProvisionalIDsStayUniqueAcrossAClear) {
  TCollection* things = Coll("Things");
  // Unsaved entities get negative IDs counting down from -1.
  EXPECT_EQ(New("Things")->ID(), -1);
  EXPECT_EQ(New("Things")->ID(), -2);
  things->Clear();
  TEntity* next = New("Things");
  // The countdown is not reset by Clear: -3 follows, so no new entity can reuse an ID from before
  // the clear.
  EXPECT_EQ(next->ID(), -3);
  EXPECT_EQ(things->EntityByID(-3), next);
  EXPECT_EQ(things->EntityByID(-1), nullptr);
}

TEST_F(Lifetimes, AListOutlivesItsSession) {
  auto session = std::make_unique<TUserSession>(FDomain.get(), nullptr);
  auto list = std::make_unique<TEntityList>(FDomain.get(), session.get());
  list->SetFiller(Def("Things"), "Qty=0");
  New("Things", "a");
  ASSERT_EQ(list->Count(), 1);
  // Freeing the session detaches the list: it is emptied, no longer counts as a view listener on
  // the collection, and ignores later entities.
  session.reset();
  EXPECT_EQ(list->Session(), nullptr);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(Coll("Things")->ViewListenerCount(), 0);
  New("Things", "b");
  EXPECT_EQ(list->Count(), 0);
}

TEST_F(Lifetimes, ViewsHearThatTheirEntityGoes) {
  struct TForgettingView : TTestView {
    std::vector<TObject*> Gone;
    void SenderFreeing(TObject* ASender) override { Gone.push_back(ASender); }
  } view;
  TEntity* thing = New("Things", "x");
  // Registered twice, once for the field and once with an empty name, so it hears of the freeing
  // twice.
  thing->AddUIListener("Name", &view);
  thing->AddUIListener("", &view);
  Free(thing);
  EXPECT_EQ(view.Gone, std::vector<TObject*>({thing, thing}));
  EXPECT_EQ(FDomain->TextHierarchy(), "");
}

namespace {

// Numbers are kept as they are; object pointers carry the removal mark in
// their lowest bit. Both forms behave alike.
struct TListened {
  // Number equals the object's index in gListened.
  int Number;
};
// One object for each number from 0 to 5; the pointer kind returns the same address for a number
// every time, so Remove and Contains find it.
TListened gListened[6] = {{0}, {1}, {2}, {3}, {4}, {5}};

template <class T>
struct TListenerValues;
template <>
struct TListenerValues<int> {
  // Maps a number to the stored value and back, so one test body serves both kinds of list.
  static int Of(int ANumber) { return ANumber; }
  static int Number(int AValue) { return AValue; }
};
template <>
struct TListenerValues<TListened*> {
  static TListened* Of(int ANumber) { return &gListened[ANumber]; }
  static int Number(TListened* AValue) { return AValue->Number; }
};

template <class T>
class ListenerList : public testing::Test {};
using TListenerKinds = testing::Types<int, TListened*>;
TYPED_TEST_SUITE(ListenerList, TListenerKinds);

TYPED_TEST(ListenerList, AWalkToleratesWhatTheListenersDo) {
  using V = TListenerValues<TypeParam>;
  auto numbers = [](const std::vector<TypeParam>& AItems) {
    std::vector<int> result;
    for (const TypeParam& item : AItems) result.push_back(V::Number(item));
    return result;
  };
  TListenerList<TypeParam> list;
  for (int i = 1; i <= 4; ++i) list.Add(V::Of(i));
  // Refused because 2 is already there; plain Add below allows repeats.
  EXPECT_FALSE(list.AddUnique(V::Of(2)));
  QStringList told;
  // 3 removes 2 and itself and adds 5; 4 walks again inside the walk.
  list.ForEachReverse([&](TypeParam AValue) {
    const int number = V::Number(AValue);
    told << QString::number(number);
    if (number == 3) {
      list.Remove(V::Of(2));
      list.Remove(V::Of(3));
      list.Add(V::Of(5));
    }
    if (number == 4) list.ForEach([&](TypeParam AInner) { told << QStringLiteral("(%1)").arg(V::Number(AInner)); });
  });
  EXPECT_EQ(told, QStringList({"4", "(1)", "(2)", "(3)", "(4)", "3", "1"}));
  EXPECT_EQ(numbers(list.Items()), std::vector<int>({1, 4, 5}));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Contains(V::Of(5)));
  EXPECT_FALSE(list.Contains(V::Of(3)));

  // Entries that join while a walk runs, even ones that move the list's
  // storage, are told from the next walk on.
  TListenerList<TypeParam> growing;
  for (int i = 1; i <= 4; ++i) growing.Add(V::Of(i));
  QStringList seen;
  growing.ForEach([&](TypeParam AValue) {
    seen << QString::number(V::Number(AValue));
    // Each of the four calls adds 5 four times: 4 + 16 = 20 entries, none of them told in this
    // walk.
    for (int i = 0; i < 4; ++i) growing.Add(V::Of(5));
  });
  EXPECT_EQ(seen, QStringList({"1", "2", "3", "4"}));
  EXPECT_EQ(growing.Count(), 20);
  // Removes all sixteen copies of 5 at once.
  growing.RemoveAllIf([](TypeParam AValue) { return V::Number(AValue) == 5; });
  EXPECT_EQ(numbers(growing.Items()), std::vector<int>({1, 2, 3, 4}));

  // A list freed by one of its listeners ends the walk.
  auto owned = std::make_unique<TListenerList<TypeParam>>();
  owned->Add(V::Of(1));
  owned->Add(V::Of(2));
  int calls = 0;
  // The walk starts at 2, and the list freed during that call ends it before 1.
  owned->ForEachReverse([&](TypeParam) {
    ++calls;
    owned.reset();
  });
  EXPECT_EQ(calls, 1);

  // A listener that throws leaves the list usable.
  TListenerList<TypeParam> failing;
  failing.Add(V::Of(1));
  failing.Add(V::Of(2));
  // The walk starts at 1, which removes 2 and then throws, so 2 is never told and the list keeps
  // only 1.
  EXPECT_THROW(failing.ForEach([&](TypeParam AValue) {
    failing.Remove(V::Of(2));
    if (V::Number(AValue) == 1) throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_EQ(numbers(failing.Items()), std::vector<int>{1});
  failing.Remove(V::Of(1));
  EXPECT_TRUE(failing.IsEmpty());
}

}  // namespace
