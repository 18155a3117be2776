// The fixed windows opened from the desk's pages: options, about, report
// templates and debug information; their texts in Russian and in English,
// the options written back, the parameters of a template and its edit, and
// the user who goes while such a window is open.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "src/GUI/AboutForm.h"
#include "src/GUI/DebugForm.h"
#include "src/GUI/LoginForm.h"
#include "src/GUI/OkCancelFrame.h"
#include "src/GUI/OptionsForm.h"
#include "src/GUI/ReportConfigureForm.h"
#include "src/GUI/StartForm.h"
#include "src/Platform/Configuration/uReport.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uPlatform.h"
#include "src/Platform/uSettings.h"
#include "test_presenter_fixture.h"

namespace {

// Every key of the fixed windows with its English text.
const char* const cEnglish =
    "@TOptionsFm@Caption=Options\n"
    "@TOptionsFm.lblLanguages@Caption=Application languages\n"
    "@TOptionsFm.btnAddLanguage@Caption=Add language\n"
    "@TOptionsFm.btnEditDictionaries@Caption=Edit dictionaries\n"
    "@TOptionsFm.chbShowStartPage@Caption=Show the start page at start-up\n"
    "@TOptionsFm.chbShowHorzLinesInGrids@Caption=Show horizontal lines in tables\n"
    "@TOptionsFm.chbShowBordersForDisabled@Caption=Show borders of inactive fields\n"
    "txtDefaultLanguage_Russian=Default (Russian)\n"
    "@btnOk@Caption=OK\n"
    "@btnCancel@Caption=Cancel\n"
    "@TAboutFm@Caption=About\n"
    "AppTitle=Presenter desk EN\n"
    "@TAboutFm.lblVersion@Caption=Version\n"
    "@TAboutFm.lblWeb@Caption=Site\n"
    "@TAboutFm.lblAllRightsReserved@Caption=All rights reserved\n"
    "@TAboutFm.btnFeedback@Caption=Feedback\n"
    "@TReportConfigureFm@Caption=Report templates\n"
    "@TReportConfigureFm.gbxReportParamSettings@Caption= Parameter \n"
    "@TReportConfigureFm.lblParameter@Caption=Name\n"
    "@TReportConfigureFm.lblPosition@Caption=Position\n"
    "@TReportConfigureFm.lblLength@Caption=Length\n"
    "@TReportConfigureFm.actApply@Caption=Apply\n"
    "@TReportConfigureFm.actCancel@Caption=Undo\n";

// Fixture for the fixed windows. Each test gets a temporary folder holding an English dictionary
// and a localizator over it; the domain stays in Russian until UseEnglish is called.
class StandardForms : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    // The folder is made before the dictionary is written into it.
    QDir().mkpath(FTranslations.File("tr"));
    FTranslations.Write("tr/english.lng", cEnglish);
    // The localizator reads every dictionary in the "tr" folder; tests pass it to the options
    // window and to UseEnglish.
    FEnglish = std::make_unique<TLocalizator>(FTranslations.File("tr"), QString());
  }
  // Driver and presenter are stopped before the base teardown, so no queued window callback or
  // open form outlives the domain.
  void TearDown() override {
    FDriver.Stop();
    FPresenter.Stop();
    TWindowTest::TearDown();
  }
  // The switch is one-way: nothing in the fixture restores Russian afterwards.
  void UseEnglish() { FDomain->SetTranslator(std::make_unique<TTranslator>(FEnglish.get(), "english")); }
  TSettings* User() const { return FDomain->UserSettings(); }
  QString Setting(const char* AName) const { return User()->GetValue("Core", AName, "<none>"); }

  TTempFolder FTranslations;
  // Outlives the domain that translates through it.
  std::unique_ptr<TLocalizator> FEnglish;
};

// One expected text of a window. Shown reads the widget only when called, after the form has been
// built and translated; What labels the failure trace.
struct TText {
  const char* What;
  std::function<QString()> Shown;
  QString Russian;
  QString English;
};

// Checks each text against the column chosen by AEnglish, tracing each by What so a mismatch names
// the widget.
void ExpectTexts(const std::vector<TText>& ATexts, bool AEnglish) {
  for (const TText& text : ATexts) {
    SCOPED_TRACE(text.What);
    EXPECT_EQ(text.Shown(), AEnglish ? text.English : text.Russian);
  }
}

TEST_F(StandardForms, TextsInRussianByDefaultAndInEnglishWithItsDictionary) {
  // Russian runs first because UseEnglish cannot be undone. The forms are built anew in each pass,
  // so they take up whatever translator is set at that moment.
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "english" : "russian");
    if (english) UseEnglish();
    TOptionsFm options;
    options.Init(FInteractor.get(), nullptr);
    ExpectTexts(
        {
            {"options caption", [&] { return options.windowTitle(); }, "Опции", "Options"},
            {"languages", [&] { return options.lblLanguage->text(); }, "Языки приложения", "Application languages"},
            {"add language", [&] { return options.btnAddLanguage->text(); }, "Добавить язык", "Add language"},
            {"dictionaries", [&] { return options.btnEditDictionaries->text(); }, "Редактировать словари",
             "Edit dictionaries"},
            {"start page", [&] { return options.chbShowStartPage->text(); },
             "Показывать стартовую страницу при запуске приложения", "Show the start page at start-up"},
            {"grid lines", [&] { return options.chbShowHorzLinesInGrids->text(); },
             "Показывать горизонтальные линии в таблицах", "Show horizontal lines in tables"},
            {"borders", [&] { return options.chbShowBordersForDisabled->text(); },
             "Показывать обводку границ у неактивных полей", "Show borders of inactive fields"},
            {"default language", [&] { return options.lbxLanguages->item(0)->text(); }, "По умолчанию (русский)",
             "Default (Russian)"},
            {"ok", [&] { return options.OkCancelFrm1->btnOk->text(); }, "Ок", "OK"},
            {"cancel", [&] { return options.OkCancelFrm1->btnCancel->text(); }, "Отмена", "Cancel"},
        },
        english);
    // With no localizator passed to Init, both language buttons stay disabled.
    EXPECT_FALSE(options.btnAddLanguage->isEnabled());
    EXPECT_FALSE(options.btnEditDictionaries->isEnabled());

    TAboutFm about;
    about.Init(FInteractor.get());
    // The dictionary texts carry no colon or trailing period ("Version", "Site"). The form adds ":
    // 1.0", ": " and "." itself, so both languages show the same punctuation.
    ExpectTexts(
        {
            {"about caption", [&] { return about.windowTitle(); }, "О программе", "About"},
            // Untranslated, the title is the default whatever the stores say.
            {"name", [&] { return about.lblName->text(); }, "Velmora", "Presenter desk EN"},
            {"version", [&] { return about.lblVersion->text(); }, "Версия: 1.0", "Version: 1.0"},
            {"web", [&] { return about.lblWeb->text(); }, "Сайт: ", "Site: "},
            {"e-mail", [&] { return about.lblEmail->text(); }, "E-Mail:", "E-Mail:"},
            {"rights", [&] { return about.lblAllRightsReserved->text(); }, "Все права защищены.",
             "All rights reserved."},
            {"feedback", [&] { return about.btnFeedback->text(); }, "Обратная связь", "Feedback"},
            {"about ok", [&] { return about.btnOk->text(); }, "Ок", "OK"},
        },
        english);

    TReportConfigureFm reports;
    reports.Init(FInteractor.get());
    // Load and Save have no dictionary key, so they read the same in both languages. "Name",
    // "Position" and "Length" gain a colon from the form, as in the about window.
    ExpectTexts(
        {
            {"reports caption", [&] { return reports.windowTitle(); }, "Настройка шаблонов отчетов",
             "Report templates"},
            {"group", [&] { return reports.gbxReportParamSettings->title(); }, " Настройки параметра отчета ",
             " Parameter "},
            {"parameter", [&] { return reports.lblParameter->text(); }, "Наименование:", "Name:"},
            {"position", [&] { return reports.lblPosition->text(); }, "Позиция в документе:", "Position:"},
            {"length", [&] { return reports.lblLength->text(); }, "Длина:", "Length:"},
            {"apply", [&] { return reports.btnApply->text(); }, "Применить", "Apply"},
            {"undo", [&] { return reports.btnCancel->text(); }, "Отмена", "Undo"},
            {"load", [&] { return reports.btnLoadReport->text(); }, "Load", "Load"},
            {"save", [&] { return reports.btnSaveReport->text(); }, "Save", "Save"},
        },
        english);
  }
}

// The three check boxes read ShowStartPage, ShowHorzLines and ShowBordersForDisabled from the
// user's "Core" settings. Only "0" reads as off: "maybe" and a missing key both read as on.
TEST_F(StandardForms, OptionsReadTheThreeSettingsAndWriteThemOnlyOnOk) {
  // Missing or not boolean reads as on.
  User()->SetValue("Core", "ShowHorzLines", "0");
  User()->SetValue("Core", "ShowBordersForDisabled", "maybe");
  // The callback acts on the window that the following Edit call opens modally.
  FDriver.Next([](QWidget* AWindow) {
    auto* options = dynamic_cast<TOptionsFm*>(AWindow);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->chbShowStartPage->isChecked());
    EXPECT_FALSE(options->chbShowHorzLinesInGrids->isChecked());
    EXPECT_TRUE(options->chbShowBordersForDisabled->isChecked());
    QTest::mouseClick(options->chbShowStartPage, Qt::LeftButton);
    QTest::mouseClick(options->OkCancelFrm1->btnCancel, Qt::LeftButton);
  });
  // Edit answers false when closed with Cancel. The clicked box is not written, and the unreadable
  // "maybe" is left as stored.
  EXPECT_FALSE(TOptionsFm::Edit(FInteractor.get()));
  EXPECT_EQ(Setting("ShowStartPage"), "<none>");
  EXPECT_EQ(Setting("ShowBordersForDisabled"), "maybe");

  // Second pass, closed with Ok. Start page goes from on to off ("0") and grid lines from off to
  // on ("1"). Borders is written as read, which turns "maybe" into "1": Ok writes all three
  // settings, not only the changed ones.
  FDriver.Next([](QWidget* AWindow) {
    auto* options = dynamic_cast<TOptionsFm*>(AWindow);
    ASSERT_NE(options, nullptr);
    QTest::mouseClick(options->chbShowStartPage, Qt::LeftButton);
    QTest::mouseClick(options->chbShowHorzLinesInGrids, Qt::LeftButton);
    QTest::mouseClick(options->OkCancelFrm1->btnOk, Qt::LeftButton);
  });
  // The options page of the presenter opens the same window that Edit does.
  FPresenter.ShowPage(FInteractor.get(), "options");
  EXPECT_EQ(Setting("ShowStartPage"), "0");
  EXPECT_EQ(Setting("ShowHorzLines"), "1");
  EXPECT_EQ(Setting("ShowBordersForDisabled"), "1");
}

// Given the localizator, the list adds one entry per dictionary ("English") after the default, and
// leaves every row unselected.
TEST_F(StandardForms, OptionsListTheDefaultLanguageFirstThenTheConfigurations) {
  TOptionsFm options;
  options.Init(FInteractor.get(), FEnglish.get());
  QStringList shown;
  for (int i = 0; i < options.lbxLanguages->count(); ++i) shown << options.lbxLanguages->item(i)->text();
  EXPECT_EQ(shown, QStringList({"По умолчанию (русский)", "English"}));
  EXPECT_EQ(options.lbxLanguages->currentRow(), -1);
}

// The about window shows the site and mail addresses as links. Its Ok button leaves no modal
// window behind.
TEST_F(StandardForms, TheAboutWindowClosesWithOk) {
  FDriver.Next([](QWidget* AWindow) {
    auto* about = dynamic_cast<TAboutFm*>(AWindow);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->lblSite->text().contains(TAboutFm::SiteAddress()));
    EXPECT_TRUE(about->lblMail->text().contains("mailto:" + TAboutFm::MailAddress()));
    QTest::mouseClick(about->btnOk, Qt::LeftButton);
  });
  FPresenter.ShowPage(FInteractor.get(), "about");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Debug information is for a development deployment only.
  FPresenter.ShowPage(FInteractor.get(), "debug");
  EXPECT_EQ(FPresenter.DebugForm(), nullptr);
}

// QtLanguageCode maps an empty name, "russian" and any unknown name to "ru", and "English" to
// "en". ApplyLanguage installs the matching Qt translation, checked through Qt's own "Cancel"
// text.
TEST_F(StandardForms, QtsOwnTextsFollowTheDesksLanguage) {
  const struct {
    const char* Language;
    const char* Code;
    const char* Cancel;  // Qt's text of a standard button
  } cases[] = {
      {"", "ru", "Отмена"},
      {"russian", "ru", "Отмена"},
      {"English", "en", "Cancel"},
      {"no such language", "ru", "Отмена"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    EXPECT_EQ(TWinVCLPresenter::QtLanguageCode(c.Language), c.Code);
    FPresenter.ApplyLanguage(c.Language);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.Cancel));
  }
  // "german" gets the code "de" even though no case above switches Qt's texts to it.
  FPresenter.ApplyLanguage("german");
  EXPECT_EQ(TWinVCLPresenter::QtLanguageCode("german"), "de");
}

// The login dialog and the start form speak the platform's language, with
// the dictionary the desk ships beside the program.
TEST(PlatformForms, LoginAndStartFormInEnglishAndBackInRussian) {
  // AppDir is pointed at a temporary folder for the whole test while the paths guard is held.
  // ThePlatform is cleared at the end by hand.
  const TPathsGuard paths;
  const TTempFolder app;
  AppDir = app.Path() + QLatin1Char('/');
  QDir().mkpath(app.File("translations"));
  // The dictionary the desk ships is copied next to the program, so these texts come from it and
  // not from a test string.
  QFile shipped(QStringLiteral(DESK_SOLUTION_DIR "/../../translations/english.lng"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  app.Write("translations/english.lng", shipped.readAll());
  app.Write("settings.ini", "[Core]\nLanguage=english\n");
  TIniSettings settings(app.File("settings.ini"));
  auto platform = std::make_unique<TPlatform>(&settings);
  ThePlatform = platform.get();
  {
    TLoginFm login;
    // With Language=english in settings.ini, the login dialog is translated as soon as it is
    // initialized.
    login.Init("Desk");
    EXPECT_EQ(login.lblLogin->text(), "User");
    EXPECT_EQ(login.lblPassword->text(), "Password");
    EXPECT_EQ(login.OkCancelFrm1->btnOk->text(), "OK");
    EXPECT_EQ(login.OkCancelFrm1->btnCancel->text(), "Cancel");

    TWinVCLPresenter presenter;
    TStartFm start;
    start.Init(&presenter);
    const auto texts = [&] {
      return QStringList{start.windowTitle(), start.lblAvailableConfigurations->text(), start.lblLanguage->text(),
                         start.btnRun->text()};
    };
    EXPECT_EQ(texts(), QStringList({"Choose a configuration", "Available configurations", "Platform language", "Run"}));
    // Two entries: the shipped dictionary at index 0, current because the settings name it, and
    // "Русский" after it.
    ASSERT_EQ(start.cbxLanguage->count(), 2);
    EXPECT_EQ(start.cbxLanguage->itemText(0), "English");
    EXPECT_EQ(start.cbxLanguage->currentIndex(), 0);
    // "Русский": no translation, for the run only.
    Q_EMIT start.cbxLanguage->activated(1);
    // Choosing "Русский" clears the platform's language and retranslates the form back to Russian.
    // The stored setting still says "english", so the choice lasts for this run only.
    EXPECT_EQ(platform->Language(), "");
    EXPECT_EQ(texts(), QStringList({"Выбор конфигурации", "Доступные конфигурации", "Язык платформы", "Запуск"}));
    EXPECT_EQ(settings.GetValue("Core", "Language"), "english");
    // Deinit runs while the platform is still set; ThePlatform is cleared only after the block
    // ends.
    start.Deinit();
  }
  ThePlatform = nullptr;
}

// The start form offers the domains whose configuration has a dictionary
// for the platform's language; "Русский" offers every one.
TEST_F(StandardForms, TheStartFormOffersTheDomainsOfTheLanguage) {
  // AppDir is saved and restored by hand because this test changes it inside a fixture.
  const TTempFolder app;
  const QString savedAppDir = AppDir;
  AppDir = app.Path() + QLatin1Char('/');
  QDir().mkpath(app.File("translations"));
  // A dictionary with a single key is enough to make English the platform's language.
  app.Write("translations/english.lng", "@TStartFm.btnRun@Caption=Run\n");
  app.Write("settings.ini", "[Core]\nLanguage=english\n");
  TIniSettings settings(app.File("settings.ini"));
  {
    auto platform = std::make_unique<TPlatform>(&settings);
    ThePlatform = platform.get();
    // The fixture's configuration is added as a domain. It has no English dictionary, so the start
    // form filters it out.
    platform->Domains()->AddDomain(nullptr, FConfiguration, nullptr, "black", "second");
    TStartFm start;
    start.Init(&FPresenter);
    // This configuration has no English dictionary: nothing to run.
    EXPECT_EQ(start.lbxActiveDomains->count(), 0);
    start.btnRun->click();
    // With no domain listed, Run opens no login form.
    EXPECT_EQ(FPresenter.LoginForm(), nullptr);
    // The last entry is "Русский", which lists every domain and selects the first.
    Q_EMIT start.cbxLanguage->activated(start.cbxLanguage->count() - 1);
    ASSERT_EQ(start.lbxActiveDomains->count(), 1);
    EXPECT_EQ(start.lbxActiveDomains->item(0)->text(), "Presenter desk");
    EXPECT_EQ(start.lbxActiveDomains->currentRow(), 0);
    start.Deinit();
    ThePlatform = nullptr;
  }
  AppDir = savedAppDir;
}

// --- report template parameters ---

QStringList Describe(const TReportParamList& AList) {
  QStringList result;
  for (int i = 0; i < AList.Count(); ++i) {
    const TReportParameter* p = AList.GetReportParameter(i);
    // Each parameter is printed as "name@position/length". Position is 1-based and points to the
    // first character after the opening "$$". For "ab$$x$$cd$$yy$$", x is at 5 and yy at 12.
    result << QStringLiteral("%1@%2/%3").arg(p->ParamName()).arg(p->Position()).arg(p->ParamLength());
  }
  return result;
}

TEST(ReportParameters, PositionsAndLengthsOfTheTextsBetweenMarkers) {
  const struct {
    const char* Content;
    QStringList Expected;  // "text@position/length"
  } cases[] = {
      {"no markers", {}},
      {"", {}},
      {"ab$$x$$cd$$yy$$", {"x@5/1", "yy@12/2"}},
      {"$$$$", {"@3/0"}},
      {"$$Имя$$ и $$Дата рождения$$", {"Имя@3/3", "Дата рождения@13/13"}},
      {"$$$x$$", {"$x@3/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    TReportParamList list;
    list.ExtractParameters(QString::fromUtf8(c.Content));
    EXPECT_EQ(Describe(list), c.Expected);
  }
}

// An odd number of "$$" markers raises an error.
TEST(ReportParameters, AnUnpairedMarkerFailsAndLeavesNoParameters) {
  for (const char* content : {"$$", "ab$$x$$cd$$y", "$$$"}) {
    SCOPED_TRACE(content);
    TReportParamList list;
    // The list is filled first to show that a failing extraction also drops the parameters it held
    // before.
    list.ExtractParameters("$$old$$");
    // The message is compared as MessageUpToLine returns it, ending in the source path.
    EXPECT_EQ(MessageUpToLine([&] { list.ExtractParameters(QString::fromUtf8(content)); }),
              "Wrong report template! (src/GUI/ReportConfigureForm");
    EXPECT_EQ(list.Count(), 0);
  }
}

// Applying replaces a parameter's text inside the content. Every later parameter moves by the
// change in length: "x" to "xyz" moves yy from 12 to 14, and "x" to "" moves it to 11.
TEST(ReportParameters, ApplyingATextRewritesTheContentAndMovesLaterParameters) {
  const struct {
    const char* Text;
    const char* Content;
    QStringList Expected;
  } cases[] = {
      {"xyz", "ab$$xyz$$cd$$yy$$", {"xyz@5/3", "yy@14/2"}},
      {"", "ab$$$$cd$$yy$$", {"@5/0", "yy@11/2"}},
      {"x", "ab$$x$$cd$$yy$$", {"x@5/1", "yy@12/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TReportParamList list;
    QString content = "ab$$x$$cd$$yy$$";
    list.ExtractParameters(content);
    TReportParameter* first = list.GetReportParameter(0);
    first->SetParamName(c.Text);
    // The content is rebuilt from the parameter's old position and length, so Save comes only
    // after it. Save takes the new text as the parameter's own and clears Changed.
    content = ComposeReportContent(content, first, first->ParamName());
    first->Save();
    EXPECT_EQ(content, QString::fromUtf8(c.Content));
    EXPECT_EQ(Describe(list), c.Expected);
    EXPECT_FALSE(first->Changed());
    // The moved parameter still names its own text.
    const TReportParameter* second = list.GetReportParameter(1);
    // Position() - 1 converts the 1-based position into QString's 0-based index.
    EXPECT_EQ(content.mid(second->Position() - 1, second->ParamLength()), "yy");
  }
  // Applying the later one leaves the earlier where it was.
  TReportParamList list;
  QString content = "ab$$x$$cd$$yy$$";
  list.ExtractParameters(content);
  TReportParameter* second = list.GetReportParameter(1);
  second->SetParamName("z");
  // Only parameters after the applied one move. x keeps 5/1 while yy becomes z at 12/1.
  content = ComposeReportContent(content, second, "z");
  second->Save();
  EXPECT_EQ(content, "ab$$x$$cd$$z$$");
  EXPECT_EQ(Describe(list), QStringList({"x@5/1", "z@12/1"}));
}

TEST(ReportParameters, RtfShownAsText) {
  EXPECT_EQ(RtfToHtml("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Жирный\\b0  \\'c8\\u1071?\\par x\\}}"),
            "<div style=\"white-space: pre-wrap;\"><b>Жирный</b> ИЯ\nx}</div>");
}

// The report window with two loaded templates. "a" holds two well-formed parameters; "odd" ends in
// an unpaired "$$". Each combo item carries its report as a raw pointer, so the reports must
// outlive the window.
class ReportWindow : public StandardForms {
 protected:
  void SetUp() override {
    StandardForms::SetUp();
    FTemplates.Write("a.rtf", "{\\rtf1 ab$$x$$cd$$yy$$}");
    FTemplates.Write("odd.rtf", "{\\rtf1 $$x$$ $$}");
    FReport = std::make_unique<TRTFReport>(FConfiguration->Definition(0), FTemplates.File("a.rtf"));
    FOdd = std::make_unique<TRTFReport>(FConfiguration->Definition(0), FTemplates.File("odd.rtf"));
    FWindow = std::make_unique<TReportConfigureFm>();
    FWindow->Init(FInteractor.get());
    FWindow->cbxTemplates->addItem("a", QVariant::fromValue(static_cast<void*>(FReport.get())));
    FWindow->cbxTemplates->addItem("odd", QVariant::fromValue(static_cast<void*>(FOdd.get())));
  }
  void TearDown() override {
    // The window is destroyed before the base teardown stops the presenter.
    FWindow.reset();
    StandardForms::TearDown();
  }
  // A template is chosen in the combo and loaded with the button, as a user would.
  void Load(int AIndex) {
    FWindow->cbxTemplates->setCurrentIndex(AIndex);
    QTest::mouseClick(FWindow->btnLoadReport, Qt::LeftButton);
  }
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < FWindow->lbxReportParameters->count(); ++i)
      items << FWindow->lbxReportParameters->item(i)->text();
    return items;
  }
  // Selecting all and inserting replaces the whole text through the editor, so the window reacts
  // as it does to typing.
  void Type(const QString& AText) const {
    FWindow->mmParameter->selectAll();
    FWindow->mmParameter->insertPlainText(AText);
  }

  TTempFolder FTemplates;
  std::unique_ptr<TRTFReport> FReport;
  std::unique_ptr<TRTFReport> FOdd;
  std::unique_ptr<TReportConfigureFm> FWindow;
};

TEST_F(ReportWindow, EditingAParameterAppliesUndoesAndSaves) {
  // Apply is disabled before any template is loaded.
  EXPECT_FALSE(FWindow->actApply->isEnabled());
  Load(0);
  EXPECT_EQ(Items(), QStringList({"x", "yy"}));
  EXPECT_FALSE(FWindow->actApply->isEnabled());
  FWindow->lbxReportParameters->setCurrentRow(0);
  // The position counts in the raw RTF content: "{\rtf1 " takes seven characters, so x sits at 12.
  EXPECT_EQ(FWindow->edtPosition->text(), "12");
  EXPECT_EQ(FWindow->edtLength->text(), "1");
  Type("xyz");
  EXPECT_TRUE(FWindow->actApply->isEnabled());
  EXPECT_TRUE(FWindow->actCancel->isEnabled());
  // Typing the initial text back: nothing to apply.
  Type("x");
  EXPECT_FALSE(FWindow->actApply->isEnabled());
  EXPECT_FALSE(FWindow->actCancel->isEnabled());
  // A text that would make or eat a marker is not applied.
  for (const char* forging : {"a$$b", "a$"}) {
    Type(forging);
    EXPECT_FALSE(FWindow->actApply->isEnabled()) << forging;
    EXPECT_TRUE(FWindow->actCancel->isEnabled()) << forging;
  }
  QTest::mouseClick(FWindow->btnCancel, Qt::LeftButton);
  EXPECT_EQ(FWindow->mmParameter->toPlainText(), "x");
  Type("xyz");
  // "x" to "xyz" adds two characters, so yy moves from 19 to 21.
  QTest::mouseClick(FWindow->btnApply, Qt::LeftButton);
  EXPECT_EQ(FReport->Content(), "{\\rtf1 ab$$xyz$$cd$$yy$$}");
  EXPECT_FALSE(FWindow->actApply->isEnabled());
  EXPECT_EQ(FWindow->ReportParameters()->GetReportParameter(1)->Position(), 21);
  // The list keeps the texts found at loading, while the preview shows the new content as plain
  // text.
  EXPECT_EQ(Items(), QStringList({"x", "yy"}));  // the texts of the load
  EXPECT_EQ(FWindow->redtTemplate->toPlainText(), "ab$$xyz$$cd$$yy$$");
  // Saving writes the report's content back to its file unchanged.
  QTest::mouseClick(FWindow->btnSaveReport, Qt::LeftButton);
  EXPECT_EQ(FTemplates.Read("a.rtf"), "{\\rtf1 ab$$xyz$$cd$$yy$$}");
}

// One parameter of "a" is selected before loading "odd". The error box is answered with Ok and its
// text collected.
TEST_F(ReportWindow, AnUnpairedMarkerLeavesNoParameterOfTheEarlierTemplate) {
  Load(0);
  FWindow->lbxReportParameters->setCurrentRow(1);
  ASSERT_NE(FWindow->CurrentParam(), nullptr);
  QStringList messages;
  FDriver.AnswerBoxes(QMessageBox::Ok, &messages);
  Load(1);
  // The driver is stopped so the box answering does not reach later windows.
  FDriver.Stop();
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(FWindow->CurrentReport(), FOdd.get());
  EXPECT_EQ(FWindow->CurrentParam(), nullptr);
  EXPECT_EQ(FWindow->lbxReportParameters->count(), 0);
  // Nothing left to select, apply or undo.
  FWindow->lbxReportParameters->setCurrentRow(0);
  Type("y");
  QTest::mouseClick(FWindow->btnApply, Qt::LeftButton);
  // Neither typing nor Apply changes the odd template's content.
  EXPECT_EQ(FOdd->Content(), "{\\rtf1 $$x$$ $$}");
}

// --- the user who goes first ---

class FormLifetimes : public StandardForms {
 protected:
  // The "dev" deployment is what lets the debug page open a window.
  FormLifetimes() { FDeployment = QStringLiteral("dev"); }
  // Logs in through the login dialog and returns the interactor that Login gives, which may be
  // null.
  TInteractor* LogIn() {
    FDriver.Next([](QWidget* AWindow) {
      auto* login = dynamic_cast<TLoginFm*>(AWindow);
      ASSERT_NE(login, nullptr);
      login->edLogin->setText("admin");
      login->edPass->setText("secret");
      QTest::mouseClick(login->OkCancelFrm1->btnOk, Qt::LeftButton);
    });
    return FPresenter.Login(FDomain.get());
  }
};

// For each page, the callback logs the user out while the page's window is still modal. On the
// options page a box is changed first, to show that closing by logout writes nothing.
TEST_F(FormLifetimes, ALogOutWhileAFixedWindowIsOpenClosesItAndWritesNothing) {
  for (const char* page : {"options", "about", "rtf_reports"}) {
    SCOPED_TRACE(page);
    TInteractor* interactor = LogIn();
    ASSERT_NE(interactor, nullptr);
    FDriver.Next([this, interactor](QWidget* AWindow) {
      auto* options = dynamic_cast<TOptionsFm*>(AWindow);
      if (options) QTest::mouseClick(options->chbShowStartPage, Qt::LeftButton);
      FPresenter.Logout(interactor);
    });
    FPresenter.ShowPage(interactor, page);
    // The logout closes the window, so ShowPage returns with no modal widget left.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Posted deferred deletions are run so that objects released with deleteLater are gone before
    // the count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FPresenter.InteractorCount(), 0);
  }
  // The toggled start-page box was never written, across all three pages.
  EXPECT_EQ(Setting("ShowStartPage"), "<none>");
}

TEST_F(FormLifetimes, TheDebugWindowFollowsLogInsAndLogOuts) {
  TInteractor* first = LogIn();
  ASSERT_NE(first, nullptr);
  FPresenter.ShowPage(first, "debug");
  TDebugFm* debug = FPresenter.DebugForm();
  ASSERT_NE(debug, nullptr);
  // The debug window tracks interactors as they log in and out, and its area dump starts with the
  // domain's name in capitals.
  EXPECT_EQ(debug->InteractorCount(), 1);
  EXPECT_TRUE(debug->mmAreas->toPlainText().startsWith("PRESENTERDESK")) << debug->mmAreas->toPlainText();
  FPresenter.Logout(first);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(debug->InteractorCount(), 0);
  TInteractor* second = LogIn();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(debug->InteractorCount(), 1);
  // A change being edited shows in the holders' dump.
  TChangeHolder* holder = second->Session()->Edit(nullptr);
  debug->UpdateDebugInfo();
  EXPECT_TRUE(debug->mmHolders->toPlainText().contains("HOLDER: $")) << debug->mmHolders->toPlainText();
  second->Session()->Cancel(holder);
  FPresenter.Logout(second);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  debug->UpdateDebugInfo();
  // After the cancel and the last logout, the holders' dump is empty.
  EXPECT_EQ(debug->mmHolders->toPlainText(), "");
}

}  // namespace
