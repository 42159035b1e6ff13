// Present frames per second for a 500x500 window at divisor 0: each frame
// is presented once the previous one has completed (its CompleteNotify
// read), without options (one frame per fake-CRTC interval) and with the
// async option (the current frame), beside CopyArea of the same pixmap to
// the same window with a round trip after each copy.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <xcb/present.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

constexpr uint16_t kSide = 500;

struct Scene {
    xcb_window_t win = 0;
    xcb_pixmap_t pix = 0;
    xcb_gcontext_t gc = 0;
};

Scene MakeScene(xcb_connection_t *c)
{
    Scene s;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    s.win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, s.win, root, 0, 0, kSide, kSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, s.win);
    s.pix = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, s.pix, root, kSide, kSide);
    s.gc = xcb_generate_id(c);
    uint32_t values[] = {0x336699, 0};
    xcb_create_gc(c, s.gc, s.pix, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    xcb_rectangle_t r{0, 0, kSide, kSide};
    xcb_poly_fill_rectangle(c, s.pix, s.gc, 1, &r);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return s;
}

void BM_PresentFrames(benchmark::State &state)
{
    const uint32_t options = state.range(0) ? XCB_PRESENT_OPTION_ASYNC : 0;
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_present_id);
    if (!ext || !ext->present) {
        state.SkipWithError("no Present");
        return;
    }
    free(xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 0), nullptr));
    Scene s = MakeScene(c);
    xcb_present_select_input(c, xcb_generate_id(c), s.win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    uint32_t serial = 0;
    for (auto _ : state) {
        xcb_present_pixmap(c, s.win, s.pix, ++serial, 0, 0, 0, 0, 0, 0, 0, options, 0, 0, 0, 0,
                           nullptr);
        xcb_flush(c);
        for (;;) {
            xcb_generic_event_t *e = xcb_wait_for_event(c);
            if (!e) {
                state.SkipWithError("connection lost");
                return;
            }
            auto *ge = reinterpret_cast<xcb_present_complete_notify_event_t *>(e);
            bool done = (e->response_type & 0x7f) == XCB_GE_GENERIC &&
                        ge->extension == ext->major_opcode &&
                        ge->event_type == XCB_PRESENT_COMPLETE_NOTIFY && ge->serial == serial;
            free(e);
            if (done)
                break;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentFrames)->ArgName("async")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_CopyAreaFrames(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    Scene s = MakeScene(c);
    for (auto _ : state) {
        xcb_copy_area(c, s.pix, s.win, s.gc, 0, 0, 0, 0, kSide, kSide);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    state.counters["frames/s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyAreaFrames)->UseRealTime()->MinTime(2.0);

}  // namespace
