#pragma once

// The set-up every test desk shares that needs no test framework (the probe
// programs use it too).

#include <QString>
#include <memory>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/uPaths.h"

// Configurations and domains in "<ARoot>/solutions/", user data in
// "<ARoot>/data".
inline void UseDeskFolders(const QString& ARoot) {
  ConfigurationsDir = DomainsDir = ARoot + QStringLiteral("/solutions/");
  LocalAppDataDir = ARoot + QStringLiteral("/data");
}

// A configuration registry initialised from the registered scripts.
inline std::unique_ptr<TConfigurations> InitDeskConfigurations() {
  auto configurations = std::make_unique<TConfigurations>(nullptr);
  configurations->Init();
  return configurations;
}
