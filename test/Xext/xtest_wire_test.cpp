// XTEST's requests byte by byte, in both byte orders: injections from a
// byte-swapped client (with and without a delay, which reads the request a
// second time), bad lengths and minor opcodes, events without a swapper,
// and that the client is served after each error.
#include <gtest/gtest.h>

#include <memory>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "server.h"
#include "wire_ext.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::TarnServer;

class XTestWireTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "640x480x24"}));
        w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        op_ = w_->queryExtension("XTEST");
        ASSERT_NE(op_, 0);
    }
    void TearDown() override
    {
        w_.reset();
        server_.stop();
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
    }

    // A FakeInput of one event: type, detail, time, root, root x and y.
    Bytes FakeInput(uint8_t type, uint8_t detail, uint32_t time, uint32_t root, int16_t x,
                    int16_t y, uint16_t length = 9)
    {
        auto wr = w_->writer();
        wr.u8(op_).u8(2).u16(length);
        wr.u8(type).u8(detail).u16(0).u32(time).u32(root).u32(0).u32(0);
        wr.u16(uint16_t(x)).u16(uint16_t(y)).u32(0).u16(0).u8(0).u8(0);
        return wr.take();
    }

    std::pair<int, int> Pointer()
    {
        EXPECT_TRUE(w_->send(w_->writer().u8(X_QueryPointer).u8(0).u16(2).u32(w_->root()).take()));
        for (;;) {
            auto p = w_->read();
            if (!p)
                return {-1, -1};
            if (p->type == 1)
                return {int16_t(w_->u16At(*p, 16)), int16_t(w_->u16At(*p, 18))};
        }
    }

    TarnServer server_;
    std::unique_ptr<ExtWire> w_;
    uint8_t op_ = 0;
};

TEST_P(XTestWireTest, InjectionsInEitherByteOrder)
{
    // GetVersion: the fields come back in the client's order.
    ASSERT_TRUE(w_->send(w_->writer().u8(op_).u8(0).u16(2).u8(2).u8(0).u16(1).take()));
    auto p = w_->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->code, 2);
    EXPECT_EQ(w_->u16At(*p, 8), 2);

    ASSERT_TRUE(w_->send(FakeInput(MotionNotify, 0, 0, w_->root(), 300, 301)));
    EXPECT_EQ(Pointer(), std::make_pair(300, 301));
    ASSERT_TRUE(w_->send(FakeInput(MotionNotify, 1, 0, None, -5, 7)));
    EXPECT_EQ(Pointer(), std::make_pair(295, 308));
    // Delayed: the request is put back in the client's byte order and read
    // again; the reply to the next request carries its own sequence number.
    ASSERT_TRUE(w_->send(FakeInput(MotionNotify, 0, 150, None, 12, 345)));
    EXPECT_EQ(Pointer(), std::make_pair(12, 345));
    ASSERT_TRUE(w_->send(FakeInput(MotionNotify, 1, 60, None, 1, 1)));
    ASSERT_TRUE(w_->send(FakeInput(MotionNotify, 1, 60, None, 1, 1)));
    EXPECT_EQ(Pointer(), std::make_pair(14, 347));
    EXPECT_TRUE(w_->roundTrip());
}

TEST_P(XTestWireTest, MalformedRequestsGetTheirErrors)
{
    const struct {
        const char *what;
        Bytes req;
        uint8_t error;
        uint16_t minor;
    } cases[] = {
        {"GetVersion of 1 word", w_->writer().u8(op_).u8(0).u16(1).take(), BadLength, 0},
        {"GetVersion of 3 words", w_->writer().u8(op_).u8(0).u16(3).u32(0).u32(0).take(), BadLength,
         0},
        {"CompareCursor of 2 words", w_->writer().u8(op_).u8(1).u16(2).u32(w_->root()).take(),
         BadLength, 1},
        {"GrabControl of 1 word", w_->writer().u8(op_).u8(3).u16(1).take(), BadLength, 3},
        {"FakeInput without an event", w_->writer().u8(op_).u8(2).u16(1).take(), BadLength, 2},
        {"FakeInput of a part of an event",
         w_->writer().u8(op_).u8(2).u16(5).u32(0).u32(0).u32(0).u32(0).take(), BadLength, 2},
        {"FakeInput of two core events",
         [&] {
             Bytes two = FakeInput(KeyPress, 38, 0, None, 0, 0, 17);
             Bytes second = FakeInput(KeyRelease, 38, 0, None, 0, 0);
             two.insert(two.end(), second.begin() + 4, second.end());
             return two;
         }(),
         BadLength, 2},
        {"minor opcode 4", w_->writer().u8(op_).u8(4).u16(1).take(), BadRequest, 4},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        ASSERT_TRUE(w_->send(cs.req));
        ExpectError(w_->read(), *w_, cs.error, op_, cs.minor);
        EXPECT_TRUE(w_->roundTrip());
    }
    EXPECT_EQ(Pointer(), std::make_pair(320, 240));

    // An event type without a swapper (a byte-swapped client) or without a
    // meaning (either) is refused with the type as sent.
    ASSERT_TRUE(w_->send(FakeInput(0x80 | 40, 0, 0, None, 0, 0)));
    auto p = w_->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->code, BadValue);
    EXPECT_EQ(w_->u32At(*p, 4), 0x80u | 40);
    EXPECT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XTestWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
