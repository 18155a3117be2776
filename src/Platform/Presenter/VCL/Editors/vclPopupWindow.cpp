#include "src/Platform/Presenter/VCL/Editors/vclPopupWindow.h"
