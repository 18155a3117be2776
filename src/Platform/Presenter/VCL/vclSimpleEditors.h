#pragma once

// The editors of simple values (text, numbers, dates, Booleans, colours, ...).
//
// Every editor writes back on each change of its control (a keystroke in a
// text), so a value typed is never lost when its window closes. Controls and
// helper widgets are the area's (see the ownership rule in vclArea.h).

#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/uVariant.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTimer;
class TEntity;
class TSimpleFieldDef;
class TWinVCLPresenter;

// Registers every simple editor class with the presenter's editor registry.
void RegisterSimpleEditors(TWinVCLPresenter* APresenter);

// The text conversions of the editors' write-back, with the process-wide
// format settings. None of them raises.
// "d.m.yyyy": a valid date with a year from 1900 on; three numbers that are
// no date give Null; any other text the date value 0.
Variant DateEditTextToValue(const QString& AText);
// "h[:n[:s[:z]]]" (non-numbers count 0): the time of day; Null when the
// parts are no time.
Variant TimeEditTextToValue(const QString& AText);
// Empty: Null; "," and "." both as the decimal separator; unreadable: 0.
Variant FloatEditTextToValue(const QString& AText);
// A date and time as the format settings read it; unreadable: 0.
Variant DateTimeEditTextToValue(const QString& AText);

// A small activity indicator: turning dots while spinning.
class TActivityIndicator : public QWidget {
 public:
  explicit TActivityIndicator(QWidget* AParent = nullptr);
  void SetActive(bool AActive);
  bool Active() const;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QTimer* FTimer;  // a child
  int FStep = 0;
};

// A line edit with a calendar drop-down ("today" and "clear" below it).
class TDateLineEdit : public QWidget {
 public:
  explicit TDateLineEdit(bool AWithTime, QWidget* AParent = nullptr);
  QLineEdit* Edit() const { return FEdit; }
  QToolButton* DropDownButton() const { return FButton; }
  // Opens the calendar; it reports its choice as text in the edit.
  void DropDown();
  // The text the calendar's choice gives for a date (and time).
  QString TextOf(TDateTime AValue) const;

 private:
  QLineEdit* FEdit;      // a child
  QToolButton* FButton;  // a child
  bool FWithTime;
};

// A label that shows a value.
class TTextInfo : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
};

// Base of the editors with an edit control: the common fill rule.
class TDEEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;
  TSimpleFieldDef* SimpleFieldDef() const;
  void RefreshContent() override;

 protected:
  // Empties and disables the control.
  void DoDeinit() override;
  // The value from the view: Null when there is none.
  virtual Variant FieldValue() const;
  TViewState ViewState() const;
  void SetFieldValue(const Variant& AValue);
  // The disabled border per the user setting "ShowBordersForDisabled".
  bool BorderForDisabled() const;
  // The common rule on a control: enabled unless null, read-only with the
  // disabled look, or editable with a frame, the window colour and a tab stop.
  void ApplyEditState(QWidget* AControl, bool AIsNull, bool AReadOnly, bool AEnabled = true);
  // Wires a signal of the control to OnChange while attached.
  template <class TSender, class TSignal>
  void Attach(bool AAttach, TSender* ASender, TSignal ASignal) {
    if (!ASender) return;
    QObject::disconnect(FChangeConnection);
    if (AAttach) FChangeConnection = QObject::connect(ASender, ASignal, ASender, [this] { ControlChanged(); });
  }
  // OnChange with the view kept alive meanwhile: OnChange stops listening
  // to it, and a view nobody else listens to would go with that.
  void ControlChanged();

 private:
  QMetaObject::Connection FChangeConnection;
};

class TDETextFieldEditor : public TDEEditor {
 public:
  // APhone: made for the style "phone" (a field's own style says so too).
  TDETextFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView, bool APhone = false)
      : TDEEditor(AParent, AParams, AView), FPhone(APhone) {}
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;

 private:
  bool FPhone;
};

class TDEMaskFieldEditor : public TDEEditor {
 public:
  TDEMaskFieldEditor(TUIArea* AParent, const QString& AParams, TView* AView, const QString& AStyle);
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  bool IsNull() const override;

 private:
  QString FStyle;
};

class TDEMemoFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  int LayoutPositionCount() const override { return 2; }
  QPlainTextEdit* Memo() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

class TDELogFieldEditor : public TDEMemoFieldEditor {
 public:
  using TDEMemoFieldEditor::TDEMemoFieldEditor;

 protected:
  void DoCreateControl() override;
};

// A text edit whose drop-down offers the values this field has anywhere.
class TMRUFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QComboBox* Combo() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

// A combo box over a dictionary: "Collection.Field" or "Collection".
class TTextSelector : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QComboBox* Combo() const;
  // Refills the list from the dictionary (also when the list drops down).
  void FillList();

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

// A text edit with a browse button on the right.
class TSelectFolderFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QLineEdit* Text() const { return FText.data(); }
  QToolButton* Button() const { return FBtn.data(); }
  QAction* Action() const { return FAction.data(); }
  // What the dialog would start in, from the current text.
  virtual QString StartFolder() const;
  // Puts an accepted choice into the text (and so into the model).
  void Accept(const QString& APath);

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  void DoBeforeFreeControl() override;
  QWidget* GetFocusTarget() const override { return FText.data(); }
  virtual void Browse();
  virtual int ImageIndex() const { return 22; }
  // The lowest state that may edit and browse.
  virtual TViewState EditState() const { return vsFullAccess; }

  QPointer<QLineEdit> FText;
  QPointer<QToolButton> FBtn;
  QPointer<QAction> FAction;
};

class TFilenameFieldEditor : public TSelectFolderFieldEditor {
 public:
  using TSelectFolderFieldEditor::TSelectFolderFieldEditor;
  QString StartFolder() const override;

 protected:
  void Browse() override;
  int ImageIndex() const override { return 23; }
  TViewState EditState() const override { return vsSelectOnly; }
};

// An icon chosen by the value's text among the creation parameters.
class TImageByString : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
};

class TSpinner : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;
  TActivityIndicator* Indicator() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  bool ContentVisible() const override;
};

class TDEIntegerFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QSpinBox* Spin() const;
  void UpdateCaptionPlace(bool AForce) override;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

class TDEFloatFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

class TDECurrencyFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

class TDEDateFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  TDateLineEdit* DateEdit() const;
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  QWidget* GetFocusTarget() const override { return Edit(); }
  virtual bool WithTime() const { return false; }
  virtual QString TextOf(const Variant& AValue) const;
  virtual Variant ValueOf(const QString& AText) const { return DateEditTextToValue(AText); }
};

class TDEDateTimeFieldEditor : public TDEDateFieldEditor {
 public:
  using TDEDateFieldEditor::TDEDateFieldEditor;

 protected:
  bool WithTime() const override { return true; }
  QString TextOf(const Variant& AValue) const override;
  Variant ValueOf(const QString& AText) const override { return DateTimeEditTextToValue(AText); }
};

class TDETimeFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QLineEdit* Edit() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

class TDEBoolFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  bool NeedCaption() const override { return false; }
  QCheckBox* CheckBox() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
};

// The state caption of an enumeration field; not edited.
class TDEEnumEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
};

// An object field as a radio group of its candidate records.
class TDEEnumFieldEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QButtonGroup* Group() const { return FGroup.data(); }
  // The record of an item; none once the record is gone.
  TEntity* ItemEntity(int AIndex) const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void FillModel() override;
  void SwitchChangeHandler(bool AAttach) override;
  void DoDeinit() override;

 private:
  void ClearItems();
  QPointer<QButtonGroup> FGroup;
  // The items' records by ID and definition: an ID looked up again, so a
  // record deleted meanwhile is never touched.
  struct TItem {
    QString Collection;
    int32_t ID = 0;
  };
  std::vector<TItem> FItems;
};

class TDEBLOBEditor : public TDEEditor {
 public:
  using TDEEditor::TDEEditor;
  QPlainTextEdit* Memo() const;

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
};

class TColorEditor : public TVCLFieldArea {
 public:
  using TVCLFieldArea::TVCLFieldArea;
  QPushButton* SelectButton() const { return FSelectBtn.data(); }
  QPushButton* ClearButton() const { return FClearBtn.data(); }
  QWidget* PaintBox() const { return FPaintBox.data(); }
  // What the box shows: the colour (Delphi's 0x00BBGGRR) and a text.
  int32_t ShownColor() const { return FColor; }
  QString ShownText() const { return FText; }

 protected:
  void DoCreateControl() override;
  void FillEditor() override;
  void DoBeforeFreeControl() override;

 private:
  void SelectColor();
  void ClearColor();
  void WriteColor(int32_t AColor);

  QPointer<QWidget> FBasePanel;
  QPointer<QWidget> FColorDialog;
  QPointer<QPushButton> FSelectBtn;
  QPointer<QPushButton> FClearBtn;
  QPointer<QWidget> FPaintBox;
  int32_t FColor = cNoColor;
  QString FText;
};
