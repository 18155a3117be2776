#pragma once

// The cover text of a report: a template whose "{NAME}" parameters are
// replaced by values of the report, its fund and the constants.

#include <QString>
#include <functional>

#include "src/Platform/uVariant.h"

// The fund's own template when the report has a fund and that template is not
// empty; otherwise the constants' template.
QString CoverTextTemplate(bool AHasFund, const QString& AFundTemplate, const QString& AConstantTemplate);

// Replaces each "{NAME}" of ATemplate by AParamValue(NAME), blanks around the
// name ignored. An opening brace without a closing one drops the rest of the
// template.
QString ExpandCoverText(const QString& ATemplate, const std::function<QString(const QString& AName)>& AParamValue);

// What the text parameters are made of.
struct TCoverTextValues {
  QString ReporterName;   // the constant ReporterName
  QString FormNumber;     // the constant ReportFormNumber
  TDateTime Now;          // the local clock
  bool IsReport = false;  // the record is a report; only reports have FILE_DATE and FUND
  TDateTime FileDate;
  bool HasFund = false;
  QString FundFullName;
  QString FundDisplayName;
};

// The value of the parameter AName (exact case): REPORTER, FORM_NUMBER, DATE,
// DATETIME, and for reports FILE_DATE and FUND. False for any other name, whose
// value is then the caller's to find.
bool CoverTextParamValue(const TCoverTextValues& AValues, const QString& AName, QString& AValue);
