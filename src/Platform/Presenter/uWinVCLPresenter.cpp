#include "src/Platform/Presenter/uWinVCLPresenter.h"

#include <QSystemTrayIcon>
#include <QWidget>
#include <array>

#include "src/GUI/LoginForm.h"
#include "src/GUI/StartForm.h"
#include "src/GUI/dmGUI.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/uException.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uWinVCLPresenter";

QString UIItemTypeName(TUIItemType AType) {
  static const std::array<const char*, 12> names = {"uiTextEdit",     "uiBoolEdit", "uiEntityEdit", "uiIntegerEdit",
                                                    "uiEnumEdit",     "uiFlagEdit", "uiFloatEdit",  "uiDateEdit",
                                                    "uiCurrencyEdit", "uiListEdit", "uiBLOBEdit",   "uiColorEdit"};
  return QLatin1String(names[static_cast<size_t>(AType)]);
}

TWinVCLPresenter::TWinVCLPresenter() = default;
TWinVCLPresenter::~TWinVCLPresenter() = default;

void TWinVCLPresenter::RegisterUIClass(TUIItemType AType, const QString& AStyleName, TEditorFactory AClass) {
  const QString key = UIItemTypeName(AType) + AStyleName;
  TV_ASSERT(FUIClasses.find(key) == FUIClasses.end(),
            QStringLiteral("UI Class already registered for type: \"%1\", View Name: \"%2\"")
                .arg(UIItemTypeName(AType), AStyleName));
  FUIClasses[key] = TUIClassInfo{AStyleName, AType, std::move(AClass)};
}

namespace {

TUIItemType ItemTypeOf(const TFieldDef* AFieldDef) {
  switch (AFieldDef ? AFieldDef->Kind() : fkString) {
    case fkInteger:
      return uiIntegerEdit;
    case fkEnum:
      return uiEnumEdit;
    case fkFlag:
      return uiFlagEdit;
    case fkFloat:
      return uiFloatEdit;
    case fkDateTime:
      return uiDateEdit;
    case fkBoolean:
      return uiBoolEdit;
    case fkColor:
      return uiColorEdit;
    case fkCurrency:
      return uiCurrencyEdit;
    case fkObject:
      return uiEntityEdit;
    case fkList:
      return uiListEdit;
    case fkBlob:
      return uiBLOBEdit;
    default:
      return uiTextEdit;
  }
}

}  // namespace

TVCLFieldArea* TWinVCLPresenter::CreateFieldArea(TUIArea* AParentArea, const QString& AStyleName, TView* AView) {
  const TUIItemType type = ItemTypeOf(AView ? AView->FieldDef() : nullptr);
  QString style = AStyleName;
  QString params;
  if (const qsizetype pos = style.indexOf(QLatin1Char('?')); pos >= 0) {
    if (style.size() - pos - 1 >= 2) params = style.mid(pos + 1);
    style = style.left(pos);
  }
  auto found = FUIClasses.find(UIItemTypeName(type) + style);
  if (found == FUIClasses.end() && !style.isEmpty()) found = FUIClasses.find(UIItemTypeName(type));
  TV_ASSERT(found != FUIClasses.end(),
            QStringLiteral("UI Class not found for type: \"%1\", View Name: \"%2\" in UI: %3")
                .arg(UIItemTypeName(type), style, QStringLiteral("TWinVCLPresenter")));
  return found->second.FClass(AParentArea, params, AView);
}

void TWinVCLPresenter::Run(const QString&) {}
void TWinVCLPresenter::Stop() {}
TInteractor* TWinVCLPresenter::Login(TDomain*) {
  return nullptr;
}
void TWinVCLPresenter::Logout(TInteractor*) {}
TUIArea* TWinVCLPresenter::CreateUIArea(TAbstractInteractor*, TUIArea*, TView*, const QString&,
                                        const TNavigateCallback&) {
  return nullptr;
}
TDialogResult TWinVCLPresenter::ShowUIArea(TAbstractInteractor*, const QString&, TUIArea*) {
  return drNone;
}
void TWinVCLPresenter::ShowPage(TAbstractInteractor*, const QString&) {}
void TWinVCLPresenter::ToggleUI(bool) {}
void TWinVCLPresenter::LongOperationStarted() {}
void TWinVCLPresenter::LongOperationEnded() {}
int TWinVCLPresenter::GetWidthByType(int AWidth, const TFieldDef*) const {
  return AWidth - 4;
}
void TWinVCLPresenter::SetAsMainForm(QWidget* AForm) {
  FMainForm = AForm;
}
void TWinVCLPresenter::RFIDRead(const QString&) {}
void TWinVCLPresenter::DoShowMessage(const QString&, const QString&, TMessageType) {}
TDialogResult TWinVCLPresenter::DoShowDialog(const QString&, const QString&, TDialogActions) {
  return drCancel;
}
void TWinVCLPresenter::DoOpenFile(const QString&, const QString&) {}
void TWinVCLPresenter::DoSetClipboardText(const QString&) {}
std::unique_ptr<TImageList> TWinVCLPresenter::DoCreateImages(TAbstractInteractor* AInteractor, int ASize) {
  return CreateVCLImages(AInteractor, ASize);
}
