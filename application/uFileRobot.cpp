#include "application/uFileRobot.h"
