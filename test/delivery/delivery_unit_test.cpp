// Device events through processing and delivery, in process: implicit
// grabs, passive button grabs with release, AllowEvents ReplayPointer and
// motion hints. Clients are records without connections; the event
// callback records what each would receive.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "dixevents.h"
#include "grabs.h"
#include "resource.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class DeliveryTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        for (int i = 1; i <= 2; i++) {
            SetUpTestClient(recs_[i], i);
        }
        currentMaxClients = 3;
        ASSERT_TRUE(InitClientResources(&recs_[1]));
        ASSERT_TRUE(InitClientResources(&recs_[2]));
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
        xptr_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(xptr_, nullptr);
        events_ = InitEventList(GetMaximumEventsNum());
        root_ = screenInfo.screens[0]->root;
    }

    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        FreeEventList(events_, GetMaximumEventsNum());
        FreeClientResources(&recs_[1]);
        FreeClientResources(&recs_[2]);
        clients[1] = clients[2] = nullptr;
        currentMaxClients = 1;
        InputFixture::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<DeliveryTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++)
            self->got_[info->client->index].push_back(info->events[i]);
    }

    WindowPtr Make(int client, WindowPtr parent, int x, int y, int w, int h, Mask mask)
    {
        XID id = ((XID)client << CLIENTOFFSET) | (XID)(++next_);
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, 0, InputOutput, 0,
                                      nullptr, 0, &recs_[client], 0, &error);
        EXPECT_EQ(error, Success);
        EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        EXPECT_EQ(EventSelectForWindow(pWin, &recs_[client], mask), Success);
        MapWindow(pWin, &recs_[client]);
        return pWin;
    }

    void Button(int type, int button)
    {
        int n = GetPointerEvents(events_, xptr_, type, button, 0, nullptr);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(xptr_, &events_[i], nullptr);
    }

    void Move(int dx)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set(&mask, 0, dx);
        int n = GetPointerEvents(events_, xptr_, ET_Motion, 0, EVGEN_RELATIVE, &mask);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(xptr_, &events_[i], nullptr);
    }

    std::vector<int> Types(int client)
    {
        std::vector<int> t;
        for (const xEvent &e : got_[client])
            t.push_back(e.u.u.type);
        got_[client].clear();
        return t;
    }

    GrabPtr PassiveButton(int client, int button, int pointerMode)
    {
        GrabParameters param{};
        param.grabtype = CORE;
        param.this_device_mode = GrabModeAsync;
        param.other_devices_mode = (unsigned)pointerMode;
        param.modifiers = AnyModifier;
        GrabMask mask;
        mask.core = ButtonPressMask | ButtonReleaseMask;
        return CreateGrab(client, inputInfo.pointer, inputInfo.keyboard, root_, CORE, &mask, &param,
                          ButtonPress, (KeyCode)button, nullptr, nullptr);
    }

    ClientRec recs_[3];
    std::map<int, std::vector<xEvent>> got_;
    DeviceIntPtr xptr_ = nullptr;
    InternalEvent *events_ = nullptr;
    WindowPtr root_ = nullptr;
    int next_ = 0;
};

TEST_F(DeliveryTest, PressActivatesAnImplicitGrabThatTheReleaseEnds)
{
    Make(1, root_, 0, 0, 64, 32, ButtonPressMask | ButtonReleaseMask | OwnerGrabButtonMask);
    got_.clear();
    Button(ET_ButtonPress, 1);
    EXPECT_EQ(Types(1), std::vector<int>{ButtonPress});
    GrabPtr grab = inputInfo.pointer->deviceGrab.grab;
    ASSERT_NE(grab, nullptr);
    EXPECT_TRUE(inputInfo.pointer->deviceGrab.implicitGrab);
    EXPECT_TRUE(grab->ownerEvents);
    EXPECT_EQ(CLIENT_ID(grab->resource), 1u);
    Button(ET_ButtonRelease, 1);
    EXPECT_EQ(Types(1), std::vector<int>{ButtonRelease});
    EXPECT_EQ(inputInfo.pointer->deviceGrab.grab, nullptr);
}

TEST_F(DeliveryTest, PassiveButtonGrabActivatesOnPressAndEndsOnRelease)
{
    Make(1, root_, 0, 0, 64, 32, ButtonPressMask | ButtonReleaseMask);
    ASSERT_EQ(AddPassiveGrabToList(&recs_[2], PassiveButton(2, 1, GrabModeAsync)), Success);
    got_.clear();
    Button(ET_ButtonPress, 1);
    EXPECT_EQ(Types(2), std::vector<int>{ButtonPress});
    EXPECT_TRUE(Types(1).empty());
    ASSERT_NE(inputInfo.pointer->deviceGrab.grab, nullptr);
    EXPECT_TRUE(inputInfo.pointer->deviceGrab.fromPassiveGrab);
    Button(ET_ButtonRelease, 1);
    EXPECT_EQ(Types(2), std::vector<int>{ButtonRelease});
    EXPECT_EQ(inputInfo.pointer->deviceGrab.grab, nullptr);
    // A press of another button is not grabbed.
    Button(ET_ButtonPress, 3);
    EXPECT_EQ(Types(1), std::vector<int>{ButtonPress});
    EXPECT_TRUE(Types(2).empty());
    Button(ET_ButtonRelease, 3);
}

TEST_F(DeliveryTest, ReplayPointerSendsTheFrozenPressToTheNextClient)
{
    Make(1, root_, 0, 0, 64, 32, ButtonPressMask | ButtonReleaseMask);
    ASSERT_EQ(AddPassiveGrabToList(&recs_[2], PassiveButton(2, 1, GrabModeSync)), Success);
    got_.clear();
    Button(ET_ButtonPress, 1);
    EXPECT_EQ(Types(2), std::vector<int>{ButtonPress});
    EXPECT_TRUE(Types(1).empty());
    EXPECT_EQ(inputInfo.pointer->deviceGrab.sync.state, GRAB_SYNC_FROZEN_WITH_EVENT);
    UpdateCurrentTime();
    AllowSome(&recs_[2], currentTime, inputInfo.pointer, GRAB_SYNC_NONE);
    EXPECT_EQ(Types(1), std::vector<int>{ButtonPress});
    // The replayed press made client 1's implicit grab.
    ASSERT_NE(inputInfo.pointer->deviceGrab.grab, nullptr);
    EXPECT_EQ(CLIENT_ID(inputInfo.pointer->deviceGrab.grab->resource), 1u);
    Button(ET_ButtonRelease, 1);
    EXPECT_EQ(Types(1), std::vector<int>{ButtonRelease});
}

TEST_F(DeliveryTest, MotionHintSendsOneHintUntilCleared)
{
    WindowPtr w = Make(1, root_, 0, 0, 64, 32, PointerMotionMask | PointerMotionHintMask);
    got_.clear();
    Move(1);
    Move(1);
    ASSERT_EQ(got_[1].size(), 1u);
    EXPECT_EQ(got_[1][0].u.u.type, MotionNotify);
    EXPECT_EQ(got_[1][0].u.u.detail, NotifyHint);
    EXPECT_EQ(got_[1][0].u.keyButtonPointer.event, w->drawable.id);
    got_.clear();
    // Selecting the hint anew clears the hint window: the next motion goes out.
    ASSERT_EQ(EventSelectForWindow(w, &recs_[1], PointerMotionMask), Success);
    ASSERT_EQ(EventSelectForWindow(w, &recs_[1], PointerMotionMask | PointerMotionHintMask),
              Success);
    Move(1);
    EXPECT_EQ(Types(1), std::vector<int>{MotionNotify});
}

// A key press's repeat flag rides in its sequence field until the event is
// written. Every client, in either byte order and whatever its place in the
// delivery, reads the flag as generated: a release before a repeated press,
// none before a first press; each gets its own sequence number.
TEST_F(DeliveryTest, RepeatFlagIsReadAsGeneratedForEveryClient)
{
    struct Case {
        bool repeat, firstSwapped;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.repeat ? "repeat" : "first press");
        SCOPED_TRACE(k.firstSwapped ? "swapped client first" : "native client first");
        WireClient first(k.firstSwapped), second(!k.firstSwapped);
        second.client()->sequence = 0x0042;
        xEvent ev{};
        ev.u.u.type = KeyPress;
        ev.u.u.detail = 38;
        ev.u.u.sequenceNumber = k.repeat ? 1 : 0;
        for (WireClient *w : {&first, &second}) {
            EXPECT_EQ(
                TryClientEvents(w->client(), nullptr, &ev, 1, KeyPressMask, KeyPressMask, nullptr),
                1);
            std::vector<uint8_t> got = w->Received();
            ASSERT_EQ(got.size(), k.repeat ? 64u : 32u);
            const size_t press = k.repeat ? 32 : 0;
            if (k.repeat) {
                EXPECT_EQ(got[0], KeyRelease);
            }
            EXPECT_EQ(got[press], KeyPress);
            EXPECT_EQ(got[press + 1], 38);
            constexpr bool hostMsb = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
            const bool msb = w->client()->swapped ? !hostMsb : hostMsb;
            const unsigned seq = msb ? (got[press + 2] << 8 | got[press + 3])
                                     : (got[press + 2] | got[press + 3] << 8);
            EXPECT_EQ(seq, w->client()->sequence);
        }
        EXPECT_EQ(ev.u.u.sequenceNumber, k.repeat ? 1 : 0);
    }
}

}  // namespace
}  // namespace tarn::test
