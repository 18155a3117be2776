/*
 * Runs periodic jobs for domains on the main thread's event loop. TTimer wraps a QTimer that is
 * created lazily and armed only while the timer is enabled, has a non-zero interval and has a
 * handler. TScheduler owns one such timer and a list of waiting tasks kept sorted by due time.
 * ScheduleAllTasks queues every planned definition for a domain. Each Tick runs what is due and
 * requeues it by the delay its handler returns, and CancelAllTasks drops a domain's tasks. The
 * timer is enabled when a task is queued and disabled once the list empties.
 */
#include "src/Common/uScheduler.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"

namespace {

// Due times are TDateTime day fractions, so a period in seconds is divided by this: 300 s adds 300
// / 86400 ≈ 0.00347 of a day.
constexpr double cSecondsPerDay = 86400.0;

}  // namespace

// --- TTimer ---

TTimer::TTimer() = default;

TTimer::~TTimer() {
  FEnabled = false;
  FOnTimer = nullptr;
  FTimer.reset();
}

void TTimer::SetEnabled(bool AEnabled) {
  FEnabled = AEnabled;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t AInterval) {
  FInterval = AInterval;
  UpdateTimer();
}

void TTimer::SetOnTimer(TOnTimer AOnTimer) {
  FOnTimer = std::move(AOnTimer);
  UpdateTimer();
}

bool TTimer::IsArmed() const {
  return FTimer && FTimer->isActive();
}

// Every setter comes here. The running timer is stopped first, so a changed interval restarts the
// count from zero, and a condition that no longer holds leaves it stopped.
void TTimer::UpdateTimer() {
  if (FTimer) FTimer->stop();
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  // A timer needs the event loop of the thread that arms it.
  if (!QAbstractEventDispatcher::instance(QThread::currentThread()))
    throw EOutOfResources(QStringLiteral("Timer can't be created"));
  // The QTimer is created and connected once; later calls only restart it.
  if (!FTimer) {
    FTimer = std::make_unique<QTimer>();
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Fire(); });
  }
  // QTimer::start takes an int, so intervals above INT32_MAX milliseconds are clamped to it.
  FTimer->start(static_cast<int>(std::min<uint32_t>(FInterval, INT32_MAX)));
}

void TTimer::Fire() {
  // The handler may disarm or re-arm the timer; keep a copy while it runs.
  TOnTimer handler = FOnTimer;
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}

// --- TScheduler ---

TScheduler::TScheduler(TConfiguration* AConfiguration, int ATimerInterval)
    : FConfiguration(AConfiguration), FTimerInterval(ATimerInterval), FTimer(std::make_unique<TTimer>()) {
  // Disabled first, so arming waits until something is scheduled.
  FTimer->SetEnabled(false);
  // Converts seconds to milliseconds: 60 gives 60000. A negative interval becomes 0, which
  // UpdateTimer treats as never arming.
  FTimer->SetInterval(static_cast<uint32_t>(std::max(ATimerInterval, 0)) * 1000u);
  FTimer->SetOnTimer([this](TTimer*) { Tick(); });
}

TScheduler::~TScheduler() {
  FTimer->SetOnTimer(nullptr);
  FTimer.reset();
  FWaitingTasks.clear();
  FPlannedTaskDefs.clear();
}

void TScheduler::AddPlannedTask(int APeriod, TSchedulerHandler AHandler) {
  auto def = std::make_unique<TPlannedTaskDef>();
  def->Period = APeriod;
  def->Handler = std::move(AHandler);
  FPlannedTaskDefs.push_back(std::move(def));
}

TDateTime TScheduler::Now() const {
  return FClock ? FClock() : ::Now();
}

void TScheduler::ScheduleAllTasks(TDomain* ADomain) {
  for (const auto& def : FPlannedTaskDefs) {
    auto task = std::make_unique<TWaitingTask>();
    task->Def = def.get();
    task->Domain = ADomain;
    task->DueTime = TDateTime(Now() + def->Period / cSecondsPerDay);
    InsertSorted(std::move(task));
  }
}

void TScheduler::InsertSorted(std::unique_ptr<TWaitingTask> ATask) {
  // Before the first that is due later: equal times keep their order.
  auto later = std::find_if(FWaitingTasks.begin(), FWaitingTasks.end(),
                            [&](const auto& AWaiting) { return AWaiting->DueTime > ATask->DueTime; });
  const bool atEnd = later == FWaitingTasks.end();
  FWaitingTasks.insert(later, std::move(ATask));
  // The list is non-empty only while the timer is enabled, so inserting before an existing task
  // needs no change. Landing at the end also covers the empty list.
  if (atEnd) FTimer->SetEnabled(true);
}

void TScheduler::UpdateTimerState() {
  const bool waiting = !FWaitingTasks.empty();
  if (FTimer->Enabled() != waiting) FTimer->SetEnabled(waiting);
}

void TScheduler::CancelAllTasks(TDomain* ADomain) {
  // Walks from the back so that erasing an element leaves the indices still to visit unchanged.
  for (size_t i = FWaitingTasks.size(); i-- > 0;)
    if (FWaitingTasks[i]->Domain == ADomain) FWaitingTasks.erase(FWaitingTasks.begin() + static_cast<ptrdiff_t>(i));
  // A job of that domain running now must not come back after it returns.
  if (FRunningTask && FRunningTask->Domain == ADomain) FRunningTask->Cancelled = true;
  UpdateTimerState();
}

void TScheduler::Tick() {
  while (!FWaitingTasks.empty()) {
    // The list is sorted, so the first task not yet due ends the pass.
    if (Now() < FWaitingTasks.front()->DueTime) break;
    // The task leaves the list before its handler runs. A CancelAllTasks called from inside the
    // handler therefore cannot erase it, and the Cancelled flag reaches it instead.
    std::unique_ptr<TWaitingTask> task = std::move(FWaitingTasks.front());
    FWaitingTasks.erase(FWaitingTasks.begin());
    task->IsRunning = true;
    FRunningTask = task.get();
    int delay = 0;
    try {
      // A definition without a handler counts as -1, which ends the task.
      delay = task->Def->Handler ? task->Def->Handler(task->Domain) : -1;
    } catch (const std::exception& AError) {
      // A failing robot job would otherwise stop for good without a trace:
      // it is logged and tried again after its period.
      if (!task->Cancelled && task->Domain)
        task->Domain->Log(QStringLiteral("Planned task with period %1 s failed: %2")
                              .arg(task->Def->Period)
                              .arg(QString::fromUtf8(AError.what())),
                          mkError);
      delay = 0;
    } catch (...) {
      if (!task->Cancelled && task->Domain)
        task->Domain->Log(QStringLiteral("Planned task with period %1 s failed").arg(task->Def->Period), mkError);
      delay = 0;
    }
    FRunningTask = nullptr;
    task->IsRunning = false;
    // A return of 0, or a caught exception, means the planned period: with Period 600 the task is
    // requeued 600 s from now. A period of 0 or less then ends the task too.
    if (delay == 0) delay = task->Def->Period;
    if (delay <= 0 || task->Cancelled) continue;
    task->DueTime = TDateTime(Now() + delay / cSecondsPerDay);
    InsertSorted(std::move(task));
  }
  // Disables the timer if this pass left nothing waiting.
  UpdateTimerState();
}
