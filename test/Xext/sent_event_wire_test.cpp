// Events that clients hand to the server for others, byte by byte in both
// byte orders: SendEvent, the input extension's SendExtensionEvent and
// XTEST's FakeInput refuse a generic event (its data cannot live in a
// 32-byte record), SendExtensionEvent carries only extension events and
// marks every one as sent, and a client that closes while a delayed
// FakeInput keeps it asleep is closed at once, letting go of its server
// grab.
#include <gtest/gtest.h>

#include <memory>

#include <X11/X.h>
#include <X11/Xproto.h>

#include "server.h"
#include "wire_ext.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExtWire;
using tarn::test::Packet;
using tarn::test::TarnServer;

constexpr uint8_t kSendExtensionEvent = 31;
constexpr uint8_t kFakeInput = 2;

class SentEventWireTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "640x480x24"}));
        w_ = Connect(GetParam());
        ASSERT_TRUE(w_);
        xi_ = w_->queryExtension("XInputExtension", &xiEvent_);
        xtest_ = w_->queryExtension("XTEST");
        ASSERT_NE(xi_, 0);
        ASSERT_NE(xtest_, 0);
    }
    void TearDown() override
    {
        w_.reset();
        server_.stop();
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
    }

    std::unique_ptr<ExtWire> Connect(bool msb)
    {
        auto w = std::make_unique<ExtWire>(server_.display(), msb);
        return w->ok() ? std::move(w) : nullptr;
    }

    // A generic event of the input extension as a fuzzer sent it: its length
    // bytes (02 00 00 00) name 2 words for a client of LSB order and
    // 0x2000000 words for one of MSB order, followed by the event type 1.
    Bytes FuzzedGenericEvent() const
    {
        Bytes ev(32, 0);
        ev[0] = 35;
        ev[1] = xi_;
        ev[4] = 0x02;
        ev[9] = 0x01;
        return ev;
    }

    static Bytes Append(Bytes head, const Bytes &tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    Bytes SendEvent(ExtWire &w, uint32_t destination, const Bytes &event) const
    {
        return Append(w.writer().u8(X_SendEvent).u8(0).u16(11).u32(destination).u32(0).take(),
                      event);
    }

    // SendExtensionEvent of events (32 bytes each) for device 2 with the
    // given class words.
    Bytes SendExtensionEvent(ExtWire &w, uint32_t destination, const Bytes &events,
                             std::initializer_list<uint32_t> classes) const
    {
        const size_t n = events.size() / 32;
        auto head = w.writer()
                        .u8(xi_)
                        .u8(kSendExtensionEvent)
                        .u16(uint16_t(4 + 8 * n + classes.size()))
                        .u32(destination)
                        .u8(2)
                        .u8(0)
                        .u16(uint16_t(classes.size()))
                        .u8(uint8_t(n))
                        .u8(0)
                        .u16(0)
                        .take();
        auto tail = w.writer();
        for (uint32_t c : classes)
            tail.u32(c);
        return Append(Append(head, events), tail.take());
    }

    Bytes FakeInput(ExtWire &w, const Bytes &event) const
    {
        return Append(w.writer().u8(xtest_).u8(kFakeInput).u16(9).take(), event);
    }

    uint32_t CreateWindow(ExtWire &w)
    {
        uint32_t id = w.idBase() | 1;
        EXPECT_TRUE(w.send(w.writer()
                               .u8(X_CreateWindow)
                               .u8(0)
                               .u16(8)
                               .u32(id)
                               .u32(w.root())
                               .u32(0)
                               .u16(10)
                               .u16(10)
                               .u16(0)
                               .u16(InputOutput)
                               .u32(0)
                               .u32(0)
                               .take()));
        EXPECT_TRUE(w.roundTrip());
        return id;
    }

    // The next packet that is not a reply.
    static std::optional<Packet> NextEvent(ExtWire &w, int timeoutMs = 20000)
    {
        for (;;) {
            auto p = w.read(timeoutMs);
            if (!p || p->type != 1)
                return p;
        }
    }

    static void ExpectBadValue(ExtWire &w, uint32_t value, uint8_t major, uint8_t minor)
    {
        auto p = w.read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, 0);
        EXPECT_EQ(p->code, BadValue);
        EXPECT_EQ(p->sequence, w.sequence());
        EXPECT_EQ(w.u32At(*p, 4), value);
        EXPECT_EQ(w.u16At(*p, 8), minor);
        EXPECT_EQ(p->bytes[10], major);
        EXPECT_TRUE(w.roundTrip());
    }

    TarnServer server_;
    std::unique_ptr<ExtWire> w_;
    uint8_t xi_ = 0, xiEvent_ = 0, xtest_ = 0;
};

TEST_P(SentEventWireTest, GenericEventsAreRefusedWhereverAClientSendsThem)
{
    const uint32_t root = w_->root();
    const struct {
        const char *what;
        Bytes req;
        uint8_t major, minor;
    } cases[] = {
        {"SendEvent", SendEvent(*w_, root, FuzzedGenericEvent()), X_SendEvent, 0},
        {"SendExtensionEvent", SendExtensionEvent(*w_, root, FuzzedGenericEvent(), {0x200, 0x201}),
         xi_, kSendExtensionEvent},
        {"FakeInput", FakeInput(*w_, FuzzedGenericEvent()), xtest_, kFakeInput},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        ASSERT_TRUE(w_->send(cs.req));
        ExpectBadValue(*w_, 35, cs.major, cs.minor);
    }
    // With the sent flag set by the client it is the same event; the swapper
    // of a byte-swapped request reports the type byte as sent.
    Bytes flagged = FuzzedGenericEvent();
    flagged[0] |= 0x80;
    ASSERT_TRUE(w_->send(SendEvent(*w_, root, flagged)));
    ExpectBadValue(*w_, GetParam() ? 0xa3 : 35, X_SendEvent, 0);
}

// A client of the other byte order owns the window; the refused generic
// event never reaches it, the ClientMessage sent after it does.
TEST_P(SentEventWireTest, OwnerOfTheOtherByteOrderGetsOnlyTheValidEvent)
{
    auto owner = Connect(!GetParam());
    ASSERT_TRUE(owner);
    uint32_t win = CreateWindow(*owner);

    ASSERT_TRUE(w_->send(SendEvent(*w_, win, FuzzedGenericEvent())));
    ExpectBadValue(*w_, 35, X_SendEvent, 0);

    Bytes message = w_->writer()
                        .u8(ClientMessage)
                        .u8(32)
                        .u16(0)
                        .u32(win)
                        .u32(1)
                        .u32(0x11223344)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .take();
    ASSERT_TRUE(w_->send(SendEvent(*w_, win, message)));
    EXPECT_TRUE(w_->roundTrip());
    auto e = NextEvent(*owner);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, ClientMessage | 0x80);
    EXPECT_EQ(owner->u32At(*e, 4), win);
    EXPECT_EQ(owner->u32At(*e, 12), 0x11223344u);
    EXPECT_TRUE(owner->roundTrip());
}

TEST_P(SentEventWireTest, SendExtensionEventCarriesOnlyExtensionEventsAllMarkedSent)
{
    auto owner = Connect(!GetParam());
    ASSERT_TRUE(owner);
    uint32_t win = CreateWindow(*owner);
    const uint8_t deviceValuator = xiEvent_, deviceKeyPress = uint8_t(xiEvent_ + 1);

    auto event = [&](uint8_t type, uint8_t detail) {
        Bytes ev(32, 0);
        ev[0] = type;
        ev[1] = detail;
        return ev;
    };
    // A core KeyPress behind a device key press is refused with its type,
    // wherever it stands.
    ASSERT_TRUE(w_->send(
        SendExtensionEvent(*w_, win, Append(event(deviceKeyPress, 38), event(KeyPress, 38)), {})));
    ExpectBadValue(*w_, KeyPress, xi_, kSendExtensionEvent);
    ASSERT_TRUE(w_->send(SendExtensionEvent(
        *w_, win,
        Append(Append(event(deviceKeyPress, 38), event(deviceValuator, 2)), event(KeyPress, 38)),
        {})));
    ExpectBadValue(*w_, KeyPress, xi_, kSendExtensionEvent);

    // Two extension events: both arrive, each with the sent flag.
    ASSERT_TRUE(w_->send(SendExtensionEvent(
        *w_, win, Append(event(deviceKeyPress, 38), event(deviceValuator, 2)), {})));
    EXPECT_TRUE(w_->roundTrip());
    auto first = NextEvent(*owner);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, deviceKeyPress | 0x80);
    EXPECT_EQ(first->code, 38);
    auto second = NextEvent(*owner);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, deviceValuator | 0x80);
    EXPECT_EQ(second->code, 2);
    // Nothing of the refused requests came before or after.
    EXPECT_TRUE(owner->roundTrip());
}

// A client grabs the server, puts itself to sleep with the longest delay
// and closes: its close is seen while it sleeps, so the grab goes and the
// other client is served at once.
TEST_P(SentEventWireTest, ClientClosedWhileAsleepReleasesItsServerGrab)
{
    auto other = Connect(!GetParam());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->roundTrip());

    Bytes motion = w_->writer()
                       .u8(MotionNotify)
                       .u8(0)
                       .u16(0)
                       .u32(0xffffffff)
                       .u32(0)
                       .u32(0)
                       .u32(0)
                       .u16(10)
                       .u16(10)
                       .u32(0)
                       .u32(0)
                       .take();
    ASSERT_TRUE(w_->send(w_->writer().u8(X_GrabServer).u8(0).u16(1).take()));
    ASSERT_TRUE(w_->send(FakeInput(*w_, motion)));
    // The sleeper's next request stays unread: no answer comes.
    ASSERT_TRUE(w_->send(w_->writer().u8(X_GetInputFocus).u8(0).u16(1).take()));
    EXPECT_FALSE(w_->read(300));
    w_.reset();

    EXPECT_TRUE(other->roundTrip());
    // The server is not grabbed any more, and the pointer never moved.
    ASSERT_TRUE(
        other->send(other->writer().u8(X_QueryPointer).u8(0).u16(2).u32(other->root()).take()));
    auto p = other->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_NE(other->u16At(*p, 16), 10);
    auto third = Connect(GetParam());
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SentEventWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
