#include "src/Platform/Presenter/VCL/vclSimpleEditors.h"

#include "src/Platform/Presenter/VCL/vclArea.h"
#include "src/Platform/Presenter/uWinVCLPresenter.h"

void RegisterSimpleEditors(TWinVCLPresenter* APresenter) {
  (void)APresenter;
}
