#include "src/Platform/Presenter/VCL/Editors/vclEntityEditors.h"

#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

void RegisterEntityEditors(TWinVCLPresenter* APresenter) {
  (void)APresenter;
}
