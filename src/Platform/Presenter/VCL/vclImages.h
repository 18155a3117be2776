#pragma once

// The image list of one resolution as the windowed controls use it: the
// style's images first, then the configuration's (see CreateVCLImages).

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <memory>
#include <vector>

#include "src/Platform/Presenter/uPresenter.h"

class TVCLImageList : public TImageList {
 public:
  explicit TVCLImageList(int ASize) : TImageList(ASize) {}
  int Count() const { return static_cast<int>(FImages.size()); }
  // The image at a position; a null pixmap out of range.
  QPixmap Image(int APosition) const;
  QIcon Icon(int APosition) const;
  void Add(const QPixmap& AImage) { FImages.push_back(AImage); }

 private:
  std::vector<QPixmap> FImages;
};

// Builds the interactor's image list of ASize pixels and sets its
// CfgImagesIndent; every index without an image gets a placeholder.
std::unique_ptr<TVCLImageList> CreateVCLImages(TAbstractInteractor* AInteractor, int ASize);

// The position of an image index in the interactor's lists: configuration
// images (100 and above) are shifted by its CfgImagesIndent, system images
// are where their index says.
int ImagePosition(TAbstractInteractor* AInteractor, int AImageID);

// What an index without an image shows: a transparent square with a
// one-pixel frame inset by max(1, ASize / 8).
QImage PlaceholderImage(int ASize);
// A PNG as an image of ASize pixels (scaled when it has another size); a
// null image when the bytes are no picture.
QImage IconImage(const QByteArray& APng, int ASize);
