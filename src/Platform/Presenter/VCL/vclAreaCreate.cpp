// The windowed area: runtime controls for design controls, buttons for
// actions and descriptors, the paged area, and what an area takes from its
// layout.
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntityList.h"
#include "src/Platform/Presenter/VCL/vclAlign.h"
#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/VCL/vclAreaPrivate.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uLayoutCaption.h"
#include "src/Platform/Presenter/uUILayout.h"
#include "src/Platform/uException.h"
#include "src/Platform/uSettings.h"

static constexpr const char* cModulePath = "src/Platform/Presenter/VCL/vclArea";

namespace {

// Compares the layout's type name with AType, ignoring case, so "tlabel" and "TLabel" match alike.
bool Is(const TUILayout* ALayout, const char* AType) {
  return ALayout->Type().compare(QLatin1String(AType), Qt::CaseInsensitive) == 0;
}

// Reads an integer parameter, ADefault when absent, narrowed to int.
int Int(const TUILayout* ALayout, const char* AName, int ADefault = 0) {
  return static_cast<int>(ALayout->ParamInteger(QString::fromLatin1(AName), ADefault));
}

// A frameless QFrame tagged with its design class; callers that want a frame set the shape
// afterwards.
QFrame* NewPanel(const QString& AClass) {
  auto* panel = new QFrame();
  panel->setFrameShape(QFrame::NoFrame);
  panel->setProperty("vclClass", AClass);
  return panel;
}

// A picture property's data: a class name with its length byte, then the image.
QPixmap DesignPicture(const TUILayout* ALayout, const QString& AName) {
  // Only a binary value under "<AName>.Data" counts; any other kind or an absent value yields a
  // null pixmap.
  const TLayoutValue* value = ALayout->FindParam(AName + QStringLiteral(".Data"));
  QPixmap pixmap;
  if (!value || value->Kind() != lvBinary) return pixmap;
  QByteArray data = value->Data();
  // The data is first tried whole; only when that fails is a prefix skipped. For example, a first
  // byte of 7 skips 8 bytes, the length byte plus a 7-character class name, and loads the rest. A
  // prefix as long as the data leaves the pixmap null.
  if (!pixmap.loadFromData(data) && !data.isEmpty()) {
    const int skip = 1 + static_cast<unsigned char>(data.at(0));
    if (skip < data.size()) pixmap.loadFromData(data.mid(skip));
  }
  return pixmap;
}

}  // namespace

// --- shared helpers ---

QTabWidget* PageControlOf(QWidget* APage) {
  // A QTabWidget keeps its pages under an internal stack, so the search walks up the ancestors. It
  // stops at the first tab widget and returns it only when APage is one of its pages; it does not
  // search further up.
  for (QWidget* w = APage ? APage->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs->indexOf(APage) >= 0 ? tabs : nullptr;
  return nullptr;
}

void UpdateCloseButtons(QTabWidget* ATabs) {
  // Only paged areas, marked "vclPaged" by CreatePagedArea, get close buttons; plain page controls
  // are left alone.
  if (!ATabs || !ATabs->property("vclPaged").toBool()) return;
  QTabBar* bar = ATabs->tabBar();
  // The side of the tab that holds the button depends on the style, so the same side is used for
  // reading and setting buttons.
  const auto side = static_cast<QTabBar::ButtonPosition>(
      bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
  for (int i = 0; i < ATabs->count(); ++i) {
    QWidget* page = ATabs->widget(i);
    // Only the current tab can be closed. Its page's own cCanCloseProperty decides when set;
    // otherwise closing needs the page's area to have a view in full access.
    bool canClose = i == ATabs->currentIndex();
    if (canClose) {
      const QVariant allowed = page->property(cCanCloseProperty);
      TVCLArea* area = TVCLArea::AreaOf(page);
      canClose = allowed.isValid() ? allowed.toBool() : area && area->View() && area->View()->State() == vsFullAccess;
    }
    QWidget* old = bar->tabButton(i, side);
    // Nothing changes when the tab already has a button exactly when it should, so repeated calls
    // add no duplicates.
    if (canClose == (old != nullptr)) continue;
    if (old) {
      bar->setTabButton(i, side, nullptr);
      // The old button is detached first and deleted later, since this may run from inside that
      // button's own signal.
      old->deleteLater();
      continue;
    }
    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("vclTabClose"));
    button->setAutoRaise(true);
    button->setIcon(bar->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    button->setFixedSize(16, 16);
    // The page is held through a QPointer, so a click after the page is gone finds null and does
    // nothing.
    QPointer<QWidget> target = page;
    // Using the page as the connection's context ends the connection when the page is deleted.
    QObject::connect(button, &QToolButton::clicked, page, [target] {
      // The page's area goes with its control and tab; the page control stays.
      TVCLArea* area = target ? TVCLArea::AreaOf(target) : nullptr;
      TUIArea* parent = area ? area->Parent() : nullptr;
      if (!parent) return;
      TUIBuilder* builder = area->UIBuilder();
      // Removing the area from its parent takes the page's control and tab with it, as the
      // lambda's comment says.
      parent->RemoveArea(area);
      if (builder) builder->PrintHierarchy();
    });
    bar->setTabButton(i, side, button);
  }
}

int CoreUserInteger(TInteractor* AInteractor, const QString& AName, int ADefault) {
  bool ok = false;
  // The setting is used only when it parses as an integer from 1 to 256. "48" gives 48, while "0",
  // "300" or an empty value give ADefault.
  const int value = CoreUserValue(AInteractor, AName).toInt(&ok);
  return ok && value > 0 && value <= 256 ? value : ADefault;
}

void ApplyDesignBounds(QWidget* AWidget, TUILayout* ALayout) {
  if (!AWidget || !ALayout) return;
  // Width and height fall back to the widget's current size and Left and Top to 0. Negative sizes
  // are clamped to 0.
  const int width = Int(ALayout, "Width", AWidget->width());
  const int height = Int(ALayout, "Height", AWidget->height());
  AWidget->setGeometry(Int(ALayout, "Left"), Int(ALayout, "Top"), std::max(0, width), std::max(0, height));
  VCLBoundsChanged(AWidget);
}

void ApplyDesignAlign(QWidget* AWidget, TUILayout* ALayout) {
  if (!AWidget || !ALayout) return;
  // Design anchors replace the current ones. Without them, the default anchors are set only for a
  // parented widget, so callers apply this after the area has parented the control.
  if (const TLayoutValue* anchors = ALayout->FindParam(QStringLiteral("Anchors")))
    SetVCLAnchors(AWidget, VCLAnchorsByNames(anchors->Members()));
  else if (AWidget->parentWidget())
    SetVCLAnchors(AWidget, cDefaultAnchors);
  // Each margin defaults to 3 when the layout does not give it.
  const QMargins margins(Int(ALayout, "Margins.Left", 3), Int(ALayout, "Margins.Top", 3),
                         Int(ALayout, "Margins.Right", 3), Int(ALayout, "Margins.Bottom", 3));
  SetVCLMargins(AWidget, margins, ALayout->ParamBoolean(QStringLiteral("AlignWithMargins")));
  const QString align = ALayout->ParamIdent(QStringLiteral("Align"));
  // An explicit Align wins. Without one, an alignment the widget already has is set again, and a
  // widget with none is left alone.
  if (!align.isEmpty() || VCLAlignOf(AWidget) != alNone) {
    const TVCLAlign value = align.isEmpty() ? VCLAlignOf(AWidget) : VCLAlignByName(align);
    SetVCLAlign(AWidget, value);
  }
}

void ApplyDesignFont(QWidget* AWidget, TUILayout* ALayout) {
  if (!AWidget || !ALayout) return;
  QFont font = AWidget->font();
  bool changed = false;
  // A non-zero Font.Height takes precedence and is taken as a pixel size by its absolute value,
  // capped at 200. For example, -11 gives 11 px. Only without it is a positive Font.Size used, in
  // points, also capped at 200.
  if (const TLayoutValue* height = ALayout->FindParam(QStringLiteral("Font.Height"));
      height && height->Kind() == lvInteger && height->IntegerValue() != 0) {
    font.setPixelSize(static_cast<int>(std::min<int64_t>(200, std::abs(height->IntegerValue()))));
    changed = true;
  } else if (const TLayoutValue* size = ALayout->FindParam(QStringLiteral("Font.Size"));
             size && size->Kind() == lvInteger && size->IntegerValue() > 0) {
    font.setPointSize(static_cast<int>(std::min<int64_t>(200, size->IntegerValue())));
    changed = true;
  }
  const QString name = ALayout->ParamString(QStringLiteral("Font.Name"));
  if (!name.isEmpty()) {
    font.setFamily(name);
    changed = true;
  }
  // A style set overwrites all four flags, so a flag missing from the set is turned off even if
  // the widget's font had it.
  if (const TLayoutValue* style = ALayout->FindParam(QStringLiteral("Font.Style")); style && style->Kind() == lvSet) {
    const QStringList members = style->Members();
    const auto has = [&members](const char* AName) {
      for (const QString& m : members)
        if (m.trimmed().compare(QLatin1String(AName), Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    font.setBold(has("fsBold"));
    font.setItalic(has("fsItalic"));
    font.setUnderline(has("fsUnderline"));
    font.setStrikeOut(has("fsStrikeOut"));
    changed = true;
  }
  // The font is set only when something was read, so the widget keeps an inherited font otherwise.
  if (changed) AWidget->setFont(font);
  // The font colour goes to the window, button and edit text roles, so labels, buttons and editors
  // all show it.
  const QColor color = DesignColor(ALayout, QStringLiteral("Font.Color"));
  if (color.isValid()) {
    QPalette palette = AWidget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    AWidget->setPalette(palette);
  }
}

QColor DesignColor(TUILayout* ALayout, const QString& AName) {
  // Returns an invalid colour for anything it cannot map, and callers check isValid before
  // applying it.
  const TLayoutValue* value = ALayout ? ALayout->FindParam(AName) : nullptr;
  if (!value) return QColor();
  if (value->Kind() == lvInteger) {
    const int64_t v = value->IntegerValue();
    // System colours (high byte set) follow the desktop's palette.
    if (v < 0 || v > 0xFFFFFF) return QColor();
    // The low byte is red, so 0x0000FF gives QColor(255, 0, 0) and 0xFF0000 gives blue.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
  }
  if (value->Kind() != lvIdent) return QColor();
  static const struct {
    const char* Name;
    QRgb Rgb;
  } named[] = {
      {"clBlack", 0x000000},  {"clMaroon", 0x800000},  {"clGreen", 0x008000}, {"clOlive", 0x808000},
      {"clNavy", 0x000080},   {"clPurple", 0x800080},  {"clTeal", 0x008080},  {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000},     {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
      {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},  {"clWhite", 0xFFFFFF},
  };
  // Names are matched ignoring case; an unknown name gives an invalid colour.
  for (const auto& n : named)
    if (value->Text().compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) return QColor(n.Rgb);
  return QColor();
}

void SetBackground(QWidget* AWidget, const QColor& AColor) {
  QPalette palette = AWidget->palette();
  palette.setColor(QPalette::Window, AColor);
  AWidget->setPalette(palette);
  // Without auto-fill, the palette's Window colour would not be painted behind the widget.
  AWidget->setAutoFillBackground(true);
}

// --- design controls ---

TUIArea* TVCLArea::DoCreateChildArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  // Naming happens here, after creation, so every kind that CreateDesignArea returns gets it. A
  // name the control already has is kept.
  TUIArea* area = CreateDesignArea(ALayout, AView, AParams);
  // The design name names the control (dumps of layouts keep it).
  if (auto* vclArea = dynamic_cast<TVCLArea*>(area); vclArea && vclArea->Component() && ALayout)
    if (vclArea->Component()->objectName().isEmpty()) vclArea->Component()->setObjectName(ALayout->Name());
  return area;
}

TUIArea* TVCLArea::CreateDesignArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  // A null layout fails at once, before any control is made.
  TV_ASSERT(ALayout, QStringLiteral("Класс [] не поддерживается для создания лэйаутов"));
  TInteractor* interactor = Interactor();
  QWidget* parentControl = Control();

  if (Is(ALayout, "TLabel")) {
    auto* label = new QLabel();
    label->setProperty("vclClass", QStringLiteral("TLabel"));
    const QString caption = ALayout->ParamString(QStringLiteral("Caption"));
    QString text = caption;
    const qsizetype at = caption.indexOf(QLatin1Char('@'));
    // "$@Caption" under a collection view shows the collection's translated caption. Otherwise the
    // text before an '@' at position 1 or later is shown, so "Name@Caption" shows "Name". A
    // caption starting with '@', or one without any, is shown whole.
    if (caption == QLatin1String("$@Caption") && AView && AView->DefinitionKind() == dkCollection)
      text = DefinitionCaption(interactor, AView->Definition());
    else if (at >= 1)
      text = caption.left(at);
    label->setText(text);
    label->setAutoFillBackground(!ALayout->ParamBoolean(QStringLiteral("Transparent")));
    // The area is made before the bounds, font and alignment are applied, because its constructor
    // parents the label to this area's control. ApplyDesignAlign depends on that parent.
    auto* area = new TVCLArea(this, label, QString(), AView);
    ApplyDesignBounds(label, ALayout);
    ApplyDesignFont(label, ALayout);
    const QColor color = DesignColor(ALayout, QStringLiteral("Color"));
    if (color.isValid() && !ALayout->ParamBoolean(QStringLiteral("Transparent"))) SetBackground(label, color);
    ApplyDesignAlign(label, ALayout);
    return area;
  }
  if (Is(ALayout, "TImage")) {
    auto* image = new QLabel();
    image->setProperty("vclClass", QStringLiteral("TImage"));
    image->setFocusPolicy(Qt::NoFocus);
    image->setContextMenuPolicy(Qt::NoContextMenu);
    image->setPixmap(DesignPicture(ALayout, QStringLiteral("Picture")));
    image->setScaledContents(ALayout->ParamBoolean(QStringLiteral("Stretch")));
    // Without "Center" the picture sits at the top left; "Stretch" scales it to the label's size.
    image->setAlignment(ALayout->ParamBoolean(QStringLiteral("Center")) ? Qt::AlignCenter
                                                                        : Qt::AlignLeft | Qt::AlignTop);
    auto* area = new TVCLArea(this, image, QString(), AView);
    ApplyDesignBounds(image, ALayout);
    ApplyDesignAlign(image, ALayout);
    return area;
  }
  if (Is(ALayout, "TPageControl")) {
    auto* pages = new QTabWidget();
    pages->setProperty("vclClass", QStringLiteral("TPageControl"));
    pages->setDocumentMode(true);
    const int tabHeight = Int(ALayout, "TabHeight");
    // A tab height is applied only from 1 to 199; 0 or any larger value keeps the style's height.
    if (tabHeight > 0 && tabHeight < 200)
      pages->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; }").arg(tabHeight));
    auto* area = new TVCLArea(this, pages, QString(), AView);
    ApplyDesignBounds(pages, ALayout);
    ApplyDesignAlign(pages, ALayout);
    pages->setVisible(ALayout->ParamBoolean(QStringLiteral("Visible"), true));
    return area;
  }
  if (Is(ALayout, "TTabSheet")) {
    auto* page = new QWidget();
    page->setProperty("vclClass", QStringLiteral("TTabSheet"));
    page->setWindowTitle(ALayout->ParamString(QStringLiteral("Caption")));
    auto* area = new TVCLArea(this, page, ALayout->Name(), AView);
    // The page is found in its page control only after the area's constructor has parented it, so
    // the icon and close buttons are set after construction.
    if (QTabWidget* tabs = PageControlOf(page)) {
      const int index = tabs->indexOf(page);
      // ImageIndex defaults to -1, which sets no icon. Tab icons always come from the 16-pixel
      // image list.
      const int image = Int(ALayout, "ImageIndex", -1);
      if (TVCLImageList* images = Images(16); images && image >= 0)
        tabs->setTabIcon(index, images->Icon(ImagePosition(interactor, image)));
      // A new page can change which tabs may show a close button, so the buttons are recomputed.
      UpdateCloseButtons(tabs);
    }
    return area;
  }
  if (Is(ALayout, "TToolBar")) {
    auto* bar = new QToolBar();
    bar->setProperty("vclClass", QStringLiteral("TToolBar"));
    bar->setMovable(false);
    // Icon size follows the user's "CfgImagesResolution" setting, 32 when it is unset or out of
    // range. The same value is passed on to the navigation buttons.
    const int resolution = CoreUserInteger(interactor, QStringLiteral("CfgImagesResolution"), 32);
    bar->setIconSize(QSize(resolution, resolution));
    const bool captions = ALayout->ParamBoolean(QStringLiteral("ShowCaptions"));
    const bool list = ALayout->ParamBoolean(QStringLiteral("List"));
    // Without ShowCaptions the buttons show icons only. With it, "List" puts the text beside the
    // icon rather than under it.
    bar->setToolButtonStyle(!captions ? Qt::ToolButtonIconOnly
                                      : (list ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon));
    auto* area = new TVCLArea(this, bar, QString(), AView);
    ApplyDesignBounds(bar, ALayout);
    ApplyDesignFont(bar, ALayout);
    // A tool bar without a design Align docks at the top, as a design tool bar does by default.
    if (!ALayout->FindParam(QStringLiteral("Align"))) SetVCLAlign(bar, alTop);
    ApplyDesignAlign(bar, ALayout);
    // The caption "@navigation", in any case, fills the bar with the navigation buttons.
    if (ALayout->ParamString(QStringLiteral("Caption")).compare(QLatin1String("@navigation"), Qt::CaseInsensitive) == 0)
      area->AddNavigationButtons(bar, resolution);
    return area;
  }
  if (Is(ALayout, "TToolButton")) return CreateDescriptorButton(ALayout, AView, true);
  if (Is(ALayout, "TBitBtn")) return CreateDescriptorButton(ALayout, AView, false);
  if (Is(ALayout, "TMainMenu")) return CreateMenuArea(ALayout, AView, true);
  if (Is(ALayout, "TPopupMenu")) return CreateMenuArea(ALayout, AView, false);
  if (Is(ALayout, "TBevel")) {
    auto* bevel = NewPanel(QStringLiteral("TBevel"));
    // The shape defaults to bsBox. Top and bottom lines become a horizontal line and left and
    // right lines a vertical one. bsSpacer keeps NoFrame from NewPanel, and any other shape gets a
    // box.
    const QString shape = ALayout->ParamIdent(QStringLiteral("Shape"), QStringLiteral("bsBox"));
    if (shape.compare(QLatin1String("bsTopLine"), Qt::CaseInsensitive) == 0 ||
        shape.compare(QLatin1String("bsBottomLine"), Qt::CaseInsensitive) == 0)
      bevel->setFrameShape(QFrame::HLine);
    else if (shape.compare(QLatin1String("bsLeftLine"), Qt::CaseInsensitive) == 0 ||
             shape.compare(QLatin1String("bsRightLine"), Qt::CaseInsensitive) == 0)
      bevel->setFrameShape(QFrame::VLine);
    else if (shape.compare(QLatin1String("bsSpacer"), Qt::CaseInsensitive) != 0)
      bevel->setFrameShape(QFrame::Box);
    // Only the style bsRaised gives a raised shadow; every other style, or none, is sunken.
    bevel->setFrameShadow(
        ALayout->ParamIdent(QStringLiteral("Style")).compare(QLatin1String("bsRaised"), Qt::CaseInsensitive) == 0
            ? QFrame::Raised
            : QFrame::Sunken);
    auto* area = new TVCLArea(this, bevel, QStringLiteral("-bevel-"), AView);
    ApplyDesignBounds(bevel, ALayout);
    ApplyDesignAlign(bevel, ALayout);
    return area;
  }
  if (Is(ALayout, "TSplitter")) {
    auto* splitter = NewPanel(QStringLiteral("TSplitter"));
    // The design Align defaults to alLeft. Any value other than top, left or right becomes
    // alBottom, so alClient, for example, gives a bottom splitter.
    const TVCLAlign design = VCLAlignByName(ALayout->ParamIdent(QStringLiteral("Align"), QStringLiteral("alLeft")));
    const TVCLAlign align = design == alTop || design == alLeft || design == alRight ? design : alBottom;
    splitter->setCursor(align == alLeft || align == alRight ? Qt::SplitHCursor : Qt::SplitVCursor);
    auto* area = new TVCLArea(this, splitter, QStringLiteral("-splitter-"), AView);
    ApplyDesignBounds(splitter, ALayout);
    // The bounds are set before the alignment, and the alignment before the widget becomes a
    // splitter.
    SetVCLAlign(splitter, align);
    MakeVCLSplitter(splitter);
    return area;
  }
  if (Is(ALayout, "TPanel")) {
    // A panel whose parameters ask for ViewType "Paged" becomes the paged page control rather than
    // a panel.
    if (LayoutParamValue(AParams, QStringLiteral("ViewType")).compare(QLatin1String("Paged"), Qt::CaseInsensitive) == 0)
      return CreatePagedArea(ALayout, AView, AParams);
    auto* panel = NewPanel(QStringLiteral("TPanel"));
    const QString bevel = ALayout->ParamIdent(QStringLiteral("BevelOuter"), QStringLiteral("bvRaised"));
    // Panels under a list field view never get a frame, and neither does BevelOuter bvNone.
    // Otherwise, bvLowered is sunken and the default bvRaised is raised.
    if (!(AView && AView->DefinitionKind() == dkListField) &&
        bevel.compare(QLatin1String("bvNone"), Qt::CaseInsensitive) != 0) {
      panel->setFrameShape(QFrame::Panel);
      panel->setFrameShadow(bevel.compare(QLatin1String("bvLowered"), Qt::CaseInsensitive) == 0 ? QFrame::Sunken
                                                                                                : QFrame::Raised);
    }
    // A panel paints its own colour only when ParentBackground is false; otherwise it shows its
    // parent's background.
    if (!ALayout->ParamBoolean(QStringLiteral("ParentBackground"), true)) {
      const QColor color = DesignColor(ALayout, QStringLiteral("Color"));
      if (color.isValid()) SetBackground(panel, color);
    }
    // The trimmed caption becomes the area's id.
    auto* area = new TVCLArea(this, panel, ALayout->ParamString(QStringLiteral("Caption")).trimmed(), AView);
    ApplyDesignBounds(panel, ALayout);
    ApplyDesignAlign(panel, ALayout);
    if (!AParams.isEmpty()) area->AddParams(AParams);
    return area;
  }
  if (Is(ALayout, "TScrollBox")) {
    auto* scroll = new QScrollArea();
    scroll->setProperty("vclClass", QStringLiteral("TScrollBox"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (ALayout->ParamIdent(QStringLiteral("BorderStyle")).compare(QLatin1String("bsNone"), Qt::CaseInsensitive) == 0)
      scroll->setFrameShape(QFrame::NoFrame);
    auto* area = new TVCLArea(this, scroll, QString(), AView);
    ApplyDesignBounds(scroll, ALayout);
    ApplyDesignAlign(scroll, ALayout);
    ContainerOf(scroll);
    return area;
  }
  (void)parentControl;
  // Any layout type not handled above fails here with the type's name in the message.
  TV_FAIL(QStringLiteral("Класс [") + ALayout->Type() + QStringLiteral("] не поддерживается для создания лэйаутов"));
  return nullptr;
}

TUIArea* TVCLArea::CreatePagedArea(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  auto* pages = new QTabWidget();
  pages->setProperty("vclClass", QStringLiteral("TPageControl"));
  // The "vclPaged" mark is what makes UpdateCloseButtons act on this page control.
  pages->setProperty("vclPaged", true);
  pages->setTabPosition(QTabWidget::South);
  pages->setDocumentMode(true);
  pages->setIconSize(QSize(16, 16));
  // Only the current tab may show a close button, so the buttons are recomputed whenever the
  // current tab changes.
  QObject::connect(pages, &QTabWidget::currentChanged, pages, [pages] { UpdateCloseButtons(pages); });
  auto* area = new TVCLArea(this, pages, ALayout->ParamString(QStringLiteral("Caption")).trimmed(), AView);
  ApplyDesignBounds(pages, ALayout);
  ApplyDesignAlign(pages, ALayout);
  if (!AParams.isEmpty()) area->AddParams(AParams);
  // The builder registers it as its paged area and adds the start page.
  return area;
}

// --- buttons ---

TUIArea* TVCLArea::CreateDescriptorButton(TUILayout* ALayout, TView* AView, bool AToolButton) {
  const QString text = ALayout->ParamString(QStringLiteral("Caption"));
  // The button's caption text is parsed into a descriptor. The descriptor may name a view, which
  // is then built from the builder's root view.
  const TButtonDesc descriptor(text);
  TInteractor* interactor = Interactor();
  TView* view = AView;
  if (!descriptor.View.isEmpty() && UIBuilder()) {
    view = UIBuilder()->RootView()->BuildView(descriptor.View);
    // A tool button may only open a collection or an action. For any other view, the view just
    // built is cleaned up before the failure.
    if (AToolButton && view->DefinitionKind() != dkCollection && view->DefinitionKind() != dkAction) {
      view->CleanView();
      TV_FAIL(QStringLiteral("Ситуация пока не обрабатывается"));
    }
  }
  QString caption = descriptor.Caption;
  QString hint = descriptor.Hint;
  QIcon icon;
  // For a built view, its definition's caption is both the text and the hint. Tool buttons take
  // the icon at the user's resolution, push buttons at 16.
  if (view != AView && view->Definition()) {
    caption = hint = DefinitionCaption(interactor, view->Definition());
    const int resolution = AToolButton ? CoreUserInteger(interactor, QStringLiteral("CfgImagesResolution"), 32) : 16;
    if (TVCLImageList* images = Images(resolution))
      icon = images->Icon(ImagePosition(interactor, view->Definition()->_ImageID()));
  }
  QAbstractButton* button = nullptr;
  QWidget* bar = Control();
  if (AToolButton) {
    auto* tool = new QToolButton();
    tool->setProperty("vclClass", QStringLiteral("TToolButton"));
    if (auto* toolBar = qobject_cast<QToolBar*>(bar)) {
      tool->setToolButtonStyle(toolBar->toolButtonStyle());
      tool->setIconSize(toolBar->iconSize());
    }
    button = tool;
  } else {
    auto* push = new QPushButton();
    push->setProperty("vclClass", QStringLiteral("TBitBtn"));
    const QPixmap glyph = DesignPicture(ALayout, QStringLiteral("Glyph"));
    // A push button's design glyph is used only when no definition icon was found.
    if (!glyph.isNull() && icon.isNull()) icon = QIcon(glyph);
    button = push;
  }
  button->setText(caption);
  button->setToolTip(hint);
  if (!icon.isNull()) button->setIcon(icon);
  auto* area = new TVCLArea(this, button, text, view);
  if (AToolButton) {
    // After the last button of the bar, auto-sized.
    int right = 0;
    // Only tool buttons that already have an area count. The new button goes 10 pixels right of
    // the last one's edge: a right edge at 99 gives 100, so the button moves to x=110. The first
    // button goes to 0.
    if (bar)
      for (QObject* child : bar->children())
        if (auto* other = qobject_cast<QToolButton*>(child); other && other != button && TVCLArea::AreaOf(other))
          right = std::max(right, other->geometry().right() + 1);
    button->adjustSize();
    button->move(right + (right > 0 ? 10 : 0), 0);
  } else {
    ApplyDesignBounds(button, ALayout);
    ApplyDesignFont(button, ALayout);
    ApplyDesignAlign(button, ALayout);
    button->setVisible(ALayout->ParamBoolean(QStringLiteral("Visible"), true));
  }
  // The area is looked up from the button at click time, so a button without an area does nothing.
  QObject::connect(button, &QAbstractButton::clicked, button, [button] {
    TVCLArea* clicked = TVCLArea::AreaOf(button);
    if (clicked && clicked->UIBuilder()) clicked->UIBuilder()->ActivateDescriptor(clicked);
  });
  if (view != AView) {
    // Only buttons with a view of their own get the descriptor's id and a first state refresh.
    area->SetUId(descriptor.Id);
    area->Refresh(dckViewStateChanged, nullptr);
  }
  return area;
}

TUIArea* TVCLArea::DoCreateChildAction(TUILayout* ALayout, TView* AView, const QStringList& AParams) {
  TInteractor* interactor = Interactor();
  TBaseDefinition* definition = AView ? AView->Definition() : nullptr;
  const QString name = definition ? definition->Name() : (AView ? AView->Name() : QString());
  bool ok = false;
  // ImageSize must parse to a value from 1 to 256; otherwise 16 is used.
  int size = LayoutParamValue(AParams, QStringLiteral("ImageSize")).toInt(&ok);
  if (!ok || size <= 0 || size > 256) size = 16;
  TVCLImageList* images = Images(size);
  auto* button = new QPushButton();
  button->setProperty("vclClass", QStringLiteral("TButton"));
  const QString caption = DefinitionCaption(interactor, definition);
  button->setToolTip(caption);
  // A configuration's image (100 and above) counts by its place in the list.
  const int imageID = definition ? definition->_ImageID() : -1;
  // Positive image ids are mapped through ImagePosition; 0, or -1 without a definition, pass
  // through unchanged.
  const int imageIndex = imageID > 0 ? ImagePosition(interactor, imageID) : imageID;
  const int count = images ? images->Count() : 0;
  // With no usable image the button shows its caption instead, marked to wrap words. With an
  // image, the caption appears beside it only when the layout's ShowHint is set.
  if (imageIndex <= 0 || imageIndex > count + 1) {
    button->setText(caption);
    button->setProperty("vclWordWrap", true);
  } else {
    button->setIcon(images->Icon(imageIndex));
    button->setIconSize(QSize(size, size));
    if (ALayout && ALayout->ParamBoolean(QStringLiteral("ShowHint"))) button->setText(caption);
  }
  auto* area = new TVCLArea(this, button, name, AView);
  TEntityList* list = AView && AView->Parent() ? AView->Parent()->DomainList() : nullptr;
  // An "Add" action whose parent view has a domain list, and whose list holds two or more content
  // definitions, gets a drop-down menu. Each item adds the definition at that item's index in the
  // list.
  const bool add = AView && AView->DefinitionKind() == dkAction && AView->Name() == QLatin1String("Add") && list;
  if (add && list->ContentDefinitions().size() >= 2) {
    auto* menu = new QMenu();
    const auto& definitions = list->ContentDefinitions();
    for (size_t i = 0; i < definitions.size(); ++i) {
      QAction* item = menu->addAction(DefinitionCaption(interactor, definitions[i]));
      if (images) item->setIcon(images->Icon(ImagePosition(interactor, definitions[i]->_ImageID())));
      const int index = static_cast<int>(i);
      QObject::connect(item, &QAction::triggered, button, [button, index] {
        if (TVCLArea* clicked = TVCLArea::AreaOf(button)) clicked->ClickAddItem(index);
      });
    }
    button->setMenu(menu);
    // The area keeps the menu through FPopupMenu, which ties the menu's lifetime to the area.
    area->FPopupMenu = menu;
  } else {
    // A single-kind "Add" button becomes square: the layout itself gets a Width equal to its
    // Height, so anything reading this layout later sees that width.
    if (add && ALayout && ALayout->FindParam(QStringLiteral("Height")))
      ALayout->AddParam(QStringLiteral("Width"),
                        TLayoutValue::Integer(ALayout->ParamInteger(QStringLiteral("Height"))));
    QObject::connect(button, &QPushButton::clicked, button, [button] {
      if (TVCLArea* clicked = TVCLArea::AreaOf(button)) clicked->Click();
    });
  }
  if (!AParams.isEmpty()) area->AddParams(AParams);
  return area;
}

// --- what an area takes from its layout ---

void TVCLArea::AssignFromLayout(TUILayout* ALayout) {
  QWidget* control = Control();
  if (!ALayout || !control) return;
  const QString hint = ALayout->ParamString(QStringLiteral("Hint"));
  if (IsForm()) {
    // Bit 1 of Tag, read from the layout's Tag when no Tag parameter is given, makes the window
    // sizable with a system menu, and lifts its size limits.
    if (ALayout->ParamInteger(QStringLiteral("Tag"), ALayout->Tag()) & 1) {
      control->setWindowFlags(control->windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
      control->setMinimumSize(0, 0);
      control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // Client sizes win over outer sizes, and both fall back to the window's current size.
    const int width = Int(ALayout, "ClientWidth", Int(ALayout, "Width", control->width()));
    int height = Int(ALayout, "ClientHeight", Int(ALayout, "Height", control->height()));
    // Windows for any view other than the builder's root view are made 44 pixels taller.
    if (UIBuilder() && View() != UIBuilder()->RootView()) height += 44;
    control->resize(std::max(0, width), std::max(0, height));
    // A form's hint becomes its window title, and nothing else is taken from its layout.
    if (!hint.isEmpty()) control->setWindowTitle(hint);
    return;
  }
  if (Is(ALayout, "TFrame")) {
    // A frame fills the control it is applied to; its hint names a page.
    if (!hint.isEmpty())
      if (QTabWidget* tabs = PageControlOf(control)) tabs->setTabText(tabs->indexOf(control), hint);
    return;
  }
  // Layouts other than windows, frames and panels are ignored.
  if (Is(ALayout, "TPanel")) ApplyPanelLayout(ALayout);
}

void TVCLArea::ApplyPanelLayout(TUILayout* ALayout) {
  QWidget* control = Control();
  // Placement goes through the overridable SetBounds, so subclasses see panel bounds. Left and Top
  // default to 0, and the size defaults to the control's current one.
  SetBounds(Int(ALayout, "Left"), Int(ALayout, "Top"), Int(ALayout, "Width", control->width()),
            Int(ALayout, "Height", control->height()));
  TakeCaptionLayout(ALayout);
  // A panel's own font is applied only when ParentFont is false.
  if (!ALayout->ParamBoolean(QStringLiteral("ParentFont"), true)) ApplyDesignFont(control, ALayout);
  ApplyDesignAlign(control, ALayout);
  if (ALayout->ParamIdent(QStringLiteral("Alignment")).compare(QLatin1String("taRightJustify"), Qt::CaseInsensitive) ==
      0) {
    // Right justification reaches the panel and every widget inside it. Labels and line edits
    // align right, and check boxes and radio buttons are mirrored so that their box sits on the
    // right.
    const QList<QWidget*> targets = QList<QWidget*>{control} + control->findChildren<QWidget*>();
    for (QWidget* w : targets) {
      if (auto* label = qobject_cast<QLabel*>(w)) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (auto* check = qobject_cast<QAbstractButton*>(w);
          check && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)))
        check->setLayoutDirection(Qt::RightToLeft);
    }
  }
  // As at creation, a panel's colour is painted only when ParentBackground is false.
  if (!ALayout->ParamBoolean(QStringLiteral("ParentBackground"), true)) {
    const QColor color = DesignColor(ALayout, QStringLiteral("Color"));
    if (color.isValid()) SetBackground(control, color);
  }
}
