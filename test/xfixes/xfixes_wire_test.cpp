// XFIXES over raw sockets in both byte orders: the version gate and the
// errors of malformed requests, each followed by a request that the server
// still answers.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>

#include "xwire_fixture.h"

namespace tarn::test {
namespace {

// QueryVersion's reply as (major, minor), or (-1, error code).
std::pair<int64_t, int64_t> QueryVersion(XWire &w, uint8_t op, uint32_t major, uint32_t minor)
{
    uint16_t seq = w.request(op, 0).u32(major).u32(minor).send();
    auto p = w.answer(seq);
    if (!p)
        return {-2, -2};
    if (p->isError())
        return {-1, p->errorCode()};
    return {p->u32(8), p->u32(12)};
}

class XFixesWireTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        ext_ = QueryExtension(w_, "XFIXES");
        ASSERT_NE(ext_.major, 0);
    }
    XWireExt ext_;
};

TEST_P(XFixesWireTest, VersionGate)
{
    const uint8_t op = ext_.major;
    // Before QueryVersion only QueryVersion passes.
    uint32_t region = w_.newId();
    EXPECT_EQ(w_.errorOf(w_.request(op, 5).u32(region).send()), BadRequest);
    EXPECT_EQ(QueryVersion(w_, op, 4, 1), (std::pair<int64_t, int64_t>{4, 1}));
    // 4.1 admits ShowCursor (30) but not CreatePointerBarrier (31).
    EXPECT_EQ(w_.errorOf(w_.request(op, 30).u32(w_.root()).send()), BadMatch);
    EXPECT_EQ(w_.errorOf(w_.request(op, 31).u32(w_.newId()).u32(w_.root()).u32(0).u32(0).u32(0)
                             .u32(0).send()),
              BadRequest);
    // Anything from 5.0 up answers 5.0, a minor above 16 bits included.
    EXPECT_EQ(QueryVersion(w_, op, 6, 0), (std::pair<int64_t, int64_t>{5, 0}));
    EXPECT_EQ(QueryVersion(w_, op, 5, 70000), (std::pair<int64_t, int64_t>{5, 0}));
    // A second QueryVersion lowers the gate again.
    EXPECT_EQ(QueryVersion(w_, op, 1, 0), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_EQ(w_.errorOf(w_.request(op, 5).u32(region).send()), BadRequest);
    // 1.0 admits GetCursorImage: the current cursor's image comes back.
    auto image = w_.answer(w_.request(op, 4).send());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isReply());
    // Minor opcode 33 is unknown whatever the version.
    EXPECT_EQ(QueryVersion(w_, op, 5, 0), (std::pair<int64_t, int64_t>{5, 0}));
    EXPECT_EQ(w_.errorOf(w_.request(op, 33).send()), BadRequest);
    // A major from 32768 packs negative: its numbers come back and then
    // every request is refused.
    EXPECT_EQ(QueryVersion(w_, op, 40000, 2), (std::pair<int64_t, int64_t>{40000, 2}));
    EXPECT_EQ(QueryVersion(w_, op, 5, 0), (std::pair<int64_t, int64_t>{-1, BadRequest}));
    EXPECT_TRUE(Alive());
}

TEST_P(XFixesWireTest, MalformedRequestsAnswerTheirErrors)
{
    const uint8_t op = ext_.major;
    ASSERT_EQ(QueryVersion(w_, op, 5, 0), (std::pair<int64_t, int64_t>{5, 0}));
    const uint8_t badRegion = ext_.firstError;
    const uint32_t region = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op, 5).u32(region).send()), 0);

    struct Case {
        const char *name;
        uint8_t minor;
        std::vector<uint32_t> words;
        int error;
    };
    const uint32_t unknown = w_.newId();
    // The word whose first byte on the wire is v.
    auto byte0 = [&](uint8_t v) { return w_.msb() ? (uint32_t)v << 24 : v; };
    // The word whose first 16 bits on the wire are a, then b.
    auto pair = [&](uint16_t a, uint16_t b) {
        return w_.msb() ? (uint32_t)a << 16 | b : (uint32_t)b << 16 | a;
    };
    const std::vector<Case> cases = {
        {"QueryVersion short", 0, {5}, BadLength},
        {"QueryVersion long", 0, {5, 0, 0}, BadLength},
        {"ChangeSaveSet long", 1, {0, w_.root(), 0}, BadLength},
        {"SelectSelectionInput short", 2, {w_.root(), 1}, BadLength},
        {"SelectCursorInput long", 3, {w_.root(), 1, 0}, BadLength},
        {"GetCursorImage long", 4, {0}, BadLength},
        {"CreateRegion odd rectangle words", 5, {w_.newId(), 0}, BadLength},
        {"CreateRegion id in use first", 5, {region, 0}, BadIDChoice},
        {"CreateRegionFromBitmap short", 6, {w_.newId()}, BadLength},
        {"CreateRegionFromWindow long", 7, {w_.newId(), w_.root(), 0, 0}, BadLength},
        {"CreateRegionFromWindow kind", 7, {w_.newId(), w_.root(), byte0(3)}, BadValue},
        {"CreateRegionFromGC long", 8, {w_.newId(), 0, 0}, BadLength},
        {"CreateRegionFromPicture long", 9, {w_.newId(), 0, 0}, BadLength},
        {"DestroyRegion unknown", 10, {unknown}, 256 + badRegion},
        {"DestroyRegion long", 10, {region, 0}, BadLength},
        {"SetRegion unknown", 11, {unknown}, 256 + badRegion},
        {"SetRegion odd", 11, {region, 0}, BadLength},
        {"CopyRegion short", 12, {region}, BadLength},
        {"UnionRegion unknown source", 13, {unknown, region, region}, 256 + badRegion},
        {"IntersectRegion unknown destination", 14, {region, region, unknown}, 256 + badRegion},
        {"SubtractRegion long", 15, {region, region, region, 0}, BadLength},
        {"InvertRegion short", 16, {region, 0, 0}, BadLength},
        {"TranslateRegion long", 17, {region, 0, 0}, BadLength},
        {"RegionExtents short", 18, {region}, BadLength},
        {"FetchRegion unknown", 19, {unknown}, 256 + badRegion},
        {"SetGCClipRegion short", 20, {0, region}, BadLength},
        {"SetWindowShapeRegion kind", 21, {w_.root(), byte0(3), 0, region}, BadValue},
        {"SetWindowShapeRegion on the root", 21, {w_.root(), byte0(0), 0, region}, Success},
        {"SetWindowShapeRegion long", 21, {w_.root(), 0, 0, region, 0}, BadLength},
        {"SetPictureClipRegion short", 22, {0, region}, BadLength},
        {"SetCursorName short", 23, {0}, BadLength},
        {"SetCursorName name longer than request", 23, {0, pair(9, 0)}, BadLength},
        {"GetCursorName long", 24, {0, 0}, BadLength},
        {"GetCursorImageAndName long", 25, {0}, BadLength},
        {"ChangeCursor short", 26, {0}, BadLength},
        {"ChangeCursorByName name shorter than request", 27, {0, 0, 0}, BadLength},
        {"ExpandRegion short", 28, {region, region, 0}, BadLength},
        {"HideCursor long", 29, {w_.root(), 0}, BadLength},
        {"ShowCursor without hiding", 30, {w_.root()}, BadMatch},
        {"CreatePointerBarrier device list missing", 31, {w_.newId(), w_.root(), 0, 0, 0, pair(0, 1)},
         BadLength},
        {"CreatePointerBarrier short", 31, {w_.newId(), w_.root(), 0, 0, 0}, BadLength},
        {"DestroyPointerBarrier long", 32, {0, 0}, BadLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto req = w_.request(op, c.minor);
        for (uint32_t v : c.words)
            req.u32(v);
        const int want = c.error >= 256 ? c.error - 256 : c.error;
        EXPECT_EQ(w_.errorOf(req.send()), want);
        EXPECT_TRUE(Alive());
    }
}

// Both image replies in the client's byte order: the pointer's position,
// a size that accounts for the reply's length, and the same cursor twice.
TEST_P(XFixesWireTest, CursorImageRepliesInTheClientsOrder)
{
    const uint8_t op = ext_.major;
    ASSERT_EQ(QueryVersion(w_, op, 5, 0), (std::pair<int64_t, int64_t>{5, 0}));
    // WarpPointer to (123, 45).
    ASSERT_EQ(w_.errorOf(w_.request(41).u32(0).u32(w_.root()).u32(0).u32(0).u16(123).u16(45)
                             .send()),
              0);
    auto image = w_.answer(w_.request(op, 4).send());
    auto named = w_.answer(w_.request(op, 25).send());
    ASSERT_TRUE(image && image->isReply());
    ASSERT_TRUE(named && named->isReply());
    for (const XPacket *p : {&*image, &*named}) {
        EXPECT_EQ((int16_t)p->u16(8), 123);
        EXPECT_EQ((int16_t)p->u16(10), 45);
        EXPECT_GT(p->u16(12), 0);
        EXPECT_LE(p->u16(12), 64);
        EXPECT_LE(p->u16(16), p->u16(12));  // hot spot inside
        EXPECT_EQ(p->bytes.size(), 32 + 4 * (size_t)p->u32(4));
    }
    const size_t pixels = (size_t)image->u16(12) * image->u16(14);
    EXPECT_EQ(image->u32(4), pixels);
    EXPECT_EQ(named->u16(12), image->u16(12));
    EXPECT_EQ(named->u16(14), image->u16(14));
    EXPECT_EQ(named->u32(20), image->u32(20));  // serial
    const uint16_t nbytes = named->u16(28);
    EXPECT_EQ(named->u32(4), pixels + (nbytes + 3) / 4);
    // The pixels come as 32-bit values in the client's order: the same in
    // both replies, and opaque ones have a full alpha byte.
    bool opaque = false;
    for (size_t i = 0; i < pixels; i++) {
        const uint32_t v = image->u32(32 + 4 * i);
        EXPECT_EQ(named->u32(32 + 4 * i), v);
        if (v)
            opaque = opaque || (v >> 24) == 0xff;
    }
    EXPECT_TRUE(opaque);
}

// SelectionNotify and CursorNotify come in the client's byte order.
TEST_P(XFixesWireTest, NotifyEventsInTheClientsOrder)
{
    const uint8_t op = ext_.major;
    ASSERT_EQ(QueryVersion(w_, op, 5, 0), (std::pair<int64_t, int64_t>{5, 0}));
    const uint32_t root = w_.root();
    // SelectSelectionInput(root, PRIMARY, all three), SelectCursorInput(root).
    ASSERT_EQ(w_.errorOf(w_.request(op, 2).u32(root).u32(XA_PRIMARY).u32(7).send()), 0);
    ASSERT_EQ(w_.errorOf(w_.request(op, 3).u32(root).u32(1).send()), 0);
    // SetSelectionOwner(root, PRIMARY, 1234).
    ASSERT_EQ(w_.errorOf(w_.request(22).u32(root).u32(XA_PRIMARY).u32(1234).send()), 0);
    auto e = w_.nextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type(), ext_.firstEvent + 0);
    EXPECT_EQ(e->u8(1), 0);  // SetSelectionOwnerNotify
    EXPECT_EQ(e->u32(4), root);
    EXPECT_EQ(e->u32(8), root);  // owner
    EXPECT_EQ(e->u32(12), (uint32_t)XA_PRIMARY);
    EXPECT_EQ(e->u32(20), 1234u);  // the selection's time

    // A 1x1 cursor on a window under the pointer: the cursor changes.
    const uint32_t pix = w_.newId(), gc = w_.newId(), cursor = w_.newId(), win = w_.newId();
    w_.request(53, 1).u32(pix).u32(root).u16(1).u16(1).send();
    w_.request(55).u32(gc).u32(pix).u32(GCForeground).u32(1).send();
    w_.request(70).u32(pix).u32(gc).u16(0).u16(0).u16(1).u16(1).send();
    w_.request(93).u32(cursor).u32(pix).u32(pix).u16(0).u16(0).u16(0).u16(0xffff).u16(0xffff)
        .u16(0xffff).u16(0).u16(0).send();
    w_.request(1, 0).u32(win).u32(root).u16(0).u16(0).u16(100).u16(100).u16(0).u16(1).u32(0)
        .u32(CWCursor).u32(cursor).send();
    w_.request(8).u32(win).send();
    ASSERT_EQ(w_.errorOf(w_.request(41).u32(0).u32(root).u32(0).u32(0).u16(10).u16(10).send()),
              0);
    std::optional<XPacket> notify;
    while (auto ev = w_.nextEvent(500))
        if (ev->type() == ext_.firstEvent + 1)
            notify = ev;
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->u8(1), 0);  // DisplayCursorNotify
    EXPECT_EQ(notify->u32(4), root);
    EXPECT_NE(notify->u32(8), 0u);  // the cursor's serial
    EXPECT_LT(notify->u32(8), 0x10000u);
    EXPECT_EQ(notify->u32(16), 0u);  // no name
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XFixesWireTest, ::testing::Values('l', 'B'));

}  // namespace
}  // namespace tarn::test
