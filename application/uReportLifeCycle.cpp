#include "application/uReportLifeCycle.h"
