#pragma once

// The image list of one resolution as the windowed controls use it: the
// style's images first, then the configuration's (see CreateVCLImages).

#include <QIcon>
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
