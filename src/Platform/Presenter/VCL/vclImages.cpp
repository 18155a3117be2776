/*
 * Builds image lists for one pixel size from the style's and the configuration's icon sets, and
 * maps image IDs to positions in those lists. CreateVCLImages adds the style's icons from index 0
 * to its highest index, then the configuration's icons from its lowest index to its highest. Where
 * a PNG is missing or unreadable, it adds a placeholder, so positions stay consecutive. It also
 * stores the gap between the two ranges as the interactor's CfgImagesIndent, which ImagePosition
 * subtracts from IDs of 100 and above, so CreateVCLImages must run on an interactor before its
 * positions are used.
 */
#include "src/Platform/Presenter/VCL/vclImages.h"

#include <QColor>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uStyle.h"
#include "src/Platform/uIcons.h"

namespace {

// The first index of the configuration's own images.
const int cFirstConfigurationImage = 100;

QPixmap ImageOrPlaceholder(TIcons* AIcons, int AIndex, int ASize) {
  // IconByIndex gives null when there is no PNG for that index and size.
  const QByteArray* png = AIcons->IconByIndex(AIndex, ASize);
  QImage image = png ? IconImage(*png, ASize) : QImage();
  if (image.isNull()) image = PlaceholderImage(ASize);
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap TVCLImageList::Image(int APosition) const {
  return APosition >= 0 && APosition < Count() ? FImages[static_cast<size_t>(APosition)] : QPixmap();
}

QIcon TVCLImageList::Icon(int APosition) const {
  const QPixmap image = Image(APosition);
  return image.isNull() ? QIcon() : QIcon(image);
}

QImage PlaceholderImage(int ASize) {
  QImage image(ASize, ASize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // For example, size 16 gives inset 2 and extent 12, so the frame runs along rows and columns 2
  // and 13. Size 2 gives extent 0 and returns a fully transparent image.
  const int inset = std::max(1, ASize / 8);
  const int extent = ASize - 2 * inset;
  if (extent <= 0) return image;
  const QColor frame(Qt::gray);
  for (int i = inset; i < inset + extent; ++i) {
    image.setPixelColor(i, inset, frame);
    image.setPixelColor(i, ASize - 1 - inset, frame);
    image.setPixelColor(inset, i, frame);
    image.setPixelColor(ASize - 1 - inset, i, frame);
  }
  return image;
}

QImage IconImage(const QByteArray& APng, int ASize) {
  QImage image;
  if (!image.loadFromData(APng, "PNG")) return QImage();
  if (image.width() != ASize || image.height() != ASize)
    image = image.scaled(ASize, ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32);
}

std::unique_ptr<TVCLImageList> CreateVCLImages(TAbstractInteractor* AInteractor, int ASize) {
  auto images = std::make_unique<TVCLImageList>(ASize);
  auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
  if (!interactor) return images;
  TIcons* styleIcons = interactor->Style() ? interactor->Style()->Icons() : nullptr;
  TIcons* configIcons = interactor->Configuration() ? interactor->Configuration()->Icons() : nullptr;
  const int styleMax = styleIcons ? styleIcons->MaxIndex() : -1;
  for (int index = 0; index <= styleMax; ++index) images->Add(ImageOrPlaceholder(styleIcons, index, ASize));
  const int configMin = configIcons ? configIcons->MinIndex() : -1;
  if (configMin >= 0)
    for (int index = configMin; index <= configIcons->MaxIndex(); ++index)
      images->Add(ImageOrPlaceholder(configIcons, index, ASize));
  // For example, style icons 0..49 and configuration icons from 100 give an indent of 100 - 49 - 1
  // = 50, so ID 100 lands at position 50, right after the style images.
  interactor->SetCfgImagesIndent(configMin - styleMax - 1);
  return images;
}

int ImagePosition(TAbstractInteractor* AInteractor, int AImageID) {
  auto* interactor = dynamic_cast<TInteractor*>(AInteractor);
  // IDs below 100, and any ID when the interactor is not a TInteractor, pass through unchanged.
  return interactor && AImageID >= cFirstConfigurationImage ? AImageID - interactor->CfgImagesIndent() : AImageID;
}
