#pragma once

#include <QString>
#include <memory>

#include "src/Platform/uIcons.h"
#include "src/Platform/uRegistry.h"

class TPlatformContext;

// A visual style: a lower-case name, its style sheet file name (kept, read
// by nothing) and the icon store with the system images.
class TStyle {
 public:
  TStyle(const QString& AName, const QString& AFileName) : FName(AName.toLower()), FFileName(AFileName) {}
  TStyle(const TStyle&) = delete;
  TStyle& operator=(const TStyle&) = delete;
  const QString& Name() const { return FName; }
  const QString& FileName() const { return FFileName; }
  const QString& StyleSheet() const { return FFileName; }
  TIcons* Icons() const { return FIcons.get(); }

 private:
  QString FName;
  QString FFileName;
  std::unique_ptr<TIcons> FIcons = std::make_unique<TIcons>();
};

// The platform's styles, found by name without regard to case.
class TStyles : public TRegistry<TStyle> {
 public:
  explicit TStyles(TPlatformContext* APlatform) : FPlatform(APlatform) {}
  // "Style [name] already exists" for a name already registered.
  TStyle* AddStyle(const QString& AName, const QString& AFileName);
  TStyle* GetByName(const QString& AName) const { return ObjectByName(AName); }
  TStyle* Items(int AIndex) const { return (*this)[AIndex]; }
  // Every style loads its icons from StylesDir + its name; a style without
  // a folder keeps an empty store.
  void Init();
  TPlatformContext* Platform() const { return FPlatform; }

 private:
  TPlatformContext* FPlatform;  // not owned
};
