// The keyboard extension's registration and the requests about a client's
// relation to it (UseExtension, SelectEvents, PerClientFlags,
// SetDebuggingFlags), plus the dispatchers' opcode and length checks, in
// both byte orders over raw connections.
#include <gtest/gtest.h>

#include "server.h"
#include "xkbwire.h"

using namespace tarn::test;

namespace {

class XkbClientTest : public ::testing::Test {
  protected:
    // No reset between the test's connections: a client connecting while
    // the last one of a loop closes would be cut by the new generation.
    void SetUp() override { ASSERT_TRUE(server_.startWithDisplayfd({"-noreset"})); }
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    TarnServer server_;
};

constexpr uint8_t kBadRequest = 1, kBadValue = 2, kBadMatch = 8, kBadAccess = 10, kBadLength = 16;

// A StateNotify selection: affectWhich StateNotify, the 16-bit pair.
void SelectState(WireWriter &w, uint16_t affect, uint16_t values)
{
    w.u16(0x100).u16(1 << 2).u16(0).u16(0).u16(0).u16(0).u16(affect).u16(values);
}

// LatchLockState locking the modifiers given.
void LockMods(WireWriter &w, uint8_t mods)
{
    w.u16(0x100).u8(0xff).u8(mods).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0);
}

}  // namespace

TEST_F(XkbClientTest, UseExtensionVersions)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        struct {
            uint16_t major, minor;
            bool supported;
        } cases[] = {{2, 0, false}, {0, 64, false}, {0, 65, true}, {1, 0, true}, {1, 7, true}};
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
            XkbWire w(server_.display(), msb);
            ASSERT_NE(w.major, 0);
            ASSERT_TRUE(w.request(0, [&](WireWriter &b) { b.u16(c.major).u16(c.minor); }));
            auto p = w.answer();
            ASSERT_TRUE(p && p->type == 1);
            EXPECT_EQ(p->bytes[1], c.supported);
            EXPECT_EQ(w.u16At(*p, 8), 1);
            EXPECT_EQ(w.u16At(*p, 10), 0);
            EXPECT_EQ(w.u32At(*p, 4), 0u);
            // Only an accepted version lets the client use the other requests.
            ASSERT_TRUE(w.request(4, [](WireWriter &b) { b.u16(0x100).u16(0); }));
            p = w.answer();
            ASSERT_TRUE(p);
            if (c.supported) {
                EXPECT_EQ(p->type, 1);
            } else {
                ExpectXkbError(p, w, kBadAccess, 4);
            }
            // A repeated request of a supported version says supported again.
            EXPECT_TRUE(w.useExtension(1, 0) || !c.supported);
        }
    }
}

TEST_F(XkbClientTest, DispatchRefusesUnknownMinorsAndWrongLengths)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        for (uint8_t minor : {2, 26, 100, 102, 255}) {
            ASSERT_TRUE(w.request(minor, [](WireWriter &b) { b.u32(0); }));
            ExpectXkbError(w.answer(), w, kBadRequest, minor);
        }
        // Requests a word longer or shorter than their exact length, or
        // shorter than their least length (total length in 4-byte units).
        // The swapped dispatcher checks the fixed part of every request.
        struct {
            uint8_t minor;
            int units;
            bool swappedOnly;
        } cases[] = {{0, 1, false}, {0, 3, false}, {1, 3, false},  {3, 6, false},   {3, 8, false},
                     {4, 3, false}, {5, 3, false}, {6, 1, false},  {7, 24, false},  {8, 6, false},
                     {8, 8, false}, {9, 8, false}, {21, 6, false}, {101, 5, false}, {10, 2, true},
                     {17, 4, true}, {20, 6, true}, {23, 2, true},  {24, 5, true},   {25, 2, true}};
        for (const auto &c : cases) {
            if (c.swappedOnly && !msb)
                continue;
            SCOPED_TRACE(testing::Message() << "minor " << int(c.minor) << " units " << c.units);
            ASSERT_TRUE(w.request(c.minor, [&](WireWriter &b) {
                for (int i = 1; i < c.units; i++)
                    b.u32(0);
            }));
            ExpectXkbError(w.answer(), w, kBadLength, c.minor);
        }
        EXPECT_TRUE(w.roundTrip());
    }
}

TEST_F(XkbClientTest, StateNotifyGoesOnlyToClientsThatSelectedIt)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire selecting(server_.display(), msb), other(server_.display(), !msb),
            changer(server_.display(), false);
        ASSERT_TRUE(selecting.useExtension());
        ASSERT_TRUE(other.useExtension());
        ASSERT_TRUE(changer.useExtension());
        // The selecting client wants changes of the locked modifiers only;
        // the other selects nothing of the state.
        ASSERT_TRUE(selecting.request(1, [](WireWriter &b) { SelectState(b, 0x3fff, 0x8); }));
        ASSERT_TRUE(selecting.noError());
        ASSERT_TRUE(other.request(1, [](WireWriter &b) { SelectState(b, 0x3fff, 0); }));
        ASSERT_TRUE(other.noError());

        ASSERT_TRUE(changer.request(5, [](WireWriter &b) { LockMods(b, 0x2); }));
        ASSERT_TRUE(changer.noError());
        selecting.drainEvents(300);
        other.drainEvents(100);
        ASSERT_EQ(selecting.events.size(), 1u);
        const Packet &ev = selecting.events.front();
        EXPECT_EQ(ev.type, selecting.eventBase);
        EXPECT_EQ(ev.code, 2);  // StateNotify
        // changed has locked mods, mods and the derived fields; lockedMods 2.
        uint16_t changed = selecting.u16At(ev, 26);
        EXPECT_TRUE(changed & 0x8) << std::hex << changed;
        EXPECT_EQ(ev.bytes[9], 0x2);   // mods
        EXPECT_EQ(ev.bytes[12], 0x2);  // lockedMods
        EXPECT_EQ(ev.bytes[28], 0);    // keycode
        EXPECT_EQ(ev.bytes[30], changer.major);
        EXPECT_EQ(ev.bytes[31], 5);
        EXPECT_TRUE(other.events.empty());

        // Clearing the selection stops the events.
        selecting.events.clear();
        ASSERT_TRUE(selecting.request(
            1, [](WireWriter &b) { b.u16(0x100).u16(1 << 2).u16(1 << 2).u16(0).u16(0).u16(0); }));
        ASSERT_TRUE(selecting.noError());
        ASSERT_TRUE(changer.request(5, [](WireWriter &b) { LockMods(b, 0); }));
        ASSERT_TRUE(changer.noError());
        selecting.drainEvents(200);
        EXPECT_TRUE(selecting.events.empty());
    }
}

TEST_F(XkbClientTest, SelectEventsChecks)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        // Values outside affect: BadMatch with the kind as detail.
        ASSERT_TRUE(w.request(1, [](WireWriter &b) { SelectState(b, 0x1, 0x3); }));
        ExpectXkbError(w.answer(), w, kBadMatch, 1, 0x02000002u);
        // Affect outside the legal StateNotify bits: BadValue.
        ASSERT_TRUE(w.request(1, [](WireWriter &b) { SelectState(b, 0xc000, 0); }));
        ExpectXkbError(w.answer(), w, kBadValue, 1, 0x0200c000u);
        // An 8-bit kind (BellNotify) takes one padded word; a further word
        // is extra data.
        auto bell = [](WireWriter &b, bool extra) {
            b.u16(0x100).u16(1 << 8).u16(0).u16(0).u16(0).u16(0);
            b.u8(1).u8(1).u16(0);
            if (extra)
                b.u32(0);
        };
        ASSERT_TRUE(w.request(1, [&](WireWriter &b) { bell(b, false); }));
        EXPECT_TRUE(w.noError());
        ASSERT_TRUE(w.request(1, [&](WireWriter &b) { bell(b, true); }));
        ExpectXkbError(w.answer(), w, kBadLength, 1);
        // A 32-bit kind (ControlsNotify) with a short pair.
        ASSERT_TRUE(w.request(
            1, [](WireWriter &b) { b.u16(0x100).u16(1 << 3).u16(0).u16(0).u16(0).u16(0).u32(1); }));
        ExpectXkbError(w.answer(), w, kBadLength, 1);
        // A kind above the last: detail 0x21 natively, 1 on the swapped path.
        ASSERT_TRUE(w.request(1, [](WireWriter &b) {
            b.u16(0x100).u16(1 << 12).u16(0).u16(0).u16(0).u16(0).u32(0);
        }));
        ExpectXkbError(w.answer(), w, kBadValue, 1, (msb ? 0x01000000u : 0x21000000u) | (1u << 12));
        // Only MapNotify (client-wide) works on any device spec the lookup
        // accepts; an unknown device is the extension's Keyboard error.
        ASSERT_TRUE(w.request(
            1, [](WireWriter &b) { b.u16(0x55).u16(1 << 1).u16(0).u16(0).u16(0xff).u16(0xff); }));
        ExpectXkbError(w.answer(), w, w.errorBase, 1, 0xff000055u);
        EXPECT_TRUE(w.roundTrip());
    }
}

TEST_F(XkbClientTest, PerClientFlags)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        auto flags = [&](uint32_t change, uint32_t value, uint32_t ctrls, uint32_t autoCtrls,
                         uint32_t autoValues) {
            return w.request(21, [&](WireWriter &b) {
                b.u16(0x100).u16(0).u32(change).u32(value).u32(ctrls).u32(autoCtrls).u32(
                    autoValues);
            });
        };
        // Reporting only: nothing set yet.
        ASSERT_TRUE(flags(0, 0, 0, 0, 0));
        auto p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 0x1fu);
        EXPECT_EQ(w.u32At(*p, 12), 0u);
        EXPECT_EQ(w.u32At(*p, 16), 0u);
        // Detectable auto-repeat and auto-reset of SlowKeys (to off) and
        // BounceKeys (to on).
        ASSERT_TRUE(flags(0x5, 0x5, 0x6, 0x6, 0x4));
        p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 12), 0x5u);
        EXPECT_EQ(w.u32At(*p, 16), 0x6u);
        EXPECT_EQ(w.u32At(*p, 20), 0x4u);

        struct {
            uint32_t change, value, ctrls, autoCtrls, autoValues;
            uint8_t code;
            uint32_t errorValue;
        } bad[] = {
            {0x20, 0, 0, 0, 0, kBadValue, 0x01000020},
            {0x1, 0x3, 0, 0, 0, kBadMatch, 0x02000002},
            {0x4, 0x4, 0x2000, 0, 0, kBadValue, 0x03002000},
            {0x4, 0x4, 0x1, 0x3, 0, kBadMatch, 0x04000002},
            {0x4, 0x4, 0x3, 0x1, 0x2, kBadMatch, 0x05000002},
        };
        for (const auto &b : bad) {
            ASSERT_TRUE(flags(b.change, b.value, b.ctrls, b.autoCtrls, b.autoValues));
            ExpectXkbError(w.answer(), w, b.code, 21, b.errorValue);
        }
        // Clearing AutoResetControls drops the auto-reset controls.
        ASSERT_TRUE(flags(0x4, 0, 0, 0, 0));
        p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 12), 0x1u);
        EXPECT_EQ(w.u32At(*p, 16), 0u);
        EXPECT_EQ(w.u32At(*p, 20), 0u);
    }
}

TEST_F(XkbClientTest, SetDebuggingFlagsNeedsNoUseExtension)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        auto debug = [&](uint32_t affect, uint32_t flags, const std::string &msg, int padTo) {
            return w.request(101, [&](WireWriter &b) {
                b.u16((uint16_t)msg.size()).u16(0).u32(affect).u32(flags).u32(0).u32(0);
                Bytes m(msg.begin(), msg.end());
                while ((int)m.size() < padTo)
                    m.push_back(0);
                for (uint8_t c : m)
                    b.u8(c);
            });
        };
        ASSERT_TRUE(debug(0xf0, 0x30, std::string("hi\0", 3), 4));
        auto p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 0x30u);
        EXPECT_EQ(w.u32At(*p, 16), 0xffffffffu);
        // Not terminated, and a message longer than the request.
        ASSERT_TRUE(debug(0, 0, "abcd", 4));
        ExpectXkbError(w.answer(), w, kBadValue, 101);
        ASSERT_TRUE(w.request(
            101, [](WireWriter &b) { b.u16(12).u16(0).u32(0).u32(0).u32(0).u32(0).u32(0); }));
        ExpectXkbError(w.answer(), w, kBadLength, 101);
        ASSERT_TRUE(debug(0xf0, 0, "", 0));
        p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 0u);
    }
    EXPECT_NE(server_.stderrText().find("[xkb] XkbDebug: hi\n"), std::string::npos);
    EXPECT_NE(server_.stderrText().find("[xkb] XkbDebug: message not null-terminated\n"),
              std::string::npos);
}
