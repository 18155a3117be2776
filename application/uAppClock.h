#pragma once

// The local clock the desk's own routines read (sending steps, receipts,
// the business-day window, cover texts). Tests put a clock of their own.

#include <functional>

#include "src/Platform/uVariant.h"

// The local date and time.
TDateTime AppNow();
// An empty function puts the system clock back.
void SetAppClock(std::function<TDateTime()> AClock);
