// Input core: per-generation event state, the last-event times that the
// screen saver reads, and the writing of events (and error packets) to
// clients. No input device exists yet, so grabs and touches have nothing to
// release; device records arrive with the input core proper.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "input.h"
#include "os.h"
#include "scrnintstr.h"
#include "swaprep.h"

CallbackListPtr EventCallback = nullptr;

// Last activity time of each device id; id 0 stands for all devices.
static TimeStamp lastDeviceEventTime[MAXDEVICES];

void InitEvents(void)
{
    currentTime.months = 0;
    currentTime.milliseconds = GetTimeInMillis();
    for (TimeStamp &t : lastDeviceEventTime)
        t = currentTime;
}

void CloseDownEvents(void) {}

TimeStamp LastEventTime(int deviceid)
{
    if (deviceid < 0 || deviceid >= MAXDEVICES)
        deviceid = 0;
    return lastDeviceEventTime[deviceid];
}

// Restarts the idle time of the device (none: only the all-devices time).
void NoticeTime(DeviceIntPtr, TimeStamp) { lastDeviceEventTime[0] = currentTime; }

int Ones(unsigned long mask) { return __builtin_popcountl(mask); }

void ReleaseActiveGrabs(ClientPtr) {}
void TouchListenerGone(XID) {}

void update_desktop_dimensions(void)
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr s = screenInfo.screens[i];
        if (i == 0 || s->x < x1)
            x1 = s->x;
        if (i == 0 || s->y < y1)
            y1 = s->y;
        if (i == 0 || s->x + s->width > x2)
            x2 = s->x + s->width;
        if (i == 0 || s->y + s->height > y2)
            y2 = s->y + s->height;
    }
    screenInfo.x = x1;
    screenInfo.y = y1;
    screenInfo.width = x2 - x1;
    screenInfo.height = y2 - y1;
}

void WriteEventsToClient(ClientPtr client, int count, xEvent *events)
{
    if (!client || client == serverClient || client->clientGone || count <= 0)
        return;

    int generic = 0;
    for (int i = 0; i < count; i++) {
        if (events[i].u.u.type == GenericEvent)
            generic++;
        if (events[i].u.u.type != KeymapNotify)
            events[i].u.u.sequenceNumber = (CARD16)client->sequence;
    }
    if (EventCallback) {
        EventInfoRec info = {client, events, count};
        CallCallbacks(&EventCallback, &info);
    }
    if (generic > 1 || (generic && count > 1)) {
        ErrorF("[dix] TryClientEvents: Only one GenericEvent at a time.\n");
        return;
    }

    for (int i = 0; i < count; i++) {
        const xEvent *ev = &events[i];
        int size = sizeof(xEvent);
        if (ev->u.u.type == GenericEvent)
            size += 4 * (int)reinterpret_cast<const xGenericEvent *>(ev)->length;
        if (client->swapped) {
            // A generic event carries its extra data after the 32 bytes;
            // the swapper of its code sees the whole of it.
            static xEvent *swapBuffer = nullptr;
            static size_t swapBufferSize = 0;
            if ((size_t)size > swapBufferSize) {
                void *grown = realloc(swapBuffer, size);
                if (!grown)
                    FatalError("WriteEventsToClient: Out of memory.\n");
                swapBuffer = static_cast<xEvent *>(grown);
                swapBufferSize = size;
            }
            (*EventSwapVector[ev->u.u.type & 0x7f])(const_cast<xEvent *>(ev), swapBuffer);
            WriteToClient(client, size, swapBuffer);
        } else {
            WriteToClient(client, size, ev);
        }
    }
}

// No window records carry event selections or passive grabs yet.
int OtherClientGone(void *, XID) { return Success; }
int DeletePassiveGrab(void *, XID) { return Success; }
