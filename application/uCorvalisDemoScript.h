#pragma once

#include "src/Platform/Script/uScript.h"

// The reporting desk's version, shown by "--version" as well.
inline constexpr const char* cCorvalisDemoVersion = "0.26";

// The reporting application's script. So far it only names the application:
// its configuration is the system part every configuration has.
class TCorvalisDemoScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  void DoInit() override;
};

// Registers the script under "CorvalisDemo" (the program does it before
// the platform runs).
void RegisterCorvalisDemoScript();
