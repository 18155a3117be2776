/*
 * Carries out the session's side of domain changes and answers its rights questions. A write goes
 * AtomicWrite → TLockEntry, which takes the domain lock, and then the caller's procedure.
 * AtomicModification, Edit, Save and Cancel run inside such a write, and they retain, complete and
 * release change holders kept on the session's FHolders stack. CompleteHolder reverts a holder,
 * hands its changes to a parent, or calculates and applies them. Retain and Complete need the lock
 * already held, while AtomicWrite needs it free. GetAccessFlags resolves rights in order: the
 * user's own secured objects, then his roles and their parent chains, then the owner of a dotted
 * name, then the user's default flags.
 */
#include "src/Platform/Domain/uSession.h"

#include <algorithm>

#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Domain/Fields/uListField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Domain/uSession";

namespace {

// Leaves the lock however the write ends.
class TLockEntry {
 public:
  // Enter in the constructor and Leave in the destructor pair exactly once, so the lock is left
  // whether the write returns or throws.
  TLockEntry(TDomainLock* ALock, TUserSession* ASession) : FLock(ALock) { FLock->Enter(ASession); }
  ~TLockEntry() { FLock->Leave(); }
  TLockEntry(const TLockEntry&) = delete;
  TLockEntry& operator=(const TLockEntry&) = delete;

 private:
  TDomainLock* FLock;
};

}  // namespace

// --- TDomainLock ---

void TDomainLock::Enter(TUserSession* ASession) {
  // The count rises only after the mutex is taken, so another thread that reads Locked() sees a
  // non-zero count only while the mutex is held.
  FLock.lock();
  ++FLockCount;
  FCurrentSession = ASession;
}

void TDomainLock::Leave() {
  // The count falls before the unlock, so Locked() is already false when a waiting thread gets the
  // mutex.
  FCurrentSession = nullptr;
  --FLockCount;
  FLock.unlock();
}

// --- TUserSession ---

TUserSession::TUserSession(TDomain* ADomain, TEntity* AUser)
    : FDomain(ADomain), FUser(AUser ? AUser : NullEntity()), FIsAdmin(false) {
  // The NullEntity session is attached too, but it returns before the role check and the "Online"
  // write, so it stays non-admin and writes nothing.
  if (FDomain) FDomain->AttachSession(this);
  if (FUser->IsNull()) return;
  FIsAdmin = IsUserGrantedForRole(FUser, 1);
  SetOnline(true);
}

TUserSession::~TUserSession() {
  // Told first: a task's next safe operation must not reach this session.
  FEnded->store(true);
  // The pointer is cleared before the call, so anything that reaches this session during
  // SessionFreeing finds no interactor. Errors are swallowed because a destructor must not throw.
  if (FInteractor) {
    TDomainInteractor* interactor = FInteractor;
    FInteractor = nullptr;
    try {
      interactor->SessionFreeing(this);
    } catch (...) {
    }
  }
  // TListenerList tolerates a list that removes itself from the session while it is told.
  FEntityLists.ForEach([](TEntityList* AList) { AList->SessionFreeing(); });
  if (FDomain) {
    FDomain->DetachSession(this);
    LeaveDomain();
  }
}

void TUserSession::DomainFreeing() {
  // A second call does nothing, because FDomain is already none. Unlike the destructor, this
  // neither detaches the session nor tells its entity lists.
  if (!FDomain) return;
  FEnded->store(true);
  if (FInteractor) {
    TDomainInteractor* interactor = FInteractor;
    FInteractor = nullptr;
    try {
      interactor->SessionFreeing(this);
    } catch (...) {
    }
  }
  LeaveDomain();
  FDomain = nullptr;
  FUser = NullEntity();
}

void TUserSession::LeaveDomain() {
  // SetOnline runs its own AtomicWrite, which refuses to start under the lock, so it must come
  // before the lock is entered below.
  if (!FUser->IsNull()) SetOnline(false);
  if (FHolders.empty()) return;
  // A revert changes fields, which needs the lock; whoever holds it now
  // (this thread) keeps it after.
  TDomainLock* lock = Lock();
  if (lock) lock->Enter(this);
  while (!FHolders.empty()) {
    // Each holder is taken off the stack before its revert, and a failure is only logged. One bad
    // revert therefore cannot stop the rest or be retried.
    std::unique_ptr<TChangeHolder> holder = std::move(FHolders.back());
    FHolders.pop_back();
    try {
      holder->RevertChanges();
    } catch (const std::exception& AError) {
      WorkingLog(FDomain, QString::fromUtf8(AError.what()));
    }
  }
  if (lock) lock->Leave();
}

void TUserSession::SetOnline(bool AOnline) {
  if (!FUser->FieldExists(QStringLiteral("Online"))) return;
  // Presence is local to this workstation's run: not worth a change-log record.
  AtomicModification(
      [this, AOnline](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(FUser, QStringLiteral("Online"), AOnline);
        return true;
      },
      nullptr, true);
}

void TUserSession::SetInteractor(TDomainInteractor* AInteractor) {
  FInteractor = AInteractor;
  // The window that used the session has gone: so has the user.
  if (!AInteractor && FDomain) FDomain->Logout(this);
}

TDomainLock* TUserSession::Lock() const {
  return FDomain ? FDomain->Lock() : nullptr;
}

QString TUserSession::CurrentUserName() const {
  // The result is an empty string when the user record has no "Login" field.
  if (FUser->IsNull()) return QStringLiteral("System");
  return FUser->FieldExists(QStringLiteral("Login")) ? VarToStr(FUser->GetFieldValue(QStringLiteral("Login")))
                                                     : QString();
}

void TUserSession::CheckLocking(bool AExpectedResult) const {
  TDomainLock* lock = Lock();
  const bool locked = lock && lock->Locked();
  // The message ends in "0" when the lock was expected free and "-1" when it was expected held.
  if (locked != AExpectedResult)
    TV_FAIL(QStringLiteral("Неожиданное состояние блокировки: ") +
            (AExpectedResult ? QStringLiteral("0") : QStringLiteral("-1")));
}

void TUserSession::AtomicWrite(const TAtomicWriteProc& AWriteProc) {
  // The check runs before entering, so the same thread re-entering, or another thread holding the
  // lock, makes the call throw instead of nesting or waiting.
  CheckLocking(false);
  TLockEntry entry(Lock(), this);
  try {
    AWriteProc();
  } catch (const std::exception& AError) {
    // The error is logged and rethrown. TLockEntry's destructor leaves the lock during unwinding.
    WorkingLog(FDomain, QString::fromUtf8(AError.what()));
    throw;
  }
}

bool TUserSession::AtomicModification(const TAtomicModificationFunc& AModificationFunc, TChangeHolder* AParentHolder,
                                      bool ASkipLogging) {
  // Stays false unless the procedure ran to the end. Every exception, including the lock check's,
  // is caught below and becomes false.
  bool result = false;
  try {
    AtomicWrite([&] {
      TChangeHolder* holder = RetainChangeHolder(AParentHolder);
      bool answer = false;
      try {
        answer = AModificationFunc(holder);
      } catch (...) {
        // On a throw the holder is released with false, so its changes are reverted before the
        // error reaches the outer catch.
        ReleaseChangeHolder(holder, false, ASkipLogging);
        throw;
      }
      ReleaseChangeHolder(holder, answer, ASkipLogging);
      result = answer;
    });
  } catch (...) {
    return false;
  }
  return result;
}

bool TUserSession::ContextedModification(TChangeHolder* AContext, const TAtomicModificationFunc& AModificationFunc,
                                         TChangeHolder* AParentHolder, bool ASkipLogging) {
  // With a context holder, no lock is taken and no holder is released. The function's answer is
  // returned as it is.
  if (AContext) return AModificationFunc(AContext);
  return AtomicModification(AModificationFunc, AParentHolder, ASkipLogging);
}

void TUserSession::AtomicSetFieldValue(TEntity* AEntity, const QString& AFieldName, const Variant& AValue,
                                       TChangeHolder* AHolder) {
  AtomicWrite([&] { AEntity->_SetFieldValue(AHolder, AFieldName, AValue); });
}

void TUserSession::AtomicSetFieldEntity(TEntity* AEntity, const QString& AFieldName, TEntity* AValue,
                                        TChangeHolder* AHolder) {
  AtomicWrite([&] { AEntity->_SetFieldEntity(AHolder, AFieldName, AValue); });
}

void TUserSession::AtomicSetFieldStream(TEntity* AEntity, const QString& AFieldName, std::unique_ptr<TStream> AStream,
                                        TChangeHolder* AHolder) {
  AtomicWrite([&] { AEntity->_SetFieldStream(AHolder, AFieldName, std::move(AStream)); });
}

TChangeHolder* TUserSession::RetainChangeHolder(TChangeHolder* AParentHolder) {
  CheckLocking(true);
  WorkingLogEnter(FDomain, QStringLiteral("$$$ RETAIN HOLDER"));
  // The newest holder sits at the back, which is the order in which LeaveDomain reverts them.
  FHolders.push_back(std::make_unique<TChangeHolder>(this, AParentHolder));
  return FHolders.back().get();
}

bool TUserSession::HoldsHolder(const TChangeHolder* AHolder) const {
  return std::any_of(FHolders.begin(), FHolders.end(),
                     [AHolder](const std::unique_ptr<TChangeHolder>& AItem) { return AItem.get() == AHolder; });
}

void TUserSession::ReleaseChangeHolder(TChangeHolder* AHolder, bool AResult, bool ASkipLogging) {
  // Released before (an edit window cancelled while it was open): the
  // pointer may be all that is left of it.
  if (!HoldsHolder(AHolder)) return;
  // The holder is searched for again after completion rather than through a saved position.
  // Erasing it destroys the holder, even when completion throws.
  auto drop = [this, AHolder] {
    auto it = std::find_if(FHolders.begin(), FHolders.end(),
                           [AHolder](const std::unique_ptr<TChangeHolder>& AItem) { return AItem.get() == AHolder; });
    if (it != FHolders.end()) FHolders.erase(it);
  };
  try {
    CompleteHolder(AHolder, AResult, ASkipLogging);
  } catch (...) {
    drop();
    throw;
  }
  drop();
}

TChangeHolder* TUserSession::Edit(TChangeHolder* AParentHolder) {
  TChangeHolder* holder = nullptr;
  // The holder outlives this write. It stays in FHolders until Cancel, or until the session leaves
  // its domain.
  AtomicWrite([&] { holder = RetainChangeHolder(AParentHolder); });
  return holder;
}

void TUserSession::Save(TChangeHolder* AHolder) {
  // CompleteHolder does not release the holder, so it stays on the stack for further edits.
  AtomicWrite([&] { CompleteHolder(AHolder, true, false); });
}

void TUserSession::Cancel(TChangeHolder* AHolder) {
  AtomicWrite([&] { ReleaseChangeHolder(AHolder, false, true); });
}

int TUserSession::CompleteHolder(TChangeHolder* AHolder, bool AResult, bool ASkipLogging) {
  TV_ASSERT(AHolder, QStringLiteral("There is no holder to complete"));
  // -1 without touching the holder when this session no longer holds it.
  if (!HoldsHolder(AHolder)) return -1;
  try {
    CheckLocking(true);
  } catch (...) {
    // A wrong lock state reverts the holder before the error, so nothing stays half changed.
    AHolder->RevertChanges();
    throw Exception(QStringLiteral("Ошибка сохранения записи. Неверное состояние блокировки"));
  }
  int newLogID = -1;
  QHash<QString, QStringList> written;
  if (!AResult) {
    AHolder->RevertChanges();
  } else {
    // Whatever fails on the way (a queued reaction, the import, the store)
    // takes the whole change set back: memory stays what storage holds.
    try {
      // A nested holder only moves its changes to its parent and gets no log ID. A top-level one
      // calculates, reloads unless logging is skipped, and applies only when modified.
      if (AHolder->ParentHolder()) {
        AHolder->TransferChanges();
      } else {
        AHolder->ProcessCalculations();
        if (!ASkipLogging && FDomain) FDomain->ReloadChanges(FInteractor, AHolder);
        if (AHolder->IsModified()) newLogID = AHolder->ApplyChanges(ASkipLogging, &written);
      }
    } catch (...) {
      AHolder->RevertChanges();
      throw;
    }
  }
  // For example, when ApplyChanges returns 57, the domain records 57 with the written tags. A
  // reverted, transferred or unmodified holder leaves -1 and records nothing.
  if (FDomain && newLogID > 0) FDomain->RegisterOwnLogID(newLogID, written);
  WorkingLogExit(FDomain, QStringLiteral("$$$ RELEASE HOLDER"));
  return newLogID;
}

// --- roles and rights ---

namespace {

// Inside the rights walk: the subject says nothing about the object.
constexpr int cNoAnswer = 128;
// Parent-role chains deeper than this are taken as a loop in the data.
constexpr int cMaxRoleDepth = 64;

TViewState StoredFlags(const Variant& AValue) {
  // A stored 14 becomes 15 before the mask is applied. Any other value is only masked, so stray
  // bits are dropped.
  const int flags = VarAsInteger(AValue);
  // 14 was written for full access by older set-ups; other bits are not rights.
  return static_cast<TViewState>((flags == 14 ? 15 : flags) & vsFullAccess);
}

TEntity* EntityOrNull(TEntity* AEntity, const QString& AFieldName) {
  // A missing field, an empty link and a NullEntity value all give null, so callers need one test.
  if (!AEntity || AEntity->IsNull() || !AEntity->FieldExists(AFieldName)) return nullptr;
  TEntity* value = AEntity->GetFieldEntity(AFieldName);
  return value && !value->IsNull() ? value : nullptr;
}

int AccessForEntity(TEntity* AEntity, const QString& AObjectName, const QString& AStateCode) {
  // No entity means no access (0), which ends the walk. A missing "SecuredObjects" field means no
  // opinion.
  if (!AEntity || AEntity->IsNull()) return 0;
  if (!AEntity->FieldExists(QStringLiteral("SecuredObjects"))) return cNoAnswer;
  for (TEntity* item : AEntity->GetFieldList(QStringLiteral("SecuredObjects"))) {
    // The first row that matches decides, so an empty StateName row placed before a state-specific
    // row for the same object wins in every state.
    if (VarToStr(item->GetFieldValue(QStringLiteral("ObjectName"))).compare(AObjectName, Qt::CaseInsensitive) != 0)
      continue;
    const QString stateName = VarToStr(item->GetFieldValue(QStringLiteral("StateName")));
    if (stateName.isEmpty() || stateName.compare(AStateCode, Qt::CaseInsensitive) == 0)
      return StoredFlags(item->GetFieldValue(QStringLiteral("AccessFlags")));
  }
  return cNoAnswer;
}

}  // namespace

bool TUserSession::IsUserGrantedForRole(TEntity* AUser, int ARoleID) {
  if (!AUser || AUser->IsNull() || !AUser->FieldExists(QStringLiteral("Roles"))) return false;
  for (TEntity* item : AUser->GetFieldList(QStringLiteral("Roles"))) {
    TEntity* role = EntityOrNull(item, QStringLiteral("Role"));
    if (role && role->ID() == ARoleID) return true;
  }
  return false;
}

void TUserSession::AddUserRole(TChangeHolder* AHolder, TEntity* AUser, int ARoleID) {
  // Nothing happens when the user already has the role or "SysRoles" lacks it. A missing "Roles"
  // list field fails the assertion.
  if (!AUser || AUser->IsNull() || IsUserGrantedForRole(AUser, ARoleID)) return;
  TCollection* roles = FDomain ? FDomain->CollectionByName(QStringLiteral("SysRoles")) : nullptr;
  TEntity* role = roles ? roles->EntityByID(ARoleID) : nullptr;
  if (!role || role->IsNull()) return;
  auto* list = dynamic_cast<TListField*>(AUser->FieldByName(QStringLiteral("Roles")));
  TV_ASSERT(list, QStringLiteral("The user has no list of roles"));
  TEntity* link = list->AddListEntity(AHolder, QStringLiteral("SysUsersRoles"));
  AHolder->SetFieldEntity(link, QStringLiteral("Role"), role);
}

void TUserSession::RemoveUserRole(TChangeHolder* AHolder, TEntity* AUser, int ARoleID) {
  if (!AUser || AUser->IsNull()) return;
  auto* list = dynamic_cast<TListField*>(AUser->FieldByName(QStringLiteral("Roles")));
  if (!list) return;
  // The walk runs over a copy, backwards, and removes every link to the role, duplicates included.
  const std::vector<TEntity*> items = AUser->GetFieldList(QStringLiteral("Roles"));
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    TEntity* role = EntityOrNull(*it, QStringLiteral("Role"));
    if (role && role->ID() == ARoleID) list->RemoveListEntity(AHolder, *it);
  }
}

TViewState TUserSession::GetAccessFlags(const QString& AObjectName, TState* AContextState) const {
  const QString stateCode = AContextState ? AContextState->Code() : QString();
  // Any answer of the user's own decides, including 0.
  const int own = AccessForEntity(FUser, AObjectName, stateCode);
  if (own != cNoAnswer) return static_cast<TViewState>(own);

  int combined = cNoAnswer;
  for (TEntity* item : FUser->GetFieldList(QStringLiteral("Roles"))) {
    // Each role climbs its parent chain only to its first answer. Answers of different roles are
    // ORed: 1 from one role's parent and 2 from another give 3.
    int depth = 0;
    for (TEntity* role = EntityOrNull(item, QStringLiteral("Role")); role && depth < cMaxRoleDepth;
         role = EntityOrNull(role, QStringLiteral("ParentRole")), ++depth) {
      const int answer = AccessForEntity(role, AObjectName, stateCode);
      if (answer == cNoAnswer) continue;
      combined = combined == cNoAnswer ? answer : (combined | answer);
      break;
    }
  }
  if (combined != cNoAnswer) return static_cast<TViewState>(combined);

  // The name is cut at the first dot, so "A.B.C" falls back to "A" in the same state.
  const qsizetype dot = AObjectName.indexOf(QLatin1Char('.'));
  if (dot >= 0) return GetAccessFlags(AObjectName.left(dot), AContextState);
  return FUser->FieldExists(QStringLiteral("AccessFlags"))
             ? StoredFlags(FUser->GetFieldValue(QStringLiteral("AccessFlags")))
             : static_cast<TViewState>(vsHidden);
}

// --- TUserSessions ---

TUserSession* TUserSessions::AddSession(const QString& ALogin, TEntity* AUser) {
  // A missing user gives no session rather than one for the domain.
  if (!AUser) return nullptr;
  return Add(ALogin, std::make_unique<TUserSession>(FDomain, AUser));
}

void TUserSessions::RemoveSession(TUserSession* ASession) {
  for (int i = 0; i < Count(); ++i)
    if ((*this)[i] == ASession) {
      // Unregistered first: the session's last changes must not find it by login.
      Extract(i).reset();
      return;
    }
}

TUser* TUsers::AddUser(const QString& AUserName) {
  if (TUser* user = GetByName(AUserName)) return user;
  // The name is stored lower-case, so lookups through GetByName match whatever its case.
  const QString name = AUserName.toLower();
  return Add(name, std::make_unique<TUser>(name));
}
