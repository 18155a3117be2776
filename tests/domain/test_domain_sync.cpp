// Change sets of other workstations brought into memory: in order, each one
// whole or not at all, a failed one tried again, and the ones this domain
// wrote itself skipped without jumping anybody else's.
#include "DomainDesk.h"

#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/uJSON.h"

namespace {

class TAnswer : public TDomainInteractor {
 public:
  explicit TAnswer(bool AYes) : FYes(AYes) {}
  bool AskYesNo(const QString&, const QString& AText) override {
    Texts << AText;
    return FYes;
  }
  QStringList Texts;

 private:
  bool FYes;
};

class DomainSync : public TDomainTest {
 protected:
  TEntity* Thing(int AID, const QString& AName) { return Stored("Things", AID, AName); }
  TEntity* Find(int AID) const { return Coll("Things")->EntityByID(AID); }
  QString Name(int AID) const {
    TEntity* thing = Find(AID);
    return thing ? VarToStr(thing->GetFieldValue("Name")) : QStringLiteral("<none>");
  }
  // {"updates": [...]} from a compact text; each update is "log_id: actions",
  // each action "kind id {fields}" with kind i, m or d, on "Things".
  static std::unique_ptr<TJSONObject> Changes(const QString& AJSON) {
    std::unique_ptr<TJSONObject> changes = TJSONObject::LoadFromText(AJSON);
    EXPECT_NE(changes, nullptr) << AJSON.toStdString();
    return changes;
  }
  static QString Update(int ALogID, const QStringList& AActions, const char* AUser = "other") {
    return QStringLiteral(R"({"log_id":%1,"log_time":"11.12.26 10:00:00","user_name":"%2","actions":[%3]})")
        .arg(ALogID)
        .arg(QLatin1String(AUser))
        .arg(AActions.join(','));
  }
  static QString Action(int AKind, int AID, const QString& AFields = QString(), const char* ACollection = "Things") {
    static int changeID = 1000;
    QString text = QStringLiteral(R"({"change_id":%1,"action_kind_id":%2,"collection":"%3","entity_id":%4)")
                       .arg(++changeID)
                       .arg(AKind)
                       .arg(QLatin1String(ACollection))
                       .arg(AID);
    if (!AFields.isEmpty()) text += QStringLiteral(R"(,"fields":)") + AFields;
    return text + QLatin1Char('}');
  }
  void Apply(const QStringList& AUpdates, TDomainInteractor* AInteractor = nullptr, TChangeHolder* AHolder = nullptr) {
    auto changes = Changes(QStringLiteral(R"({"last_log_id":0,"updates":[%1]})").arg(AUpdates.join(',')));
    FDomain->ApplyChanges(AInteractor, changes.get(), AHolder);
  }
};

TEST_F(DomainSync, InsertionsModificationsAndDeletionsArriveInOrder) {
  Thing(5, "five");
  Thing(6, "six");
  TEntityList list(FDomain.get(), FSession.get());
  FDomain->GetEntityList(FSession.get(), Coll("Things")->ContentDefinition(), 0, &list);
  TTestView view;
  list.AddUIListener(&view);
  Apply({Update(3, {Action(1, 50, R"({"Name":"fifty","Ref":5})"), Action(2, 5, R"({"Name":"FIVE"})")}),
         Update(4, {Action(3, 6), Action(2, 77, R"({"Name":"nobody"})")})});
  EXPECT_EQ(Name(50), "fifty");
  EXPECT_EQ(Find(50)->GetFieldEntity("Ref"), Find(5));  // references resolved
  EXPECT_FALSE(Find(50)->IsNew());
  EXPECT_EQ(Name(5), "FIVE");
  EXPECT_EQ(Find(6), nullptr);
  EXPECT_EQ(Name(77), "<none>");  // an unknown record is ignored
  EXPECT_EQ(FDomain->ActualLogID(), 4);
  EXPECT_TRUE(list.Contains(Find(50)));
  EXPECT_EQ(list.Count(), 2);
  list.RemoveUIListener(&view);
}

TEST_F(DomainSync, AFailingChangeSetLeavesNothingBehindAndIsAppliedOnceItsCauseIsGone) {
  Thing(5, "five");
  const QString first = Update(3, {Action(2, 5, R"({"Name":"first"})")});
  auto poisoned = [&](const char* AQty) {
    return Update(4, {Action(1, 50, R"({"Name":"fifty"})"), Action(2, 5, R"({"Name":"second"})"),
                      Action(1, 51, QStringLiteral(R"({"Name":"bad","Qty":%1})").arg(QLatin1String(AQty)))});
  };
  const QString after = Update(5, {Action(2, 5, R"({"Name":"third"})")});
  Apply({first, poisoned("99999999999"), after});
  EXPECT_EQ(Name(5), "first");   // the failed set's modification was undone
  EXPECT_EQ(Find(50), nullptr);  // and so was its insertion
  EXPECT_EQ(Find(51), nullptr);
  EXPECT_EQ(FDomain->ActualLogID(), 3);  // the sets after it wait
  EXPECT_TRUE(LogLines().join('\n').contains("Something gone wrong: ")) << LogLines().join('\n');
  EXPECT_TRUE(LogLines().join('\n').contains(", log id = 4"));
  // The next import offers everything after 3 again, now without the fault.
  Apply({poisoned("7"), after});
  EXPECT_EQ(Name(50), "fifty");
  EXPECT_EQ(Name(51), "bad");
  EXPECT_EQ(Name(5), "third");
  EXPECT_EQ(FDomain->ActualLogID(), 5);
}

// "fields" that are not an object cannot be applied as logged: the set
// fails and waits, and an import of a saved log does not store it either.
TEST_F(DomainSync, FieldsThatAreNoObjectFailTheirSet) {
  Thing(5, "five");
  for (const char* fields : {R"("{\"Name\":")", "[\"fifty\"]", "7"}) {
    SCOPED_TRACE(fields);
    Apply({Update(3, {Action(1, 50, fields)}), Update(4, {Action(2, 5, R"({"Name":"after"})")})});
    EXPECT_EQ(Find(50), nullptr);
    EXPECT_EQ(Name(5), "five");
    EXPECT_EQ(FDomain->ActualLogID(), 0);
    FDomain->ImportChanges(
        nullptr, Changes(QStringLiteral(R"({"updates":[%1]})").arg(Update(3, {Action(1, 50, fields)}))).get());
    EXPECT_EQ(Find(50), nullptr);
  }
  EXPECT_EQ(LogLines().join('\n').count("Something gone wrong: "), 3);
  EXPECT_EQ(LogLines().join('\n').count("Import of a change set failed: "), 3);
  // A deletion does not need them.
  Apply({Update(3, {Action(3, 5, "7")})});
  EXPECT_EQ(Find(5), nullptr);
}

TEST_F(DomainSync, AnInsertionOfARecordThatIsThereAlreadyFillsIt) {
  Thing(5, "five");
  Apply({Update(3, {Action(1, 5, R"({"Name":"again","Qty":2})")})});
  EXPECT_EQ(Name(5), "again");
  EXPECT_EQ(VarToStr(Find(5)->GetFieldValue("Qty")), "2");
  EXPECT_EQ(FDomain->ActualLogID(), 3);
}

TEST_F(DomainSync, OwnChangeSetsAreSkippedWithoutJumpingOverAnotherWorkstations) {
  Thing(5, "five");
  FDomain->UpdateLogID(3);
  // This domain saved set 5 while another workstation committed set 4.
  FDomain->RegisterOwnLogID(5);
  EXPECT_EQ(FDomain->ActualLogID(), 3);
  Apply({Update(4, {Action(1, 60, R"({"Name":"theirs"})")}),
         Update(5, {Action(2, 5, R"({"Name":"ours, in memory already"})")}, "user")});
  EXPECT_EQ(Name(60), "theirs");
  EXPECT_EQ(Name(5), "five");
  EXPECT_EQ(FDomain->ActualLogID(), 5);
  // With nothing between, an own set moves the log ID at once.
  FDomain->RegisterOwnLogID(6);
  EXPECT_EQ(FDomain->ActualLogID(), 6);
}

// Another workstation committed set 4 (Name and Qty of a thing) after this
// domain's import and before its own save, which became set 5 (Name only).
// Set 4 arrives later: the database holds set 5's Name and set 4's Qty, and
// so must memory; set 4 must not bring back the Name set 5 replaced.
TEST_F(DomainSync, AnOlderSetLeavesWhatANewerOwnSetWrote) {
  Thing(5, "five");
  FDomain->UpdateLogID(3);
  FStorage->Numerators["sys_log"] = 4;
  ASSERT_TRUE(FSession->AtomicModification([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(Find(5), "Name", "ours");
    return true;
  }));
  EXPECT_EQ(FDomain->ActualLogID(), 3);  // set 4 may still come
  FStorage->GetChangesFunc = [&](int AAfter) -> std::unique_ptr<TJSONObject> {
    if (AAfter >= 5) return nullptr;
    return Changes(QStringLiteral(R"({"last_log_id":5,"updates":[%1,%2]})")
                       .arg(Update(4, {Action(2, 5, R"({"Name":"theirs","Qty":7})")}),
                            Update(5, {Action(2, 5, R"({"Name":"ours"})")}, "user")));
  };
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(Name(5), "ours");
  EXPECT_EQ(VarToStr(Find(5)->GetFieldValue("Qty")), "7");
  EXPECT_EQ(FDomain->ActualLogID(), 5);
  // Once past set 5, a set of another workstation replaces the Name again.
  FStorage->GetChangesFunc = [&](int AAfter) -> std::unique_ptr<TJSONObject> {
    if (AAfter >= 6) return nullptr;
    return Changes(QStringLiteral(R"({"last_log_id":6,"updates":[%1]})")
                       .arg(Update(6, {Action(2, 5, R"({"Name":"theirs, later"})")})));
  };
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(Name(5), "theirs, later");
}

TEST_F(DomainSync, AConflictOnAFieldAsksWhetherToKeepTheLocalValue) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "Yes keeps the local value" : "No takes the received one");
    TEntity* thing = Thing(keep ? 5 : 6, "stored");
    TAnswer answer(keep);
    const int logID = FDomain->ActualLogID() + 1;
    FSession->AtomicWrite([&] {
      TChangeHolder* holder = FSession->RetainChangeHolder(nullptr);
      holder->SetFieldValue(thing, "Name", "local");
      holder->SetFieldValue(thing, "Qty", 1);
      Apply({Update(logID, {Action(2, thing->ID(), R"({"Name":"received","Qty":1})")}, "petrov")}, &answer, holder);
      EXPECT_EQ(holder->ChangedCount(), 1);
      EXPECT_EQ(holder->GetChangedFieldCount(0), keep ? 2 : 1);
      FSession->ReleaseChangeHolder(holder, false, true);
    });
    ASSERT_EQ(answer.Texts.size(), 1);  // Qty agrees: no question for it
    EXPECT_TRUE(answer.Texts[0].startsWith("11.12.26 10:00:00 пользователь PETROV изменил значение поля Name записи"))
        << answer.Texts[0];
    EXPECT_EQ(VarToStr(thing->GetFieldValue("Name")), keep ? "stored" : "received") << "after the holder was cancelled";
  }
}

TEST_F(DomainSync, AReloadBetweenWritesRunsAsAWriteOfTheDomainsOwn) {
  Thing(5, "five");
  QList<int> askedAfter;
  bool lockedWhileAsked = false;
  FStorage->GetChangesFunc = [&](int ALogID) -> std::unique_ptr<TJSONObject> {
    askedAfter << ALogID;
    lockedWhileAsked = FDomain->Lock()->Locked();
    if (ALogID >= 3) return nullptr;
    return Changes(
        QStringLiteral(R"({"last_log_id":3,"updates":[%1]})").arg(Update(3, {Action(2, 5, R"({"Name":"reloaded"})")})));
  };
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_TRUE(lockedWhileAsked);
  EXPECT_FALSE(FDomain->Lock()->Locked());
  EXPECT_EQ(Name(5), "reloaded");
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(askedAfter, QList<int>({0, 3}));
}

}  // namespace

// Another workstation logs a set after this one read the table but before
// the load ends: the set is imported afterwards, not taken as loaded.
TEST_F(DomainSync, ASetLoggedWhileTheDataLoadsIsImportedLater) {
  FStorage->LastLogID = 4;
  FStorage->Row("things", 7).Values.insert("name", "before");
  FStorage->AfterReadGroup = [this](const QString& ATag) {
    if (ATag == "things") FStorage->LastLogID = 5;
  };
  const QString update = Update(5, {Action(2, 7, R"({"Name":"during"})")});
  FStorage->GetChangesFunc = [&](int AAfter) -> std::unique_ptr<TJSONObject> {
    if (AAfter >= 5) return nullptr;
    return Changes(QStringLiteral(R"({"last_log_id":5,"updates":[%1]})").arg(update));
  };
  FDomain->Run();
  EXPECT_EQ(Name(7), "before");
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(Name(7), "during");
  EXPECT_EQ(FDomain->ActualLogID(), 5);
}

namespace {
using SyncFailureNotice = TDomainTest;
}  // namespace

// A set that cannot be applied is tried at every import; the administrators
// hear of it once.
TEST_F(SyncFailureNotice, TheAdministratorsGetOneNotificationHoweverOftenASetFails) {
  Stored("SysNotificationSeverities", 1, "Обычная");
  // An action kind no workstation writes.
  auto changes = TJSONObject::LoadFromText(
      R"({"last_log_id":5,"updates":[{"log_id":5,"log_time":"","user_name":"other","actions":[)"
      R"({"change_id":1,"action_kind_id":7,"collection":"Things","entity_id":3}]}]})");
  ASSERT_NE(changes, nullptr);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    FDomain->ApplyChanges(nullptr, changes.get(), nullptr);
    EXPECT_EQ(FDomain->ActualLogID(), 0);
    EXPECT_EQ(Coll("SysNotifications")->Count(), 1);
    EXPECT_EQ(Coll("SysUsersNotifications")->Count(), 1);
  }
  TEntity* notification = Coll("SysNotifications")->GetEntity(0);
  EXPECT_EQ(notification->GetFieldValue("ActionLink"), Variant("SyncFailure:5"));
  EXPECT_TRUE(VarToStr(notification->GetFieldValue("Message")).contains("log id = 5"));
  EXPECT_EQ(notification->GetFieldEntity("Severity"), Coll("SysNotificationSeverities")->EntityByID(1));
  TEntity* given = Coll("SysUsersNotifications")->GetEntity(0);
  EXPECT_EQ(given->GetFieldEntity("User"), FAdmin);
  EXPECT_EQ(given->GetFieldEntity("Notification"), notification);
  // Stored without a log record of its own.
  EXPECT_FALSE(FStorage->Tables.value("sys_notifications").isEmpty());
  EXPECT_TRUE(FStorage->Tables.value("sys_log").isEmpty());
}

// A change log saved from another database, imported: every set is stored
// here whole or not at all (insertions, modifications and deletions alike,
// without log records of its own). The log ID stays as it was: the
// document's log IDs number another database's log, and a set this
// database logs afterwards must still be imported.
TEST_F(DomainSync, AnImportedChangeLogIsStoredAndLeavesTheLogIDAlone) {
  Thing(5, "five");
  Thing(6, "six");
  FStorage->Row("things", 5).Values.insert("name", "five");
  FStorage->Row("things", 6).Values.insert("name", "six");
  FDomain->UpdateLogID(3);
  const QStringList sets = {
      Update(40, {Action(1, 50, R"({"Name":"fifty"})"), Action(2, 5, R"({"Name":"FIVE"})")}),
      Update(41, {Action(3, 6), Action(1, 51, R"({"Name":"brief"})"), Action(3, 51)}),
      Update(42, {Action(1, 53, R"({"Name":"undone"})"), Action(2, 5, R"({"Name":"lost"})"),
                  Action(1, 52, R"({"Name":"bad","Qty":99999999999})")}),
      Update(43, {Action(2, 50, R"({"Name":"fifty, again"})")}),
  };
  auto document = Changes(QStringLiteral(R"({"last_log_id":43,"updates":[%1]})").arg(sets.join(',')));
  FDomain->ImportChanges(nullptr, document.get());

  EXPECT_EQ(Name(50), "fifty, again");
  EXPECT_EQ(Name(5), "FIVE");  // the failed set's modification was undone
  EXPECT_EQ(Find(6), nullptr);
  EXPECT_EQ(Find(51), nullptr);
  EXPECT_EQ(Find(52), nullptr);
  EXPECT_EQ(Find(53), nullptr);
  EXPECT_FALSE(Find(50)->IsNew());
  EXPECT_TRUE(LogLines().join('\n').contains("Import of a change set failed: ")) << LogLines().join('\n').toStdString();
  const auto& things = FStorage->Tables["things"];
  EXPECT_EQ(things.keys(), QList<int>({5, 50}));
  EXPECT_EQ(things.value(5).Values.value("name"), Variant("FIVE"));
  EXPECT_EQ(things.value(50).Values.value("name"), Variant("fifty, again"));
  EXPECT_TRUE(FStorage->Tables.value("sys_log").isEmpty());

  EXPECT_EQ(FDomain->ActualLogID(), 3);
  FStorage->GetChangesFunc = [&](int AAfter) -> std::unique_ptr<TJSONObject> {
    if (AAfter >= 4) return nullptr;
    return Changes(QStringLiteral(R"({"last_log_id":4,"updates":[%1]})")
                       .arg(Update(4, {Action(2, 5, R"({"Name":"this database's own"})")})));
  };
  FDomain->ReloadChanges(nullptr, nullptr);
  EXPECT_EQ(Name(5), "this database's own");
  EXPECT_EQ(FDomain->ActualLogID(), 4);
}
