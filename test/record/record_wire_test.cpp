// RECORD over raw connections in both byte orders: the errors of malformed
// and wrong requests, and the exact form of the recorded stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../Xext/ext_wire_fixture.h"
#include "record_stream.h"

namespace tarn::test {
namespace {

constexpr uint8_t kBadRequest = 1, kBadValue = 2, kBadWindow = 3, kBadMatch = 8, kBadIDChoice = 14,
                  kBadLength = 16;

// One range, all fields zero but those set.
struct Range {
    uint8_t coreReq[2] = {0, 0}, coreRep[2] = {0, 0};
    uint8_t extReqMajor[2] = {0, 0};
    uint16_t extReqMinor[2] = {0, 0};
    uint8_t extRepMajor[2] = {0, 0};
    uint16_t extRepMinor[2] = {0, 0};
    uint8_t delivered[2] = {0, 0}, device[2] = {0, 0}, errors[2] = {0, 0};
    uint8_t started = 0, died = 0;
};

void PutRange(WireWriter &w, const Range &r)
{
    w.u8(r.coreReq[0]).u8(r.coreReq[1]).u8(r.coreRep[0]).u8(r.coreRep[1]);
    w.u8(r.extReqMajor[0]).u8(r.extReqMajor[1]).u16(r.extReqMinor[0]).u16(r.extReqMinor[1]);
    w.u8(r.extRepMajor[0]).u8(r.extRepMajor[1]).u16(r.extRepMinor[0]).u16(r.extRepMinor[1]);
    w.u8(r.delivered[0]).u8(r.delivered[1]).u8(r.device[0]).u8(r.device[1]);
    w.u8(r.errors[0]).u8(r.errors[1]).u8(r.started).u8(r.died);
}

class RecordWireTest : public ExtWireFixture {
  protected:
    void SetUp() override { Start("RECORD"); }

    // CreateContext (minor 1) or RegisterClients (2) with a length field of
    // its own when lengthWords is not 0.
    Bytes Register(uint8_t minor, uint32_t ctx, uint8_t headers, std::vector<uint32_t> specs,
                   std::vector<Range> ranges, int64_t nClients = -1, int64_t nRanges = -1,
                   uint16_t lengthWords = 0)
    {
        WireWriter w = W();
        const uint16_t len = uint16_t(5 + specs.size() + 6 * ranges.size());
        w.u8(major_).u8(minor).u16(lengthWords ? lengthWords : len).u32(ctx);
        w.u8(headers).u8(0).u16(0);
        w.u32(nClients < 0 ? (uint32_t)specs.size() : (uint32_t)nClients);
        w.u32(nRanges < 0 ? (uint32_t)ranges.size() : (uint32_t)nRanges);
        for (uint32_t s : specs)
            w.u32(s);
        for (const Range &r : ranges)
            PutRange(w, r);
        return w.take();
    }
    Bytes ContextRequest(uint8_t minor, uint32_t ctx, uint16_t len = 2)
    {
        WireWriter w = W();
        w.u8(major_).u8(minor).u16(len);
        for (int i = 1; i < len; i++)
            w.u32(i == 1 ? ctx : 0);
        return w.take();
    }
    Bytes Unregister(uint32_t ctx, uint32_t nClients, std::vector<uint32_t> specs)
    {
        WireWriter w = W();
        w.u8(major_).u8(3).u16(uint16_t(3 + specs.size())).u32(ctx).u32(nClients);
        for (uint32_t s : specs)
            w.u32(s);
        return w.take();
    }

    // Sends req on w and expects the error (0: none) with its bad value
    // (when checked), then a served round trip.
    void Expect(ExtWire &w, const Bytes &req, uint8_t error, uint8_t minor, bool checkValue,
                uint32_t value, const std::string &what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(w.send(req));
        if (error) {
            auto p = w.read();
            ExpectError(p, w, error, major_, minor);
            if (p && checkValue) {
                EXPECT_EQ(w.u32At(*p, 4), value);
            }
        }
        EXPECT_TRUE(w.roundTrip());
    }
};

TEST_P(RecordWireTest, QueryVersionAndUnknownMinor)
{
    ASSERT_TRUE(w_->send(W().u8(major_).u8(0).u16(2).u16(1).u16(13).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u16At(*p, 8), 1);
    EXPECT_EQ(w_->u16At(*p, 10), 13);
    Expect(*w_, W().u8(major_).u8(0).u16(3).u32(0).u32(0).take(), kBadLength, 0, false, 0,
           "QueryVersion one word long");
    Expect(*w_, ContextRequest(8, 0), kBadRequest, 8, false, 0, "minor 8");
}

TEST_P(RecordWireTest, BadRequestsAnswerTheirErrors)
{
    const uint32_t base = w_->idBase();
    const uint8_t badContext = error_;
    const uint32_t unknown = base + 0x777;
    const uint32_t future = 2;

    Expect(*w_, ContextRequest(4, unknown), badContext, 4, true, unknown, "GetContext unknown");
    Expect(*w_, ContextRequest(5, unknown), badContext, 5, true, unknown, "Enable unknown");
    Expect(*w_, ContextRequest(6, unknown), badContext, 6, true, unknown, "Disable unknown");
    Expect(*w_, ContextRequest(7, unknown), badContext, 7, true, unknown, "Free unknown");
    Expect(*w_, ContextRequest(4, unknown, 3), kBadLength, 4, false, 0, "GetContext long");
    Expect(*w_, ContextRequest(7, unknown, 1), kBadLength, 7, false, 0, "Free short");
    Expect(*w_, Register(2, unknown, 0, {future}, {}), badContext, 2, true, unknown,
           "Register unknown");
    Expect(*w_, Unregister(unknown, 1, {future}), badContext, 3, true, unknown,
           "Unregister unknown");
    Expect(*w_, Register(1, 0x10, 0, {future}, {}), kBadIDChoice, 1, true, 0x10,
           "Create outside the id range");

    // Lengths: the counts against the request's length, in both orders.
    Expect(*w_, Register(1, base + 1, 0, {}, {}, 1, 0), kBadLength, 1, false, 0,
           "one client announced, none sent");
    Expect(*w_, Register(1, base + 1, 0, {future}, {}, 0, 0), kBadLength, 1, false, 0,
           "a client too many");
    Expect(*w_, Register(1, base + 1, 0, {future}, {}, 0xffffffff, 0), kBadLength, 1, false, 0,
           "nClients wrapping");
    Expect(*w_, Register(1, base + 1, 0, {future}, {Range{}}, 1, 0x2aaaaaab), kBadLength, 1, false,
           0, "nRanges wrapping");
    Expect(*w_, Register(1, base + 1, 0, {future}, {Range{}}, 1, 2), kBadLength, 1, false, 0,
           "a range announced too many");
    Expect(*w_, W().u8(major_).u8(1).u16(4).u32(base + 1).u32(0).u32(0).take(), kBadLength, 1,
           false, 0, "shorter than the fixed part");
    Expect(*w_, Unregister(base + 1, 2, {future}), kBadLength, 3, false, 0,
           "Unregister count over the length");
    Expect(*w_, Unregister(base + 1, 0xffffffff, {future}), kBadLength, 3, false, 0,
           "Unregister count wrapping");

    Expect(*w_, Register(1, base + 1, 8, {future}, {}), kBadValue, 1, true, 8, "element header 8");
    Expect(*w_, Register(1, base + 1, 7, {future}, {}), 0, 1, false, 0, "element header 7");
    Expect(*w_, ContextRequest(7, base + 1), 0, 7, false, 0, "free");

    // Client specifiers.
    Expect(*w_, Register(1, base + 2, 0, {50u << 21}, {}), kBadMatch, 1, true, 50u << 21,
           "a client that is not connected");
    Expect(*w_, Register(1, base + 2, 0, {0x10}, {}), kBadMatch, 1, true, 0x10,
           "the server's id space");
    Expect(*w_, Register(1, base + 2, 0, {base + 0x1234}, {}), kBadValue, 1, true, base + 0x1234,
           "an id of a running client that names nothing");
    Expect(*w_, Register(1, base + 2, 0, {base, 1, 3, 2, base}, {}), 0, 1, false, 0,
           "a base and the three kinds");
    Expect(*w_, ContextRequest(7, base + 2), 0, 7, false, 0, "free");
}

struct RangeCase {
    const char *name;
    Range range;
    bool ok;
    uint32_t value;  // errorValue of the Value error
};

RangeCase Case(const char *name, bool ok, uint32_t value, void (*set)(Range &))
{
    RangeCase c{name, Range{}, ok, value};
    set(c.range);
    return c;
}

TEST_P(RecordWireTest, RangeChecksAtTheirLimits)
{
    const RangeCase cases[] = {
        Case("core requests 5-4", false, 5, [](Range &r) { r.coreReq[0] = 5, r.coreReq[1] = 4; }),
        Case("core requests 4-4", true, 0, [](Range &r) { r.coreReq[0] = 4, r.coreReq[1] = 4; }),
        Case("core replies 9-3", false, 9, [](Range &r) { r.coreRep[0] = 9, r.coreRep[1] = 3; }),
        Case("ext requests 100-200", false, 100,
             [](Range &r) { r.extReqMajor[0] = 100, r.extReqMajor[1] = 200; }),
        Case("ext requests 127-128", false, 127,
             [](Range &r) { r.extReqMajor[0] = 127, r.extReqMajor[1] = 128; }),
        Case("ext requests 0-130", false, 0, [](Range &r) { r.extReqMajor[1] = 130; }),
        Case("ext requests 200-150", false, 200,
             [](Range &r) { r.extReqMajor[0] = 200, r.extReqMajor[1] = 150; }),
        Case("ext requests 128-128", true, 0,
             [](Range &r) { r.extReqMajor[0] = 128, r.extReqMajor[1] = 128; }),
        Case("ext request minors 5-4", false, 5,
             [](Range &r) {
                 r.extReqMajor[0] = 130, r.extReqMajor[1] = 130;
                 r.extReqMinor[0] = 5, r.extReqMinor[1] = 4;
             }),
        Case("ext request minors 300-65535", true, 0,
             [](Range &r) {
                 r.extReqMajor[0] = 130, r.extReqMajor[1] = 255;
                 r.extReqMinor[0] = 300, r.extReqMinor[1] = 65535;
             }),
        Case("ext replies 127-128", false, 127,
             [](Range &r) { r.extRepMajor[0] = 127, r.extRepMajor[1] = 128; }),
        Case("ext reply minors 3-2", false, 3,
             [](Range &r) {
                 r.extRepMajor[0] = 140, r.extRepMajor[1] = 141;
                 r.extRepMinor[0] = 3, r.extRepMinor[1] = 2;
             }),
        Case("delivered events 1-5", false, 1,
             [](Range &r) { r.delivered[0] = 1, r.delivered[1] = 5; }),
        Case("delivered events 0-2", false, 0, [](Range &r) { r.delivered[1] = 2; }),
        Case("delivered events 2-2", true, 0,
             [](Range &r) { r.delivered[0] = 2, r.delivered[1] = 2; }),
        Case("device events 7-6", false, 7, [](Range &r) { r.device[0] = 7, r.device[1] = 6; }),
        Case("device events 2-6", true, 0, [](Range &r) { r.device[0] = 2, r.device[1] = 6; }),
        Case("errors 9-8", false, 9, [](Range &r) { r.errors[0] = 9, r.errors[1] = 8; }),
        Case("errors 0-255", true, 0, [](Range &r) { r.errors[1] = 255; }),
        Case("client started 2", false, 2, [](Range &r) { r.started = 2; }),
        Case("client started 1", true, 0, [](Range &r) { r.started = 1; }),
        Case("client died 2", false, 2, [](Range &r) { r.died = 2; }),
    };
    const uint32_t base = w_->idBase();
    uint32_t id = base + 0x100;
    for (const RangeCase &c : cases) {
        // A valid range first: the failing one is checked in its turn.
        Range fine;
        fine.coreReq[0] = 1, fine.coreReq[1] = 127;
        Expect(*w_, Register(1, id, 0, {2}, {fine, c.range}), c.ok ? 0 : kBadValue, 1, true,
               c.value, c.name);
        if (c.ok)
            Expect(*w_, ContextRequest(7, id), 0, 7, false, 0, "free");
        id++;
    }
}

// A recording client in the fixture's byte order, a recorded client in the
// other one, element headers on: every field of the stream as the
// recording client must read it.
TEST_P(RecordWireTest, StreamFieldsInTheRecordersByteOrder)
{
    const bool msb = GetParam();
    auto recorded = std::make_unique<ExtWire>(server_.display(), !msb);
    ExtWire control(server_.display(), msb);
    ASSERT_TRUE(recorded->ok() && control.ok());
    const uint32_t ctx = w_->idBase() + 5;
    Range r;
    r.coreReq[0] = 8, r.coreReq[1] = 8;    // MapWindow
    r.coreRep[0] = 73, r.coreRep[1] = 73;  // GetImage
    r.errors[0] = kBadWindow, r.errors[1] = kBadWindow;
    r.died = 1;
    Expect(*w_, Register(1, ctx, 7, {recorded->idBase()}, {r}), 0, 1, false, 0, "create");
    ASSERT_TRUE(w_->send(ContextRequest(5, ctx)));
    const uint16_t enableSeq = w_->sequence();
    const StreamOrder mine{msb}, theirs{!msb};

    // StartOfData: 32 bytes, no data, the Enable request's sequence.
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kStartOfData);
    EXPECT_EQ(p->sequence, enableSeq);
    EXPECT_EQ(p->bytes.size(), 32u);
    EXPECT_EQ(p->bytes[8], 7);
    EXPECT_EQ(p->bytes[9], msb ? 1 : 0);  // swapped against the server (LSB first)
    EXPECT_EQ(w_->u32At(*p, 12), 0u);

    // Enabling twice, and registering the recording client itself: Match.
    {
        SCOPED_TRACE("control");
        ASSERT_TRUE(control.send(ContextRequest(5, ctx)));
        ExpectError(control.read(), control, kBadMatch, major_, 5);
        WireWriter w = control.writer();
        w.u8(major_).u8(2).u16(6).u32(ctx).u8(0).u8(0).u16(0).u32(1).u32(0).u32(w_->idBase());
        ASSERT_TRUE(control.send(w.take()));
        ExpectError(control.read(), control, kBadMatch, major_, 2);
    }

    // An 8-byte request: time, sequence and two words of data.
    WireWriter map = recorded->writer();
    ASSERT_TRUE(recorded->send(map.u8(8).u8(0).u16(2).u32(0x4242).take()));
    auto err = recorded->read();
    ASSERT_TRUE(err && err->type == 0);
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kFromClient);
    EXPECT_EQ(p->sequence, enableSeq);
    EXPECT_EQ(w_->u32At(*p, 4), 4u);
    EXPECT_EQ(p->bytes[9], 1);  // the two clients differ in byte order
    EXPECT_EQ(w_->u32At(*p, 12), recorded->idBase());
    EXPECT_EQ(w_->u32At(*p, 20), 1u);
    ASSERT_EQ(p->bytes.size(), 48u);
    EXPECT_EQ(mine.u32(&p->bytes[36]), 1u);  // the recorded sequence number
    EXPECT_EQ(p->bytes[40], 8);
    EXPECT_EQ(theirs.u16(&p->bytes[42]), 2);
    EXPECT_EQ(theirs.u32(&p->bytes[44]), 0x4242u);

    // The error, in the recorded client's order, after its time.
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kFromServer);
    EXPECT_EQ(w_->u32At(*p, 4), 9u);
    ASSERT_EQ(p->bytes.size(), 68u);
    EXPECT_EQ(p->bytes[36], 0);
    EXPECT_EQ(p->bytes[37], kBadWindow);
    EXPECT_EQ(theirs.u16(&p->bytes[38]), 1);
    EXPECT_EQ(theirs.u32(&p->bytes[40]), 0x4242u);

    // A reply longer than the buffer: one stream reply announcing all of it.
    WireWriter gi = recorded->writer();
    ASSERT_TRUE(recorded->send(gi.u8(73)
                                   .u8(2)
                                   .u16(5)
                                   .u32(recorded->root())
                                   .u16(0)
                                   .u16(0)
                                   .u16(100)
                                   .u16(100)
                                   .u32(0xffffffff)
                                   .take()));
    auto image = recorded->read();
    ASSERT_TRUE(image && image->type == 1);
    ASSERT_EQ(image->bytes.size(), 32u + 10000u);
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kFromServer);
    EXPECT_EQ(w_->u32At(*p, 4), 1u + (32u + 10000u) / 4);
    ASSERT_EQ(p->bytes.size(), 32u + 4u + 32u + 10000u);
    EXPECT_TRUE(std::equal(image->bytes.begin(), image->bytes.end(), p->bytes.begin() + 36));

    // The recorded client leaves: ClientDied carries its last sequence.
    recorded.reset();
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kClientDied);
    EXPECT_EQ(w_->u32At(*p, 4), 1u);
    EXPECT_EQ(w_->u32At(*p, 20), 2u);

    // Disabled from the control connection: EndOfData, then the recording
    // client is served again.
    ASSERT_TRUE(control.send(ContextRequest(6, ctx)));
    EXPECT_TRUE(control.roundTrip());
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->code, kEndOfData);
    EXPECT_EQ(p->sequence, enableSeq);
    EXPECT_EQ(w_->u32At(*p, 4), 0u);
    EXPECT_TRUE(w_->roundTrip());
}

// A failed CreateContext leaves nothing behind, across a server reset.
TEST_P(RecordWireTest, FailedCreateLeavesNothingAcrossAReset)
{
    Range bad;
    bad.errors[0] = 9, bad.errors[1] = 8;
    Expect(*w_, Register(1, w_->idBase() + 1, 0, {2}, {bad}), kBadValue, 1, true, 9, "create");
    w_.reset();  // the last client: the server resets
    w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
    ASSERT_TRUE(w_->ok());
    EXPECT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, RecordWireTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "MSB" : "LSB"; });

}  // namespace
}  // namespace tarn::test
