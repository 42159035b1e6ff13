// Bad input to the SYNC alarm, await and system-counter requests over a raw
// connection in both byte orders: the exact error, its value, and that the
// server answers the next request. Also the swapped forms of a good
// CreateAlarm, QueryAlarm, Await and ListSystemCounters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/X.h>

#include "../Xext/ext_wire_fixture.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;

constexpr uint8_t kListSystemCounters = 1, kCreateCounter = 2, kSetCounter = 3, kChangeCounter = 4,
                  kDestroyCounter = 6, kAwait = 7, kCreateAlarm = 8, kChangeAlarm = 9,
                  kQueryAlarm = 10, kDestroyAlarm = 11, kCreateFence = 14, kAwaitFence = 19;
constexpr uint8_t kCounterError = 0, kAlarmError = 1, kFenceError = 2;

class SyncAlarmWireTest : public tarn::test::ExtWireFixture {
  protected:
    void SetUp() override
    {
        Start("SYNC");
        // Initialize 3.1.
        w_->send(W().u8(major_).u8(0).u16(2).u8(3).u8(1).u16(0).take());
        auto p = w_->read();
        ASSERT_TRUE(p && p->type == 1);
    }
    // Sends minor with body (after the 4-byte header); the length counts it.
    void Send(uint8_t minor, const Bytes &body)
    {
        Bytes req = W().u8(major_).u8(minor).u16(uint16_t(1 + body.size() / 4)).take();
        req.insert(req.end(), body.begin(), body.end());
        ASSERT_TRUE(w_->send(req));
    }
    // The system counters: (id, name) in the order of the reply.
    std::vector<std::pair<uint32_t, std::string>> ListCounters()
    {
        Send(kListSystemCounters, {});
        auto p = w_->read();
        std::vector<std::pair<uint32_t, std::string>> out;
        if (!p || p->type != 1)
            return out;
        const uint32_t n = w_->u32At(*p, 8);
        size_t off = 32;
        for (uint32_t i = 0; i < n && off + 14 <= p->bytes.size(); i++) {
            uint32_t id = w_->u32At(*p, off);
            EXPECT_EQ(w_->u32At(*p, off + 4), 0u);
            EXPECT_EQ(w_->u32At(*p, off + 8), 4u);
            uint16_t len = w_->u16At(*p, off + 12);
            out.emplace_back(id, std::string(p->bytes.begin() + long(off + 14),
                                             p->bytes.begin() + long(off + 14 + len)));
            off += (14 + len + 3) & ~size_t(3);
        }
        EXPECT_EQ(off, p->bytes.size());
        return out;
    }
    uint32_t Counter(const std::string &name)
    {
        for (auto &[id, n] : ListCounters())
            if (n == name)
                return id;
        return 0;
    }
};

TEST_P(SyncAlarmWireTest, BadRequestsGetTheirErrors)
{
    const uint32_t counter = w_->idBase() + 1, fence = w_->idBase() + 2, alarm = w_->idBase() + 3,
                   unknown = w_->idBase() + 99;
    Send(kCreateCounter, W().u32(counter).u32(0).u32(0).take());
    Send(kCreateFence, W().u32(w_->root()).u32(fence).u8(0).u8(0).u16(0).take());
    Send(kCreateAlarm, W().u32(alarm).u32(0).take());
    ASSERT_TRUE(w_->roundTrip());
    const uint32_t servertime = Counter("SERVERTIME"), idletime = Counter("IDLETIME");
    ASSERT_NE(servertime, 0u);
    ASSERT_NE(idletime, 0u);

    // A wait condition of 28 bytes.
    auto cond = [&](uint32_t c, uint32_t valueType, uint32_t test) {
        return W().u32(c).u32(valueType).u32(0).u32(5).u32(test).u32(0).u32(0).take();
    };
    auto cat = [](std::vector<Bytes> parts) {
        Bytes out;
        for (auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const uint8_t counterError = uint8_t(error_ + kCounterError),
                  alarmError = uint8_t(error_ + kAlarmError),
                  fenceError = uint8_t(error_ + kFenceError);
    struct Case {
        const char *what;
        uint8_t minor;
        Bytes body;
        uint8_t error;
        int64_t errorValue;  // -1: not checked
    };
    const Case cases[] = {
        {"ListSystemCounters long", kListSystemCounters, W().u32(0).take(), BadLength, -1},
        // Alarms: ids that name none, lengths, masks.
        {"QueryAlarm unknown", kQueryAlarm, W().u32(unknown).take(), alarmError, unknown},
        {"QueryAlarm on a counter", kQueryAlarm, W().u32(counter).take(), alarmError, counter},
        {"DestroyAlarm unknown", kDestroyAlarm, W().u32(unknown).take(), alarmError, unknown},
        {"ChangeAlarm unknown", kChangeAlarm, W().u32(unknown).u32(0).take(), alarmError, unknown},
        {"QueryAlarm short", kQueryAlarm, {}, BadLength, -1},
        {"QueryAlarm long", kQueryAlarm, W().u32(alarm).u32(0).take(), BadLength, -1},
        {"DestroyAlarm long", kDestroyAlarm, W().u32(alarm).u32(0).take(), BadLength, -1},
        {"CreateAlarm short", kCreateAlarm, W().u32(w_->idBase() + 10).take(), BadLength, -1},
        {"CreateAlarm value missing", kCreateAlarm, W().u32(w_->idBase() + 10).u32(4).u32(0).take(),
         BadLength, -1},
        {"CreateAlarm value too long", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(1).u32(counter).u32(0).take(), BadLength, -1},
        // The value is the part of the mask above the first bad bit.
        {"CreateAlarm bad mask bit", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(0x40).u32(0).take(), BadValue, 0},
        {"CreateAlarm bad mask above good bits", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(0x1c1).u32(counter).u32(1).u32(2).u32(3).take(), BadValue,
         0x180},
        {"CreateAlarm top mask bit", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(0x80000000u).u32(0).take(), BadValue, 0},
        {"CreateAlarm events 2", kCreateAlarm, W().u32(w_->idBase() + 10).u32(32).u32(2).take(),
         BadValue, 2},
        {"CreateAlarm test type 4", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(9).u32(counter).u32(4).take(), BadValue, 4},
        {"CreateAlarm value type 2", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(3).u32(counter).u32(2).take(), BadValue, 2},
        {"CreateAlarm unknown counter", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(1).u32(unknown).take(), counterError, unknown},
        {"CreateAlarm on a fence", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(1).u32(fence).take(), counterError, fence},
        {"CreateAlarm relative without counter", kCreateAlarm,
         W().u32(w_->idBase() + 10).u32(2).u32(1).take(), BadMatch, -1},
        {"CreateAlarm id in use", kCreateAlarm, W().u32(alarm).u32(0).take(), BadIDChoice, alarm},
        {"CreateAlarm foreign id", kCreateAlarm, W().u32(0x1234).u32(0).take(), BadIDChoice,
         0x1234},
        {"ChangeAlarm bad mask bits", kChangeAlarm, W().u32(alarm).u32(0xc0).u32(0).u32(0).take(),
         BadValue, 0x80},
        {"ChangeAlarm value missing", kChangeAlarm, W().u32(alarm).u32(16).u32(0).take(), BadLength,
         -1},
        {"ChangeAlarm short", kChangeAlarm, W().u32(alarm).take(), BadLength, -1},
        // Await: no conditions, a partial condition, unknown or None counters.
        {"Await no conditions", kAwait, {}, BadValue, 0},
        {"Await partial condition", kAwait, W().u32(counter).u32(0).u32(0).take(), BadLength, -1},
        {"Await one and a bit", kAwait, cat({cond(counter, 0, 2), W().u32(0).take()}), BadLength,
         -1},
        {"Await counter None", kAwait, cond(0, 0, 2), counterError, 0},
        {"Await second counter None", kAwait, cat({cond(counter, 0, 2), cond(0, 0, 2)}),
         counterError, 0},
        {"Await unknown counter", kAwait, cond(unknown, 0, 2), counterError, unknown},
        {"Await on a fence", kAwait, cond(fence, 0, 2), counterError, fence},
        {"Await test type 4", kAwait, cond(counter, 0, 4), BadValue, 4},
        {"Await value type 2", kAwait, cond(counter, 2, 2), BadValue, 2},
        {"AwaitFence no fences", kAwaitFence, {}, BadValue, 0},
        {"AwaitFence None", kAwaitFence, W().u32(0).take(), fenceError, 0},
        {"AwaitFence unknown", kAwaitFence, W().u32(fence).u32(unknown).take(), fenceError,
         unknown},
        {"AwaitFence on a counter", kAwaitFence, W().u32(counter).take(), fenceError, counter},
        // The server's counters are not the client's to change.
        {"SetCounter SERVERTIME", kSetCounter, W().u32(servertime).u32(0).u32(1).take(), BadAccess,
         servertime},
        {"ChangeCounter IDLETIME", kChangeCounter, W().u32(idletime).u32(0).u32(1).take(),
         BadAccess, idletime},
        {"DestroyCounter SERVERTIME", kDestroyCounter, W().u32(servertime).take(), BadAccess,
         servertime},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Send(k.minor, k.body);
        auto p = w_->read();
        ExpectError(p, *w_, k.error, major_, k.minor);
        if (p && k.errorValue >= 0)
            EXPECT_EQ(w_->u32At(*p, 4), (uint32_t)k.errorValue);
        ASSERT_TRUE(w_->roundTrip());
    }
    // Nothing that failed was made, and the failed awaits left the client
    // free: the alarm id that failed is still free to take.
    Send(kCreateAlarm, W().u32(w_->idBase() + 10).u32(0).take());
    Send(kQueryAlarm, W().u32(w_->idBase() + 10).take());
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1) << int(p ? p->type : 0xff);
}

// The swapped forms of the requests carry their values in the client's
// order: an alarm on a counter at 0x100000002 with delta 0x300000004 is
// queried back as set, and an Await on it releases at once.
TEST_P(SyncAlarmWireTest, ValuesTravelInTheClientsOrder)
{
    const uint32_t counter = w_->idBase() + 1, alarm = w_->idBase() + 2;
    Send(kCreateCounter, W().u32(counter).u32(1).u32(2).take());
    // Counter, value type absolute, value 1:1, positive comparison, delta 3:4.
    Send(kCreateAlarm,
         W().u32(alarm).u32(0x1f).u32(counter).u32(0).u32(1).u32(1).u32(2).u32(3).u32(4).take());
    // It fired at once: 1:2 >= 1:1, so it steps to 1:1 + 3:4 = 4:5.
    auto p = w_->read();
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->type, uint8_t(event_ + 1));
    EXPECT_EQ(w_->u32At(*p, 4), alarm);
    EXPECT_EQ(w_->u32At(*p, 8), 1u);   // counter value hi
    EXPECT_EQ(w_->u32At(*p, 12), 2u);  // counter value lo
    EXPECT_EQ(w_->u32At(*p, 16), 1u);  // alarm value hi
    EXPECT_EQ(w_->u32At(*p, 20), 1u);  // alarm value lo
    EXPECT_EQ(p->bytes[28], 0);        // active

    Send(kQueryAlarm, W().u32(alarm).take());
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 4), 2u);  // length
    EXPECT_EQ(w_->u32At(*p, 8), counter);
    EXPECT_EQ(w_->u32At(*p, 12), 0u);  // absolute
    EXPECT_EQ(w_->u32At(*p, 16), 4u);
    EXPECT_EQ(w_->u32At(*p, 20), 5u);
    EXPECT_EQ(w_->u32At(*p, 24), 2u);  // positive comparison
    EXPECT_EQ(w_->u32At(*p, 28), 3u);
    EXPECT_EQ(w_->u32At(*p, 32), 4u);
    EXPECT_EQ(p->bytes[36], 1);  // events
    EXPECT_EQ(p->bytes[37], 0);  // active

    // Await the counter at 1:0 or more with threshold 0:2: 1:2 - 1:0 = 2.
    Send(kAwait, W().u32(counter).u32(0).u32(1).u32(0).u32(2).u32(0).u32(2).take());
    p = w_->read();
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->type, uint8_t(event_ + 0));
    EXPECT_EQ(w_->u32At(*p, 4), counter);
    EXPECT_EQ(w_->u32At(*p, 8), 1u);
    EXPECT_EQ(w_->u32At(*p, 12), 0u);
    EXPECT_EQ(w_->u32At(*p, 16), 1u);
    EXPECT_EQ(w_->u32At(*p, 20), 2u);
    EXPECT_EQ(w_->u16At(*p, 28), 0);  // count
    EXPECT_EQ(p->bytes[30], 0);       // not destroyed
    EXPECT_TRUE(w_->roundTrip());

    // Every entry of the list is well formed and names the counters.
    auto list = ListCounters();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.back().second, "SERVERTIME");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SyncAlarmWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
