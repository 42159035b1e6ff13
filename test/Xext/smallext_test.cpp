// BIG-REQUESTS, XC-MISC and the Generic Event Extension over the wire, in
// both byte orders: their replies, their errors for bad lengths and unknown
// minor opcodes, and that a client that erred is still served (and so are
// the others).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <xcb/xcb.h>

#include "server.h"
#include "wire_ext.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::Packet;
using tarn::test::TarnServer;
using tarn::test::Xcb;

class SmallExtTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(Args()));
        w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        bystander_.reset(server_.connect());
        ASSERT_TRUE(bystander_ && !xcb_connection_has_error(bystander_.get()));
    }
    void TearDown() override
    {
        // Whatever the test client sent, another client is still served.
        if (bystander_) {
            EXPECT_TRUE(tarn::test::RoundTrip(bystander_.get()));
        }
        bystander_.reset();
        w_.reset();
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    virtual std::vector<std::string> Args() { return {}; }

    // A request of the extension with major opcode major: minor opcode, then
    // the body; the length counts words of the whole request.
    Bytes Req(uint8_t major, uint8_t minor, uint16_t words, const Bytes &body = {})
    {
        Bytes b = w_->writer().u8(major).u8(minor).u16(words).take();
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }

    TarnServer server_;
    std::unique_ptr<ExtWire> w_;
    Xcb bystander_;
};

// ---- BIG-REQUESTS ----------------------------------------------------------

TEST_P(SmallExtTest, BigRequestsEnable)
{
    uint8_t op = w_->queryExtension("BIG-REQUESTS");
    ASSERT_NE(op, 0);

    // Before Enable a zero length is no big request: just a bad header.
    ASSERT_TRUE(w_->send(w_->writer().u8(X_GetInputFocus).u8(0).u16(0).take()));
    ExpectError(w_->read(), *w_, BadLength, X_GetInputFocus, 0);

    // Wrong lengths and unknown minor opcodes.
    ASSERT_TRUE(w_->send(Req(op, 0, 2, Bytes(4, 0))));
    ExpectError(w_->read(), *w_, BadLength, op, 0);
    ASSERT_TRUE(w_->send(Req(op, 1, 1)));
    ExpectError(w_->read(), *w_, BadRequest, op, 1);

    // Enable, twice: the same answer each time.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(w_->send(Req(op, 0, 1)));
        auto p = w_->read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, 1);
        EXPECT_EQ(p->sequence, w_->sequence());
        EXPECT_EQ(w_->u32At(*p, 4), 0u);
        EXPECT_EQ(w_->u32At(*p, 8), 4194303u);
    }

    // Now a zero length is followed by the real one, in words.
    ASSERT_TRUE(w_->send(w_->writer().u8(X_GetInputFocus).u8(0).u16(0).u32(2).take()));
    auto p = w_->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->sequence, w_->sequence());
    EXPECT_TRUE(w_->roundTrip());
}

class MaxBigReqTest : public SmallExtTest {
  protected:
    // The limit becomes 1 MiB words less one: 4194300 bytes.
    std::vector<std::string> Args() override { return {"-maxbigreqsize", "1"}; }
};

// A big request over the limit is refused with Length, its bytes are
// skipped, and the client and the others keep being served.
TEST_P(MaxBigReqTest, OverTheLimitIsRefused)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    uint8_t op = w_->queryExtension("BIG-REQUESTS");
    ASSERT_NE(op, 0);
    ASSERT_TRUE(w_->send(Req(op, 0, 1)));
    auto p = w_->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(w_->u32At(*p, 8), 1048575u);

    // A PutImage to a pixmap: 6 words of header, then 1100000 words of data.
    uint32_t pix = w_->idBase() | 1, gc = w_->idBase() | 2;
    ASSERT_TRUE(w_->send(w_->writer()
                             .u8(X_CreatePixmap)
                             .u8(24)
                             .u16(4)
                             .u32(pix)
                             .u32(w_->root())
                             .u16(1000)
                             .u16(1100)
                             .take()));
    ASSERT_TRUE(w_->send(w_->writer().u8(X_CreateGC).u8(0).u16(4).u32(gc).u32(pix).u32(0).take()));
    const uint32_t dataWords = 1000 * 1100;
    Bytes header = w_->writer()
                       .u8(X_PutImage)
                       .u8(ZPixmap)
                       .u16(0)
                       .u32(7 + dataWords)
                       .u32(pix)
                       .u32(gc)
                       .u16(1000)
                       .u16(1100)
                       .u16(0)
                       .u16(0)
                       .u8(0)
                       .u8(24)
                       .u16(0)
                       .take();
    w_->countRequest();
    ASSERT_TRUE(w_->sendRaw(header));
    Bytes chunk(1 << 20, 0x5a);
    for (size_t left = (size_t)dataWords * 4; left;) {
        size_t n = std::min(left, chunk.size());
        ASSERT_TRUE(w_->sendRaw(Bytes(chunk.begin(), chunk.begin() + (long)n)));
        left -= n;
    }
    ExpectError(w_->read(), *w_, BadLength, X_PutImage, 0);
    EXPECT_TRUE(w_->roundTrip());
    EXPECT_TRUE(tarn::test::RoundTrip(other.get()));
}

// ---- XC-MISC ---------------------------------------------------------------

TEST_P(SmallExtTest, XCMiscRequests)
{
    uint8_t op = w_->queryExtension("XC-MISC");
    ASSERT_NE(op, 0);
    const uint32_t base = w_->idBase();

    ASSERT_TRUE(w_->send(Req(op, 0, 2, w_->writer().u16(7).u16(9).take())));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u16At(*p, 8), 1);
    EXPECT_EQ(w_->u16At(*p, 10), 1);

    // Nothing owned yet: the whole id space.
    ASSERT_TRUE(w_->send(Req(op, 1, 1)));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 8), base);
    EXPECT_EQ(w_->u32At(*p, 12), 0x200000u);

    // Own base, base+1 and base+3: the list skips them, in ascending order.
    for (uint32_t id : {base, base + 1, base + 3})
        ASSERT_TRUE(w_->send(w_->writer()
                                 .u8(X_CreatePixmap)
                                 .u8(1)
                                 .u16(4)
                                 .u32(id)
                                 .u32(w_->root())
                                 .u16(1)
                                 .u16(1)
                                 .take()));
    ASSERT_TRUE(w_->send(Req(op, 2, 2, w_->writer().u32(5).take())));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1) << int(p ? p->type : -1);
    ASSERT_EQ(w_->u32At(*p, 4), 5u);
    ASSERT_EQ(w_->u32At(*p, 8), 5u);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; i++)
        ids.push_back(w_->u32At(*p, 32 + 4 * (size_t)i));
    EXPECT_EQ(ids, (std::vector<uint32_t>{base + 2, base + 4, base + 5, base + 6, base + 7}));
    // The client can use them: a GC on each, then a round trip with no error.
    for (uint32_t id : ids)
        ASSERT_TRUE(
            w_->send(w_->writer().u8(X_CreateGC).u8(0).u16(4).u32(id).u32(base).u32(0).take()));
    EXPECT_TRUE(w_->roundTrip());

    // Count 0: nothing; 0x40000000 or more: Alloc.
    ASSERT_TRUE(w_->send(Req(op, 2, 2, w_->writer().u32(0).take())));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 4), 0u);
    EXPECT_EQ(w_->u32At(*p, 8), 0u);
    ASSERT_TRUE(w_->send(Req(op, 2, 2, w_->writer().u32(0x40000000).take())));
    ExpectError(w_->read(), *w_, BadAlloc, op, 2);
    // A count far above the id space answers what there is.
    ASSERT_TRUE(w_->send(Req(op, 2, 2, w_->writer().u32(0x3fffffff).take())));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 8), 0x200000u - 8);

    // Bad lengths and minor opcodes.
    const struct {
        uint8_t minor;
        uint16_t words;
        uint8_t error;
    } bad[] = {
        {0, 1, BadLength}, {0, 3, BadLength},  {1, 2, BadLength},    {2, 1, BadLength},
        {2, 3, BadLength}, {3, 1, BadRequest}, {255, 2, BadRequest},
    };
    for (const auto &b : bad) {
        ASSERT_TRUE(w_->send(Req(op, b.minor, b.words, Bytes(4u * (b.words - 1u), 0))));
        ExpectError(w_->read(), *w_, b.error, op, b.minor);
    }
    EXPECT_TRUE(w_->roundTrip());
}

// ---- Generic Event Extension -----------------------------------------------

TEST_P(SmallExtTest, GEQueryVersionAndItsGate)
{
    uint8_t op = w_->queryExtension("Generic Event Extension");
    ASSERT_NE(op, 0);
    auto query = [&](uint16_t major, uint16_t minor) {
        EXPECT_TRUE(w_->send(Req(op, 0, 2, w_->writer().u16(major).u16(minor).take())));
        return w_->read();
    };
    auto expectVersion = [&](const std::optional<Packet> &p) {
        ASSERT_TRUE(p);
        ASSERT_EQ(p->type, 1);
        EXPECT_EQ(p->code, 0);  // X_GEQueryVersion
        EXPECT_EQ(p->sequence, w_->sequence());
        EXPECT_EQ(w_->u32At(*p, 4), 0u);
        EXPECT_EQ(w_->u16At(*p, 8), 1);
        EXPECT_EQ(w_->u16At(*p, 10), 0);
    };

    expectVersion(query(1, 0));
    expectVersion(query(1, 0));

    const struct {
        uint8_t minor;
        uint16_t words;
        uint8_t error;
    } bad[] = {{0, 1, BadLength}, {0, 3, BadLength}, {1, 2, BadRequest}, {200, 1, BadRequest}};
    for (const auto &b : bad) {
        ASSERT_TRUE(w_->send(Req(op, b.minor, b.words, Bytes(4u * (b.words - 1u), 0))));
        ExpectError(w_->read(), *w_, b.error, op, b.minor);
    }

    // Announcing a major version of 2 still gets 1.0; after it, clients of
    // the server's byte order are refused every GE request, byte-swapped
    // clients are not.
    expectVersion(query(2, 0));
    if (w_->msb() == (std::endian::native == std::endian::big)) {
        ExpectError(query(1, 0), *w_, BadRequest, op, 0);
    } else {
        expectVersion(query(1, 0));
    }
    EXPECT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SmallExtTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MsbFirst" : "LsbFirst"; });
INSTANTIATE_TEST_SUITE_P(ByteOrders, MaxBigReqTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MsbFirst" : "LsbFirst"; });

}  // namespace

namespace {

// libxcb hands out ids of its range in order and asks XC-MISC for a free
// range once it has run through them: the ids it then makes are unused, so
// resources can be made with them.
TEST(XCMiscXcbTest, AClientThatRanThroughItsIdsGetsAFreeRange)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({}));
    Xcb c(server.connect());
    ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
    const xcb_setup_t *setup = xcb_get_setup(c.get());
    const uint32_t base = setup->resource_id_base, mask = setup->resource_id_mask;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    auto pixmap = [&](uint32_t id) {
        return tarn::test::ErrorOf(c.get(), xcb_create_pixmap_checked(c.get(), 1, id, root, 1, 1));
    };

    // The first ids and the last ones are taken by pixmaps.
    std::vector<uint32_t> used;
    for (int i = 0; i < 4; i++)
        used.push_back(xcb_generate_id(c.get()));
    uint32_t id = used.back();
    while ((id & mask) < mask - 8)
        id = xcb_generate_id(c.get());
    for (int i = 0; i < 4; i++)
        used.push_back(xcb_generate_id(c.get()));
    for (uint32_t u : used)
        ASSERT_EQ(pixmap(u), 0) << std::hex << u;

    // The range is used up: the next ids come from XC-MISC.
    std::vector<uint32_t> fresh;
    while (fresh.size() < 16) {
        id = xcb_generate_id(c.get());
        ASSERT_NE(id, 0xffffffffu) << "libxcb found no free range";
        if ((id & mask) < mask - 8 && (id & mask) > 8)
            fresh.push_back(id);
        ASSERT_LT(fresh.size() + 64, 64 + mask);  // bounded
    }
    for (uint32_t f : fresh) {
        EXPECT_EQ(f & ~mask, base);
        EXPECT_EQ(std::count(used.begin(), used.end(), f), 0);
        EXPECT_EQ(pixmap(f), 0) << std::hex << f;
    }
    EXPECT_TRUE(tarn::test::RoundTrip(c.get()));
}

}  // namespace
