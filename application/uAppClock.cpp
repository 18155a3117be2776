/*
 * Holds one process-wide clock function; AppNow calls it when one is set and reads the system time
 * through Now otherwise.
 */
#include "application/uAppClock.h"

#include "src/Platform/uDateUtils.h"

namespace {

std::function<TDateTime()>& Clock() {
  static std::function<TDateTime()> clock;
  return clock;
}

}  // namespace

TDateTime AppNow() {
  return Clock() ? Clock()() : Now();
}

void SetAppClock(std::function<TDateTime()> AClock) {
  Clock() = std::move(AClock);
}
