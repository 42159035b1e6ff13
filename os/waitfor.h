// Internals of the wait loop and the OS timers that the OS layer's own
// tests reach: the clock the timers read, the wait-timeout computation and
// the choice of ready clients.
#pragma once

#include <sys/select.h>

#include "misc.h"

// The timers read their clock through this function; null restores
// GetTimeInMillis.
void TimerSetClock(CARD32 (*clock)(void));

// Forces every timer whose expiry lies further ahead than its delay plus
// 250 ms (the clock was set back) or that is overdue, when the first timer
// shows the clock went back; then returns the milliseconds until the first
// timer expires (0 when it is due), or -1 when no timer is armed.
int TimersWaitTimeout(void);

// Number of armed timers.
int TimersArmed(void);

// Fills ready with the indexes of the clients on the readable descriptors
// that share the highest strict priority, lowest descriptor first; returns
// their count.
int SelectReadyClients(const fd_set *readable, int *ready);

// The screen-saver timer's callback.
CARD32 ScreenSaverTimeoutExpire(struct _OsTimerRec *timer, CARD32 now, void *arg);
