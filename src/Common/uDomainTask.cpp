/*
 * Runs closures on executor threads as tasks that may belong to a domain, and reports how each one
 * ended through a promise. A creator builds a TPromise and a TDomainTask bound to each other, and
 * StartAsync posts the task. DoExecute counts the task into the domain's TDomainTasks for as long
 * as the closure runs. Complete then writes the results into the promise and either frees it or
 * leaves it to an awaiting caller. Safe operations carry work over to the main thread and refuse
 * it once the domain has stopped or the session has ended, while StopAndWait sets the stop flag
 * and waits for the count to fall to zero.
 */
#include "src/Common/uDomainTask.h"

#include <cstdio>
#include <thread>

#include "src/Common/uMainThread.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uDomainUtils.h"

static constexpr const char* cModulePath = "src/Common/uDomainTask";

// --- domain's tasks -----------------------------------------------------------

bool TDomainTasks::Enter() {
  // The flag test and the count share one lock, so once StopAndWait has set the flag no task can
  // be counted in, and the count it waits on can only fall.
  std::lock_guard guard(FLock);
  if (FStopped.load()) return false;
  ++FRunning;
  return true;
}

void TDomainTasks::Leave() {
  std::lock_guard guard(FLock);
  --FRunning;
}

int TDomainTasks::RunningCount() const {
  std::lock_guard guard(FLock);
  return FRunning;
}

void TDomainTasks::StopAndWait() noexcept {
  {
    // Under FLock, so a concurrent Enter has either counted its task in before this point or sees
    // the flag and refuses.
    std::lock_guard guard(FLock);
    FStopped.store(true);
  }
  // Cancelling after the flag is set reaches every task already counted in; closures that poll
  // IsCancelled can then end early.
  FToken->Cancel();
  auto ended = [this] { return RunningCount() == 0; };
  // A worker may be waiting for the main thread right now: its call must run
  // (and be refused) for the worker to get on and end.
  if (MainThread().IsMainThread()) {
    // Draining runs whatever else was queued too; a closure that raises must
    // not end the wait (the domain's destructor waits here).
    for (;;) {
      try {
        // Polls the count every 5 ms while running queued main-thread calls; a worker's safe
        // operation refused there raises in the worker, which can then leave.
        MainThread().WaitUntil(ended, std::chrono::milliseconds(5));
        break;
      } catch (const std::exception& AError) {
        std::fprintf(stderr, "main thread callback failed: %s\n", AError.what());
      } catch (...) {
        std::fprintf(stderr, "main thread callback failed\n");
      }
    }
  } else {
    while (!ended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// --- promise ----------------------------------------------------------------

TPromise::TPromise() : FEvent(std::make_unique<TAutoResetEvent>()) {}

TPromise::~TPromise() = default;

QString TPromise::Message() const {
  std::lock_guard guard(FLock);
  return FMessage;
}

// The message is guarded by the lock because a QString cannot be stored atomically; FTask is
// cleared afterwards, so Task() stops handing out the task once results exist.
void TPromise::SetResults(TCompletionReason ACompletionReason, const QString& AMessage) {
  {
    std::lock_guard guard(FLock);
    FMessage = AMessage;
  }
  FCompletionReason.store(ACompletionReason);
  FTask.store(nullptr);
}

bool TPromise::Await(std::chrono::milliseconds ATimeout) {
  // Without SetAwaited(true) the task deletes the promise when it completes, so only an awaited
  // promise may be waited on.
  TV_ASSERT(FAwaited.load(), QStringLiteral("The promise is not awaited"));
  auto completed = [this] { return FCompleted.load(std::memory_order_acquire); };
  // On the main thread the wait keeps running queued main-thread calls, so a worker blocked in
  // SafeInvoke can go on; other threads sleep in 1 ms steps.
  if (MainThread().IsMainThread()) return MainThread().WaitUntil(completed, std::chrono::milliseconds(5), ATimeout);
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  while (!completed()) {
    // A zero timeout skips the deadline entirely; with 200 ms, the call returns false about 200 ms
    // later if FCompleted is still unset.
    if (ATimeout.count() > 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// --- domain task --------------------------------------------------------------

TDomainTask::TDomainTask(TPromise* APromise, TExecutionProc AExecutionProc, TDomain* ADomain, TUserSession* ASession)
    : FExecutionProc(std::move(AExecutionProc)),
      FPromise(APromise),
      FDomainTasks(ADomain ? ADomain->Tasks() : nullptr),
      FDomain(ADomain) {
  // After posting, nothing else deletes the task, which is why StartAsync deletes it only when
  // posting fails.
  SetFreeOnComplete(true);
  if (ASession) HoldSession(ASession);
  // Links the promise back to the task, so StartAsync can find the task from the promise alone.
  if (FPromise) FPromise->FTask.store(this);
}

TDomainTask::~TDomainTask() = default;

void TDomainTask::DoExecute() {
  // A task of no domain has no count to join and no stop flag to consult, so its closure just
  // runs.
  if (!FDomainTasks) {
    if (FExecutionProc) FExecutionProc(this);
    return;
  }
  // A task that starts after its domain stopped never looks at the domain.
  if (!FDomainTasks->Enter()) Abort(crCancelled);
  // The guard counts the task out on every exit from here, including an exception from the
  // closure, so StopAndWait's count can reach zero.
  struct TLeave {
    TDomainTasks* Tasks;
    ~TLeave() { Tasks->Leave(); }
  } leave{FDomainTasks.get()};
  // Whatever the closure holds goes before the domain may go.
  const TExecutionProc proc = std::move(FExecutionProc);
  FExecutionProc = nullptr;
  if (proc) proc(this);
}

void TDomainTask::Complete(TCompletionReason AReason, const QString& AMessage) {
  StoreCompletion(AReason, AMessage);
  // FPromise is cleared before the promise is used, so the task never touches the promise after it
  // has been handed over or deleted.
  TPromise* promise = FPromise;
  FPromise = nullptr;
  if (!promise) return;
  promise->SetResults(AReason, AMessage);
  // An unawaited promise has no reader, so the task frees it; an awaited one belongs to the
  // caller.
  if (promise->Awaited()) {
    promise->FEvent->Signal();
    // The last touch: from here the awaiting party owns and may free it.
    promise->FCompleted.store(true, std::memory_order_release);
  } else {
    delete promise;
  }
}

void TDomainTask::CheckDomainRunning() const {
  if (FDomainTasks && FDomainTasks->Stopped()) throw Exception(QStringLiteral("The domain is stopped"));
}

void TDomainTask::SafeInvoke(const std::function<void()>& AProc) {
  // Checked on the main thread, where the domain stops: between the check and
  // the call nothing can free it.
  auto guarded = [this, &AProc] {
    CheckDomainRunning();
    AProc();
  };
  // Off an executor the guarded code runs in place; AProc is captured by reference because both
  // paths finish before SafeInvoke returns.
  if (RunsOnExecutor())
    MainThread().InvokeAndWait(guarded);
  else
    guarded();
}

void TDomainTask::HoldSession(TUserSession* ASession) {
  if (!ASession) return;
  // A live entry for the same address makes a second hold a no-op; an ended one does not, so a new
  // session at a reused address gets its own entry.
  for (const THeldSession& held : FSessions)
    if (held.Session == ASession && !held.Ended->load()) return;
  FSessions.push_back({ASession, ASession->Ended()});
}

void TDomainTask::CheckSession(TUserSession* ASession) {
  if (!ASession) return;
  // A held session that ended may share its address with a newer one: the
  // task still means the old one.
  for (const THeldSession& held : FSessions)
    if (held.Session == ASession) {
      // The first matching entry decides, so an ended entry listed before a live one at the same
      // address still raises.
      if (!held.Ended->load()) return;
      throw Exception(QStringLiteral("The session is gone"));
    }
  // Never held: only a session its domain still knows is taken on.
  if (FDomain && !FDomain->HasSession(ASession)) throw Exception(QStringLiteral("The session is gone"));
  HoldSession(ASession);
}

void TDomainTask::SafeSessionInvoke(TUserSession* ASession, const std::function<void()>& AProc) {
  SafeInvoke([&] {
    CheckSession(ASession);
    AProc();
  });
}

void TDomainTask::SafeSetFieldValue(TUserSession* ASession, TEntity* AEntity, const QString& AFieldName,
                                    const Variant& AValue, TChangeHolder* AHolder) {
  SafeSessionInvoke(ASession, [&] { ASession->AtomicSetFieldValue(AEntity, AFieldName, AValue, AHolder); });
}

void TDomainTask::SafeSetFieldEntity(TUserSession* ASession, TEntity* AEntity, const QString& AFieldName,
                                     TEntity* AValue, TChangeHolder* AHolder) {
  SafeSessionInvoke(ASession, [&] { ASession->AtomicSetFieldEntity(AEntity, AFieldName, AValue, AHolder); });
}

void TDomainTask::SafeSetFieldStream(TUserSession* ASession, TEntity* AEntity, const QString& AFieldName,
                                     std::unique_ptr<TStream> AStream, TChangeHolder* AHolder) {
  SafeSessionInvoke(ASession,
                    [&] { ASession->AtomicSetFieldStream(AEntity, AFieldName, std::move(AStream), AHolder); });
}

bool TDomainTask::SafeAtomicModification(TUserSession* ASession, const TAtomicModificationFunc& AModificationFunc,
                                         TChangeHolder* AParentHolder, bool ASkipLogging) {
  // Stays false when a check raises before the modification runs; the exception still reaches the
  // caller.
  bool result = false;
  SafeSessionInvoke(ASession,
                    [&] { result = ASession->AtomicModification(AModificationFunc, AParentHolder, ASkipLogging); });
  return result;
}

void TDomainTask::SafeAtomicWrite(TUserSession* ASession, const TAtomicWriteProc& AWriteProc) {
  SafeSessionInvoke(ASession, [&] { ASession->AtomicWrite(AWriteProc); });
}

// --- running ------------------------------------------------------------------

TPromise* CreateDomainTask(TExecutionProc AExecutionProc, TDomain* ADomain, TUserSession* ASession) {
  // Held in a unique_ptr until the task is built, so a throwing constructor leaves no promise
  // behind.
  auto promise = std::make_unique<TPromise>();
  // The task pointer is not kept here: the constructor stores it in the promise's FTask, where
  // StartAsync reads it.
  new TDomainTask(promise.get(), std::move(AExecutionProc), ADomain, ASession);
  return promise.release();
}

namespace {

void StartAsync(TPromise* APromise, TDomain* ADomain) {
  TTask* task = APromise->Task();
  try {
    // A domain's task runs under the domain's shared token, so StopAndWait's Cancel reaches it; a
    // task of no domain gets no token.
    task->ExecuteAsync(ADomain ? ADomain->Tasks()->Token() : nullptr);
  } catch (...) {
    // Never posted: neither ends its life by itself.
    delete task;
    // An awaited promise is left to the caller's unique_ptr, which frees it as the exception
    // unwinds.
    if (!APromise->Awaited()) delete APromise;
    throw;
  }
}

}  // namespace

void RunDomainTask(TExecutionProc AExecutionProc) {
  StartAsync(CreateDomainTask(std::move(AExecutionProc)), nullptr);
}

void RunDomainTask(TDomain* ADomain, TExecutionProc AExecutionProc) {
  StartAsync(CreateDomainTask(std::move(AExecutionProc), ADomain), ADomain);
}

void RunDomainTask(TUserSession* ASession, TExecutionProc AExecutionProc) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  StartAsync(CreateDomainTask(std::move(AExecutionProc), domain, ASession), domain);
}

std::unique_ptr<TPromise> RunAwaitedDomainTask(TDomain* ADomain, TExecutionProc AExecutionProc) {
  std::unique_ptr<TPromise> promise(CreateDomainTask(std::move(AExecutionProc), ADomain));
  // Must come before StartAsync: once posted, the task may complete at once and would delete a
  // promise not yet marked awaited.
  promise->SetAwaited(true);
  StartAsync(promise.get(), ADomain);
  return promise;
}

std::unique_ptr<TPromise> RunAwaitedDomainTask(TUserSession* ASession, TExecutionProc AExecutionProc) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  std::unique_ptr<TPromise> promise(CreateDomainTask(std::move(AExecutionProc), domain, ASession));
  promise->SetAwaited(true);
  StartAsync(promise.get(), domain);
  return promise;
}
