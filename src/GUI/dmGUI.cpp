#include "src/GUI/dmGUI.h"

TdmGUI::TdmGUI() = default;
