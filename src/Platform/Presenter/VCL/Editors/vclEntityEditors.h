#pragma once

// The editors of object fields: a drop-down with a pop-up list of
// candidates, a permanent list, a link.
//
// Ownership: the editor's control is a borderless panel; the box, the text
// edit, the add button and the link label are its children. The candidate
// list and the pop-up are the editor's own and go before the panel, so the
// pop-up never outlives the editor nor calls back into it. Nothing here
// keeps an entity: the reference is read from the view at each use.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "src/Platform/Presenter/VCL/vclArea.h"

class QFrame;
class TDefinition;
class TEntity;
class TEntityList;
class TSelectEntityPopup;
class TWinVCLPresenter;

// The drop-down box of the entity editor: keys and presses go to the
// editor, its own list never opens.
class TEntityComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // True when the editor took the key.
  std::function<bool(QKeyEvent*)> OnKey;
  std::function<void()> OnPress;
  void showPopup() override;
  void hidePopup() override {}
  // The text shown.
  void SetText(const QString& AText);
  QString Text() const { return currentText(); }

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
};

class TVCLEntityFieldEditor : public TVCLFieldArea {
 public:
  TVCLEntityFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView);

  // Opens the candidates under the box (only with a field entity);
  // AFilter is the character typed to open it.
  void ShowSelectPopup(const QString& AFilter = QString());
  bool PopupOpen() const;
  void UpdateCaptionPlace(bool AForce) override;

  QFrame* BasePanel() const;
  TEntityComboBox* SelectButton() const { return FSelectButton.data(); }
  QLineEdit* TextEdit() const { return FTextEdit.data(); }
  QToolButton* AddButton() const { return FbtnAdd.data(); }
  TSelectEntityPopup* SelectPopup() const { return FSelectPopup.get(); }
  TEntityList* Entities() const { return FEntities.get(); }

 protected:
  ~TVCLEntityFieldEditor() override;
  void DoCreateControl() override;
  void DoAfterCreate() override;
  void FillEditor() override;
  void DoDeinit() override;
  void DoBeforeFreeControl() override;
  QWidget* GetFocusTarget() const override;
  // Box or text edit by the view state.
  virtual void UpdateControls();

  // The field's first content definition.
  TDefinition* FirstContentDefinition() const;
  // Places box, text edit and add button in the panel.
  void Arrange();
  // A choice of the pop-up.
  void EntitySelected(TEntity* AEntity);
  // A new entity edited in a child window and set to the field.
  void AddEntity();
  bool OnBoxKey(QKeyEvent* AEvent);
  void OnBoxPress();
  void FocusNext();

  QPointer<TEntityComboBox> FSelectButton;
  QPointer<QLineEdit> FTextEdit;
  QPointer<QToolButton> FbtnAdd;
  std::unique_ptr<TEntityList> FEntities;
  std::unique_ptr<TSelectEntityPopup> FSelectPopup;
  // Cleared when the editor goes: a modal window opened from it may
  // outlive it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// "link": at exactly select-only state a saved reference is a hyperlink
// that opens it read-only.
class TVCLLinkedEntityFieldEditor : public TVCLEntityFieldEditor {
 public:
  using TVCLEntityFieldEditor::TVCLEntityFieldEditor;
  QLabel* Label() const { return FLabel.data(); }
  // Opens the referenced entity read-only.
  void OpenLink();

 protected:
  void UpdateControls() override;

 private:
  QPointer<QLabel> FLabel;
};

// "list": the candidates as a permanent list; moving the focus writes the
// field.
class TListEntityFieldEditor : public TVCLFieldArea {
 public:
  TListEntityFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView);
  QTreeWidget* Grid() const { return FGrid.data(); }
  TEntityList* Entities() const { return FEntities.get(); }
  // The entity of a row while it is still a candidate.
  TEntity* RowEntity(QTreeWidgetItem* AItem) const;

 protected:
  ~TListEntityFieldEditor() override;
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  void DoBeforeFreeControl() override;

 private:
  class TListWatcher;
  void ListRows();

  QPointer<QTreeWidget> FGrid;
  std::unique_ptr<TEntityList> FEntities;
  std::unique_ptr<TListWatcher> FWatcher;
  QMetaObject::Connection FChangeConnection;
};

// Registers the object-field editor classes with the presenter's registry.
void RegisterEntityEditors(TWinVCLPresenter* APresenter);
