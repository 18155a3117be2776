// Change holders and the session's atomic operations: what a change set
// records, how it is stored, reverted and transferred, and the domain lock.

#include <thread>

#include "DomainDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Domain/uReaction.h"
#include "src/Platform/uException.h"
#include "src/Platform/uJSON.h"

namespace {

// Records the caption and text of the question it is asked and gives a fixed answer. A later
// question overwrites what was recorded.
class TAnswering : public TDomainInteractor {
 public:
  explicit TAnswering(bool AAnswer) : FAnswer(AAnswer) {}
  bool AskYesNo(const QString& ACaption, const QString& AText) override {
    Caption = ACaption;
    Text = AText;
    return FAnswer;
  }
  QString Caption;
  QString Text;

 private:
  bool FAnswer;
};

// The helpers drive the plain session's holders either directly under the lock (Within) or through
// AtomicModification (Modify).
class Changes : public TDomainTest {
 protected:
  // A stored thing with a name and a date-time, as loaded.
  TEntity* Thing(int AID, const QString& AName, double ADate = 45000.0) {
    TEntity* thing = Stored("Things", AID, AName);
    thing->FieldInternalSetValue("D", TDateTime(ADate));
    return thing;
  }
  // No parent holder is passed. With ASkipLogging true the change is stored without a log record,
  // as SkippingTheLogStoresWithLogIDMinusOne expects.
  bool Modify(const TAtomicModificationFunc& AFunc, bool ASkipLogging = false) {
    return FSession->AtomicModification(AFunc, nullptr, ASkipLogging);
  }
  // Runs AFunc with a holder of the session under the lock and hands the
  // holder back open, for looking at its records.
  void Within(const std::function<void(TChangeHolder*)>& AFunc) {
    // Releasing with false, true cancels the holder, as the tests here expect. Fields edited
    // inside are back at their old values once Within returns.
    FSession->AtomicWrite([&] {
      TChangeHolder* holder = FSession->RetainChangeHolder(nullptr);
      AFunc(holder);
      FSession->ReleaseChangeHolder(holder, false, true);
    });
  }
  // A missing table name is inserted empty by the non-const operator[], so asking for a table
  // never fails.
  const QMap<int, TMemoryStorage::TRow>& Table(const QString& AName) { return FStorage->Tables[AName]; }
  QString Name(TEntity* AEntity) const { return VarToStr(AEntity->GetFieldValue("Name")); }
};

}  // namespace

TEST_F(Changes, AFieldBackAtItsExactKeptValueStopsBeingAChange) {
  struct TCase {
    const char* Label;
    const char* Field;
    Variant First;
    Variant Second;
    bool StillChanged;
  };
  // The date-time's log text shows the day only: within one day a real edit
  // must stay one.
  const TCase cases[] = {
      {"integer twice and back", "Qty", 3, 0, false},
      {"text twice and back", "Name", "b", "a", false},
      {"date-time twice and back", "D", TDateTime(45000.3), TDateTime(45000.0), false},
      {"date-time within the same day", "D", TDateTime(45000.3), TDateTime(45000.6), true},
      {"text changed twice", "Name", "b", "c", true},
  };
  int id = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TEntity* thing = Thing(id++, "a");
    int records = -1;
    int applied = 0;
    Within([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(thing, c.Field, c.First);
      AHolder->SetFieldValue(thing, c.Field, c.Second);
      records = AHolder->ChangedCount();
      // Applying a holder with nothing left is expected to answer -1. A holder that still has a
      // record is only cancelled by Within.
      if (!c.StillChanged) applied = AHolder->ApplyChanges(false);
    });
    EXPECT_EQ(records, c.StillChanged ? 1 : 0);
    if (!c.StillChanged) {
      EXPECT_EQ(applied, -1);
    }
  }
  // The log lines accumulate over all cases, so one check covers the skip that any of them logged.
  EXPECT_TRUE(LogLines().contains("$$$ SKIPPED"));
  EXPECT_TRUE(LogLines().contains("$$$ TRY NEW DATA Qty"));
}

TEST_F(Changes, RegistrationsKeepTheFirstValueAndACreationDeletedAgainLeavesNothing) {
  TEntity* thing = Thing(7, "a");
  TEntity* created = nullptr;
  Within([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(thing, "Name", "b");
    AHolder->SetFieldValue(thing, "Name", "c");
    ASSERT_EQ(AHolder->ChangedCount(), 1);
    // The second write to Name adds no field. The record keeps one field, whose old value is the
    // first one, "a", kept as JSON text.
    TChangedEntity* record = AHolder->Record(0);
    EXPECT_EQ(record->FieldCount(), 1);
    EXPECT_EQ(record->OldValue(0)->ToString(), "\"a\"");
    // Creating an entity adds a second record. Deleting the new entity removes that record again,
    // leaving only the thing.
    created = Coll("Things")->CreateNewEntity(AHolder);
    EXPECT_EQ(AHolder->ChangedCount(), 2);
    created->Delete(AHolder);
    EXPECT_EQ(AHolder->ChangedCount(), 1);
    EXPECT_TRUE(created->Deleted());  // stays in memory, marked
    EXPECT_EQ(AHolder->GetChanged(0), thing);
  });
  const QStringList lines = LogLines();
  EXPECT_TRUE(lines.contains("$$$ [1] KEPT OLD DATA " + thing->ToString() + " - Name"))
      << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("$$$ NEW ENTITY, type: Things"));
  EXPECT_TRUE(lines.contains("$$$ REMOVE CHANGED ENTITY"));
  EXPECT_EQ(Name(thing), "a");  // the holder was cancelled
}

TEST_F(Changes, TwoChangedEntitiesMakeOneLogRecordWithTwoConsecutiveActions) {
  TEntity* first = Thing(5, "a");
  TEntity* second = Thing(6, "b");
  // With the numerator at 40, the two actions are expected at 41 and 42 from a single reservation
  // of two IDs.
  FStorage->Numerators["sys_log_actions"] = 40;
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(first, "Name", "a2");
    AHolder->SetFieldValue(second, "Qty", 4);
    return true;
  }));
  EXPECT_EQ(FStorage->Numerators["sys_log_actions"], 42);  // one reservation of two
  ASSERT_EQ(Table("sys_log").size(), 1);
  const int logID = Table("sys_log").firstKey();
  EXPECT_EQ(FDomain->ActualLogID(), logID);
  const auto& actions = Table("sys_log_actions");
  ASSERT_EQ(actions.keys(), QList<int>({41, 42}));
  const QString firstText = VarToStr(actions[41].Values["description"]);
  const QString secondText = VarToStr(actions[42].Values["description"]);
  // Each action's description is the collection caption, the save action's name, and one
  // "[caption]: old => new" line per changed field. The log record joins the actions' descriptions
  // with a blank line.
  EXPECT_EQ(firstText, "Вещи: Modification\r\n[Имя]: a => a2\r\n");
  EXPECT_EQ(secondText, "Вещи: Modification\r\n[Количество]: 0 => 4\r\n");
  EXPECT_EQ(VarToStr(Table("sys_log")[logID].Values["description"]), firstText + "\r\n" + secondText);
  EXPECT_EQ(VarToStr(Table("sys_log")[logID].Values["user_name"]), "user");
  EXPECT_EQ(actions[41].Values["entity_id"], Variant(5));
  EXPECT_EQ(actions[41].Values["sys_log_id"], Variant(logID));
  // Each stored row carries the ID of its own action, not the ID of the log record.
  EXPECT_EQ(Table("things")[5].Values["log_id"], Variant(41));
  EXPECT_EQ(Table("things")[6].Values["log_id"], Variant(42));
  // The expected order is the entity updates first, then the log record, then its actions.
  EXPECT_EQ(FStorage->WriteTrace,
            QStringList({"update things 5", "update things 6", QString("insert sys_log %1").arg(logID),
                         "insert sys_log_actions 41", "insert sys_log_actions 42"}));
  EXPECT_FALSE(Table("things")[5].Values.contains("qty"));  // an update writes the changed fields only
  const QStringList lines = LogLines();
  for (const char* line : {"Updating...", "SAVED"}) EXPECT_TRUE(lines.contains(line)) << line;
}

TEST_F(Changes, SkippingTheLogStoresWithLogIDMinusOne) {
  TEntity* thing = Thing(5, "a");
  ASSERT_TRUE(Modify(
      [&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(thing, "Name", "z");
        return true;
      },
      true));
  // Skipping the log still stores the row, with log_id -1 on both the row and the entity, and
  // leaves ActualLogID at 0.
  EXPECT_EQ(Table("things")[5].Values["log_id"], Variant(-1));
  EXPECT_EQ(thing->LogID(), -1);
  EXPECT_TRUE(Table("sys_log").isEmpty());
  EXPECT_EQ(FDomain->ActualLogID(), 0);
}

TEST_F(Changes, AnInsertionLogsTheEntityJSONWithoutItsIdentity) {
  TEntity* thing = nullptr;
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    thing = Coll("Things")->CreateNewEntity(AHolder);
    AHolder->SetFieldValue(thing, "Name", "new");
    AHolder->SetFieldValue(thing, "Qty", 2);
    return true;
  }));
  EXPECT_FALSE(thing->IsNew());
  EXPECT_GT(thing->ID(), 0);
  ASSERT_EQ(Table("sys_log_actions").size(), 1);
  const TMemoryStorage::TRow& action = Table("sys_log_actions").first();
  // The expected JSON is the entity's own export without id and guid, and the action's json must
  // equal it exactly.
  TJSONObject expected;
  thing->ExportToJSON(&expected);
  expected.RemovePair("id");
  expected.RemovePair("guid");
  EXPECT_EQ(VarToStr(action.Values["json"]), expected.ToString());
  EXPECT_TRUE(VarToStr(action.Values["description"]).startsWith("Вещи: Insertion\r\n"));
  EXPECT_EQ(Table("things")[thing->ID()].Values["name"], Variant("new"));
  EXPECT_TRUE(LogLines().contains("Addition..."));
}

// The storage's names of the save actions are the ones the log describes
// each stored change with.
TEST_F(Changes, EachLoggedChangeIsDescribedByTheNameOfItsSaveAction) {
  // esaNoAction has a name too, although none of the steps below produces it.
  EXPECT_EQ(EntitySaveActionName(esaNoAction), "Undefined");
  TEntity* thing = nullptr;
  // The steps run in order on one entity (create, rename, delete), each in its own modification,
  // and each must add an action described by its step's name.
  const std::pair<const char*, TAtomicModificationFunc> steps[] = {
      {"Insertion",
       [&](TChangeHolder* AHolder) {
         thing = Coll("Things")->CreateNewEntity(AHolder);
         AHolder->SetFieldValue(thing, "Name", "new");
         return true;
       }},
      {"Modification",
       [&](TChangeHolder* AHolder) {
         AHolder->SetFieldValue(thing, "Name", "changed");
         return true;
       }},
      {"Deletion",
       [&](TChangeHolder* AHolder) {
         thing->Delete(AHolder);
         return true;
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Modify(step));
    ASSERT_FALSE(Table("sys_log_actions").isEmpty());
    // last() of a QMap gives the highest key, which is the latest action drawn.
    EXPECT_TRUE(VarToStr(Table("sys_log_actions").last().Values["description"])
                    .startsWith(QStringLiteral("Вещи: ") + name + "\r\n"))
        << VarToStr(Table("sys_log_actions").last().Values["description"]).toStdString();
  }
  EXPECT_EQ(EntitySaveActionName(esaInsert) + EntitySaveActionName(esaUpdate) + EntitySaveActionName(esaDelete),
            "InsertionModificationDeletion");
}

// On a shared database the numerator row of an identifier stays locked to
// the end of the transaction that drew it: the log's identifiers are drawn
// inside the apply's transaction, so a second workstation's apply waits and
// log records become visible in the order of their identifiers.
TEST_F(Changes, TheLogsIdentifiersAreDrawnInsideTheApplysTransaction) {
  TEntity* thing = Thing(5, "a");
  // The trace is cleared so that only this modification's draws are checked. A bare "sys_log" or
  // "sys_log_actions" entry would mean an identifier was drawn outside the transaction.
  FStorage->IDTrace.clear();
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(thing, "Name", "b");
    AHolder->SetFieldValue(Coll("Things")->CreateNewEntity(AHolder), "Name", "new");
    return true;
  }));
  EXPECT_TRUE(FStorage->IDTrace.contains("sys_log in a transaction")) << FStorage->IDTrace.join(", ").toStdString();
  EXPECT_TRUE(FStorage->IDTrace.contains("sys_log_actions in a transaction"))
      << FStorage->IDTrace.join(", ").toStdString();
  EXPECT_FALSE(FStorage->IDTrace.contains("sys_log")) << "drawn outside";
  EXPECT_FALSE(FStorage->IDTrace.contains("sys_log_actions")) << "drawn outside";
}

TEST_F(Changes, AFailedApplyRevertsEverythingAndASecondSaveStoresItOnce) {
  TEntity* stored = Thing(5, "a");
  // The row gets its name so that the tables before and after the rollback can be compared whole.
  FStorage->Row("things", 5).Values.insert("name", "a");
  const auto tablesBefore = FStorage->Tables;
  const int thingsBefore = Coll("Things")->Count();
  auto edit = [&](TChangeHolder* AHolder) {
    TEntity* created = Coll("Things")->CreateNewEntity(AHolder);
    AHolder->SetFieldValue(created, "Name", "fresh");
    AHolder->SetFieldValue(stored, "Name", "b");
    return true;
  };
  // The created thing is written first, so failing the second write leaves one insert already in
  // the tables. The rollback must undo it: the tables equal the snapshot and the collection loses
  // the new entity.
  FStorage->FailOnWrite = 2;  // the first write (the creation) succeeds
  EXPECT_FALSE(Modify(edit));
  EXPECT_EQ(FStorage->Rollbacks, 1);
  EXPECT_EQ(FStorage->Tables, tablesBefore);
  EXPECT_EQ(Coll("Things")->Count(), thingsBefore);  // the stored creation is gone again
  EXPECT_EQ(Name(stored), "a");
  EXPECT_EQ(Coll("SysLog")->Count(), 0);
  EXPECT_EQ(Coll("SysLogActions")->Count(), 0);
  EXPECT_TRUE(LogLines().contains("Error while storing data: disk full"));
  // No holder may remain after the failure. The same edit run again must then store exactly once.
  EXPECT_TRUE(FSession->Holders().empty());

  FStorage->FailOnWrite = -1;
  FStorage->WriteTrace.clear();
  EXPECT_TRUE(Modify(edit));
  EXPECT_EQ(FStorage->WriteTrace.size(), 5);  // two entities, the log record, two actions
  EXPECT_EQ(Table("things").size(), 2);
  EXPECT_EQ(Table("sys_log").size(), 1);
  EXPECT_EQ(Table("sys_log_actions").size(), 2);
  EXPECT_EQ(Coll("Things")->Count(), thingsBefore + 1);
}

TEST_F(Changes, AStoredDeletionLeavesItsCollectionAndAFailedOneComesBack) {
  struct TCase {
    const char* Label;
    int FailOnWrite;
    bool Stored;
  };
  // FailOnWrite 1 fails the deletion's own write, the first one of its modification. Writes is
  // reset per case, so the count starts over.
  const TCase cases[] = {{"stored", -1, true}, {"failed", 1, false}};
  int id = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TEntity* thing = Thing(id, "gone");
    FStorage->Row("things", id).Values.insert("name", "gone");
    // The link is taken before the deletion. Its Owner is expected to be null only when the
    // deletion was stored. A failed deletion leaves the entity undeleted and its row in place.
    const TLinkRef link = thing->GetLink();
    FStorage->FailOnWrite = c.FailOnWrite;
    FStorage->Writes = 0;
    EXPECT_EQ(Modify([&](TChangeHolder* AHolder) {
                thing->Delete(AHolder);
                return true;
              }),
              c.Stored);
    EXPECT_EQ(link.Owner() == nullptr, c.Stored);
    EXPECT_EQ(Table("things").contains(id), !c.Stored);
    if (!c.Stored) {
      EXPECT_FALSE(thing->Deleted());
    }
    ++id;
  }
  EXPECT_TRUE(LogLines().contains("Deletion..."));
  EXPECT_TRUE(LogLines().contains("UNDELETED"));
}

TEST_F(Changes, AReactionOutsideTheChangeSetRunsOnceAtRelease) {
  TEntity* fund = Stored("Funds", 3, "Fund");
  TEntity* report = Stored("Reports", 4, "Report");
  // The report is linked without a holder and the reaction log is cleared afterwards, so only the
  // modification's reactions are seen.
  report->_SetFieldEntity(nullptr, "Fund", fund);
  DeskReactions().clear();
  QStringList during;
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    // The fund is edited three times in one set. The reaction is expected not during the edits but
    // once at release, and it sees the last name, F2.
    AHolder->SetFieldValue(fund, "Name", "F1");
    AHolder->SetFieldValue(fund, "Department", "D");
    AHolder->SetFieldValue(fund, "Name", "F2");
    during = DeskReactions();
    return true;
  }));
  EXPECT_TRUE(during.isEmpty());
  EXPECT_EQ(DeskReactions(), QStringList({"Name.Fund Report F2"}));
}

// A queued reaction that raises when the holder is released takes the whole
// change set back: nothing stored, nothing left in memory; a nested edit
// whose reactions raise is reverted too, so the outer Cancel finds nothing
// of it.
TEST_F(Changes, AReactionThatRaisesAtReleaseRevertsTheWholeChangeSet) {
  TEntity* fund = Stored("Funds", 3, "Fund");
  TEntity* report = Stored("Reports", 4, "Report");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  // The reaction writes into the report and then raises. DocCode staying empty afterwards shows
  // that its own write was reverted too.
  FConfiguration->DefinitionByName("Reports")->Reactions()->RegisterReaction(
      "Name.Fund", [](TUserSession*, TChangeHolder* AHolder, TEntity* AReport, TEntity*) {
        // A revert without holder tells the reactions as well.
        if (!AHolder) return;
        AHolder->SetFieldValue(AReport, "DocCode", "calc");
        throw Exception("reaction failed");
      });
  FStorage->WriteTrace.clear();
  // The failing reaction makes Modify answer false with no write at all.
  EXPECT_FALSE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(fund, "Name", "F1");
    return true;
  }));
  EXPECT_EQ(Name(fund), "Fund");
  EXPECT_EQ(VarToStr(report->GetFieldValue("DocCode")), "");
  EXPECT_TRUE(FStorage->WriteTrace.isEmpty());
  EXPECT_TRUE(FSession->Holders().empty());

  QString failure;
  // The nested holder is released with true, false, accepting into the outer one, and the outer
  // with false, true, cancelling it. The nested release must raise the reaction's message, and the
  // outer cancel must then leave fund, report and DocCode as they were.
  FSession->AtomicWrite([&] {
    TChangeHolder* outer = FSession->RetainChangeHolder(nullptr);
    outer->SetFieldValue(report, "Name", "outer");
    TChangeHolder* nested = FSession->RetainChangeHolder(outer);
    nested->SetFieldValue(fund, "Name", "F2");
    try {
      FSession->ReleaseChangeHolder(nested, true, false);
    } catch (const Exception& e) {
      failure = e.Message();
    }
    FSession->ReleaseChangeHolder(outer, false, true);
  });
  EXPECT_EQ(failure, "reaction failed");
  EXPECT_EQ(Name(fund), "Fund");
  EXPECT_EQ(Name(report), "Report");
  EXPECT_EQ(VarToStr(report->GetFieldValue("DocCode")), "");
  EXPECT_TRUE(FSession->Holders().empty());
  EXPECT_TRUE(FStorage->WriteTrace.isEmpty());
}

// A holder released before (its edit window cancelled it while open) is
// left alone by a second release or a save: the pointer is all that is left.
TEST_F(Changes, AHolderReleasedBeforeIsLeftAloneByALaterReleaseOrSave) {
  TEntity* thing = Thing(5, "a");
  TChangeHolder* edit = FSession->Edit(nullptr);
  FSession->AtomicWrite([&] { edit->SetFieldValue(thing, "Name", "b"); });
  // The holder is released by its first Cancel. The second Cancel, the Save and CompleteHolder
  // (answering -1) then find nothing to do and write nothing.
  FSession->Cancel(edit);
  EXPECT_EQ(Name(thing), "a");
  FSession->Cancel(edit);
  FSession->Save(edit);
  FSession->AtomicWrite([&] { EXPECT_EQ(FSession->CompleteHolder(edit, true, false), -1); });
  EXPECT_TRUE(FSession->Holders().empty());
  EXPECT_TRUE(FStorage->WriteTrace.isEmpty());
}

// Completing a holder outside the lock reverts it and says so in plain words.
TEST_F(Changes, CompletingAHolderOutsideTheLockRevertsItWithAPlainMessage) {
  TEntity* thing = Thing(5, "a");
  TChangeHolder* edit = FSession->Edit(nullptr);
  FSession->AtomicWrite([&] { edit->SetFieldValue(thing, "Name", "b"); });
  QString message;
  try {
    // Without AtomicWrite the lock is not held, so this raises the message checked below and the
    // edit is reverted.
    FSession->CompleteHolder(edit, true, false);
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Ошибка сохранения записи. Неверное состояние блокировки");
  EXPECT_EQ(Name(thing), "a");
  FSession->Cancel(edit);
}

TEST_F(Changes, AReceivedChangeOfALocallyChangedFieldAsksWhichToKeep) {
  struct TCase {
    const char* Label;
    std::optional<bool> Answer;  // none: no interactor
    bool LocalKept;
  };
  // Yes keeps the local value and takes Name out of the incoming fields. No, or having no
  // interactor at all, drops the local change so the received value stays.
  const TCase cases[] = {{"yes", true, true}, {"no", false, false}, {"no interactor", std::nullopt, false}};
  int id = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TEntity* thing = Thing(id, "base");
    std::unique_ptr<TAnswering> interactor = c.Answer ? std::make_unique<TAnswering>(*c.Answer) : nullptr;
    TJSONObject fields;
    fields.AddPair("Name", std::make_unique<TJSONString>("remote"));
    fields.AddPair("Qty", std::make_unique<TJSONNumber>(9));
    int records = -1;
    Within([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(thing, "Name", "local");
      // The format's four %s take, in order, the field name, the entity's text, the received value
      // and the local value, as the expected text shows.
      AHolder->ProcessUpdatingEntity(interactor.get(), thing, "Поле %s записи %s: пришло %s, у вас %s", &fields);
      records = AHolder->ChangedCount();
    });
    EXPECT_EQ(fields.Contains("Name"), !c.LocalKept);
    EXPECT_TRUE(fields.Contains("Qty"));  // not changed here: no question
    EXPECT_EQ(records, c.LocalKept ? 1 : 0);
    if (interactor) {
      EXPECT_EQ(interactor->Caption, "Конфликт версий");
      EXPECT_EQ(interactor->Text, QString("Поле Name записи Things(%1):local): пришло remote, у вас local").arg(id));
    }
    ++id;
  }
}

TEST_F(Changes, AReceivedValueThatDiffersOnlyBeyondItsShownTextStillAsks) {
  // A date-time shows its date only: 06:00 and 18:00 of one day look alike.
  TEntity* thing = Thing(1, "base", 45000.0);
  TAnswering keep(true);
  TJSONObject fields;
  fields.AddPair("D", std::make_unique<TJSONNumber>(45000.75));
  Within([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(thing, "D", TDateTime(45000.25));
    AHolder->ProcessUpdatingEntity(&keep, thing, "%s %s %s %s", &fields);
  });
  EXPECT_FALSE(keep.Text.isEmpty());
  EXPECT_FALSE(fields.Contains("D"));  // kept the local value
}

TEST_F(Changes, AnAcceptedNestedEditKeepsTheOuterValuesForTheOuterCancel) {
  TEntity* thing = Thing(5, "a");
  FSession->AtomicWrite([&] {
    TChangeHolder* outer = FSession->RetainChangeHolder(nullptr);
    outer->SetFieldValue(thing, "Name", "b");
    // The nested records move into the outer holder. The thing keeps one record with two fields,
    // and Name's old value stays "a" from the outer edit, not "b". Cancelling the outer then
    // restores Name "a" and Qty 0.
    TChangeHolder* nested = FSession->RetainChangeHolder(outer);
    nested->SetFieldValue(thing, "Name", "c");
    nested->SetFieldValue(thing, "Qty", 5);
    FSession->ReleaseChangeHolder(nested, true, false);
    ASSERT_EQ(outer->ChangedCount(), 1);
    TChangedEntity* record = outer->Record(0);
    ASSERT_EQ(record->FieldCount(), 2);
    EXPECT_EQ(record->OldValue(record->IndexOfField("Name"))->ToString(), "\"a\"");
    FSession->ReleaseChangeHolder(outer, false, true);
  });
  EXPECT_EQ(Name(thing), "a");
  EXPECT_EQ(thing->GetFieldValue("Qty"), Variant(0));
  const QStringList lines = LogLines();
  for (const char* line : {"PASSING ", "> Qty: transferred", "> Name: transferred", "PASSED", "CANCELED"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [line](const QString& L) { return L.startsWith(line); }))
        << line;
}

TEST_F(Changes, ANestedRecordOfANewEntityMovesToTheParent) {
  TEntity* created = nullptr;
  int outerRecords = -1;
  FSession->AtomicWrite([&] {
    TChangeHolder* outer = FSession->RetainChangeHolder(nullptr);
    TChangeHolder* nested = FSession->RetainChangeHolder(outer);
    // A creation made in the nested holder moves whole to the outer one, which stores it as one
    // record; the log line is spelled as the code writes it.
    created = Coll("Things")->CreateNewEntity(nested);
    nested->SetFieldValue(created, "Name", "n");
    FSession->ReleaseChangeHolder(nested, true, false);
    outerRecords = outer->ChangedCount();
    FSession->ReleaseChangeHolder(outer, true, false);
  });
  EXPECT_EQ(outerRecords, 1);
  EXPECT_EQ(Table("things").size(), 1);
  const QStringList lines = LogLines();
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const QString& L) { return L.startsWith("fully transfered "); }));
}

TEST_F(Changes, AtomicModificationsDoNotNestAndFailuresAnswerFalse) {
  TEntity* thing = Thing(5, "a");
  bool innerRan = false;
  bool inner = true;
  EXPECT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(thing, "Name", "outer");
    // A Modify inside a running one answers false without calling its function, while the outer
    // one still succeeds with its own edit.
    inner = Modify([&](TChangeHolder*) { return innerRan = true; });
    return true;
  }));
  EXPECT_FALSE(inner);
  EXPECT_FALSE(innerRan);
  EXPECT_EQ(Name(thing), "outer");

  // An exception inside the function makes Modify answer false. The edit is reverted, the message
  // logged, the lock released and no holder left behind.
  EXPECT_FALSE(Modify([&](TChangeHolder* AHolder) -> bool {
    AHolder->SetFieldValue(thing, "Name", "thrown");
    throw Exception("broken edit");
  }));
  EXPECT_EQ(Name(thing), "outer");
  EXPECT_TRUE(LogLines().contains("broken edit"));
  EXPECT_FALSE(FDomain->Lock()->Locked());
  EXPECT_TRUE(FSession->Holders().empty());
}

TEST_F(Changes, SaveStoresEachBatchUnderItsOwnLogIDAndCancelThenRevertsNothingSaved) {
  TEntity* thing = Thing(5, "a");
  // One edit holder saved twice gives two log records with increasing IDs. Cancel afterwards has
  // nothing unsaved to revert, so Name stays "c".
  TChangeHolder* holder = FSession->Edit(nullptr);
  holder->AtomicSetFieldValue(thing, "Name", "b");
  FSession->Save(holder);
  const int first = FDomain->ActualLogID();
  holder->AtomicSetFieldValue(thing, "Name", "c");
  FSession->Save(holder);
  const int second = FDomain->ActualLogID();
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_EQ(Table("sys_log").size(), 2);
  FSession->Cancel(holder);
  EXPECT_EQ(Name(thing), "c");
  EXPECT_TRUE(FSession->Holders().empty());
}

TEST_F(Changes, TheLockIsCheckedWithItsExactTexts) {
  // The number after the colon is the lock state seen: 0 outside AtomicWrite, -1 inside it. A
  // holder writing without the lock fails with the same state 0 text.
  EXPECT_EQ(AssertionText([&] { FSession->CheckLocking(true); }), "Неожиданное состояние блокировки: 0");
  TEntity* thing = Thing(5, "a");
  EXPECT_EQ(AssertionText([&] {
              TChangeHolder holder(FSession.get());
              holder.SetFieldValue(thing, "Name", "no lock");
            }),
            "Неожиданное состояние блокировки: 0");
  QString nested;
  QString fromThread;
  FSession->AtomicWrite([&] {
    nested = AssertionText([&] { FSession->CheckLocking(false); });
    // Another thread does not wait for the lock: it is refused.
    std::thread other([&] { fromThread = AssertionText([&] { FAdminSession->AtomicWrite([] {}); }); });
    other.join();
  });
  EXPECT_EQ(nested, "Неожиданное состояние блокировки: -1");
  EXPECT_EQ(fromThread, "Неожиданное состояние блокировки: -1");
  EXPECT_FALSE(FDomain->Lock()->Locked());
  EXPECT_EQ(Name(thing), "a");
}

TEST_F(Changes, ASessionGoingRevertsItsOpenHoldersAndRecordsOutliveTheirEntities) {
  TEntity* thing = Thing(5, "a");
  TEntity* doomed = Thing(6, "d");
  // The test uses a session of its own so that its destruction can be checked while the fixture's
  // sessions live on. Both of its holders are still open when it goes, and Name and Qty must be
  // reverted.
  auto session = std::make_unique<TUserSession>(FDomain.get(), FUser);
  TChangeHolder* first = session->Edit(nullptr);
  first->AtomicSetFieldValue(thing, "Name", "b");
  first->AtomicSetFieldValue(doomed, "Name", "e");
  TChangeHolder* second = session->Edit(first);
  second->AtomicSetFieldValue(thing, "Qty", 3);
  // Freed under the records' feet: they only see that it is gone.
  doomed->Delete(nullptr);
  Coll("Things")->RemoveEntity(doomed);
  // The record of the freed entity answers null rather than the entity.
  EXPECT_EQ(first->GetChanged(1), nullptr);
  session.reset();
  EXPECT_EQ(Name(thing), "a");
  EXPECT_EQ(thing->GetFieldValue("Qty"), Variant(0));
  EXPECT_FALSE(FDomain->Lock()->Locked());
}

TEST_F(Changes, AQueuedReactionOfAFreedEntityIsSkipped) {
  TEntity* fund = Stored("Funds", 3, "Fund");
  TEntity* report = Stored("Reports", 4, "Report");
  report->_SetFieldEntity(nullptr, "Fund", fund);
  DeskReactions().clear();
  ASSERT_TRUE(Modify([&](TChangeHolder* AHolder) {
    AHolder->SetFieldValue(fund, "Name", "F1");
    // One reaction is queued for the report. Deleting the report and removing it from its
    // collection before release makes that reaction skipped.
    EXPECT_EQ(AHolder->QueuedCalculations(), 1);
    report->Delete(nullptr);
    Coll("Reports")->RemoveEntity(report);
    return true;
  }));
  EXPECT_TRUE(DeskReactions().isEmpty());
}

TEST_F(Changes, RemovingFromACollectionListStoresTheDeletionAtOnce) {
  TEntity* thing = Thing(5, "a");
  FStorage->Row("things", 5).Values.insert("name", "a");
  auto list = std::make_unique<TEntityList>(FDomain.get(), FSession.get());
  list->SetFiller(FDomain->Configuration()->DefinitionByName("Things"), "");
  // RemoveEntity with no holder, on a list filled from Things, stores the deletion at once. The
  // row, the collection entry and the list item are gone, and one log action is written.
  list->_Add(thing);
  list->RemoveEntity(nullptr, thing);
  EXPECT_FALSE(Table("things").contains(5));
  EXPECT_EQ(Coll("Things")->EntityByID(5), nullptr);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(Table("sys_log_actions").size(), 1);
}

TEST(Reactions, ChainsAreSplitTrimmedAndFoundWithoutRegardToCase) {
  TReactions reactions;
  int runs = 0;
  // The chain "A; B.C ;" registers under "A" and "B.C". Lookups ignore case but not a leading
  // space, and the empty piece after the last ";" matches nothing.
  reactions.RegisterReaction("A; B.C ;", [&runs](TUserSession*, TChangeHolder*, TEntity*, TEntity*) { ++runs; });
  struct TCase {
    const char* Chain;
    bool Found;
  };
  const TCase cases[] = {{"A", true}, {"b.c", true}, {"B.C", true}, {" B.C", false}, {"", false}, {"C", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Chain);
    const std::vector<TReactionRef>* found = reactions.FindReactions(c.Chain);
    EXPECT_EQ(found != nullptr, c.Found);
    if (found) {
      EXPECT_EQ(found->size(), 1u);
    }
  }
  EXPECT_EQ(reactions.AllReactions().size(), 1u);
  // Registering the same reference again adds no second entry.
  reactions.RegisterReaction(reactions.AllReactions().front());  // the same registration again
  EXPECT_EQ(reactions.AllReactions().size(), 1u);
}
