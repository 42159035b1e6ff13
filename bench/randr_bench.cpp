// RANDR over the wire: GetScreenResourcesCurrent round trips beside the
// core GetGeometry round trip in the same run (both per second), and the
// time from a screen-size change by one client to its ScreenChangeNotify
// reaching a second client.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

void BM_GetGeometry(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (auto _ : state)
        free(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    state.counters["round_trips"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetGeometry)->UseRealTime();

void BM_GetScreenResourcesCurrent(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 4), nullptr));
    for (auto _ : state) {
        auto *r = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        if (!r) {
            state.SkipWithError("no reply");
            return;
        }
        free(r);
    }
    state.counters["round_trips"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetScreenResourcesCurrent)->UseRealTime();

// One iteration: a SetScreenSize to the other of two sizes, then the wait
// at the second client for its ScreenChangeNotify.
void BM_ScreenSizeToNotify(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_connection_t *watcher = xcb_connect(server.display_.c_str(), nullptr);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(watcher, &xcb_randr_id);
    if (!ext || !ext->present) {
        xcb_disconnect(watcher);
        state.SkipWithError("no RANDR");
        return;
    }
    const uint8_t screenChange = ext->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
    xcb_randr_select_input(watcher, root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));

    // The CRTC must be off for the screen to shrink below it.
    auto *res = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!res || res->num_crtcs < 1) {
        free(res);
        xcb_disconnect(watcher);
        state.SkipWithError("no CRTC");
        return;
    }
    xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(res)[0];
    free(res);
    free(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, XCB_NONE,
                                  XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr));
    // Drop what that set told the watcher.
    free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(watcher))
        free(e);

    bool small = false;
    for (auto _ : state) {
        small = !small;
        const auto start = std::chrono::steady_clock::now();
        xcb_randr_set_screen_size(c, root, small ? 640 : 1024, small ? 480 : 768, 200, 150);
        xcb_flush(c);
        for (;;) {
            xcb_generic_event_t *e = xcb_wait_for_event(watcher);
            if (!e) {
                state.SkipWithError("watcher lost");
                xcb_disconnect(watcher);
                return;
            }
            const bool done = (e->response_type & 0x7f) == screenChange;
            free(e);
            if (done)
                break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    xcb_disconnect(watcher);
}
BENCHMARK(BM_ScreenSizeToNotify)->UseManualTime();

}  // namespace
