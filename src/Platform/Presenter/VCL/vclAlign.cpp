#include "src/Platform/Presenter/VCL/vclAlign.h"
