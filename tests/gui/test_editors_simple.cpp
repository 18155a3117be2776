// The simple field editors on real widgets: what a typed text stores, how a
// control shows a value per view state, and what happens when the record or
// the script says no.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Configuration/uEnumeration.h"
#include "src/Platform/Configuration/uObjectFieldDef.h"
#include "src/Platform/Domain/Fields/uBaseField.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uView.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/Storage/SQLite/uSQLiteStorage.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uFormat.h"
#include "src/Platform/uSettings.h"
#include "support/DeskFixture.h"

namespace {

// The stage values 0..2. Their display names are given in the same order in `DoCreateDefinitions`,
// so the stored value 2 shows as "Закрыт".
enum TItemStage : uint8_t { isNone, isOpen, isClosed };

// "EditorsDesk": Kinds (Name, Code); Items with a field of every simple kind;
// SubItems derived from Items (a second collection of the same fields).
class TEditorsDeskScript : public TScript {
 public:
  using TScript::TScript;

 protected:
  // Only the application title is set at init; all the data shapes come from
  // `DoCreateDefinitions`.
  void DoInit() override { FAppTitle = QStringLiteral("Editors desk"); }

  void DoCreateDefinitions() override {
    const Variant null = Variant::Null();
    TDefinition* kinds = AddDefinition(210, "Kinds", "", "Виды", "", 0, clkLibrary);
    kinds->AddSimpleFieldDef("Name", "name", "Имя", null, null, 50, fkString);
    kinds->AddSimpleFieldDef("Code", "code", "Код", null, null, 10, fkString);

    // The display names are matched by position to the enum values; `isNone` gets an empty name.
    Configuration()
        ->Enums()
        ->AddStateMachine("ItemStages", EnumTypeInfo<TItemStage>("TItemStage", {"isNone", "isOpen", "isClosed"}))
        ->AddDisplayNames({"", "Открыт", "Закрыт"});
    TDefinition* items = AddDefinition(220, "Items", "", "Позиции", "", 0, clkLibrary);
    // The length of 10 is what makes the typed "12345678901" store as "1234567890" in
    // `TypedTextIsStoredKeyByKey`.
    items->AddSimpleFieldDef("Name", "name", "Имя", null, null, 10, fkString);
    // The "phone" argument puts a mask on this field. The tests expect letters to be dropped and
    // the "+7 (...) ...-..-.." literals to be inserted.
    items->AddSimpleFieldDef("Phone", "phone", "Телефон", null, null, 20, fkString, "phone");
    items->AddSimpleFieldDef("Note", "note", "Заметка", null, null, 500, fkString);
    items->AddSimpleFieldDef("Tag", "tag", "Метка", null, null, 20, fkString);
    items->AddSimpleFieldDef("Mail", "mail", "Почта", null, null, 50, fkString);
    items->AddSimpleFieldDef("Inn", "inn", "ИНН", null, null, 12, fkString);
    // Points the field at the Kinds collection: the "selector" style then lists the Kinds records'
    // display names.
    items->AddSimpleFieldDef("Pick", "pick", "Выбор", null, null, 50, fkString, "", "", vsFullAccess, 0, "Kinds");
    // "Kinds.Code" lists the Code values instead of the display names ("A", "B", ...).
    items->AddSimpleFieldDef("PickCode", "pick_code", "Код выбора", null, null, 10, fkString, "", "", vsFullAccess, 0,
                             "Kinds.Code");
    // Refused by `DoCanChangeField` below; `ARefusedChangeRestoresTheControlAndWritesNothing`
    // relies on this.
    items->AddSimpleFieldDef("Locked", "locked", "Закрытое", null, null, 20, fkString);
    items->AddSimpleFieldDef("Count", "count", "Количество", null, null, null, fkInteger);
    items->AddSimpleFieldDef("Rate", "rate", "Курс", null, null, null, fkFloat);
    items->AddSimpleFieldDef("Price", "price", "Цена", null, null, null, fkCurrency);
    items->AddSimpleFieldDef("Day", "day", "День", null, null, null, fkDateTime);
    items->AddSimpleFieldDef("Done", "done", "Готово", null, null, null, fkBoolean);
    items->AddSimpleFieldDef("Paint", "paint", "Цвет", null, null, null, fkColor);
    // A blob field; its bytes are set through a stream rather than a value.
    items->AddBlobFieldDef("Data", "data", "Данные");
    items->AddStateFieldDef("Stage", "stage", "Стадия", 1, "ItemStages");
    // A reference to a Kinds record, edited by the radio-button "enum" style.
    items->AddEntityFieldDef("Kind", "kind", "Вид", "", "Kinds");
    // SubItems takes its fields from Items. The MRU list in
    // `ListsOfferDictionaryEntriesAndEachKnownValueOnce` collects Tag values from both
    // collections.
    AddDefinition(230, "SubItems", "Items", "Подпозиции", "", 0, clkLibrary);
  }

  // Refuses only the field named "Locked", for every entity and interactor; every other field may
  // change.
  bool DoCanChangeField(TAbstractInteractor*, TEntity*, const QString& AFieldName) const override {
    return AFieldName != QLatin1String("Locked");
  }
};

// A text editor whose view has no value to give.
class TNullTextEditor : public TDETextFieldEditor {
 public:
  using TDETextFieldEditor::TDETextFieldEditor;

 protected:
  // Giving null no matter what the field holds lets a test see how the editor shows a view with no
  // value: disabled, empty and without a frame.
  Variant FieldValue() const override { return Variant::Null(); }
};

// The line edit a person types into, whatever the control around it.
QWidget* TypingTarget(QWidget* AControl) {
  // Plain editors receive keys themselves; a spin box is one of them, so its typed digits go
  // straight in.
  if (qobject_cast<QLineEdit*>(AControl) || qobject_cast<QPlainTextEdit*>(AControl) ||
      qobject_cast<QAbstractSpinBox*>(AControl))
    return AControl;
  // An editable combo's keys go to its inner line edit. A non-editable combo gets the keys itself.
  if (auto* combo = qobject_cast<QComboBox*>(AControl)) return combo->lineEdit() ? combo->lineEdit() : AControl;
  // For compound controls, such as the folder and file editors, the first line edit found inside
  // receives the typing.
  if (auto* edit = AControl ? AControl->findChild<QLineEdit*>() : nullptr) return edit;
  return AControl;
}

// Selects everything, deletes it and types AText, key by key.
void Retype(QWidget* AControl, const QString& AText) {
  // Clears the control with select-all and Backspace, so the result depends only on `AText` and
  // never on the previous content.
  QWidget* target = TypingTarget(AControl);
  ASSERT_NE(target, nullptr);
  target->setFocus();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
    memo->selectAll();
  else if (auto* spin = qobject_cast<QAbstractSpinBox*>(target))
    spin->selectAll();
  else if (auto* edit = qobject_cast<QLineEdit*>(target))
    edit->selectAll();
  QTest::keyClick(target, Qt::Key_Backspace);
  // A mask can leave its literals behind after clearing. Moving the cursor to the start makes
  // typing fill the mask from its first position.
  if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->home(false);
  for (const QChar c : AText) {
    // QTest knows keys for ASCII only; other letters go as text.
    if (c.unicode() < 128)
      QTest::keyClick(target, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// A date is no number to VarAsFloat.
double AsNumber(const Variant& AValue) {
  // `RawDate().Value` gives the date's underlying number, so two dates can be compared like
  // doubles.
  return AValue.VarType() == varDate ? AValue.RawDate().Value : VarAsFloat(AValue);
}

// Compares a stored value with a table entry. Doubles and dates are compared as numbers within
// 1e-9, so 3.25 typed as "3,25" matches. Currency is compared exactly through `VarAsCurrency`;
// anything else goes through `VarCompareValue`.
bool SameStored(const Variant& AActual, const Variant& AExpected) {
  if (AExpected.VarType() == varDouble || AExpected.VarType() == varDate)
    return SameValue(AsNumber(AActual), AsNumber(AExpected), 1e-9);
  if (AExpected.VarType() == varCurrency) return VarAsCurrency(AActual) == AExpected.RawCurrency();
  return VarCompareValue(AActual, AExpected) == vrEqual;
}

class Editors : public TDeskFixture {
 protected:
  // The temp folders and the SQLite storage are set up before the base fixture's `SetUp`, since
  // the storage is opened from them later. The Russian format makes "3,5" a number and
  // "31.12.2024" a date.
  void SetUp() override {
    UseTempFolders();
    RegisterSQLiteStorage();
    TDeskFixture::SetUp();
    FormatSettings() = TFormatSettings::Russian();
    TScript::RegisterScript<TEditorsDeskScript>(QStringLiteral("EditorsDesk"));
    OpenConfiguration(QStringLiteral("EditorsDesk"));
    // `OpenConfiguration` reports failures with fatal assertions; going on without a configuration
    // would dereference it.
    if (HasFatalFailure()) return;
    FDomain = std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, QStringLiteral("black"), QString());
    FDomain->OpenStorage();
    FDomain->Run();
    TUserSession* session = FDomain->DomainSession();
    // The admin user has to exist before the `Login` below, which uses the same login and
    // password.
    ASSERT_TRUE(session->AtomicModification([&](TChangeHolder* AHolder) {
      TEntity* user = FDomain->CollectionByName(QStringLiteral("SysUsers"))->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(user, QStringLiteral("Login"), QStringLiteral("admin"));
      AHolder->SetFieldValue(user, QStringLiteral("Name"), QStringLiteral("admin"));
      AHolder->SetFieldValue(user, QStringLiteral("PasswordText"), QStringLiteral("secret"));
      session->AddUserRole(AHolder, user, 1);
      return true;
    }));
    // Two Kinds records in a fixed order. The selector and radio-group tests expect them in this
    // order: A, then B.
    FKindA = Add(QStringLiteral("Kinds"), {{"Name", "Акции"}, {"Code", "A"}});
    FKindB = Add(QStringLiteral("Kinds"), {{"Name", "Облигации"}, {"Code", "B"}});
    FItem = Add(QStringLiteral("Items"), {{"Name", "Первая"}});
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TInteractor>(&FPresenter, nullptr, FSession);
    // Without these registrations, `CreateFieldArea` in `Editor` finds no class for a field type.
    RegisterSimpleEditors(&FPresenter);
    // Every editor is made a child of this shown widget, so checks such as `isVisibleTo` and focus
    // policies work on real, visible widgets.
    FRootWidget = new QWidget();
    FRootWidget->resize(400, 300);
    FRoot = new TVCLArea(nullptr, FRootWidget, QStringLiteral("root"), FInteractor->UIBuilder()->RootView());
    FRootWidget->show();
  }
  void TearDown() override {
    // The root area goes first, while the interactor and domain its views come from still exist.
    if (FRoot) FRoot->Release();
    FInteractor.reset();
    FDomain.reset();
    TDeskFixture::TearDown();
  }

  // Creates one entity per atomic modification and sets each named field. The field names are
  // ASCII, so `QLatin1String` is enough.
  TEntity* Add(const QString& ACollection, std::initializer_list<std::pair<const char*, Variant>> AValues) {
    TEntity* entity = nullptr;
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      entity = FDomain->CollectionByName(ACollection)->CreateNewEntity(AHolder);
      for (const auto& [name, value] : AValues) AHolder->SetFieldValue(entity, QLatin1String(name), value);
      return true;
    }));
    return entity;
  }
  // Reference fields need `SetFieldEntity`, so object variants take that path; `Store(FItem,
  // "Kind", FKindA)` is one example. Open editors are expected to show the change right away.
  void Store(TEntity* AEntity, const QString& AField, const Variant& AValue) {
    EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
      if (AValue.IsObject())
        AHolder->SetFieldEntity(AEntity, AField, static_cast<TEntity*>(AValue.RawObject()));
      else
        AHolder->SetFieldValue(AEntity, AField, AValue);
      return true;
    }));
  }
  // Addresses the field through the path "<definition>/<ID>/<field>", such as "Items/<ID of
  // FItem>/Name".
  TView* FieldView(TEntity* AEntity, const QString& AField) {
    return FInteractor->UIBuilder()->RootView()->BuildView(AEntity->Definition()->Name() + QLatin1Char('/') +
                                                           QString::number(AEntity->ID()) + QLatin1Char('/') + AField);
  }
  // An editor of the style on the field, child of the root area, filled.
  TVCLFieldArea* Editor(const QString& AStyle, const QString& AField, TEntity* AEntity = nullptr) {
    // The field of `FItem` unless another entity is given.
    TVCLFieldArea* editor = FPresenter.CreateFieldArea(FRoot, AStyle, FieldView(AEntity ? AEntity : FItem, AField));
    // The editor is added to the root before `RefreshContent`, so it is filled while it already
    // sits in its parent.
    FRoot->AddArea(editor);
    editor->RefreshContent();
    return editor;
  }
  void SetUIState(TEntity* AEntity, const QString& AField, TViewState AState) {
    // The state is set on the entity's field, not on the editor. The tests expect any open editor
    // of that field to follow it.
    AEntity->FieldByName(AField)->SetUIState(AState);
  }

  std::unique_ptr<TDomain> FDomain;
  TWinVCLPresenter FPresenter;
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
  QWidget* FRootWidget = nullptr;  // the root area's
  TVCLArea* FRoot = nullptr;
  TEntity* FKindA = nullptr;
  TEntity* FKindB = nullptr;
  TEntity* FItem = nullptr;
};

}  // namespace

// Calls the text-to-value converters directly, without widgets. The table shows two kinds of
// failure. A text in the right shape but with an impossible value ("31.02.2024", "25:00") gives
// null. A text that cannot be parsed, or a date before 1900, gives `TDateTime(0)`.
TEST(EditorConversions, TextsBecomeValuesAsTheEditorsReadThem) {
  TFormatSettingsGuard guard;
  FormatSettings() = TFormatSettings::Russian();
  const Variant null = Variant::Null();
  const struct {
    const char* Kind;
    std::function<Variant(const QString&)> Convert;
    QString Text;
    Variant Expected;
  } cases[] = {
      {"date", DateEditTextToValue, "31.12.2024", EncodeDate(2024, 12, 31)},
      {"date", DateEditTextToValue, "1.1.1900", EncodeDate(1900, 1, 1)},
      {"date", DateEditTextToValue, "31.02.2024", null},
      {"date", DateEditTextToValue, "1.13.2024", null},
      {"date", DateEditTextToValue, "1.1.1899", TDateTime(0)},
      {"date", DateEditTextToValue, "", TDateTime(0)},
      {"date", DateEditTextToValue, "31.12", TDateTime(0)},
      {"date", DateEditTextToValue, "a.b.2024", TDateTime(0)},
      {"date", DateEditTextToValue, "1.2.3.2024", TDateTime(0)},
      {"time", TimeEditTextToValue, "7:5", EncodeTime(7, 5, 0, 0)},
      {"time", TimeEditTextToValue, "23:59:58:250", EncodeTime(23, 59, 58, 250)},
      {"time", TimeEditTextToValue, "12:xx", EncodeTime(12, 0, 0, 0)},
      {"time", TimeEditTextToValue, "", TDateTime(0)},
      {"time", TimeEditTextToValue, "25:00", null},
      {"time", TimeEditTextToValue, "10:61", null},
      {"float", FloatEditTextToValue, "3.5", 3.5},
      {"float", FloatEditTextToValue, "3,5", 3.5},
      {"float", FloatEditTextToValue, "12", 12.0},
      {"float", FloatEditTextToValue, "3.5.5", 0.0},
      {"float", FloatEditTextToValue, "abc", 0.0},
      {"float", FloatEditTextToValue, "", null},
      {"datetime", DateTimeEditTextToValue, "31.12.2024 10:20:30", EncodeDateTime(2024, 12, 31, 10, 20, 30, 0)},
      {"datetime", DateTimeEditTextToValue, "31.12.2024", EncodeDate(2024, 12, 31)},
      {"datetime", DateTimeEditTextToValue, "когда-нибудь", TDateTime(0)},
      {"datetime", DateTimeEditTextToValue, "", TDateTime(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " \"" + c.Text.toStdString() + "\"");
    const Variant value = c.Convert(c.Text);
    // Null-ness is checked first, with `ASSERT`: comparing a null as a number would hide the
    // difference.
    ASSERT_EQ(value.IsNull(), c.Expected.IsNull());
    if (!c.Expected.IsNull()) {
      EXPECT_DOUBLE_EQ(AsNumber(value), AsNumber(c.Expected));
    }
  }
}

// Each case types into a fresh editor and reads back what the entity stored. Examples: a phone
// mask drops letters, so "+7 (9x1) a2-b3" becomes "+7 (91) 2-3". Currency is kept scaled by 10000,
// so "1234,5" is 12345000.
TEST_F(Editors, TypedTextIsStoredKeyByKey) {
  const struct {
    const char* Style;
    const char* Field;
    QString Typed;
    Variant Stored;
  } cases[] = {
      {"", "Name", "Альфа", "Альфа"},
      {"", "Name", "12345678901", "1234567890"},  // the 11th character of a 10-long field
      {"", "Name", "", ""},
      {"phone", "Phone", "+7 (9x1) a2-b3", "+7 (91) 2-3"},
      {"memo", "Note", "строка", "строка"},
      {"log", "Note", "запись", "запись"},
      {"mru", "Tag", "метка", "метка"},
      {"selector", "Pick", "свой", "свой"},
      {"email", "Mail", "a.b@c.ru", "a.b@c.ru"},
      {"INN", "Inn", "7707083893", "7707083893"},
      {"dir", "Note", "/tmp", "/tmp"},
      {"file", "Note", "/tmp/a.txt", "/tmp/a.txt"},
      {"", "Count", "42", 42},
      {"", "Count", "-7", -7},
      {"", "Count", "", 0},
      {"", "Rate", "3.5", 3.5},
      {"", "Rate", "3,25", 3.25},
      {"currency_rate", "Rate", "10", 10.0},
      {"", "Rate", "", 0.0},
      {"", "Price", "1234,5", Currency::FromScaled(12345000)},
      {"", "Price", "12.25", Currency::FromScaled(122500)},
      {"", "Day", "31.12.2024", EncodeDate(2024, 12, 31)},
      {"", "Day", "31.02.2024", TDateTime(0)},
      {"", "Day", "1.1.1899", TDateTime(0)},
      {"datetime", "Day", "31.12.2024 10:20:30", EncodeDateTime(2024, 12, 31, 10, 20, 30, 0)},
      {"time", "Day", "7:5", EncodeTime(7, 5, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Style) + " " + c.Field + " \"" + c.Typed.toStdString() + "\"");
    // The field is reset before each case: Day starts at today's date, every other field at an
    // empty `Variant`.
    Store(FItem, QLatin1String(c.Field), QLatin1String(c.Field) == QLatin1String("Day") ? Variant(Date()) : Variant());
    TVCLFieldArea* editor = Editor(QLatin1String(c.Style), QLatin1String(c.Field));
    Retype(editor->Control(), c.Typed);
    const Variant stored = FItem->GetFieldValue(QLatin1String(c.Field));
    EXPECT_TRUE(SameStored(stored, c.Stored)) << "stored " << ::testing::PrintToString(stored);
    // Removed from the root at the end of each case, so one case's editor never receives another
    // case's keys.
    FRoot->RemoveArea(editor);
  }
}

// Both the text and the date editor must follow one rule. They stay enabled in every view state.
// Outside full access they are read-only and take no focus. They keep a frame unless the user
// setting turns borders off for disabled fields.
TEST_F(Editors, TheFillRuleFollowsTheViewStateAndTheBorderSetting) {
  Store(FItem, QStringLiteral("Day"), EncodeDate(2024, 5, 1));
  const struct {
    TViewState State;
    bool ShowBorders;
    bool ReadOnly, Frame, Button;
  } cases[] = {
      {vsFullAccess, true, false, true, true},
      {vsSelectOnly, true, true, true, false},
      {vsReadOnly, true, true, true, false},
      {vsReadOnly, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.State) + (c.ShowBorders ? " borders" : " no borders"));
    // The user setting is stored as the text "1" or "0" and is read by editors created after this
    // call.
    FDomain->UserSettings()->SetValue(QStringLiteral("Core"), QStringLiteral("ShowBordersForDisabled"),
                                      c.ShowBorders ? QStringLiteral("1") : QStringLiteral("0"));
    SetUIState(FItem, QStringLiteral("Name"), c.State);
    SetUIState(FItem, QStringLiteral("Day"), c.State);
    auto* text = static_cast<TDETextFieldEditor*>(Editor(QString(), QStringLiteral("Name")));
    auto* date = static_cast<TDEDateFieldEditor*>(Editor(QString(), QStringLiteral("Day")));
    for (QLineEdit* edit : {text->Edit(), date->Edit()}) {
      EXPECT_TRUE(edit->isEnabled());
      EXPECT_EQ(edit->isReadOnly(), c.ReadOnly);
      EXPECT_EQ(edit->hasFrame(), c.Frame);
      EXPECT_EQ(edit->focusPolicy(), c.ReadOnly ? Qt::NoFocus : Qt::StrongFocus);
    }
    EXPECT_EQ(text->Edit()->text(), QStringLiteral("Первая"));
    EXPECT_EQ(date->Edit()->text(), QStringLiteral("01.05.2024"));
    // The calendar drop-down is offered only with full access.
    EXPECT_EQ(date->DateEdit()->DropDownButton()->isVisibleTo(date->DateEdit()), c.Button);
    FRoot->RemoveArea(text);
    FRoot->RemoveArea(date);
  }

  // No value at all: empty and disabled, with the disabled border.
  auto* nothing = static_cast<TNullTextEditor*>(
      CreateFieldEditor<TNullTextEditor>(FRoot, QString(), FieldView(FItem, QStringLiteral("Name"))));
  // The same order as `Editor`: added to the root first, then filled.
  FRoot->AddArea(nothing);
  nothing->RefreshContent();
  EXPECT_FALSE(nothing->Edit()->isEnabled());
  EXPECT_TRUE(nothing->Edit()->text().isEmpty());
  EXPECT_FALSE(nothing->Edit()->hasFrame());

  // A date before 1900 is shown empty.
  SetUIState(FItem, QStringLiteral("Day"), vsFullAccess);
  Store(FItem, QStringLiteral("Day"), TDateTime(1.5));
  auto* date = static_cast<TDEDateFieldEditor*>(Editor(QString(), QStringLiteral("Day")));
  EXPECT_TRUE(date->Edit()->text().isEmpty());
}

TEST_F(Editors, NumbersAndLabelsAreShownInTheDesksFormat) {
  // Rate 2.123456 is expected to show rounded to four decimals with a comma, "2,1235". Price
  // 12345000 scaled shows as "1 234,50", with a non-breaking space between thousands.
  Store(FItem, QStringLiteral("Rate"), 2.123456);
  Store(FItem, QStringLiteral("Price"), Currency::FromScaled(12345000));
  Store(FItem, QStringLiteral("Count"), 3);
  Store(FItem, QStringLiteral("Stage"), 2);
  const QChar nbsp(0x00A0);
  EXPECT_EQ(static_cast<QLineEdit*>(Editor(QString(), QStringLiteral("Rate"))->Control())->text(),
            QStringLiteral("2,1235"));
  EXPECT_EQ(static_cast<QLineEdit*>(Editor(QString(), QStringLiteral("Price"))->Control())->text(),
            QStringLiteral("1") + nbsp + QStringLiteral("234,50"));
  // The "info" style shows the same formatted text in a label instead of a line edit.
  EXPECT_EQ(static_cast<QLabel*>(Editor(QStringLiteral("info"), QStringLiteral("Price"))->Control())->text(),
            QStringLiteral("1") + nbsp + QStringLiteral("234,50"));
  EXPECT_EQ(static_cast<QLabel*>(Editor(QStringLiteral("info"), QStringLiteral("Count"))->Control())->text(),
            QStringLiteral("3"));
  EXPECT_EQ(static_cast<QSpinBox*>(Editor(QString(), QStringLiteral("Count"))->Control())->value(), 3);
  // A state field is shown as a label with its display name: the value 2 gives "Закрыт".
  EXPECT_EQ(static_cast<QLabel*>(Editor(QString(), QStringLiteral("Stage"))->Control())->text(),
            QStringLiteral("Закрыт"));

  // The spinner's indicator is active while Count is non-zero. It stops, and is hidden, as soon as
  // the stored value turns 0.
  auto* spinner = static_cast<TSpinner*>(Editor(QStringLiteral("spinner"), QStringLiteral("Count")));
  EXPECT_TRUE(spinner->Indicator()->Active());
  Store(FItem, QStringLiteral("Count"), 0);
  EXPECT_FALSE(spinner->Indicator()->Active());
  EXPECT_TRUE(spinner->Indicator()->isHidden());
}

TEST_F(Editors, TheStyleChoosesTheEditorAndAnUnknownOneGivesThePlainText) {
  TVCLFieldArea* memo = Editor(QStringLiteral("memo?rows=5"), QStringLiteral("Note"));
  ASSERT_NE(dynamic_cast<TDEMemoFieldEditor*>(memo), nullptr);
  // The query after "?" is read per name: "rows" gives "5".
  EXPECT_EQ(memo->CreateParam(QStringLiteral("rows")), QStringLiteral("5"));
  EXPECT_EQ(memo->LayoutPositionCount(), 2);
  EXPECT_NE(dynamic_cast<TDETextFieldEditor*>(Editor(QStringLiteral("nosuchstyle"), QStringLiteral("Note"))), nullptr);
  auto* check = dynamic_cast<TDEBoolFieldEditor*>(Editor(QString(), QStringLiteral("Done")));
  ASSERT_NE(check, nullptr);
  // The check box carries the field's caption as its own text, so the editor asks for no separate
  // caption.
  EXPECT_FALSE(check->NeedCaption());
  EXPECT_EQ(check->CheckBox()->text(), QStringLiteral("Готово"));
  // Space toggles the box from unchecked, and the new state goes straight to the field as true.
  QTest::keyClick(check->CheckBox(), Qt::Key_Space);
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Done")), Variant(true));
  SetUIState(FItem, QStringLiteral("Done"), vsReadOnly);
  EXPECT_FALSE(check->CheckBox()->isEnabled());
  // Read-only disables the box but keeps the value it shows.
  EXPECT_TRUE(check->CheckBox()->isChecked());
}

TEST_F(Editors, MasksForceTheirFormatAndEmptyMeansNull) {
  // Built directly with the "phone" mask instead of through the registry, so `Create()` must be
  // called by hand before use.
  auto* phone =
      new TDEMaskFieldEditor(FRoot, QString(), FieldView(FItem, QStringLiteral("Phone")), QStringLiteral("phone"));
  phone->Create();
  FRoot->AddArea(phone);
  phone->RefreshContent();
  // The letter is refused by the mask: "7a9161234567" fills the mask as "+7 (916) 123-45-67".
  Retype(phone->Edit(), QStringLiteral("7a9161234567"));
  EXPECT_EQ(phone->Edit()->text(), QStringLiteral("+7 (916) 123-45-67"));
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Phone")), Variant(QStringLiteral("+7 (916) 123-45-67")));
  phone->Edit()->selectAll();
  QTest::keyClick(phone->Edit(), Qt::Key_Backspace);
  // Only the mask's literals are left: that is no number.
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Phone")), Variant(QString()));

  auto* mail = static_cast<TDEMaskFieldEditor*>(Editor(QStringLiteral("email"), QStringLiteral("Mail")));
  // A blank before "@" is refused by the mask, so "a b@c" arrives as "ab@c".
  Retype(mail->Edit(), QStringLiteral("a b@c"));  // a blank is refused before the "@"
  EXPECT_EQ(mail->Edit()->text(), QStringLiteral("ab@c"));
  // The value is kept while incomplete, with an error mark.
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Mail")), Variant(QStringLiteral("ab@c")));
  // The error mark is a child action named "error" on the line edit; it is visible while the
  // address is incomplete.
  QAction* error = mail->Edit()->findChild<QAction*>(QStringLiteral("error"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
}

TEST_F(Editors, AColourIsShownAndSetByItsButtons) {
  Store(FItem, QStringLiteral("Paint"), cNoColor);
  auto* colour = static_cast<TColorEditor*>(Editor(QString(), QStringLiteral("Paint")));
  // `cNoColor` is shown as "Не задан" and not as a colour.
  EXPECT_EQ(colour->ShownColor(), cNoColor);
  EXPECT_EQ(colour->ShownText(), QStringLiteral("Не задан"));
  EXPECT_TRUE(colour->SelectButton()->isEnabled());

  // The dialog's choice (0x00BBGGRR) is written.
  QTimer::singleShot(0, [] {
    // The button click blocks in the dialog's modal loop. The zero-delay timer runs inside that
    // loop, so the dialog is already the active modal widget.
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Red 0x10, green 0x20, blue 0x30 end up as 0x302010, with red in the lowest byte.
    dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
    dialog->accept();
  });
  QTest::mouseClick(colour->SelectButton(), Qt::LeftButton);
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Paint")), Variant(0x302010));
  EXPECT_EQ(colour->ShownColor(), 0x302010);
  EXPECT_TRUE(colour->ShownText().isEmpty());

  QTimer::singleShot(0, [] {
    // Rejecting the dialog must leave the stored colour as it was.
    if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  QTest::mouseClick(colour->SelectButton(), Qt::LeftButton);
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Paint")), Variant(0x302010));

  // Clearing writes `cNoColor` back, and the text "Не задан" returns.
  QTest::mouseClick(colour->ClearButton(), Qt::LeftButton);
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Paint")), Variant(cNoColor));
  EXPECT_EQ(colour->ShownText(), QStringLiteral("Не задан"));

  SetUIState(FItem, QStringLiteral("Paint"), vsReadOnly);
  // Read-only disables both buttons, so the colour cannot be chosen or cleared.
  EXPECT_FALSE(colour->SelectButton()->isEnabled());
  EXPECT_FALSE(colour->ClearButton()->isEnabled());
}

TEST_F(Editors, ListsOfferDictionaryEntriesAndEachKnownValueOnce) {
  auto items = [](QComboBox* ACombo) {
    QStringList texts;
    for (int i = 0; i < ACombo->count(); ++i) texts << ACombo->itemText(i);
    return texts;
  };
  // "Pick" points at Kinds, so the entries are the records' display names. The combo stays
  // editable, which allows free text as well.
  auto* names = static_cast<TTextSelector*>(Editor(QStringLiteral("selector"), QStringLiteral("Pick")));
  EXPECT_EQ(items(names->Combo()), QStringList({FKindA->DisplayName(), FKindB->DisplayName()}));
  EXPECT_TRUE(names->Combo()->isEditable());
  // "Kinds.Code" lists the Code column instead of the display names.
  auto* codes = static_cast<TTextSelector*>(Editor(QStringLiteral("selector"), QStringLiteral("PickCode")));
  EXPECT_EQ(items(codes->Combo()), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
  // A record added later shows when the list drops down.
  Add(QStringLiteral("Kinds"), {{"Name", "Фонды"}, {"Code", "C"}});
  // The list is read again when it drops down, so the Kinds record added just before appears as
  // "C".
  codes->Combo()->showPopup();
  EXPECT_EQ(items(codes->Combo()), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
  codes->Combo()->hidePopup();
  // Selecting only: the list's entries, no free text.
  SetUIState(FItem, QStringLiteral("PickCode"), vsSelectOnly);
  EXPECT_FALSE(codes->Combo()->isEditable());
  // Index 1 is "B", and choosing it writes "B" to the field.
  codes->Combo()->setCurrentIndex(1);
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("PickCode")), Variant(QStringLiteral("B")));

  // The Tag values in creation order are: бета (FItem), альфа, "", бета (SubItems), гамма, альфа.
  // The MRU list keeps them in order of first appearance across Items and SubItems, drops the
  // empty one and lists each duplicate once. That gives бета, альфа, гамма.
  Store(FItem, QStringLiteral("Tag"), QStringLiteral("бета"));
  Add(QStringLiteral("Items"), {{"Tag", "альфа"}});
  Add(QStringLiteral("Items"), {{"Tag", ""}});
  Add(QStringLiteral("SubItems"), {{"Tag", "бета"}});
  Add(QStringLiteral("SubItems"), {{"Tag", "гамма"}});
  Add(QStringLiteral("Items"), {{"Tag", "альфа"}});
  auto* mru = static_cast<TMRUFieldEditor*>(Editor(QStringLiteral("mru"), QStringLiteral("Tag")));
  EXPECT_EQ(items(mru->Combo()),
            QStringList({QStringLiteral("бета"), QStringLiteral("альфа"), QStringLiteral("гамма")}));
  // The combo shows the field's own stored value.
  EXPECT_EQ(mru->Combo()->currentText(), QStringLiteral("бета"));
}

TEST_F(Editors, ARefusedChangeRestoresTheControlAndWritesNothing) {
  Store(FItem, QStringLiteral("Locked"), QStringLiteral("было"));
  auto* editor = static_cast<TDETextFieldEditor*>(Editor(QString(), QStringLiteral("Locked")));
  // "Locked" is refused by `DoCanChangeField`: typing must neither store the new text nor leave it
  // in the control.
  Retype(editor->Edit(), QStringLiteral("стало"));
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Locked")), Variant(QStringLiteral("было")));
  EXPECT_EQ(editor->Edit()->text(), QStringLiteral("было"));
}

TEST_F(Editors, TheRecordDeletedUnderTheEditorsLeavesThemEmpty) {
  Store(FItem, QStringLiteral("Kind"), FKindA);
  Store(FItem, QStringLiteral("Count"), 5);
  auto* text = static_cast<TDETextFieldEditor*>(Editor(QString(), QStringLiteral("Name")));
  auto* count = static_cast<TDEIntegerFieldEditor*>(Editor(QString(), QStringLiteral("Count")));
  auto* kinds = static_cast<TDEEnumFieldEditor*>(Editor(QStringLiteral("enum"), QStringLiteral("Kind")));
  auto* colour = static_cast<TColorEditor*>(Editor(QString(), QStringLiteral("Paint")));
  ASSERT_EQ(text->Edit()->text(), QStringLiteral("Первая"));
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    // Deleting the record the editors show; they are expected to empty and disable themselves.
    FItem->Delete(AHolder);
    return true;
  }));
  // The pointer is cleared so nothing later in the test uses the deleted entity.
  FItem = nullptr;
  EXPECT_TRUE(text->Edit()->text().isEmpty());
  EXPECT_FALSE(text->Edit()->isEnabled());
  EXPECT_FALSE(count->Spin()->isEnabled());
  EXPECT_FALSE(kinds->Control()->isEnabled());
  EXPECT_EQ(kinds->Group()->checkedId(), -1);
  // Nothing to write to: a late change of the controls does no harm.
  colour->ClearButton()->click();
  text->Edit()->setText(QStringLiteral("поздно"));
  count->Spin()->setValue(9);
}

TEST_F(Editors, ARadioGroupOffersTheStoredCandidatesAndSetsTheReference) {
  auto* kinds = static_cast<TDEEnumFieldEditor*>(Editor(QStringLiteral("enum"), QStringLiteral("Kind")));
  // One button per stored Kinds record, in the records' order.
  const QList<QAbstractButton*> buttons = kinds->Group()->buttons();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->text(), FKindA->DisplayName());
  EXPECT_EQ(buttons[1]->text(), FKindB->DisplayName());
  // No reference yet: nothing chosen, nothing to choose.
  EXPECT_EQ(kinds->Group()->checkedId(), -1);
  EXPECT_FALSE(kinds->Control()->isEnabled());

  Store(FItem, QStringLiteral("Kind"), FKindA);
  EXPECT_TRUE(buttons[0]->isChecked());
  ASSERT_TRUE(kinds->Control()->isEnabled());
  // A click writes the chosen record as the reference: `FKindB` replaces `FKindA`.
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(FItem->GetFieldEntity(QStringLiteral("Kind")), FKindB);

  // A candidate deleted meanwhile is not written.
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    // `FKindA` is deleted while its button stays on screen.
    FKindA->Delete(AHolder);
    return true;
  }));
  EXPECT_EQ(kinds->ItemEntity(0), nullptr);
  // Clicking the button of the deleted candidate must leave the reference on `FKindB`.
  buttons[0]->click();
  EXPECT_EQ(FItem->GetFieldEntity(QStringLiteral("Kind")), FKindB);
}

TEST_F(Editors, FolderAndFileEditorsBrowseFromTheTextAndShowTheirButtonByState) {
  const QString folder = FTemp.Path();
  const QString file = folder + QStringLiteral("/report.xtdd");
  Store(FItem, QStringLiteral("Note"), folder);
  auto* dir = static_cast<TSelectFolderFieldEditor*>(Editor(QStringLiteral("dir"), QStringLiteral("Note")));
  // The start folder comes from the text when that folder exists.
  EXPECT_EQ(dir->StartFolder(), folder);
  EXPECT_TRUE(dir->Button()->isVisibleTo(dir->Control()));
  // `Accept` writes the chosen path to the field. The path "/sub" does not exist, so the start
  // folder becomes empty.
  dir->Accept(folder + QStringLiteral("/sub"));
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Note")), Variant(folder + QStringLiteral("/sub")));
  EXPECT_TRUE(dir->StartFolder().isEmpty());  // no such folder

  Store(FItem, QStringLiteral("Note"), file);
  // The filter query contains a blank and parentheses and must arrive whole as the "filter"
  // parameter.
  auto* open = static_cast<TFilenameFieldEditor*>(
      Editor(QStringLiteral("file?filter=Reports (*.xtdd)"), QStringLiteral("Note")));
  // A file path starts browsing in the file's folder, even though "report.xtdd" itself is never
  // created.
  EXPECT_EQ(open->StartFolder(), folder);
  EXPECT_EQ(open->CreateParam(QStringLiteral("filter")), QStringLiteral("Reports (*.xtdd)"));

  // Select-only hides the folder button and makes its text read-only. The file editor keeps both
  // its button and an editable text; only read-only takes them away.
  SetUIState(FItem, QStringLiteral("Note"), vsSelectOnly);
  EXPECT_FALSE(dir->Button()->isVisibleTo(dir->Control()));
  EXPECT_TRUE(dir->Text()->isReadOnly());
  EXPECT_TRUE(open->Button()->isVisibleTo(open->Control()));
  EXPECT_FALSE(open->Text()->isReadOnly());
  SetUIState(FItem, QStringLiteral("Note"), vsReadOnly);
  EXPECT_FALSE(open->Button()->isVisibleTo(open->Control()));
  EXPECT_TRUE(open->Text()->isReadOnly());
}

TEST_F(Editors, ABlobIsShownAsTextAndEnabledOnlyWithFullAccess) {
  EXPECT_TRUE(FDomain->DomainSession()->AtomicModification([&](TChangeHolder* AHolder) {
    // The bytes are the UTF-8 of the source literal, and the memo is expected to show them as that
    // text.
    AHolder->SetFieldStream(FItem, QStringLiteral("Data"), std::make_unique<TStream>(QByteArray("байты")));
    return true;
  }));
  auto* blob = static_cast<TDEBLOBEditor*>(Editor(QString(), QStringLiteral("Data")));
  EXPECT_EQ(blob->Memo()->toPlainText(), QStringLiteral("байты"));
  EXPECT_TRUE(blob->Memo()->isEnabled());
  // Any state other than full access disables the memo.
  SetUIState(FItem, QStringLiteral("Data"), vsReadOnly);
  EXPECT_FALSE(blob->Memo()->isEnabled());
}

TEST_F(Editors, AnEditorReleasedWhileItsDialogIsOpenIsLeftAlone) {
  const struct {
    const char* Style;
    const char* Field;
    std::function<void(TVCLFieldArea*)> Open;
  } cases[] = {
      {"", "Paint", [](TVCLFieldArea* A) { static_cast<TColorEditor*>(A)->SelectButton()->click(); }},
      {"dir", "Note", [](TVCLFieldArea* A) { static_cast<TSelectFolderFieldEditor*>(A)->Button()->click(); }},
      {"file", "Note", [](TVCLFieldArea* A) { static_cast<TFilenameFieldEditor*>(A)->Button()->click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Style) + " " + c.Field);
    // Paint starts at 255 and Note empty; the final check proves that removing an editor while its
    // dialog is open writes nothing.
    Store(FItem, QLatin1String(c.Field), QLatin1String(c.Field) == QLatin1String("Paint") ? Variant(255) : Variant());
    TVCLFieldArea* editor = Editor(QLatin1String(c.Style), QLatin1String(c.Field));
    bool dialogSeen = false;
    // The window goes while the dialog waits for an answer.
    QTimer::singleShot(0, [&] {
      // Runs inside the dialog's modal loop: it records that a dialog was up, then removes the
      // editor under it.
      dialogSeen = QApplication::activeModalWidget() != nullptr;
      FRoot->RemoveArea(editor);
    });
    c.Open(editor);
    EXPECT_TRUE(dialogSeen);
    // After the editor is removed, the dialog must be gone too, so no modal window is left
    // waiting.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_EQ(FItem->GetFieldValue(QStringLiteral("Paint")), Variant(255));
}
