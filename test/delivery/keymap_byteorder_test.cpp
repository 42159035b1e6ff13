// The core keyboard requests from raw clients of both byte orders: the
// keysyms, controls and modifier map a client writes read back the same,
// MappingNotify carries the same fields, and malformed lengths are
// BadLength with the server still answering.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XWire;

class KeymapByteOrder : public ::testing::TestWithParam<char> {};

TEST_P(KeymapByteOrder, KeyboardRequestsReadBack)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    XWire c;
    ASSERT_TRUE(c.open(server.display(), GetParam()));

    // Key 24 becomes a, A, b, B: two groups of four keysyms.
    EXPECT_EQ(c.errorOf(c.request(X_ChangeKeyboardMapping, 1)
                            .u8(24)
                            .u8(4)
                            .pad(2)
                            .u32('a')
                            .u32('A')
                            .u32('b')
                            .u32('B')
                            .send()),
              0);
    auto ev = c.nextEvent();
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(ev->type(), MappingNotify);
    EXPECT_EQ(ev->u8(4), MappingKeyboard);
    EXPECT_EQ(ev->u8(5), 24);
    EXPECT_EQ(ev->u8(6), 1);
    auto km = c.answer(c.request(X_GetKeyboardMapping).u8(24).u8(1).pad(2).send());
    ASSERT_TRUE(km && km->isReply());
    int width = km->u8(1);
    ASSERT_GE(width, 4);
    EXPECT_EQ(km->u32(4), (uint32_t)width);
    EXPECT_EQ(km->u32(32), (uint32_t)'a');
    EXPECT_EQ(km->u32(36), (uint32_t)'A');
    EXPECT_EQ(km->u32(40), (uint32_t)'b');
    EXPECT_EQ(km->u32(44), (uint32_t)'B');

    // Bell pitch and duration are 16-bit values in 32-bit words.
    EXPECT_EQ(c.errorOf(c.request(X_ChangeKeyboardControl)
                            .u32(KBBellPitch | KBBellDuration)
                            .u32(1234)
                            .u32(321)
                            .send()),
              0);
    auto kc = c.answer(c.request(X_GetKeyboardControl).send());
    ASSERT_TRUE(kc && kc->isReply());
    EXPECT_EQ(kc->u16(14), 1234);  // bellPitch
    EXPECT_EQ(kc->u16(16), 321);   // bellDuration
    EXPECT_EQ(kc->u32(4), 5u);     // 52-byte reply

    // One keycode per modifier: Shift holds 50 only, nothing else.
    uint8_t modmap[8] = {50, 0, 0, 0, 0, 0, 0, 0};
    auto sm = c.answer(c.request(X_SetModifierMapping, 1).bytes(modmap, 8).send());
    ASSERT_TRUE(sm && sm->isReply());
    EXPECT_EQ(sm->u8(1), MappingSuccess);
    ev = c.nextEvent();
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(ev->type(), MappingNotify);
    EXPECT_EQ(ev->u8(4), MappingModifier);
    auto gm = c.answer(c.request(X_GetModifierMapping).send());
    ASSERT_TRUE(gm && gm->isReply());
    EXPECT_EQ(gm->u8(1), 1);
    EXPECT_EQ(gm->u32(4), 2u);
    auto keys = gm->data();
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0], 50);
    EXPECT_EQ(keys[2], 0);

    // Malformed lengths, then the server still answers.
    uint32_t bad = 0;
    EXPECT_EQ(c.errorOf(c.request(X_ChangeKeyboardMapping, 2).u8(24).u8(4).pad(2).u32('a').send()),
              BadLength);
    EXPECT_EQ(c.errorOf(c.request(X_ChangeKeyboardControl).u32(KBBellPercent).send()), BadLength);
    EXPECT_EQ(c.errorOf(c.request(X_SetModifierMapping, 2).bytes(modmap, 8).send()), BadLength);
    EXPECT_EQ(c.errorOf(c.request(X_Bell, (uint8_t)(int8_t)-101).send(), &bad), BadValue);
    EXPECT_EQ((int32_t)bad, -101);
    EXPECT_EQ(c.errorOf(c.request(X_ChangeKeyboardControl).u32(1u << 8).u32(0).send(), &bad),
              BadValue);
    EXPECT_EQ(bad, 1u << 8);
    km = c.answer(c.request(X_GetKeyboardMapping).u8(24).u8(1).pad(2).send());
    ASSERT_TRUE(km && km->isReply());
    EXPECT_EQ(km->u32(32), (uint32_t)'a');
    EXPECT_FALSE(c.eventPending()) << "refused changes notify no one";
    EXPECT_TRUE(server.running());
}

INSTANTIATE_TEST_SUITE_P(Orders, KeymapByteOrder, ::testing::Values('l', 'B'));

}  // namespace
