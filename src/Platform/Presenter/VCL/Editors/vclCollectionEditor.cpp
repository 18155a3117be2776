/*
 * Provides Qt grid editors for entity lists. TCollectionEditor shows a view's domain list in a
 * TEntityGrid with a text filter, a DocDate period filter, column grouping, a popup menu with a
 * record count and export to an .xlsx file. TColumnListEditor shows a list field inside a field
 * area and acts only on records the field's list still holds. Both receive the grid's callbacks
 * (row filtering, selection, double click) and pass the selection back to the domain list; a
 * double click runs the view's "Selected/#HandleDblClick" action. Both detach the grid from
 * themselves when they are freed, and make it forget its rows when their view is freed.
 */
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/Editors/vclListEditors.h"
#include "src/Platform/Presenter/VCL/vclAlign.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/VCL/Editors/vclCollectionEditor";

namespace {

// A date bound holding this value is not checked; DoExecuteUIAction stores it whenever the
// parameter's date is 0.
constexpr double cNoBound = -700000;

// Yields an empty Variant when there is no view, entity or field, or the entity is null, so an
// absent parameter reads as empty.
Variant Param(TView* AView, const char* AName) {
  TEntity* params = AView ? AView->DomainEntity() : nullptr;
  return params && !params->IsNull() && params->FieldExists(QLatin1String(AName))
             ? params->GetFieldValue(QLatin1String(AName))
             : Variant();
}

// Does nothing when the parameter field is absent; no field is created.
void SetParam(TView* AView, const char* AName, const Variant& AValue) {
  TEntity* params = AView ? AView->DomainEntity() : nullptr;
  if (params && !params->IsNull() && params->FieldExists(QLatin1String(AName)))
    params->_SetFieldValue(nullptr, QLatin1String(AName), AValue);
}

}  // namespace

// The caller passes text that is already trimmed and upper-cased. With one column only a prefix of
// DisplayName counts: "AB" passes "Abc" but not "Cab". With any other count, including 0, a
// substring of FullText is enough, so "Cab" passes.
bool PassesTextFilter(TEntity* AEntity, const QString& ATrimmedUpper, int AColumnCount) {
  if (ATrimmedUpper.isEmpty()) return true;
  if (AColumnCount == 1) return AEntity->DisplayName().toUpper().startsWith(ATrimmedUpper);
  return AEntity->FullText().toUpper().contains(ATrimmedUpper);
}

// Nothing happens when the built view is missing or is not an action.
void OpenSelected(TUIArea* AArea, TView* AView) {
  if (!AArea || !AView) return;
  TView* action = AView->BuildView(QStringLiteral("Selected/#HandleDblClick"));
  // The script decides what a double click does (it may close this window).
  if (action && action->DefinitionKind() == dkAction) action->ExecuteAction(AArea->Holder());
}

// --- TCollectionEditor ---

TCollectionEditor::TCollectionEditor(TUIArea* AParent, const QString& AId, TView* AView, TUILayout* ALayout)
    : TVCLArea(AParent, nullptr, AId, AView) {
  FGrid = new TEntityGrid(this, this, true);
  // The grid is bound as this area's component before the area is attached to its parent.
  BindComponent(FGrid.data());
  SetParent(AParent);
  SetVCLAlign(FGrid.data(), alClient);

  // The layout's popup menu, made by the parent as its "Popup" area.
  auto* parent = dynamic_cast<TVCLArea*>(AParent);
  // If several child areas are named "Popup", the last one is used.
  TVCLArea* popupArea = nullptr;
  if (parent && ALayout && ALayout->FindParam(QStringLiteral("PopupMenu")))
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Area(i)->Id().compare(QLatin1String("Popup"), Qt::CaseInsensitive) == 0)
        popupArea = dynamic_cast<TVCLArea*>(parent->Area(i));
  // The menu is wired only when the popup area's component really is a QMenu.
  if (auto* menu = popupArea ? qobject_cast<QMenu*>(popupArea->Component()) : nullptr) {
    QTreeView* table = FGrid->MasterTableView();
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu belongs to another area and may be destroyed first; the guard makes the handler do
    // nothing then. PopupOpening runs before the menu is shown, so its check mark and count are
    // current.
    const QPointer<QMenu> guard(menu);
    QObject::connect(table, &QWidget::customContextMenuRequested, FGrid.data(),
                     [this, guard, table](const QPoint& APos) {
                       if (!guard) return;
                       PopupOpening(guard);
                       guard->popup(table->viewport()->mapToGlobal(APos));
                     });
  }

  TEntityList* list = AView ? AView->DomainList() : nullptr;
  // Refresh updates this pointer and SenderFreeing clears it; PopupOpening and ExportToFile read
  // it.
  FAllData = list;
  TDefinition* main = list ? list->MainDefinition() : nullptr;
  QPalette palette = FGrid->MasterTableView()->palette();
  // The table's base colour comes from the main definition, with the grid's window colour as the
  // fallback.
  palette.setColor(QPalette::Base, TEntityGrid::DefinitionBackground(main, FGrid->palette().color(QPalette::Window)));
  FGrid->MasterTableView()->setPalette(palette);
  // The parent's "fields" query parameter picks the columns; without a TVCLArea parent it is
  // empty.
  const QString fields = parent ? parent->QueryParameter(QStringLiteral("fields")) : QString();
  FGrid->CreateColumns(list, fields, main ? main->Name() : QString());
  // When the definition already groups the grid, the group action's parameter is set so the
  // popup's check mark matches.
  if (FGrid->ApplyDefinitionGrouping(list)) SetParam(GroupActionView(), "IsChecked", true);
}

TCollectionEditor::~TCollectionEditor() {
  // FGrid is checked because the grid may already be gone; detaching stops it from calling back
  // into this editor.
  if (FGrid) FGrid->DetachHost();
}

void TCollectionEditor::BeforeFree() {
  if (FGrid) FGrid->DetachHost();
}

// When the view itself is freed, its list is dropped and the grid forgets its rows before the base
// class handles the sender.
void TCollectionEditor::SenderFreeing(TObject* ASender) {
  if (View() && ASender == static_cast<TObject*>(View())) {
    FAllData = nullptr;
    if (FGrid) FGrid->Forget();
  }
  TVCLArea::SenderFreeing(ASender);
}

// An existing child view named "#GroupByColumn" is reused; a new one is built only when there is
// none.
TView* TCollectionEditor::GroupActionView() const {
  TView* view = View();
  if (!view) return nullptr;
  // The one the popup menu made, whatever its UI context.
  for (int i = 0; i < view->ViewCount(); ++i)
    if (view->GetView(i)->Name() == QLatin1String("#GroupByColumn")) return view->GetView(i);
  return view->BuildView(QStringLiteral("#GroupByColumn#List"));
}

// Each "#GroupByColumn" action becomes checkable and follows the grid's group box. The last action
// is relabelled with the txtRecordCount text, ": " and FAllData's count, which is 0 without a
// list.
void TCollectionEditor::PopupOpening(QMenu* AMenu) {
  const QList<QAction*> actions = AMenu->actions();
  const bool grouped = FGrid && FGrid->GroupBoxVisible();
  for (QAction* action : actions) {
    TVCLArea* area = TVCLArea::AreaOf(action);
    TView* view = area ? area->View() : nullptr;
    if (view && view->Name() == QLatin1String("#GroupByColumn")) {
      action->setCheckable(true);
      action->setChecked(grouped);
      SetParam(view, "IsChecked", grouped);
    }
  }
  if (!actions.isEmpty())
    actions.last()->setText(UIText(Interactor(), "txtRecordCount", QStringLiteral("Записей")) + QStringLiteral(": ") +
                            QString::number(FAllData ? FAllData->Count() : 0));
}

void TCollectionEditor::Refresh(int AKind, TObject* AParameter) {
  if (!FGrid) return;
  TView* view = View();
  // The list is fetched again on every refresh, because the view may now hold another list.
  FAllData = view ? view->DomainList() : nullptr;
  FGrid->Refresh(AKind, AParameter, FAllData);
}

// A null entity never passes. The date filter applies only when it is active, at least one bound
// is set and the entity has DocDate. DateOf drops the time: with From 45000 and no To, a DocDate
// of 44999.7 gives day 44999 and is rejected.
bool TCollectionEditor::Passes(TEntity* AEntity) const {
  if (!AEntity) return false;
  if (!PassesTextFilter(AEntity, FFilterText.trimmed().toUpper(), FGrid ? FGrid->DataSource()->columnCount() : 0))
    return false;
  if (FFilterDateActive && (FFilterDateFrom != cNoBound || FFilterDateTo != cNoBound) &&
      AEntity->FieldExists(QStringLiteral("DocDate"))) {
    const double day = DateOf(TDateTime(VarAsDateTime(AEntity->GetFieldValue(QStringLiteral("DocDate")))));
    if (FFilterDateFrom != cNoBound && day < FFilterDateFrom) return false;
    if (FFilterDateTo != cNoBound && day > FFilterDateTo) return false;
  }
  return true;
}

void TCollectionEditor::DoExecuteUIAction(TView* AView) {
  // Names not matched below are ignored.
  if (!AView || !FGrid) return;
  const QString& name = AView->Name();
  if (name == QLatin1String("#ExportToCsv")) {
    ExportToFile();
  } else if (name == QLatin1String("#FilterByText")) {
    const QString text = VarToStr(Param(AView, "Text"));
    // Compared without case: the filter is upper-cased anyway, so a change of case alone causes no
    // refresh.
    if (text.compare(FFilterText, Qt::CaseInsensitive) != 0) {
      FFilterText = text;
      Refresh(cFilterRefresh, nullptr);
    }
  } else if (name == QLatin1String("#FilterByPeriod")) {
    // A date of 0 means no bound. day() maps cNoBound back to 0, so an empty bound left unchanged
    // does not look like a change: 0 against day(cNoBound) = 0.
    const double from = DateOf(TDateTime(VarAsDateTime(Param(AView, "FromDate"))));
    const double to = DateOf(TDateTime(VarAsDateTime(Param(AView, "ToDate"))));
    const bool active = VarAsBoolean(Param(AView, "IsActive"));
    const auto day = [](double ABound) { return ABound == cNoBound ? 0.0 : ABound; };
    if (from != day(FFilterDateFrom) || to != day(FFilterDateTo) || active != FFilterDateActive) {
      FFilterDateFrom = from == 0 ? cNoBound : from;
      FFilterDateTo = to == 0 ? cNoBound : to;
      FFilterDateActive = active;
      Refresh(cFilterRefresh, nullptr);
    }
  } else if (name == QLatin1String("#GroupByColumn")) {
    // The box is what the user sees; the parameter follows it.
    const bool checked = !FGrid->GroupBoxVisible();
    SetParam(AView, "IsChecked", checked);
    FGrid->SetGroupBoxVisible(checked);
  }
}

void TCollectionEditor::ExportToFile() {
  TWinVCLPresenter* presenter = WinPresenter();
  TDefinition* main = FAllData ? FAllData->MainDefinition() : nullptr;
  // The main definition's name with '/' replaced: "Docs/Orders" gives "Docs_Orders.xlsx". Without
  // a definition the name is "export.xlsx".
  const QString defaultName =
      (main ? QString(main->Name()).replace(QLatin1Char('/'), QLatin1Char('_')) : QStringLiteral("export")) +
      QStringLiteral(".xlsx");
  // On the heap: the grid's window may close while the dialog runs.
  auto* dialog = new QFileDialog(FGrid.data());
  const QPointer<QFileDialog> guard(dialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilter(QStringLiteral("*.xlsx"));
  dialog->setDefaultSuffix(QStringLiteral("xlsx"));
  dialog->selectFile(defaultName);
  // exec runs a nested event loop; if the dialog is destroyed during it, the guard ends the method
  // before the dialog is touched.
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!guard) return;
  const QStringList files = dialog->selectedFiles();
  delete dialog;
  // FGrid is checked again because the grid may have been destroyed while the dialog ran.
  if (!accepted || files.isEmpty() || !FGrid) return;
  QString fileName = files.first();
  // completeBaseName drops only the last suffix: "/tmp/a.b.csv" becomes "/tmp/a.b.xlsx".
  if (!fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
    const QFileInfo info(fileName);
    fileName = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xlsx");
  }
  const QString caption = UIText(Interactor(), "cptExport", QStringLiteral("Export"));
  try {
    // A failed export is shown as an error, and no offer to open the file follows.
    ExportGridToXlsx(FGrid.data()->Sheet(main ? DefinitionCaption(Interactor(), main) : QString()), fileName);
  } catch (const std::exception& e) {
    if (presenter) presenter->ShowMessage(caption, QString::fromUtf8(e.what()), msError);
    return;
  }
  // The offer to open the file comes only when the file exists.
  if (!QFileInfo::exists(fileName) || !presenter) return;
  if (presenter->ShowYesNoDialog(
          caption, UIText(Interactor(), "msgOpenExportedFile", QStringLiteral("Хотите открыть этот файл?")), false) ==
      drYes)
    presenter->OpenFile(fileName, QString());
}

// The grid's selection is copied to the view's list; without a view or a list nothing happens.
void TCollectionEditor::GridSelectionChanged(const std::vector<TEntity*>& ASelected) {
  if (TView* view = View())
    if (TEntityList* list = view->DomainList()) list->SelectEntities(ASelected);
}

void TCollectionEditor::GridDoubleClicked() {
  OpenSelected(this, View());
}

// --- TColumnListEditor ---

TColumnListEditor::TColumnListEditor(TUIArea* AParent, const QString& AParams, TView* AView)
    : TVCLFieldArea(AParent, AParams, AView) {}

TColumnListEditor::~TColumnListEditor() {
  if (FGrid) FGrid->DetachHost();
}

void TColumnListEditor::DoCreateControl() {
  // FControl is pointed at the grid so that the field area's base class treats it as its control.
  FGrid = new TEntityGrid(this, this, false);
  FControl = FGrid.data();
}

void TColumnListEditor::DoAfterCreate() {
  TView* view = View();
  TEntityList* list = view ? view->DomainList() : nullptr;
  auto* parent = dynamic_cast<TVCLArea*>(Parent());
  const QString fields = parent ? parent->QueryParameter(QStringLiteral("fields")) : QString();
  // Columns are created under the field definition's full name, or an empty one without a field
  // definition.
  FGrid->CreateColumns(list, fields, FFieldDef ? FFieldDef->FullName() : QString());
}

void TColumnListEditor::DoBeforeFreeControl() {
  if (FGrid) FGrid->DetachHost();
}

void TColumnListEditor::SenderFreeing(TObject* ASender) {
  // Only the grid's rows are dropped; the editor keeps no list pointer of its own.
  if (View() && ASender == static_cast<TObject*>(View()) && FGrid) FGrid->Forget();
  TVCLFieldArea::SenderFreeing(ASender);
}

void TColumnListEditor::Refresh(int AKind, TObject* AParameter) {
  // The base refresh runs first; then the grid reloads from whichever list the view holds now.
  TVCLArea::Refresh(AKind, AParameter);
  if (!FGrid) return;
  TView* view = View();
  FGrid->Refresh(AKind, AParameter, view ? view->DomainList() : nullptr);
}

// Returns AEntity only when the view's list contains it and InListField accepts it; otherwise
// nullptr, also for a null entity.
TEntity* TColumnListEditor::Held(TEntity* AEntity) const {
  TView* view = View();
  TEntityList* list = view ? view->DomainList() : nullptr;
  return list && AEntity && list->Contains(AEntity) && InListField(list, AEntity) ? AEntity : nullptr;
}

bool TColumnListEditor::GridPasses(TEntity* AEntity) const {
  // The grid asks only of records its list holds.
  TView* view = View();
  // Without a view no record passes.
  return view && InListField(view->DomainList(), AEntity);
}

void TColumnListEditor::GridFocusChanged(TEntity* AEntity) {
  // Focus selects a record only when Held accepts it; other records leave the list's selection as
  // it was.
  if (Held(AEntity)) View()->DomainList()->SelectEntity(AEntity);
}

void TColumnListEditor::GridDoubleClicked() {
  // Only a record that is still an item of the field is opened.
  TView* view = View();
  TEntityList* list = view ? view->DomainList() : nullptr;
  if (list && Held(list->Selected())) OpenSelected(this, view);
}

TVCLFieldArea* CreateColumnListEditor(TUIArea* AParent, const QString& AParams, TView* AView) {
  // Checked before anything is made, so that nothing is left half-built.
  TV_ASSERT(AView && AView->FieldDef(), QStringLiteral("Не указано поле для списка"));
  // The field's editor is created through CreateFieldEditor only after the check above succeeds.
  return CreateFieldEditor<TColumnListEditor>(AParent, AParams, AView);
}

void RegisterGridEditors(TWinVCLPresenter* APresenter) {
  // Registered for uiListEdit under an empty name.
  APresenter->RegisterUIClass(uiListEdit, QString(), CreateColumnListEditor);
}
