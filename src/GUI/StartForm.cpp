#include "src/GUI/StartForm.h"

TStartFm::TStartFm(QWidget* AParent) : QDialog(AParent) {}
void TStartFm::Init(TWinVCLPresenter*) {}
void TStartFm::Deinit() {}
