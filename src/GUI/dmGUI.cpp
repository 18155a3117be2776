/*
 * Sets every grid style from the application's palette and font, then makes stCellExcess red. Puts
 * one 16-pixel placeholder image at position 0.
 */
#include "src/GUI/dmGUI.h"

#include <QApplication>
#include <QPalette>

#include "src/Platform/Presenter/VCL/vclImages.h"

TdmGUI::TdmGUI() : FPlaceHolders(std::make_unique<TVCLImageList>(16)) {
  const QPalette palette = QApplication::palette();
  stRowDefault.Color = palette.color(QPalette::Base);
  stRowDefault.TextColor = palette.color(QPalette::Text);
  stRowDefault.Font = QApplication::font();
  stRow = stRowDefault;
  stCellCommon = stRowDefault;
  stCellExcess = stRowDefault;
  stCellExcess.Color = QColor(Qt::red);
  FPlaceHolders->Add(QPixmap::fromImage(PlaceholderImage(16)));
}

TdmGUI::~TdmGUI() = default;
