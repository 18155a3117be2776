#pragma once

// What every test desk sets up the same way: process-wide folders and format
// settings put back afterwards, a temp folder holding the configurations and
// domains, an empty script registry at both ends, and the configuration
// registry initialised from the scripts a desk registered.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "src/Platform/Script/uScript.h"
#include "support/DeskSetup.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

class TDeskFixture : public ::testing::Test {
 protected:
  // Starts with no scripts registered; the desk registers its own after.
  void SetUp() override { TScript::ClearScripts(); }
  // Frees the configurations (a desk frees its domain before) and the scripts.
  void TearDown() override {
    FConfiguration = nullptr;
    FConfigurations.reset();
    TScript::ClearScripts();
  }
  void UseTempFolders() { UseDeskFolders(FTemp.Path()); }
  // Initialises the registry and finds the named configuration in it; a
  // missing one fails the test.
  void OpenConfiguration(const QString& AName) {
    FConfigurations = InitDeskConfigurations();
    FConfiguration = FConfigurations->GetByName(AName);
    ASSERT_NE(FConfiguration, nullptr) << AName.toStdString();
  }

  TPathsGuard FPathsGuard;
  TFormatSettingsGuard FFormatGuard;
  TTempFolder FTemp;
  std::unique_ptr<TConfigurations> FConfigurations;
  TConfiguration* FConfiguration = nullptr;  // owned by FConfigurations
};
