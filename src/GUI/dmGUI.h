#pragma once

#include <QColor>
#include <QFont>
#include <memory>

class TVCLImageList;

// What a grid cell or row is painted with. An invalid colour leaves the
// widget's own.
struct TGridStyle {
  QColor Color;
  QColor TextColor;
  QFont Font;
};

// The GUI data module, made by the presenter at start: the grids' row and
// cell styles and the placeholder images.
class TdmGUI {
 public:
  TdmGUI();
  ~TdmGUI();
  TdmGUI(const TdmGUI&) = delete;
  TdmGUI& operator=(const TdmGUI&) = delete;

  // A cell whose value goes beyond its limit: red background.
  TGridStyle stCellExcess;
  TGridStyle stCellCommon;
  // Handed to grid rows and recoloured per row; ResetRowStyle puts the
  // neutral colours of stRowDefault back before each row.
  TGridStyle stRow;
  TGridStyle stRowDefault;
  void ResetRowStyle() { stRow = stRowDefault; }

  // 16 pixels; position 0 is the image shown for an index without one.
  TVCLImageList* PlaceHolders() const { return FPlaceHolders.get(); }

 private:
  std::unique_ptr<TVCLImageList> FPlaceHolders;
};
