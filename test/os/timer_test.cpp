// OS timers driven by a test clock, the screen-saver timer, the choice of
// ready clients and the wait loop's non-blocking paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dixstruct.h"
#include "input.h"
#include "os.h"
#include "osdep.h"
#include "waitfor.h"

namespace {

CARD32 fakeNow = 0;
CARD32 FakeClock() { return fakeNow; }

// Callbacks append "<name>@<time>" to the log and return the delay they hold.
struct Probe {
    std::vector<std::string> *log;
    std::string name;
    CARD32 again = 0;
};

CARD32 ProbeCallback(OsTimerPtr, CARD32 now, void *arg)
{
    auto *p = static_cast<Probe *>(arg);
    p->log->push_back(p->name + "@" + std::to_string(now));
    return p->again;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        TimerSetClock(FakeClock);
        fakeNow = 100000;
    }
    void TearDown() override
    {
        TimerInit();
        TimerSetClock(nullptr);
    }
    void RunAt(CARD32 t)
    {
        fakeNow = t;
        TimerCheck();
    }
    std::vector<std::string> log;
};

TEST_F(TimerTest, RunInExpiryOrderAcrossClockWrap)
{
    fakeNow = 0xFFFFFFF0u;  // 16 ms before the 32-bit clock wraps
    Probe a{&log, "a"}, b{&log, "b"}, c{&log, "c"}, d{&log, "d"};
    OsTimerPtr ta = TimerSet(nullptr, 0, 40, ProbeCallback, &a);  // expires at 24
    OsTimerPtr tb = TimerSet(nullptr, 0, 10, ProbeCallback, &b);  // 0xFFFFFFFA
    OsTimerPtr tc = TimerSet(nullptr, 0, 20, ProbeCallback, &c);  // 4, after the wrap
    OsTimerPtr td = TimerSet(nullptr, TIMER_FLAG_ABSOLUTE, 24, ProbeCallback, &d);  // 24 too
    ASSERT_TRUE(ta && tb && tc && td);
    EXPECT_EQ(TimersArmed(), 4);

    RunAt(0xFFFFFFF9u);
    EXPECT_TRUE(log.empty());
    RunAt(0xFFFFFFFAu);
    RunAt(3);
    RunAt(4);
    RunAt(30);
    // Equal expiry: the timer armed later runs later.
    EXPECT_EQ(log, (std::vector<std::string>{"b@4294967290", "c@4", "a@30", "d@30"}));
    EXPECT_EQ(TimersArmed(), 0);
    for (OsTimerPtr t : {ta, tb, tc, td})
        TimerFree(t);
}

TEST_F(TimerTest, CallbackResultRearmsRelativeToNow)
{
    Probe p{&log, "p", 100};
    OsTimerPtr t = TimerSet(nullptr, 0, 50, ProbeCallback, &p);
    RunAt(100050);
    ASSERT_EQ(log.size(), 1u);
    RunAt(100149);
    EXPECT_EQ(log.size(), 1u);
    p.again = 0;
    RunAt(100150);
    EXPECT_EQ(log, (std::vector<std::string>{"p@100050", "p@100150"}));
    EXPECT_EQ(TimersArmed(), 0);
    TimerFree(t);
}

TEST_F(TimerTest, AbsoluteTimeInThePastRunsInsideTimerSet)
{
    Probe p{&log, "p", 100};
    OsTimerPtr t = TimerSet(nullptr, TIMER_FLAG_ABSOLUTE, 99000, ProbeCallback, &p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"p@100000"});
    EXPECT_EQ(TimersArmed(), 1);
    RunAt(100099);
    EXPECT_EQ(log.size(), 1u);
    p.again = 0;
    RunAt(100100);
    EXPECT_EQ(log.back(), "p@100100");

    // Due now, and asking for nothing more: left unarmed.
    log.clear();
    TimerSet(t, TIMER_FLAG_ABSOLUTE, 100100, ProbeCallback, &p);
    EXPECT_EQ(log, std::vector<std::string>{"p@100100"});
    EXPECT_EQ(TimersArmed(), 0);
    TimerFree(t);
}

TEST_F(TimerTest, DelayZeroArmsNothing)
{
    Probe p{&log, "p", 10};
    OsTimerPtr t = TimerSet(nullptr, 0, 0, ProbeCallback, &p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TimersArmed(), 0);

    // An armed timer given delay 0 is disarmed without running.
    TimerSet(t, 0, 10, ProbeCallback, &p);
    EXPECT_EQ(TimersArmed(), 1);
    TimerSet(t, 0, 0, ProbeCallback, &p);
    EXPECT_EQ(TimersArmed(), 0);
    RunAt(200000);
    EXPECT_TRUE(log.empty());
    TimerFree(t);
}

TEST_F(TimerTest, FireOldRunsTheArmedCallbackOnce)
{
    Probe oldp{&log, "old", 0}, newp{&log, "new", 0};
    OsTimerPtr t = TimerSet(nullptr, 0, 10, ProbeCallback, &oldp);
    fakeNow = 100005;
    TimerSet(t, TIMER_FLAG_FIRE_OLD, 50, ProbeCallback, &newp);
    EXPECT_EQ(log, std::vector<std::string>{"old@100005"});
    RunAt(100054);
    EXPECT_EQ(log.size(), 1u);
    RunAt(100055);
    EXPECT_EQ(log.back(), "new@100055");

    // Not armed: nothing old to run. Without the flag: the old one is dropped.
    log.clear();
    TimerSet(t, TIMER_FLAG_FIRE_OLD, 50, ProbeCallback, &newp);
    TimerSet(t, 0, 50, ProbeCallback, &oldp);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(TimersArmed(), 1);
    TimerFree(t);
}

TEST_F(TimerTest, ForceCancelAndFree)
{
    Probe p{&log, "p", 0};
    OsTimerPtr t = TimerSet(nullptr, 0, 1000, ProbeCallback, &p);
    EXPECT_TRUE(TimerForce(t));
    EXPECT_EQ(log, std::vector<std::string>{"p@100000"});
    EXPECT_FALSE(TimerForce(t));  // not armed any more

    TimerSet(t, 0, 1000, ProbeCallback, &p);
    TimerCancel(t);
    EXPECT_EQ(TimersArmed(), 0);
    RunAt(200000);
    EXPECT_EQ(log.size(), 1u);
    TimerCancel(nullptr);
    TimerFree(nullptr);
    TimerFree(t);
}

TEST_F(TimerTest, WaitTimeoutFollowsTheFirstTimer)
{
    EXPECT_EQ(TimersWaitTimeout(), -1);
    Probe p{&log, "p", 0}, q{&log, "q", 0};
    OsTimerPtr tp = TimerSet(nullptr, 0, 300, ProbeCallback, &p);
    OsTimerPtr tq = TimerSet(nullptr, 0, 120, ProbeCallback, &q);
    EXPECT_EQ(TimersWaitTimeout(), 120);
    fakeNow += 200;  // q overdue
    EXPECT_EQ(TimersWaitTimeout(), 0);
    EXPECT_TRUE(log.empty());
    TimerFree(tp);
    TimerFree(tq);
}

TEST_F(TimerTest, ClockSetBackFiresTimersThatLieTooFarAhead)
{
    Probe a{&log, "a", 0}, b{&log, "b", 0}, fresh{&log, "fresh", 0};
    OsTimerPtr ta = TimerSet(nullptr, 0, 1000, ProbeCallback, &a);  // 101000
    OsTimerPtr tb = TimerSet(nullptr, 0, 5000, ProbeCallback, &b);  // 105000

    // A small step back stays within delta + 250: nothing is forced.
    fakeNow = 99900;
    EXPECT_EQ(TimersWaitTimeout(), 1100);
    EXPECT_TRUE(log.empty());

    // A big step back. A timer armed after it lies no further ahead than
    // its delay and is kept; a and b lie too far ahead and run at once.
    fakeNow = 50000;
    OsTimerPtr tf = TimerSet(nullptr, 0, 60000, ProbeCallback, &fresh);  // 110000
    int timeout = TimersWaitTimeout();
    EXPECT_EQ(log, (std::vector<std::string>{"a@50000", "b@50000"}));
    EXPECT_EQ(TimersArmed(), 1);
    EXPECT_EQ(timeout, 60000);
    TimerFree(ta);
    TimerFree(tb);
    TimerFree(tf);
}

TEST_F(TimerTest, TimerInitDisarmsEverything)
{
    Probe p{&log, "p", 0};
    TimerSet(nullptr, 0, 10, ProbeCallback, &p);
    TimerSet(nullptr, 0, 20, ProbeCallback, &p);
    TimerInit();  // frees them
    EXPECT_EQ(TimersArmed(), 0);
    RunAt(300000);
    EXPECT_TRUE(log.empty());
}

// ---- screen-saver timer ----------------------------------------------------------

class ScreenSaverTimerTest : public TimerTest {
  protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        InitEvents();  // last event times = now
        last = LastEventTime(0).milliseconds;
        DPMSEnabled = FALSE;
        ScreenSaverTime = 600000;
        ScreenSaverInterval = 600000;
        screenIsSaved = SAVER_OFF;
        screenSaverSuspended = FALSE;
    }
    void TearDown() override
    {
        FreeScreenSaverTimer();
        TimerTest::TearDown();
    }
    CARD32 last = 0;
};

TEST_F(ScreenSaverTimerTest, ActivatesAfterIdleTimeThenCycles)
{
    EXPECT_EQ(ScreenSaverTimeoutExpire(nullptr, last + 1000, nullptr), 599000u);
    EXPECT_EQ(screenIsSaved, SAVER_OFF);
    EXPECT_EQ(ScreenSaverTimeoutExpire(nullptr, last + 600000, nullptr), 600000u);
    EXPECT_EQ(screenIsSaved, SAVER_ON);

    // Without cycling the timer stops once the saver is on.
    screenIsSaved = SAVER_OFF;
    ScreenSaverInterval = 0;
    EXPECT_EQ(ScreenSaverTimeoutExpire(nullptr, last + 700000, nullptr), 0u);
    EXPECT_EQ(screenIsSaved, SAVER_ON);

    ScreenSaverTime = 0;
    EXPECT_EQ(ScreenSaverTimeoutExpire(nullptr, last + 700000, nullptr), 0u);
}

TEST_F(ScreenSaverTimerTest, ArmedFromTheSettings)
{
    SetScreenSaverTimer();
    EXPECT_EQ(TimersArmed(), 1);
    SetScreenSaverTimer();  // re-armed, not doubled
    EXPECT_EQ(TimersArmed(), 1);

    screenSaverSuspended = TRUE;
    SetScreenSaverTimer();
    EXPECT_EQ(TimersArmed(), 0);
    screenSaverSuspended = FALSE;

    SetScreenSaverTimer();
    ScreenSaverTime = 0;
    SetScreenSaverTimer();
    EXPECT_EQ(TimersArmed(), 0);
}

// ---- choice of ready clients --------------------------------------------------------

class ReadyClientsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedTranslation = ConnectionTranslation;
        savedMax = MaxClients;
        ConnectionTranslation = translation;
        MaxClients = 256;
        FD_ZERO(&readable);
    }
    void TearDown() override
    {
        for (int i = 1; i < 8; i++)
            clients[i] = nullptr;
        ConnectionTranslation = savedTranslation;
        MaxClients = savedMax;
    }
    void AddClient(int index, int fd, int priority)
    {
        recs[index] = ClientRec{};
        recs[index].index = (short)index;
        recs[index].priority = priority;
        clients[index] = &recs[index];
        translation[fd] = index;
        FD_SET(fd, &readable);
    }
    int translation[256] = {};
    ClientRec recs[8];
    fd_set readable;
    int *savedTranslation = nullptr;
    int savedMax = 0;
    int ready[256];
};

TEST_F(ReadyClientsTest, OnlyTheHighestStrictPriorityIsReturned)
{
    AddClient(1, 70, 0);
    AddClient(2, 3, 5);
    ASSERT_EQ(SelectReadyClients(&readable, ready), 1);
    EXPECT_EQ(ready[0], 2);
}

TEST_F(ReadyClientsTest, EqualPrioritiesInDescriptorOrder)
{
    AddClient(1, 70, 0);
    AddClient(2, 3, 0);
    AddClient(3, 40, -1);
    ASSERT_EQ(SelectReadyClients(&readable, ready), 2);
    EXPECT_EQ(ready[0], 2);
    EXPECT_EQ(ready[1], 1);

    // A later, higher client replaces the list.
    AddClient(4, 200, 3);
    ASSERT_EQ(SelectReadyClients(&readable, ready), 1);
    EXPECT_EQ(ready[0], 4);
}

// ---- the wait loop ---------------------------------------------------------------------

std::vector<std::string> waitLog;
void LogBlock(void *, struct timeval **, fd_set *) { waitLog.push_back("block"); }
void LogWakeup(void *, int result, fd_set *)
{
    waitLog.push_back("wakeup " + std::to_string(result));
}
Bool CountedWork(ClientPtr, void *closure)
{
    waitLog.push_back("work");
    return --*static_cast<int *>(closure) == 0;
}

class WaitLoopTest : public TimerTest {
  protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        waitLog.clear();
        FD_ZERO(&AllSockets);
        FD_ZERO(&ClientsWithInput);
        SetInputCheck(&checks[0], &checks[1]);
        InitBlockAndWakeupHandlers();
        RegisterBlockAndWakeupHandlers(LogBlock, LogWakeup, nullptr);
    }
    void TearDown() override
    {
        InitBlockAndWakeupHandlers();
        SetInputCheck(nullptr, nullptr);
        dispatchException = 0;
        TimerTest::TearDown();
    }
    int checks[2] = {0, 0};
    int ready[256];
};

TEST_F(WaitLoopTest, PendingExceptionDoesNotBlock)
{
    int remaining = 1;
    QueueWorkProc(CountedWork, nullptr, &remaining);
    dispatchException = EXCEPTION_TERMINATE;
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(waitLog, (std::vector<std::string>{"work", "block", "wakeup -1"}));
}

TEST_F(WaitLoopTest, DueTimerRunsAndNoClientIsReturned)
{
    Probe p{&log, "p", 0};
    OsTimerPtr t = TimerSet(nullptr, 0, 10, ProbeCallback, &p);
    fakeNow += 10;
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(log, std::vector<std::string>{"p@100010"});
    EXPECT_EQ(waitLog, (std::vector<std::string>{"block", "wakeup 0"}));
    TimerFree(t);
}

TEST_F(WaitLoopTest, WorkProcRunsOnEveryPassUntilDone)
{
    int remaining = 3;
    QueueWorkProc(CountedWork, nullptr, &remaining);
    // Each pass with a due timer returns; the work runs at the start of each.
    Probe p{&log, "p", 0};
    OsTimerPtr t = nullptr;
    for (int pass = 0; pass < 4; pass++) {
        t = TimerSet(t, 0, 1, ProbeCallback, &p);
        fakeNow += 1;
        WaitForSomething(ready);
    }
    int works = 0;
    for (const std::string &s : waitLog)
        works += s == "work";
    EXPECT_EQ(works, 3);
    EXPECT_FALSE(WorkQueuePending());
    TimerFree(t);
}

TEST_F(WaitLoopTest, PendingInputReturnsAtOnce)
{
    checks[1] = 1;  // input pending
    Probe p{&log, "p", 0};
    OsTimerPtr t = TimerSet(nullptr, 0, 5, ProbeCallback, &p);
    fakeNow += 5;
    // Input is handed back to the dispatcher before due timers run.
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_TRUE(log.empty());
    checks[1] = 0;
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(log, std::vector<std::string>{"p@100005"});
    TimerFree(t);
}

// Whether the scheduler's interval timer is armed.
bool TickArmed()
{
    struct itimerval it;
    getitimer(ITIMER_REAL, &it);
    return it.it_value.tv_sec || it.it_value.tv_usec;
}

std::vector<bool> tickAtBlock, pollAtBlock;
void NoteTick(void *, struct timeval **timeout, fd_set *)
{
    tickAtBlock.push_back(TickArmed());
    pollAtBlock.push_back(*timeout && (*timeout)->tv_sec == 0 && (*timeout)->tv_usec == 0);
}

// Two clients on quiet sockets, one of them already holding a complete
// request: the wait does not block, returns that client, and the scheduler
// tick runs from that return until the next wait begins.
TEST_F(WaitLoopTest, ClientsHoldingRequestsAreReturnedWithoutWaiting)
{
    int savedMax = MaxClients;
    int *savedTranslation = ConnectionTranslation;
    int translation[256] = {};
    ConnectionTranslation = translation;
    MaxClients = 256;
    Bool savedDisable = SmartScheduleDisable;
    SmartScheduleDisable = FALSE;
    SmartScheduleInit();

    int sv[2][2];
    ClientRec recs[3];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv[i]), 0);
        int fd = sv[i][0];
        ASSERT_LT(fd, 256);
        recs[i + 1] = ClientRec{};
        recs[i + 1].index = (short)(i + 1);
        clients[i + 1] = &recs[i + 1];
        translation[fd] = i + 1;
        FD_SET(fd, &AllSockets);
        FD_SET(fd, &AllClients);
    }
    FD_SET(sv[1][0], &ClientsWithInput);
    InitBlockAndWakeupHandlers();
    tickAtBlock.clear();
    pollAtBlock.clear();
    RegisterBlockAndWakeupHandlers(NoteTick, LogWakeup, nullptr);

    EXPECT_EQ(WaitForSomething(ready), 1);
    EXPECT_EQ(ready[0], 2);
    EXPECT_TRUE(TickArmed());
    EXPECT_EQ(WaitForSomething(ready), 1);  // the request is still there
    // Clients that already hold requests make the wait a poll.
    EXPECT_EQ(pollAtBlock, (std::vector<bool>{true, true}));

    // With nothing left to serve the tick stays off.
    FD_CLR(sv[1][0], &ClientsWithInput);
    dispatchException = EXCEPTION_TERMINATE;
    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_FALSE(TickArmed());
    EXPECT_EQ(tickAtBlock, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(pollAtBlock, (std::vector<bool>{true, true, false}));

    SmartScheduleStopTimer();
    signal(SIGALRM, SIG_DFL);
    SmartScheduleDisable = savedDisable;
    for (int i = 0; i < 2; i++) {
        FD_CLR(sv[i][0], &AllSockets);
        FD_CLR(sv[i][0], &AllClients);
        clients[i + 1] = nullptr;
        close(sv[i][0]);
        close(sv[i][1]);
    }
    ConnectionTranslation = savedTranslation;
    MaxClients = savedMax;
}

// A terminate signal that arrives after the wait loop last looked at the
// flags but before it starts waiting (here: held until then) still ends the
// wait at once.
TEST_F(WaitLoopTest, TerminateJustBeforeTheWaitEndsIt)
{
    TimerSetClock(nullptr);  // the safety timer below runs on the real clock
    Probe p{&log, "deadline", 0};
    OsTimerPtr deadline = TimerSet(nullptr, 0, 20000, ProbeCallback, &p);
    OsSigHandlerPtr old = OsSignal(SIGTERM, GiveUp);
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &before);
    dispatchException = 0;
    raise(SIGTERM);
    EXPECT_EQ(dispatchException, 0);  // not delivered yet

    EXPECT_EQ(WaitForSomething(ready), 0);
    EXPECT_EQ(int(dispatchException), EXCEPTION_TERMINATE);
    EXPECT_TRUE(log.empty()) << "the wait ran until the safety timer";
    EXPECT_EQ(waitLog, (std::vector<std::string>{"block", "wakeup -1"}));

    sigprocmask(SIG_SETMASK, &before, nullptr);
    OsSignal(SIGTERM, old);
    TimerFree(deadline);
}

}  // namespace
