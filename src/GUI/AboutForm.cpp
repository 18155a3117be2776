/*
 * Builds the modal about window of the desktop client: a standard information icon beside a grid
 * of title, version, site and mail links and rights texts, with feedback and OK buttons. The
 * constructor lays out default Russian texts. Init then swaps in translations through the
 * interactor and takes the version from the configuration's script. ShowAbout joins both for a
 * single modal showing.
 */
#include "src/GUI/AboutForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Presenter/uUIContracts.h"
#include "src/Platform/Script/uScript.h"

namespace {

// Underlined, in the desk's link colour, with the hand cursor; a click opens
// the target with the desktop.
QLabel* LinkLabel(QWidget* AParent, const QString& AName, const QString& AText, const QString& ATarget) {
  auto* label = new QLabel(AParent);
  label->setObjectName(AName);
  // Target and text are HTML-escaped before going into the anchor, so characters such as & or
  // quotes cannot break the markup.
  label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#f96854;\">%2</a>")
                     .arg(ATarget.toHtmlEscaped(), AText.toHtmlEscaped()));
  label->setTextFormat(Qt::RichText);
  // Without this flag the rich-text anchor would not emit linkActivated on a click.
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setCursor(Qt::PointingHandCursor);
  QObject::connect(label, &QLabel::linkActivated, label,
                   [](const QString& AUrl) { QDesktopServices::openUrl(QUrl(AUrl)); });
  return label;
}

// A one-line label that ends in "…" when its text is wider than the label.
class TEllipsisLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // A width of 1 lets the layout squeeze the label below its text width. Otherwise QLabel would
  // demand room for the whole title and the elision would never show.
  QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

 protected:
  // Draws the text itself instead of letting QLabel paint it, elided to the contents width, so a
  // title wider than the label ends in "…".
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

QLabel* PlainLabel(QWidget* AParent, const QString& AName, const QString& AText) {
  auto* label = new QLabel(AText, AParent);
  label->setObjectName(AName);
  return label;
}

}  // namespace

TAboutFm::TAboutFm(QWidget* AParent)
    : TInteractorForm(AParent,
                      Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutFm"));
  setWindowTitle(QStringLiteral("О программе"));
  // Fills the dialog with a white window colour instead of the style's default.
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  // A style icon at 64×64 pixels, top-aligned so that it lines up with the title.
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64, 64));
  Image1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  lblName = new TEllipsisLabel(QStringLiteral("Velmora"), this);
  lblName->setObjectName(QStringLiteral("lblName"));
  QFont big = lblName->font();
  // One and a half times the default size: a 9-point font becomes 13.5 points.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblName->setFont(big);
  lblVersion = PlainLabel(this, QStringLiteral("lblVersion"), QStringLiteral("Версия"));
  lblWeb = PlainLabel(this, QStringLiteral("lblWeb"), QStringLiteral("Сайт"));
  // The site label shows the same address it opens; the mail label opens its address through a
  // mailto: target.
  lblSite = LinkLabel(this, QStringLiteral("lblSite"), SiteAddress(), SiteAddress());
  lblEmail = PlainLabel(this, QStringLiteral("lblEmail"), QStringLiteral("E-Mail:"));
  lblMail = LinkLabel(this, QStringLiteral("lblMail"), MailAddress(), QStringLiteral("mailto:") + MailAddress());
  lblCopyright = PlainLabel(this, QStringLiteral("lblCopyright"), QStringLiteral("© 2026 Corvalis"));
  lblAllRightsReserved = PlainLabel(this, QStringLiteral("lblAllRightsReserved"), QStringLiteral("Все права защищены"));
  btnFeedback = new QPushButton(QStringLiteral("Обратная связь"), this);
  btnFeedback->setObjectName(QStringLiteral("btnFeedback"));
  btnOk = new QPushButton(QStringLiteral("Ок"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  // As the default button, it closes the window as accepted when Enter is pressed.
  btnOk->setDefault(true);
  btnOk->setMinimumSize(73, 28);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QGridLayout();
  text->setVerticalSpacing(6);
  text->addWidget(lblName, 0, 0, 1, 2);
  text->addWidget(lblVersion, 1, 0, 1, 2);
  text->addWidget(lblWeb, 2, 0);
  text->addWidget(lblSite, 2, 1);
  text->addWidget(lblEmail, 3, 0);
  text->addWidget(lblMail, 3, 1);
  text->addWidget(lblCopyright, 4, 0, 1, 2);
  text->addWidget(lblAllRightsReserved, 5, 0, 1, 2);
  // Column 1, which holds the site and mail values, takes the spare width. The empty row 6 takes
  // the spare height, so the texts stay at the top.
  text->setColumnStretch(1, 1);
  text->setRowStretch(6, 1);
  auto* top = new QHBoxLayout();
  top->setSpacing(16);
  top->addWidget(Image1);
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(btnFeedback);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  resize(402, 275);
}

void TAboutFm::Init(TAbstractInteractor* AInteractor) {
  FInteractor = AInteractor;
  // Without an interactor every text keeps its default.
  const auto text = [AInteractor](const QString& AKey, const QString& ADefault) {
    return AInteractor ? AInteractor->Translate(AKey, ADefault) : ADefault;
  };
  // Keys of the form's own texts start with "@TAboutFm": ".lblWeb@Caption" gives
  // "@TAboutFm.lblWeb@Caption".
  const auto own = [&text](const char* ASuffix, const QString& ADefault) {
    return text(QStringLiteral("@TAboutFm") + QLatin1String(ASuffix), ADefault);
  };
  // Any link of this chain may be missing; the version is then left empty after the colon.
  TDomain* domain = AInteractor ? AInteractor->Domain() : nullptr;
  TConfiguration* configuration = domain ? domain->Configuration() : nullptr;
  TScript* script = configuration ? configuration->Script() : nullptr;
  setWindowTitle(own("@Caption", QStringLiteral("О программе")));
  lblName->setText(text(QStringLiteral("AppTitle"), QStringLiteral("Velmora")));
  // The tooltip keeps the full title readable when the label elides it.
  lblName->setToolTip(lblName->text());
  lblVersion->setText(own(".lblVersion@Caption", QStringLiteral("Версия")) + QStringLiteral(": ") +
                      (script ? script->Version() : QString()));
  lblWeb->setText(own(".lblWeb@Caption", QStringLiteral("Сайт")) + QStringLiteral(": "));
  lblAllRightsReserved->setText(own(".lblAllRightsReserved@Caption", QStringLiteral("Все права защищены")) +
                                QLatin1Char('.'));
  btnFeedback->setText(own(".btnFeedback@Caption", QStringLiteral("Обратная связь")));
  btnOk->setText(text(QStringLiteral("@btnOk@Caption"), QStringLiteral("Ок")));
  // Grows the window to fit longer translations but never shrinks it below its constructed size.
  resize(size().expandedTo(sizeHint()));
}

void TAboutFm::ShowAbout(TAbstractInteractor* AInteractor) {
  // A stack object, so the window is freed when ExecInteractorForm returns.
  TAboutFm form;
  form.Init(AInteractor);
  ExecInteractorForm(&form);
}
