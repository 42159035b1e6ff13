// Keyboard state, controls and bells through real clients: libX11's
// keyboard-extension calls and xset, plus raw connections for the byte
// order and the error values.
// libX11's records (events, states) must have the client's type sizes, not
// the server's 32-bit ones.
#undef _XSERVER64

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../setup/xclients.h"
#include "server.h"
#include "xkbwire.h"
#include "shell.h"
#include "wait.h"

using namespace tarn::test;

namespace {

constexpr uint8_t kBadValue = 2, kBadWindow = 3, kBadAtom = 5, kBadMatch = 8;
constexpr uint8_t kBell = 3, kSetControls = 7, kGetControls = 6;

struct DisplayCloser {
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

int lastXError = 0;
int RecordError(Display *, XErrorEvent *e)
{
    lastXError = e->error_code;
    return 0;
}

class XkbStateTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-noreset"}));
        oldHandler_ = XSetErrorHandler(RecordError);
        lastXError = 0;
    }
    void TearDown() override
    {
        XSetErrorHandler(oldHandler_);
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    // A libX11 connection that has initialised the keyboard extension.
    DisplayPtr Open()
    {
        Display *d = XOpenDisplay(server_.displayName().c_str());
        if (!d)
            return nullptr;
        int op, ev, err, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(d, &op, &ev, &err, &major, &minor)) {
            XCloseDisplay(d);
            return nullptr;
        }
        eventBase_ = ev;
        return DisplayPtr(d);
    }
    // The next keyboard-extension event of the given kind, waiting for it.
    bool NextXkbEvent(Display *d, int kind, XkbEvent *out)
    {
        return WaitFor([&] {
            XSync(d, False);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == eventBase_ &&
                    reinterpret_cast<XkbEvent *>(&e)->any.xkb_type == kind) {
                    memcpy(out, &e, sizeof(XkbEvent));
                    return true;
                }
            }
            return false;
        });
    }

    TarnServer server_;
    int eventBase_ = 0;
    XErrorHandler oldHandler_ = nullptr;
};

// Key 38 gets a second group (Cyrillic ef), through libX11's SetMap.
void GiveKeyATwoGroups(Display *d)
{
    XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    ASSERT_NE(xkb, nullptr);
    KeySym *syms = XkbResizeKeySyms(xkb, 38, 4);
    ASSERT_NE(syms, nullptr);
    XkbSymMapPtr m = &xkb->map->key_sym_map[38];
    m->kt_index[0] = m->kt_index[1] = XkbAlphabeticIndex;
    m->group_info = XkbSetNumGroups(m->group_info, 2);
    m->width = 2;
    syms[0] = XK_a;
    syms[1] = XK_A;
    syms[2] = XK_Cyrillic_ef;
    syms[3] = XK_Cyrillic_EF;
    EXPECT_TRUE(XkbSetMap(d, XkbKeySymsMask, xkb));
    XSync(d, False);
    XkbFreeKeyboard(xkb, 0, True);
}

}  // namespace

TEST_F(XkbStateTest, LatchShiftAndLockGroupNotifySelectingClientsOnly)
{
    DisplayPtr setter = Open(), watcher = Open(), bystander = Open();
    ASSERT_TRUE(setter && watcher && bystander);
    ASSERT_TRUE(
        XkbSelectEvents(watcher.get(), XkbUseCoreKbd, XkbStateNotifyMask, XkbStateNotifyMask));
    ASSERT_TRUE(
        XkbSelectEvents(bystander.get(), XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
    GiveKeyATwoGroups(setter.get());
    EXPECT_EQ(lastXError, 0);
    XSync(watcher.get(), False);
    XSync(bystander.get(), False);
    // Neither selected map notifications: the keymap change reached them
    // as a core MappingNotify.
    for (Display *d : {watcher.get(), bystander.get()}) {
        ASSERT_EQ(XPending(d), 1);
        XEvent mapping;
        XNextEvent(d, &mapping);
        EXPECT_EQ(mapping.type, MappingNotify);
    }

    // Latch Shift.
    ASSERT_TRUE(XkbLatchModifiers(setter.get(), XkbUseCoreKbd, ShiftMask, ShiftMask));
    XSync(setter.get(), False);
    XkbStateRec st{};
    ASSERT_EQ(XkbGetState(setter.get(), XkbUseCoreKbd, &st), Success);
    EXPECT_EQ(st.latched_mods, ShiftMask);
    EXPECT_EQ(st.mods, ShiftMask);
    EXPECT_EQ(st.base_mods, 0);
    EXPECT_EQ(st.locked_mods, 0);
    EXPECT_EQ(st.lookup_mods, ShiftMask);
    XkbEvent ev;
    ASSERT_TRUE(NextXkbEvent(watcher.get(), XkbStateNotify, &ev));
    EXPECT_TRUE(ev.state.changed & XkbModifierLatchMask);
    EXPECT_EQ(ev.state.latched_mods, ShiftMask);
    EXPECT_EQ(ev.state.req_minor, X_kbLatchLockState);

    // Lock the second group: the keyboard now has two.
    ASSERT_TRUE(XkbLockGroup(setter.get(), XkbUseCoreKbd, 1));
    XSync(setter.get(), False);
    ASSERT_EQ(XkbGetState(setter.get(), XkbUseCoreKbd, &st), Success);
    EXPECT_EQ(st.locked_group, 1);
    EXPECT_EQ(st.group, 1);
    EXPECT_EQ(st.latched_mods, ShiftMask);
    ASSERT_TRUE(NextXkbEvent(watcher.get(), XkbStateNotify, &ev));
    EXPECT_TRUE(ev.state.changed & XkbGroupLockMask);
    EXPECT_TRUE(ev.state.changed & XkbGroupStateMask);
    EXPECT_EQ(ev.state.locked_group, 1);
    // The compatibility state carries the group in bits 13-14.
    EXPECT_EQ(XkbGroupForCoreState(XkbStateFieldFromRec(&st)), 1);

    // Locking a group past the last wraps back into range.
    ASSERT_TRUE(XkbLockGroup(setter.get(), XkbUseCoreKbd, 2));
    XSync(setter.get(), False);
    ASSERT_EQ(XkbGetState(setter.get(), XkbUseCoreKbd, &st), Success);
    EXPECT_EQ(st.locked_group, 0);

    // The client that selected only bells heard nothing.
    XSync(bystander.get(), False);
    EXPECT_EQ(XPending(bystander.get()), 0);
    EXPECT_EQ(lastXError, 0);
}

TEST_F(XkbStateTest, LatchLockStateChecks)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        auto latchLock = [&](uint8_t affLocks, uint8_t locks, uint8_t affLatches, uint8_t latches) {
            return w.request(5, [&](WireWriter &b) {
                b.u16(0x100).u8(affLocks).u8(locks).u8(0).u8(0).u8(affLatches).u8(latches);
                b.u8(0).u8(0).u16(0);
            });
        };
        ASSERT_TRUE(latchLock(0x1, 0x3, 0, 0));
        ExpectXkbError(w.answer(), w, kBadMatch, 5, 0x01000002);
        ASSERT_TRUE(latchLock(0, 0, 0x4, 0xc));
        ExpectXkbError(w.answer(), w, kBadMatch, 5, 0x01000008);
        // Lock Control and read it back in the client's byte order.
        ASSERT_TRUE(latchLock(0xff, 0x4, 0, 0));
        ASSERT_TRUE(w.noError());
        ASSERT_TRUE(w.request(4, [](WireWriter &b) { b.u16(0x100).u16(0); }));
        auto p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(p->bytes[8], 0x4);    // mods
        EXPECT_EQ(p->bytes[11], 0x4);   // lockedMods
        EXPECT_EQ(w.u16At(*p, 14), 0);  // baseGroup
        ASSERT_TRUE(latchLock(0xff, 0, 0, 0));
        ASSERT_TRUE(w.noError());
        // A device that is not a keyboard.
        ASSERT_TRUE(w.request(4, [](WireWriter &b) { b.u16(0x200).u16(0); }));
        p = w.answer();
        ExpectXkbError(p, w, w.errorBase, 4);
        EXPECT_EQ(w.u32At(*p, 4) >> 24, 0xfeu);
    }
}

TEST_F(XkbStateTest, XsetRepeatRateIsReadBackByXsetQuery)
{
    DisplayPtr watcher = Open();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(XkbSelectEvents(watcher.get(), XkbUseCoreKbd, XkbControlsNotifyMask,
                                XkbControlsNotifyMask));
    XSync(watcher.get(), False);
    const std::string d = server_.displayName();
    CommandOutput("xset -display " + d + " r rate 200 30 2>&1");
    std::string q = CommandOutput("xset -display " + d + " q 2>&1");
    EXPECT_NE(q.find("auto repeat delay:  200    repeat rate:  30"), std::string::npos) << q;

    unsigned delay = 0, interval = 0;
    ASSERT_TRUE(XkbGetAutoRepeatRate(watcher.get(), XkbUseCoreKbd, &delay, &interval));
    EXPECT_EQ(delay, 200u);
    EXPECT_EQ(interval, 1000u / 30);
    XkbEvent ev;
    ASSERT_TRUE(NextXkbEvent(watcher.get(), XkbControlsNotify, &ev));
    EXPECT_TRUE(ev.ctrls.changed_ctrls & XkbRepeatKeysMask);
    EXPECT_EQ(ev.ctrls.req_minor, X_kbSetControls);
}

namespace {

// The fixed part of a SetControls request after its header.
struct SetControlsReq {
    uint16_t device = 0x100;
    uint8_t affectInternal = 0, internal = 0, affectIgnoreLock = 0, ignoreLock = 0;
    uint16_t affectInternalV = 0, internalV = 0, affectIgnoreLockV = 0, ignoreLockV = 0;
    uint8_t mkDfltBtn = 0, groupsWrap = 0;
    uint16_t axOptions = 0;
    uint32_t affectEnabled = 0, enabled = 0, change = 0;
    uint16_t repeatDelay = 0, repeatInterval = 0, slowKeysDelay = 0, debounceDelay = 0;
    uint16_t mkDelay = 0, mkInterval = 0, mkTimeToMax = 0, mkMaxSpeed = 0;
    int16_t mkCurve = 0;
    uint16_t axTimeout = 0;
    uint32_t axtCtrlsMask = 0, axtCtrlsValues = 0;
    uint16_t axtOptsMask = 0, axtOptsValues = 0;

    void write(WireWriter &w) const
    {
        w.u16(device).u8(affectInternal).u8(internal).u8(affectIgnoreLock).u8(ignoreLock);
        w.u16(affectInternalV).u16(internalV).u16(affectIgnoreLockV).u16(ignoreLockV);
        w.u8(mkDfltBtn).u8(groupsWrap).u16(axOptions).u16(0);
        w.u32(affectEnabled).u32(enabled).u32(change);
        w.u16(repeatDelay).u16(repeatInterval).u16(slowKeysDelay).u16(debounceDelay);
        w.u16(mkDelay).u16(mkInterval).u16(mkTimeToMax).u16(mkMaxSpeed).u16((uint16_t)mkCurve);
        w.u16(axTimeout).u32(axtCtrlsMask).u32(axtCtrlsValues).u16(axtOptsMask).u16(axtOptsValues);
        for (int i = 0; i < 32; i++)
            w.u8(0xff);
    }
};

SetControlsReq MouseAccel(int16_t curve)
{
    SetControlsReq r;
    r.change = XkbMouseKeysAccelMask;
    r.mkDelay = 160;
    r.mkInterval = 40;
    r.mkTimeToMax = 30;
    r.mkMaxSpeed = 20;
    r.mkCurve = curve;
    return r;
}

}  // namespace

TEST_F(XkbStateTest, SetControlsInBothByteOrders)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        auto set = [&](const SetControlsReq &r) {
            return w.request(kSetControls, [&](WireWriter &b) { r.write(b); });
        };
        // Repeat delay and interval, slow keys, and the mouse-keys curve at
        // its lowest, read back through GetControls.
        SetControlsReq r = MouseAccel(-1000);
        r.change |= XkbRepeatKeysMask | XkbSlowKeysMask;
        r.repeatDelay = msb ? 310 : 290;
        r.repeatInterval = 45;
        r.slowKeysDelay = 0x1234;
        ASSERT_TRUE(set(r));
        ASSERT_TRUE(w.noError());
        ASSERT_TRUE(w.request(kGetControls, [](WireWriter &b) { b.u16(0x100).u16(0); }));
        auto p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        ASSERT_EQ(p->bytes.size(), 92u);
        EXPECT_EQ(w.u32At(*p, 4), 15u);
        EXPECT_EQ(w.u16At(*p, 20), msb ? 310 : 290);
        EXPECT_EQ(w.u16At(*p, 22), 45);
        EXPECT_EQ(w.u16At(*p, 24), 0x1234);
        EXPECT_EQ(w.u16At(*p, 28), 160);
        EXPECT_EQ((int16_t)w.u16At(*p, 36), -1000);
        uint32_t enabled = w.u32At(*p, 56);
        EXPECT_TRUE(enabled & XkbRepeatKeysMask);

        struct {
            const char *what;
            SetControlsReq req;
            uint8_t code;
            uint32_t value;
        } bad[] = {
            {"control outside the legal mask", {.change = 0x2000}, kBadValue, 0x01002000},
            {"internal mods outside affect",
             {.affectInternal = 0x1, .internal = 0x3, .change = XkbInternalModsMask},
             kBadMatch,
             0x02000002},
            {"enabled outside affect",
             {.affectEnabled = 0x1, .enabled = 0x3},
             kBadMatch,
             0x06000002},
            {"enabled above the boolean controls",
             {.affectEnabled = 0x4000},
             kBadValue,
             0x07004000},
            {"zero repeat delay",
             {.change = XkbRepeatKeysMask, .repeatDelay = 0, .repeatInterval = 30},
             kBadValue,
             0x0800001e},
            {"mouse-keys curve below -1000", MouseAccel(-1001), kBadValue, 0x0c000000},
            {"groups wrap 0xc0",
             {.groupsWrap = 0xc0, .change = XkbGroupsWrapMask},
             kBadValue,
             0x0e0000c0},
            {"redirect to a group the keyboard lacks",
             {.groupsWrap = 0x80 | 0x20, .change = XkbGroupsWrapMask},
             kBadValue,
             0x0d010002},
            {"options above 0xfff, nothing else", {.axOptions = 0x1000}, kBadValue, 0x0f001000},
        };
        for (const auto &c : bad) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(set(c.req));
            ExpectXkbError(w.answer(), w, c.code, kSetControls, c.value);
        }

        // Enabled controls change without ControlsEnabled in the change
        // mask: repeat off, seen by the core keyboard control too.
        SetControlsReq off;
        off.affectEnabled = XkbRepeatKeysMask;
        ASSERT_TRUE(set(off));
        ASSERT_TRUE(w.noError());
        ASSERT_TRUE(w.request(kGetControls, [](WireWriter &b) { b.u16(0x100).u16(0); }));
        p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_FALSE(w.u32At(*p, 56) & XkbRepeatKeysMask);
        off.enabled = XkbRepeatKeysMask;
        ASSERT_TRUE(set(off));
        ASSERT_TRUE(w.noError());
    }
}

TEST_F(XkbStateTest, BellChecksAndTemporaryPitch)
{
    Xcb c(server_.connect());
    ASSERT_TRUE(c);
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        struct BellReq {
            uint16_t device = 0x100, bellClass = 0x300, bellID = 0x400;
            int8_t percent = 0;
            uint8_t force = 0, eventOnly = 0;
            int16_t pitch = 0, duration = 0;
            uint32_t name = 0, window = 0;
        };
        auto bell = [&](const BellReq &r) {
            return w.request(kBell, [&](WireWriter &b) {
                b.u16(r.device).u16(r.bellClass).u16(r.bellID).u8((uint8_t)r.percent);
                b.u8(r.force).u8(r.eventOnly).u8(0).u16((uint16_t)r.pitch);
                b.u16((uint16_t)r.duration).u16(0).u32(r.name).u32(r.window);
            });
        };
        // Rings that are accepted: volumes at both ends, a pitch and a
        // duration for this bell only, the server defaults, an explicit class
        // and id, and a window.
        for (BellReq r :
             {BellReq{.percent = -100}, BellReq{.percent = 100},
              BellReq{.percent = 50, .pitch = 1000, .duration = 500},
              BellReq{.pitch = -1, .duration = -1}, BellReq{.bellClass = 0, .bellID = 0},
              BellReq{.eventOnly = 1, .window = w.root()}}) {
            ASSERT_TRUE(bell(r));
            EXPECT_TRUE(w.noError());
        }
        struct {
            const char *what;
            BellReq req;
            uint8_t code;
            uint32_t value;
        } bad[] = {
            {"force and event only", {.force = 1, .eventOnly = 1}, kBadMatch, 0x01010001},
            {"percent above 100", {.percent = 101}, kBadValue, 0x02000065},
            {"duration below -1", {.duration = -2}, kBadValue, 0x0300fffe},
            {"pitch below -1", {.pitch = -2}, kBadValue, 0x0400fffe},
            {"no such keyboard feedback", {.bellClass = 0, .bellID = 9}, kBadValue, 0x05000009},
            {"no bell feedback", {.bellClass = 5}, kBadValue, 0x06000400},
            {"no such class", {.bellClass = 7}, kBadValue, 0x07000007},
            {"unknown atom", {.name = 0x7fffff}, kBadAtom, 0x7fffff},
            {"unknown window", {.window = 0x7fffff}, kBadWindow, 0x7fffff},
        };
        for (const auto &b : bad) {
            SCOPED_TRACE(b.what);
            ASSERT_TRUE(bell(b.req));
            ExpectXkbError(w.answer(), w, b.code, kBell, b.value);
        }
    }
    // The pitch and duration given for one bell were put back.
    auto cookie = xcb_get_keyboard_control(c.get());
    xcb_get_keyboard_control_reply_t *kc = xcb_get_keyboard_control_reply(c.get(), cookie, nullptr);
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->bell_pitch, 400);
    EXPECT_EQ(kc->bell_duration, 100);
    free(kc);
}

// LatchLockState and SetControls on the master keyboard by its id change
// its slave keyboards too; by a slave's id only that slave.
TEST_F(XkbStateTest, MasterKeyboardChangesReachItsSlaves)
{
    XkbWire w(server_.display(), true);
    ASSERT_TRUE(w.useExtension());
    std::vector<uint16_t> kbds;
    for (uint16_t id = 2; id < 20; id++) {
        ASSERT_TRUE(w.request(4, [&](WireWriter &b) { b.u16(id).u16(0); }));
        auto p = w.answer();
        if (p && p->type == 1)
            kbds.push_back(id);
    }
    ASSERT_GE(kbds.size(), 2u);
    auto lockedMods = [&](uint16_t id) {
        EXPECT_TRUE(w.request(4, [&](WireWriter &b) { b.u16(id).u16(0); }));
        auto p = w.answer();
        return p && p->type == 1 ? (int)p->bytes[11] : -1;
    };
    auto repeatDelay = [&](uint16_t id) {
        EXPECT_TRUE(w.request(kGetControls, [&](WireWriter &b) { b.u16(id).u16(0); }));
        auto p = w.answer();
        return p && p->type == 1 ? (int)w.u16At(*p, 20) : -1;
    };
    auto lock = [&](uint16_t id, uint8_t mods) {
        return w.request(5, [&](WireWriter &b) {
            b.u16(id).u8(0xff).u8(mods).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0);
        }) && w.noError();
    };
    auto setDelay = [&](uint16_t id, uint16_t delay) {
        SetControlsReq r;
        r.device = id;
        r.change = XkbRepeatKeysMask;
        r.repeatDelay = delay;
        r.repeatInterval = 40;
        return w.request(kSetControls, [&](WireWriter &b) { r.write(b); }) && w.noError();
    };
    uint16_t master = kbds[0], slave = kbds.back();
    ASSERT_TRUE(lock(master, 0x4));
    ASSERT_TRUE(setDelay(master, 444));
    for (uint16_t id : kbds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(lockedMods(id), 0x4);
        EXPECT_EQ(repeatDelay(id), 444);
    }
    ASSERT_TRUE(lock(slave, 0x1));
    ASSERT_TRUE(setDelay(slave, 555));
    EXPECT_EQ(lockedMods(slave), 0x1);
    EXPECT_EQ(repeatDelay(slave), 555);
    EXPECT_EQ(lockedMods(master), 0x4);
    EXPECT_EQ(repeatDelay(master), 444);
}

// Turning StickyKeys off clears every latch and lock; turning another
// control off does not.
TEST_F(XkbStateTest, StickyKeysOffClearsLatchesAndLocks)
{
    XkbWire w(server_.display(), false);
    ASSERT_TRUE(w.useExtension());
    auto enable = [&](uint32_t ctrl, bool on) {
        SetControlsReq r;
        r.affectEnabled = ctrl;
        r.enabled = on ? ctrl : 0;
        return w.request(kSetControls, [&](WireWriter &b) { r.write(b); }) && w.noError();
    };
    auto latchLock = [&]() {
        return w.request(5, [&](WireWriter &b) {
            b.u16(0x100).u8(0xff).u8(0x4).u8(0).u8(0).u8(0xff).u8(0x1).u8(0).u8(0).u16(0);
        }) && w.noError();
    };
    auto state = [&]() {
        EXPECT_TRUE(w.request(4, [](WireWriter &b) { b.u16(0x100).u16(0); }));
        auto p = w.answer();
        return p && p->type == 1 ? std::make_pair((int)p->bytes[10], (int)p->bytes[11])
                                 : std::make_pair(-1, -1);
    };
    ASSERT_TRUE(enable(XkbStickyKeysMask, true));
    ASSERT_TRUE(latchLock());
    EXPECT_EQ(state(), std::make_pair(0x1, 0x4));  // latched, locked
    ASSERT_TRUE(enable(XkbSlowKeysMask, false));
    EXPECT_EQ(state(), std::make_pair(0x1, 0x4));
    ASSERT_TRUE(enable(XkbStickyKeysMask, false));
    EXPECT_EQ(state(), std::make_pair(0, 0));
}
