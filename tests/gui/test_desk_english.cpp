// The English dictionary the desk ships: every key the desk looks up on a
// first start, in its main window and in its fixed windows has a text.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "CorvalisDesk.h"
#include "src/GUI/LoginForm.h"
#include "src/Platform/Presenter/uLocalizator.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "test_presenter_fixture.h"

namespace {

class DeskEnglish : public TCorvalisDeskTest {
 protected:
  void SetUp() override {
    TCorvalisDeskTest::SetUp();
    QDir().mkpath(WorkDir() + QStringLiteral("/layouts"));
    const QDir layouts(QStringLiteral(DESK_LAYOUTS_DIR));
    for (const QString& name : layouts.entryList({QStringLiteral("*.dfm")}, QDir::Files))
      QFile::copy(layouts.filePath(name), WorkDir() + QStringLiteral("/layouts/") + name);
    Start();
    FPresenter.RegisterEditorClasses();
  }
  void TearDown() override {
    FDriver.Stop();
    FPresenter.Stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TCorvalisDeskTest::TearDown();
  }
  static TLngDictionary Shipped(const QString& AFileName) {
    QFile file(AFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
    return TLngDictionary::FromBytes(file.readAll());
  }

  TWinVCLPresenter FPresenter;
  TModalDriver FDriver;
};

TEST_F(DeskEnglish, EveryKeyTheDeskLooksUpHasAnEnglishText) {
  FDriver.Next([](QWidget* AWindow) {
    auto* login = dynamic_cast<TLoginFm*>(AWindow);
    ASSERT_NE(login, nullptr);
    login->edLogin->setText(QStringLiteral("admin"));
    login->edPass->setText(QStringLiteral("vyrt"));
    login->accept();
  });
  TInteractor* interactor = FPresenter.Login(FDomain.get());
  ASSERT_NE(interactor, nullptr);
  // The fixed windows record their keys too.
  for (const char* page : {"options", "about", "rtf_reports"}) {
    FDriver.Next([](QWidget* AWindow) { qobject_cast<QDialog*>(AWindow)->reject(); });
    FPresenter.ShowPage(interactor, QLatin1String(page));
  }
  QStringList keys;
  Configuration()->Localizator()->FillKeys(keys);
  ASSERT_FALSE(keys.isEmpty());
  const TLngDictionary english =
      Shipped(QStringLiteral(DESK_SOLUTION_DIR) + QStringLiteral("/translations/english.lng"));
  QStringList missing;
  for (const QString& key : keys)
    if (!english.Contains(key)) missing << key;
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " keys without English text:\n"
                                 << missing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
