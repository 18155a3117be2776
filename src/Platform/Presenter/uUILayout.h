#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "src/Platform/uVariant.h"

// The tree of a layout: the design controls of a ".dfm" text with their
// properties, as read from a configuration's layout file or dumped from an
// area tree. Values keep their written form (hex integers, set members, item
// collections), so a tree written back reads as the same tree; a tree read
// from a text also keeps every value as it was spelt there, and the text's
// line ends, so a form file prints back to its exact bytes.

enum TLayoutValueKind {
  lvInteger,
  lvFloat,
  lvString,
  lvIdent,       // True, False, enumeration members, component references (dotted: dmMain.actSave)
  lvSet,         // [a, b]
  lvList,        // ( value value )
  lvCollection,  // < item ... end >
  lvBinary,      // { hex }
};

struct TLayoutParam;
class TLayoutValueReader;

// One item of a collection value: its own properties, and the order index
// written as "item [n]" (-1 when not given).
struct TLayoutItem {
  int Index = -1;
  std::vector<TLayoutParam> Params;
};

class TLayoutValue {
 public:
  TLayoutValue() = default;  // the integer 0
  // AHexDigits > 0 writes the value back as "$" and that many digits at least.
  static TLayoutValue Integer(int64_t AValue, int AHexDigits = 0);
  // ASuffix: 0, or one of "s", "c", "d", "f" (single, currency, date, float).
  static TLayoutValue Float(double AValue, char ASuffix = 0);
  static TLayoutValue String(const QString& AText);
  static TLayoutValue Ident(const QString& AName);
  static TLayoutValue Boolean(bool AValue);  // the identifier True or False
  static TLayoutValue Set(const QStringList& AMembers);
  static TLayoutValue List(std::vector<TLayoutValue> AItems);
  static TLayoutValue Collection(std::vector<TLayoutItem> AItems);
  static TLayoutValue Binary(const QByteArray& AData);

  TLayoutValueKind Kind() const { return FKind; }
  int64_t IntegerValue() const { return FInteger; }
  int HexDigits() const { return FHexDigits; }
  double FloatValue() const { return FFloat; }
  char FloatSuffix() const { return FSuffix; }
  // The text of a string, or the name of an identifier.
  const QString& Text() const { return FText; }
  const QStringList& Members() const { return FMembers; }
  const std::vector<TLayoutValue>& Items() const { return FItems; }
  const std::vector<TLayoutItem>& CollectionItems() const { return FCollection; }
  const QByteArray& Data() const { return FData; }
  // The text after the property's "=" as it was read (blanks and line breaks
  // before the value included); empty for a value made in code. Only the
  // reader sets it, so it is always well-formed layout text.
  const QString& WrittenForm() const { return FWritten; }

  bool IsTrue() const;   // the identifier True, any case
  bool IsFalse() const;  // the identifier False, any case
  // Integers, floats and strings as themselves, True and False as Booleans,
  // other identifiers as their name; sets, lists, collections and binary data
  // are Unassigned.
  Variant AsVariant() const;

  // Equal values, however they were spelt.
  friend bool operator==(const TLayoutValue& A, const TLayoutValue& B);

 private:
  friend class TLayoutValueReader;

  TLayoutValueKind FKind = lvInteger;
  int64_t FInteger = 0;
  int FHexDigits = 0;
  double FFloat = 0;
  char FSuffix = 0;
  QString FText;
  QStringList FMembers;
  std::vector<TLayoutValue> FItems;
  std::vector<TLayoutItem> FCollection;
  QByteArray FData;
  QString FWritten;
};

// A property: a name, dotted for a property of a nested object (Font.Name).
struct TLayoutParam {
  QString Name;
  TLayoutValue Value;
  int Line = 0;  // where it was read; 0 when built in code
};

bool operator==(const TLayoutItem& A, const TLayoutItem& B);
bool operator==(const TLayoutParam& A, const TLayoutParam& B);

// How a component block is opened: "object", "inherited" or "inline".
enum TLayoutObjectKind { lokObject, lokInherited, lokInline };

class TUILayout {
 public:
  // A root node; children are made with AddChild.
  TUILayout() = default;
  TUILayout(const TUILayout&) = delete;
  TUILayout& operator=(const TUILayout&) = delete;

  // The component name (may be empty: "object TPanel") and its class.
  const QString& Name() const { return FName; }
  void SetName(const QString& AName) { FName = AName; }
  const QString& Type() const { return FType; }
  void SetType(const QString& AType) { FType = AType; }
  TLayoutObjectKind ObjectKind() const { return FObjectKind; }
  void SetObjectKind(TLayoutObjectKind AKind) { FObjectKind = AKind; }
  // The order index written as "[n]" after the class (-1 when not given).
  int Index() const { return FIndex; }
  void SetIndex(int AIndex) { FIndex = AIndex; }

  TUILayout* Parent() const { return FParent; }
  int Level() const { return FLevel; }  // depth, the root is 0
  int Line() const { return FLine; }    // line of the block's header; 0 when built in code
  void SetLine(int ALine) { FLine = ALine; }
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t ATag) { FTag = ATag; }
  // The file (or other source) the tree was read from, kept by the root.
  QString SourceName() const;
  void SetSourceName(const QString& AName) { FSourceName = AName; }

  const std::vector<TLayoutParam>& Params() const { return FParams; }
  // Appends; a repeated name is kept as written (the last one wins on reading).
  void AddParam(const QString& AName, const TLayoutValue& AValue, int ALine = 0);
  // The last property of that name, ignoring case; null when absent.
  const TLayoutValue* FindParam(const QString& AName) const;
  // Typed reads with a default for an absent property or one of another kind.
  QString ParamString(const QString& AName, const QString& ADefault = QString()) const;
  int64_t ParamInteger(const QString& AName, int64_t ADefault = 0) const;
  bool ParamBoolean(const QString& AName, bool ADefault = false) const;
  QString ParamIdent(const QString& AName, const QString& ADefault = QString()) const;

  int ChildCount() const { return static_cast<int>(FChildLayouts.size()); }
  TUILayout* Child(int AIndex) const { return FChildLayouts.at(static_cast<size_t>(AIndex)).get(); }
  TUILayout* AddChild(const QString& AName, const QString& AType);
  // The first descendant (depth first, the node itself included) of that name, ignoring case.
  TUILayout* FindByName(const QString& AName);

  // The line end the root's text is written with: "\n" (the default) or
  // "\r\n"; and whether the text ends with one.
  const QString& LineBreak() const { return FLineBreak; }
  void SetLineBreak(const QString& ABreak);
  bool FinalLineBreak() const { return FFinalLineBreak; }
  void SetFinalLineBreak(bool AValue) { FFinalLineBreak = AValue; }

  // The ".dfm" text of the tree: two blanks of indent per level, the root's
  // line ends. A value read from a text is written as it was spelt there.
  // Names must be identifiers (EAssertionFailed otherwise), so no value made
  // in code can forge structure: line breaks and quotes in strings are
  // written as codes.
  QString ToText() const;

 private:
  TUILayout* FParent = nullptr;
  std::vector<std::unique_ptr<TUILayout>> FChildLayouts;
  std::vector<TLayoutParam> FParams;
  QString FName = QStringLiteral("emptyname");
  QString FType = QStringLiteral("emptytype");
  TLayoutObjectKind FObjectKind = lokObject;
  int FIndex = -1;
  int FLevel = 0;
  int FLine = 0;
  int64_t FTag = 0;
  QString FSourceName;
  QString FLineBreak = QStringLiteral("\n");
  bool FFinalLineBreak = true;
};

// Same names, classes, kinds, properties (in order) and children; lines,
// tags and source names are not compared.
bool SameLayout(const TUILayout& A, const TUILayout& B);

// Writes the tree as UTF-8 without a byte-order mark, replacing the file
// atomically; false when the file cannot be written.
bool WriteLayoutFile(const TUILayout& ALayout, const QString& AFileName);

// Design classes a layout may use, by what the builder does with them.
enum TDesignClassKind {
  dcUnknown,
  dcFrame,     // TFrame: a layout's own root
  dcMenu,      // TMainMenu, TPopupMenu
  dcMenuItem,  // TMenuItem
  dcGraphic,   // non-windowed: TLabel, TImage, TBevel, TSplitter, TToolButton
  dcWindowed,  // TPanel, TPageControl, TTabSheet, TToolBar, TBitBtn, TScrollBox
};
// Ignores case, as class lookup of the form reader does.
TDesignClassKind DesignClassKind(const QString& AClassName);

bool IsLayoutIdent(const QString& AText);
// Identifiers joined by single dots (Font.Style, dmMain.actSave).
bool IsDottedLayoutIdent(const QString& AText);

void PrintTo(const TUILayout& ALayout, std::ostream* AStream);
void PrintTo(const TLayoutValue& AValue, std::ostream* AStream);
