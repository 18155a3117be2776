#include "src/GUI/OkCancelFrame.h"

TOkCancelFrm::TOkCancelFrm(QWidget* AParent) : QFrame(AParent) {}
void TOkCancelFrm::Init(TAbstractInteractor*) {}
