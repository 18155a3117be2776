// The script registry and the declaration hooks.
#include <gtest/gtest.h>

#include "TestDesk.h"
#include "src/Platform/Configuration/uDefinition.h"

namespace {

// A function-local static, so the log outlives each test. The hooks test clears it before it
// records anything.
QStringList& HookLog() {
  static QStringList log;
  return log;
}

// Each overridden hook appends its name to HookLog, so the test can check both the order of calls
// and what each hook saw.
class TRecordingScript : public TScript {
 public:
  explicit TRecordingScript(TConfiguration* AConfiguration) : TScript(AConfiguration) { HookLog() << "constructor"; }

 protected:
  void DoInit() override {
    HookLog() << "DoInit";
    // FAppTitle becomes the configuration's caption. FVersion stays on the script until Init, when
    // the configuration takes the value left by the last hook.
    FAppTitle = "Запись";
    FVersion = "0.26";
  }
  void DoCreateDefinitions() override {
    HookLog() << "DoCreateDefinitions";
    // ccReadOnly here gives the Base definition the vsReadOnly UI state checked later.
    AddDefinition(101, "Base", "", "База", "", ccReadOnly | ccEnvSpecific, clkLibrary);
    // The script's AddDefinition sets caption, empty value and flags itself.
    TDefinition* child = AddDefinition(102, "Child", "Base", "Дочерний", "< нет >", ccLazyLoad, clkLibrary);
    // Logs the flags and UI state right after creation: the test expects ccLazyLoad with
    // vsFullAccess.
    HookLog() << QString::number(child->Flags()) + "/" + QString::number(child->UIState());
  }
  void DoFinishConfiguration() override {
    // The lower-case "child" finds "Child", and finding it shows that every definition exists
    // before the finishing hook runs.
    HookLog() << "DoFinishConfiguration:" + QString(DefinitionByName("child") ? "child" : "none");
    FVersion = "0.27";
  }
};

}  // namespace

// The registry keeps registration order and both case variants of "Recorder", but ScriptExists
// ignores case and needs the whole name.
TEST_F(TConfigTest, RegistryKeepsOrderAndDuplicatesAndComparesWithoutCase) {
  EXPECT_TRUE(TScript::GetRegisteredScripts().isEmpty());
  RegisterTestDesk();
  TScript::RegisterScript<TRecordingScript>("Recorder");
  TScript::RegisterScript<TRecordingScript>("recorder");
  EXPECT_EQ(TScript::GetRegisteredScripts(), QStringList({"TestDesk", "Recorder", "recorder"}));
  EXPECT_TRUE(TScript::ScriptExists("TESTDESK"));
  EXPECT_FALSE(TScript::ScriptExists("Test"));
  TScript::ClearScripts();
  EXPECT_FALSE(TScript::ScriptExists("TestDesk"));
}

TEST_F(TConfigTest, HooksRunInOrderAndTheVersionIsTheScripts) {
  HookLog().clear();
  TScript::RegisterScript<TRecordingScript>("Recorder");
  TConfigurations configurations(nullptr);
  TConfiguration* config = configurations.AddConfiguration("Recorder");
  // The script exists and has initialised before anything is declared.
  EXPECT_EQ(HookLog(), QStringList({"constructor", "DoInit"}));
  EXPECT_EQ(config->_Caption(), "Запись");
  EXPECT_EQ(config->Version(), "");
  EXPECT_EQ(config->Script()->Version(), "0.26");

  config->Init();
  EXPECT_EQ(HookLog(), QStringList({"constructor", "DoInit", "DoCreateDefinitions",
                                    QString::number(ccLazyLoad) + "/" + QString::number(vsFullAccess),
                                    "DoFinishConfiguration:child"}));
  EXPECT_EQ(config->Version(), "0.27");
  TDefinition* child = config->DefinitionByName("Child");
  EXPECT_EQ(child->_Caption(), "Дочерний");
  EXPECT_EQ(child->_EmptyValue(), "< нет >");
  EXPECT_EQ(config->DefinitionByName("Base")->UIState(), vsReadOnly);
  // The system part comes first: the catalogue is the root.
  EXPECT_EQ(config->RootDefinition(), config->DefinitionByName("SysDefinitions"));
}

TEST_F(TConfigTest, TheTestDeskFinishesAfterEveryDefinitionExists) {
  RegisterTestDesk();
  auto configurations = InitConfigurations();
  EXPECT_EQ(configurations->GetByName("testdesk")->DefinitionByName("Folders")->OrderNum(), 9);
}
