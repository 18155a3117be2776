// Planned jobs per domain: when they run again, in which order, what a
// failing or vanishing domain does to them, and when the timer runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "DomainDesk.h"

#include "src/Common/uScheduler.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/uException.h"

namespace {

// A second as a fraction of the clock's unit, which counts whole days. Adding 50 * cSecond to
// cStart moves the clock fifty seconds, and Elapsed divides by it to turn a clock value back into
// seconds.
constexpr double cSecond = 1.0 / 86400.0;

class SchedulerTest : public TDomainTest {
 protected:
  void SetUp() override {
    TDomainTest::SetUp();
    // The configuration's scheduler reads FClock instead of the wall clock, so RunAt decides what
    // time a tick sees. The clock is set after the base SetUp, which provides FConfiguration.
    Scheduler()->SetClock([this] { return FClock; });
  }
  TScheduler* Scheduler() const { return FConfiguration->Scheduler(); }
  // A second domain of the same configuration, with memory storage, so its jobs wait in the same
  // Scheduler() as those of FDomain.
  std::unique_ptr<TDomain> NewDomain() {
    auto domain = std::make_unique<TDomain>(nullptr, FConfiguration, nullptr, "black", "");
    domain->SetStorage(std::make_unique<TMemoryStorage>());
    return domain;
  }
  // Seconds after the start.
  double Elapsed(TDateTime ATime) const { return (ATime - cStart) / cSecond; }
  // Moves the clock to ASeconds after the start, then ticks once. The tests expect a job due
  // exactly at that moment to run: nothing runs at RunAt(49), while RunAt(50) runs the job due at
  // 50.
  void RunAt(double ASeconds) {
    FClock = TDateTime(cStart + ASeconds * cSecond);
    Scheduler()->Tick();
  }

  // The fixed moment all test times count from; only differences from it matter.
  static constexpr TDateTime cStart{46000.25};
  TDateTime FClock = cStart;
};

struct TResultCase {
  const char* Name;
  int Result;
  int Runs;        // within 200 s, ticking every 10 s
  // With the job's five seconds, the result-0 row gives 50 + 5 + 50 = 105. Later runs fall on the
  // next 10 s tick at or after each due time: 50, 110 and 170 give 3 runs, because 175 + 50 = 225
  // lies past 200. The result-30 row gives 50, 90, 130 and 170, so 4 runs, with 205 past the end.
  double NextDue;  // seconds after the start, of the waiting job after the first run; -1 none
};

TEST_F(SchedulerTest, AHandlersResultDecidesWhenItRunsAgain) {
  const TResultCase cases[] = {
      {"zero means the period", 0, 3, 50 + 5 + 50},
      {"thirty seconds", 30, 4, 50 + 5 + 30},
      {"negative ends it", -1, 1, -1},
  };
  for (const TResultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A scheduler of its own per row: definitions stay as long as their scheduler.
    TScheduler scheduler(FConfiguration, 60);
    scheduler.SetClock([this] { return FClock; });
    auto runAt = [&](double ASeconds) {
      FClock = TDateTime(cStart + ASeconds * cSecond);
      scheduler.Tick();
    };
    int runs = 0;
    // The handler gets the domain it was scheduled for. Its return value is the row's result,
    // which decides the next due time.
    scheduler.AddPlannedTask(50, [&](TDomain* ADomain) {
      EXPECT_EQ(ADomain, FDomain.get());
      ++runs;
      FClock = TDateTime(FClock + 5 * cSecond);  // the job takes five seconds: the delay counts from its end
      return c.Result;
    });
    FClock = cStart;
    // Scheduled at cStart, so the one waiting job falls due at the period, 50 s later.
    scheduler.ScheduleAllTasks(FDomain.get());
    ASSERT_EQ(scheduler.WaitingTaskCount(), 1);
    EXPECT_NEAR(Elapsed(scheduler.WaitingTask(0).DueTime), 50, 1e-3);
    runAt(49);
    EXPECT_EQ(runs, 0);
    runAt(50);
    EXPECT_EQ(runs, 1);
    if (c.NextDue < 0) {
      EXPECT_EQ(scheduler.WaitingTaskCount(), 0);
    } else {
      ASSERT_EQ(scheduler.WaitingTaskCount(), 1);
      EXPECT_NEAR(Elapsed(scheduler.WaitingTask(0).DueTime), c.NextDue, 1e-3);
    }
    // The clock is reset on each tick, so the five seconds the handler adds never carry into the
    // next tick.
    for (int t = 60; t <= 200; t += 10) runAt(t);
    EXPECT_EQ(runs, c.Runs);
  }
}

TEST_F(SchedulerTest, EachDomainHasItsOwnJobsAndTakesOnlyThoseAlong) {
  QStringList runs;
  // One planned task but two domains: ScheduleAllTasks makes one waiting entry per domain, which
  // is why the count below is 2.
  Scheduler()->AddPlannedTask(50, [&](TDomain* ADomain) {
    runs << (ADomain == FDomain.get() ? "first" : "second");
    return 0;
  });
  auto second = NewDomain();
  Scheduler()->ScheduleAllTasks(FDomain.get());
  Scheduler()->ScheduleAllTasks(second.get());
  EXPECT_EQ(Scheduler()->WaitingTaskCount(), 2);
  // Both entries are due at 50 and run in the same tick, in the order their domains were
  // scheduled.
  RunAt(50);
  EXPECT_EQ(runs, QStringList({"first", "second"}));
  second.reset();  // its destructor cancels its jobs
  ASSERT_EQ(Scheduler()->WaitingTaskCount(), 1);
  EXPECT_EQ(Scheduler()->WaitingTask(0).Domain, FDomain.get());
  runs.clear();
  // Only FDomain's entry is left; it fell due again at 50 + 50 after returning 0.
  RunAt(100);
  EXPECT_EQ(runs, QStringList({"first"}));
  // When the last domain goes, nothing waits, and the scheduler's timer is expected to be switched
  // off too.
  FDomain.reset();
  EXPECT_EQ(Scheduler()->WaitingTaskCount(), 0);
  EXPECT_FALSE(Scheduler()->Timer()->Enabled());
}

TEST_F(SchedulerTest, JobsDueInOneTickRunInDueTimeOrderAndEqualTimesKeepTheirOrder) {
  QStringList runs;
  auto job = [&](const char* AName) {
    return [&runs, AName](TDomain*) {
      runs << AName;
      return -1;
    };
  };
  // The jobs are added out of due order. At 120 all four are due, so the expected list shows that
  // they are sorted by due time, and the two fifties keep the order in which they were added.
  Scheduler()->AddPlannedTask(90, job("ninety"));
  Scheduler()->AddPlannedTask(50, job("fifty"));
  Scheduler()->AddPlannedTask(50, job("fifty again"));
  Scheduler()->AddPlannedTask(70, job("seventy"));
  Scheduler()->ScheduleAllTasks(FDomain.get());
  RunAt(120);
  EXPECT_EQ(runs, QStringList({"fifty", "fifty again", "seventy", "ninety"}));
}

TEST_F(SchedulerTest, AFailingJobIsLoggedAndTriedAgainAfterItsPeriodWhileTheTickGoesOn) {
  int failing = 0;
  int other = 0;
  // The body only throws, so the explicit int return type is needed; without it the lambda would
  // be deduced as returning void.
  Scheduler()->AddPlannedTask(50, [&](TDomain*) -> int {
    ++failing;
    throw EInOutError("the bank folder is gone");
  });
  Scheduler()->AddPlannedTask(50, [&](TDomain*) {
    ++other;
    return 0;
  });
  Scheduler()->ScheduleAllTasks(FDomain.get());
  RunAt(50);
  EXPECT_EQ(failing, 1);
  EXPECT_EQ(other, 1);  // the tick went on past the failure
  ASSERT_EQ(Scheduler()->WaitingTaskCount(), 2);
  // A throw is handled like a result of 0: the job waits one more period, 50 + 50 = 100 s, and the
  // other job is due then too.
  EXPECT_NEAR(Elapsed(Scheduler()->WaitingTask(0).DueTime), 100, 1e-3);
  RunAt(100);
  EXPECT_EQ(failing, 2);
  const TLogger* log = FDomain->DomainLogger();
  ASSERT_NE(log, nullptr);
  QStringList lines;
  for (int i = 0; i < log->Count(); ++i) lines << log->Items(i);
  // One log line per failure, at 50 and at 100. On a mismatch the whole log is printed to help
  // diagnosis.
  EXPECT_EQ(lines.filter("Planned task with period 50 s failed: the bank folder is gone").size(), 2)
      << lines.join('\n').toStdString();
}

TEST_F(SchedulerTest, AJobWhoseDomainGoesWhileItRunsIsNotScheduledAgain) {
  auto second = NewDomain();
  int runs = 0;
  Scheduler()->AddPlannedTask(50, [&](TDomain* ADomain) {
    ++runs;
    // The handler frees the very domain it is running for, so the scheduler must not queue this
    // job again once the handler returns.
    if (ADomain == second.get()) second.reset();
    return 0;
  });
  Scheduler()->ScheduleAllTasks(second.get());
  RunAt(50);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Scheduler()->WaitingTaskCount(), 0);
  RunAt(200);  // under ASan a kept job would touch the freed domain here
  EXPECT_EQ(runs, 1);
}

TEST_F(SchedulerTest, TheTimerRunsOnlyWhileSomethingWaits) {
  // With no planned jobs, scheduling leaves nothing waiting, and the timer stays off.
  Scheduler()->ScheduleAllTasks(FDomain.get());  // no planned jobs
  EXPECT_FALSE(Scheduler()->Timer()->IsArmed());
  Scheduler()->AddPlannedTask(50, [](TDomain*) { return -1; });
  Scheduler()->ScheduleAllTasks(FDomain.get());
  EXPECT_TRUE(Scheduler()->Timer()->IsArmed());
  // The timer is armed only after a job waits.
  EXPECT_EQ(Scheduler()->Timer()->Interval(), 60000u);
  RunAt(50);
  // The only job returned -1, so the queue is empty again and the timer turns off.
  EXPECT_FALSE(Scheduler()->Timer()->IsArmed());
}

// The timer's own loop: a raising handler does not leave the event loop.
TEST(TimerTest, FiresOnTheEventLoopAndSwallowsWhatItsHandlerRaises) {
  // The handler throws on every firing. Counting at least two firings shows the throw did not stop
  // the timer or leave processEvents. The loop gives up after 5000 ms of QElapsedTimer time.
  TTimer timer;
  int fired = 0;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TTimer*) {
    ++fired;
    throw EInOutError("swallowed");
  });
  EXPECT_TRUE(timer.IsArmed());
  QElapsedTimer clock;
  clock.start();
  while (fired < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GE(fired, 2);
  // Disabling the timer disarms it.
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.IsArmed());
}

}  // namespace
