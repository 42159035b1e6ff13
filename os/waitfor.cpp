// The wait loop (WaitForSomething), the OS timers kept in one list sorted by
// expiry, and the screen-saver timer built on them.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dixstruct.h"
#include "input.h"
#include "os.h"
#include "osdep.h"
#include "waitfor.h"

struct _OsTimerRec {
    OsTimerPtr next;
    CARD32 expires;  // absolute, in ms of the timer clock
    CARD32 delta;    // the delay the timer was last armed with
    OsTimerCallback callback;
    void *arg;
};

static OsTimerPtr timers = nullptr;
static CARD32 (*timerClock)(void) = GetTimeInMillis;

OsTimerPtr ScreenSaverTimer = nullptr;

void TimerSetClock(CARD32 (*clock)(void)) { timerClock = clock ? clock : GetTimeInMillis; }

static CARD32 Now() { return timerClock(); }

// Timer a lies at or before time t, in the wrapping sense.
static bool NotLater(CARD32 a, CARD32 t) { return (int)(a - t) <= 0; }

// ---- timers -------------------------------------------------------------------------

// Removes timer from the list; TRUE when it was armed.
static bool TimerUnlink(OsTimerPtr timer)
{
    bool found = false;
    OsBlockSignals();
    for (OsTimerPtr *prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            *prev = timer->next;
            timer->next = nullptr;
            found = true;
            break;
        }
    }
    OsReleaseSignals();
    return found;
}

// Puts an unarmed timer into the list after every timer that expires no
// later than it does.
static void TimerInsert(OsTimerPtr timer)
{
    OsBlockSignals();
    OsTimerPtr *prev = &timers;
    while (*prev && NotLater((*prev)->expires, timer->expires))
        prev = &(*prev)->next;
    timer->next = *prev;
    *prev = timer;
    OsReleaseSignals();
}

// Runs the timer that *prev points to and re-arms it when its callback asks.
static void DoTimer(OsTimerPtr timer, CARD32 now, OsTimerPtr *prev)
{
    OsBlockSignals();
    *prev = timer->next;
    timer->next = nullptr;
    CARD32 again = timer->callback(timer, now, timer->arg);
    if (again)
        TimerSet(timer, 0, again, timer->callback, timer->arg);
    OsReleaseSignals();
}

// Runs the first timer and every following one that is due at now.
static void DoDueTimers(CARD32 now)
{
    while (timers && NotLater(timers->expires, now))
        DoTimer(timers, now, &timers);
}

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, void *arg)
{
    CARD32 now = Now();

    if (!timer) {
        timer = static_cast<OsTimerPtr>(calloc(1, sizeof(*timer)));
        if (!timer)
            return nullptr;
    } else if (TimerUnlink(timer) && (flags & TIMER_FLAG_FIRE_OLD)) {
        timer->callback(timer, now, timer->arg);
        TimerUnlink(timer);  // in case the old callback armed it again
    }

    if (!millis)
        return timer;

    if (flags & TIMER_FLAG_ABSOLUTE) {
        timer->delta = millis - now;
        timer->expires = millis;
    } else {
        timer->delta = millis;
        timer->expires = now + millis;
    }
    timer->callback = func;
    timer->arg = arg;

    if (NotLater(timer->expires, now)) {
        timer->next = nullptr;
        CARD32 again = timer->callback(timer, now, timer->arg);
        if (!again)
            return timer;
        // The callback may have armed the timer itself; it is armed once.
        TimerUnlink(timer);
        timer->delta = again;
        timer->expires = now + again;
    }

    TimerInsert(timer);
    return timer;
}

Bool TimerForce(OsTimerPtr timer)
{
    Bool found = FALSE;
    OsBlockSignals();
    for (OsTimerPtr *prev = &timers; *prev; prev = &(*prev)->next) {
        if (*prev == timer) {
            DoTimer(timer, Now(), prev);
            found = TRUE;
            break;
        }
    }
    OsReleaseSignals();
    return found;
}

void TimerCancel(OsTimerPtr timer)
{
    if (timer)
        TimerUnlink(timer);
}

void TimerFree(OsTimerPtr timer)
{
    if (!timer)
        return;
    TimerCancel(timer);
    free(timer);
}

void TimerCheck(void) { DoDueTimers(Now()); }

void TimerInit(void)
{
    OsBlockSignals();
    while (OsTimerPtr timer = timers) {
        timers = timer->next;
        free(timer);
    }
    OsReleaseSignals();
}

int TimersArmed(void)
{
    int n = 0;
    for (OsTimerPtr t = timers; t; t = t->next)
        n++;
    return n;
}

int TimersWaitTimeout(void)
{
    if (!timers)
        return -1;
    CARD32 now = Now();
    int timeout = (int)(timers->expires - now);
    if (timeout > 0 && (int64_t)timeout > (int64_t)timers->delta + 250) {
        // The clock was set back: fire every timer that now lies further ahead
        // than it was armed for, and every overdue one, instead of waiting.
        bool forced;
        do {
            forced = false;
            OsBlockSignals();
            for (OsTimerPtr t = timers; t; t = t->next) {
                if ((uint64_t)(CARD32)(t->expires - now) > (uint64_t)t->delta + 250) {
                    TimerForce(t);
                    now = Now();
                    forced = true;
                    break;
                }
            }
            OsReleaseSignals();
        } while (forced);
        if (!timers)
            return -1;
    }
    timeout = (int)(timers->expires - now);
    return timeout < 0 ? 0 : timeout;
}

// ---- the screen-saver timer ---------------------------------------------------------

CARD32 ScreenSaverTimeoutExpire(OsTimerPtr, CARD32 now, void *)
{
    CARD32 idle = now - LastEventTime(0).milliseconds;
    CARD32 next = 0;

    if (DPMSEnabled) {
        const CARD32 levelTime[4] = {0, DPMSStandbyTime, DPMSSuspendTime, DPMSOffTime};
        if (DPMSOffTime && DPMSPowerLevel < 3 && idle >= DPMSOffTime)
            DPMSSet(serverClient, 3);
        else if (DPMSSuspendTime && DPMSPowerLevel < 2 && idle >= DPMSSuspendTime)
            DPMSSet(serverClient, 2);
        else if (DPMSStandbyTime && DPMSPowerLevel < 1 && idle >= DPMSStandbyTime)
            DPMSSet(serverClient, 1);
        for (int level = DPMSPowerLevel + 1; level <= 3; level++) {
            if (levelTime[level] && levelTime[level] > idle) {
                next = levelTime[level] - idle;
                break;
            }
        }
        if (DPMSPowerLevel != 0)
            return next;
    }

    if (!ScreenSaverTime)
        return next;

    if (idle < ScreenSaverTime) {
        CARD32 left = ScreenSaverTime - idle;
        return (next && next < left) ? next : left;
    }

    ResetOsBuffers();
    dixSaveScreens(serverClient, SAVER_ON, ScreenSaverActive);
    if (!ScreenSaverInterval)
        return next;
    if (!next)
        return ScreenSaverInterval;
    return next < ScreenSaverInterval ? next : ScreenSaverInterval;
}

void SetScreenSaverTimer(void)
{
    CARD32 timeout = 0;
    if (DPMSEnabled) {
        if (DPMSStandbyTime)
            timeout = DPMSStandbyTime;
        else if (DPMSSuspendTime)
            timeout = DPMSSuspendTime;
        else if (DPMSOffTime)
            timeout = DPMSOffTime;
    }
    if (ScreenSaverTime && (!timeout || timeout > ScreenSaverTime))
        timeout = ScreenSaverTime;

    if (timeout && !screenSaverSuspended) {
        OsTimerPtr t = TimerSet(ScreenSaverTimer, 0, timeout, ScreenSaverTimeoutExpire, nullptr);
        if (t)
            ScreenSaverTimer = t;
    } else if (ScreenSaverTimer) {
        FreeScreenSaverTimer();
    }
}

void FreeScreenSaverTimer(void)
{
    if (ScreenSaverTimer) {
        TimerFree(ScreenSaverTimer);
        ScreenSaverTimer = nullptr;
    }
}

// ---- the wait loop --------------------------------------------------------------------

int SelectReadyClients(const fd_set *readable, int *ready)
{
    int n = 0;
    int highest = 0;
    int limit = MaxClients < MAXCLIENTS ? MaxClients : MAXCLIENTS;
    if (!ConnectionTranslation)
        return 0;
    for (int fd = 0; fd < limit; fd++) {
        if (!FD_ISSET(fd, readable))
            continue;
        int index = ConnectionTranslation[fd];
        if (index <= 0 || index >= MAXCLIENTS || !clients[index])
            continue;
        int priority = clients[index]->priority;
        if (n == 0 || priority > highest) {
            ready[0] = index;
            highest = priority;
            n = 1;
        } else if (priority == highest) {
            ready[n++] = index;
        }
    }
    return n;
}

// Clients returned by the previous call; while non-zero the scheduler tick runs.
static int lastReady = 0;

int WaitForSomething(int *pClientsReady)
{
    fd_set clientsReadable, clientsWritable, devicesReadable, listenersReadable;
    struct timeval waittime;
    bool someReady = false;

    if (lastReady)
        SmartScheduleStopTimer();
    lastReady = 0;
    busfault_check();
    FD_ZERO(&clientsReadable);

    for (;;) {
        struct timeval *wt = nullptr;
        if (WorkQueuePending())
            ProcessWorkQueue();

        if (FdSetAny(&ClientsWithInput)) {
            if (SmartScheduleDisable) {
                clientsReadable = ClientsWithInput;
                break;
            }
            someReady = true;
        }

        if (someReady) {
            LastSelectMask = AllSockets;
            FdSetRemove(&LastSelectMask, &ClientsWithInput);
            waittime.tv_sec = 0;
            waittime.tv_usec = 0;
            wt = &waittime;
        } else {
            int timeout = TimersWaitTimeout();
            if (timeout >= 0) {
                waittime.tv_sec = timeout / 1000;
                waittime.tv_usec = (timeout % 1000) * 1000;
                wt = &waittime;
            }
            LastSelectMask = AllSockets;
        }

        BlockHandler(&wt, &LastSelectMask);
        if (NewOutputPending)
            FlushAllOutput();
        if (!someReady && FdSetAny(&ClientsWithInput)) {
            // The flush let a client whose output had passed its bound be
            // read again, and it still holds complete requests: no waiting.
            someReady = true;
            FdSetRemove(&LastSelectMask, &ClientsWithInput);
            waittime.tv_sec = 0;
            waittime.tv_usec = 0;
            wt = &waittime;
        }

        // Hang-ups of ignored clients, whose own sockets are not selected on.
        const int hangups = HangupWatchFd();
        if (hangups >= 0)
            FD_SET(hangups, &LastSelectMask);

        // The reset and terminate signals are held from the test of
        // dispatchException until the wait has begun, and let in by the wait
        // itself: one that comes in between ends the wait at once instead of
        // being seen only at the next wake-up.
        sigset_t held, previous;
        sigemptyset(&held);
        sigaddset(&held, SIGHUP);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigprocmask(SIG_BLOCK, &held, &previous);
        int result;
        int selecterr = 0;
        if (dispatchException) {
            result = -1;
        } else {
            fd_set *wmask = nullptr;
            if (AnyClientsWriteBlocked) {
                clientsWritable = ClientsWriteBlocked;
                wmask = &clientsWritable;
            }
            struct timespec ts, *tsp = nullptr;
            if (wt) {
                ts.tv_sec = wt->tv_sec;
                ts.tv_nsec = wt->tv_usec * 1000;
                tsp = &ts;
            }
            sigset_t during = previous;
            sigdelset(&during, SIGHUP);
            sigdelset(&during, SIGINT);
            sigdelset(&during, SIGTERM);
            result = pselect(MaxClients, &LastSelectMask, wmask, nullptr, tsp, &during);
            selecterr = errno;
            if (!wmask)
                FD_ZERO(&clientsWritable);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (result > 0 && hangups >= 0 && FD_ISSET(hangups, &LastSelectMask)) {
            FD_CLR(hangups, &LastSelectMask);
            CloseHungUpClients();
        }
        WakeupHandler(result, &LastSelectMask);

        if (result <= 0) {
            if (dispatchException)
                return 0;
            if (result < 0) {
                if (selecterr == EBADF) {
                    CheckConnections();
                    if (!FdSetAny(&AllClients))
                        return 0;
                } else if (selecterr == EINVAL) {
                    FatalError("WaitForSomething(): select: %s\n", strerror(selecterr));
                } else if (selecterr != EINTR && selecterr != EAGAIN) {
                    ErrorF("WaitForSomething(): select: %s\n", strerror(selecterr));
                }
            } else if (someReady) {
                // Timed out: only the clients already holding requests are ready.
                LastSelectMask = ClientsWithInput;
                clientsReadable = ClientsWithInput;
                break;
            }
            if (InputCheckPending())
                return 0;
            if (timers) {
                CARD32 now = Now();
                if (NotLater(timers->expires, now)) {
                    DoDueTimers(now);
                    return 0;
                }
            }
        } else {
            if (!InputCheckPending() && timers) {
                CARD32 now = Now();
                if (NotLater(timers->expires, now)) {
                    DoDueTimers(now);
                    return 0;
                }
            }
            if (someReady)
                FdSetOr(&LastSelectMask, &ClientsWithInput);
            if (AnyClientsWriteBlocked && FdSetAny(&clientsWritable)) {
                NewOutputPending = TRUE;
                FdSetOr(&OutputPending, &clientsWritable);
                FdSetRemove(&ClientsWriteBlocked, &clientsWritable);
                if (!FdSetAny(&ClientsWriteBlocked))
                    AnyClientsWriteBlocked = FALSE;
            }
            FdSetAnd(&devicesReadable, &EnabledDevices, &LastSelectMask);
            FdSetAnd(&clientsReadable, &AllClients, &LastSelectMask);
            FdSetAnd(&listenersReadable, &WellKnownConnections, &LastSelectMask);
            if (FdSetAny(&listenersReadable))
                QueueWorkProc(EstablishNewConnections, nullptr, &LastSelectMask);
            if (FdSetAny(&devicesReadable) || FdSetAny(&clientsReadable))
                break;
            if (InputCheckPending())
                return 0;
        }
    }

    int nready = SelectReadyClients(&clientsReadable, pClientsReady);
    lastReady = nready;
    if (nready)
        SmartScheduleStartTimer();
    return nready;
}
