// Fixture and helpers for the SYNC counter, alarm and await tests: a server
// of its own and two libxcb clients that have initialised SYNC, 64-bit
// values, a bounded wait for one event of a type, and whether a client is
// still blocked (its round trip unanswered).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "server.h"

namespace tarn::test {

inline xcb_sync_int64_t V64(int64_t v)
{
    return xcb_sync_int64_t{int32_t(uint64_t(v) >> 32), uint32_t(uint64_t(v))};
}
inline int64_t I64(xcb_sync_int64_t v) { return int64_t((uint64_t(uint32_t(v.hi)) << 32) | v.lo); }

// One libxcb connection, closed when it goes.
struct SyncConn {
    xcb_connection_t *c = nullptr;
    ~SyncConn() { Close(); }
    void Close()
    {
        if (c)
            xcb_disconnect(c);
        c = nullptr;
    }
};

// Waits up to timeout for an event whose type (without the sent bit) is
// type; other events are dropped. Null when none came.
inline xcb_generic_event_t *WaitForEvent(xcb_connection_t *c, uint8_t type,
                                         std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == type)
                return e;
            free(e);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c))
            return nullptr;
        struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

// Every event of the type that is queued once a round trip is answered.
inline std::vector<std::vector<uint8_t>> EventsOfType(xcb_connection_t *c, uint8_t type)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<std::vector<uint8_t>> out;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        if ((e->response_type & 0x7f) == type)
            out.emplace_back(reinterpret_cast<uint8_t *>(e), reinterpret_cast<uint8_t *>(e) + 32);
        free(e);
    }
    return out;
}

class SyncTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd()) << server_.stderrText();
        Open(a_);
        Open(b_);
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(a_.c, &xcb_sync_id);
        ASSERT_TRUE(ext && ext->present);
        event_ = ext->first_event;
        error_ = ext->first_error;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(a_.c)).data->root;
    }
    void TearDown() override
    {
        a_.Close();
        b_.Close();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    void Open(SyncConn &conn)
    {
        conn.c = server_.connect();
        ASSERT_TRUE(conn.c && !xcb_connection_has_error(conn.c));
        free(xcb_sync_initialize_reply(conn.c, xcb_sync_initialize(conn.c, 3, 1), nullptr));
    }

    xcb_sync_counter_t NewCounter(xcb_connection_t *c, int64_t value)
    {
        xcb_sync_counter_t id = xcb_generate_id(c);
        xcb_generic_error_t *e =
            xcb_request_check(c, xcb_sync_create_counter_checked(c, id, V64(value)));
        EXPECT_EQ(e, nullptr);
        free(e);
        return id;
    }
    int64_t Query(xcb_connection_t *c, xcb_sync_counter_t id)
    {
        auto *r = xcb_sync_query_counter_reply(c, xcb_sync_query_counter(c, id), nullptr);
        EXPECT_NE(r, nullptr);
        int64_t v = r ? I64(r->counter_value) : INT64_MIN;
        free(r);
        return v;
    }
    // The error code of a checked request (0: none).
    int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie, uint32_t *value = nullptr)
    {
        xcb_generic_error_t *e = xcb_request_check(c, cookie);
        int code = e ? e->error_code : 0;
        if (e && value)
            *value = e->resource_id;
        free(e);
        return code;
    }
    // The id of a system counter by name, 0 when not listed.
    xcb_sync_counter_t SystemCounter(xcb_connection_t *c, const std::string &name)
    {
        for (auto &[id, n] : SystemCounters(c))
            if (n == name)
                return id;
        return 0;
    }
    // The system counters as (id, name), in the reply's order. The entries
    // are read from the bytes: an entry is 14 bytes and its name, padded to
    // 4, while libxcb's name accessor looks 2 bytes further on (past the C
    // struct's tail padding).
    std::vector<std::pair<xcb_sync_counter_t, std::string>>
    SystemCounters(xcb_connection_t *c, int64_t *resolutions = nullptr)
    {
        std::vector<std::pair<xcb_sync_counter_t, std::string>> out;
        auto *r = xcb_sync_list_system_counters_reply(c, xcb_sync_list_system_counters(c), nullptr);
        if (!r)
            return out;
        const auto *p = reinterpret_cast<const uint8_t *>(r + 1);
        const size_t bytes = size_t(r->length) * 4;
        size_t off = 0;
        for (uint32_t i = 0; i < r->counters_len && off + 14 <= bytes; i++) {
            xcb_sync_systemcounter_t e;
            memcpy(&e, p + off, 14);
            if (off + 14 + e.name_len > bytes)
                break;
            out.emplace_back(e.counter,
                             std::string(reinterpret_cast<const char *>(p + off + 14), e.name_len));
            if (resolutions && I64(e.resolution) != 4)
                *resolutions = I64(e.resolution);
            off += (14 + size_t(e.name_len) + 3) & ~size_t(3);
        }
        EXPECT_EQ(off, bytes);
        EXPECT_EQ(out.size(), r->counters_len);
        free(r);
        return out;
    }

    // Sends a round trip on c and says whether its answer comes within
    // timeout; a client blocked in an await does not answer. The cookie is
    // kept so that a later call can collect the answer.
    bool AnswersWithin(xcb_connection_t *c, std::chrono::milliseconds timeout)
    {
        if (!pending_.count(c))
            pending_[c] = xcb_get_input_focus(c).sequence;
        xcb_flush(c);
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            void *reply = nullptr;
            xcb_generic_error_t *e = nullptr;
            if (xcb_poll_for_reply(c, pending_[c], &reply, &e)) {
                free(reply);
                free(e);
                pending_.erase(c);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(c))
                return false;
            struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, int(std::min<long>(left.count(), 20)));
            // Read whatever came, so that xcb_poll_for_reply sees it.
            if (xcb_generic_event_t *ev = xcb_poll_for_event(c))
                queued_[c].emplace_back(ev);
        }
    }
    // The events of a type that AnswersWithin read past, and those queued
    // after one more round trip.
    std::vector<std::vector<uint8_t>> Collected(xcb_connection_t *c, uint8_t type)
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto &e : queued_[c])
            if ((e->response_type & 0x7f) == type)
                out.emplace_back(reinterpret_cast<uint8_t *>(e.get()),
                                 reinterpret_cast<uint8_t *>(e.get()) + 32);
        queued_[c].clear();
        for (auto &e : EventsOfType(c, type))
            out.push_back(std::move(e));
        return out;
    }

    struct FreeDeleter {
        void operator()(void *p) const { free(p); }
    };
    TarnServer server_;
    SyncConn a_, b_;
    uint8_t event_ = 0, error_ = 0;
    xcb_window_t root_ = 0;
    std::map<xcb_connection_t *, unsigned int> pending_;
    std::map<xcb_connection_t *, std::vector<std::unique_ptr<xcb_generic_event_t, FreeDeleter>>>
        queued_;
};

}  // namespace tarn::test
