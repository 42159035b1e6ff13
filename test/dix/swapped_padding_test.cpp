// Byte-swapped clients get events and errors built from their own bytes
// alone: the padding of a swapped error is zero, whatever the event swapped
// before it (for another client) carried.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include <string>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XWire;

TEST(SwappedPadding, ErrorsCarryNoBytesOfAnEarlierEvent)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    XWire a, b;
    ASSERT_TRUE(a.open(server.display(), 'B'));
    ASSERT_TRUE(b.open(server.display(), 'B'));

    // a sends itself a ClientMessage whose data is 0xab throughout.
    uint32_t win = a.newId();
    a.request(X_CreateWindow, 0)
        .u32(win)
        .u32(a.root())
        .u16(0)
        .u16(0)
        .u16(10)
        .u16(10)
        .u16(0)
        .u16(InputOutput)
        .u32(CopyFromParent)
        .u32(0)
        .send();
    std::string event(32, '\xab');
    event[0] = ClientMessage;
    event[1] = 32;
    event[2] = event[3] = 0;
    for (int i = 0; i < 4; i++)
        event[4 + i] = (char)(win >> (a.msb() ? 24 - 8 * i : 8 * i));
    a.request(X_SendEvent, 0).u32(win).u32(0).bytes(event.data(), event.size()).send();
    auto got = a.nextEvent();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->type() & 0x7f, ClientMessage);
    EXPECT_EQ(got->u8(31), 0xab);

    // b's error then has nothing but its own fields.
    uint16_t seq = b.request(X_GetGeometry, 0).u32(0x1fffffff).send();
    auto err = b.check(seq);
    ASSERT_TRUE(err);
    ASSERT_TRUE(err->isError());
    EXPECT_EQ(err->errorCode(), BadDrawable);
    EXPECT_EQ(err->majorOpcode(), X_GetGeometry);
    ASSERT_EQ(err->bytes.size(), 32u);
    for (size_t i = 11; i < 32; i++)
        EXPECT_EQ(err->u8(i), 0) << "byte " << i;

    a.close();
    b.close();
    EXPECT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
