// SYNC through libxcb's sync with several clients: a counter one client
// makes and another sets, changes and destroys; a fence that one client
// triggers and another sees in QueryFence; objects going with their client.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include <X11/X.h>
#include <X11/extensions/syncconst.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include "xcbfixture.h"
#include "wait.h"

namespace {

using tarn::test::WaitFor;
using tarn::test::XcbClient;

class SyncXcbTest : public tarn::test::TwoClientTest {
  protected:
    SyncXcbTest() : TwoClientTest("640x480x24") {}
    void SetUp() override
    {
        TwoClientTest::SetUp();
        for (XcbClient *conn : {&a_, &b_}) {
            auto *rep =
                xcb_sync_initialize_reply(conn->c, xcb_sync_initialize(conn->c, 3, 1), nullptr);
            ASSERT_TRUE(rep);
            EXPECT_EQ(rep->major_version, 3);
            EXPECT_EQ(rep->minor_version, 1);
            free(rep);
        }
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(a_.c, &xcb_sync_id);
        ASSERT_TRUE(ext && ext->present);
        errorBase_ = ext->first_error;
    }
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    static int64_t Int64(xcb_sync_int64_t v)
    {
        return int64_t((uint64_t(uint32_t(v.hi)) << 32) | v.lo);
    }
    static xcb_sync_int64_t Wire(int64_t v)
    {
        return xcb_sync_int64_t{int32_t(uint64_t(v) >> 32), uint32_t(uint64_t(v))};
    }
    // The counter's value as conn sees it, or the error code.
    static std::optional<int64_t> Query(XcbClient &conn, xcb_sync_counter_t counter,
                                        int *error = nullptr)
    {
        xcb_generic_error_t *e = nullptr;
        auto *rep =
            xcb_sync_query_counter_reply(conn.c, xcb_sync_query_counter(conn.c, counter), &e);
        if (!rep) {
            if (error)
                *error = e ? e->error_code : -1;
            free(e);
            return std::nullopt;
        }
        int64_t v = Int64(rep->counter_value);
        free(rep);
        return v;
    }
    static int Check(XcbClient &conn, xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t *e = xcb_request_check(conn.c, cookie);
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }
    static std::optional<bool> Triggered(XcbClient &conn, xcb_sync_fence_t fence)
    {
        auto *rep =
            xcb_sync_query_fence_reply(conn.c, xcb_sync_query_fence(conn.c, fence), nullptr);
        if (!rep)
            return std::nullopt;
        bool t = rep->triggered;
        free(rep);
        return t;
    }

    uint8_t errorBase_ = 0;
};

TEST_F(SyncXcbTest, ACounterIsSharedBetweenClients)
{
    xcb_sync_counter_t counter = xcb_generate_id(a_.c);
    ASSERT_EQ(Check(a_, xcb_sync_create_counter_checked(a_.c, counter, Wire(41))), 0);
    EXPECT_EQ(Query(b_, counter), 41);
    ASSERT_EQ(Check(b_, xcb_sync_change_counter_checked(b_.c, counter, Wire(1))), 0);
    EXPECT_EQ(Query(a_, counter), 42);
    ASSERT_EQ(Check(b_, xcb_sync_set_counter_checked(b_.c, counter, Wire(-5000000000LL))), 0);
    EXPECT_EQ(Query(a_, counter), -5000000000LL);
    ASSERT_EQ(Check(b_, xcb_sync_destroy_counter_checked(b_.c, counter)), 0);
    int error = 0;
    EXPECT_FALSE(Query(a_, counter, &error));
    EXPECT_EQ(error, errorBase_ + XCB_SYNC_COUNTER);
}

TEST_F(SyncXcbTest, AFenceTriggeredByOneClientIsSeenByAnother)
{
    xcb_sync_fence_t fence = xcb_generate_id(a_.c);
    ASSERT_EQ(Check(a_, xcb_sync_create_fence_checked(a_.c, a_.root, fence, 0)), 0);
    EXPECT_EQ(Triggered(b_, fence), false);
    ASSERT_EQ(Check(a_, xcb_sync_trigger_fence_checked(a_.c, fence)), 0);
    EXPECT_EQ(Triggered(b_, fence), true);
    ASSERT_EQ(Check(b_, xcb_sync_reset_fence_checked(b_.c, fence)), 0);
    EXPECT_EQ(Triggered(a_, fence), false);
    EXPECT_EQ(Check(b_, xcb_sync_reset_fence_checked(b_.c, fence)), XCB_MATCH);
    ASSERT_EQ(Check(b_, xcb_sync_trigger_fence_checked(b_.c, fence)), 0);
    EXPECT_EQ(Triggered(a_, fence), true);
}

// A client's counters and fences go when it disconnects.
TEST_F(SyncXcbTest, ObjectsGoWithTheirClient)
{
    XcbClient c;
    Open(c);
    xcb_sync_counter_t counter = xcb_generate_id(c.c);
    xcb_sync_fence_t fence = xcb_generate_id(c.c);
    xcb_sync_create_counter(c.c, counter, Wire(3));
    xcb_sync_create_fence(c.c, c.root, fence, 1);
    Sync(c);
    EXPECT_EQ(Query(a_, counter), 3);
    EXPECT_EQ(Triggered(a_, fence), true);
    xcb_disconnect(c.c);
    c.c = nullptr;
    // Its resources are freed once the server has seen it go.
    WaitFor([&] { return !Query(a_, counter); });
    int error = 0;
    EXPECT_FALSE(Query(a_, counter, &error));
    EXPECT_EQ(error, errorBase_ + XCB_SYNC_COUNTER);
    xcb_generic_error_t *e = nullptr;
    auto *rep = xcb_sync_query_fence_reply(a_.c, xcb_sync_query_fence(a_.c, fence), &e);
    EXPECT_FALSE(rep);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, errorBase_ + XSyncBadFence);
    free(rep);
    free(e);
}

}  // namespace
