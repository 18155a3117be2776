#include "src/Platform/Presenter/VCL/vclImages.h"

QPixmap TVCLImageList::Image(int APosition) const {
  return APosition >= 0 && APosition < Count() ? FImages[static_cast<size_t>(APosition)] : QPixmap();
}

QIcon TVCLImageList::Icon(int APosition) const {
  const QPixmap image = Image(APosition);
  return image.isNull() ? QIcon() : QIcon(image);
}

std::unique_ptr<TVCLImageList> CreateVCLImages(TAbstractInteractor* AInteractor, int ASize) {
  (void)AInteractor;
  return std::make_unique<TVCLImageList>(ASize);
}
