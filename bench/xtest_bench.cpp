// End-to-end input rate of a running server: one client injects pointer
// motion through XTEST (the device-level injection path: the XTEST slave,
// event generation, processing of slave and master, delivery), and one or
// ten other clients, all selecting motion on the window under the pointer,
// read the MotionNotify events from their Unix sockets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "bench_server.h"

namespace {

constexpr int kBatch = 1000;  // motions injected per iteration

void BM_XTestMotionToReaders(benchmark::State &state)
{
    const int readers = (int)state.range(0);
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    xcb_connection_t *inj = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(inj)).data->root;

    // One window over the whole screen; every reader selects motion on it.
    xcb_window_t win = xcb_generate_id(inj);
    xcb_create_window(inj, XCB_COPY_FROM_PARENT, win, root, 0, 0, 1024, 768, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(inj, win);
    server.sync();
    std::vector<xcb_connection_t *> conns;
    for (int i = 0; i < readers; i++) {
        xcb_connection_t *c = xcb_connect(server.display_.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            state.SkipWithError("reader did not connect");
            xcb_disconnect(c);
            for (xcb_connection_t *r : conns)
                xcb_disconnect(r);
            return;
        }
        uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
        xcb_change_window_attributes(c, win, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        conns.push_back(c);
    }
    xcb_test_fake_input(inj, XCB_MOTION_NOTIFY, 0, 0, root, 500, 400, 0);
    server.sync();
    for (xcb_connection_t *c : conns)
        while (xcb_generic_event_t *e = xcb_poll_for_event(c))
            free(e);

    long delivered = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            int16_t d = (i & 1) ? -1 : 1;
            xcb_test_fake_input(inj, XCB_MOTION_NOTIFY, 1, 0, XCB_NONE, d, d, 0);
        }
        xcb_flush(inj);
        for (xcb_connection_t *c : conns) {
            int got = 0;
            while (got < kBatch) {
                xcb_generic_event_t *e = xcb_wait_for_event(c);
                if (!e) {
                    state.SkipWithError("reader lost its connection");
                    break;
                }
                if ((e->response_type & 0x7f) == XCB_MOTION_NOTIFY)
                    got++;
                free(e);
            }
            delivered += got;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kBatch);
    state.counters["delivered/s"] =
        benchmark::Counter((double)delivered, benchmark::Counter::kIsRate);
    for (xcb_connection_t *c : conns)
        xcb_disconnect(c);
}
BENCHMARK(BM_XTestMotionToReaders)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
