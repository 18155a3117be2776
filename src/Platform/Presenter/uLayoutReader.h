#pragma once

#include <QString>
#include <memory>

#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uException.h"

// A layout text that cannot be read. The message names the source and the
// line: "<source>", line <n>: <reason>.
class EParserError : public Exception {
 public:
  EParserError(const QString& ASourceName, int ALine, const QString& AReason);
  const QString& SourceName() const { return FSourceName; }
  int Line() const { return FLine; }
  const QString& Reason() const { return FReason; }

 private:
  QString FSourceName;
  int FLine;
  QString FReason;
};

// Blocks, lists and collections nest at most this deep.
constexpr int cMaxLayoutDepth = 64;
// A layout file larger than this is refused unread.
constexpr qint64 cMaxLayoutFileSize = 16 * 1024 * 1024;

// Reads a ".dfm" text into a tree (syntax only: any class name is taken).
// ASourceName names the text in errors. Raises EParserError.
std::unique_ptr<TUILayout> ParseLayout(const QString& AText, const QString& ASourceName = QString());

// Every block below the root must be of a design class the builder knows
// (DesignClassKind); the root's own class is not looked at. Raises
// EParserError "Class <name> not found" at the block's line.
void CheckDesignClasses(const TUILayout& ARoot);

// Reads a layout file whole (the "ANSI" file rule: byte-order mark, else
// UTF-8, else Windows-1251), parses it and checks its classes, so a file that
// fails leaves nothing half-read. EInOutError when the file cannot be read or
// is too large; EParserError for its content.
std::unique_ptr<TUILayout> ReadLayoutFile(const QString& AFileName);
