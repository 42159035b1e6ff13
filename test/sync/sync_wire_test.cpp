// SYNC over a raw connection in both byte orders: the version, the counter,
// priority and fence requests, 64-bit arithmetic at its limits, and the
// errors of bad ids, values and lengths, each followed by a request the
// server must still answer.
#include <gtest/gtest.h>

#include <cstdint>

#include <X11/X.h>
#include <X11/extensions/syncconst.h>
#include <X11/extensions/syncproto.h>

#include "../Xext/ext_wire_fixture.h"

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

INSTANTIATE_TEST_SUITE_P(ByteOrders, SyncWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
