// Devices and windows that go away while the input code still names them,
// and values at the edge of their range, sent by raw clients of both byte
// orders to a server under the sanitizers: the fixture fails the test when
// the server reports a memory or undefined-behaviour fault.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "xi_wire_fixture.h"
#include "wait.h"

namespace tarn::test {
namespace {

// Device ids of a fresh server and of the first master pair added to it.
constexpr int kCoreKeyboard = 3;
constexpr int kFirstSlavePointer = 6;
constexpr int kNewMasterPointer = 8;
constexpr int kNewMasterKeyboard = 9;

// CreateWindow of a size x size input-output window at (x, y), selecting
// eventMask when it is not 0, and MapWindow of it.
bool SendMappedWindow(ExtWire &w, uint32_t parent, uint32_t id, int x, int y, int size,
                      uint32_t eventMask = 0)
{
    WireWriter create = w.writer();
    create.u8(1)
        .u8(0)
        .u16(eventMask ? 9 : 8)
        .u32(id)
        .u32(parent)
        .u16(uint16_t(x))
        .u16(uint16_t(y))
        .u16(uint16_t(size))
        .u16(uint16_t(size))
        .u16(0)
        .u16(1)
        .u32(0)
        .u32(eventMask ? CWEventMask : 0);
    if (eventMask)
        create.u32(eventMask);
    return w.send(create.take()) && w.send(w.writer().u8(8).u8(0).u16(2).u32(id).take());
}

// The core WarpPointer to (x, y) of dst, from anywhere.
Bytes CoreWarp(ExtWire &w, uint32_t dst, int x, int y)
{
    return w.writer()
        .u8(41)
        .u8(0)
        .u16(6)
        .u32(0)
        .u32(dst)
        .u32(0)
        .u32(0)
        .u16(uint16_t(x))
        .u16(uint16_t(y))
        .take();
}

class XILifetimeWireTest : public XIWireFixture {
  protected:
    WireWriter XI(ExtWire &w, uint8_t op, uint8_t minor, uint16_t len)
    {
        WireWriter out = w.writer();
        out.u8(op).u8(minor).u16(len);
        return out;
    }

    // AddMaster "fz" (its devices get ids 8 to 11).
    Bytes AddMaster(ExtWire &w, uint8_t op, bool enable)
    {
        return XI(w, op, X_XIChangeHierarchy, 5)
            .u8(1)
            .u8(0)
            .u16(0)
            .u16(XIAddMaster)
            .u16(3)
            .u16(2)
            .u8(1)
            .u8(enable ? 1 : 0)
            .text("fz")
            .take();
    }

    // RemoveMaster whose slaves float.
    Bytes RemoveMaster(ExtWire &w, uint8_t op, uint16_t id)
    {
        return XI(w, op, X_XIChangeHierarchy, 5)
            .u8(1)
            .u8(0)
            .u16(0)
            .u16(XIRemoveMaster)
            .u16(3)
            .u16(id)
            .u8(XIFloating)
            .u8(0)
            .u16(0)
            .u16(0)
            .take();
    }

    // A mapped 100x100 child of the root at (0, 0).
    static uint32_t MappedWindow(ExtWire &w, uint32_t parent, uint32_t id, int x = 0, int y = 0,
                                 int size = 100)
    {
        SendMappedWindow(w, parent, id, x, y, size);
        return id;
    }

    // XI2 GetProperty of up to len words from offset 0, deleting it when del.
    Bytes GetProperty(ExtWire &w, uint8_t op, bool del, uint32_t property, uint32_t len)
    {
        return XI(w, op, X_XIGetProperty, 6)
            .u16(kFirstSlavePointer)
            .u8(del ? 1 : 0)
            .u8(0)
            .u32(property)
            .u32(AnyPropertyType)
            .u32(0)
            .u32(len)
            .take();
    }

    // AttachSlave of the first slave pointer to the new master pointer.
    Bytes AttachSlave(ExtWire &w, uint8_t op)
    {
        return XI(w, op, X_XIChangeHierarchy, 4)
            .u8(1)
            .u8(0)
            .u16(0)
            .u16(XIAttachSlave)
            .u16(2)
            .u16(kFirstSlavePointer)
            .u16(kNewMasterPointer)
            .take();
    }

    static uint32_t AtomNamed(ExtWire &w, const std::string &name)
    {
        w.send(w.writer()
                   .u8(16)
                   .u8(1)
                   .u16(uint16_t(2 + (name.size() + 3) / 4))
                   .u16(uint16_t(name.size()))
                   .u16(0)
                   .text(name)
                   .take());
        auto p = NextAnswer(w);
        return p && p->type == 1 ? w.u32At(*p, 8) : 0;
    }

    // XI1 GrabDevice of a device on a window, with no event classes; the
    // reply's status (or -1 on an error).
    int GrabDevice(ExtWire &w, uint8_t op, uint32_t win, int device, int thisMode, int otherMode)
    {
        w.send(XI(w, op, X_GrabDevice, 5)
                   .u32(win)
                   .u32(0)
                   .u16(0)
                   .u8(uint8_t(thisMode))
                   .u8(uint8_t(otherMode))
                   .u8(0)
                   .u8(uint8_t(device))
                   .u16(0)
                   .take());
        auto p = NextAnswer(w);
        return p && p->type == 1 ? p->bytes[8] : -1;
    }

    Bytes WarpDevice(ExtWire &w, uint8_t op, uint32_t win, int x, int y, int device)
    {
        return XI(w, op, X_XIWarpPointer, 9)
            .u32(0)
            .u32(win)
            .u32(0)
            .u32(0)
            .u16(0)
            .u16(0)
            .u32(uint32_t(x) << 16)
            .u32(uint32_t(y) << 16)
            .u16(uint16_t(device))
            .u16(0)
            .take();
    }
};

// The version comparison holds for every 16-bit major: the largest ones
// are answered with the server's version.
TEST_P(XILifetimeWireTest, QueryVersionWithTheLargestMajors)
{
    for (uint16_t major : {0x7fff, 0x8000, 0xffff}) {
        ExtWire w(server_.display(), GetParam());
        ASSERT_TRUE(w.ok());
        Ext e = Query(w);
        ASSERT_GE(e.op, 128);
        ASSERT_TRUE(w.send(XI(w, e.op, X_XIQueryVersion, 2).u16(major).u16(0xffff).take()));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p && p->type == 1) << major;
        EXPECT_EQ(w.u16At(*p, 8), 2) << major;
        EXPECT_EQ(w.u16At(*p, 10), 3) << major;
    }
}

// Prepending or appending to a property of no items, in both request
// families, gives the new items alone.
TEST_P(XILifetimeWireTest, ChangingAPropertyOfNoItems)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const struct {
        bool xi2;
        int mode;
    } cases[] = {{true, PropModePrepend},
                 {true, PropModeAppend},
                 {false, PropModePrepend},
                 {false, PropModeAppend}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.xi2 ? "XI2 " : "XI1 ") << c.mode);
        auto change = [&](int mode, uint32_t items, uint32_t value) {
            WireWriter req = c.xi2 ? XI(w, e.op, X_XIChangeProperty, uint16_t(5 + items))
                                         .u16(kFirstSlavePointer)
                                         .u8(uint8_t(mode))
                                         .u8(32)
                                         .u32(XA_PRIMARY)
                                         .u32(XA_INTEGER)
                                         .u32(items)
                                   : XI(w, e.op, X_ChangeDeviceProperty, uint16_t(5 + items))
                                         .u32(XA_PRIMARY)
                                         .u32(XA_INTEGER)
                                         .u8(kFirstSlavePointer)
                                         .u8(32)
                                         .u8(uint8_t(mode))
                                         .u8(0)
                                         .u32(items);
            if (items)
                req.u32(value);
            return w.send(req.take());
        };
        ASSERT_TRUE(change(PropModeReplace, 0, 0));
        ASSERT_TRUE(change(c.mode, 1, 0x11223344));
        ASSERT_TRUE(w.send(GetProperty(w, e.op, false, XA_PRIMARY, 16)));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 16), 1u);  // num_items
        ASSERT_GE(p->bytes.size(), 36u);
        EXPECT_EQ(w.u32At(*p, 32), 0x11223344u);
    }
    EXPECT_TRUE(w.roundTrip());
}

// A read that deletes is refused for a property that may not be deleted,
// as the delete request is, and the property stays.
TEST_P(XILifetimeWireTest, ReadingWithDeleteKeepsAPropertyThatMayNotGo)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const uint32_t enabled = AtomNamed(w, "Device Enabled");
    ASSERT_NE(enabled, 0u);
    for (bool xi2 : {false, true}) {
        SCOPED_TRACE(xi2 ? "XI2" : "XI1");
        ASSERT_TRUE(w.send(xi2 ? GetProperty(w, e.op, true, enabled, 1)
                               : XI(w, e.op, X_GetDeviceProperty, 6)
                                     .u32(enabled)
                                     .u32(AnyPropertyType)
                                     .u32(0)
                                     .u32(1)
                                     .u8(kFirstSlavePointer)
                                     .u8(1)
                                     .u16(0)
                                     .take()));
        auto err = NextAnswer(w);
        ExpectError(err, w, BadAccess, e.op, xi2 ? X_XIGetProperty : X_GetDeviceProperty);
        if (err && err->type == 0) {
            EXPECT_EQ(w.u32At(*err, 4), enabled);
        }
        ASSERT_TRUE(w.send(GetProperty(w, e.op, false, enabled, 1)));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 16), 1u);
        ASSERT_GT(p->bytes.size(), 32u);
        EXPECT_EQ(p->bytes[32], 1);
    }
}

// The devices of a master pair added disabled have no sprite: neither can
// be a client pointer or take a slave, and the client is served after.
TEST_P(XILifetimeWireTest, DisabledMastersServeNoClientPointerOrSlave)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    ASSERT_TRUE(w.send(AddMaster(w, e.op, false)));
    for (int id : {kNewMasterKeyboard, kNewMasterPointer}) {
        ASSERT_TRUE(
            w.send(XI(w, e.op, X_XISetClientPointer, 3).u32(0).u16(uint16_t(id)).u16(0).take()));
        auto p = NextAnswer(w);
        ExpectError(p, w, e.error + XI_BadDevice, e.op, X_XISetClientPointer);
        if (p && p->type == 0) {
            EXPECT_EQ(w.u32At(*p, 4), uint32_t(id));
        }
    }
    ASSERT_TRUE(w.send(AttachSlave(w, e.op)));
    auto p = NextAnswer(w);
    ExpectError(p, w, e.error + XI_BadDevice, e.op, X_XIChangeHierarchy);
    if (p && p->type == 0) {
        EXPECT_EQ(w.u32At(*p, 4), uint32_t(kNewMasterPointer));
    }
    // The core pointer requests still have the client's pointer to work on.
    ASSERT_TRUE(w.send(w.writer().u8(38).u8(0).u16(2).u32(w.root()).take()));
    auto q = NextAnswer(w);
    ASSERT_TRUE(q && q->type == 1);
}

// A disabled slave attached to a master that then goes (removed, or
// disabled) keeps no part of the master's sprite: enabled again, it works
// on a sprite of its own or its new master's.
TEST_P(XILifetimeWireTest, DisabledSlaveOutlivesItsMastersSprite)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const uint32_t enabled = AtomNamed(w, "Device Enabled");
    ASSERT_NE(enabled, 0u);
    auto setEnabled = [&](int id, uint8_t value) {
        return w.send(XI(w, e.op, X_XIChangeProperty, 6)
                          .u16(uint16_t(id))
                          .u8(PropModeReplace)
                          .u8(8)
                          .u32(enabled)
                          .u32(XA_INTEGER)
                          .u32(1)
                          .u8(value)
                          .u8(0)
                          .u16(0)
                          .take());
    };
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "master removed" : "master disabled");
        ASSERT_TRUE(w.send(AddMaster(w, e.op, true)));
        ASSERT_TRUE(setEnabled(kFirstSlavePointer, 0));
        ASSERT_TRUE(w.send(AttachSlave(w, e.op)));
        ASSERT_TRUE(remove ? w.send(RemoveMaster(w, e.op, kNewMasterPointer))
                           : setEnabled(kNewMasterPointer, 0));
        ASSERT_TRUE(setEnabled(kFirstSlavePointer, 1));
        ASSERT_TRUE(w.send(WarpDevice(w, e.op, w.root(), 30, 40, kFirstSlavePointer)));
        ASSERT_TRUE(w.send(
            XI(w, e.op, X_XIQueryPointer, 3).u32(w.root()).u16(kFirstSlavePointer).u16(0).take()));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p);
        if (!remove) {
            ASSERT_TRUE(w.send(RemoveMaster(w, e.op, kNewMasterPointer)));
            ASSERT_TRUE(w.roundTrip());
        }
    }
}

// A master removed while one of its events waits behind a synchronous
// grab: the queue lets go of it, and the grabbing client's exit replays
// only what is left.
TEST_P(XILifetimeWireTest, RemovingAMasterWithQueuedEvents)
{
    auto a = std::make_unique<ExtWire>(server_.display(), GetParam());
    ExtWire b(server_.display(), !GetParam());
    ASSERT_TRUE(a->ok() && b.ok());
    Ext e = Query(*a);
    ASSERT_GE(e.op, 128);
    ASSERT_EQ(Query(b).op, e.op);
    ASSERT_TRUE(a->send(AddMaster(*a, e.op, true)));
    uint32_t wa = MappedWindow(*a, a->root(), a->idBase() + 1);
    uint32_t wb = MappedWindow(b, b.root(), b.idBase() + 1, 200, 200);
    ASSERT_TRUE(a->roundTrip() && b.roundTrip());
    ASSERT_EQ(GrabDevice(*a, e.op, wa, kNewMasterPointer, GrabModeSync, GrabModeSync), GrabSuccess);
    ASSERT_TRUE(a->send(WarpDevice(*a, e.op, wa, 50, 50, kNewMasterPointer)));
    ASSERT_TRUE(a->roundTrip());
    ASSERT_EQ(GrabDevice(*a, e.op, wa, kFirstSlavePointer, GrabModeSync, GrabModeSync),
              GrabSuccess);
    ASSERT_TRUE(b.send(RemoveMaster(b, e.op, kNewMasterPointer)));
    ASSERT_TRUE(b.roundTrip());
    a.reset();
    // The slave is free again for another client once the server has seen
    // the first one go.
    int status = -1;
    tarn::test::WaitFor([&] {
        status = GrabDevice(b, e.op, wb, kFirstSlavePointer, GrabModeAsync, GrabModeAsync);
        return status == GrabSuccess;
    });
    EXPECT_EQ(status, GrabSuccess);
}

// Passive grabs that name a removed master go with it: in the XInput 2
// form on the master keyboard, and in the XInput 1 form through its
// modifier device. The focus change and the key press that would have
// found them still work, and no grab is left holding the keyboard.
TEST_P(XILifetimeWireTest, RemovingAMasterTakesItsPassiveGrabs)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const uint8_t xtest = w.queryExtension("XTEST");
    ASSERT_NE(xtest, 0);
    ASSERT_TRUE(w.send(XI(w, e.op, X_XIQueryVersion, 2).u16(2).u16(3).take()));
    ASSERT_TRUE(NextAnswer(w));
    const uint32_t win = MappedWindow(w, w.root(), w.idBase() + 1);
    const Bytes xi2Grab = XI(w, e.op, X_XIPassiveGrabDevice, 10)
                              .u32(0)
                              .u32(win)
                              .u32(0)
                              .u32(0)
                              .u16(kNewMasterKeyboard)
                              .u16(1)
                              .u16(1)
                              .u8(XIGrabtypeFocusIn)
                              .u8(XIGrabModeAsync)
                              .u8(XIGrabModeAsync)
                              .u8(0)
                              .u16(0)
                              .u8(0)
                              .u8(0x06)  // FocusIn and FocusOut
                              .u8(0)
                              .u8(0)
                              .u32(XIAnyModifier)
                              .take();
    const Bytes xi1Grab = XI(w, e.op, X_GrabDeviceKey, 5)
                              .u32(win)
                              .u16(0)
                              .u16(AnyModifier)
                              .u8(kNewMasterKeyboard)
                              .u8(kCoreKeyboard)
                              .u8(AnyKey)
                              .u8(GrabModeAsync)
                              .u8(GrabModeAsync)
                              .u8(0)
                              .u8(0)
                              .u8(0)
                              .take();
    auto key = [&](uint8_t type) {
        return w.writer()
            .u8(xtest)
            .u8(2)
            .u16(9)
            .u8(type)
            .u8(38)
            .u16(0)
            .u32(0)
            .u32(0)
            .u32(0)
            .u32(0)
            .u16(0)
            .u16(0)
            .u32(0)
            .u32(0)
            .take();
    };
    for (bool xi2 : {true, false}) {
        SCOPED_TRACE(xi2 ? "XI2" : "XI1");
        ASSERT_TRUE(w.send(AddMaster(w, e.op, true)));
        ASSERT_TRUE(w.send(xi2 ? xi2Grab : xi1Grab));
        if (xi2) {
            auto p = NextAnswer(w);
            ASSERT_TRUE(p && p->type == 1);
            ASSERT_EQ(w.u16At(*p, 8), 0);  // no modifier failed
        }
        ASSERT_TRUE(w.send(RemoveMaster(w, e.op, kNewMasterPointer)));
        ASSERT_TRUE(
            w.send(XI(w, e.op, X_XISetFocus, 4).u32(win).u32(0).u16(kCoreKeyboard).u16(0).take()));
        ASSERT_TRUE(w.send(key(KeyPress)));
        ASSERT_TRUE(w.send(key(KeyRelease)));
        ASSERT_TRUE(w.send(
            XI(w, e.op, X_XISetFocus, 4).u32(PointerRoot).u32(0).u16(kCoreKeyboard).u16(0).take()));
        ASSERT_TRUE(w.roundTrip());
        ExtWire other(server_.display(), !GetParam());
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other.send(
            other.writer().u8(31).u8(0).u16(4).u32(other.root()).u32(0).u8(1).u8(1).u16(0).take()));
        auto g = NextAnswer(other);
        ASSERT_TRUE(g && g->type == 1);
        EXPECT_EQ(g->code, GrabSuccess);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XILifetimeWireTest, ::testing::Bool());

// A window that goes away while the pointer's crossing state still names
// it: the pointer was warped into it and then to another screen, and the
// window goes by request or with its client. A later focus change and grab
// walk the crossing state.
class CrossingWindowWireTest : public XIWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(
            {"-screen", "0", "800x600x24", "-screen", "1", "640x480x8"}));
    }
};

TEST_P(CrossingWindowWireTest, WindowFreedAfterThePointerWentToAnotherScreen)
{
    RawClient probe(server_.display());
    auto setup = probe.setUp('l');
    ASSERT_TRUE(setup && setup->success && setup->roots.size() == 2);
    const uint32_t root0 = setup->roots[0].window, root1 = setup->roots[1].window;

    for (bool byClientExit : {false, true}) {
        SCOPED_TRACE(byClientExit ? "client exit" : "DestroyWindow");
        auto w = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w->ok());
        const uint32_t win = w->idBase() + 1;
        // W covers (0, 0) to (300, 300) of screen 0.
        ASSERT_TRUE(SendMappedWindow(*w, root0, win, 0, 0, 300));
        ASSERT_TRUE(w->send(CoreWarp(*w, root0, 10, 10)));
        ASSERT_TRUE(w->send(CoreWarp(*w, root1, 1, 1)));
        ASSERT_TRUE(w->roundTrip());

        ExtWire other(server_.display(), !GetParam());
        ASSERT_TRUE(other.ok());
        if (byClientExit) {
            w.reset();
            ASSERT_TRUE(other.roundTrip());
        } else {
            ASSERT_TRUE(w->send(w->writer().u8(4).u8(0).u16(2).u32(win).take()));
        }
        ExtWire &c = w ? *w : other;
        // SetInputFocus to root 1, then back to PointerRoot.
        for (uint32_t focus : {root1, uint32_t(PointerRoot)})
            ASSERT_TRUE(
                c.send(c.writer().u8(42).u8(RevertToParent).u16(3).u32(focus).u32(0).take()));
        // A pointer grab crosses from the pointer's window to the grab window.
        ASSERT_TRUE(c.send(c.writer()
                               .u8(26)
                               .u8(0)
                               .u16(6)
                               .u32(root0)
                               .u16(0)
                               .u8(1)
                               .u8(1)
                               .u32(0)
                               .u32(0)
                               .u32(0)
                               .take()));
        auto g = NextAnswer(c);
        ASSERT_TRUE(g && g->type == 1);
        EXPECT_EQ(g->code, GrabSuccess);
        ASSERT_TRUE(c.send(c.writer().u8(27).u8(0).u16(2).u32(0).take()));
        ASSERT_TRUE(c.send(CoreWarp(c, root0, 400, 400)));
        ASSERT_TRUE(c.roundTrip());
    }
}

// A warp to another screen crosses as any move between screens does: the
// pointer leaves its window and the old root, and enters the new root.
TEST_P(CrossingWindowWireTest, WarpToAnotherScreenLeavesTheWindows)
{
    RawClient probe(server_.display());
    auto setup = probe.setUp('l');
    ASSERT_TRUE(setup && setup->success && setup->roots.size() == 2);
    const uint32_t root0 = setup->roots[0].window, root1 = setup->roots[1].window;
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    const uint32_t win = w.idBase() + 1;
    const uint32_t crossing = EnterWindowMask | LeaveWindowMask;
    ASSERT_TRUE(SendMappedWindow(w, root0, win, 0, 0, 300, crossing));
    for (uint32_t root : {root0, root1})
        ASSERT_TRUE(
            w.send(w.writer().u8(2).u8(0).u16(4).u32(root).u32(CWEventMask).u32(crossing).take()));
    ASSERT_TRUE(w.send(CoreWarp(w, root0, 10, 10)));
    ASSERT_TRUE(w.roundTrip());
    ASSERT_TRUE(w.send(CoreWarp(w, root1, 1, 1)));
    ASSERT_TRUE(w.send(w.writer().u8(43).u8(0).u16(1).take()));
    std::vector<std::tuple<int, int, uint32_t>> seen;  // type, detail, event window
    for (;;) {
        auto p = w.read();
        ASSERT_TRUE(p);
        if (p->type == 1 || p->type == 0)
            break;
        if ((p->type & 0x7f) == EnterNotify || (p->type & 0x7f) == LeaveNotify)
            seen.emplace_back(p->type & 0x7f, p->code, w.u32At(*p, 12));
    }
    const std::vector<std::tuple<int, int, uint32_t>> expected = {
        {LeaveNotify, NotifyNonlinear, win},
        {LeaveNotify, NotifyNonlinearVirtual, root0},
        {EnterNotify, NotifyNonlinear, root1},
    };
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CrossingWindowWireTest, ::testing::Bool());

}  // namespace
}  // namespace tarn::test
