#include "src/Platform/uIcons.h"
