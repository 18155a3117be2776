#include "application/uLocalRegistration.h"
