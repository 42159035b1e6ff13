// XInput 2 pointer, focus, grab and hierarchy requests over the wire, from
// raw clients of both byte orders: the errors of bad requests, replies with
// their lists in the client's order, and hierarchy events of a request that
// fails part-way.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "xi_wire_fixture.h"

namespace tarn::test {
namespace {

class XI2ReqWireTest : public XIWireFixture {
  protected:
    // The next XI2 hierarchy event, other events skipped; stops at an error or reply.
    static std::optional<Packet> NextHierarchy(ExtWire &w, uint8_t op)
    {
        for (;;) {
            auto p = w.read();
            if (!p || p->type == 0 || p->type == 1)
                return std::nullopt;
            if ((p->type & 0x7f) == GenericEvent && p->bytes[1] == op &&
                w.u16At(*p, 8) == XI_HierarchyChanged)
                return p;
        }
    }

    struct Record {
        int id, attachment, use, enabled;
        uint32_t flags;
    };
    static std::vector<Record> Records(ExtWire &w, const Packet &p)
    {
        std::vector<Record> out;
        int n = w.u16At(p, 20);
        for (int i = 0; i < n && 32 + 12 * (size_t)i + 12 <= p.bytes.size(); i++) {
            size_t at = 32 + 12 * (size_t)i;
            out.push_back({w.u16At(p, at), w.u16At(p, at + 2), p.bytes[at + 4], p.bytes[at + 5],
                           w.u32At(p, at + 8)});
        }
        return out;
    }

    // Selects hierarchy events for all devices on the root.
    static bool SelectHierarchy(ExtWire &w, uint8_t op)
    {
        return w.send(w.writer()
                          .u8(op)
                          .u8(X_XISelectEvents)
                          .u16(5)
                          .u32(w.root())
                          .u16(1)
                          .u16(0)
                          .u16(XIAllDevices)
                          .u16(1)
                          .u8(0)
                          .u8(8)
                          .u8(0)
                          .u8(0)
                          .take()) &&
               w.roundTrip();
    }
};

// Masks are byte arrays, the same in both byte orders.

// Every bad request gets its error, with the offending value where the
// request names one, and the client is served afterwards.
TEST_P(XI2ReqWireTest, BadRequestsGetTheirErrors)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const int badDevice = e.error;
    const uint32_t root = w.root(), bogus = 0x1fffff;
    auto W = [&] { return w.writer().u8(e.op); };
    const uint32_t any = ~0u;
    const struct {
        const char *what;
        Bytes req;
        int error;
        int minor;
        uint32_t value;
    } cases[] = {
        {"QueryPointer short", W().u8(X_XIQueryPointer).u16(2).u32(root).take(), BadLength,
         X_XIQueryPointer, any},
        {"QueryPointer unknown device",
         W().u8(X_XIQueryPointer).u16(3).u32(root).u16(99).u16(0).take(), badDevice,
         X_XIQueryPointer, 99},
        {"QueryPointer attached slave",
         W().u8(X_XIQueryPointer).u16(3).u32(root).u16(6).u16(0).take(), badDevice,
         X_XIQueryPointer, 6},
        {"QueryPointer keyboard", W().u8(X_XIQueryPointer).u16(3).u32(root).u16(3).u16(0).take(),
         badDevice, X_XIQueryPointer, 3},
        {"WarpPointer short",
         W().u8(X_XIWarpPointer).u16(8).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).take(),
         BadLength, X_XIWarpPointer, any},
        {"WarpPointer attached slave",
         W().u8(X_XIWarpPointer)
             .u16(9)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u16(6)
             .u16(0)
             .take(),
         badDevice, X_XIWarpPointer, 6},
        {"WarpPointer master keyboard",
         W().u8(X_XIWarpPointer)
             .u16(9)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u16(3)
             .u16(0)
             .take(),
         badDevice, X_XIWarpPointer, 3},
        {"WarpPointer bad destination",
         W().u8(X_XIWarpPointer)
             .u16(9)
             .u32(0)
             .u32(bogus)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u32(0)
             .u16(2)
             .u16(0)
             .take(),
         BadWindow, X_XIWarpPointer, bogus},
        {"ChangeCursor window None",
         W().u8(X_XIChangeCursor).u16(4).u32(0).u32(0).u16(2).u16(0).take(), BadWindow,
         X_XIChangeCursor, any},
        {"ChangeCursor keyboard",
         W().u8(X_XIChangeCursor).u16(4).u32(root).u32(0).u16(3).u16(0).take(), badDevice,
         X_XIChangeCursor, any},
        {"ChangeCursor bad cursor",
         W().u8(X_XIChangeCursor).u16(4).u32(root).u32(bogus).u16(2).u16(0).take(), BadCursor,
         X_XIChangeCursor, bogus},
        {"SetClientPointer slave", W().u8(X_XISetClientPointer).u16(3).u32(0).u16(6).u16(0).take(),
         badDevice, X_XISetClientPointer, 6},
        {"SetClientPointer long",
         W().u8(X_XISetClientPointer).u16(4).u32(0).u16(2).u16(0).u32(0).take(), BadLength,
         X_XISetClientPointer, any},
        {"GetClientPointer unknown client",
         W().u8(X_XIGetClientPointer).u16(2).u32(0x3fffffff).take(), BadWindow,
         X_XIGetClientPointer, any},
        {"SetFocus pointer", W().u8(X_XISetFocus).u16(4).u32(root).u32(0).u16(2).u16(0).take(),
         badDevice, X_XISetFocus, any},
        {"SetFocus bad window", W().u8(X_XISetFocus).u16(4).u32(bogus).u32(0).u16(3).u16(0).take(),
         BadWindow, X_XISetFocus, bogus},
        {"GetFocus short", W().u8(X_XIGetFocus).u16(1).take(), BadLength, X_XIGetFocus, any},
        {"GrabDevice mask past the end",
         W().u8(X_XIGrabDevice)
             .u16(6)
             .u32(root)
             .u32(0)
             .u32(0)
             .u16(2)
             .u8(1)
             .u8(1)
             .u8(0)
             .u8(0)
             .u16(1)
             .take(),
         BadLength, X_XIGrabDevice, any},
        {"GrabDevice bad window",
         W().u8(X_XIGrabDevice)
             .u16(7)
             .u32(bogus)
             .u32(0)
             .u32(0)
             .u16(2)
             .u8(1)
             .u8(1)
             .u8(0)
             .u8(0)
             .u16(1)
             .u8(16)
             .u8(0)
             .u8(0)
             .u8(0)
             .take(),
         BadWindow, X_XIGrabDevice, bogus},
        {"UngrabDevice short", W().u8(X_XIUngrabDevice).u16(2).u32(0).take(), BadLength,
         X_XIUngrabDevice, any},
        {"AllowEvents mode 8", W().u8(X_XIAllowEvents).u16(3).u32(0).u16(2).u8(8).u8(0).take(),
         BadValue, X_XIAllowEvents, 8},
        {"AllowEvents touch mode before 2.2",
         W().u8(X_XIAllowEvents).u16(3).u32(0).u16(2).u8(XIAcceptTouch).u8(0).take(), BadValue,
         X_XIAllowEvents, XIAcceptTouch},
        {"AllowEvents unknown device",
         W().u8(X_XIAllowEvents).u16(3).u32(0).u16(77).u8(0).u8(0).take(), badDevice,
         X_XIAllowEvents, any},
        {"PassiveGrab modifiers past the end",
         W().u8(X_XIPassiveGrabDevice)
             .u16(10)
             .u32(0)
             .u32(root)
             .u32(0)
             .u32(1)
             .u16(2)
             .u16(2)
             .u16(1)
             .u8(0)
             .u8(1)
             .u8(1)
             .u8(0)
             .u16(0)
             .u8(16)
             .u8(0)
             .u8(0)
             .u8(0)
             .u32(0)
             .take(),
         BadLength, X_XIPassiveGrabDevice, any},
        {"PassiveGrab type 5",
         W().u8(X_XIPassiveGrabDevice)
             .u16(10)
             .u32(0)
             .u32(root)
             .u32(0)
             .u32(0)
             .u16(2)
             .u16(1)
             .u16(1)
             .u8(5)
             .u8(1)
             .u8(1)
             .u8(0)
             .u16(0)
             .u8(16)
             .u8(0)
             .u8(0)
             .u8(0)
             .u32(0)
             .take(),
         BadValue, X_XIPassiveGrabDevice, 5},
        {"PassiveGrab focus-in with a detail",
         W().u8(X_XIPassiveGrabDevice)
             .u16(10)
             .u32(0)
             .u32(root)
             .u32(0)
             .u32(9)
             .u16(3)
             .u16(1)
             .u16(1)
             .u8(XIGrabtypeFocusIn)
             .u8(1)
             .u8(1)
             .u8(0)
             .u16(0)
             .u8(0)
             .u8(2)
             .u8(0)
             .u8(0)
             .u32(0)
             .take(),
         BadValue, X_XIPassiveGrabDevice, 9},
        {"PassiveGrab touch begin not in touch mode",
         W().u8(X_XIPassiveGrabDevice)
             .u16(10)
             .u32(0)
             .u32(root)
             .u32(0)
             .u32(0)
             .u16(2)
             .u16(1)
             .u16(1)
             .u8(XIGrabtypeTouchBegin)
             .u8(XIGrabModeAsync)
             .u8(1)
             .u8(0)
             .u16(0)
             .u8(0)
             .u8(0)
             .u8(4)
             .u8(0)
             .u32(0)
             .take(),
         BadValue, X_XIPassiveGrabDevice, XIGrabModeAsync},
        {"PassiveGrab unknown device",
         W().u8(X_XIPassiveGrabDevice)
             .u16(10)
             .u32(0)
             .u32(root)
             .u32(0)
             .u32(1)
             .u16(55)
             .u16(1)
             .u16(1)
             .u8(0)
             .u8(1)
             .u8(1)
             .u8(0)
             .u16(0)
             .u8(16)
             .u8(0)
             .u8(0)
             .u8(0)
             .u32(0)
             .take(),
         badDevice, X_XIPassiveGrabDevice, 55},
        {"PassiveUngrab modifiers past the end",
         W().u8(X_XIPassiveUngrabDevice)
             .u16(5)
             .u32(root)
             .u32(1)
             .u16(2)
             .u16(1)
             .u8(0)
             .u8(0)
             .u16(0)
             .take(),
         BadLength, X_XIPassiveUngrabDevice, any},
        {"ChangeHierarchy short", W().u8(X_XIChangeHierarchy).u16(1).take(), BadLength,
         X_XIChangeHierarchy, any},
        {"ChangeHierarchy record past the end",
         W().u8(X_XIChangeHierarchy)
             .u16(4)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIDetachSlave)
             .u16(5)
             .u16(6)
             .u16(0)
             .take(),
         BadLength, X_XIChangeHierarchy, any},
        {"ChangeHierarchy record header past the end",
         W().u8(X_XIChangeHierarchy).u16(3).u8(2).u8(0).u16(0).u16(99).u16(1).take(), BadLength,
         X_XIChangeHierarchy, any},
        {"ChangeHierarchy add master name past the record",
         W().u8(X_XIChangeHierarchy)
             .u16(5)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIAddMaster)
             .u16(3)
             .u16(9)
             .u8(1)
             .u8(1)
             .text("abcd")
             .take(),
         BadLength, X_XIChangeHierarchy, any},
        {"ChangeHierarchy remove core pointer",
         W().u8(X_XIChangeHierarchy)
             .u16(5)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIRemoveMaster)
             .u16(3)
             .u16(2)
             .u8(XIFloating)
             .u8(0)
             .u16(0)
             .u16(0)
             .take(),
         badDevice, X_XIChangeHierarchy, any},
        {"ChangeHierarchy remove with return mode 3",
         W().u8(X_XIChangeHierarchy)
             .u16(5)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIRemoveMaster)
             .u16(3)
             .u16(2)
             .u8(3)
             .u8(0)
             .u16(0)
             .u16(0)
             .take(),
         BadValue, X_XIChangeHierarchy, 3},
        {"ChangeHierarchy remove a slave",
         W().u8(X_XIChangeHierarchy)
             .u16(5)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIRemoveMaster)
             .u16(3)
             .u16(6)
             .u8(XIFloating)
             .u8(0)
             .u16(0)
             .u16(0)
             .take(),
         badDevice, X_XIChangeHierarchy, 6},
        {"ChangeHierarchy attach an XTEST device",
         W().u8(X_XIChangeHierarchy)
             .u16(4)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIAttachSlave)
             .u16(2)
             .u16(4)
             .u16(2)
             .take(),
         badDevice, X_XIChangeHierarchy, 4},
        {"ChangeHierarchy attach a keyboard to a pointer",
         W().u8(X_XIChangeHierarchy)
             .u16(4)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIAttachSlave)
             .u16(2)
             .u16(7)
             .u16(2)
             .take(),
         badDevice, X_XIChangeHierarchy, any},
        {"ChangeHierarchy attach to a slave",
         W().u8(X_XIChangeHierarchy)
             .u16(4)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIAttachSlave)
             .u16(2)
             .u16(6)
             .u16(7)
             .take(),
         badDevice, X_XIChangeHierarchy, 7},
        {"ChangeHierarchy attach record of 12 bytes",
         W().u8(X_XIChangeHierarchy)
             .u16(5)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIAttachSlave)
             .u16(3)
             .u16(6)
             .u16(2)
             .u32(0)
             .take(),
         BadLength, X_XIChangeHierarchy, any},
        {"ChangeHierarchy detach a master",
         W().u8(X_XIChangeHierarchy)
             .u16(4)
             .u8(1)
             .u8(0)
             .u16(0)
             .u16(XIDetachSlave)
             .u16(2)
             .u16(2)
             .u16(0)
             .take(),
         badDevice, X_XIChangeHierarchy, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w.send(c.req));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->type, 0);
        EXPECT_EQ(p->code, c.error);
        EXPECT_EQ(p->sequence, w.sequence());
        EXPECT_EQ(w.u16At(*p, 8), c.minor);
        EXPECT_EQ(p->bytes[10], e.op);
        if (c.value != any) {
            EXPECT_EQ(w.u32At(*p, 4), c.value);
        }
        ASSERT_TRUE(w.roundTrip());
    }

    // A bad window for XIQueryPointer: one error of that request, no reply.
    ASSERT_TRUE(w.send(W().u8(X_XIQueryPointer).u16(3).u32(bogus).u16(2).u16(0).take()));
    uint16_t seq = w.sequence();
    auto p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 0);
    EXPECT_EQ(p->code, BadWindow);
    EXPECT_EQ(p->sequence, seq);
    EXPECT_EQ(w.u32At(*p, 4), bogus);
    EXPECT_EQ(w.u16At(*p, 8), X_XIQueryPointer);
    ASSERT_TRUE(w.roundTrip());  // the next packet answers the round trip
}

// Replies come in the client's byte order, the lists included.
TEST_P(XI2ReqWireTest, RepliesInTheClientsByteOrder)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_NE(e.op, 0);
    auto W = [&] { return w.writer().u8(e.op); };

    // Warp to (30, 40) on the root, then ask where the pointer is.
    ASSERT_TRUE(w.send(W().u8(X_XIWarpPointer)
                           .u16(9)
                           .u32(0)
                           .u32(w.root())
                           .u32(0)
                           .u32(0)
                           .u32(0)
                           .u32(30 << 16)
                           .u32(40 << 16)
                           .u16(2)
                           .u16(0)
                           .take()));
    ASSERT_TRUE(w.send(W().u8(X_XIQueryPointer).u16(3).u32(w.root()).u16(2).u16(0).take()));
    auto p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    uint16_t buttonsLen = w.u16At(*p, 34);
    EXPECT_GE(buttonsLen, 1);
    EXPECT_EQ(w.u32At(*p, 4), 6u + buttonsLen);
    EXPECT_EQ(p->bytes.size(), 56u + 4u * buttonsLen);
    EXPECT_EQ(w.u32At(*p, 8), w.root());
    EXPECT_EQ(w.u32At(*p, 12), 0u);  // child
    EXPECT_EQ(w.u32At(*p, 16), 30u << 16);
    EXPECT_EQ(w.u32At(*p, 20), 40u << 16);
    EXPECT_EQ(w.u32At(*p, 24), 30u << 16);
    EXPECT_EQ(p->bytes[32], 1);  // same screen

    // Client pointer and focus.
    ASSERT_TRUE(w.send(W().u8(X_XISetClientPointer).u16(3).u32(0).u16(3).u16(0).take()));
    ASSERT_TRUE(w.send(W().u8(X_XIGetClientPointer).u16(2).u32(0).take()));
    p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    EXPECT_EQ(p->bytes[8], 1);
    EXPECT_EQ(w.u16At(*p, 10), 2);
    ASSERT_TRUE(w.send(W().u8(X_XISetFocus).u16(4).u32(w.root()).u32(0).u16(3).u16(0).take()));
    ASSERT_TRUE(w.send(W().u8(X_XIGetFocus).u16(2).u16(3).u16(0).take()));
    p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    EXPECT_EQ(w.u32At(*p, 8), w.root());

    // An active grab of the keyboard.
    ASSERT_TRUE(w.send(W().u8(X_XIGrabDevice)
                           .u16(7)
                           .u32(w.root())
                           .u32(0)
                           .u32(0)
                           .u16(3)
                           .u8(1)
                           .u8(1)
                           .u8(0)
                           .u8(0)
                           .u16(1)
                           .u8(4)
                           .u8(0)
                           .u8(0)
                           .u8(0)
                           .take()));
    p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    EXPECT_EQ(p->bytes[8], GrabSuccess);
    EXPECT_EQ(w.u32At(*p, 4), 0u);

    // Passive grabs: another client (of the other byte order) holds 0x10.
    ExtWire other(server_.display(), !GetParam());
    ASSERT_TRUE(other.ok());
    auto passive = [&](ExtWire &c, std::vector<uint32_t> mods) {
        WireWriter r = c.writer();
        r.u8(e.op)
            .u8(X_XIPassiveGrabDevice)
            .u16(uint16_t(9 + mods.size()))
            .u32(0)
            .u32(c.root())
            .u32(0)
            .u32(1)
            .u16(2)
            .u16((uint16_t)mods.size())
            .u16(1)
            .u8(XIGrabtypeButton)
            .u8(1)
            .u8(1)
            .u8(0)
            .u16(0)
            .u8(16)
            .u8(0)
            .u8(0)
            .u8(0);
        for (uint32_t m : mods)
            r.u32(m);
        return c.send(r.take());
    };
    ASSERT_TRUE(passive(other, {0x10}));
    p = NextAnswer(other);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(other.u16At(*p, 8), 0);
    ASSERT_TRUE(passive(w, {0, 0x10, 0x4}));
    p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    EXPECT_EQ(w.u16At(*p, 8), 1);   // one failed combination
    EXPECT_EQ(w.u32At(*p, 4), 2u);  // of 8 bytes
    EXPECT_EQ(w.u32At(*p, 32), 0x10u);
    EXPECT_EQ(p->bytes[36], BadAccess);

    // A bad modifier value ends the request; the grab made before it stays.
    ASSERT_TRUE(passive(w, {0x1, 0x100}));
    p = NextAnswer(w);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 0);
    EXPECT_EQ(p->code, BadValue);
    EXPECT_EQ(w.u32At(*p, 4), 0x100u);
    ASSERT_TRUE(passive(other, {0x1}));
    p = NextAnswer(other);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(other.u16At(*p, 8), 1);
    EXPECT_EQ(other.u32At(*p, 32), 0x1u);
    ASSERT_TRUE(w.roundTrip());
}

// One change request with an unknown record, a new master and a refused
// removal: the error is the removal's, and one event reports the new pair;
// removing that pair later lists its devices last, with use 0.
TEST_P(XI2ReqWireTest, HierarchyEventOfAPartlyFailedRequest)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_NE(e.op, 0);
    ASSERT_TRUE(SelectHierarchy(w, e.op));

    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XIChangeHierarchy)
                           .u16(2 + 1 + 3 + 3)
                           .u8(3)
                           .u8(0)
                           .u16(0)
                           .u16(99)  // unknown: skipped
                           .u16(1)
                           .u16(XIAddMaster)
                           .u16(3)
                           .u16(1)
                           .u8(1)
                           .u8(1)
                           .text("A")
                           .u16(XIRemoveMaster)
                           .u16(3)
                           .u16(2)  // the core pointer
                           .u8(XIFloating)
                           .u8(0)
                           .u16(0)
                           .u16(0)
                           .take()));
    uint16_t seq = w.sequence();
    auto ev = NextHierarchy(w, e.op);
    ASSERT_TRUE(ev);
    auto err = NextAnswer(w);
    ASSERT_TRUE(err);
    ASSERT_EQ(err->type, 0);
    EXPECT_EQ(err->code, e.error);  // BadDevice
    EXPECT_EQ(err->sequence, seq);

    std::map<int, Record> changed;
    for (const auto &r : Records(w, *ev))
        if (r.flags)
            changed[r.id] = r;
    ASSERT_EQ(changed.size(), 4u);
    std::vector<int> ids;
    for (const auto &[id, r] : changed)
        ids.push_back(id);
    EXPECT_EQ(changed[ids[0]].flags, uint32_t(XIMasterAdded | XIDeviceEnabled));
    EXPECT_EQ(changed[ids[0]].use, XIMasterPointer);
    EXPECT_EQ(changed[ids[1]].use, XIMasterKeyboard);
    EXPECT_EQ(changed[ids[2]].flags, uint32_t(XISlaveAdded | XIDeviceEnabled | XISlaveAttached));
    EXPECT_EQ(changed[ids[2]].attachment, ids[0]);
    EXPECT_EQ(changed[ids[3]].attachment, ids[1]);
    EXPECT_EQ(w.u32At(*ev, 16),
              uint32_t(XIMasterAdded | XISlaveAdded | XIDeviceEnabled | XISlaveAttached));
    EXPECT_EQ(w.u16At(*ev, 10), 0);  // for all devices
    EXPECT_EQ(w.u32At(*ev, 4), 3u * w.u16At(*ev, 20));

    // Remove the new pair (by its keyboard), its slaves floating.
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XIChangeHierarchy)
                           .u16(5)
                           .u8(1)
                           .u8(0)
                           .u16(0)
                           .u16(XIRemoveMaster)
                           .u16(3)
                           .u16((uint16_t)ids[1])
                           .u8(XIFloating)
                           .u8(0)
                           .u16(0)
                           .u16(0)
                           .take()));
    ev = NextHierarchy(w, e.op);
    ASSERT_TRUE(ev);
    auto records = Records(w, *ev);
    ASSERT_GE(records.size(), 4u);
    std::map<int, Record> tail;
    for (size_t i = records.size() - 4; i < records.size(); i++)
        tail[records[i].id] = records[i];
    for (int id : ids) {
        ASSERT_TRUE(tail.count(id)) << id;
        EXPECT_EQ(tail[id].use, 0);
        EXPECT_EQ(tail[id].enabled, 0);
        EXPECT_EQ(tail[id].attachment, 0);
    }
    EXPECT_EQ(tail[ids[0]].flags, uint32_t(XIDeviceDisabled | XIMasterRemoved));
    EXPECT_EQ(tail[ids[3]].flags, uint32_t(XIDeviceDisabled | XISlaveDetached | XISlaveRemoved));
    // No other record names a removed device.
    for (size_t i = 0; i + 4 < records.size(); i++)
        EXPECT_EQ(tail.count(records[i].id), 0u) << records[i].id;
    ASSERT_TRUE(w.roundTrip());
}

// A pair made disabled reports no enabling.
TEST_P(XI2ReqWireTest, DisabledMasterPair)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_NE(e.op, 0);
    ASSERT_TRUE(SelectHierarchy(w, e.op));
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XIChangeHierarchy)
                           .u16(2 + 3)
                           .u8(1)
                           .u8(0)
                           .u16(0)
                           .u16(XIAddMaster)
                           .u16(3)
                           .u16(2)
                           .u8(0)
                           .u8(0)
                           .text("Off")
                           .take()));
    auto ev = NextHierarchy(w, e.op);
    ASSERT_TRUE(ev);
    std::map<int, Record> changed;
    for (const auto &r : Records(w, *ev))
        if (r.flags)
            changed[r.id] = r;
    ASSERT_EQ(changed.size(), 4u);
    std::vector<int> ids;
    for (const auto &[id, r] : changed) {
        ids.push_back(id);
        EXPECT_EQ(r.enabled, 0) << id;
    }
    EXPECT_EQ(changed[ids[0]].flags, uint32_t(XIMasterAdded));
    EXPECT_EQ(changed[ids[2]].flags, uint32_t(XISlaveAdded | XISlaveAttached));
    ASSERT_TRUE(w.roundTrip());

    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XIChangeHierarchy)
                           .u16(5)
                           .u8(1)
                           .u8(0)
                           .u16(0)
                           .u16(XIRemoveMaster)
                           .u16(3)
                           .u16((uint16_t)ids[0])
                           .u8(XIAttachToMaster)
                           .u8(0)
                           .u16(2)
                           .u16(3)
                           .take()));
    // A pair that was never enabled has no pairing to find its keyboard by:
    // the removal is refused and nothing goes.
    ev = NextHierarchy(w, e.op);
    ASSERT_TRUE(ev);
    EXPECT_EQ(w.u32At(*ev, 16), 0u);
    auto err = NextAnswer(w);
    ASSERT_TRUE(err);
    ASSERT_EQ(err->type, 0);
    EXPECT_EQ(err->code, e.error);
    ASSERT_TRUE(w.roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, XI2ReqWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
}  // namespace tarn::test
