/*
 * Test doubles for the user-interface contracts, all tied to one TFakeInteractor. Each view keeps
 * raw pointers to the interactor and to its parent, and owns its children. The builder owns the
 * root view. The presenter appends to a call list that it does not own. The canned fields on the
 * interactor decide what the dialogs answer, and every dialog, message, page and file action
 * becomes one readable line in Calls.
 */
#pragma once

// Stand-ins for the user interface the script talks to: views, an
// interactor, its UI builder and presenter, and the e-mail service. Every
// call the script makes on them is written to the interactor's Calls, in
// order.

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "src/Common/uWebIntegrations.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uPresenter.h"
#include "src/Platform/Presenter/uUIContracts.h"

// Declared ahead because the views and the builder hold pointers to the interactor before its
// class is defined.
class TFakeInteractor;

class TFakeView : public TAbstractView {
 public:
  // AParent is null for the root. Neither the parent nor the interactor is owned, so both must
  // outlive the view.
  TFakeView(TFakeInteractor* AInteractor, TFakeView* AParent, const QString& AName, TDefinitionKind AKind,
            TBaseDefinition* ADefinition = nullptr, TObject* ADomainObject = nullptr, TViewState AState = vsFullAccess)
      : FInteractor(AInteractor),
        FParent(AParent),
        FName(AName),
        FKind(AKind),
        FDefinition(ADefinition),
        FDomainObject(ADomainObject),
        FState(AState) {}
  // A child view, owned by this one.
  TFakeView* Add(const QString& AName, TDefinitionKind AKind, TBaseDefinition* ADefinition = nullptr,
                 TObject* ADomainObject = nullptr, TViewState AState = vsFullAccess);

  const QString& Name() const override { return FName; }
  TAbstractView* Parent() const override { return FParent; }
  TDefinitionKind DefinitionKind() const override { return FKind; }
  TBaseDefinition* Definition() const override { return FDefinition; }
  TObject* DomainObject() const override { return FDomainObject; }
  TViewState State() const override { return FState; }
  TAbstractInteractor* Interactor() const override;
  TAbstractView* ViewByName(const QString& AName) const override;
  // A child per path, made on first use.
  TAbstractView* BuildView(const QString& AViewPath) override;
  // Written down; answers ExecuteResult.
  bool ExecuteAction(TChangeHolder* AParentHolder) override;

  void SetState(TViewState AState) { FState = AState; }
  // Set to false to make ExecuteAction report a failed action.
  bool ExecuteResult = true;

 private:
  TFakeInteractor* FInteractor;
  TFakeView* FParent;
  QString FName;
  TDefinitionKind FKind;
  TBaseDefinition* FDefinition;
  TObject* FDomainObject;
  TViewState FState;
  // The views sit behind unique_ptr, so a pointer handed out by Add stays valid when the vector
  // grows, for as long as this view lives.
  std::vector<std::unique_ptr<TFakeView>> FChildren;
};

class TFakeUIBuilder : public TAbstractUIBuilder {
 public:
  explicit TFakeUIBuilder(TFakeInteractor* AInteractor);
  TAbstractView* RootView() const override { return FRoot.get(); }
  TFakeView* Root() const { return FRoot.get(); }
  TDialogResult Navigate(TAbstractView* AView, const QString& AAreaName, const QString& ALayoutName,
                         TChangeHolder* AChangeHolder, const QString& AOptions) override;
  void CloseCurrentArea(TDialogResult AModalResult) override;
  void PrintHierarchy() override;

 private:
  TFakeInteractor* FInteractor;
  std::unique_ptr<TFakeView> FRoot;
};

class TFakePresenter : public TPresenter {
 public:
  // ACalls is not owned and must outlive the presenter.
  explicit TFakePresenter(QStringList* ACalls) : FCalls(ACalls) {}
  void Run(const QString&) override {}
  // For example, ShowPage(x, "main") records "page main".
  void ShowPage(TAbstractInteractor*, const QString& APageType) override { *FCalls << "page " + APageType; }
  void CloseAllPages(TAbstractInteractor*) override { *FCalls << "close pages"; }

 protected:
  // For example, "report.pdf" with "viewer" records "open report.pdf with [viewer]".
  void DoOpenFile(const QString& AFileName, const QString& ADefaultApp) override {
    *FCalls << "open " + AFileName + " with [" + ADefaultApp + "]";
  }
  void DoSetClipboardText(const QString& AText) override { *FCalls << "clipboard " + AText; }

 private:
  QStringList* FCalls;
};

class TFakeInteractor : public TAbstractInteractor {
 public:
  explicit TFakeInteractor(TUserSession* ASession);

  TUserSession* Session() const override { return FSession; }
  // Gives null while no session is set, rather than dereferencing it.
  TDomain* Domain() const override { return FSession ? FSession->Domain() : nullptr; }
  TAbstractUIBuilder* UIBuilder() const override { return FBuilder.get(); }
  TPresenter* Presenter() const override { return FPresenter.get(); }
  QString Translate(const QString& AKey, const QString& ADefault) const override {
    // Keys missing from Translations fall back to ADefault, so tests only fill in the texts they
    // check.
    return Translations.value(AKey, ADefault);
  }
  void ShowMessage(const QString& AText, TMessageType) override { Calls << "message " + AText; }
  // The third argument is ignored, and every dialog gets the same canned Answer.
  TDialogResult ShowYesNoDialog(const QString& ACaption, const QString& AText, bool) override {
    Calls << "ask " + ACaption + ": " + AText;
    return Answer;
  }
  bool AskYesNo(const QString& ACaption, const QString& AText) override {
    // Records the same "ask" line, and yields true only when Answer is drYes; any other answer
    // reads as no.
    return ShowYesNoDialog(ACaption, AText, false) == drYes;
  }
  // The view function runs in a modification of the session under
  // AParentHolder; EditAnswer is the user's.
  bool AtomicEditEntity(const TGetViewFunc& AGetViewFunc, TChangeHolder* AParentHolder) override;
  bool AtomicEditParams(TAbstractView* AView) override;
  void ViewEntity(TAbstractView* AView) override { Calls << "view " + AView->Name(); }
  TAbstractView* GetViewOfEntity(TEntity* AEntity) override;

  TFakeView* Root() const { return FBuilder->Root(); }
  // Replaces only the session pointer. Domain() follows the new session, while the builder and
  // presenter stay as they are.
  void SetSession(TUserSession* ASession) { FSession = ASession; }

  QStringList Calls;
  QMap<QString, QString> Translations;
  // The canned reply to every yes/no question; it defaults to yes.
  TDialogResult Answer = drYes;
  // ParamsAnswer and EditAnswer say whether the parameter form and the entity editor are
  // confirmed; both default to confirming.
  bool ParamsAnswer = true;
  bool EditAnswer = true;
  // Runs while the parameter form is open (the user typing).
  std::function<void(TAbstractView*)> OnParams;

 private:
  // Not owned, and may be null.
  TUserSession* FSession;
  std::unique_ptr<TFakeUIBuilder> FBuilder;
  std::unique_ptr<TFakePresenter> FPresenter;
};

// An e-mail service that answers what the test says.
class TFakeWebIntegrations : public TWebIntegrations {
 public:
  explicit TFakeWebIntegrations(QString AAnswer) : FAnswer(std::move(AAnswer)) {}
  // Gives the same preset text whatever domain is passed.
  QString CheckEmailConnection(TDomain*) override { return FAnswer; }

 private:
  QString FAnswer;
};
