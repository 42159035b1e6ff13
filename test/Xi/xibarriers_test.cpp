// Pointer barriers in process: the checks of barrier creation, where
// relative moves of the XTEST pointer stop, the hit and leave events a
// client gets, releasing the pointer through a barrier (both byte orders),
// barriers going with their client, window or destruction, and the records
// of masters made and removed by hierarchy changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "../input/input_fixture.h"
#include "Xi/exevents.h"
#include "Xi/xibarriers.h"
#include "Xi/xidispatch.h"
#include "Xi/xiext.h"
#include "byteorder.h"
#include "dixevents.h"
#include "exglobals.h"
#include "extinit.h"
#include "extnsionst.h"
#include "resource.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class BarrierTest : public InputFixture {
  protected:
    std::vector<std::pair<int, int>> ScreenSizes() override { return {{640, 480}}; }

    void SetUp() override
    {
        InputFixture::SetUp();
        xptr_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(xptr_, nullptr);
        events_ = InitEventList(GetMaximumEventsNum());
        CloseDownExtensions();
        SetUpTestClient(rec_, 1);
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(&rec_));
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        ASSERT_NE(PointerBarrierType, 0u);
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
        root_ = screenInfo.screens[0]->root;
        unsigned char mask[4] = {};
        for (int t : {XI_BarrierHit, XI_BarrierLeave})
            mask[t >> 3] |= (unsigned char)(1 << (t & 7));
        ASSERT_EQ(XISetEventMask(inputInfo.all_master_devices, root_, &rec_, sizeof(mask), mask),
                  Success);
    }
    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        FreeClientResources(&rec_);
        mieqProcessInputEvents();
        clients[1] = nullptr;
        currentMaxClients = 1;
        CloseDownExtensions();
        FreeEventList(events_, GetMaximumEventsNum());
        InputFixture::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<BarrierTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        if (info->count < 1 || info->events[0].u.u.type != GenericEvent)
            return;
        xXIGenericDeviceEvent g;
        memcpy(&g, &info->events[0], sizeof(g));
        if (g.evtype != XI_BarrierHit && g.evtype != XI_BarrierLeave)
            return;
        xXIBarrierEvent b;
        memcpy(&b, &info->events[0], sizeof(b));
        self->got_.push_back(b);
    }

    // Creates a barrier for client (rec_ by default) as XFIXES would.
    int Create(XID id, int x1, int y1, int x2, int y2, CARD32 dirs, std::vector<CARD16> devs = {},
               Window win = 0, ClientPtr client = nullptr)
    {
        std::vector<uint8_t> buf(sizeof(xXFixesCreatePointerBarrierReq) + 2 * devs.size() + 4);
        auto *r = reinterpret_cast<xXFixesCreatePointerBarrierReq *>(buf.data());
        r->barrier = id;
        r->window = win ? win : root_->drawable.id;
        r->x1 = (INT16)x1;
        r->y1 = (INT16)y1;
        r->x2 = (INT16)x2;
        r->y2 = (INT16)y2;
        r->directions = dirs;
        r->num_devices = (CARD16)devs.size();
        if (!devs.empty())
            memcpy(r + 1, devs.data(), 2 * devs.size());
        return XICreatePointerBarrier(client ? client : &rec_, r);
    }
    int Destroy(XID id, ClientPtr client = nullptr)
    {
        xXFixesDestroyPointerBarrierReq r{};
        r.barrier = id;
        return XIDestroyPointerBarrier(client ? client : &rec_, &r);
    }
    static bool Exists(XID id)
    {
        void *v;
        return dixLookupResourceByType(&v, id, PointerBarrierType, serverClient, ACCESS_READ) ==
               Success;
    }

    struct Entry {
        int deviceid;
        XID barrier;
        uint32_t eventid;
    };
    // XIBarrierReleasePointer from rec_, in the client's byte order or swapped.
    int Release(std::vector<Entry> entries, bool swapped = false)
    {
        size_t size = sizeof(xXIBarrierReleasePointerReq) +
                      entries.size() * sizeof(xXIBarrierReleasePointerInfo);
        req_.assign(size, 0);
        auto *r = reinterpret_cast<xXIBarrierReleasePointerReq *>(req_.data());
        r->reqType = (uint8_t)IReqCode;
        r->ReqType = X_XIBarrierReleasePointer;
        r->length = SwapIf16(swapped, (uint16_t)(size / 4));
        r->num_barriers = SwapIf32(swapped, (uint32_t)entries.size());
        auto *info = reinterpret_cast<xXIBarrierReleasePointerInfo *>(r + 1);
        for (size_t i = 0; i < entries.size(); i++) {
            info[i].deviceid = SwapIf16(swapped, (uint16_t)entries[i].deviceid);
            info[i].barrier = SwapIf32(swapped, entries[i].barrier);
            info[i].eventid = SwapIf32(swapped, entries[i].eventid);
        }
        rec_.requestBuffer = req_.data();
        rec_.req_len = (unsigned)(size / 4);
        rec_.swapped = swapped;
        int rc = swapped ? SProcXIBarrierReleasePointer(&rec_) : ProcXIBarrierReleasePointer(&rec_);
        rec_.swapped = FALSE;
        return rc;
    }

    void Process(int n)
    {
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(xptr_, &events_[i], nullptr);
    }
    void Move(int dx, int dy)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, dx);
        valuator_mask_set(&mask, 1, dy);
        Process(GetPointerEvents(events_, xptr_, ET_Motion, 0, EVGEN_RELATIVE, &mask));
    }
    // An absolute move, which no barrier constrains.
    void Warp(int x, int y)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, x);
        valuator_mask_set(&mask, 1, y);
        Process(GetPointerEvents(events_, xptr_, ET_Motion, 0, EVGEN_ABSOLUTE | EVGEN_SCREEN_COORDS,
                                 &mask));
        ASSERT_EQ(Pos(), std::make_pair(x, y));
        got_.clear();
    }
    // Where the XTEST pointer's master (or dev) is.
    std::pair<int, int> Pos(DeviceIntPtr dev = nullptr) const
    {
        int x = -1, y = -1;
        miPointerGetPosition(dev ? dev : GetMaster(xptr_, PICK_MASTER_PTR), &x, &y);
        return {x, y};
    }
    // XIChangeHierarchy from rec_ adding the master pair "<name> pointer"
    // and "<name> keyboard" (a name of at most 8 bytes).
    int AddMaster(const char *name, bool enable)
    {
        std::vector<uint8_t> add(sizeof(xXIChangeHierarchyReq) + sizeof(xXIAddMasterInfo) + 8, 0);
        auto *req = reinterpret_cast<xXIChangeHierarchyReq *>(add.data());
        req->reqType = (uint8_t)IReqCode;
        req->ReqType = X_XIChangeHierarchy;
        req->length = (uint16_t)(add.size() / 4);
        req->num_changes = 1;
        auto *am = reinterpret_cast<xXIAddMasterInfo *>(req + 1);
        am->type = XIAddMaster;
        am->length = (uint16_t)((sizeof(xXIAddMasterInfo) + 8) / 4);
        am->name_len = (uint16_t)strlen(name);
        am->send_core = TRUE;
        am->enable = enable;
        memcpy(am + 1, name, strlen(name));
        rec_.requestBuffer = add.data();
        rec_.req_len = (unsigned)(add.size() / 4);
        return ProcXIChangeHierarchy(&rec_);
    }

    XID Id(int n) const { return rec_.clientAsMask | (XID)n; }

    DeviceIntPtr xptr_ = nullptr;
    InternalEvent *events_ = nullptr;
    ClientRec rec_;
    WindowPtr root_ = nullptr;
    std::vector<xXIBarrierEvent> got_;
    std::vector<uint8_t> req_;
};

TEST_F(BarrierTest, CreateRefusesBadGeometryWindowsAndDevices)
{
    const Window bogus = 0x1fffff;
    const int slave = xptr_->id;
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        std::vector<CARD16> devs;
        Window win;
        int rc;
        CARD32 value;  // checked when not ~0
    } cases[] = {
        {"a point", 100, 100, 100, 100, {}, 0, BadValue, ~0u},
        {"neither vertical nor horizontal", 0, 0, 10, 10, {}, 0, BadValue, ~0u},
        {"vertical at a negative x", -1, 0, -1, 100, {}, 0, BadValue, ~0u},
        {"horizontal at a negative y", 0, -5, 100, -5, {}, 0, BadValue, ~0u},
        {"unknown window", 100, 0, 100, 50, {}, bogus, BadWindow, bogus},
        {"unknown device", 100, 0, 100, 50, {77}, 0, BadDevice, 77},
        {"a slave device", 100, 0, 100, 50, {(CARD16)slave}, 0, BadDevice, (CARD32)slave},
        {"a bad device after a good one", 100, 0, 100, 50, {2, 77}, 0, BadDevice, 77},
        {"a ray", 100, -1, 100, 50, {}, 0, Success, ~0u},
        {"the all-masters id is no master",
         100,
         0,
         100,
         50,
         {XIAllMasterDevices},
         0,
         BadDevice,
         XIAllMasterDevices},
        {"for the core pointer", 0, 300, 639, 300, {2}, 0, Success, ~0u},
    };
    int n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec_.errorValue = 0;
        XID id = Id(n++);
        EXPECT_EQ(Create(id, c.x1, c.y1, c.x2, c.y2, 0, c.devs, c.win), c.rc);
        if (c.value != ~0u) {
            EXPECT_EQ(rec_.errorValue, c.value);
        }
        EXPECT_EQ(Exists(id), c.rc == Success);
    }
}

// Where a move stops and how many hit events it makes, one barrier a case.
TEST_F(BarrierTest, MovesStopAtBlockingBarriers)
{
    const CARD32 PX = BarrierPositiveX, NX = BarrierNegativeX;
    const struct {
        const char *what;
        int x1, y1, x2, y2;
        CARD32 dirs;
        int sx, sy, dx, dy, ex, ey, hits;
    } cases[] = {
        {"rightward onto a wall", 100, 0, 100, 479, 0, 90, 50, 30, 0, 99, 50, 1},
        {"starting on the wall", 100, 0, 100, 479, 0, 100, 50, 30, 0, 130, 50, 0},
        {"leftward onto a wall", 100, 0, 100, 479, 0, 110, 50, -30, 0, 100, 50, 1},
        {"rightward through a right-allowing wall", 100, 0, 100, 479, PX, 90, 50, 30, 0, 120, 50,
         0},
        {"leftward onto a right-allowing wall", 100, 0, 100, 479, PX, 110, 50, -30, 0, 100, 50, 1},
        {"leftward through a left-allowing wall", 100, 0, 100, 479, NX, 110, 50, -30, 0, 80, 50, 0},
        {"downward onto a floor", 0, 200, 639, 200, 0, 50, 190, 0, 30, 50, 199, 1},
        {"a floor keeps no X directions", 0, 200, 639, 200, PX | NX, 50, 190, 0, 30, 50, 199, 1},
        {"past the end of the wall", 100, 0, 100, 40, 0, 90, 50, 30, 0, 120, 50, 0},
        {"a ray downward from 60", 100, 60, 100, -1, 0, 90, 300, 30, 0, 99, 300, 1},
        {"a ray misses above its end", 100, 60, 100, -1, 0, 90, 50, 30, 0, 120, 50, 0},
        {"a diagonal move keeps its Y", 100, 0, 100, 479, 0, 90, 50, 20, 10, 99, 60, 1},
        {"a wall with swapped ends", 100, 479, 100, 0, 0, 90, 50, 30, 0, 99, 50, 1},
    };
    int n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XID id = Id(n++);
        Warp(c.sx, c.sy);
        ASSERT_EQ(Create(id, c.x1, c.y1, c.x2, c.y2, c.dirs), Success);
        Move(c.dx, c.dy);
        EXPECT_EQ(Pos(), std::make_pair(c.ex, c.ey));
        int hits = 0;
        for (const auto &e : got_)
            if (e.evtype == XI_BarrierHit) {
                hits++;
                EXPECT_EQ(e.barrier, id);
            }
        EXPECT_EQ(hits, c.hits);
        EXPECT_EQ(Destroy(id), Success);
        mieqProcessInputEvents();
        got_.clear();
    }
}

TEST_F(BarrierTest, HitReleaseAndLeaveEvents)
{
    const XID id = Id(1);
    const int master = inputInfo.pointer->id;
    Warp(400, 240);
    // A wall at 500 that blocks rightward motion.
    ASSERT_EQ(Create(id, 500, 0, 500, 479, BarrierNegativeX), Success);
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 240));
    ASSERT_EQ(got_.size(), 1u);
    const xXIBarrierEvent &h = got_[0];
    EXPECT_EQ(h.evtype, XI_BarrierHit);
    EXPECT_EQ(h.deviceid, master);
    EXPECT_EQ(h.sourceid, xptr_->id);
    EXPECT_EQ(h.barrier, id);
    EXPECT_EQ(h.eventid, 1u);
    EXPECT_EQ(h.dtime, 0u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.root, root_->drawable.id);
    EXPECT_EQ(h.event, root_->drawable.id);
    EXPECT_EQ(h.root_x, (FP1616)(499 << 16));
    EXPECT_EQ(h.root_y, (FP1616)(240 << 16));
    EXPECT_EQ(h.dx.integral, 200);
    EXPECT_EQ(h.dy.integral, 0);
    got_.clear();

    // Pressing on: the same event id. A stale release changes nothing.
    Move(30, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 240));
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].eventid, 1u);
    got_.clear();
    EXPECT_EQ(Release({{master, id, 2}}), Success);
    Move(30, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 240));
    got_.clear();

    // Released (swapped request): the pointer passes, and leaving the hit
    // box says it was released.
    EXPECT_EQ(Release({{master, id, 1}}, true), Success);
    Move(100, 0);
    EXPECT_EQ(Pos(), std::make_pair(599, 240));
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].evtype, XI_BarrierLeave);
    EXPECT_EQ(got_[0].eventid, 1u);
    EXPECT_EQ(got_[0].flags, (CARD32)XIBarrierPointerReleased);
    got_.clear();

    // Back through (leftward is allowed), then the wall blocks again with
    // a new event id; moving off the wall leaves without the release flag.
    Move(-150, 0);
    EXPECT_EQ(Pos(), std::make_pair(449, 240));
    EXPECT_TRUE(got_.empty());
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(499, 240));
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].evtype, XI_BarrierHit);
    EXPECT_EQ(got_[0].eventid, 2u);
    EXPECT_EQ(got_[0].dtime, 0u);
    got_.clear();
    Move(-1, 0);  // still inside the hit box
    EXPECT_TRUE(got_.empty());
    Move(-10, 0);
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].evtype, XI_BarrierLeave);
    EXPECT_EQ(got_[0].eventid, 2u);
    EXPECT_EQ(got_[0].flags, 0u);
}

TEST_F(BarrierTest, ReleaseChecksEntriesInOrder)
{
    const XID id = Id(1);
    const int master = inputInfo.pointer->id;
    ASSERT_EQ(Create(id, 500, 0, 500, 479, BarrierNegativeX), Success);
    XID other = FakeClientID(0);
    ASSERT_EQ(Create(other, 300, 0, 300, 479, 0, {}, 0, serverClient), Success);
    Warp(400, 240);
    Move(200, 0);
    ASSERT_EQ(Pos(), std::make_pair(499, 240));

    const struct {
        const char *what;
        std::vector<Entry> entries;
        int rc;
        CARD32 value;
    } cases[] = {
        {"unknown device", {{77, id, 1}}, BadDevice, 77},
        {"unknown barrier", {{master, Id(9), 1}}, BadValue, (CARD32)Id(9)},
        {"another client's barrier", {{master, other, 1}}, BadAccess, ~0u},
        // The first entry stays applied when a later one fails.
        {"good then bad", {{master, id, 1}, {77, id, 1}}, BadDevice, 77},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec_.errorValue = 0;
        EXPECT_EQ(Release(c.entries), c.rc);
        if (c.value != ~0u) {
            EXPECT_EQ(rec_.errorValue, c.value);
        }
    }
    Move(50, 0);
    EXPECT_EQ(Pos(), std::make_pair(549, 240));

    // A slave has no record in the barrier: nothing changes.
    EXPECT_EQ(Release({{xptr_->id, id, 2}}), Success);
    EXPECT_EQ(Destroy(other, serverClient), Success);
}

TEST_F(BarrierTest, NearestBarrierFirstAndCorners)
{
    Warp(90, 50);
    // Two walls at the same place: the one made last clamps.
    ASSERT_EQ(Create(Id(1), 100, 0, 100, 479, 0), Success);
    ASSERT_EQ(Create(Id(2), 100, 0, 100, 479, 0), Success);
    Move(30, 0);
    EXPECT_EQ(Pos(), std::make_pair(99, 50));
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].barrier, Id(2));
    ASSERT_EQ(Destroy(Id(1)), Success);
    ASSERT_EQ(Destroy(Id(2)), Success);
    mieqProcessInputEvents();

    // A corner: a diagonal move is clamped by the wall and the floor.
    Warp(90, 90);
    ASSERT_EQ(Create(Id(3), 100, 0, 100, 479, 0), Success);
    ASSERT_EQ(Create(Id(4), 0, 100, 639, 100, 0), Success);
    Move(30, 30);
    EXPECT_EQ(Pos(), std::make_pair(99, 99));
    ASSERT_EQ(got_.size(), 2u);
    EXPECT_EQ(got_[0].barrier, Id(4));
    EXPECT_EQ(got_[1].barrier, Id(3));
}

TEST_F(BarrierTest, BarriersGoWithDestroyTheirWindowAndTheirClient)
{
    const XID id = Id(1);
    Warp(400, 240);
    ASSERT_EQ(Create(id, 500, 0, 500, 479, 0), Success);
    Move(200, 0);
    ASSERT_EQ(Pos(), std::make_pair(499, 240));
    got_.clear();

    // Errors first: an unknown id, another client's barrier.
    rec_.errorValue = 0;
    EXPECT_EQ(Destroy(Id(9)), BadValue);
    EXPECT_EQ(rec_.errorValue, (CARD32)Id(9));
    XID other = FakeClientID(0);
    ASSERT_EQ(Create(other, 300, 0, 300, 479, 0, {}, 0, serverClient), Success);
    EXPECT_EQ(Destroy(other), BadAccess);
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(Destroy(other, serverClient), Success);

    // Destroying the barrier that holds the pointer: a released leave.
    EXPECT_EQ(Destroy(id), Success);
    EXPECT_FALSE(Exists(id));
    mieqProcessInputEvents();
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].evtype, XI_BarrierLeave);
    EXPECT_EQ(got_[0].flags, (CARD32)XIBarrierPointerReleased);
    EXPECT_EQ(got_[0].root_x, (FP1616)(499 << 16));
    got_.clear();
    Move(50, 0);
    EXPECT_EQ(Pos(), std::make_pair(549, 240));

    // A barrier on a window goes with the window.
    XID wid = Id(50);
    int error = -1;
    WindowPtr win =
        CreateWindow(wid, root_, 0, 0, 640, 480, 0, InputOutput, 0, nullptr, 0, &rec_, 0, &error);
    ASSERT_EQ(error, Success);
    ASSERT_TRUE(AddResource(wid, RESTYPE_WINDOW, win));
    ASSERT_EQ(Create(Id(2), 600, 0, 600, 479, 0, {}, wid), Success);
    ASSERT_EQ(Create(Id(3), 620, 0, 620, 479, 0, {}, wid), Success);
    FreeResource(wid, RT_NONE);
    EXPECT_FALSE(Exists(Id(2)));
    EXPECT_FALSE(Exists(Id(3)));
    Move(70, 0);
    EXPECT_EQ(Pos(), std::make_pair(619, 240));
    Warp(400, 240);

    // And barriers go with their client.
    ASSERT_EQ(Create(Id(4), 500, 0, 500, 479, 0), Success);
    FreeClientResources(&rec_);
    ASSERT_TRUE(InitClientResources(&rec_));
    EXPECT_FALSE(Exists(Id(4)));
    Move(200, 0);
    EXPECT_EQ(Pos(), std::make_pair(600, 240));
}

TEST_F(BarrierTest, MastersMadeAndRemovedByHierarchyChanges)
{
    const XID id = Id(1), coreOnly = Id(2);
    ASSERT_EQ(Create(id, 500, 0, 500, 479, 0), Success);
    ASSERT_EQ(Create(coreOnly, 300, 0, 300, 479, 0, {(CARD16)inputInfo.pointer->id}), Success);
    ASSERT_EQ(AddMaster("fence", TRUE), Success);
    DeviceIntPtr fence = FindDevice("fence pointer");
    ASSERT_NE(fence, nullptr);
    ASSERT_TRUE(IsMaster(fence));
    ASSERT_EQ(AttachDevice(serverClient, xptr_, fence), Success);

    // The new master is held by the barrier for all masters only.
    Warp(250, 240);
    Move(300, 0);
    EXPECT_EQ(Pos(fence), std::make_pair(499, 240));
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].deviceid, fence->id);
    EXPECT_EQ(got_[0].barrier, id);
    got_.clear();

    // Removing it while held: a released leave for it, then no record.
    const int fenceId = fence->id;
    std::vector<uint8_t> rm(sizeof(xXIChangeHierarchyReq) + sizeof(xXIRemoveMasterInfo), 0);
    auto *req = reinterpret_cast<xXIChangeHierarchyReq *>(rm.data());
    req->reqType = (uint8_t)IReqCode;
    req->ReqType = X_XIChangeHierarchy;
    req->length = (uint16_t)(rm.size() / 4);
    req->num_changes = 1;
    auto *r = reinterpret_cast<xXIRemoveMasterInfo *>(req + 1);
    r->type = XIRemoveMaster;
    r->length = (uint16_t)(sizeof(xXIRemoveMasterInfo) / 4);
    r->deviceid = (uint16_t)fenceId;
    r->return_mode = XIAttachToMaster;
    r->return_pointer = (uint16_t)inputInfo.pointer->id;
    r->return_keyboard = (uint16_t)inputInfo.keyboard->id;
    rec_.requestBuffer = rm.data();
    rec_.req_len = (unsigned)(rm.size() / 4);
    ASSERT_EQ(ProcXIChangeHierarchy(&rec_), Success);
    mieqProcessInputEvents();
    ASSERT_EQ(got_.size(), 1u);
    EXPECT_EQ(got_[0].evtype, XI_BarrierLeave);
    EXPECT_EQ(got_[0].deviceid, fenceId);
    EXPECT_EQ(got_[0].flags, (CARD32)XIBarrierPointerReleased);
    got_.clear();

    // The core pointer is back in charge of the XTEST pointer: both
    // barriers hold it.
    ASSERT_EQ(xptr_->master, inputInfo.pointer);
    Warp(250, 240);
    Move(300, 0);
    EXPECT_EQ(Pos(), std::make_pair(299, 240));
}

// Released barriers let the pointer through while counting as hit: one
// move across many of them leaves them all at once. Their leave events
// never overrun the move's event list; those without room come with the
// next moves.
TEST_F(BarrierTest, ManyLeavesAtOnceStayWithinTheEventList)
{
    const int n = GetMaximumEventsNum() + 20;
    const int master = inputInfo.pointer->id;
    std::vector<Entry> release;
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(Create(Id(i + 1), 200 + i, 0, 200 + i, 479, 0), Success);
        release.push_back({master, Id(i + 1), 1});
    }
    ASSERT_EQ(Release(release), Success);
    Warp(150, 240);
    Move(n + 100, 0);
    EXPECT_EQ(Pos(), std::make_pair(250 + n, 240));
    size_t first = got_.size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, (size_t)n);
    for (int i = 0; i < 5 && got_.size() < (size_t)n; i++)
        Move(1, 0);
    ASSERT_EQ(got_.size(), (size_t)n);
    std::vector<bool> seen(n + 1, false);
    for (const auto &e : got_) {
        EXPECT_EQ(e.evtype, XI_BarrierLeave);
        EXPECT_EQ(e.flags, (CARD32)XIBarrierPointerReleased);
        int k = (int)(e.barrier & 0xffff);
        ASSERT_GE(k, 1);
        ASSERT_LE(k, n);
        EXPECT_FALSE(seen[k]);
        seen[k] = true;
    }
}

TEST_F(BarrierTest, AMasterDisabledWhenTheBarrierIsMadeIsHeldOnceEnabled)
{
    ASSERT_EQ(AddMaster("idle", false), Success);
    DeviceIntPtr idle = FindDevice("idle pointer");
    ASSERT_NE(idle, nullptr);
    ASSERT_FALSE(idle->enabled);
    ASSERT_EQ(Create(Id(1), 500, 0, 500, 479, 0), Success);
    DeviceIntPtr idleKbd = FindDevice("idle keyboard");
    ASSERT_NE(idleKbd, nullptr);
    ASSERT_TRUE(EnableDevice(idle, TRUE));
    ASSERT_TRUE(EnableDevice(idleKbd, TRUE));
    ASSERT_EQ(AttachDevice(serverClient, xptr_, idle), Success);
    Warp(400, 240);
    Move(200, 0);
    EXPECT_EQ(Pos(idle), std::make_pair(499, 240));
    ASSERT_EQ(AttachDevice(serverClient, xptr_, inputInfo.pointer), Success);
}

}  // namespace
}  // namespace tarn::test
