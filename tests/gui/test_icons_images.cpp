// The image lists of an interactor (the style's images, then the
// configuration's, placeholders in the gaps), the positions of image
// indexes in them, the GUI data module, and the icons the desk ships.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QWidget>
#include <set>

#include "PresenterDesk.h"
#include "application/uCorvalisDemoScript.h"
#include "src/GUI/dmGUI.h"
#include "src/Platform/Configuration/uDefinition.h"
#include "src/Platform/Presenter/VCL/vclImages.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"
#include "src/Platform/uIcons.h"

namespace {

// The grey the drawn placeholder's frame uses; the placeholder test expects every frame pixel to
// equal it exactly, and Describe(QImage) uses it to tell a placeholder from a loaded icon.
const QRgb cFrame = QColor(Qt::gray).rgba();

// A square PNG of one colour.
QByteArray Png(int ASize, Qt::GlobalColor AColor) {
  // ARGB32 with an opaque fill, so a centre pixel later compares equal to QColor(color).rgba();
  // the image is encoded into the byte array through a write-only QBuffer, and those bytes are
  // what Write puts on disk as an icon file.
  QImage image(ASize, ASize, QImage::Format_ARGB32);
  image.fill(AColor);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// "red", "gray frame" or "?" for an image of the list: its centre's colour,
// or a drawn placeholder.
QString Describe(const QImage& AImage) {
  const int size = AImage.width();
  // Same inset rule as the placeholder, size/8 but at least 1, so for 16 pixels the frame's corner
  // is at (2,2). A grey corner with a fully transparent centre counts as the placeholder; a loaded
  // icon is filled edge to edge and fails the alpha test.
  const int inset = std::max(1, size / 8);
  if (AImage.pixel(inset, inset) == cFrame && qAlpha(AImage.pixel(size / 2, size / 2)) == 0)
    return QStringLiteral("frame");
  // Exact comparison of the centre against six opaque colours; any colour not in the table gives
  // "?".
  const QRgb centre = AImage.pixel(size / 2, size / 2);
  for (auto [color, name] : {std::pair{Qt::red, "red"},
                             {Qt::green, "green"},
                             {Qt::blue, "blue"},
                             {Qt::yellow, "yellow"},
                             {Qt::magenta, "magenta"},
                             {Qt::cyan, "cyan"}})
    if (centre == QColor(color).rgba()) return QString::fromLatin1(name);
  return QStringLiteral("?");
}

// Walks the list in position order. Each pixmap must already be AList.Size() square, so a source
// of another size, such as the 8-pixel index 2, has been scaled. The conversion to ARGB32 lets
// pixel() be compared with rgba values whatever format the pixmap came back in.
QStringList Describe(const TVCLImageList& AList) {
  QStringList found;
  for (int i = 0; i < AList.Count(); ++i) {
    const QImage image = AList.Image(i).toImage();
    EXPECT_EQ(image.size(), QSize(AList.Size(), AList.Size())) << i;
    found << Describe(image.convertToFormat(QImage::Format_ARGB32));
  }
  return found;
}

// Builds two icon folders under the temporary path, loads one into the style and one into the
// configuration, then logs in and creates the interactor whose image lists the tests read.
class IconImages : public TPresenterTest {
 protected:
  void SetUp() override {
    TPresenterTest::SetUp();
    // A fatal failure in the base set-up leaves no temporary folder or domain to work with, so the
    // rest is skipped.
    if (HasFatalFailure()) return;
    // The style: index 0, a smaller 2 (scaled), 3 only at 32 pixels and its
    // own placeholder at 16.
    const QString style = FTemp.Path() + QStringLiteral("/teststyle");
    QDir().mkpath(style + QStringLiteral("/icons"));
    // The index comes from the i<number> prefix and r32 marks the 32-pixel image; as the cases
    // below show, a file without r32 serves the 16-pixel list.
    Write(style + QStringLiteral("/icons/i0_zero.png"), Png(16, Qt::red));
    Write(style + QStringLiteral("/icons/i2_two.png"), Png(8, Qt::green));
    Write(style + QStringLiteral("/icons/i3_r32_three.png"), Png(32, Qt::cyan));
    Write(style + QStringLiteral("/icons/i1_placeholder.png"), Png(16, Qt::yellow));
    FStyle.Icons()->Load(style);
    // The configuration: 100 at both sizes, no 101, 102 only at 16.
    const QString config = FTemp.Path() + QStringLiteral("/testconfig");
    QDir().mkpath(config + QStringLiteral("/icons"));
    Write(config + QStringLiteral("/icons/i100_a.png"), Png(16, Qt::blue));
    Write(config + QStringLiteral("/icons/i100_r32_a.png"), Png(32, Qt::blue));
    Write(config + QStringLiteral("/icons/i102_c.png"), Png(16, Qt::magenta));
    FConfiguration->Icons()->Load(config);

    // The interactor is built over this session, so a failed login stops the test here.
    FSession = FDomain->Login(QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_NE(FSession, nullptr);
    FInteractor = std::make_unique<TInteractor>(&FPresenter, &FStyle, FSession);
  }
  // The interactor goes first, while the session, style and presenter it was given still exist.
  void TearDown() override {
    FInteractor.reset();
    TPresenterTest::TearDown();
  }
  static void Write(const QString& APath, const QByteArray& ABytes) {
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
  }

  // Fixture members passed to the interactor by address; FInteractor is reset in TearDown before
  // either is destroyed.
  TWinVCLPresenter FPresenter;
  TStyle FStyle{QStringLiteral("TestStyle"), QStringLiteral("test.css")};
  TUserSession* FSession = nullptr;
  std::unique_ptr<TInteractor> FInteractor;
};

}  // namespace

TEST_F(IconImages, StyleImagesComeFirstThenTheConfigurationsWithPlaceholdersInTheGaps) {
  // At 16, index 3 has no 16-pixel file and shows the style's index 1 image (yellow), while index
  // 101 is missing from the configuration and shows the drawn frame. At 32 only 3 and 100 exist.
  // At 24 no file matches, and the 8-pixel index 2 does not fill that position either, so every
  // position is the frame.
  const struct {
    int Size;
    QStringList Images;
  } cases[] = {
      {16, {"red", "yellow", "green", "yellow", "blue", "frame", "magenta"}},
      {32, {"frame", "frame", "frame", "cyan", "blue", "frame", "frame"}},
      {24, {"frame", "frame", "frame", "frame", "frame", "frame", "frame"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    // Cleared before each build, so the check below proves that each CreateVCLImages call sets the
    // indent itself.
    FInteractor->SetCfgImagesIndent(0);
    // Seven positions: four for the style's indexes 0-3 and three for the configuration's 100-102;
    // an indent of 96 = 100 − 4 puts index 100 at position 4.
    const std::unique_ptr<TVCLImageList> images = CreateVCLImages(FInteractor.get(), c.Size);
    EXPECT_EQ(images->Size(), c.Size);
    EXPECT_EQ(Describe(*images), c.Images);
    // The configuration's lowest index (100) follows the style's highest (3).
    EXPECT_EQ(FInteractor->CfgImagesIndent(), 96);
  }
  // Configuration indexes are shifted down by the indent: 102 − 96 = 6 and 100 − 96 = 4.
  EXPECT_EQ(ImagePosition(FInteractor.get(), 102), 6);
  EXPECT_EQ(ImagePosition(FInteractor.get(), 100), 4);
  EXPECT_EQ(ImagePosition(FInteractor.get(), 2), 2);  // system images are not shifted
  // Without an interactor the index comes back unchanged.
  EXPECT_EQ(ImagePosition(nullptr, 102), 102);
}

// Once the domain stops, only the style's four positions remain and the indent becomes −5, derived
// from the style's highest index 3. A null interactor still yields a list, an empty one, since its
// Count() is read.
TEST_F(IconImages, ASessionThatGoesFirstLeavesOnlyTheStyleImages) {
  StopDomain();  // the interactor loses its configuration
  const std::unique_ptr<TVCLImageList> images = CreateVCLImages(FInteractor.get(), 16);
  EXPECT_EQ(Describe(*images), QStringList({"red", "yellow", "green", "yellow"}));
  EXPECT_EQ(FInteractor->CfgImagesIndent(), -1 - 3 - 1);
  // Nothing to draw without an interactor of this kind.
  EXPECT_EQ(CreateVCLImages(nullptr, 16)->Count(), 0);
}

// Rebuilds the expected frame pixel by pixel. The inset is max(1, size/8), so 4 and 15 give 1 and
// 48 gives 6, and the frame is the square running from the inset to size−1−inset.
TEST(IconPlaceholder, AOnePixelFrameInsetByAnEighthOfTheSize) {
  const struct { int Size, Inset; } cases[] = {{4, 1}, {8, 1}, {15, 1}, {16, 2}, {32, 4}, {48, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const QImage image = PlaceholderImage(c.Size);
    ASSERT_EQ(image.size(), QSize(c.Size, c.Size));
    EXPECT_EQ(image.depth(), 32);
    EXPECT_TRUE(image.hasAlphaChannel());
    const int near = c.Inset, far = c.Size - 1 - c.Inset;
    int framed = 0;
    for (int y = 0; y < c.Size; ++y)
      for (int x = 0; x < c.Size; ++x) {
        // A pixel is on the frame when it lies on one of the four border lines and inside the
        // square they bound. Every other pixel, inside or outside the frame, must be fully
        // transparent (0).
        const bool onFrame =
            (x == near || x == far || y == near || y == far) && x >= near && x <= far && y >= near && y <= far;
        const QRgb pixel = image.pixel(x, y);
        if (onFrame) ++framed;
        ASSERT_EQ(pixel, onFrame ? cFrame : QRgb(0)) << x << "," << y;
      }
    // Perimeter count: for 16, near 2 and far 13 give a 12-pixel side, and 4 × 11 = 44 pixels with
    // each corner counted once.
    EXPECT_EQ(framed, 4 * (far - near));
  }
}

// The excess cell style is red and the common one is not. ResetRowStyle copies the default row
// colour back over a changed one, and the placeholder list holds exactly one image, equal to the
// 16-pixel placeholder.
TEST(IconDataModule, RowStylesAndThePlaceholderList) {
  TdmGUI dm;
  EXPECT_EQ(dm.stCellExcess.Color, QColor(Qt::red));
  EXPECT_NE(dm.stCellCommon.Color, QColor(Qt::red));
  dm.stRow.Color = Qt::green;
  dm.ResetRowStyle();
  EXPECT_EQ(dm.stRow.Color, dm.stRowDefault.Color);
  ASSERT_EQ(dm.PlaceHolders()->Count(), 1);
  EXPECT_EQ(dm.PlaceHolders()->Image(0).toImage().convertToFormat(QImage::Format_ARGB32), PlaceholderImage(16));
}

// Every image the desk's configuration names, and the system images the
// windows ask for by number, is shipped in every style or in the desk's
// folder, at 16 and at 32 pixels, as a PNG of that size.
class ShippedIcons : public TDeskFixture {
 protected:
  // The demo script is registered before the configuration named after it is opened.
  void SetUp() override {
    TDeskFixture::SetUp();
    UseTempFolders();
    RegisterCorvalisDemoScript();
    OpenConfiguration(QStringLiteral("CorvalisDemo"));
  }
  // Collects every non-negative image ID of the configuration's definitions, their actions, its
  // presentations and its own actions. A negative ID means no image and is skipped, and the set
  // removes duplicates, so each image is checked once.
  std::set<int> UsedImages() const {
    std::set<int> used = {1, 22, 23};  // the add button, folder and file editors
    auto add = [&used](const TBaseDefinition* ADefinition) {
      if (ADefinition->_ImageID() >= 0) used.insert(ADefinition->_ImageID());
    };
    for (int i = 0; i < FConfiguration->DefinitionCount(); ++i) {
      TDefinition* definition = FConfiguration->Definition(i);
      add(definition);
      for (int a = 0; a < definition->ActionCount(); ++a) add(definition->Action(a));
    }
    for (int i = 0; i < FConfiguration->PresentationCount(); ++i) add(FConfiguration->Presentation(i));
    for (int i = 0; i < FConfiguration->ActionCount(); ++i) add(FConfiguration->Action(i));
    return used;
  }
};

TEST_F(ShippedIcons, EveryImageTheDeskUsesIsShippedAtBothSizes) {
  const std::set<int> used = UsedImages();
  // The set must reach both ranges; otherwise one of the two lookups below would go untested.
  ASSERT_TRUE(used.count(100) && used.count(6));  // the desk's own and the system's
  TIcons desk;
  desk.Load(QStringLiteral(DESK_SOLUTION_DIR));
  // The desk's icons start at 100 and each style's stay below 100, which lets the lookup below
  // pick the source by index alone.
  EXPECT_GE(desk.MinIndex(), 100);
  for (const char* styleName : {"default", "black", "red"}) {
    SCOPED_TRACE(styleName);
    TIcons style;
    style.Load(QStringLiteral(CORVALIS_STYLES_DIR) + QLatin1Char('/') + QLatin1String(styleName));
    EXPECT_LT(style.MaxIndex(), 100);
    for (int index : used)
      for (int size : {16, 32}) {
        SCOPED_TRACE(QStringLiteral("image %1 at %2").arg(index).arg(size).toStdString());
        // Indexes from 100 up come from the desk's folder and the rest from the style being
        // checked; a size that is not shipped returns null and stops the test.
        const QByteArray* png = (index >= 100 ? desk : style).IconByIndex(index, size);
        ASSERT_NE(png, nullptr);
        QImage image;
        // The bytes must decode as PNG and be exactly the requested size, so a 16-pixel file
        // standing in for 32 fails.
        ASSERT_TRUE(image.loadFromData(*png, "PNG"));
        EXPECT_EQ(image.size(), QSize(size, size));
      }
  }
}

TEST(ShippedAppIcon, TheFaviconReadsWithTheIcoPlugin) {
  // Without the ICO image plugin the file cannot be read at all, so its absence fails the test
  // before the reader is used.
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("ico"));
  QImageReader reader(QStringLiteral(DESK_SOLUTION_DIR "/favicon.ico"));
  EXPECT_GE(reader.imageCount(), 1);
  const QImage icon = reader.read();
  ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
  // At least one image in the file, and a width of 32 or more for the first one read.
  EXPECT_GE(icon.width(), 32);
}
