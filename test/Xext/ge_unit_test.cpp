// The Generic Event Extension's event header and swap registry, through the
// DIX core's event writer to a byte-swapped client.
#include <gtest/gtest.h>

#include <cstring>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "byteorder.h"
#include "dix.h"
#include "geext.h"
#include "input.h"
#include "swaprep.h"
#include "../dix/wireclient.h"

namespace {

// A generic event of 8 bytes beyond the first 32: evtype (16 bits) at
// offset 8 and a 32-bit value at offset 32 need swapping.
void SwapTestEvent(xGenericEvent *from, xGenericEvent *to)
{
    memcpy(to, from, sizeof(xEvent) + 4 * (size_t)from->length);
    to->sequenceNumber = ByteSwap16(from->sequenceNumber);
    to->evtype = ByteSwap16(from->evtype);
    to->length = ByteSwap32(from->length);
    uint32_t v;
    memcpy(&v, reinterpret_cast<uint8_t *>(from) + 32, 4);
    v = ByteSwap32(v);
    memcpy(reinterpret_cast<uint8_t *>(to) + 32, &v, 4);
}

class GESwapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = EventSwapVector[GenericEvent];
        EventSwapVector[GenericEvent] = SGEGenericEvent;
    }
    void TearDown() override
    {
        EventSwapVector[GenericEvent] = saved_;
        GERegisterExtension(kOpcode, nullptr);
    }
    static constexpr int kOpcode = 133;

    // A 40-byte generic event of extension ext.
    static void Make(uint8_t *buf, int ext)
    {
        memset(buf, 0xee, 40);
        auto *ev = reinterpret_cast<xGenericEvent *>(buf);
        GEInitEvent(ev, ext);
        ev->length = 2;
        ev->evtype = 0x0102;
        uint32_t v = 0x0a0b0c0d;
        memcpy(buf + 32, &v, 4);
    }
    EventSwapPtr saved_ = nullptr;
};

TEST_F(GESwapTest, InitEventSetsTheHeaderOnly)
{
    uint8_t buf[40];
    memset(buf, 0xee, sizeof buf);
    auto *ev = reinterpret_cast<xGenericEvent *>(buf);
    GEInitEvent(ev, 200);
    EXPECT_EQ(ev->type, GenericEvent);
    EXPECT_EQ(ev->extension, 200);
    EXPECT_EQ(ev->length, 0u);
    EXPECT_EQ(ev->sequenceNumber, 0xeeee);
    EXPECT_EQ(ev->evtype, 0xeeee);
    EXPECT_EQ(buf[31], 0xee);
}

TEST_F(GESwapTest, SwappedClientsGetTheExtensionsSwapper)
{
    GERegisterExtension(kOpcode, SwapTestEvent);
    tarn::test::WireClient wc(/*swapped=*/true);
    alignas(8) uint8_t buf[40];
    Make(buf, kOpcode);
    WriteEventsToClient(wc.client(), 1, reinterpret_cast<xEvent *>(buf));
    std::vector<uint8_t> got = wc.Received();
    ASSERT_EQ(got.size(), 40u);
    EXPECT_EQ(got[0], GenericEvent);
    EXPECT_EQ(got[1], kOpcode);
    uint16_t seq = ByteSwap16(0x1234);
    EXPECT_EQ(memcmp(&got[2], &seq, 2), 0);
    uint32_t len = ByteSwap32(2), v = ByteSwap32(0x0a0b0c0d);
    uint16_t evtype = ByteSwap16(0x0102);
    EXPECT_EQ(memcmp(&got[4], &len, 4), 0);
    EXPECT_EQ(memcmp(&got[8], &evtype, 2), 0);
    EXPECT_EQ(memcmp(&got[32], &v, 4), 0);

    // The slot is the opcode masked with 0x7f: a registration replaces the
    // one before it.
    GERegisterExtension(kOpcode & 0x7f, nullptr);
    WriteEventsToClient(wc.client(), 1, reinterpret_cast<xEvent *>(buf));
    got = wc.Received();
    ASSERT_EQ(got.size(), 40u);
    EXPECT_EQ(got[4], 2);  // not swapped now
}

// An extension without a swapper: its events go out as they stand (not as
// whatever the swap buffer held before).
TEST_F(GESwapTest, EventsWithoutASwapperAreLeftUnconverted)
{
    GERegisterExtension(kOpcode, SwapTestEvent);
    tarn::test::WireClient wc(/*swapped=*/true);
    alignas(8) uint8_t first[40], second[40];
    Make(first, kOpcode);
    WriteEventsToClient(wc.client(), 1, reinterpret_cast<xEvent *>(first));
    ASSERT_EQ(wc.Received().size(), 40u);

    Make(second, 150);
    second[36] = 0x77;
    WriteEventsToClient(wc.client(), 1, reinterpret_cast<xEvent *>(second));
    std::vector<uint8_t> got = wc.Received();
    ASSERT_EQ(got.size(), 40u);
    // The write puts the client's sequence number in, unswapped as the rest.
    uint8_t want[40];
    memcpy(want, second, 40);
    const auto seq = (uint16_t)wc.client()->sequence;
    memcpy(want + 2, &seq, 2);
    EXPECT_EQ(memcmp(got.data(), want, 40), 0);
}

}  // namespace
