#pragma once

#include <QByteArray>
#include <QString>

#include "src/Platform/Configuration/uDefinition.h"

// A value a report prints: the value, its kind and, for an enumeration or
// flag value, the enumeration's name.
struct TReportValue {
  Variant Value = Variant(QString());
  TFieldKind FieldKind = fkString;
  QString Extra;
};

// What the script asks of one run of a report; the report engine implements it.
class TAbstractReportData {
 public:
  virtual ~TAbstractReportData() = default;
  // The report definition's name, "Templated" for an RTF template.
  virtual QString ReportName() const = 0;
};

// A text template with "$$name$$" placeholders filled from one record. The
// declaration part: the template is read when the report is made.
class TRTFReport {
 public:
  // AFileName is the template's full path; a missing file gives no content.
  TRTFReport(TDefinition* AOwner, const QString& AFileName);
  TDefinition* Owner() const { return FOwner; }
  // The file name without folder and extension.
  const QString& ReportName() const { return FReportName; }
  const QString& _Caption() const { return FCaption; }
  // Owner name + ".rep" + the file name with its extension.
  const QString& FullName() const { return FFullName; }
  const QString& FileName() const { return FFileName; }
  const QString& Content() const { return FContent; }
  // The template as edited in memory, until Save writes it.
  void SetContent(const QString& AContent) { FContent = AContent; }
  // Writes the content back to its file, in the code page it was read in
  // when every character fits, else UTF-8. Raises EInOutError when the file
  // cannot be replaced; the old one then stays whole.
  void Save() const;
  // The owner was removed while others still share the template.
  void ForgetOwner(const TDefinition* AOwner) {
    if (FOwner == AOwner) FOwner = nullptr;
  }

 private:
  TDefinition* FOwner;  // not owned; none once the owner was removed
  QString FReportName;
  QString FFullName;
  QString FCaption;
  QString FFileName;
  QString FContent;
  bool FAnsi = false;  // read as Windows-1251
};

// A banded report on a definition; its fields are its input parameters. The
// declaration part: the template's bytes are looked up through the
// configuration (an ancestor configuration may supply them).
class TSysReport : public TDefinition {
 public:
  TSysReport(TDefinition* AOwner, const QString& AReportName, const QString& ACaption, const QString& AFileName,
             const QString& AOutputFileMask);
  TDefinition* Owner() const { return FOwner; }
  const QString& FileName() const { return FFileName; }
  // Empty when the template was not found.
  const QByteArray& Content() const { return FContent; }
  bool HasContent() const { return !FContent.isNull(); }
  const QString& OutputFileMask() const { return FOutputFileMask; }
  // The owner was removed while others still share the report.
  void ForgetOwner(const TDefinition* AOwner) {
    if (FOwner == AOwner) FOwner = nullptr;
  }

 private:
  TDefinition* FOwner;  // not owned; none once the owner was removed
  QString FFileName;
  QByteArray FContent;
  QString FOutputFileMask;
};
