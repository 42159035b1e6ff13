// PropertyNotify and the loss of selections with their window, over the
// wire in both byte orders (through the raw client), on windows that the
// test creates and selects PropertyChangeMask on.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <string>
#include <vector>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XPacket;
using tarn::test::XWire;

class PropertyEventsTest : public ::testing::TestWithParam<char> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        ASSERT_TRUE(c_.open(server_.display(), GetParam()));
    }

    // The server ends cleanly, without a memory error or leak report.
    void TearDown() override
    {
        c_.close();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    // An InputOutput child of the root that selects PropertyChangeMask.
    uint32_t MakeWindow(XWire &c, uint32_t mask = PropertyChangeMask)
    {
        uint32_t wid = c.newId();
        uint16_t seq = c.request(X_CreateWindow, 0)
                           .u32(wid)
                           .u32(c.root())
                           .u16(0)
                           .u16(0)
                           .u16(20)
                           .u16(10)
                           .u16(0)
                           .u16(InputOutput)
                           .u32(CopyFromParent)
                           .u32(CWEventMask)
                           .u32(mask)
                           .send();
        EXPECT_EQ(c.errorOf(seq), 0);
        return wid;
    }
    static int Change(XWire &c, uint32_t wid, uint32_t prop, uint8_t mode, const std::string &text,
                      uint32_t type = XA_STRING)
    {
        return c.errorOf(c.request(X_ChangeProperty, mode)
                             .u32(wid)
                             .u32(prop)
                             .u32(type)
                             .u8(8)
                             .pad(3)
                             .u32(uint32_t(text.size()))
                             .text(text)
                             .send());
    }
    // The next event must be PropertyNotify for wid and prop in state.
    static void ExpectNotify(XWire &c, uint32_t wid, uint32_t prop, int state)
    {
        auto e = c.nextEvent();
        ASSERT_TRUE(e) << "no event for atom " << prop;
        EXPECT_EQ(e->type(), PropertyNotify);
        EXPECT_EQ(e->u32(4), wid);
        EXPECT_EQ(e->u32(8), prop);
        EXPECT_NE(e->u32(12), 0u);  // the server time
        EXPECT_EQ(e->u8(16), state);
    }

    TarnServer server_;
    XWire c_;
};

TEST_P(PropertyEventsTest, ChangesDeletionsAndRotationNotify)
{
    const uint32_t wid = MakeWindow(c_);
    const uint32_t A = c_.internAtom("TARN_A"), B = c_.internAtom("TARN_B"),
                   C = c_.internAtom("TARN_C");
    ASSERT_EQ(Change(c_, wid, A, PropModeReplace, "one"), 0);
    ExpectNotify(c_, wid, A, PropertyNewValue);
    // Zero items appended: nothing changes, but the event still comes.
    ASSERT_EQ(Change(c_, wid, A, PropModeAppend, ""), 0);
    ExpectNotify(c_, wid, A, PropertyNewValue);
    // A refused append (another type) sends nothing.
    EXPECT_EQ(Change(c_, wid, A, PropModeAppend, "x", XA_INTEGER), BadMatch);
    EXPECT_FALSE(c_.eventPending());

    // GetProperty with delete: the event comes before the reply, and only
    // once everything was read.
    auto get = [&](uint32_t len, bool del) {
        return c_.answer(
            c_.request(X_GetProperty, del).u32(wid).u32(A).u32(0).u32(0).u32(len).send());
    };
    ASSERT_TRUE(get(0, true));
    EXPECT_FALSE(c_.eventPending());
    auto reply = get(1, true);
    ASSERT_TRUE(reply && reply->isReply());
    EXPECT_TRUE(c_.queuedEvents() == 1);  // read before the reply
    ExpectNotify(c_, wid, A, PropertyDelete);

    // DeleteProperty notifies once; of a missing property, not at all.
    ASSERT_EQ(Change(c_, wid, A, PropModeReplace, "a"), 0);
    ASSERT_EQ(Change(c_, wid, B, PropModeReplace, "b"), 0);
    ASSERT_EQ(Change(c_, wid, C, PropModeReplace, "c"), 0);
    for (uint32_t atom : {A, B, C})
        ExpectNotify(c_, wid, atom, PropertyNewValue);
    EXPECT_EQ(c_.errorOf(c_.request(X_DeleteProperty).u32(wid).u32(B).send()), 0);
    ExpectNotify(c_, wid, B, PropertyDelete);
    EXPECT_EQ(c_.errorOf(c_.request(X_DeleteProperty).u32(wid).u32(B).send()), 0);
    EXPECT_FALSE(c_.eventPending());

    // Rotation: one event per atom in list order; a whole turn sends none.
    ASSERT_EQ(Change(c_, wid, B, PropModeReplace, "b"), 0);
    ExpectNotify(c_, wid, B, PropertyNewValue);
    auto rotate = [&](int16_t n) {
        return c_.errorOf(c_.request(X_RotateProperties)
                              .u32(wid)
                              .u16(3)
                              .u16(uint16_t(n))
                              .u32(A)
                              .u32(B)
                              .u32(C)
                              .send());
    };
    EXPECT_EQ(rotate(3), 0);
    EXPECT_FALSE(c_.eventPending());
    EXPECT_EQ(rotate(1), 0);
    for (uint32_t atom : {A, B, C})
        ExpectNotify(c_, wid, atom, PropertyNewValue);

    // Destroying the window deletes its properties: one PropertyDelete each.
    EXPECT_EQ(c_.errorOf(c_.request(X_DestroyWindow).u32(wid).send()), 0);
    std::vector<uint32_t> deleted;
    while (auto e = c_.nextEvent(500))
        if (e->type() == PropertyNotify && e->u8(16) == PropertyDelete && e->u32(4) == wid)
            deleted.push_back(e->u32(8));
    EXPECT_EQ(deleted.size(), 3u);
}

// The client that selected on a window hears of changes made by others;
// the changing client, selecting nothing there, does not.
TEST_P(PropertyEventsTest, OnlyTheSelectingClientHears)
{
    XWire deaf;
    ASSERT_TRUE(deaf.open(server_.display(), GetParam()));
    const uint32_t wid = MakeWindow(c_);
    const uint32_t A = deaf.internAtom("TARN_FROM_ELSEWHERE");
    ASSERT_EQ(Change(deaf, wid, A, PropModeReplace, "hello"), 0);
    ExpectNotify(c_, wid, A, PropertyNewValue);
    EXPECT_FALSE(deaf.eventPending());
    EXPECT_EQ(deaf.errorOf(deaf.request(X_DeleteProperty).u32(wid).u32(A).send()), 0);
    ExpectNotify(c_, wid, A, PropertyDelete);
    EXPECT_FALSE(deaf.eventPending());
}

TEST_P(PropertyEventsTest, DestroyedOwnerWindowReleasesTheSelectionSilently)
{
    const uint32_t wid = MakeWindow(c_, 0);
    const uint32_t clip = c_.internAtom("CLIPBOARD");
    ASSERT_EQ(c_.errorOf(c_.request(X_SetSelectionOwner).u32(wid).u32(clip).u32(0).send()), 0);
    auto owner = [&] {
        auto p = c_.answer(c_.request(X_GetSelectionOwner).u32(clip).send());
        return p && p->isReply() ? p->u32(8) : 0xdead;
    };
    EXPECT_EQ(owner(), wid);
    EXPECT_EQ(c_.errorOf(c_.request(X_DestroyWindow).u32(wid).send()), 0);
    EXPECT_EQ(owner(), 0u);
    bool clear = false;
    while (auto e = c_.nextEvent(300))
        clear |= e->type() == SelectionClear;
    EXPECT_FALSE(clear);
    // Ownership through a window the client does not own (the root) stays
    // with the client until it goes.
    ASSERT_EQ(c_.errorOf(c_.request(X_SetSelectionOwner).u32(c_.root()).u32(clip).u32(0).send()),
              0);
    EXPECT_EQ(owner(), c_.root());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PropertyEventsTest, ::testing::Values('l', 'B'),
                         [](const auto &info) {
                             return std::string(info.param == 'B' ? "MsbFirst" : "LsbFirst");
                         });

}  // namespace
