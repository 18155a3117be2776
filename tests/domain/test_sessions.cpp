// Sessions: who the user is, which roles he holds, what he may see, and the
// registry of a domain's sessions.
#include "DomainDesk.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/uException.h"

namespace {

// One rights entry: the object's name, its state's name (empty for every state) and the flags.
struct TEntry {
  const char* Object;
  const char* State;
  int Flags;
};

class Sessions : public TDomainTest {
 protected:
  // AAccessFlags is the user's own default, used when no entry answers.
  TEntity* NewUser(const QString& ALogin, int AAccessFlags = 0) {
    TEntity* user = Add("SysUsers", ALogin);
    Set(user, "Login", ALogin);
    Set(user, "AccessFlags", AAccessFlags);
    return user;
  }
  TEntity* NewRole(const QString& ACode, TEntity* AParent = nullptr) {
    TEntity* role = Add("SysRoles", ACode);
    Set(role, "Code", ACode);
    if (AParent) SetEntity(role, "ParentRole", AParent);
    return role;
  }
  // The records are created in the given order, which matters because the first matching entry
  // wins.
  void Secure(TEntity* ASubject, const std::vector<TEntry>& AEntries) {
    for (const TEntry& entry : AEntries) {
      TEntity* item = Coll("SysSecuredObjects")->CreateNewEntity(FHolder.get());
      SetEntity(item, "Subject", ASubject);
      Set(item, "ObjectName", entry.Object);
      Set(item, "StateName", entry.State);
      Set(item, "AccessFlags", entry.Flags);
    }
  }
  // Goes through the session's AddUserRole, which refuses a second link to a role already granted.
  void Grant(TEntity* AUser, TEntity* ARole) { FSession->AddUserRole(FHolder.get(), AUser, ARole->ID()); }
  // A second link to the same role, which AddUserRole would refuse.
  void LinkAgain(TEntity* AUser, TEntity* ARole) {
    // The list field is used directly, so the duplicate check of AddUserRole is not applied.
    auto* roles = static_cast<TListField*>(AUser->FieldByName("Roles"));
    SetEntity(roles->AddListEntity(FHolder.get(), "SysUsersRoles"), "Role", ARole);
  }
  // IDs 1 and 2 of DeskStates are the Draft and Sent the cases name.
  TState* DocState(int AID) const { return FindStateMachine(FConfiguration, "DeskStates")->StateByID(AID); }
  bool Online(TEntity* AUser) const { return VarAsBoolean(AUser->GetFieldValue("Online")); }
};

TEST_F(Sessions, AccessFlagsFromTheUserHisRolesAndHisDefault) {
  struct TCase {
    const char* Name;
    std::vector<TEntry> Own;
    std::vector<std::vector<TEntry>> Roles;
    std::vector<TEntry> ParentOfFirstRole;  // a parent role when not empty
    int Default;
    const char* Object;
    int State;  // of DeskStates: 0 none, 1 Draft, 2 Sent
    int Expected;
  };
  // The combined cases use flags with no common bits (2 and 4, 3 and 8), so 6 and 11 hold whether
  // the answers are or-ed or added.
  const std::vector<TCase> cases = {
      {"own entry decides before the roles", {{"Reports", "", 3}}, {{{"Reports", "", 15}}}, {}, 0, "Reports", 0, 3},
      {"own entry 0 is an answer", {{"Reports", "", 0}}, {{{"Reports", "", 15}}}, {}, 15, "Reports", 0, 0},
      {"rights 2 and 4 from two roles give 6",
       {},
       {{{"Reports", "", 2}}, {{"Reports", "", 4}}},
       {},
       0,
       "Reports",
       0,
       6},
      {"a silent role leaves the other's answer",
       {},
       {{{"Funds", "", 15}}, {{"Reports", "", 4}}},
       {},
       0,
       "Reports",
       0,
       4},
      {"a role's 0 is an answer", {}, {{{"Reports", "", 0}}}, {}, 15, "Reports", 0, 0},
      {"the parent answers for a silent role", {}, {{}}, {{"Reports", "", 7}}, 0, "Reports", 0, 7},
      {"a role's answer hides its parent's", {}, {{{"Reports", "", 1}}}, {{"Reports", "", 15}}, 0, "Reports", 0, 1},
      {"parent and second role are combined",
       {},
       {{}, {{"Reports", "", 8}}},
       {{"Reports", "", 3}},
       0,
       "Reports",
       0,
       11},
      {"a state entry applies in its state", {}, {{{"Docs", "Draft", 7}}}, {}, 1, "Docs", 1, 7},
      {"a state entry says nothing in another state", {}, {{{"Docs", "Draft", 7}}}, {}, 1, "Docs", 2, 1},
      {"a state entry says nothing without state", {}, {{{"Docs", "Draft", 7}}}, {}, 1, "Docs", 0, 1},
      {"an entry without state applies in every state", {{"Docs", "", 3}}, {}, {}, 0, "Docs", 2, 3},
      {"the first matching entry wins (in its state)",
       {{"Docs", "Draft", 1}, {"Docs", "", 7}},
       {},
       {},
       0,
       "Docs",
       1,
       1},
      {"the first matching entry wins (elsewhere)", {{"Docs", "Draft", 1}, {"Docs", "", 7}}, {}, {}, 0, "Docs", 2, 7},
      {"state names compare without case", {{"Docs", "dRAFT", 3}}, {}, {}, 0, "Docs", 1, 3},
      {"object names compare without case", {{"reports", "", 3}}, {}, {}, 0, "REPORTS", 0, 3},
      {"14 is read as 15 in the user's entry", {{"Reports", "", 14}}, {}, {}, 0, "Reports", 0, 15},
      {"14 is read as 15 in a role's entry", {}, {{{"Reports", "", 14}}}, {}, 0, "Reports", 0, 15},
      {"14 is read as 15 in the default", {}, {}, {}, 14, "Reports", 0, 15},
      {"no one says anything: the user's default", {}, {{{"Funds", "", 15}}}, {}, 3, "Reports", 0, 3},
      {"a field falls back to its collection's rights", {}, {{{"Reports", "", 7}}}, {}, 0, "Reports.Amount", 0, 7},
      {"a field's own entry comes first",
       {{"Reports.Amount", "", 1}},
       {{{"Reports", "", 15}}},
       {},
       0,
       "Reports.Amount",
       0,
       1},
      {"a field without any entry: the default", {}, {}, {}, 3, "Reports.Amount", 0, 3},
      {"the part before the first dot is the collection", {}, {{{"Reports", "", 7}}}, {}, 0, "Reports.Fund.Name", 0, 7},
  };
  // Every case makes its own user and roles, named by the case index, so the entries of earlier
  // cases never reach this one.
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    TEntity* user = NewUser(QStringLiteral("u%1").arg(i), c.Default);
    Secure(user, c.Own);
    TEntity* parent = nullptr;
    if (!c.ParentOfFirstRole.empty()) {
      parent = NewRole(QStringLiteral("p%1").arg(i));
      Secure(parent, c.ParentOfFirstRole);
    }
    for (size_t r = 0; r < c.Roles.size(); ++r) {
      // Only the first role gets the parent; the others have none.
      TEntity* role = NewRole(QStringLiteral("r%1.%2").arg(i).arg(r), r == 0 ? parent : nullptr);
      Secure(role, c.Roles[r]);
      Grant(user, role);
    }
    // The session is made after all grants, so it sees the user's final roles.
    TUserSession session(FDomain.get(), user);
    EXPECT_EQ(session.GetAccessFlags(c.Object, c.State ? DocState(c.State) : nullptr), c.Expected);
    // Both calls must give the same number in every case.
    EXPECT_EQ(session.GetUIState(c.Object, c.State ? DocState(c.State) : nullptr), c.Expected);
  }
}

TEST_F(Sessions, ALoopOfParentRolesEndsAndFallsBackToTheDefault) {
  TEntity* first = NewRole("first");
  TEntity* second = NewRole("second", first);
  // Closes the loop: first's parent is second, and second's parent is first.
  SetEntity(first, "ParentRole", second);
  TEntity* user = NewUser("looped", 3);
  Grant(user, first);
  TUserSession session(FDomain.get(), user);
  // Neither role has an entry, so the walk over the parents must stop and fall back to the default
  // 3.
  EXPECT_EQ(session.GetAccessFlags("Reports"), 3);
}

TEST_F(Sessions, TheDomainsOwnSessionIsTheSystemAndMayNothing) {
  TUserSession* system = FDomain->DomainSession();
  EXPECT_EQ(system->CurrentUserName(), "System");
  EXPECT_FALSE(system->IsAdmin());
  // The domain's own session gets vsHidden even though it is the one writing the default records.
  EXPECT_EQ(system->GetAccessFlags("Reports"), vsHidden);
  EXPECT_EQ(FSession->CurrentUserName(), "user");
}

TEST_F(Sessions, RolesAreGrantedOnceAndRemovedEveryLink) {
  TEntity* clerks = NewRole("clerks");
  TEntity* user = NewUser("clerk");
  // A null pointer, the null record and a user without links all answer false.
  EXPECT_FALSE(TUserSession::IsUserGrantedForRole(nullptr, clerks->ID()));
  EXPECT_FALSE(TUserSession::IsUserGrantedForRole(NullEntity(), clerks->ID()));
  EXPECT_FALSE(TUserSession::IsUserGrantedForRole(user, clerks->ID()));

  Grant(user, clerks);
  // The second grant of the same role is refused.
  Grant(user, clerks);
  // An unknown role ID and a null user each add nothing, so one link is left.
  FSession->AddUserRole(FHolder.get(), user, 9999);  // no such role
  FSession->AddUserRole(FHolder.get(), nullptr, clerks->ID());
  ASSERT_EQ(user->GetFieldList("Roles").size(), 1u);
  EXPECT_EQ(user->GetFieldList("Roles")[0]->GetFieldEntity("Role"), clerks);
  EXPECT_TRUE(TUserSession::IsUserGrantedForRole(user, clerks->ID()));

  TEntity* other = NewRole("other");
  Grant(user, other);
  // With a duplicate link present, RemoveUserRole must still leave no link to clerks.
  LinkAgain(user, clerks);
  FSession->RemoveUserRole(FHolder.get(), user, clerks->ID());
  EXPECT_FALSE(TUserSession::IsUserGrantedForRole(user, clerks->ID()));
  EXPECT_TRUE(TUserSession::IsUserGrantedForRole(user, other->ID()));
  // Only the link to other remains.
  EXPECT_EQ(user->GetFieldList("Roles").size(), 1u);
}

TEST_F(Sessions, ASessionMarksItsUserOnlineUnloggedAndTheAdministratorByRoleOne) {
  EXPECT_TRUE(FAdminSession->IsAdmin());
  EXPECT_FALSE(FSession->IsAdmin());
  EXPECT_TRUE(Online(FUser));
  TEntity* user = Stored("SysUsers", 77, "late");
  // The trace is cleared so that only this session's writes are counted.
  FStorage->WriteTrace.clear();
  {
    TUserSession session(FDomain.get(), user);
    EXPECT_TRUE(Online(user));
    EXPECT_FALSE(session.IsAdmin());
  }
  EXPECT_FALSE(Online(user));
  // One write marks the user online when the session is made, and one marks him offline when it
  // ends.
  EXPECT_EQ(FStorage->WriteTrace, QStringList({"update sys_users 77", "update sys_users 77"}));
  // Online changes write no log record, give no LogID and leave the domain's lock released.
  EXPECT_EQ(Coll("SysLog")->Count(), 0);
  EXPECT_EQ(user->LogID(), -1);
  EXPECT_FALSE(FDomain->Lock()->Locked());
}

TEST_F(Sessions, TheRegistryFindsSessionsByLoginAndFreesThem) {
  TUserSessions* sessions = FDomain->Sessions();
  // Without a user nothing is registered.
  EXPECT_EQ(sessions->AddSession("nobody", nullptr), nullptr);
  TEntity* user = NewUser("Clerk");
  TUserSession* session = sessions->AddSession("Clerk", user);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(sessions->Count(), 1);
  // Logins are compared without case.
  EXPECT_EQ(sessions->SessionByLogin("cLERK"), session);
  EXPECT_EQ(sessions->SessionByLogin("other"), nullptr);
  EXPECT_TRUE(Online(user));

  TUserSession stranger(FDomain.get(), nullptr);
  // A session that was never registered is ignored, and the count stays 1.
  sessions->RemoveSession(&stranger);  // not registered: left alone
  EXPECT_EQ(sessions->Count(), 1);
  sessions->RemoveSession(session);
  EXPECT_EQ(sessions->Count(), 0);
  EXPECT_EQ(sessions->SessionByLogin("clerk"), nullptr);
  EXPECT_FALSE(Online(user));
}

// The window that used a session lets go of it: the user logs out (the
// session leaves the registry and is freed, the user goes offline). A
// session no registry holds stays with its owner.
TEST_F(Sessions, LettingGoOfTheInteractorLogsTheSessionOut) {
  // The smallest interactor the session accepts; its answer is never asked for here.
  struct TWindow : TDomainInteractor {
    bool AskYesNo(const QString&, const QString&) override { return false; }
  } window;
  TEntity* user = NewUser("clerk");
  TUserSession* session = FDomain->Sessions()->AddSession("clerk", user);
  session->SetInteractor(&window);
  EXPECT_EQ(session->Interactor(), &window);
  // For a registered session, letting go of the interactor logs it out and frees it; session must
  // not be used after this line.
  session->SetInteractor(nullptr);
  EXPECT_EQ(FDomain->Sessions()->SessionByLogin("clerk"), nullptr);
  EXPECT_EQ(FDomain->Sessions()->Count(), 0);
  EXPECT_FALSE(FDomain->HasSession(session));
  EXPECT_FALSE(Online(user));

  // FSession is in no registry, so the same step leaves it alive and its user online.
  FSession->SetInteractor(&window);
  FSession->SetInteractor(nullptr);
  EXPECT_TRUE(FDomain->HasSession(FSession.get()));
  EXPECT_TRUE(Online(FUser));
}

// The domain goes first: registered sessions go with it while its data still
// exists, and a session kept elsewhere lets go of it.
TEST_F(Sessions, ADomainFreesItsSessionsFirstAndLetsGoOfTheOthers) {
  TEntity* user = NewUser("clerk");
  FDomain->Sessions()->AddSession("clerk", user);
  // The holder is left open on purpose, to check that the domain's end clears it.
  TChangeHolder* open = FSession->Edit(nullptr);
  FSession->AtomicWrite([&] { open->SetFieldValue(user, "Name", "edited"); });
  // FHolder is reset before the domain, which its records belong to.
  FHolder.reset();
  // The registered clerk session is freed here, while the domain's data still exists.
  FDomain.reset();
  // FSession outlives the domain: it reports no domain, the null record as user and no open
  // holders.
  EXPECT_EQ(FSession->Domain(), nullptr);
  EXPECT_EQ(FSession->CurrentUser(), NullEntity());
  EXPECT_TRUE(FSession->Holders().empty());
  // The remaining sessions can be freed only now that they no longer refer to the domain.
  FSession.reset();
  FAdminSession.reset();
}

}  // namespace
