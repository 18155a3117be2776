/*
 * Drives a Qt desktop user interface for the platform. Editor factories are registered under a key
 * made of an item type name and a style name, and CreateFieldArea picks one from a field view's
 * kind. Run either logs straight into the only domain or shows a start window. Login makes one
 * TInteractor per session and keeps it in FInteractors; main and child windows are made as
 * TVCLFormArea areas and shown through ShowUIArea. Every running modal window is pushed onto
 * FModalForms together with its interactor, so Logout can end those windows and free the
 * interactor only once the call stack has unwound. Close queries, required-field checks, message
 * boxes, the Qt translator, the tray icon and the wait cursor are handled here too.
 */
#include "src/Platform/Presenter/uWinVCLPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <array>

#include "src/GUI/AboutForm.h"
#include "src/GUI/DebugForm.h"
#include "src/GUI/LoginForm.h"
#include "src/GUI/OptionsForm.h"
#include "src/GUI/ReportConfigureForm.h"
#include "src/GUI/StartForm.h"
#include "src/GUI/dmGUI.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/VCL/Editors/vclCollectionEditor.h"
#include "src/Platform/Presenter/VCL/Editors/vclEntityEditors.h"
#include "src/Platform/Presenter/VCL/Editors/vclListEditors.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uException.h"
#include "src/Platform/uPlatform.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/uWinVCLPresenter";

// The table is indexed by the enum's numeric value, so its order must follow the declaration order
// of TUIItemType.
QString UIItemTypeName(TUIItemType AType) {
  static const std::array<const char*, 12> names = {"uiTextEdit",     "uiBoolEdit", "uiEntityEdit", "uiIntegerEdit",
                                                    "uiEnumEdit",     "uiFlagEdit", "uiFloatEdit",  "uiDateEdit",
                                                    "uiCurrencyEdit", "uiListEdit", "uiBLOBEdit",   "uiColorEdit"};
  return QLatin1String(names[static_cast<size_t>(AType)]);
}

// The key is the type name with the style appended, for example uiTextEdit plus "memo" gives
// "uiTextEditmemo". An empty style gives the bare type name, which CreateFieldArea falls back to.
// Registering the same key twice is an assertion failure.
void TWinVCLPresenter::RegisterUIClass(TUIItemType AType, const QString& AStyleName, TEditorFactory AClass) {
  const QString key = UIItemTypeName(AType) + AStyleName;
  TV_ASSERT(FUIClasses.find(key) == FUIClasses.end(),
            QStringLiteral("UI Class already registered for type: \"%1\", View Name: \"%2\"")
                .arg(UIItemTypeName(AType), AStyleName));
  FUIClasses[key] = TUIClassInfo{AStyleName, AType, std::move(AClass)};
}

namespace {

// Maps a field kind to the editor type used to look up a factory. A missing field definition
// counts as a string, and any kind not listed gets the text editor.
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

// The style may carry parameters after "?". They reach the factory only when at least two
// characters follow the "?": "combo?x" gives style "combo" with no parameters, while "combo?ab=1"
// gives "ab=1". The lookup tries type plus style first, then the type alone. Finding neither is an
// assertion failure.
TVCLFieldArea* TWinVCLPresenter::CreateFieldArea(TUIArea* AParentArea, const QString& AStyleName, TView* AView) {
  const TUIItemType type = ItemTypeOf(AView ? AView->FieldDef() : nullptr);
  QString style = AStyleName;
  QString params;
  if (const qsizetype pos = style.indexOf(QLatin1Char('?')); pos >= 0) {
    if (style.size() - pos - 1 >= 2) params = style.mid(pos + 1);
    style = style.left(pos);
  }
  auto found = FUIClasses.find(UIItemTypeName(type) + style);
  // A style nobody registered for this type falls back to the type's plain editor. With an empty
  // style, the first lookup already was the plain one.
  if (found == FUIClasses.end() && !style.isEmpty()) found = FUIClasses.find(UIItemTypeName(type));
  TV_ASSERT(found != FUIClasses.end(),
            QStringLiteral("UI Class not found for type: \"%1\", View Name: \"%2\" in UI: %3")
                .arg(UIItemTypeName(type), style, QStringLiteral("TWinVCLPresenter")));
  return found->second.FClass(AParentArea, params, AView);
}

namespace {

// The application display name whenever no domain is logged in: at start, after a cancelled login
// and after a logout.
const QString cPlatformTitle = QStringLiteral("Платформа");

// Fixed texts before a domain is chosen come from the platform.
QString PlatformText(const QString& AKey, const QString& ADefault) {
  // Falls back to ADefault when no platform object exists yet.
  return ThePlatform ? ThePlatform->Translate(AKey, ADefault) : ADefault;
}

// Turns the standard button that QMessageBox::exec returns into a dialog result. Any other value
// gives drNone.
TDialogResult ResultOfButton(int AButton) {
  switch (AButton) {
    case QMessageBox::Ok:
      return drOk;
    case QMessageBox::Cancel:
      return drCancel;
    case QMessageBox::Yes:
      return drYes;
    case QMessageBox::No:
      return drNo;
    default:
      return drNone;
  }
}

// The window a message box belongs to: the active one, else the main form.
QWidget* BoxOwner(QWidget* AMainForm) {
  // Prefers an open modal window, then the active window, then the main form if it shows.
  // Otherwise the box has no owner.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return AMainForm && AMainForm->isVisible() ? AMainForm : nullptr;
}

// While a box waits for the user the pointer is the normal one, even inside
// a long operation; the hourglass comes back with the box gone.
class TNormalCursorWhileOpen {
 public:
  // FActive is set only when an override cursor is already in place, such as the wait cursor of a
  // long operation. The arrow is pushed on top of it, and the destructor pops it again.
  TNormalCursorWhileOpen() : FActive(QApplication::overrideCursor() != nullptr) {
    if (FActive) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~TNormalCursorWhileOpen() {
    if (FActive) QApplication::restoreOverrideCursor();
  }
  TNormalCursorWhileOpen(const TNormalCursorWhileOpen&) = delete;
  TNormalCursorWhileOpen& operator=(const TNormalCursorWhileOpen&) = delete;

 private:
  bool FActive;
};

// Runs the box modally with the normal pointer and returns the pressed standard button.
int RunBox(QMessageBox& ABox) {
  TNormalCursorWhileOpen cursor;
  return ABox.exec();
}

// A modal child window of the UI builder.
class TVCLChildForm : public QDialog {
 public:
  // AHandled is true when there is no progress callback. A handled window gets the close and
  // system-menu buttons, the key handling and the close query. A progress window shows only its
  // title and cannot be closed by the user.
  TVCLChildForm(TWinVCLPresenter* APresenter, bool AHandled)
      : QDialog(nullptr, AHandled
                             ? Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                             : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
        FPresenter(APresenter),
        FHandled(AHandled) {
    setModal(true);
    QFont font = this->font();
    font.setPointSize(12);
    setFont(font);
    // Key preview: the window sees keys before its controls.
    if (FHandled) qApp->installEventFilter(this);
  }

  TDialogResult Result() const { return FResult; }
  bool AreaGone() const { return FAreaGone; }
  // The area went first (its session ended): the window ends without asking.
  void AreaReleased() {
    FAreaGone = true;
    Abandon();
  }
  // Ends the modal run without asking anything.
  void Abandon() {
    FAbandoned = true;
    // FAbandoned makes the following done call skip ChildCloseQuery. A hidden window only keeps
    // the flag.
    if (isVisible()) QDialog::done(Rejected);
  }
  TVCLTimer* Timer() const { return FTimer.get(); }
  void SetTimer(std::unique_ptr<TVCLTimer> ATimer) { FTimer = std::move(ATimer); }

  // Rejected (from close or Escape) becomes drCancel, and other codes are converted by
  // DialogResultOf. A handled window that was not abandoned asks the presenter, which may refuse
  // and keep the window open, or change the result: answering Yes to the save prompt turns a
  // cancel into drOk. Only drOk ends the exec as Accepted.
  void done(int ACode) override {
    // The classic modal result codes, as the window's area closes it with.
    TDialogResult result = ACode == Rejected ? drCancel : DialogResultOf(ACode);
    if (FHandled && !FAbandoned && FPresenter && !FPresenter->ChildCloseQuery(this, result)) return;
    FResult = result;
    QDialog::done(result == drOk ? Accepted : Rejected);
  }

 protected:
  // Ctrl+Enter confirms through done(drOk), so the close query still runs. Plain Enter moves the
  // focus to the next control. Escape closes the window, which rejects it and ends in
  // done(Rejected). Any other key, or a key with other modifiers, goes on to the control.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::KeyPress || !AWatched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(AWatched);
    if (widget != this && !isAncestorOf(widget)) return false;
    auto* key = static_cast<QKeyEvent*>(AEvent);
    // Removing the keypad flag lets the keypad Enter behave like the main Enter key.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (modifiers == Qt::ControlModifier) {
          done(ModalResultOf(drOk));
          return true;
        }
        if (modifiers != Qt::NoModifier) return false;
        // A multi-line text keeps its line breaks.
        if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)) return false;
        focusNextChild();
        return true;
      case Qt::Key_Escape:
        if (modifiers != Qt::NoModifier) return false;
        close();
        return true;
      default:
        return false;
    }
  }

 private:
  TWinVCLPresenter* FPresenter;
  bool FHandled;
  bool FAreaGone = false;
  bool FAbandoned = false;
  TDialogResult FResult = drNone;
  std::unique_ptr<TVCLTimer> FTimer;
};

// The main window of one logged-in user.
class TVCLMainForm : public QMainWindow {
 public:
  explicit TVCLMainForm(TWinVCLPresenter* APresenter) : FPresenter(APresenter) {}

 protected:
  // The presenter decides whether the window may close. A refusal ignores the event and the window
  // stays.
  void closeEvent(QCloseEvent* AEvent) override {
    if (FPresenter && !FPresenter->MainCloseQuery(this))
      AEvent->ignore();
    else
      AEvent->accept();
  }

 private:
  TWinVCLPresenter* FPresenter;
};

// The area of a window. The presenter, not the area, frees the form; an
// area released while its window still shows (its session went) ends it.
class TVCLFormArea : public TVCLArea {
 public:
  // FOwnsControl is false because the form's deletion is handled by this area's destructor or by
  // ShowUIArea, not by the base class. FEntityWindow is fixed at creation: it is true only if the
  // view showed a real entity then, so a window made for the null entity never counts as gone.
  TVCLFormArea(QWidget* AForm, TView* AView) : TVCLArea(nullptr, AForm, QString(), AView) {
    FOwnsControl = false;
    TEntity* entity = AView && AView->DefinitionKind() == dkEntity ? AView->DomainEntity() : nullptr;
    FEntityWindow = entity && !entity->IsNull();
  }

  // The window was made for a record that has gone since (deleted by
  // another workstation): there is nothing left to save.
  bool EntityGone() const {
    if (!FEntityWindow) return false;
    TEntity* entity = View() ? View()->DomainEntity() : nullptr;
    return !entity || entity->IsNull() || entity->Deleted();
  }

  void SetParent(TUIArea* AParent) override {
    // Detached while shown (its session goes): the editors are taken out
    // next, and the focus must not wander from one to the other, each
    // writing into what is being freed.
    if (QWidget* form = Control(); !AParent && form) {
      if (QWidget* focused = form->focusWidget()) {
        const QSignalBlocker blocker(focused);
        focused->clearFocus();
      }
    }
    TVCLArea::SetParent(AParent);
  }

 protected:
  // A child form is only marked and ended here; ShowUIArea deletes it once exec has returned. Any
  // other form, such as a main window, is hidden and deleted later from the event loop.
  ~TVCLFormArea() override {
    QWidget* form = Control();
    if (!form) return;
    if (auto* child = dynamic_cast<TVCLChildForm*>(form)) {
      child->AreaReleased();
    } else {
      form->hide();
      form->deleteLater();
    }
  }

 private:
  bool FEntityWindow = false;
};

// Centres the window on its owner while the owner shows, otherwise on the primary screen's
// available area. With no usable target the position stays as it is.
void CentreOn(QWidget* AForm, const QWidget* AOwner) {
  QRect frame = AForm->frameGeometry();
  QRect target;
  if (AOwner && AOwner->isVisible())
    target = AOwner->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    target = screen->availableGeometry();
  if (target.isEmpty()) return;
  frame.moveCenter(target.center());
  AForm->move(frame.topLeft());
}

// Where the focused control of a window writes what was typed into it:
// leaving it finishes the edit.
void FinishPendingEdit(QWidget* AForm) {
  // A guarded pointer, because clearing the focus runs the editor's focus-out code, which may free
  // the widget. Taking the focus away and giving it back makes the editor write its value now,
  // before the window is checked or closed.
  QPointer<QWidget> focused = QApplication::focusWidget();
  if (!focused || (focused != AForm && !AForm->isAncestorOf(focused))) return;
  focused->clearFocus();
  if (focused && focused->isVisible()) focused->setFocus();
}

// Captions of required fields left empty, depth first.
void CollectEmptyRequired(TUIArea* AArea, TAbstractInteractor* AInteractor, QStringList& ACaptions) {
  // Only field editors with a definition count. A required field whose field is not found on the
  // entity is skipped rather than reported.
  if (auto* editor = dynamic_cast<TVCLFieldArea*>(AArea); editor && editor->FieldDef()) {
    TFieldDef* fieldDef = editor->FieldDef();
    TEntity* entity = editor->ParentEntity();
    TBaseField* field = entity ? entity->FindField(fieldDef->Name()) : nullptr;
    if (fieldDef->HasFlag(cfRequired) && field && field->IsNull()) ACaptions << FieldCaption(AInteractor, fieldDef);
  }
  // Recurses into every child area, so the captions come out in depth-first order.
  for (int i = 0; i < AArea->Count(); ++i) CollectEmptyRequired(AArea->Area(i), AInteractor, ACaptions);
}

}  // namespace

TWinVCLPresenter::TWinVCLPresenter() = default;

TWinVCLPresenter::~TWinVCLPresenter() {
  // Interactors first: their windows and areas reach the presenter.
  while (!FInteractors.empty()) {
    // The interactor leaves the list before it is freed, so anything its teardown reaches in the
    // presenter no longer finds it there.
    std::unique_ptr<TInteractor> interactor = std::move(FInteractors.back());
    FInteractors.pop_back();
    interactor.reset();
  }
  FEditedEntityNames.clear();
  delete FDebugForm.data();
  delete FLoginForm.data();
  if (FStartForm) {
    FStartForm->Deinit();
    delete FStartForm.data();
  }
  delete FTrayIcon.data();
  // Ends a running event loop once the presenter goes. The translator is removed last, and only
  // while the application object still exists.
  if (QCoreApplication::instance()) QCoreApplication::quit();
  FGUIData.reset();
  FUIClasses.clear();
  if (FQtTranslator && QCoreApplication::instance()) QCoreApplication::removeTranslator(FQtTranslator.get());
}

// --- run ---

void TWinVCLPresenter::RegisterEditorClasses() {
  // Guards against a second registration, which would hit RegisterUIClass's duplicate assertion
  // for every editor.
  if (FEditorsRegistered) return;
  FEditorsRegistered = true;
  RegisterSimpleEditors(this);
  RegisterEntityEditors(this);
  RegisterListEditors(this);
  RegisterGridEditors(this);
}

// With one domain the user logs in at once, and AParameter runs that domain's default action. With
// several domains a start window lets the user choose. With none, nothing is shown.
void TWinVCLPresenter::Run(const QString& AParameter) {
  QGuiApplication::setApplicationDisplayName(cPlatformTitle);
  if (!FGUIData) FGUIData = std::make_unique<TdmGUI>();
  RegisterEditorClasses();
  ApplyLanguage(ThePlatform ? ThePlatform->Language() : QString());
  TDomains* domains = ThePlatform ? ThePlatform->Domains() : nullptr;
  const int count = domains ? domains->Count() : 0;
  if (count == 1) {
    TDomain* domain = *domains->begin();
    TInteractor* interactor = Login(domain);
    if (interactor && interactor->Session() && !AParameter.isEmpty())
      domain->ExecuteDefaultAction(interactor->Session(), AParameter);
  } else if (count > 1) {
    auto* form = new TStartFm();
    FStartForm = form;
    SetAsMainForm(form);
    form->Init(this);
    form->show();
  }
  // Without any window (the login cancelled) there is nothing to wait for.
  const QWidgetList windows = QApplication::topLevelWidgets();
  // Enters the event loop only if some top-level window is visible; otherwise Run returns at once.
  const bool shown = std::any_of(windows.begin(), windows.end(), [](QWidget* AWindow) { return AWindow->isVisible(); });
  if (shown) QApplication::exec();
}

void TWinVCLPresenter::Stop() {
  // The users' windows go while their domains still exist.
  while (!FInteractors.empty()) Logout(FInteractors.back().get());
  // Rejecting the login form ends its exec inside Login's loop, which then returns without a
  // session.
  if (FLoginForm && FLoginForm->isVisible()) FLoginForm->reject();
  if (FStartForm) FStartForm->Deinit();
  if (FTrayIcon) FTrayIcon->hide();
}

// --- login ---

TInteractor* TWinVCLPresenter::Login(TDomain* ADomain) {
  // The dialog repeats until a login succeeds, the user cancels it, or the user declines to try
  // again. While it runs, the domain's card reader feeds FOnRFIDRead, which forwards codes to the
  // open form. Both hooks are cleared afterwards whatever the outcome.
  if (!ADomain) return nullptr;
  const QString title = ADomain->AppTitle();
  QGuiApplication::setApplicationDisplayName(title);
  if (TConfiguration* configuration = ADomain->Configuration();
      configuration && QFileInfo::exists(configuration->IconFileName()))
    QApplication::setWindowIcon(QIcon(configuration->IconFileName()));

  TSettings* userSettings = ADomain->UserSettings();
  QString loginName =
      userSettings ? userSettings->GetValue(QStringLiteral("Core"), QStringLiteral("LastLogin")) : QString();
  if (!FLoginForm) FLoginForm = new TLoginFm();
  // Card reads reach the dialog while it is open.
  FOnRFIDRead = [this](const QString& ACode) {
    if (FLoginForm && FLoginForm->isVisible()) FLoginForm->OnRFIDReceived(ACode);
  };
  ADomain->SetRFIDHandler([this](const QString& ACode) { RFIDRead(ACode); });

  TUserSession* session = nullptr;
  const QString errorCaption = PlatformText(QStringLiteral("cptError"), QStringLiteral("Ошибка"));
  const QString tryAgain = QStringLiteral("\r\n") +
                           PlatformText(QStringLiteral("txtPromptTryAgain"), QStringLiteral("Попробовать ещё раз?"));
  while (FLoginForm) {
    FLoginForm->Init(title);
    FLoginForm->SetLoginName(loginName);
    FLoginForm->SetPass(QString());
    FLoginForm->SetRFID(QString());
    // FLoginForm is a guarded pointer and may be freed while exec runs, for example by the
    // presenter's destructor, so it is checked again here.
    if (FLoginForm->exec() != QDialog::Accepted || !FLoginForm) break;
    loginName = FLoginForm->LoginName();
    const QString code = FLoginForm->RFID().trimmed();
    QString failure;
    // A read card code takes precedence over the typed name and password.
    if (!code.isEmpty()) {
      session = ADomain->LoginByRFID(code);
      failure = PlatformText(QStringLiteral("txtWrongLoginRFID"),
                             QStringLiteral("Считанная RFID-карта не принадлежит ни одному сотруднику"));
    } else {
      session = ADomain->Login(loginName, FLoginForm->Pass());
      failure = PlatformText(QStringLiteral("txtWrongLoginOrPassword"),
                             QStringLiteral("Введены некорректные имя пользователя или пароль"));
    }
    if (session) break;
    if (ShowYesNoDialog(errorCaption, failure + tryAgain, false) != drYes) break;
  }
  ADomain->SetRFIDHandler(nullptr);
  FOnRFIDRead = nullptr;

  if (!session) {
    QGuiApplication::setApplicationDisplayName(cPlatformTitle);
    return nullptr;
  }
  // The login name is remembered only after a successful login.
  if (userSettings) userSettings->SetValue(QStringLiteral("Core"), QStringLiteral("LastLogin"), loginName);
  // The style comes from the user's settings, then the domain's settings, then the name "default".
  QString styleName =
      userSettings ? userSettings->GetValue(QStringLiteral("Core"), QStringLiteral("Style")) : QString();
  if (styleName.isEmpty() && ADomain->Settings())
    styleName = ADomain->Settings()->GetValue(QStringLiteral("Core"), QStringLiteral("Style"));
  if (styleName.isEmpty()) styleName = QStringLiteral("default");
  TStyle* style = ThePlatform ? ThePlatform->StyleByName(styleName) : nullptr;

  FInteractors.push_back(std::make_unique<TInteractor>(this, style, session));
  TInteractor* interactor = FInteractors.back().get();
  if (FDebugForm) FDebugForm->AddInteractor(interactor);
  // If building the main form or the script's hook throws, the new interactor is logged out before
  // the exception goes on, so no half-built session stays in the list.
  try {
    interactor->UIBuilder()->Navigate(nullptr, QString(), TNavigateCallback(), nullptr, QString(),
                                      QStringLiteral("MainForm"));
    if (TScript* script = ADomain->Configuration() ? ADomain->Configuration()->Script() : nullptr)
      script->Logined(interactor);
  } catch (...) {
    Logout(interactor);
    throw;
  }
  return interactor;
}

// An interactor not in the list is ignored. If none of its modal windows is running, the
// interactor is freed when this function returns.
void TWinVCLPresenter::Logout(TInteractor* AInteractor) {
  auto found = std::find_if(FInteractors.begin(), FInteractors.end(),
                            [AInteractor](const auto& AItem) { return AItem.get() == AInteractor; });
  if (found == FInteractors.end()) return;
  QGuiApplication::setApplicationDisplayName(cPlatformTitle);
  std::unique_ptr<TInteractor> interactor = std::move(*found);
  FInteractors.erase(found);
  if (FDebugForm) FDebugForm->RemoveInteractor(AInteractor);
  const bool running = std::any_of(FModalForms.begin(), FModalForms.end(),
                                   [AInteractor](const auto& AItem) { return AItem.second == AInteractor; });
  if (!running) return;
  // Its child windows run modally below this call and return into its
  // builder: they end now, and the interactor goes once the stack has
  // unwound to the event loop.
  for (auto it = FModalForms.rbegin(); it != FModalForms.rend(); ++it)
    if (it->second == AInteractor && it->first) {
      if (auto* child = dynamic_cast<TVCLChildForm*>(it->first.data()))
        child->Abandon();
      else if (auto* page = dynamic_cast<TInteractorForm*>(it->first.data()))
        page->InteractorGone();
    }
  // The interactor is freed when this carrier object is destroyed, which deleteLater delays until
  // control is back in the event loop.
  auto* carrier = new QObject();
  QObject::connect(carrier, &QObject::destroyed, [owned = interactor.release()] { delete owned; });
  carrier->deleteLater();
}

TLoginFm* TWinVCLPresenter::LoginForm() const {
  return FLoginForm.data();
}

TStartFm* TWinVCLPresenter::StartForm() const {
  return FStartForm.data();
}

void TWinVCLPresenter::RFIDRead(const QString& ACode) {
  if (FOnRFIDRead) FOnRFIDRead(ACode);
}

// --- windows ---

QString TWinVCLPresenter::ChildCaption(TInteractor* AInteractor, TView* AView) const {
  // With no view or no definition, the caption is the application title. An object field uses its
  // field caption, and any other view uses its definition's caption.
  if (!AView) return AInteractor && AInteractor->Domain() ? AInteractor->Domain()->AppTitle() : QString();
  QString caption;
  if (AView->DefinitionKind() == dkObjectField && AView->FieldDef())
    caption = FieldCaption(AInteractor, AView->FieldDef());
  else if (AView->Definition())
    caption = DefinitionCaption(AInteractor, AView->Definition());
  else
    return AInteractor && AInteractor->Domain() ? AInteractor->Domain()->AppTitle() : QString();
  const auto prefix = [AInteractor](const char* AKey, const QString& ADefault) {
    return (AInteractor ? AInteractor->Translate(QLatin1String(AKey), ADefault) : ADefault) + QStringLiteral(": ");
  };
  // Action views are titled as parameters, views without full access as viewing, and all others as
  // editing.
  if (AView->DefinitionKind() == dkAction) return prefix("cptParameters", QStringLiteral("Параметры")) + caption;
  if (AView->State() != vsFullAccess) return prefix("cptViewing", QStringLiteral("Просмотр")) + caption;
  return prefix("cptEditing", QStringLiteral("Редактирование")) + caption;
}

// An empty area name makes the main window. "child" makes a modal child window, and any other name
// gives no area. A callback turns the child window into an unhandled progress window.
TUIArea* TWinVCLPresenter::CreateUIArea(TAbstractInteractor* AInteractor, TUIArea*, TView* AView,
                                        const QString& AAreaName, const TNavigateCallback& ACallback) {
  auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
  if (AAreaName.isEmpty()) {
    auto* form = new TVCLMainForm(this);
    SetAsMainForm(form);
    form->setAttribute(Qt::WA_AlwaysShowToolTips);
    TDomain* domain = interactor ? interactor->Domain() : nullptr;
    TUserSession* session = interactor ? interactor->Session() : nullptr;
    form->setWindowTitle((domain ? domain->AppTitle() : cPlatformTitle) + QStringLiteral(" (") +
                         (session ? session->CurrentUserName() : QString()) + QLatin1Char(')'));
    if (!QApplication::windowIcon().isNull()) form->setWindowIcon(QApplication::windowIcon());
    return new TVCLFormArea(form, AView);
  }
  if (AAreaName != QLatin1String("child")) return nullptr;
  auto* form = new TVCLChildForm(this, !ACallback);
  form->setWindowTitle(ChildCaption(interactor, AView));
  auto* area = new TVCLFormArea(form, AView);
  if (ACallback) {
    // A progress window: the callback starts the timer and is called by it.
    auto* timer = new QTimer(form);
    form->SetTimer(std::make_unique<TVCLTimer>(timer));
    TVCLTimer* handle = form->Timer();
    QObject::connect(timer, &QTimer::timeout, form, [ACallback, handle] { ACallback(handle); });
    ACallback(handle);
  }
  return area;
}

TDialogResult TWinVCLPresenter::ShowUIArea(TAbstractInteractor* AInteractor, const QString& AAreaName, TUIArea* AArea) {
  auto* area = dynamic_cast<TVCLArea*>(AArea);
  // A main window is shown without blocking: sized to its content unless a size was already set,
  // centred on the screen. The result is drNone.
  if (AAreaName.isEmpty()) {
    if (QWidget* form = area ? area->Control() : nullptr) {
      // The layout's size stands; a window without one fits its content.
      if (!form->testAttribute(Qt::WA_Resized)) form->adjustSize();
      CentreOn(form, nullptr);
      form->show();
    }
    return drNone;
  }
  if (AAreaName != QLatin1String("child") || !area) return drNone;
  QPointer<TVCLChildForm> form = dynamic_cast<TVCLChildForm*>(area->Control());
  if (!form) return drNone;
  auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
  // The area is known only while the form says it lives.
  const auto finish = [&] {
    if (form && !form->AreaGone()) {
      area->SetHolder(nullptr);
      if (area->Parent())
        area->Parent()->RemoveArea(area);
      else
        area->Release();
    }
    delete form.data();
  };
  // Pairing the window with its interactor lets Logout find it and end it from inside this exec.
  FModalForms.emplace_back(form.data(), interactor);
  try {
    if (!form->testAttribute(Qt::WA_Resized)) form->adjustSize();
    CentreOn(form, FMainForm);
    form->exec();
  } catch (...) {
    FModalForms.pop_back();
    finish();
    throw;
  }
  FModalForms.pop_back();
  const TDialogResult result = form ? form->Result() : drNone;
  finish();
  return result;
}

// With no area the window may close. If the window's record has been deleted, it closes as a
// cancel. Otherwise the pending edit is finished first, so the typed value counts for the check.
// An OK is validated. A cancel asks about saving only when the holder has visible changes: Yes
// turns it into a validated OK, No closes as a cancel, and Cancel keeps the window open.
bool TWinVCLPresenter::ChildCloseQuery(QDialog* AForm, TDialogResult& AResult) {
  TVCLArea* area = TVCLArea::AreaOf(AForm);
  if (!area) return true;
  if (auto* window = dynamic_cast<TVCLFormArea*>(area); window && window->EntityGone()) {
    AResult = drCancel;
    return true;
  }
  FinishPendingEdit(AForm);
  if (AResult == drOk) return ValidateChildArea(area);
  TChangeHolder* holder = area->Holder();
  if (!holder || !holder->IsVisibleModified()) return true;
  TInteractor* interactor = area->Interactor();
  const QString text = interactor ? interactor->Translate(QStringLiteral("msgPromtSaveChanges"),
                                                          QStringLiteral("Сохранить изменения перед закрытием формы?"))
                                  : QStringLiteral("Сохранить изменения перед закрытием формы?");
  switch (ShowYesNoDialog(AForm->windowTitle(), text, true)) {
    case drYes:
      AResult = drOk;
      return ValidateChildArea(area);
    case drNo:
      AResult = drCancel;
      return true;
    default:
      return false;
  }
}

// Only entity views showing a real entity are checked. Empty required fields are listed by
// caption, joined with ", " (for example "Name, Code"). A similar existing record is named by its
// display name. Either case keeps the window open.
bool TWinVCLPresenter::ValidateChildArea(TUIArea* AArea) {
  TView* view = AArea->View();
  TInteractor* interactor = AArea->Interactor();
  if (!view || !interactor || view->DefinitionKind() != dkEntity) return true;
  TEntity* entity = view->DomainEntity();
  if (!entity || entity->IsNull()) return true;
  QStringList empty;
  CollectEmptyRequired(AArea, interactor, empty);
  if (!empty.isEmpty()) {
    interactor->ShowMessage(interactor->Translate(QStringLiteral("msgRequiredFieldsAreEmpty"),
                                                  QStringLiteral("Не заполнены обязательные поля")) +
                                QStringLiteral(". \r\n") + empty.join(QStringLiteral(", ")),
                            msNone);
    return false;
  }
  TUserSession* session = interactor->Session();
  if (TEntity* similar = session ? entity->FindSimilar(session) : nullptr) {
    interactor->ShowMessage(
        interactor->Translate(QStringLiteral("msgRecordExists"), QStringLiteral("Такая запись уже существует")) +
            QStringLiteral(" [") + similar->DisplayName() + QLatin1Char(']'),
        msNone);
    return false;
  }
  return true;
}

// The configuration's script may veto closing the window. Otherwise the user is logged out. A
// window with no interactor is just deleted later.
bool TWinVCLPresenter::MainCloseQuery(QWidget* AForm) {
  TVCLArea* area = TVCLArea::AreaOf(AForm);
  TInteractor* interactor = area ? area->Interactor() : nullptr;
  if (interactor) {
    TConfiguration* configuration = interactor->Configuration();
    TScript* script = configuration ? configuration->Script() : nullptr;
    if (script && !script->BeforeUIClosing(interactor)) return false;
    // Logging out releases the window's area, which frees the form.
    Logout(interactor);
  } else {
    AForm->deleteLater();
  }
  return true;
}

// Unknown page types are ignored. The debug window is created only for a domain whose deployment
// type is "dev"; once it exists, later calls refresh and show it for any domain.
void TWinVCLPresenter::ShowPage(TAbstractInteractor* AInteractor, const QString& APageType) {
  if (APageType == QLatin1String("about")) {
    TAboutFm::ShowAbout(AInteractor);
  } else if (APageType == QLatin1String("options")) {
    TOptionsFm::Edit(AInteractor);
  } else if (APageType == QLatin1String("rtf_reports")) {
    TReportConfigureFm form;
    form.Init(AInteractor);
    RunInteractorForm(&form);
  } else if (APageType == QLatin1String("debug")) {
    auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
    TDomain* domain = interactor ? interactor->Domain() : nullptr;
    if (!FDebugForm) {
      if (!domain || domain->DeploymentType() != QLatin1String("dev")) return;
      FDebugForm = new TDebugFm();
      FDebugForm->AddInteractor(interactor);
    } else {
      FDebugForm->UpdateDebugInfo();
    }
    FDebugForm->show();
    FDebugForm->raise();
  }
}

// Stacked like the child windows, so Logout can end the form through InteractorGone. If the form
// was freed or lost its interactor during exec, the result is Rejected whatever exec returned.
int TWinVCLPresenter::RunInteractorForm(TInteractorForm* AForm) {
  auto* interactor = dynamic_cast<TInteractor*>(AForm->Interactor());
  QPointer<TInteractorForm> form = AForm;
  FModalForms.emplace_back(AForm, interactor);
  int result = QDialog::Rejected;
  try {
    CentreOn(AForm, FMainForm);
    result = AForm->exec();
  } catch (...) {
    FModalForms.pop_back();
    throw;
  }
  FModalForms.pop_back();
  return form && form->Interactor() ? result : QDialog::Rejected;
}

// Forms whose interactor has no presenter of this class run as a plain modal dialog.
int ExecInteractorForm(TInteractorForm* AForm) {
  TAbstractInteractor* interactor = AForm->Interactor();
  if (auto* presenter = dynamic_cast<TWinVCLPresenter*>(interactor ? interactor->Presenter() : nullptr))
    return presenter->RunInteractorForm(AForm);
  return AForm->exec();
}

TDebugFm* TWinVCLPresenter::DebugForm() const {
  return FDebugForm.data();
}

// Compares the name with Qt's language names, ignoring case, and returns the language part of the
// locale name: "German" gives "de_DE", which yields "de". An empty or unmatched name gives "ru".
QString TWinVCLPresenter::QtLanguageCode(const QString& ALanguage) {
  if (ALanguage.isEmpty()) return QStringLiteral("ru");
  for (int language = QLocale::C + 1; language <= QLocale::LastLanguage; ++language) {
    const auto value = static_cast<QLocale::Language>(language);
    if (QLocale::languageToString(value).compare(ALanguage, Qt::CaseInsensitive) == 0)
      return QLocale(value).name().section(QLatin1Char('_'), 0, 0);
  }
  return QStringLiteral("ru");
}

// The previous translator is always removed. If the new catalogue cannot be loaded from Qt's
// translations path, no Qt translator is left installed.
void TWinVCLPresenter::ApplyLanguage(const QString& ALanguage) {
  if (!QCoreApplication::instance()) return;
  if (FQtTranslator) {
    QCoreApplication::removeTranslator(FQtTranslator.get());
    FQtTranslator.reset();
  }
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_") + QtLanguageCode(ALanguage),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;
  QCoreApplication::installTranslator(translator.get());
  FQtTranslator = std::move(translator);
}

// Showing hides the tray icon and brings the main form forward. Hiding creates the tray icon once;
// activating it shows the interface again.
void TWinVCLPresenter::ToggleUI(bool AVisible) {
  if (AVisible) {
    if (FTrayIcon) FTrayIcon->hide();
    if (FMainForm) {
      FMainForm->show();
      FMainForm->activateWindow();
    }
    return;
  }
  // Without a tray the window stays: it could not be brought back.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!FTrayIcon) {
    FTrayIcon = new QSystemTrayIcon(QApplication::windowIcon());
    QObject::connect(FTrayIcon.data(), &QSystemTrayIcon::activated, [this] { ToggleUI(true); });
  }
  if (FMainForm) FMainForm->hide();
  FTrayIcon->show();
  FTrayIcon->showMessage(QGuiApplication::applicationDisplayName(), QStringLiteral("Приложение работает в фоне"));
}

// --- long operations ---

void TWinVCLPresenter::LongOperationStarted() {
  // The counter lets nested operations share one wait cursor, which is restored only when the
  // outermost one ends.
  if (FLongOperationCount++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TWinVCLPresenter::LongOperationEnded() {
  // An extra end call without a matching start is ignored, so the counter never goes below zero.
  if (FLongOperationCount == 0) return;
  if (--FLongOperationCount == 0) QApplication::restoreOverrideCursor();
}

// Integer and float fields get 70, date and currency fields get 80, and every other kind gets four
// less than AWidth, so 120 gives 116.
int TWinVCLPresenter::GetWidthByType(int AWidth, const TFieldDef* AFieldDef) const {
  switch (AFieldDef ? AFieldDef->Kind() : fkString) {
    case fkInteger:
    case fkFloat:
      return 70;
    case fkDateTime:
    case fkCurrency:
      return 80;
    default:
      return AWidth - 4;
  }
}

void TWinVCLPresenter::SetAsMainForm(QWidget* AForm) {
  // This form owns message boxes and is the centre for child windows.
  FMainForm = AForm;
}

// --- messages ---

void TWinVCLPresenter::DoShowMessage(const QString& ACaption, const QString& AText, TMessageType AMessageType) {
  // The message type chooses the icon. An empty caption is replaced by "Message".
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (AMessageType) {
    case msInfo:
      icon = QMessageBox::Information;
      break;
    case msQuestion:
      icon = QMessageBox::Question;
      break;
    case msWarning:
      icon = QMessageBox::Warning;
      break;
    case msError:
      icon = QMessageBox::Critical;
      break;
    case msNone:
      break;
  }
  QMessageBox box(icon, ACaption.isEmpty() ? QStringLiteral("Message") : ACaption, AText, QMessageBox::Ok,
                  BoxOwner(FMainForm));
  RunBox(box);
}

TDialogResult TWinVCLPresenter::DoShowDialog(const QString& ACaption, const QString& AText, TDialogActions AActions) {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  QMessageBox::Icon icon = QMessageBox::Question;
  // An OK action gives a warning box with OK and Cancel, where Enter picks Cancel. A Yes action
  // gives Yes and No, adds Cancel if it was requested, and makes Yes the default. Any other set of
  // actions returns drCancel without showing a box.
  if (AActions & DialogAction(drOk)) {
    buttons = QMessageBox::Ok | QMessageBox::Cancel;
    defaultButton = QMessageBox::Cancel;
    icon = QMessageBox::Warning;
  } else if (AActions & DialogAction(drYes)) {
    buttons = QMessageBox::Yes | QMessageBox::No;
    if (AActions & DialogAction(drCancel)) buttons |= QMessageBox::Cancel;
    defaultButton = QMessageBox::Yes;
  } else {
    return drCancel;
  }
  QMessageBox box(icon, ACaption.isEmpty() ? QStringLiteral("Message") : ACaption, AText, buttons, BoxOwner(FMainForm));
  box.setDefaultButton(defaultButton);
  return ResultOfButton(RunBox(box));
}

void TWinVCLPresenter::DoOpenFile(const QString& AFileName, const QString& ADefaultApp) {
  // The system's handler for the file comes first. Only if that fails and ADefaultApp is given is
  // that program started detached, with the file name as its argument.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(AFileName))) return;
  if (!ADefaultApp.isEmpty()) QProcess::startDetached(ADefaultApp, {AFileName});
}

void TWinVCLPresenter::DoSetClipboardText(const QString& AText) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(AText);
}

std::unique_ptr<TImageList> TWinVCLPresenter::DoCreateImages(TAbstractInteractor* AInteractor, int ASize) {
  return CreateVCLImages(AInteractor, ASize);
}
