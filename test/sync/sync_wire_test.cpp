// SYNC over a raw connection in both byte orders: the version, the counter,
// priority and fence requests, 64-bit arithmetic at its limits, and the
// errors of bad ids, values and lengths, each followed by a request the
// server must still answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include <unistd.h>

#include <X11/X.h>
#include <X11/extensions/syncconst.h>
#include <X11/extensions/syncproto.h>

#include "../Xext/ext_wire_fixture.h"
#include "wait.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;
using tarn::test::Packet;

class SyncWireTest : public tarn::test::ExtWireFixture {
  protected:
    void SetUp() override { Start("SYNC"); }

    // A request of minor opcode minor with body; the length counts it.
    bool Send(uint8_t minor, const Bytes &body, int lengthAdjust = 0)
    {
        Bytes req =
            W().u8(major_).u8(minor).u16(uint16_t(1 + body.size() / 4 + lengthAdjust)).take();
        req.insert(req.end(), body.begin(), body.end());
        return w_->send(req);
    }
    std::optional<Packet> Reply(uint8_t minor, const Bytes &body)
    {
        if (!Send(minor, body))
            return std::nullopt;
        return w_->read();
    }
    uint32_t Id(uint32_t n) const { return w_->idBase() + n; }
    Bytes Value(int64_t v)
    {
        return W().u32(uint32_t(uint64_t(v) >> 32)).u32(uint32_t(uint64_t(v))).take();
    }
    Bytes IdValue(uint32_t id, int64_t v)
    {
        Bytes b = W().u32(id).take();
        Bytes val = Value(v);
        b.insert(b.end(), val.begin(), val.end());
        return b;
    }
    // The value of a counter by QueryCounter; nullopt on any other answer.
    std::optional<int64_t> Query(uint32_t counter)
    {
        auto p = Reply(X_SyncQueryCounter, W().u32(counter).take());
        if (!p || p->type != 1)
            return std::nullopt;
        return int64_t((uint64_t(w_->u32At(*p, 8)) << 32) | w_->u32At(*p, 12));
    }
    // Sends the request and checks that it fails with error (its errorValue
    // too, unless -1), then that the server still answers.
    void ExpectFails(uint8_t minor, const Bytes &body, uint8_t error, int64_t errorValue = -1,
                     int lengthAdjust = 0)
    {
        ASSERT_TRUE(Send(minor, body, lengthAdjust));
        auto p = w_->read();
        ExpectError(p, *w_, error, major_, minor);
        if (p && errorValue >= 0) {
            EXPECT_EQ(w_->u32At(*p, 4), uint32_t(errorValue));
        }
        ASSERT_TRUE(w_->roundTrip());
    }
};

TEST_P(SyncWireTest, InitializeAnswersThreeOneWhateverTheClientAsks)
{
    for (uint8_t major : {0, 3, 9}) {
        auto p = Reply(X_SyncInitialize, W().u8(major).u8(7).u16(0).take());
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->type, 1);
        EXPECT_EQ(p->bytes[8], SYNC_MAJOR_VERSION);
        EXPECT_EQ(p->bytes[9], SYNC_MINOR_VERSION);
        EXPECT_EQ(w_->u32At(*p, 4), 0u);
    }
    ExpectFails(X_SyncInitialize, {}, BadLength);
    ExpectFails(X_SyncInitialize, W().u32(0).u32(0).take(), BadLength);
    // Past the last request.
    ExpectFails(20, {}, BadRequest);
    ExpectFails(255, W().u32(0).take(), BadRequest);
}

// A counter made, set, changed, queried and destroyed; its id names nothing
// afterwards.
TEST_P(SyncWireTest, CounterLifecycle)
{
    const uint32_t c = Id(1);
    ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(c, -7)));
    EXPECT_EQ(Query(c), -7);
    ASSERT_TRUE(Send(X_SyncSetCounter, IdValue(c, 0x123456789aLL)));
    EXPECT_EQ(Query(c), 0x123456789aLL);
    ASSERT_TRUE(Send(X_SyncChangeCounter, IdValue(c, -0x100000000LL)));
    EXPECT_EQ(Query(c), 0x123456789aLL - 0x100000000LL);
    ASSERT_TRUE(Send(X_SyncDestroyCounter, W().u32(c).take()));
    ExpectFails(X_SyncQueryCounter, W().u32(c).take(), error_ + XSyncBadCounter, c);
    // The id is free again.
    ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(c, 1)));
    EXPECT_EQ(Query(c), 1);
}

// ChangeCounter adds in 64 bits, carrying and borrowing between the halves;
// a sum past either end is BadValue with the amount's high half, and the
// counter keeps its value.
TEST_P(SyncWireTest, ChangeCounterAtTheLimits)
{
    constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    struct Case {
        const char *what;
        int64_t start, amount;
        bool overflows;
        uint32_t errorValue;
    };
    const Case cases[] = {
        {"carry into the high half", 0xffffffffLL, 1, false, 0},
        {"borrow from the high half", 0x100000000LL, -1, false, 0},
        {"3 - 5", 3, -5, false, 0},
        {"up to the maximum", kMax - 1, 1, false, 0},
        {"down to the minimum", kMin + 1, -1, false, 0},
        {"minimum plus maximum", kMin, kMax, false, 0},
        {"past the maximum by 1", kMax, 1, true, 0},
        {"past the minimum by 1", kMin, -1, true, 0xffffffffu},
        {"maximum plus maximum", kMax, kMax, true, 0x7fffffffu},
        {"minimum plus minimum", kMin, kMin, true, 0x80000000u},
    };
    uint32_t n = 10;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t c = Id(n++);
        ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(c, k.start)));
        if (k.overflows) {
            ExpectFails(X_SyncChangeCounter, IdValue(c, k.amount), BadValue, k.errorValue);
            EXPECT_EQ(Query(c), k.start);
        } else {
            ASSERT_TRUE(Send(X_SyncChangeCounter, IdValue(c, k.amount)));
            EXPECT_EQ(Query(c), k.start + k.amount);
        }
    }
}

// Every fixed-size request at one word short and one word over, unknown
// counter and fence ids, bad new ids and drawables: the exact error and
// errorValue, and the server answers the next request.
TEST_P(SyncWireTest, BadRequestsGetTheirErrors)
{
    const uint32_t counter = Id(1), fence = Id(2), nothing = Id(99);
    const uint32_t foreign = (w_->idBase() ^ 0x00200000u) + 5;  // another client's range
    ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(counter, 0)));
    ASSERT_TRUE(Send(X_SyncCreateFence, W().u32(w_->root()).u32(fence).u32(0).take()));
    ASSERT_TRUE(w_->roundTrip());
    const uint8_t badCounter = error_ + XSyncBadCounter, badFence = error_ + XSyncBadFence;
    struct Case {
        const char *what;
        uint8_t minor;
        Bytes body;
        uint8_t error;
        int64_t errorValue;
    };
    const Case cases[] = {
        {"CreateCounter short", X_SyncCreateCounter, W().u32(nothing).u32(0).take(), BadLength, -1},
        {"CreateCounter long", X_SyncCreateCounter, W().u32(nothing).u32(0).u32(0).u32(0).take(),
         BadLength, -1},
        {"SetCounter short", X_SyncSetCounter, W().u32(counter).u32(0).take(), BadLength, -1},
        {"SetCounter long", X_SyncSetCounter, W().u32(counter).u32(0).u32(0).u32(0).take(),
         BadLength, -1},
        {"ChangeCounter short", X_SyncChangeCounter, W().u32(counter).u32(0).take(), BadLength, -1},
        {"ChangeCounter long", X_SyncChangeCounter, W().u32(counter).u32(0).u32(1).u32(0).take(),
         BadLength, -1},
        {"QueryCounter short", X_SyncQueryCounter, {}, BadLength, -1},
        {"QueryCounter long", X_SyncQueryCounter, W().u32(counter).u32(0).take(), BadLength, -1},
        {"DestroyCounter short", X_SyncDestroyCounter, {}, BadLength, -1},
        {"DestroyCounter long", X_SyncDestroyCounter, W().u32(counter).u32(0).take(), BadLength,
         -1},
        {"SetPriority short", X_SyncSetPriority, W().u32(0).take(), BadLength, -1},
        {"SetPriority long", X_SyncSetPriority, W().u32(0).u32(1).u32(0).take(), BadLength, -1},
        {"GetPriority short", X_SyncGetPriority, {}, BadLength, -1},
        {"GetPriority long", X_SyncGetPriority, W().u32(0).u32(0).take(), BadLength, -1},
        {"CreateFence short", X_SyncCreateFence, W().u32(w_->root()).u32(nothing).take(), BadLength,
         -1},
        {"CreateFence long", X_SyncCreateFence,
         W().u32(w_->root()).u32(nothing).u32(0).u32(0).take(), BadLength, -1},
        {"TriggerFence short", X_SyncTriggerFence, {}, BadLength, -1},
        {"TriggerFence long", X_SyncTriggerFence, W().u32(fence).u32(0).take(), BadLength, -1},
        {"ResetFence short", X_SyncResetFence, {}, BadLength, -1},
        {"ResetFence long", X_SyncResetFence, W().u32(fence).u32(0).take(), BadLength, -1},
        {"DestroyFence short", X_SyncDestroyFence, {}, BadLength, -1},
        {"DestroyFence long", X_SyncDestroyFence, W().u32(fence).u32(0).take(), BadLength, -1},
        {"QueryFence short", X_SyncQueryFence, {}, BadLength, -1},
        {"QueryFence long", X_SyncQueryFence, W().u32(fence).u32(0).take(), BadLength, -1},
        // Ids.
        {"CreateCounter in use", X_SyncCreateCounter, IdValue(counter, 0), BadIDChoice, counter},
        {"CreateCounter foreign id", X_SyncCreateCounter, IdValue(foreign, 0), BadIDChoice,
         foreign},
        {"SetCounter unknown", X_SyncSetCounter, IdValue(nothing, 0), badCounter, nothing},
        {"ChangeCounter unknown", X_SyncChangeCounter, IdValue(nothing, 0), badCounter, nothing},
        {"QueryCounter unknown", X_SyncQueryCounter, W().u32(nothing).take(), badCounter, nothing},
        {"DestroyCounter unknown", X_SyncDestroyCounter, W().u32(nothing).take(), badCounter,
         nothing},
        {"QueryCounter of a fence", X_SyncQueryCounter, W().u32(fence).take(), badCounter, fence},
        {"QueryCounter of the root", X_SyncQueryCounter, W().u32(w_->root()).take(), badCounter,
         w_->root()},
        {"CreateFence on nothing", X_SyncCreateFence, W().u32(nothing).u32(Id(3)).u32(0).take(),
         BadDrawable, nothing},
        {"CreateFence in use", X_SyncCreateFence, W().u32(w_->root()).u32(fence).u32(0).take(),
         BadIDChoice, fence},
        {"CreateFence on a counter's id", X_SyncCreateFence,
         W().u32(w_->root()).u32(counter).u32(0).take(), BadIDChoice, counter},
        {"TriggerFence unknown", X_SyncTriggerFence, W().u32(nothing).take(), badFence, nothing},
        {"ResetFence unknown", X_SyncResetFence, W().u32(nothing).take(), badFence, nothing},
        {"DestroyFence unknown", X_SyncDestroyFence, W().u32(nothing).take(), badFence, nothing},
        {"QueryFence unknown", X_SyncQueryFence, W().u32(nothing).take(), badFence, nothing},
        {"QueryFence of a counter", X_SyncQueryFence, W().u32(counter).take(), badFence, counter},
        {"ResetFence untriggered", X_SyncResetFence, W().u32(fence).take(), BadMatch, -1},
        {"GetPriority of no client", X_SyncGetPriority, W().u32(nothing).take(), BadValue, nothing},
        {"SetPriority of no client", X_SyncSetPriority, W().u32(nothing).u32(3).take(), BadValue,
         nothing},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ExpectFails(k.minor, k.body, k.error, k.errorValue);
    }
    // Nothing of that changed the objects.
    EXPECT_EQ(Query(counter), 0);
}

// A fence made untriggered or triggered answers QueryFence accordingly;
// TriggerFence and ResetFence move it, ResetFence twice is BadMatch, and a
// destroyed fence's id names nothing.
TEST_P(SyncWireTest, FenceStates)
{
    auto triggered = [&](uint32_t f) -> int {
        auto p = Reply(X_SyncQueryFence, W().u32(f).take());
        if (!p || p->type != 1)
            return -1;
        EXPECT_EQ(w_->u32At(*p, 4), 0u);
        return p->bytes[8];
    };
    const uint32_t a = Id(1), b = Id(2), pixmap = Id(3);
    // A fence on a pixmap (of the root's depth) as well as on the root.
    ASSERT_TRUE(w_->send(W().u8(53).u8(8).u16(4).u32(pixmap).u32(w_->root()).u16(4).u16(4).take()));
    ASSERT_TRUE(Send(X_SyncCreateFence, W().u32(w_->root()).u32(a).u8(0).u8(0).u16(0).take()));
    ASSERT_TRUE(Send(X_SyncCreateFence, W().u32(pixmap).u32(b).u8(1).u8(0).u16(0).take()));
    EXPECT_EQ(triggered(a), 0);
    EXPECT_EQ(triggered(b), 1);
    ASSERT_TRUE(Send(X_SyncTriggerFence, W().u32(a).take()));
    EXPECT_EQ(triggered(a), 1);
    // Triggering again is no error.
    ASSERT_TRUE(Send(X_SyncTriggerFence, W().u32(a).take()));
    EXPECT_EQ(triggered(a), 1);
    ASSERT_TRUE(Send(X_SyncResetFence, W().u32(a).take()));
    EXPECT_EQ(triggered(a), 0);
    ExpectFails(X_SyncResetFence, W().u32(a).take(), BadMatch);
    EXPECT_EQ(triggered(a), 0);
    // The fence outlives the pixmap it was made on.
    ASSERT_TRUE(w_->send(W().u8(54).u8(0).u16(2).u32(pixmap).take()));
    EXPECT_EQ(triggered(b), 1);
    ASSERT_TRUE(Send(X_SyncDestroyFence, W().u32(b).take()));
    ExpectFails(X_SyncQueryFence, W().u32(b).take(), error_ + XSyncBadFence, b);
}

// GetPriority and SetPriority on the requester (id 0) and on another client
// named by one of its resources; any 32-bit value is taken.
TEST_P(SyncWireTest, Priorities)
{
    auto priority = [&](uint32_t id) -> std::optional<int32_t> {
        auto p = Reply(X_SyncGetPriority, W().u32(id).take());
        if (!p || p->type != 1)
            return std::nullopt;
        return int32_t(w_->u32At(*p, 8));
    };
    EXPECT_EQ(priority(0), 0);
    for (int32_t v : {5, -1, INT32_MAX, INT32_MIN, 0}) {
        ASSERT_TRUE(Send(X_SyncSetPriority, W().u32(0).u32(uint32_t(v)).take()));
        EXPECT_EQ(priority(0), v);
    }

    // Another client, known by a counter of its own.
    tarn::test::ExtWire other(server_.display(), !GetParam());
    ASSERT_TRUE(other.ok());
    const uint32_t theirs = other.idBase() + 1;
    Bytes create =
        other.writer().u8(major_).u8(X_SyncCreateCounter).u16(4).u32(theirs).u32(0).u32(0).take();
    ASSERT_TRUE(other.send(create));
    ASSERT_TRUE(other.roundTrip());
    EXPECT_EQ(priority(theirs), 0);
    ASSERT_TRUE(Send(X_SyncSetPriority, W().u32(theirs).u32(7).take()));
    EXPECT_EQ(priority(theirs), 7);
    EXPECT_EQ(priority(0), 0);
    // It sees its own priority changed.
    ASSERT_TRUE(other.send(other.writer().u8(major_).u8(X_SyncGetPriority).u16(2).u32(0).take()));
    auto p = other.read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(other.u32At(*p, 8), 7u);
    EXPECT_TRUE(other.roundTrip());
}

// The server resets when its last client leaves; the next generation
// registers SYNC again with its types, and counters and fences work.
TEST_P(SyncWireTest, WorksAgainAfterAReset)
{
    for (int generation = 0; generation < 3; generation++) {
        SCOPED_TRACE(generation);
        if (generation) {
            w_.reset();
            // A new client may come while the server still resets: try again.
            tarn::test::WaitFor([&] {
                w_ = std::make_unique<tarn::test::ExtWire>(server_.display(), GetParam());
                major_ = w_->ok() ? w_->queryExtension("SYNC", &event_, &error_) : 0;
                return major_ != 0;
            });
            ASSERT_NE(major_, 0);
        }
        const uint32_t c = Id(1), f = Id(2);
        ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(c, generation)));
        ASSERT_TRUE(Send(X_SyncChangeCounter, IdValue(c, 10)));
        EXPECT_EQ(Query(c), generation + 10);
        ASSERT_TRUE(Send(X_SyncCreateFence, W().u32(w_->root()).u32(f).u32(0).take()));
        ASSERT_TRUE(Send(X_SyncTriggerFence, W().u32(f).take()));
        ExpectFails(X_SyncQueryCounter, W().u32(f).take(), error_ + XSyncBadCounter, f);
        ExpectFails(X_SyncQueryFence, W().u32(c).take(), error_ + XSyncBadFence, c);
        major_ = 0;
    }
}

// Strict priorities: of two clients whose requests wait at once (held back
// by a third client's server grab), the one of higher priority is served
// to the end first, whichever of the two it is.
TEST_P(SyncWireTest, AHigherPriorityClientIsServedFirst)
{
    for (int high = 0; high < 2; high++) {
        SCOPED_TRACE(high);
        tarn::test::ExtWire a(server_.display(), GetParam()), b(server_.display(), !GetParam());
        ASSERT_TRUE(a.ok() && b.ok());
        tarn::test::ExtWire *both[2] = {&a, &b};
        const uint32_t counter = Id(10 + high);
        ASSERT_TRUE(Send(X_SyncCreateCounter, IdValue(counter, 0)));
        // Each client names itself by a counter of its own.
        for (tarn::test::ExtWire *x : both) {
            ASSERT_TRUE(x->send(x->writer()
                                    .u8(major_)
                                    .u8(X_SyncCreateCounter)
                                    .u16(4)
                                    .u32(x->idBase() + 1)
                                    .u32(0)
                                    .u32(0)
                                    .take()));
            ASSERT_TRUE(x->roundTrip());
        }
        ASSERT_TRUE(Send(X_SyncSetPriority, W().u32(both[high]->idBase() + 1).u32(10).take()));
        ASSERT_TRUE(w_->send(W().u8(36).u8(0).u16(1).take()));  // GrabServer
        ASSERT_TRUE(w_->roundTrip());
        // Client k sets the counter to k + 1, many times, then asks its value.
        for (int k = 0; k < 2; k++) {
            tarn::test::ExtWire &x = *both[k];
            Bytes sets;
            for (int i = 0; i < 300; i++) {
                Bytes set = x.writer()
                                .u8(major_)
                                .u8(X_SyncSetCounter)
                                .u16(4)
                                .u32(counter)
                                .u32(0)
                                .u32(uint32_t(k + 1))
                                .take();
                sets.insert(sets.end(), set.begin(), set.end());
                x.countRequest();
            }
            // In one write: the held-back requests must fit the socket.
            ASSERT_TRUE(x.sendRaw(sets));
        }
        usleep(200000);
        ASSERT_TRUE(w_->send(W().u8(37).u8(0).u16(1).take()));  // UngrabServer
        ASSERT_TRUE(w_->roundTrip());
        for (tarn::test::ExtWire *x : both)
            ASSERT_TRUE(x->roundTrip());
        // The lower-priority client went last.
        EXPECT_EQ(Query(counter), 2 - high);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SyncWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
