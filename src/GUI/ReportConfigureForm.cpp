/*
 * Edits the named parameters of RTF report templates. FillTemplates lists every RTF report of the
 * configuration's library and document definitions. LoadReport splits the chosen template's
 * content into TReportParameter objects held by a TReportParamList, and Apply writes an edited
 * text back into the content with ComposeReportContent. Each parameter keeps the 1-based position
 * and length of its text in the content; after an apply, Save shifts later parameters by the
 * change in length so they still point at their text. FFilling is set while the form itself
 * changes the list box or the editor, so the handlers on those signals ignore such changes.
 */
#include "src/GUI/ReportConfigureForm.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/uException.h"
#include "src/Platform/uTextCodec.h"

static constexpr const char* cModulePath = "src/GUI/ReportConfigureForm";

// --- TReportParameter ---

TReportParameter::TReportParameter(TReportParamList* AOwner, int APosition, const QString& AParamName)
    : FOwner(AOwner),
      FInitialParamName(AParamName),
      FParamName(AParamName),
      FLength(static_cast<int>(AParamName.size())),
      FPosition(APosition) {}

// If the text "x$" were written into "$$x$$", the result "$$x$$$" would read back as the parameter
// "x" followed by a stray "$". A "$$" inside the text would close the parameter early and leave an
// unpaired marker.
bool TReportParameter::CanApply() const {
  return !FParamName.contains(QStringLiteral("$$")) && !FParamName.endsWith(QLatin1Char('$'));
}

// If the text is unchanged, nothing happens. Otherwise the new text becomes the initial one, so
// Changed turns false. This must run after the content was rewritten, since ComposeReportContent
// still needs the old length.
void TReportParameter::Save() {
  if (FParamName == FInitialParamName) return;
  const int length = static_cast<int>(FParamName.size());
  if (length != FLength) {
    // The shift is the change in length: replacing "x" with "abc" moves every later parameter by
    // +2.
    if (FOwner) FOwner->RecalcPosition(FPosition, length - FLength);
    FLength = length;
  }
  FInitialParamName = FParamName;
}

// --- TReportParamList ---

TReportParameter* TReportParamList::AddReportParameter(const QString& AParamName, int APosition) {
  // The list owns each parameter. The returned pointer, like those from GetReportParameter, stays
  // valid until the next Clear.
  FList.push_back(std::make_unique<TReportParameter>(this, APosition, AParamName));
  return FList.back().get();
}

// Scans pairs of markers from left to right, resuming after each closing marker, so the text
// between two pairs is plain text. For example, "$$a$$b$$c$$" yields "a" at position 3 and "c" at
// position 9.
void TReportParamList::ExtractParameters(const QString& AReportContent) {
  // The content is kept even when the scan fails.
  FReportContent = AReportContent;
  Clear();
  const QString marker = QStringLiteral("$$");
  qsizetype from = 0;
  while (true) {
    const qsizetype open = AReportContent.indexOf(marker, from);
    if (open < 0) break;
    const qsizetype close = AReportContent.indexOf(marker, open + 2);
    if (close < 0) {
      // No half of a template's parameters: the list is empty.
      Clear();
      TV_ASSERT(false, QStringLiteral("Wrong report template!"));
    }
    // open + 3 is the 1-based index of the first character after the opening marker. For
    // "ab$$x$$", open is 2 and "x" gets position 5.
    AddReportParameter(AReportContent.mid(open + 2, close - open - 2), static_cast<int>(open + 3));
    from = close + 2;
  }
}

// The comparison is strictly greater, so the edited parameter keeps its own position and only
// those after it in the content move.
void TReportParamList::RecalcPosition(int APosition, int AShift) {
  for (const auto& parameter : FList)
    if (parameter->Position() > APosition) parameter->SetPosition(parameter->Position() + AShift);
}

// Positions are 1-based, so the old text of ParamLength characters is cut out from index Position
// - 1. For example, content "ab$$x$$" at position 5 with length 1 and AText "yz" gives "ab$$yz$$".
// The clamp keeps left and mid inside the content when a position is out of range.
QString ComposeReportContent(const QString& AContent, const TReportParameter* AParameter, const QString& AText) {
  if (!AParameter) return AContent;
  const qsizetype start = std::clamp<qsizetype>(AParameter->Position() - 1, 0, AContent.size());
  return AContent.left(start) + AText + AContent.mid(start + AParameter->ParamLength());
}

// --- RTF for display ---

namespace {

// A group opened by one of these control words carries tables, pictures, headers or document data
// rather than body text, so the whole group is left out of the preview.
bool IsSkippedDestination(const QString& AWord) {
  static const QStringList words = {
      "fonttbl",   "colortbl",  "stylesheet",  "info",    "pict",    "object",    "header",
      "footer",    "headerl",   "headerr",     "footerl", "footerr", "listtable", "listoverridetable",
      "themedata", "datastore", "latentstyles"};
  return words.contains(AWord);
}

}  // namespace

QString RtfToHtml(const QString& ARtf) {
  struct TState {
    bool Skip = false;
    bool Bold = false;
    int UnicodeSkip = 1;
  };
  // '{' pushes the current state and '}' restores it, so a setting made inside a group ends with
  // the group.
  std::vector<TState> stack;
  TState state;
  QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
  // shownBold is the weight already written to the HTML. put writes a tag only when the wanted
  // weight differs at the moment text is emitted, so runs without text add no tags.
  bool shownBold = false;
  int skipChars = 0;
  const auto put = [&](const QString& AText) {
    if (state.Skip) return;
    if (skipChars > 0) {
      --skipChars;
      return;
    }
    if (state.Bold != shownBold) {
      html += state.Bold ? QStringLiteral("<b>") : QStringLiteral("</b>");
      shownBold = state.Bold;
    }
    html += AText.toHtmlEscaped();
  };
  const qsizetype size = ARtf.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = ARtf[i];
    if (c == QLatin1Char('{')) {
      // Deep nesting of hostile input costs memory only, no recursion.
      stack.push_back(state);
      skipChars = 0;
    } else if (c == QLatin1Char('}')) {
      // An unmatched '}' is ignored rather than popping an empty stack.
      if (!stack.empty()) {
        state = stack.back();
        stack.pop_back();
      }
      skipChars = 0;
    } else if (c == QLatin1Char('\\') && i + 1 < size) {
      const QChar next = ARtf[++i];
      // An escaped brace or backslash is literal text.
      if (next == QLatin1Char('\\') || next == QLatin1Char('{') || next == QLatin1Char('}')) {
        put(QString(next));
      } else if (next == QLatin1Char('\'') && i + 2 < size) {
        bool ok = false;
        // \'hh names one byte as two hex digits, which DecodeWin1251 turns into a character. i
        // moves past both digits even when they are not hex, and then nothing is put.
        const int code = ARtf.mid(i + 1, 2).toInt(&ok, 16);
        i += 2;
        if (ok) put(DecodeWin1251(QByteArray(1, static_cast<char>(code))));
      } else if (next == QLatin1Char('*')) {
        // \* marks the group as an optional destination, so its content is hidden.
        state.Skip = true;
      } else if (next == QLatin1Char('~')) {
        // \~ becomes a no-break space (U+00A0), and \_ below becomes a plain hyphen.
        put(QString(QChar(0xA0)));
      } else if (next == QLatin1Char('_')) {
        put(QStringLiteral("-"));
      } else if (next.isLetter() && next.unicode() < 128) {
        // A control word is a run of ASCII letters, then an optional '-' and digits, with at most
        // ten characters after the letters. A value outside int makes toInt fail, so the word then
        // counts as having no number.
        qsizetype end = i;
        while (end < size && ARtf[end].unicode() < 128 && ARtf[end].isLetter()) ++end;
        const QString word = ARtf.mid(i, end - i);
        qsizetype numberEnd = end;
        if (numberEnd < size && ARtf[numberEnd] == QLatin1Char('-')) ++numberEnd;
        while (numberEnd < size && ARtf[numberEnd].isDigit() && numberEnd - end < 10) ++numberEnd;
        bool hasNumber = false;
        const int number = ARtf.mid(end, numberEnd - end).toInt(&hasNumber);
        // One space after the word is its delimiter and is consumed. Otherwise i steps back so
        // that the loop's ++i lands on the character right after the word.
        i = numberEnd;
        if (i < size && ARtf[i] == QLatin1Char(' ')) {
          // The delimiter belongs to the control word.
        } else {
          --i;
        }
        if (word == QLatin1String("par") || word == QLatin1String("line")) {
          put(QStringLiteral("\n"));
        } else if (word == QLatin1String("tab")) {
          put(QStringLiteral("\t"));
        } else if (word == QLatin1String("b")) {
          // \b and any nonzero \bN turn bold on, and \b0 turns it off.
          state.Bold = !hasNumber || number != 0;
        } else if (word == QLatin1String("plain")) {
          state.Bold = false;
        } else if (word == QLatin1String("uc") && hasNumber) {
          // The fallback count is limited to the range 0 to 4.
          state.UnicodeSkip = qBound(0, number, 4);
        } else if (word == QLatin1String("u") && hasNumber) {
          const int code = number < 0 ? number + 65536 : number;
          if (code > 0 && code < 65536) put(QString(QChar(static_cast<char16_t>(code))));
          skipChars = state.UnicodeSkip;
        } else if (IsSkippedDestination(word)) {
          state.Skip = true;
        }
      }
    } else if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
      // Raw line breaks in RTF source are only formatting; paragraphs come from \par and \line.
      put(QString(c));
    }
  }
  // This closes a bold run that is still open at the end.
  if (shownBold) html += QStringLiteral("</b>");
  return html + QStringLiteral("</div>");
}

// --- TReportConfigureFm ---

TReportConfigureFm::TReportConfigureFm(QWidget* AParent)
    : TInteractorForm(AParent), FReportParameters(std::make_unique<TReportParamList>()) {
  setObjectName(QStringLiteral("ReportConfigureFm"));
  setWindowTitle(QStringLiteral("Настройка шаблонов отчетов"));
  setSizeGripEnabled(true);
  redtTemplate = new QTextEdit(this);
  redtTemplate->setObjectName(QStringLiteral("redtTemplate"));
  // The template view is a preview only; parameter texts are edited in mmParameter.
  redtTemplate->setReadOnly(true);
  redtTemplate->setLineWrapMode(QTextEdit::NoWrap);
  redtTemplate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  redtTemplate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  cbxTemplates = new QComboBox(this);
  cbxTemplates->setObjectName(QStringLiteral("cbxTemplates"));
  btnLoadReport = new QPushButton(QStringLiteral("Load"), this);
  btnLoadReport->setObjectName(QStringLiteral("btnLoadReport"));
  btnSaveReport = new QPushButton(QStringLiteral("Save"), this);
  btnSaveReport->setObjectName(QStringLiteral("btnSaveReport"));
  lbxReportParameters = new QListWidget(this);
  lbxReportParameters->setObjectName(QStringLiteral("lbxReportParameters"));
  gbxReportParamSettings = new QGroupBox(QStringLiteral(" Настройки параметра отчета "), this);
  gbxReportParamSettings->setObjectName(QStringLiteral("gbxReportParamSettings"));
  lblParameter = new QLabel(QStringLiteral("Наименование:"), gbxReportParamSettings);
  lblParameter->setObjectName(QStringLiteral("lblParameter"));
  mmParameter = new QPlainTextEdit(gbxReportParamSettings);
  mmParameter->setObjectName(QStringLiteral("mmParameter"));
  mmParameter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lblPosition = new QLabel(QStringLiteral("Позиция в документе:"), gbxReportParamSettings);
  lblPosition->setObjectName(QStringLiteral("lblPosition"));
  edtPosition = new QLineEdit(gbxReportParamSettings);
  edtPosition->setObjectName(QStringLiteral("edtPosition"));
  edtPosition->setReadOnly(true);
  lblLength = new QLabel(QStringLiteral("Длина:"), gbxReportParamSettings);
  lblLength->setObjectName(QStringLiteral("lblLength"));
  edtLength = new QLineEdit(gbxReportParamSettings);
  edtLength->setObjectName(QStringLiteral("edtLength"));
  edtLength->setReadOnly(true);
  actApply = new QAction(QStringLiteral("Применить"), this);
  actApply->setObjectName(QStringLiteral("actApply"));
  actCancel = new QAction(QStringLiteral("Отмена"), this);
  actCancel->setObjectName(QStringLiteral("actCancel"));
  btnApply = new QPushButton(actApply->text(), gbxReportParamSettings);
  btnApply->setObjectName(QStringLiteral("btnApply"));
  btnCancel = new QPushButton(actCancel->text(), gbxReportParamSettings);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // The buttons follow their actions.
  const auto follow = [](QPushButton* AButton, QAction* AAction) {
    QObject::connect(AButton, &QPushButton::clicked, AAction, &QAction::trigger);
    // changed also fires on text changes, so the captions Init translates reach the buttons too.
    QObject::connect(AAction, &QAction::changed, AButton, [AButton, AAction] {
      AButton->setText(AAction->text());
      AButton->setEnabled(AAction->isEnabled());
    });
  };
  follow(btnApply, actApply);
  follow(btnCancel, actCancel);

  auto* editor = new QGridLayout(gbxReportParamSettings);
  editor->addWidget(lblParameter, 0, 0, 1, 2);
  editor->addWidget(mmParameter, 1, 0, 1, 2);
  editor->addWidget(lblPosition, 2, 0);
  editor->addWidget(edtPosition, 2, 1);
  editor->addWidget(lblLength, 3, 0);
  editor->addWidget(edtLength, 3, 1);
  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  actions->addWidget(btnApply);
  actions->addWidget(btnCancel);
  editor->addLayout(actions, 4, 0, 1, 2);
  auto* templates = new QHBoxLayout();
  templates->addWidget(cbxTemplates, 1);
  templates->addWidget(btnLoadReport);
  templates->addWidget(btnSaveReport);
  auto* right = new QWidget(this);
  auto* side = new QVBoxLayout(right);
  side->setContentsMargins(0, 0, 0, 0);
  side->addLayout(templates);
  side->addWidget(lbxReportParameters, 1);
  side->addWidget(gbxReportParamSettings);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(redtTemplate);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({520, 320});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(splitter);
  resize(843, 496);

  connect(btnLoadReport, &QPushButton::clicked, this, [this] { LoadReport(); });
  connect(btnSaveReport, &QPushButton::clicked, this, [this] { SaveReport(); });
  // Row changes caused by clear and addItem also reach SelectParameter, and FFilling filters out
  // those the form makes itself.
  connect(lbxReportParameters, &QListWidget::currentRowChanged, this, [this] { SelectParameter(); });
  connect(mmParameter, &QPlainTextEdit::textChanged, this, [this] { ParameterTextChanged(); });
  connect(actApply, &QAction::triggered, this, [this] { ApplyParameter(); });
  connect(actCancel, &QAction::triggered, this, [this] { CancelParameter(); });
  // Apply and Cancel start disabled because no parameter is selected yet.
  UpdateActions();
}

TReportConfigureFm::~TReportConfigureFm() {
  // The list box's items name parameters: they go first.
  FCurrentParam = nullptr;
  // clear emits currentRowChanged. With FFilling set, SelectParameter returns at once instead of
  // redrawing a form that is being destroyed.
  FFilling = true;
  lbxReportParameters->clear();
}

void TReportConfigureFm::Init(TAbstractInteractor* AInteractor) {
  FInteractor = AInteractor;
  const auto text = [AInteractor](const char* ASuffix, const QString& ADefault) {
    const QString key = QStringLiteral("@TReportConfigureFm") + QLatin1String(ASuffix);
    return AInteractor ? AInteractor->Translate(key, ADefault) : ADefault;
  };
  setWindowTitle(text("@Caption", QStringLiteral("Настройка шаблонов отчетов")));
  gbxReportParamSettings->setTitle(
      text(".gbxReportParamSettings@Caption", QStringLiteral(" Настройки параметра отчета ")));
  lblParameter->setText(text(".lblParameter@Caption", QStringLiteral("Наименование")) + QLatin1Char(':'));
  lblPosition->setText(text(".lblPosition@Caption", QStringLiteral("Позиция в документе")) + QLatin1Char(':'));
  lblLength->setText(text(".lblLength@Caption", QStringLiteral("Длина")) + QLatin1Char(':'));
  actApply->setText(text(".actApply@Caption", QStringLiteral("Применить")));
  actCancel->setText(text(".actCancel@Caption", QStringLiteral("Отмена")));
  // The combo is filled only now, since the configuration is reached through the interactor.
  FillTemplates();
}

void TReportConfigureFm::FillTemplates() {
  cbxTemplates->clear();
  TDomain* domain = FInteractor ? FInteractor->Domain() : nullptr;
  TConfiguration* configuration = domain ? domain->Configuration() : nullptr;
  // Without a configuration, the combo stays empty and LoadReport does nothing.
  if (!configuration) return;
  std::vector<TDefinition*> definitions;
  configuration->GetDefinitionsByKind(definitions, clkLibrary);
  std::vector<TDefinition*> documents;
  configuration->GetDefinitionsByKind(documents, clkDocument);
  definitions.insert(definitions.end(), documents.begin(), documents.end());
  // Library definitions come first, then documents. Each item's text is "Definition.Report", and
  // its data is the report pointer itself, which LoadReport reads back.
  for (TDefinition* definition : definitions)
    for (int i = 0; i < definition->RTFReportCount(); ++i) {
      TRTFReport* report = definition->RTFReport(i);
      cbxTemplates->addItem(definition->Name() + QLatin1Char('.') + report->ReportName(),
                            QVariant::fromValue(static_cast<void*>(report)));
    }
}

void TReportConfigureFm::LoadReport() {
  if (cbxTemplates->currentIndex() < 0) return;
  // Cleared before the list changes, so nothing keeps pointing into parameters that
  // ExtractParameters is about to destroy.
  FCurrentParam = nullptr;
  FCurrentReport = static_cast<TRTFReport*>(cbxTemplates->currentData().value<void*>());
  // The list box's items go with the parameters they name, even when the
  // new template fails to load.
  FFilling = true;
  lbxReportParameters->clear();
  FFilling = false;
  try {
    // A missing report gives empty content and so an empty parameter list.
    FReportParameters->ExtractParameters(FCurrentReport ? FCurrentReport->Content() : QString());
  } catch (const std::exception& e) {
    // After a failure, the editor and preview are reset to the no-parameter state before the error
    // is shown. FCurrentReport stays set.
    ShowParameter();
    ShowTemplate();
    ShowError(ExceptionMessage(e));
    return;
  }
  // Items are added under FFilling so that no row change selects a parameter. FCurrentParam stays
  // null, so the preview shows the whole template without highlighting.
  FFilling = true;
  for (int i = 0; i < FReportParameters->Count(); ++i)
    lbxReportParameters->addItem(FReportParameters->GetReportParameter(i)->ParamName());
  FFilling = false;
  ShowParameter();
  ShowTemplate();
}

void TReportConfigureFm::SaveReport() {
  if (!FCurrentReport) return;
  try {
    // A failure is reported to the user instead of leaving the handler.
    FCurrentReport->Save();
  } catch (const std::exception& e) {
    ShowError(ExceptionMessage(e));
  }
}

void TReportConfigureFm::SelectParameter() {
  if (FFilling) return;
  const int row = lbxReportParameters->currentRow();
  // Row -1 (no selection), or a row past the end of the list, gives no current parameter.
  FCurrentParam = row >= 0 && row < FReportParameters->Count() ? FReportParameters->GetReportParameter(row) : nullptr;
  ShowParameter();
  ShowTemplate();
}

void TReportConfigureFm::ParameterTextChanged() {
  // Text put in by ShowParameter is not a user edit and is ignored.
  if (FFilling) return;
  // Only the parameter's text changes here; the report content stays as it is until Apply.
  if (FCurrentParam) FCurrentParam->SetParamName(mmParameter->toPlainText());
  UpdateActions();
}

void TReportConfigureFm::UpdateActions() {
  const bool enabled = FCurrentParam && FCurrentParam->Changed();
  // A text that would break the markers is not applied.
  actApply->setEnabled(enabled && FCurrentParam->CanApply());
  actCancel->setEnabled(enabled);
  // The buttons are set directly as well, so they match the actions even when no changed signal
  // fires.
  btnApply->setEnabled(actApply->isEnabled());
  btnCancel->setEnabled(actCancel->isEnabled());
}

void TReportConfigureFm::ApplyParameter() {
  // Re-checks the conditions that UpdateActions uses, since this public handler can be called
  // while Apply is disabled.
  if (!FCurrentParam || !FCurrentReport || !FCurrentParam->CanApply()) return;
  // ComposeReportContent cuts out ParamLength characters, the length of the text still in the
  // content. Save updates that length afterwards, so this order must be kept.
  FCurrentReport->SetContent(
      ComposeReportContent(FCurrentReport->Content(), FCurrentParam, FCurrentParam->ParamName()));
  FCurrentParam->Save();
  ShowParameter();
  ShowTemplate();
}

void TReportConfigureFm::CancelParameter() {
  if (!FCurrentParam) return;
  // Restores the initial text. ShowParameter then puts it back into the editor and, since Changed
  // is now false, disables both actions.
  FCurrentParam->Cancel();
  ShowParameter();
}

void TReportConfigureFm::ShowParameter() {
  // setPlainText emits textChanged, and FFilling keeps ParameterTextChanged from treating that as
  // an edit.
  FFilling = true;
  mmParameter->setPlainText(FCurrentParam ? FCurrentParam->ParamName() : QString());
  edtPosition->setText(FCurrentParam ? QString::number(FCurrentParam->Position()) : QString());
  edtLength->setText(FCurrentParam ? QString::number(FCurrentParam->ParamLength()) : QString());
  FFilling = false;
  UpdateActions();
}

void TReportConfigureFm::ShowTemplate() {
  if (!FCurrentReport) {
    redtTemplate->clear();
    return;
  }
  // Only the displayed copy shows the parameter in bold. For example, "ab$$x$$" becomes "ab$$\b
  // x\b0 $$". The spaces after \b and \b0 are eaten as delimiters, so the preview shows ab$$, then
  // x in bold, then $$.
  const QString bold =
      FCurrentParam ? QStringLiteral("\\b ") + FCurrentParam->ParamName() + QStringLiteral("\\b0 ") : QString();
  redtTemplate->setHtml(RtfToHtml(ComposeReportContent(FCurrentReport->Content(), FCurrentParam, bold)));
}

void TReportConfigureFm::ShowError(const QString& AText) {
  // Without an interactor, errors are not shown.
  if (FInteractor) FInteractor->ShowMessage(AText, msError);
}
