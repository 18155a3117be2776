// The system part every configuration begins with, compared with its golden
// text: identifiers, names, storage names and the order of fields are stored
// data, so any change of them shows here first. CORVALIS_UPDATE_GOLDEN=1
// rewrites the golden file from what the script declares.
#include <gtest/gtest.h>

#include "TestDesk.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "support/ConfigurationDump.h"

TEST_F(TConfigTest, TheSystemPartIsDeclaredAsItsGoldenTextSays) {
  // A configuration with nothing of its own declares the system part alone.
  RegisterDeclaringScript("Bare", nullptr);
  auto configurations = InitConfigurations();
  ExpectGoldenText(DumpConfiguration(configurations->GetByName("Bare")), QStringLiteral(GOLDEN_DIR "/system_part.txt"));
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
