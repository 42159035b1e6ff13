// Focus changes seen by raw clients of both byte orders, with the pressed
// buttons and the focus values (PointerRoot, FollowKeyboard) that the input
// extension's focus events and the devices' focus carry, against a server
// under the sanitizers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>
#include <X11/extensions/xtestproto.h>

#include "xi_wire_fixture.h"

namespace tarn::test {
namespace {

class XIFocusWireTest : public XIWireFixture {
  protected:
    // Core SetInputFocus.
    static bool SetFocus(ExtWire &w, uint32_t focus, uint8_t revert = RevertToParent)
    {
        return w.send(w.writer().u8(42).u8(revert).u16(3).u32(focus).u32(0).take());
    }

    // XTEST FakeInput of a button press or release on the client's pointer.
    static bool FakeButton(ExtWire &w, uint8_t op, bool press, uint8_t button)
    {
        return w.send(w.writer()
                          .u8(op)
                          .u8(X_XTestFakeInput)
                          .u16(9)
                          .u8(press ? ButtonPress : ButtonRelease)
                          .u8(button)
                          .u16(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u16(0)
                          .u16(0)
                          .u32(0)
                          .u16(0)
                          .u8(0)
                          .u8(0)
                          .take());
    }

    // XI2 selection of focus-in events of every device on a window.
    static bool SelectFocusIn(ExtWire &w, uint8_t op, uint32_t win)
    {
        return w.send(w.writer()
                          .u8(op)
                          .u8(X_XISelectEvents)
                          .u16(5)
                          .u32(win)
                          .u16(1)
                          .u16(0)
                          .u16(XIAllDevices)
                          .u16(1)
                          // The mask is a byte array in both byte orders.
                          .u8(uint8_t(XI_FocusInMask))
                          .u8(uint8_t(XI_FocusInMask >> 8))
                          .u16(0)
                          .take());
    }

    // Creates and maps a 40x40 window parent at the root's corner and a 40x40
    // child of it at the parent's corner.
    static bool MapParentAndChild(ExtWire &w, uint32_t parent, uint32_t child)
    {
        for (auto [id, in] : {std::pair{parent, w.root()}, std::pair{child, parent}})
            if (!w.send(w.writer()
                            .u8(1)
                            .u8(0)
                            .u16(8)
                            .u32(id)
                            .u32(in)
                            .u16(0)
                            .u16(0)
                            .u16(40)
                            .u16(40)
                            .u16(0)
                            .u16(1)
                            .u32(0)
                            .u32(0)
                            .take()) ||
                !w.send(w.writer().u8(8).u8(0).u16(2).u32(id).take()))
                return false;
        return true;
    }
    static bool QueryVersion(ExtWire &w, uint8_t op)
    {
        if (!w.send(w.writer().u8(op).u8(X_XIQueryVersion).u16(2).u16(2).u16(3).take()))
            return false;
        auto p = NextAnswer(w);
        return p && p->type == 1;
    }

    // The next XI2 focus-in event, other packets skipped until the timeout.
    static std::optional<Packet> NextFocusIn(ExtWire &w, uint8_t op, int timeoutMs = kPatienceMs)
    {
        for (;;) {
            auto p = w.read(timeoutMs);
            if (!p)
                return p;
            if ((p->type & 0x7f) == GenericEvent && p->bytes[1] == op &&
                w.u16At(*p, 8) == XI_FocusIn)
                return p;
        }
    }
};

// The focus-in event's button mask names the logical numbers of the pressed
// buttons, the last physical button included; a mapping beyond the mask's
// room leaves the bit out instead of writing past the event.
TEST_P(XIFocusWireTest, FocusInButtonMaskFollowsTheMapping)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const uint8_t xtest = w.queryExtension("XTEST");
    ASSERT_GE(xtest, 128);
    ASSERT_TRUE(QueryVersion(w, e.op));
    ASSERT_TRUE(SelectFocusIn(w, e.op, w.root()));

    // GetPointerMapping: the number of physical buttons.
    ASSERT_TRUE(w.send(w.writer().u8(117).u8(0).u16(1).take()));
    auto m = NextAnswer(w);
    ASSERT_TRUE(m && m->type == 1);
    const int buttons = m->code;
    ASSERT_GE(buttons, 3);
    ASSERT_LE(buttons, 32);  // one word of mask

    const struct {
        int physical, logical;
        bool inMask;
    } cases[] = {
        {1, 3, true},    {buttons, buttons, true}, {1, 31, true},  // the mask's last bit
        {1, 32, false},                                            // the first number past it
        {1, 255, false},
    };
    bool focusOnRoot = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.physical << " -> " << c.logical);
        std::vector<uint8_t> map(static_cast<size_t>(buttons));
        for (int i = 0; i < buttons; i++)
            map[size_t(i)] = uint8_t(i + 1);
        map[size_t(c.physical - 1)] = uint8_t(c.logical);
        // SetPointerMapping; every value must be unique.
        if (c.physical == 1 && c.logical <= buttons && c.logical != 1)
            map[size_t(c.logical - 1)] = 1;
        WireWriter set = w.writer();
        set.u8(116).u8(uint8_t(buttons)).u16(uint16_t(1 + (buttons + 3) / 4));
        for (uint8_t v : map)
            set.u8(v);
        for (int i = buttons; i % 4; i++)
            set.u8(0);
        ASSERT_TRUE(w.send(set.take()));
        auto s = NextAnswer(w);
        ASSERT_TRUE(s && s->type == 1);
        ASSERT_EQ(s->code, MappingSuccess);

        ASSERT_TRUE(FakeButton(w, xtest, true, uint8_t(c.physical)));
        focusOnRoot = !focusOnRoot;
        ASSERT_TRUE(SetFocus(w, focusOnRoot ? w.root() : uint32_t(PointerRoot)));
        auto f = NextFocusIn(w, e.op);
        ASSERT_TRUE(f.has_value());
        const int words = w.u16At(*f, 50);
        ASSERT_GE(words, 1);
        ASSERT_GE(f->bytes.size(), 72 + 4 * size_t(words));
        for (int bit = 0; bit < words * 32; bit++) {
            const bool set = f->bytes[72 + size_t(bit / 8)] & (1u << (bit % 8));
            EXPECT_EQ(set, c.inMask && bit == c.logical) << "bit " << bit;
        }
        ASSERT_TRUE(FakeButton(w, xtest, false, uint8_t(c.physical)));
        ASSERT_TRUE(w.roundTrip());
    }
}

// FollowKeyboard follows the core keyboard: the core keyboard cannot take
// it (BadMatch), neither directly nor by reverting, and a second master
// set to it twice, then asked for its focus by SendEvent, resolves to the
// core keyboard's focus window.
TEST_P(XIFocusWireTest, FollowKeyboardNeverNamesItself)
{
    constexpr int kCoreKeyboard = 3, kNewMasterPointer = 8, kNewMasterKeyboard = 9;
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    auto setDeviceFocus = [&](int device, uint32_t focus, uint8_t revert) {
        return w.send(w.writer()
                          .u8(e.op)
                          .u8(X_SetDeviceFocus)
                          .u16(4)
                          .u32(focus)
                          .u32(0)
                          .u8(revert)
                          .u8(uint8_t(device))
                          .u16(0)
                          .take());
    };
    auto deviceFocus = [&](int device) -> std::optional<uint32_t> {
        if (!w.send(w.writer()
                        .u8(e.op)
                        .u8(X_GetDeviceFocus)
                        .u16(2)
                        .u8(uint8_t(device))
                        .u8(0)
                        .u16(0)
                        .take()))
            return std::nullopt;
        auto p = NextAnswer(w);
        if (!p || p->type != 1)
            return std::nullopt;
        return w.u32At(*p, 8);
    };
    // A mapped window W of ours.
    const uint32_t win = w.idBase() + 1;
    ASSERT_TRUE(w.send(w.writer()
                           .u8(1)
                           .u8(0)
                           .u16(8)
                           .u32(win)
                           .u32(w.root())
                           .u16(0)
                           .u16(0)
                           .u16(50)
                           .u16(50)
                           .u16(0)
                           .u16(1)
                           .u32(0)
                           .u32(0)
                           .take()));
    ASSERT_TRUE(w.send(w.writer().u8(8).u8(0).u16(2).u32(win).take()));

    ASSERT_TRUE(setDeviceFocus(kCoreKeyboard, FollowKeyboard, RevertToParent));
    ExpectError(NextAnswer(w), w, BadMatch, e.op, X_SetDeviceFocus);
    ASSERT_EQ(deviceFocus(kCoreKeyboard), uint32_t(PointerRoot));

    // AddMaster "fz": pointer 8, keyboard 9.
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XIChangeHierarchy)
                           .u16(5)
                           .u8(1)
                           .u8(0)
                           .u16(0)
                           .u16(XIAddMaster)
                           .u16(3)
                           .u16(2)
                           .u8(1)
                           .u8(1)
                           .text("fz")
                           .take()));
    ASSERT_TRUE(w.roundTrip());
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(setDeviceFocus(kNewMasterKeyboard, FollowKeyboard, RevertToParent));
    ASSERT_EQ(deviceFocus(kNewMasterKeyboard), uint32_t(FollowKeyboard));

    // The core keyboard's focus goes to W; the new master follows it.
    ASSERT_TRUE(SetFocus(w, win));
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XISetClientPointer)
                           .u16(3)
                           .u32(0)
                           .u16(kNewMasterPointer)
                           .u16(0)
                           .take()));
    // SendEvent of a ClientMessage to InputFocus with no mask goes to the
    // destination's creator: it reaches us only when the destination is W.
    auto sendToFocus = [&]() {
        return w.send(w.writer()
                          .u8(25)
                          .u8(0)
                          .u16(11)
                          .u32(InputFocus)
                          .u32(0)
                          .u8(ClientMessage)
                          .u8(32)
                          .u16(0)
                          .u32(0)
                          .u32(1)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .take());
    };
    ASSERT_TRUE(sendToFocus());
    std::optional<Packet> got;
    for (;;) {
        got = w.read(5000);
        ASSERT_TRUE(got.has_value());
        if ((got->type & 0x7f) == ClientMessage)
            break;
    }
    ASSERT_TRUE(w.roundTrip());

    // The core keyboard on W, reverting to FollowKeyboard: when W goes, it
    // reverts as None does.
    ASSERT_TRUE(setDeviceFocus(kCoreKeyboard, win, RevertToFollowKeyboard));
    ASSERT_TRUE(w.send(w.writer().u8(4).u8(0).u16(2).u32(win).take()));
    ASSERT_EQ(deviceFocus(kCoreKeyboard), uint32_t(None));
    ASSERT_EQ(deviceFocus(kNewMasterKeyboard), uint32_t(FollowKeyboard));
    ASSERT_TRUE(sendToFocus());
    ASSERT_TRUE(setDeviceFocus(kNewMasterKeyboard, FollowKeyboard, RevertToParent));
    ASSERT_TRUE(w.roundTrip());
}

// A device whose focus follows the core keyboard keeps no windows of its
// own: when the window the core keyboard was on goes (destroyed itself, or
// with its parent), a key pressed on that device looks for passive grabs
// along the core keyboard's current focus, never along windows freed since.
TEST_P(XIFocusWireTest, FollowKeyboardDeviceKeepsNoDestroyedWindow)
{
    constexpr int kXTestKeyboard = 5;
    constexpr uint8_t kKeycode = 38;
    const struct {
        const char *name;
        bool destroyParent;  // DestroyWindow of the parent, else DestroySubwindows
    } cases[] = {{"DestroyWindow of the parent", true}, {"DestroySubwindows", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExtWire w(server_.display(), GetParam());
        ASSERT_TRUE(w.ok());
        Ext e = Query(w);
        ASSERT_GE(e.op, 128);
        const uint8_t xtest = w.queryExtension("XTEST");
        ASSERT_GE(xtest, 128);

        // Device 5 is the keyboard that XTEST's key presses come from.
        ASSERT_TRUE(w.send(
            w.writer().u8(e.op).u8(X_XIQueryDevice).u16(2).u16(kXTestKeyboard).u16(0).take()));
        auto q = NextAnswer(w);
        ASSERT_TRUE(q && q->type == 1);
        ASSERT_GE(q->bytes.size(), 44u);
        const size_t nameLen = w.u16At(*q, 40);
        ASSERT_GE(q->bytes.size(), 44 + nameLen);
        ASSERT_EQ(std::string(q->bytes.begin() + 44, q->bytes.begin() + 44 + long(nameLen)),
                  "Virtual core XTEST keyboard");

        // A mapped parent P with a mapped child C; the core keyboard on C.
        const uint32_t parent = w.idBase() + 1, child = w.idBase() + 2;
        ASSERT_TRUE(MapParentAndChild(w, parent, child));
        ASSERT_TRUE(SetFocus(w, child, RevertToParent));
        // The XTEST keyboard follows the core keyboard.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(e.op)
                               .u8(X_SetDeviceFocus)
                               .u16(4)
                               .u32(FollowKeyboard)
                               .u32(0)
                               .u8(RevertToParent)
                               .u8(kXTestKeyboard)
                               .u16(0)
                               .take()));
        ASSERT_TRUE(w.roundTrip());

        // DestroyWindow (4) or DestroySubwindows (5) of P.
        const uint8_t destroy = c.destroyParent ? 4 : 5;
        ASSERT_TRUE(w.send(w.writer().u8(destroy).u8(0).u16(2).u32(parent).take()));
        ASSERT_TRUE(w.roundTrip());

        for (bool press : {true, false})
            ASSERT_TRUE(w.send(w.writer()
                                   .u8(xtest)
                                   .u8(X_XTestFakeInput)
                                   .u16(9)
                                   .u8(press ? KeyPress : KeyRelease)
                                   .u8(kKeycode)
                                   .u16(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u16(0)
                                   .u16(0)
                                   .u32(0)
                                   .u16(0)
                                   .u8(0)
                                   .u8(0)
                                   .take()));
        ASSERT_TRUE(w.roundTrip());
        if (!c.destroyParent) {
            ASSERT_TRUE(w.send(w.writer().u8(4).u8(0).u16(2).u32(parent).take()));
        }
        ASSERT_TRUE(w.roundTrip());
    }
}

// A device that follows the core keyboard finds its passive key grabs
// along the keyboard's focus as it is when the key goes down, not as it was
// when the device was set to follow it.
TEST_P(XIFocusWireTest, FollowKeyboardDeviceGrabsAlongTheKeyboardsFocus)
{
    constexpr int kXTestKeyboard = 5;
    constexpr uint8_t kKeycode = 38;
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    const uint8_t xtest = w.queryExtension("XTEST");
    ASSERT_GE(xtest, 128);
    auto fakeKey = [&](bool press) {
        return w.send(w.writer()
                          .u8(xtest)
                          .u8(X_XTestFakeInput)
                          .u16(9)
                          .u8(press ? KeyPress : KeyRelease)
                          .u8(kKeycode)
                          .u16(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u32(0)
                          .u16(0)
                          .u16(0)
                          .u32(0)
                          .u16(0)
                          .u8(0)
                          .u8(0)
                          .take());
    };

    // A mapped parent P at the corner with a mapped child C; the pointer
    // away from both, so only the focus leads to P.
    const uint32_t parent = w.idBase() + 1, child = w.idBase() + 2;
    ASSERT_TRUE(MapParentAndChild(w, parent, child));
    ASSERT_TRUE(w.send(w.writer()
                           .u8(41)
                           .u8(0)
                           .u16(6)
                           .u32(None)
                           .u32(w.root())
                           .u16(0)
                           .u16(0)
                           .u16(0)
                           .u16(0)
                           .u16(300)
                           .u16(300)
                           .take()));
    // The XTEST keyboard follows the core keyboard while that is on
    // PointerRoot; then the core keyboard goes to C.
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_SetDeviceFocus)
                           .u16(4)
                           .u32(FollowKeyboard)
                           .u32(0)
                           .u8(RevertToParent)
                           .u8(kXTestKeyboard)
                           .u16(0)
                           .take()));
    ASSERT_TRUE(SetFocus(w, child, RevertToParent));
    // A passive grab of the key on the XTEST keyboard, on P.
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_GrabDeviceKey)
                           .u16(6)
                           .u32(parent)
                           .u16(1)
                           .u16(AnyModifier)
                           .u8(UseXKeyboard)
                           .u8(kXTestKeyboard)
                           .u8(kKeycode)
                           .u8(GrabModeAsync)
                           .u8(GrabModeAsync)
                           .u8(0)
                           .u16(0)
                           .u32(uint32_t(kXTestKeyboard << 8 | (e.event + XI_DeviceKeyPress)))
                           .take()));
    ASSERT_TRUE(w.roundTrip());

    ASSERT_TRUE(fakeKey(true));
    std::optional<Packet> got;
    for (;;) {
        got = w.read(kPatienceMs);
        ASSERT_TRUE(got.has_value()) << "no DeviceKeyPress from the grab on P";
        if ((got->type & 0x7f) == e.event + XI_DeviceKeyPress)
            break;
    }
    EXPECT_EQ(got->code, kKeycode);
    EXPECT_EQ(w.u32At(*got, 12), parent);
    ASSERT_TRUE(fakeKey(false));
    ASSERT_TRUE(w.roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XIFocusWireTest, ::testing::Bool());

}  // namespace
}  // namespace tarn::test
