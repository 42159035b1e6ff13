// SYNC wake-up rate: one client blocks in Await on a counter, another
// changes the counter and the first one's queued round trip comes back; the
// round trips per second of that hand-over, beside a plain core round trip
// (GetInputFocus) on the same server in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

void BM_CoreRoundTrip(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state)
        server.sync();
    state.SetItemsProcessed((int64_t)state.iterations());
}

// Two clients hand a turn to each other through two counters, so that
// each change always finds the other client already blocked: B adds 1 to d
// and awaits c >= n; A awaits d >= n (already true or released by B's
// change), then adds 1 to c, which wakes B. The server serves B's batch up
// to its Await before A is resumed, so A's change always wakes a waiting B.
// Each iteration is one round trip of B that includes one wake-up by
// another client's ChangeCounter (and one of A by B).
void BM_ChangeCounterWakesAwait(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    xcb_connection_t *a = server.conn_;
    xcb_connection_t *b = xcb_connect(server.display_.c_str(), nullptr);
    if (xcb_connection_has_error(b)) {
        state.SkipWithError("second client did not connect");
        xcb_disconnect(b);
        return;
    }
    free(xcb_sync_initialize_reply(a, xcb_sync_initialize(a, 3, 1), nullptr));
    free(xcb_sync_initialize_reply(b, xcb_sync_initialize(b, 3, 1), nullptr));
    xcb_sync_counter_t c = xcb_generate_id(a), d = xcb_generate_id(a);
    xcb_sync_create_counter(a, c, xcb_sync_int64_t{0, 0});
    xcb_sync_create_counter(a, d, xcb_sync_int64_t{0, 0});
    server.sync();

    // A threshold no difference reaches: releases send no event.
    auto cond = [](xcb_sync_counter_t counter, uint32_t n) {
        xcb_sync_waitcondition_t w{};
        w.trigger.counter = counter;
        w.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
        w.trigger.wait_value = xcb_sync_int64_t{0, n};
        w.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
        w.event_threshold = xcb_sync_int64_t{0x7fffffff, 0xffffffffu};
        return w;
    };
    const xcb_sync_int64_t one{0, 1};
    uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        xcb_sync_waitcondition_t onC = cond(c, n), onD = cond(d, n);
        xcb_sync_change_counter(b, d, one);
        xcb_sync_await(b, 1, &onC);
        xcb_get_input_focus_cookie_t bDone = xcb_get_input_focus(b);
        xcb_flush(b);
        xcb_sync_await(a, 1, &onD);
        xcb_sync_change_counter(a, c, one);
        xcb_get_input_focus_cookie_t aDone = xcb_get_input_focus(a);
        xcb_flush(a);
        free(xcb_get_input_focus_reply(a, aDone, nullptr));
        free(xcb_get_input_focus_reply(b, bDone, nullptr));
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    xcb_disconnect(b);
}

BENCHMARK(BM_CoreRoundTrip)->UseRealTime();
BENCHMARK(BM_ChangeCounterWakesAwait)->UseRealTime();

}  // namespace
