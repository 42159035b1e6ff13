// ShapeRectangles over the wire: a mapped 400x400 window above 100 mapped
// siblings gets a bounding shape of 100 rectangles, alternating between two
// patterns so that every request changes the shape (clip validation and
// exposures included); the time per request, 100 requests per round trip.
#include <benchmark/benchmark.h>

#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

void BM_ShapeRectangles100(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto window = [&](int x, int y, int w, int h, uint32_t pixel) {
        xcb_window_t id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, (int16_t)x, (int16_t)y, (uint16_t)w,
                          (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL, &pixel);
        xcb_map_window(c, id);
        return id;
    };
    for (int i = 0; i < 100; i++)
        window((i % 10) * 60, (i / 10) * 60, 50, 50, 0x102030u * (uint32_t)(i % 7));
    xcb_window_t w = window(100, 100, 400, 400, 0xff0000);
    std::vector<xcb_rectangle_t> a, b;
    for (int i = 0; i < 100; i++) {
        int16_t x = (int16_t)((i % 10) * 40), y = (int16_t)((i / 10) * 40);
        a.push_back({x, y, 30, 30});
        b.push_back({(int16_t)(x + 5), (int16_t)(y + 5), 30, 30});
    }
    server.sync();
    bool flip = false;
    for (auto _ : state) {
        for (int i = 0; i < 100; i++) {
            flip = !flip;
            const auto &r = flip ? a : b;
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, (uint32_t)r.size(),
                                 r.data());
        }
        server.sync();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

}  // namespace

BENCHMARK(BM_ShapeRectangles100)->Unit(benchmark::kMillisecond);
