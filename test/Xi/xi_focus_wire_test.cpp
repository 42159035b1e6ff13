// Focus changes seen by raw clients of both byte orders, with the pressed
// buttons and the focus values (PointerRoot, FollowKeyboard) that the input
// extension's focus events and the devices' focus carry, against a server
// under the sanitizers.
#include <gtest/gtest.h>

#include <optional>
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

    static bool QueryVersion(ExtWire &w, uint8_t op)
    {
        if (!w.send(w.writer().u8(op).u8(X_XIQueryVersion).u16(2).u16(2).u16(3).take()))
            return false;
        auto p = NextAnswer(w);
        return p && p->type == 1;
    }

    // The next XI2 focus-in event, other packets skipped until the timeout.
    static std::optional<Packet> NextFocusIn(ExtWire &w, uint8_t op, int timeoutMs = 5000)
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
        {1, 3, true},
        {buttons, buttons, true},
        {1, 31, true},   // the mask's last bit
        {1, 32, false},  // the first number past it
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

INSTANTIATE_TEST_SUITE_P(ByteOrders, XIFocusWireTest, ::testing::Bool());

}  // namespace
}  // namespace tarn::test
