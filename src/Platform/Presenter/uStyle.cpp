/*
 * Registers styles under lower-cased names and loads each style's icons from the styles folder
 * named after it.
 */
#include "src/Platform/Presenter/uStyle.h"

#include "src/Platform/uException.h"
#include "src/Platform/uPaths.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uStyle";

TStyle* TStyles::AddStyle(const QString& AName, const QString& AFileName) {
  // Lower-casing first makes "Dark" and "dark" one name, so the second fails the assertion.
  const QString name = AName.toLower();
  TV_ASSERT(!Contains(name), QStringLiteral("Style [") + name + QStringLiteral("] already exists"));
  return Add(name, std::make_unique<TStyle>(name, AFileName));
}

void TStyles::Init() {
  for (TStyle* style : *this) style->Icons()->Load(StylesDir + style->Name());
}
