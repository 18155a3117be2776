#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "src/GUI/InteractorForm.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class TRTFReport;
class TReportParamList;

// A piece of text between two "$$" markers of a report template. Positions
// are 1-based character indices in the template's content.
class TReportParameter {
 public:
  TReportParameter(TReportParamList* AOwner, int APosition, const QString& AParamName);
  const QString& ParamName() const { return FParamName; }
  void SetParamName(const QString& AParamName) { FParamName = AParamName; }
  const QString& InitialParamName() const { return FInitialParamName; }
  int Position() const { return FPosition; }
  void SetPosition(int APosition) { FPosition = APosition; }
  // Length of the text in the content (of the initial text).
  int ParamLength() const { return FLength; }
  bool Changed() const { return FParamName != FInitialParamName; }
  // A text that keeps the markers around it intact: no "$$" inside and no
  // "$" at its end (it would run into the closing marker).
  bool CanApply() const;
  void Cancel() { FParamName = FInitialParamName; }
  // The edited text is in the content now: later parameters move by the
  // change of length.
  void Save();

 private:
  TReportParamList* FOwner;  // the list that holds it
  QString FInitialParamName;
  QString FParamName;
  int FLength;
  int FPosition;
};

class TReportParamList {
 public:
  TReportParamList() = default;
  TReportParamList(const TReportParamList&) = delete;
  TReportParamList& operator=(const TReportParamList&) = delete;
  void Clear() { FList.clear(); }
  TReportParameter* AddReportParameter(const QString& AParamName, int APosition);
  // The parameters of the content, in order. An unpaired "$$" raises the
  // assertion "Wrong report template!" and leaves the list empty.
  void ExtractParameters(const QString& AReportContent);
  int Count() const { return static_cast<int>(FList.size()); }
  TReportParameter* GetReportParameter(int AIndex) const { return FList[static_cast<size_t>(AIndex)].get(); }
  // Every parameter after APosition moves by AShift.
  void RecalcPosition(int APosition, int AShift);
  const QString& ReportContent() const { return FReportContent; }

 private:
  std::vector<std::unique_ptr<TReportParameter>> FList;
  QString FReportContent;
};

// The content with the parameter's text replaced by AText; without a
// parameter the content as it is.
QString ComposeReportContent(const QString& AContent, const TReportParameter* AParameter, const QString& AText);
// An RTF text as HTML for display: text, paragraphs, bold, code-page and
// Unicode characters; everything else is dropped.
QString RtfToHtml(const QString& ARtf);

// The report template window: the RTF templates of the configuration, their
// parameters and the edit of a parameter's text.
class TReportConfigureFm : public TInteractorForm {
 public:
  explicit TReportConfigureFm(QWidget* AParent = nullptr);
  ~TReportConfigureFm() override;
  void Init(TAbstractInteractor* AInteractor);

  // Handlers.
  void LoadReport();
  void SaveReport();
  void SelectParameter();
  void ParameterTextChanged();
  void UpdateActions();
  void ApplyParameter();
  void CancelParameter();

  TRTFReport* CurrentReport() const { return FCurrentReport; }
  TReportParameter* CurrentParam() const { return FCurrentParam; }
  TReportParamList* ReportParameters() const { return FReportParameters.get(); }

  QTextEdit* redtTemplate = nullptr;
  QComboBox* cbxTemplates = nullptr;
  QPushButton* btnLoadReport = nullptr;
  QPushButton* btnSaveReport = nullptr;
  QListWidget* lbxReportParameters = nullptr;
  QGroupBox* gbxReportParamSettings = nullptr;
  QLabel* lblParameter = nullptr;
  QPlainTextEdit* mmParameter = nullptr;
  QLabel* lblPosition = nullptr;
  QLineEdit* edtPosition = nullptr;
  QLabel* lblLength = nullptr;
  QLineEdit* edtLength = nullptr;
  QAction* actApply = nullptr;
  QAction* actCancel = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void FillTemplates();
  void ShowTemplate();
  void ShowParameter();
  void ShowError(const QString& AText);

  TRTFReport* FCurrentReport = nullptr;  // not owned
  std::unique_ptr<TReportParamList> FReportParameters;
  TReportParameter* FCurrentParam = nullptr;  // owned by the list
  bool FFilling = false;
};
