// The input extension in process: event and error numbering from the
// registry's bases and their reset, the class table, the selection records
// on windows (exclusive masks, propagation, do-not-propagate lists and the
// records' lifecycle), the motion hint and implicit grab of XInput 1
// delivery, passive grab checks, and the event swappers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "byteorder.h"
#include "dixevents.h"
#include "extension.h"
#include "extinit.h"
#include "grabs.h"
#include "inpututils.h"
#include "resource.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xidispatch.h"
#include "xiext.h"

namespace tarn::test {
namespace {

class XIUnitTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        CloseDownExtensions();
        for (int i = 1; i <= 2; i++) {
            SetUpTestClient(recs_[i], i);
        }
        currentMaxClients = 3;
        ASSERT_TRUE(InitClientResources(&recs_[1]));
        ASSERT_TRUE(InitClientResources(&recs_[2]));
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        ptr_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(ptr_, nullptr);
        root_ = screenInfo.screens[0]->root;
    }

    void TearDown() override
    {
        for (int i : {1, 2})
            if (clients[i])
                FreeClientResources(&recs_[i]);
        clients[1] = clients[2] = nullptr;
        currentMaxClients = 1;
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    WindowPtr Make(int client, WindowPtr parent)
    {
        XID id = ((XID)client << CLIENTOFFSET) | (XID)(++next_);
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, 0, 0, 10, 10, 0, InputOutput, 0, nullptr, 0,
                                      &recs_[client], 0, &error);
        EXPECT_EQ(error, Success);
        EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        return pWin;
    }

    // A slave pointer of n axes.
    static DeviceIntPtr AddPointerOfAxes(const char *name, int n)
    {
        TestPointerProc::Reset();
        TestPointerProc::numAxes = n;
        DeviceIntPtr dev = AddTestPointer(name);
        TestPointerProc::Reset();
        return dev;
    }

    static InputClientsPtr EntryOf(WindowPtr win, int client)
    {
        OtherInputMasks *m = wOtherInputMasks(win);
        for (InputClientsPtr ic = m ? m->inputClients : nullptr; ic; ic = ic->next)
            if (CLIENT_ID(ic->resource) == client)
                return ic;
        return nullptr;
    }

    ClientRec recs_[3];
    int next_ = 0;
    DeviceIntPtr ptr_ = nullptr;
    WindowPtr root_ = nullptr;
};

TEST_F(XIUnitTest, EventsAndErrorsAreNumberedFromTheBases)
{
    ExtensionEntry *ext = CheckExtension("XInputExtension");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(IReqCode, ext->base);
    EXPECT_EQ(IEventBase, ext->eventBase);
    EXPECT_EQ(ext->eventLast - ext->eventBase, 17);
    EXPECT_EQ(ext->errorLast - ext->errorBase, 5);
    const int *events[] = {&DeviceValuator,       &DeviceKeyPress,       &DeviceKeyRelease,
                           &DeviceButtonPress,    &DeviceButtonRelease,  &DeviceMotionNotify,
                           &DeviceFocusIn,        &DeviceFocusOut,       &ProximityIn,
                           &ProximityOut,         &DeviceStateNotify,    &DeviceMappingNotify,
                           &ChangeDeviceNotify,   &DeviceKeyStateNotify, &DeviceButtonStateNotify,
                           &DevicePresenceNotify, &DevicePropertyNotify};
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(*events[i], ext->eventBase + i) << i;
    EXPECT_EQ(BadDevice, ext->errorBase);
    EXPECT_EQ(BadClass, ext->errorBase + 4);
    EXPECT_EQ(event_base[XIClassKey], ext->eventBase + 1);
    EXPECT_EQ(event_base[XIClassValuator], ext->eventBase + 5);
    EXPECT_EQ(event_base[XIClassFeedback], 0);
    EXPECT_EQ(event_base[XIClassOther], ext->eventBase + 10);
    EXPECT_EQ(EventSwapVector[DevicePropertyNotify], SEventIDispatch);
    EXPECT_EQ(ReplySwapVector[IReqCode], SReplyIDispatch);

    // Filters for every device id; propagation and exclusive bits.
    for (int id : {0, 1, 2, 39}) {
        EXPECT_EQ(event_filters[id][DeviceKeyPress], DeviceKeyPressMask);
        EXPECT_EQ(event_filters[id][ProximityOut], DeviceProximityMask);
        EXPECT_EQ(event_filters[id][DeviceFocusOut], DeviceFocusChangeMask);
        EXPECT_EQ(event_filters[id][DevicePropertyNotify], DevicePropertyNotifyMask);
        EXPECT_EQ(PropagateMask[id], (Mask)0x4F);
        EXPECT_EQ(ExtExclusiveMasks[id], DeviceButtonGrabMask);
    }
    EXPECT_EQ(PropagateMask[40], 0u);
    EXPECT_EQ(PropagateMask[41], 0u);

    // The class table: a search by type byte stops at the first match.
    ASSERT_EQ(ExtEventIndex, 24);
    auto maskFor = [](int type) -> Mask {
        for (int i = 0; i < ExtEventIndex; i++)
            if (EventInfo[i].type == type)
                return EventInfo[i].mask;
        return ~(Mask)0;
    };
    EXPECT_EQ(maskFor(0), DevicePointerMotionHintMask);
    EXPECT_EQ(maskFor(3), DeviceButton3MotionMask);
    EXPECT_EQ(maskFor(6), DeviceButtonMotionMask);
    EXPECT_EQ(maskFor(7), DeviceButtonGrabMask);
    EXPECT_EQ(maskFor(8), DeviceOwnerGrabButtonMask);
    EXPECT_EQ(maskFor(DeviceMotionNotify), DevicePointerMotionMask);
    EXPECT_EQ(EventInfo[23].mask, 0u);
    EXPECT_EQ(EventInfo[23].type, 9);

    EXPECT_STREQ(inputInfo.all_devices->name, "XIAllDevices");
    EXPECT_EQ(inputInfo.all_master_devices->id, XIAllMasterDevices);
}

// After a reset the extension may get another event base: everything
// follows it, and the old filters are gone.
TEST_F(XIUnitTest, ResetAndANewBase)
{
    int oldKeyPress = DeviceKeyPress;
    CloseDownExtensions();
    EXPECT_EQ(IReqCode, 0);
    EXPECT_EQ(DeviceKeyPress, 0);
    EXPECT_EQ(ExtEventIndex, 0);
    EXPECT_EQ(event_filters[2][oldKeyPress], 0u);
    EXPECT_EQ(EventSwapVector[oldKeyPress], NotImplemented);
    EXPECT_EQ(inputInfo.all_devices, nullptr);

    // Another extension takes the first three event codes.
    ASSERT_NE(AddExtension("TARN-FIRST", 3, 1, ProcIDispatch, SProcIDispatch, nullptr,
                           StandardMinorOpcode),
              nullptr);
    XInputExtensionInit();
    EXPECT_EQ(DeviceKeyPress, oldKeyPress + 3);
    EXPECT_EQ(event_base[XIClassButton], oldKeyPress + 5);
    EXPECT_EQ(event_filters[2][DeviceKeyPress], DeviceKeyPressMask);
    EXPECT_EQ(event_filters[2][oldKeyPress], 0u);
    EXPECT_EQ(BadDevice, CheckExtension("XInputExtension")->errorBase);
}

TEST_F(XIUnitTest, ExclusiveMasksAndEntries)
{
    WindowPtr win = Make(1, root_);
    // Two clients select button presses for one device; only one may hold
    // the button-grab bit.
    EXPECT_EQ(SelectForWindow(ptr_, win, &recs_[1], DeviceButtonPressMask, DeviceButtonGrabMask),
              Success);
    EXPECT_EQ(SelectForWindow(ptr_, win, &recs_[2], DeviceButtonPressMask, DeviceButtonGrabMask),
              Success);
    EXPECT_EQ(SelectForWindow(ptr_, win, &recs_[1], DeviceButtonPressMask | DeviceButtonGrabMask,
                              DeviceButtonGrabMask),
              Success);
    EXPECT_EQ(SelectForWindow(ptr_, win, &recs_[2], DeviceButtonPressMask | DeviceButtonGrabMask,
                              DeviceButtonGrabMask),
              BadAccess);
    // Another device's slot is free.
    EXPECT_EQ(SelectForWindow(inputInfo.pointer, win, &recs_[2], DeviceButtonGrabMask,
                              DeviceButtonGrabMask),
              Success);
    OtherInputMasks *m = wOtherInputMasks(win);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->inputEvents[ptr_->id], DeviceButtonPressMask | DeviceButtonGrabMask);
    // Newest entries first.
    EXPECT_EQ(CLIENT_ID(m->inputClients->resource), 2);
    EXPECT_EQ(EntryOf(win, 2)->mask[ptr_->id], DeviceButtonPressMask);

    // An XInput 2 mask set empty keeps the entry.
    WindowPtr w2 = Make(1, root_);
    const unsigned char bits[4] = {0x04, 0, 0, 0};
    EXPECT_EQ(XISetEventMask(ptr_, w2, &recs_[2], 4, bits), Success);
    EXPECT_TRUE(xi2mask_isset_for_device(wOtherInputMasks(w2)->xi2mask, ptr_, XI_KeyPress));
    EXPECT_EQ(XISetEventMask(ptr_, w2, &recs_[2], 0, bits), Success);
    ASSERT_NE(EntryOf(w2, 2), nullptr);
    EXPECT_FALSE(xi2mask_isset_for_device(wOtherInputMasks(w2)->xi2mask, ptr_, XI_KeyPress));

    // The client's close frees its entries (its resources); the window's
    // record goes with the last one.
    FreeClientResources(&recs_[2]);
    clients[2] = nullptr;
    EXPECT_EQ(EntryOf(win, 2), nullptr);
    EXPECT_NE(EntryOf(win, 1), nullptr);
    EXPECT_EQ(wOtherInputMasks(w2), nullptr);
}

TEST_F(XIUnitTest, PropagationAndDoNotPropagate)
{
    WindowPtr parent = Make(1, root_);
    WindowPtr child = Make(1, parent);
    WindowPtr grandchild = Make(1, child);
    const Mask wanted = DeviceKeyPressMask | DeviceFocusChangeMask;
    ASSERT_EQ(SelectForWindow(ptr_, parent, &recs_[1], wanted, 0), Success);
    ASSERT_EQ(SelectForWindow(ptr_, grandchild, &recs_[1], DeviceButtonPressMask, 0), Success);
    // Only the propagating bits reach descendants with a record.
    EXPECT_EQ(wOtherInputMasks(grandchild)->deliverableEvents[ptr_->id],
              DeviceButtonPressMask | DeviceKeyPressMask);

    // Clearing on a window without a record changes nothing.
    EXPECT_EQ(DeviceEventSuppressForWindow(child, &recs_[2], 0, ptr_->id), Success);
    EXPECT_EQ(wOtherInputMasks(child), nullptr);
    // Bits outside the propagating set are refused.
    EXPECT_EQ(DeviceEventSuppressForWindow(child, &recs_[2], DeviceFocusChangeMask, ptr_->id),
              BadValue);
    EXPECT_EQ(recs_[2].errorValue, (XID)DeviceFocusChangeMask);
    ASSERT_EQ(DeviceEventSuppressForWindow(child, &recs_[2], DeviceKeyPressMask, ptr_->id),
              Success);
    // The window's own do-not-propagate mask filters what reaches it from
    // its ancestors (delivery stops at it when walking up).
    EXPECT_EQ(wOtherInputMasks(child)->deliverableEvents[ptr_->id], 0u);

    // A window with only a do-not-propagate mask keeps its record when the
    // client that set it goes: the entry becomes the server's.
    FreeClientResources(&recs_[2]);
    clients[2] = nullptr;
    OtherInputMasks *m = wOtherInputMasks(child);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dontPropagateMask[ptr_->id], DeviceKeyPressMask);
    ASSERT_NE(m->inputClients, nullptr);
    EXPECT_EQ(CLIENT_ID(m->inputClients->resource), 0);
    EXPECT_EQ(m->deliverableEvents[ptr_->id], 0u);
    // Clearing the mask frees it.
    ASSERT_EQ(DeviceEventSuppressForWindow(child, serverClient, 0, ptr_->id), Success);
    EXPECT_EQ(wOtherInputMasks(child), nullptr);
    EXPECT_EQ(wOtherInputMasks(grandchild)->deliverableEvents[ptr_->id],
              DeviceButtonPressMask | DeviceKeyPressMask);

    // Destroying a window frees its records.
    FreeResource(child->drawable.id, RESTYPE_NONE);
    EXPECT_NE(wOtherInputMasks(parent), nullptr);
}

// A DeviceButtonPress to a client that selected the button-grab bit starts
// an owner-events implicit grab; motion makes the hint window.
TEST_F(XIUnitTest, ImplicitGrabAndMotionHint)
{
    WindowPtr win = Make(1, root_);
    deviceKeyButtonPointer ev{};
    ev.type = (BYTE)DeviceButtonPress;
    ev.deviceid = (CARD8)ptr_->id;
    ev.event = win->drawable.id;
    CheckDeviceGrabAndHintWindow(win, DeviceButtonPress, &ev, nullptr, &recs_[1],
                                 DeviceButtonPressMask);
    EXPECT_EQ(ptr_->deviceGrab.grab, nullptr);
    CheckDeviceGrabAndHintWindow(win, DeviceButtonPress, &ev, nullptr, &recs_[1],
                                 DeviceButtonPressMask | DeviceButtonGrabMask);
    GrabPtr grab = ptr_->deviceGrab.grab;
    ASSERT_NE(grab, nullptr);
    EXPECT_TRUE(grab->ownerEvents);
    EXPECT_EQ(grab->window, win);
    EXPECT_EQ(grab->grabtype, XI);
    EXPECT_TRUE(ptr_->deviceGrab.implicitGrab);
    EXPECT_EQ(CLIENT_ID(grab->resource), 1);
    // Destroying the grab window ends the grab.
    FreeResource(win->drawable.id, RESTYPE_NONE);
    EXPECT_EQ(ptr_->deviceGrab.grab, nullptr);

    WindowPtr w2 = Make(1, root_);
    ev.type = (BYTE)DeviceMotionNotify;
    ev.event = w2->drawable.id;
    EXPECT_EQ(MaybeSendDeviceMotionNotifyHint(&ev, DevicePointerMotionHintMask), 0);
    EXPECT_EQ(ev.detail, NotifyHint);
    CheckDeviceGrabAndHintWindow(w2, DeviceMotionNotify, &ev, nullptr, &recs_[1],
                                 DevicePointerMotionHintMask);
    EXPECT_EQ(ptr_->valuator->motionHintWindow, w2);
    // The next hinted motion on the same window is held back, an unhinted
    // one goes with detail Normal.
    EXPECT_EQ(MaybeSendDeviceMotionNotifyHint(&ev, DevicePointerMotionHintMask), 1);
    EXPECT_EQ(MaybeSendDeviceMotionNotifyHint(&ev, DevicePointerMotionMask), 0);
    EXPECT_EQ(ev.detail, NotifyNormal);
    // A new hint selection on the hint window resets it.
    ASSERT_EQ(SelectForWindow(ptr_, w2, &recs_[1], DevicePointerMotionHintMask, 0), Success);
    EXPECT_EQ(ptr_->valuator->motionHintWindow, nullptr);
}

TEST_F(XIUnitTest, GrabValuesAndPassiveGrabs)
{
    const struct {
        int grabtype;
        unsigned thisMode, otherMode, modifiers, ownerEvents;
        int rc;
        XID value;
    } cases[] = {
        {XI2, 0, 1, 0x8000, 0, Success, 0}, {XI2, 2, 0, 0x80000000u, 1, Success, 0},
        {XI, 1, 1, 0xFF, 1, Success, 0},    {XI, 1, 1, 0x100, 0, BadValue, 0x100},
        {XI, 3, 1, 0, 0, BadValue, 3},      {XI, 1, 4, 0, 0, BadValue, 4},
        {XI, 1, 1, 0, 2, BadValue, 2},      {7, 1, 1, 0, 0, BadImplementation, 0},
    };
    for (const auto &c : cases) {
        GrabParameters p{};
        p.grabtype = c.grabtype;
        p.this_device_mode = c.thisMode;
        p.other_devices_mode = c.otherMode;
        p.modifiers = c.modifiers;
        p.ownerEvents = c.ownerEvents;
        recs_[1].errorValue = 0;
        EXPECT_EQ(CheckGrabValues(&recs_[1], &p), c.rc) << c.modifiers << " " << c.thisMode;
        if (c.rc == BadValue) {
            EXPECT_EQ(recs_[1].errorValue, c.value);
        }
    }

    WindowPtr win = Make(1, root_);
    GrabParameters p{};
    p.grabtype = XI;
    p.this_device_mode = GrabModeAsync;
    p.other_devices_mode = GrabModeAsync;
    p.grabWindow = win->drawable.id;
    p.modifiers = AnyModifier;
    GrabMask mask{};
    mask.xi = DeviceKeyPressMask;
    DeviceIntPtr kbd = FindDevice("Virtual core XTEST keyboard");
    ASSERT_NE(kbd, nullptr);
    // Keys: AnyKey and the keymap's range; a device without keys cannot.
    EXPECT_EQ(GrabKey(&recs_[1], kbd, kbd, 0, &p, XI, &mask), Success);
    EXPECT_EQ(GrabKey(&recs_[1], kbd, kbd, 7, &p, XI, &mask), BadValue);
    EXPECT_EQ(recs_[1].errorValue, 7u);
    EXPECT_EQ(GrabKey(&recs_[1], kbd, kbd, 38, &p, XI, &mask), Success);
    EXPECT_EQ(GrabKey(&recs_[1], ptr_, kbd, 38, &p, XI, &mask), BadMatch);
    // The check order: values before the window.
    p.grabWindow = 0x1fffff;
    p.ownerEvents = 5;
    EXPECT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), BadValue);
    p.ownerEvents = 0;
    EXPECT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), BadWindow);
    p.grabWindow = win->drawable.id;
    p.cursor = 0x1ffff0;
    EXPECT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), BadCursor);
    EXPECT_EQ(recs_[1].errorValue, 0x1ffff0u);
    p.cursor = None;
    mask.xi = DeviceButtonPressMask;
    EXPECT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), Success);

    // The list holds the grabs with their types and details.
    int keys = 0, buttons = 0;
    for (GrabPtr g = wPassiveGrabs(win); g; g = g->next) {
        if (g->type == DeviceKeyPress) {
            keys++;
            EXPECT_TRUE(g->detail.exact == 0 || g->detail.exact == 38);
        } else if (g->type == DeviceButtonPress) {
            buttons++;
            EXPECT_EQ(g->detail.exact, 1u);
            EXPECT_EQ(g->grabtype, XI);
        }
    }
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(buttons, 1);

    // XInput 2 enter and touch grabs.
    GrabMask m2{};
    m2.xi2mask = xi2mask_new();
    p.grabtype = XI2;
    EXPECT_EQ(GrabWindow(&recs_[1], ptr_, XIGrabtypeEnter, &p, &m2), Success);
    EXPECT_EQ(GrabWindow(&recs_[1], kbd, XIGrabtypeFocusIn, &p, &m2), Success);
    EXPECT_EQ(GrabTouch(&recs_[1], ptr_, kbd, &p, &m2), Success);
    bool enter = false, focus = false, touch = false;
    for (GrabPtr g = wPassiveGrabs(win); g; g = g->next) {
        enter |= g->type == XI_Enter && g->grabtype == XI2;
        focus |= g->type == XI_FocusIn;
        touch |= g->type == XI_TouchBegin;
    }
    EXPECT_TRUE(enter && focus && touch);
    xi2mask_free(&m2.xi2mask);
}

// Grabs made here are matched by the input core: by type, detail and
// modifiers; another client's identical grab is refused, the same client's
// replaces its own.
TEST_F(XIUnitTest, PassiveGrabsMatchPressesOfTheirButton)
{
    WindowPtr win = Make(1, root_);
    DeviceIntPtr kbd = FindDevice("Virtual core XTEST keyboard");
    GrabParameters p{};
    p.grabtype = XI;
    p.this_device_mode = GrabModeAsync;
    p.other_devices_mode = GrabModeAsync;
    p.grabWindow = win->drawable.id;
    p.modifiers = AnyModifier;
    GrabMask mask{};
    mask.xi = DeviceButtonPressMask;
    ASSERT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), Success);
    EXPECT_EQ(GrabButton(&recs_[2], ptr_, kbd, 1, &p, XI, &mask), BadAccess);
    EXPECT_EQ(GrabButton(&recs_[1], ptr_, kbd, 1, &p, XI, &mask), Success);
    GrabMask m2{};
    m2.xi2mask = xi2mask_new();
    p.grabtype = XI2;
    p.modifiers = 0;
    ASSERT_EQ(GrabButton(&recs_[2], ptr_, kbd, 3, &p, XI2, &m2), Success);
    xi2mask_free(&m2.xi2mask);
    int n = 0;
    for (GrabPtr g = wPassiveGrabs(win); g; g = g->next)
        n++;
    EXPECT_EQ(n, 2);

    auto press = [&](int button) {
        InternalEvent ev;
        memset(&ev, 0, sizeof(ev));
        init_device_event(&ev.device_event, ptr_, 1000);
        ev.any.type = ET_ButtonPress;
        ev.device_event.detail.button = (uint32_t)button;
        GrabPtr g = CheckPassiveGrabsOnWindow(win, ptr_, &ev, FALSE, FALSE);
        return g ? std::pair<int, int>{CLIENT_ID(g->resource), g->type} : std::pair<int, int>{0, 0};
    };
    EXPECT_EQ(press(1), (std::pair<int, int>{1, DeviceButtonPress}));
    EXPECT_EQ(press(3), (std::pair<int, int>{2, XI_ButtonPress}));
    EXPECT_EQ(press(2), (std::pair<int, int>{0, 0}));
}

// The state a FocusIn reports for a pointer of 7 axes: the buttons with
// axes 0 to 2, continued by a valuator event for axes 3 to 5, and a state
// event of its own for axis 6, the last of the report.
TEST_F(XIUnitTest, DeviceStateOfManyAxesGoesOnInValuatorEvents)
{
    DeviceIntPtr big = AddPointerOfAxes("Seven axes", 7);
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 7; i++)
        big->valuator->axisVal[i] = 100 + i;
    WindowPtr win = Make(1, root_);
    MapWindow(win, &recs_[1]);
    ASSERT_EQ(SelectForWindow(big, win, &recs_[1], DeviceStateNotifyMask, 0), Success);

    std::vector<xEvent> got;
    auto record = [](CallbackListPtr *, void *data, void *call) {
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++)
            static_cast<std::vector<xEvent> *>(data)->push_back(info->events[i]);
    };
    ASSERT_TRUE(AddCallback(&EventCallback, record, &got));
    DeviceFocusEvent(big, XI_FocusIn, NotifyNormal, NotifyAncestor, win);
    DeleteCallback(&EventCallback, record, &got);

    ASSERT_EQ(got.size(), 3u);
    auto *first = reinterpret_cast<deviceStateNotify *>(&got[0]);
    EXPECT_EQ(first->type, DeviceStateNotify);
    EXPECT_EQ(first->deviceid, big->id | MORE_EVENTS);
    EXPECT_EQ(first->num_valuators, 3);
    EXPECT_EQ(first->valuator2, 102);
    auto *val = reinterpret_cast<deviceValuator *>(&got[1]);
    EXPECT_EQ(val->type, DeviceValuator);
    EXPECT_EQ(val->deviceid & ~MORE_EVENTS, big->id);
    EXPECT_EQ(val->first_valuator, 3);
    EXPECT_EQ(val->num_valuators, 3);
    EXPECT_EQ(val->valuator0, 103);
    EXPECT_EQ(val->valuator2, 105);
    auto *last = reinterpret_cast<deviceStateNotify *>(&got[2]);
    EXPECT_EQ(last->type, DeviceStateNotify);
    EXPECT_EQ(last->deviceid, big->id);
    EXPECT_EQ(last->num_valuators, 1);
    EXPECT_EQ(last->valuator0, 106);
}

// ListInputDevices to a byte-swapped client: a device of 25 axes is
// described by two valuator records of 20 and 5 axes; every multi-byte
// field comes in the client's order.
TEST_F(XIUnitTest, ListInputDevicesSplitsAxesAndSwaps)
{
    DeviceIntPtr big = AddPointerOfAxes("Big tablet", 25);
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 25; i++)
        big->valuator->axes[i].max_value = 1000 + i;

    WireClient wc(/*swapped=*/true);
    std::vector<uint8_t> req = {(uint8_t)IReqCode, X_ListInputDevices, 0, 1};
    wc.SetRequest(req);
    ASSERT_EQ(SProcIDispatch(wc.client()), Success);
    std::vector<uint8_t> got = wc.Received();
    ASSERT_GE(got.size(), 32u);
    auto be16 = [&](size_t at) { return (unsigned)(got[at] << 8 | got[at + 1]); };
    auto be32 = [&](size_t at) { return (uint32_t)be16(at) << 16 | be16(at + 2); };
    EXPECT_EQ(got[0], X_Reply);
    EXPECT_EQ(be16(2), 0x1234u);
    ASSERT_EQ(got.size(), 32 + 4 * (size_t)be32(4));
    int ndevices = got[8];
    // Device records, then the class records in device order.
    size_t cls = 32 + 8 * (size_t)ndevices;
    bool found = false;
    for (int d = 0; d < ndevices; d++) {
        size_t rec = 32 + 8 * (size_t)d;
        int nclasses = got[rec + 5];
        if (got[rec + 4] == big->id) {
            found = true;
            EXPECT_EQ(got[rec + 6], IsXExtensionPointer);
            ASSERT_EQ(nclasses, 3);
            EXPECT_EQ(got[cls], ButtonClass);
            EXPECT_EQ(be16(cls + 2), 7u);
            size_t v = cls + got[cls + 1];
            EXPECT_EQ(got[v], ValuatorClass);
            EXPECT_EQ(got[v + 1], 8 + 12 * 20);
            EXPECT_EQ(got[v + 2], 20);
            EXPECT_EQ(be32(v + 4), 256u);
            EXPECT_EQ(be32(v + 8 + 12 * 19 + 8), 1019u);  // max of axis 19
            v += got[v + 1];
            EXPECT_EQ(got[v + 1], 8 + 12 * 5);
            EXPECT_EQ(got[v + 2], 5);
            EXPECT_EQ(be32(v + 8 + 8), 1020u);  // max of axis 20
        }
        for (int c = 0; c < nclasses; c++)
            cls += got[cls + 1];
    }
    EXPECT_TRUE(found);
    // The names follow, each a length byte and its bytes; the last is ours.
    std::string names(got.begin() + (long)cls, got.end());
    EXPECT_NE(names.find(std::string(1, (char)10) + "Big tablet"), std::string::npos);
    RemoveDevice(big, TRUE);
}

// Device presence goes to every window that selected it for all devices,
// root first, then the others depth first.
TEST_F(XIUnitTest, PresenceEventsReachEveryInterestedWindow)
{
    WindowPtr a = Make(1, root_);
    WindowPtr b = Make(2, a);
    WindowPtr c = Make(1, root_);
    DeviceIntRec all{};
    all.id = XIAllDevices;
    for (auto [win, client] : {std::pair{root_, 2}, {b, 2}, {c, 1}})
        ASSERT_EQ(SelectForWindow(&all, win, &recs_[client], DevicePresenceNotifyMask, 0), Success);
    struct Seen {
        int client;
        int type;
        int devchange;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto record = [](CallbackListPtr *, void *, void *call) {
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++) {
            auto *ev = reinterpret_cast<const devicePresenceNotify *>(&info->events[i]);
            seen.push_back({info->client->index, ev->type, ev->devchange});
        }
    };
    ASSERT_TRUE(AddCallback(&EventCallback, record, nullptr));
    TestPointerProc::Reset();
    DeviceIntPtr dev = AddTestPointer("Presence test", FALSE);
    DeleteCallback(&EventCallback, record, nullptr);
    ASSERT_NE(dev, nullptr);
    // Root (client 2), then the children from the top of the stack: c
    // (client 1, made last), then a and a's child b (client 2).
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].client, 2);
    EXPECT_EQ(seen[1].client, 1);
    EXPECT_EQ(seen[2].client, 2);
    for (const Seen &e : seen) {
        EXPECT_EQ(e.type, DevicePresenceNotify);
        EXPECT_EQ(e.devchange, DeviceAdded);
    }
    RemoveDevice(dev, TRUE);
}

// A device whose focus window goes away reverts by its own mode.
TEST_F(XIUnitTest, FocusRevertsWhenTheWindowGoes)
{
    DeviceIntPtr kbd = FindDevice("Virtual core XTEST keyboard");
    ASSERT_NE(kbd, nullptr);
    ASSERT_NE(kbd->focus, nullptr);
    WindowPtr parent = Make(1, root_);
    MapWindow(parent, &recs_[1]);
    const struct {
        int revert;
        WindowPtr expected;
        bool toParent;
        int revertAfter;
    } cases[] = {
        {RevertToNone, NoneWin, false, RevertToNone},
        {RevertToPointerRoot, PointerRootWin, false, RevertToPointerRoot},
        {RevertToParent, nullptr, true, RevertToNone},
        {RevertToFollowKeyboard, FollowKeyboardWin, false, RevertToFollowKeyboard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.revert);
        WindowPtr win = Make(1, parent);
        MapWindow(win, &recs_[1]);
        kbd->focus->win = win;
        kbd->focus->revert = c.revert;
        kbd->focus->traceGood = 0;
        inputInfo.keyboard->focus->win = root_;
        DeleteWindowFromAnyExtEvents(win, FALSE);
        EXPECT_EQ(kbd->focus->win, c.toParent ? parent : c.expected);
        EXPECT_EQ(kbd->focus->revert, c.revertAfter);
        FreeResource(win->drawable.id, RESTYPE_NONE);
    }
    // Without a focus window on the master keyboard, following it gives None.
    WindowPtr win = Make(1, parent);
    kbd->focus->win = win;
    kbd->focus->revert = RevertToFollowKeyboard;
    inputInfo.keyboard->focus->win = NoneWin;
    DeleteWindowFromAnyExtEvents(win, FALSE);
    EXPECT_EQ(kbd->focus->win, NoneWin);
    // A root window keeps the focus.
    kbd->focus->win = root_;
    DeleteWindowFromAnyExtEvents(root_, FALSE);
    EXPECT_EQ(kbd->focus->win, root_);
    kbd->focus->win = PointerRootWin;
    inputInfo.keyboard->focus->win = PointerRootWin;
}

TEST_F(XIUnitTest, EventSwappers)
{
    // XInput 1: DevicePropertyNotify swaps sequence, time and atom.
    devicePropertyNotify pn{};
    pn.type = (BYTE)DevicePropertyNotify;
    pn.state = 1;
    pn.sequenceNumber = 0x0102;
    pn.time = 0x01020304;
    pn.atom = 0x0a0b0c0d;
    pn.deviceid = 5;
    xEvent out;
    SEventIDispatch(reinterpret_cast<xEvent *>(&pn), &out);
    auto *o = reinterpret_cast<devicePropertyNotify *>(&out);
    EXPECT_EQ(o->sequenceNumber, 0x0201);
    EXPECT_EQ(o->time, 0x04030201u);
    EXPECT_EQ(o->atom, 0x0d0c0b0au);
    EXPECT_EQ(o->state, 1);
    EXPECT_EQ(o->deviceid, 5);

    // XInput 1 motion keeps the device id byte.
    deviceKeyButtonPointer kb{};
    kb.type = (BYTE)DeviceMotionNotify;
    kb.sequenceNumber = 0x0001;
    kb.root_x = 0x0102;
    kb.deviceid = 0x83;
    SEventIDispatch(reinterpret_cast<xEvent *>(&kb), &out);
    auto *k = reinterpret_cast<deviceKeyButtonPointer *>(&out);
    EXPECT_EQ(k->root_x, 0x0201);
    EXPECT_EQ(k->sequenceNumber, 0x0100);
    EXPECT_EQ(k->deviceid, 0x83);

    // XInput 2 device event: fixed part, and the values of the axes set in
    // the valuator mask (axes 0 and 2); button and valuator masks are bytes.
    alignas(8) uint8_t buf[sizeof(xXIDeviceEvent) + 4 + 4 + 16]{};
    auto *de = reinterpret_cast<xXIDeviceEvent *>(buf);
    de->type = GenericEvent;
    de->extension = (CARD8)IReqCode;
    de->evtype = XI_Motion;
    de->length = (sizeof(buf) - 32) / 4;
    de->deviceid = 2;
    de->root_x = 0x00010002;
    de->buttons_len = 1;
    de->valuators_len = 1;
    de->mods.effective_mods = 0x11223344;
    uint8_t *btn = buf + sizeof(xXIDeviceEvent);
    btn[0] = 0x02;
    uint8_t *vmask = btn + 4;
    vmask[0] = 0x05;
    uint32_t vals[4] = {0x01000000, 0x02000000, 0x03000000, 0x04000000};
    memcpy(vmask + 4, vals, sizeof vals);
    alignas(8) uint8_t sw[sizeof(buf)];
    XI2EventSwap(reinterpret_cast<xGenericEvent *>(buf), reinterpret_cast<xGenericEvent *>(sw));
    auto *se = reinterpret_cast<xXIDeviceEvent *>(sw);
    EXPECT_EQ(se->evtype, ByteSwap16(XI_Motion));
    EXPECT_EQ(se->length, ByteSwap32((uint32_t)de->length));
    EXPECT_EQ(se->deviceid, ByteSwap16(2));
    EXPECT_EQ((uint32_t)se->root_x, 0x02000100u);
    EXPECT_EQ(se->buttons_len, ByteSwap16(1));
    EXPECT_EQ(se->mods.effective_mods, 0x44332211u);
    EXPECT_EQ(sw[sizeof(xXIDeviceEvent)], 0x02);
    EXPECT_EQ(sw[sizeof(xXIDeviceEvent) + 4], 0x05);
    uint32_t got[4];
    memcpy(got, sw + sizeof(xXIDeviceEvent) + 8, sizeof got);
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[1], 2u);
    EXPECT_EQ(got[2], 3u);
    EXPECT_EQ(got[3], 4u);

    // A device-changed event: each class record by its own layout, lengths
    // taken before they are swapped.
    constexpr size_t kButton = sizeof(xXIButtonInfo) + 4 + 2 * 4;
    constexpr size_t kTotal =
        sizeof(xXIDeviceChangedEvent) + kButton + sizeof(xXIValuatorInfo) + sizeof(xXIScrollInfo);
    alignas(8) uint8_t dc[kTotal]{};
    auto *ce = reinterpret_cast<xXIDeviceChangedEvent *>(dc);
    ce->type = GenericEvent;
    ce->evtype = XI_DeviceChanged;
    ce->length = (kTotal - 32) / 4;
    ce->num_classes = 3;
    ce->sourceid = 0x0102;
    uint8_t *p = dc + sizeof(xXIDeviceChangedEvent);
    auto *bi = reinterpret_cast<xXIButtonInfo *>(p);
    bi->type = XIButtonClass;
    bi->length = kButton / 4;
    bi->num_buttons = 2;
    p[sizeof(xXIButtonInfo)] = 0x03;  // state mask: bytes, not swapped
    uint32_t labels[2] = {0x11, 0x22};
    memcpy(p + sizeof(xXIButtonInfo) + 4, labels, sizeof labels);
    auto *vi = reinterpret_cast<xXIValuatorInfo *>(p + kButton);
    vi->type = XIValuatorClass;
    vi->length = sizeof(xXIValuatorInfo) / 4;
    vi->label = 0x33;
    vi->max.integral = 640;
    auto *si = reinterpret_cast<xXIScrollInfo *>(p + kButton + sizeof(xXIValuatorInfo));
    si->type = XIScrollClass;
    si->length = sizeof(xXIScrollInfo) / 4;
    si->scroll_type = XIScrollTypeVertical;
    si->increment.integral = 15;
    alignas(8) uint8_t dcs[kTotal];
    XI2EventSwap(reinterpret_cast<xGenericEvent *>(dc), reinterpret_cast<xGenericEvent *>(dcs));
    auto *cs = reinterpret_cast<xXIDeviceChangedEvent *>(dcs);
    EXPECT_EQ(cs->num_classes, ByteSwap16(3));
    EXPECT_EQ(cs->sourceid, 0x0201);
    uint8_t *q = dcs + sizeof(xXIDeviceChangedEvent);
    auto *bs = reinterpret_cast<xXIButtonInfo *>(q);
    EXPECT_EQ(bs->length, ByteSwap16(kButton / 4));
    EXPECT_EQ(bs->num_buttons, ByteSwap16(2));
    EXPECT_EQ(q[sizeof(xXIButtonInfo)], 0x03);
    uint32_t lab[2];
    memcpy(lab, q + sizeof(xXIButtonInfo) + 4, sizeof lab);
    EXPECT_EQ(lab[1], ByteSwap32(0x22));
    auto *vs = reinterpret_cast<xXIValuatorInfo *>(q + kButton);
    EXPECT_EQ(vs->type, ByteSwap16(XIValuatorClass));
    EXPECT_EQ(vs->label, ByteSwap32(0x33));
    EXPECT_EQ(vs->max.integral, (int32_t)ByteSwap32(640));
    auto *ss = reinterpret_cast<xXIScrollInfo *>(q + kButton + sizeof(xXIValuatorInfo));
    EXPECT_EQ(ss->scroll_type, ByteSwap16(XIScrollTypeVertical));
    EXPECT_EQ(ss->increment.integral, (int32_t)ByteSwap32(15));
}

}  // namespace
}  // namespace tarn::test
