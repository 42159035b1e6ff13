// Pointer barriers: per-screen lists of barriers, one record per barrier
// and master pointer, the constraint of relative pointer moves with its
// hit and leave events, their delivery, and the barrier requests.
#include "xibarriers.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "byteorder.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "eventconvert.h"
#include "eventstr.h"
#include "exevents.h"
#include "exglobals.h"
#include "inputstr.h"
#include "list.h"
#include "mipointer.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xidispatch.h"

RESTYPE PointerBarrierType = 0;

namespace {

// The geometry of a barrier, in coordinates relative to its screen.
struct PointerBarrier {
    INT16 x1, x2, y1, y2;
    CARD32 directions;
};

// One barrier's state for one master pointer; owned by its barrier's
// per_device list, freed with the barrier or when the master goes.
struct PointerBarrierDevice {
    corvid_list entry;
    int deviceid;
    Time last_timestamp;
    int barrier_event_id;
    int release_event_id;
    Bool hit;
    Bool seen;
};

// A barrier: made by XICreatePointerBarrier, owned by its resource, linked
// in its screen's list until the resource's delete function frees it.
// device_ids lives in the same allocation.
struct PointerBarrierClient {
    XID id;
    ScreenPtr screen;
    Window window;
    PointerBarrier barrier;
    corvid_list entry;
    int num_devices;
    int *device_ids;
    corvid_list per_device;
};

// Every barrier of one screen, most recent first.
struct BarrierScreen {
    corvid_list barriers;
};

DevPrivateKeyRec BarrierScreenPrivateKeyRec;
// Resource under a window's id whose deletion frees the window's barriers.
RESTYPE BarrierWindowType = 0;

constexpr int HitEdgeExtent = 2;

BarrierScreen *GetBarrierScreen(ScreenPtr screen)
{
    if (!BarrierScreenPrivateKeyRec.initialized)
        return nullptr;
    return static_cast<BarrierScreen *>(
        dixLookupPrivate(&screen->devPrivates, &BarrierScreenPrivateKeyRec));
}

PointerBarrierClient *BarrierOf(corvid_list *link)
{
    return corvid_container_of(link, PointerBarrierClient, entry);
}

PointerBarrierClient *ClientOfBarrier(PointerBarrier *b)
{
    return corvid_container_of(b, PointerBarrierClient, barrier);
}

PointerBarrierDevice *GetBarrierDevice(PointerBarrierClient *c, int deviceid)
{
    for (corvid_list *l = c->per_device.next; l != &c->per_device; l = l->next) {
        auto *d = corvid_container_of(l, PointerBarrierDevice, entry);
        if (d->deviceid == deviceid)
            return d;
    }
    return nullptr;
}

PointerBarrierDevice *AllocBarrierDevice(int deviceid)
{
    auto *d = static_cast<PointerBarrierDevice *>(calloc(1, sizeof(PointerBarrierDevice)));
    if (!d)
        return nullptr;
    corvid_list_init(&d->entry);
    d->deviceid = deviceid;
    d->barrier_event_id = 1;
    d->release_event_id = 0;
    return d;
}

void FreeBarrierDevices(PointerBarrierClient *c)
{
    while (!corvid_list_is_empty(&c->per_device)) {
        corvid_list *l = c->per_device.next;
        corvid_list_del(l);
        free(corvid_container_of(l, PointerBarrierDevice, entry));
    }
}

bool IsVertical(const PointerBarrier *b) { return b->x1 == b->x2; }

unsigned MoveDirection(int x1, int y1, int x2, int y2)
{
    unsigned dir = 0;
    if (x2 > x1)
        dir |= BarrierPositiveX;
    if (x2 < x1)
        dir |= BarrierNegativeX;
    if (y2 > y1)
        dir |= BarrierPositiveY;
    if (y2 < y1)
        dir |= BarrierNegativeY;
    return dir;
}

bool BarrierIsBlockingDirection(const PointerBarrier *b, unsigned dir)
{
    return (b->directions & dir) != dir;
}

// Whether v lies within the extent lo..hi, where a negative end is unbounded.
bool InsideExtent(int v, int lo, int hi)
{
    if (lo < 0 && hi < 0)
        return true;
    if (lo < 0)
        return v <= hi;
    if (hi < 0)
        return v >= lo;
    return lo <= v && v <= hi;
}

// Whether the segment (x1, y1)-(x2, y2) meets the barrier in a way that
// blocks; *distance is then how far from (x1, y1).
bool BarrierIsBlocking(const PointerBarrier *b, int x1, int y1, int x2, int y2, double *distance)
{
    if (IsVertical(b)) {
        if (x1 == x2)
            return false;
        float t = (float)(b->x1 - x1) / (float)(x2 - x1);
        if (t < 0 || t > 1 || (t == 0 && x2 > x1))
            return false;
        int y = (int)(y1 + t * (float)(y2 - y1));
        if (!InsideExtent(y, b->y1, b->y2))
            return false;
        *distance = std::hypot((double)b->x1 - x1, (double)y - y1);
        return true;
    }
    if (y1 == y2)
        return false;
    float t = (float)(b->y1 - y1) / (float)(y2 - y1);
    if (t < 0 || t > 1 || (t == 0 && y2 > y1))
        return false;
    int x = (int)(x1 + t * (float)(x2 - x1));
    if (!InsideExtent(x, b->x1, b->x2))
        return false;
    *distance = std::hypot((double)x - x1, (double)b->y1 - y1);
    return true;
}

void BarrierClampToBarrier(const PointerBarrier *b, unsigned dir, int *x, int *y)
{
    if (IsVertical(b)) {
        if ((dir & BarrierNegativeX) && !(b->directions & BarrierNegativeX))
            *x = b->x1;
        if ((dir & BarrierPositiveX) && !(b->directions & BarrierPositiveX))
            *x = b->x1 - 1;
    } else {
        if ((dir & BarrierNegativeY) && !(b->directions & BarrierNegativeY))
            *y = b->y1;
        if ((dir & BarrierPositiveY) && !(b->directions & BarrierPositiveY))
            *y = b->y1 - 1;
    }
}

bool BarrierInsideHitBox(const PointerBarrier *b, int x, int y)
{
    int x1 = b->x1, x2 = b->x2, y1 = b->y1, y2 = b->y2;
    if (IsVertical(b)) {
        if (!(b->directions & BarrierPositiveX))
            x1 -= HitEdgeExtent;
        if (!(b->directions & BarrierNegativeX))
            x2 += HitEdgeExtent;
    } else {
        if (!(b->directions & BarrierPositiveY))
            y1 -= HitEdgeExtent;
        if (!(b->directions & BarrierNegativeY))
            y2 += HitEdgeExtent;
    }
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Whether the barrier applies to master: no device list, a list naming all
// devices or all masters, or one naming master.
bool BarrierAppliesTo(const PointerBarrierClient *c, DeviceIntPtr master)
{
    if (c->num_devices == 0)
        return true;
    for (int i = 0; i < c->num_devices; i++) {
        int id = c->device_ids[i];
        if (id == XIAllDevices || id == XIAllMasterDevices || id == master->id)
            return true;
    }
    return false;
}

// Fills a leave event of barrier c for the master deviceid, released.
void InitReleasedLeave(InternalEvent *ev, PointerBarrierClient *c, PointerBarrierDevice *pbd,
                       int deviceid, Time now)
{
    memset(ev, 0, sizeof(*ev));
    BarrierEvent *e = &ev->barrier_event;
    e->header = ET_Internal;
    e->type = ET_BarrierLeave;
    e->length = sizeof(BarrierEvent);
    e->time = now;
    e->deviceid = deviceid;
    e->sourceid = 0;
    e->barrierid = (int)c->id;
    e->window = c->window;
    e->root = c->screen->root ? c->screen->root->drawable.id : None;
    e->dt = (int16_t)(now - pbd->last_timestamp);
    e->event_id = pbd->barrier_event_id;
    e->flags = XIBarrierPointerReleased;
}

// Frees a barrier: masters held by it get a released leave event first.
int BarrierFreeBarrier(void *data, XID)
{
    PointerBarrierClient *c = ClientOfBarrier(static_cast<PointerBarrier *>(data));
    Time now = GetTimeInMillis();
    for (DeviceIntPtr dev = c->screen ? inputInfo.devices : nullptr; dev; dev = dev->next) {
        if (!IsMaster(dev) || !IsPointerDevice(dev))
            continue;
        PointerBarrierDevice *pbd = GetBarrierDevice(c, dev->id);
        if (!pbd || !pbd->hit)
            continue;
        InternalEvent ev;
        InitReleasedLeave(&ev, c, pbd, dev->id, now);
        int x = 0, y = 0;
        miPointerGetPosition(dev, &x, &y);
        ev.barrier_event.root_x = x;
        ev.barrier_event.root_y = y;
        mieqEnqueue(dev, &ev);
    }
    corvid_list_del(&c->entry);
    FreeBarrierDevices(c);
    free(c);
    return Success;
}

// A barrier window's resource goes with the window: so do its barriers.
int BarrierFreeWindow(void *, XID wid)
{
    for (int i = 0; i < screenInfo.numScreens; i++) {
        BarrierScreen *bs = GetBarrierScreen(screenInfo.screens[i]);
        if (!bs)
            continue;
        // Each freeing unlinks one barrier; start over after it.
        bool again = true;
        while (again) {
            again = false;
            for (corvid_list *l = bs->barriers.next; l != &bs->barriers; l = l->next) {
                PointerBarrierClient *c = BarrierOf(l);
                if (c->window == wid) {
                    FreeResource(c->id, RT_NONE);
                    again = true;
                    break;
                }
            }
        }
    }
    return Success;
}

// The largest number of barrier events one constrained move appends: the
// caller's event list also holds a class change, a raw event, the motion
// itself and room for scroll emulation.
int BarrierEventRoom() { return GetMaximumEventsNum() / 2; }

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

int XIBarrierInit(void)
{
    if (!dixRegisterPrivateKey(&BarrierScreenPrivateKeyRec, PRIVATE_SCREEN, 0))
        return FALSE;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        auto *bs = static_cast<BarrierScreen *>(calloc(1, sizeof(BarrierScreen)));
        if (!bs)
            return FALSE;
        corvid_list_init(&bs->barriers);
        dixSetPrivate(&pScreen->devPrivates, &BarrierScreenPrivateKeyRec, bs);
    }
    BarrierWindowType = CreateNewResourceType(BarrierFreeWindow, "XIPointerBarrierWindow");
    PointerBarrierType = CreateNewResourceType(BarrierFreeBarrier, "XIPointerBarrier");
    if (!BarrierWindowType)
        PointerBarrierType = 0;
    return (int)PointerBarrierType;
}

void XIBarrierReset(void)
{
    if (!BarrierScreenPrivateKeyRec.initialized)
        return;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        BarrierScreen *bs = GetBarrierScreen(pScreen);
        // Barriers are still resources here (resources go after the
        // extensions): unlink them, and their delete functions free them
        // later without events.
        if (bs) {
            while (!corvid_list_is_empty(&bs->barriers)) {
                PointerBarrierClient *c = BarrierOf(bs->barriers.next);
                corvid_list_del(&c->entry);
                c->screen = nullptr;
            }
        }
        free(bs);
        dixSetPrivate(&pScreen->devPrivates, &BarrierScreenPrivateKeyRec, nullptr);
    }
}

// ---- master pointers -------------------------------------------------------------------------

void XIBarrierNewMasterDevice(ClientPtr, int deviceid)
{
    for (int i = 0; i < screenInfo.numScreens; i++) {
        BarrierScreen *bs = GetBarrierScreen(screenInfo.screens[i]);
        if (!bs)
            continue;
        for (corvid_list *l = bs->barriers.next; l != &bs->barriers; l = l->next) {
            PointerBarrierClient *c = BarrierOf(l);
            if (GetBarrierDevice(c, deviceid))
                continue;
            PointerBarrierDevice *pbd = AllocBarrierDevice(deviceid);
            // Without a record the barrier does not stop this master.
            if (pbd)
                corvid_list_add(&pbd->entry, &c->per_device);
        }
    }
}

void XIBarrierRemoveMasterDevice(ClientPtr, int deviceid)
{
    DeviceIntPtr dev = nullptr;
    if (dixLookupDevice(&dev, deviceid, serverClient, ACCESS_SEND) != Success)
        return;
    Time now = GetTimeInMillis();
    for (int i = 0; i < screenInfo.numScreens; i++) {
        BarrierScreen *bs = GetBarrierScreen(screenInfo.screens[i]);
        if (!bs)
            continue;
        for (corvid_list *l = bs->barriers.next; l != &bs->barriers; l = l->next) {
            PointerBarrierClient *c = BarrierOf(l);
            PointerBarrierDevice *pbd = GetBarrierDevice(c, deviceid);
            if (!pbd)
                continue;
            if (pbd->hit) {
                InternalEvent ev;
                InitReleasedLeave(&ev, c, pbd, deviceid, now);
                mieqEnqueue(dev, &ev);
            }
            corvid_list_del(&pbd->entry);
            free(pbd);
        }
    }
}

// ---- constraint of pointer moves -------------------------------------------------------------

void input_constrain_cursor(DeviceIntPtr dev, ScreenPtr screen, int current_x, int current_y,
                            int dest_x, int dest_y, int *out_x, int *out_y, int *nevents,
                            InternalEvent *events)
{
    int x = dest_x, y = dest_y;
    int count = 0;
    BarrierScreen *bs = screen ? GetBarrierScreen(screen) : nullptr;
    DeviceIntPtr master = nullptr;
    if (bs && !corvid_list_is_empty(&bs->barriers) && !IsFloating(dev))
        master = GetMaster(dev, PICK_MASTER_PTR);
    if (!master) {
        *out_x = x;
        *out_y = y;
        if (nevents)
            *nevents = 0;
        return;
    }
    const int room = (nevents && events) ? BarrierEventRoom() : 0;
    Time now = GetTimeInMillis();
    BarrierEvent proto{};
    proto.header = ET_Internal;
    proto.length = sizeof(BarrierEvent);
    proto.time = now;
    proto.deviceid = proto.sourceid = dev->id;
    proto.dx = dest_x - current_x;
    proto.dy = dest_y - current_y;
    proto.root = screen->root ? screen->root->drawable.id : None;

    unsigned dir = MoveDirection(current_x, current_y, x, y);
    while (dir) {
        PointerBarrierClient *nearest = nullptr;
        PointerBarrierDevice *nearestDev = nullptr;
        double minDistance = 2147483647.0;
        for (corvid_list *l = bs->barriers.next; l != &bs->barriers; l = l->next) {
            PointerBarrierClient *c = BarrierOf(l);
            PointerBarrierDevice *pbd = GetBarrierDevice(c, master->id);
            if (!pbd || pbd->seen || !BarrierIsBlockingDirection(&c->barrier, dir) ||
                !BarrierAppliesTo(c, master))
                continue;
            double distance;
            if (BarrierIsBlocking(&c->barrier, current_x, current_y, x, y, &distance) &&
                distance < minDistance) {
                minDistance = distance;
                nearest = c;
                nearestDev = pbd;
            }
        }
        if (!nearest)
            break;
        bool wasHit = nearestDev->hit;
        nearestDev->seen = TRUE;
        nearestDev->hit = TRUE;
        if (nearestDev->barrier_event_id == nearestDev->release_event_id)
            continue;
        BarrierClampToBarrier(&nearest->barrier, dir, &x, &y);
        if (IsVertical(&nearest->barrier)) {
            dir &= ~(unsigned)(BarrierNegativeX | BarrierPositiveX);
            current_x = x;
        } else {
            dir &= ~(unsigned)(BarrierNegativeY | BarrierPositiveY);
            current_y = y;
        }
        if (count < room) {
            BarrierEvent *e = &events[count++].barrier_event;
            *e = proto;
            e->type = ET_BarrierHit;
            e->flags = 0;
            e->event_id = nearestDev->barrier_event_id;
            e->barrierid = (int)nearest->id;
            e->dt = wasHit ? (int16_t)(now - nearestDev->last_timestamp) : 0;
            e->window = nearest->window;
        }
        nearestDev->last_timestamp = now;
    }

    for (corvid_list *l = bs->barriers.next; l != &bs->barriers; l = l->next) {
        PointerBarrierClient *c = BarrierOf(l);
        PointerBarrierDevice *pbd = GetBarrierDevice(c, master->id);
        if (!pbd)
            continue;
        pbd->seen = FALSE;
        if (!pbd->hit || BarrierInsideHitBox(&c->barrier, x, y))
            continue;
        // Without room for its event the leave waits for a later move.
        if (room && count >= room)
            continue;
        pbd->hit = FALSE;
        if (room) {
            BarrierEvent *e = &events[count++].barrier_event;
            *e = proto;
            e->type = ET_BarrierLeave;
            e->flags =
                pbd->barrier_event_id == pbd->release_event_id ? XIBarrierPointerReleased : 0;
            e->event_id = pbd->barrier_event_id;
            e->barrierid = (int)c->id;
            e->dt = (int16_t)(now - pbd->last_timestamp);
            e->window = c->window;
        }
        pbd->last_timestamp = now;
        pbd->barrier_event_id++;
    }

    *out_x = x;
    *out_y = y;
    if (nevents)
        *nevents = count;
}

// ---- delivery --------------------------------------------------------------------------------

void ProcessBarrierEvent(InternalEvent *e, DeviceIntPtr dev)
{
    if (!IsMaster(dev))
        return;
    BarrierEvent *be = &e->barrier_event;
    WindowPtr pWin;
    if (dixLookupWindow(&pWin, be->window, serverClient, ACCESS_READ) != Success)
        return;
    GrabPtr grab = dev->deviceGrab.grab;
    if (grab)
        be->flags |= XIBarrierDeviceIsGrabbed;
    xEvent *ev = nullptr;
    int rc = EventToXI2(e, &ev);
    if (rc != Success) {
        ErrorF("[Xi] event conversion from %s failed with code %d\n", "ProcessBarrierEvent", rc);
        return;
    }
    if (grab && CLIENT_ID(be->barrierid) == CLIENT_ID(grab->resource) &&
        grab->window->drawable.id == be->window) {
        DeliverGrabbedEvent(e, dev, FALSE);
    } else {
        DeliverEventsToWindow(dev, pWin, ev, 1, GetEventFilter(dev, ev), nullptr);
    }
    free(ev);
}

// ---- requests --------------------------------------------------------------------------------

int XICreatePointerBarrier(ClientPtr client, xXFixesCreatePointerBarrierReq *stuff)
{
    // Neither vertical nor horizontal, or both (a point); a line at a
    // negative position.
    bool vertical = stuff->x1 == stuff->x2, horizontal = stuff->y1 == stuff->y2;
    if (vertical == horizontal || (horizontal && stuff->y1 < 0) || (vertical && stuff->x1 < 0))
        return BadValue;

    const int nd = stuff->num_devices;
    size_t size = sizeof(PointerBarrierClient) + (size_t)nd * sizeof(int);
    auto *c = static_cast<PointerBarrierClient *>(calloc(1, size));
    if (!c)
        return BadAlloc;
    corvid_list_init(&c->entry);
    corvid_list_init(&c->per_device);
    auto fail = [c](int rc) {
        FreeBarrierDevices(c);
        free(c);
        return rc;
    };

    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_READ);
    if (rc != Success) {
        client->errorValue = stuff->window;
        return fail(rc);
    }
    const auto *ids = reinterpret_cast<const CARD16 *>(stuff + 1);
    c->device_ids = nd ? reinterpret_cast<int *>(c + 1) : nullptr;
    for (int i = 0; i < nd; i++) {
        int id = ids[i];
        DeviceIntPtr dev;
        rc = dixLookupDevice(&dev, id, client, ACCESS_READ);
        if (rc != Success) {
            client->errorValue = (CARD32)id;
            return fail(rc);
        }
        if (!IsMaster(dev)) {
            client->errorValue = (CARD32)id;
            return fail(BadDevice);
        }
        c->device_ids[i] = id;
    }
    c->num_devices = nd;

    // Disabled masters get their records too: they may be enabled later.
    for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices}) {
        for (DeviceIntPtr dev = list; dev; dev = dev->next) {
            if (!IsMaster(dev) || !IsPointerDevice(dev))
                continue;
            PointerBarrierDevice *pbd = AllocBarrierDevice(dev->id);
            if (!pbd)
                return fail(BadAlloc);
            corvid_list_add(&pbd->entry, &c->per_device);
        }
    }

    // A barrier window's resource, once per window, frees its barriers
    // when the window goes.
    void *tracked = nullptr;
    if (dixLookupResourceByType(&tracked, pWin->drawable.id, BarrierWindowType, serverClient,
                                ACCESS_READ) != Success &&
        !AddResource(pWin->drawable.id, BarrierWindowType, pWin))
        return fail(BadAlloc);

    c->id = stuff->barrier;
    c->screen = pWin->drawable.pScreen;
    c->window = stuff->window;
    PointerBarrier *b = &c->barrier;
    b->x1 = stuff->x1;
    b->x2 = stuff->x2;
    b->y1 = stuff->y1;
    b->y2 = stuff->y2;
    if (b->x1 >= 0 && b->x2 >= 0 && b->x1 > b->x2)
        std::swap(b->x1, b->x2);
    if (b->y1 >= 0 && b->y2 >= 0 && b->y1 > b->y2)
        std::swap(b->y1, b->y2);
    b->directions = stuff->directions & 0x0f;
    if (horizontal)
        b->directions &= ~(CARD32)(BarrierPositiveX | BarrierNegativeX);
    if (vertical)
        b->directions &= ~(CARD32)(BarrierPositiveY | BarrierNegativeY);

    BarrierScreen *bs = GetBarrierScreen(c->screen);
    if (!bs)
        return fail(BadAlloc);
    corvid_list_add(&c->entry, &bs->barriers);
    // On failure the resource layer frees the barrier through its delete
    // function.
    if (!AddResource(c->id, PointerBarrierType, &c->barrier))
        return BadAlloc;
    return Success;
}

int XIDestroyPointerBarrier(ClientPtr client, xXFixesDestroyPointerBarrierReq *stuff)
{
    void *b;
    int rc =
        dixLookupResourceByType(&b, stuff->barrier, PointerBarrierType, client, ACCESS_DESTROY);
    if (rc != Success) {
        client->errorValue = stuff->barrier;
        return rc;
    }
    if (CLIENT_ID(stuff->barrier) != client->index)
        return BadAccess;
    FreeResource(stuff->barrier, RT_NONE);
    return Success;
}

int ProcXIBarrierReleasePointer(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIBarrierReleasePointerReq>(client);
    if (!stuff)
        return BadLength;
    // Exactly the announced entries: a shorter request is never read past
    // its end.
    const uint64_t n = stuff->num_barriers;
    if (!RequestFixedSize<xXIBarrierReleasePointerReq>(client,
                                                       n * sizeof(xXIBarrierReleasePointerInfo)))
        return BadLength;
    const auto *info = reinterpret_cast<const xXIBarrierReleasePointerInfo *>(stuff + 1);
    for (uint64_t i = 0; i < n; i++) {
        DeviceIntPtr dev;
        int rc = dixLookupDevice(&dev, info[i].deviceid, client, ACCESS_READ);
        if (rc != Success) {
            client->errorValue = info[i].deviceid;
            return rc;
        }
        void *b;
        rc = dixLookupResourceByType(&b, info[i].barrier, PointerBarrierType, client, ACCESS_READ);
        if (rc != Success) {
            client->errorValue = info[i].barrier;
            return rc;
        }
        if (CLIENT_ID(info[i].barrier) != client->index)
            return BadAccess;
        // A device without a record in the barrier (not a master pointer)
        // changes nothing.
        PointerBarrierDevice *pbd =
            GetBarrierDevice(ClientOfBarrier(static_cast<PointerBarrier *>(b)), dev->id);
        if (pbd && (int)info[i].eventid == pbd->barrier_event_id)
            pbd->release_event_id = pbd->barrier_event_id;
    }
    return Success;
}

int SProcXIBarrierReleasePointer(ClientPtr client)
{
    auto *stuff = static_cast<xXIBarrierReleasePointerReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIBarrierReleasePointerReq>(client))
        return BadLength;
    stuff->num_barriers = ByteSwap32(stuff->num_barriers);
    const uint64_t n = stuff->num_barriers;
    if (!RequestFixedSize<xXIBarrierReleasePointerReq>(client,
                                                       n * sizeof(xXIBarrierReleasePointerInfo)))
        return BadLength;
    auto *info = reinterpret_cast<xXIBarrierReleasePointerInfo *>(stuff + 1);
    for (uint64_t i = 0; i < n; i++) {
        info[i].deviceid = ByteSwap16(info[i].deviceid);
        info[i].barrier = ByteSwap32(info[i].barrier);
        info[i].eventid = ByteSwap32(info[i].eventid);
    }
    return ProcXIBarrierReleasePointer(client);
}
