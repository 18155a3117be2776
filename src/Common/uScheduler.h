#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/Platform/uVariant.h"

class QTimer;
class TConfiguration;
class TDomain;

// A planned job: returns the delay in seconds until its next run; 0 means the
// planned period, a negative value ends the job for that domain.
using TSchedulerHandler = std::function<int(TDomain*)>;

struct TPlannedTaskDef {
  int Period = 0;  // seconds
  TSchedulerHandler Handler;
};

// One planned job waiting for one domain.
struct TWaitingTask {
  const TPlannedTaskDef* Def = nullptr;
  TDomain* Domain = nullptr;  // not owned
  TDateTime DueTime;          // local time
  bool IsRunning = false;
  bool Cancelled = false;  // its domain went while its handler ran
};

// A main-thread timer: armed while it is enabled, has an interval and a
// handler. An exception from the handler is swallowed (it would otherwise
// leave the event loop).
class TTimer {
 public:
  using TOnTimer = std::function<void(TTimer*)>;
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AEnabled);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t AInterval);
  const TOnTimer& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TOnTimer AOnTimer);
  // True while the system timer runs.
  bool IsArmed() const;

 private:
  void UpdateTimer();
  void Fire();

  uint32_t FInterval = 1000;  // milliseconds
  std::unique_ptr<QTimer> FTimer;
  TOnTimer FOnTimer;
  bool FEnabled = true;
};

// The planned jobs of one configuration and what waits for each of its
// domains. Everything runs on the main thread.
class TScheduler {
 public:
  // ATimerInterval in seconds: how often due jobs are looked for.
  TScheduler(TConfiguration* AConfiguration, int ATimerInterval);
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  // Appends a definition; nothing is scheduled by this.
  void AddPlannedTask(int APeriod, TSchedulerHandler AHandler);
  // Every planned job waits for ADomain, due one period from now.
  void ScheduleAllTasks(TDomain* ADomain);
  // ADomain's waiting jobs go (its destructor calls this).
  void CancelAllTasks(TDomain* ADomain);
  // Runs every job that is due, in due-time order.
  void Tick();

  TConfiguration* Configuration() const { return FConfiguration; }
  int TimerInterval() const { return FTimerInterval; }
  int PlannedTaskCount() const { return static_cast<int>(FPlannedTaskDefs.size()); }
  const TPlannedTaskDef& PlannedTask(int AIndex) const { return *FPlannedTaskDefs[static_cast<size_t>(AIndex)]; }
  int WaitingTaskCount() const { return static_cast<int>(FWaitingTasks.size()); }
  const TWaitingTask& WaitingTask(int AIndex) const { return *FWaitingTasks[static_cast<size_t>(AIndex)]; }
  TTimer* Timer() const { return FTimer.get(); }

  // The local clock; tests put their own.
  void SetClock(std::function<TDateTime()> AClock) { FClock = std::move(AClock); }

 private:
  void InsertSorted(std::unique_ptr<TWaitingTask> ATask);
  void UpdateTimerState();
  TDateTime Now() const;

  TConfiguration* FConfiguration;  // not owned
  int FTimerInterval;
  std::vector<std::unique_ptr<TPlannedTaskDef>> FPlannedTaskDefs;
  std::vector<std::unique_ptr<TWaitingTask>> FWaitingTasks;  // by DueTime ascending
  std::unique_ptr<TTimer> FTimer;
  std::function<TDateTime()> FClock;
  TWaitingTask* FRunningTask = nullptr;
};
