#pragma once

#include <QColor>

// The grids' row styles and the placeholder images.
class TdmGUI {
 public:
  TdmGUI();
};
