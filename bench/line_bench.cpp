// Lines, segments and polygons drawn by a running server, as a client sees
// them: x11perf-like cases (100-pixel thin segments and lines, 10-wide
// lines, dashed segments, 10x10 polygons) sent in batches over libxcb and
// ended by a round trip, reported as operations per second of wall time
// (the work is in the server process).
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

// One Tarn child on a display it picks itself, with one client connected.
class Server : public bench::Server {
  public:
    Server()
    {
        if (!ok())
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        gc_ = xcb_generate_id(conn_);
        uint32_t v[] = {0xffffff, 0};
        xcb_create_gc(conn_, gc_, root_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, v);
        sync();
    }
    void change(uint32_t mask, std::vector<uint32_t> v)
    {
        xcb_change_gc(conn_, gc_, mask, v.data());
    }

    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

Server &server()
{
    static Server s;
    return s;
}

// Segments of 100 pixels in every direction, spread over the screen.
std::vector<xcb_segment_t> segments(int n)
{
    std::vector<xcb_segment_t> segs;
    for (int i = 0; i < n; i++) {
        int x = 100 + (i * 37) % 800, y = 100 + (i * 53) % 550;
        static const int dir[8][2] = {{100, 0}, {0, 100},  {-100, 0}, {0, -100},
                                      {71, 71}, {-71, 71}, {90, 43},  {-43, -90}};
        segs.push_back(
            {(int16_t)x, (int16_t)y, (int16_t)(x + dir[i % 8][0]), (int16_t)(y + dir[i % 8][1])});
    }
    return segs;
}

void reset(Server &s, uint32_t lineWidth, uint32_t lineStyle)
{
    s.change(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {lineWidth, lineStyle});
}

void finish(benchmark::State &state, int perIteration)
{
    state.counters["ops/s"] =
        benchmark::Counter((double)state.iterations() * perIteration, benchmark::Counter::kIsRate);
}

void runSegments(benchmark::State &state, uint32_t lineWidth, uint32_t lineStyle)
{
    Server &s = server();
    if (!s.ok()) {
        state.SkipWithError("no server");
        return;
    }
    reset(s, lineWidth, lineStyle);
    std::vector<xcb_segment_t> segs = segments(500);
    for (auto _ : state) {
        xcb_poly_segment(s.conn_, s.root_, s.gc_, (uint32_t)segs.size(), segs.data());
        s.sync();
    }
    finish(state, (int)segs.size());
}

// -seg100: thin 100-pixel segments, 500 to a request.
void BM_Seg100(benchmark::State &state) { runSegments(state, 0, XCB_LINE_STYLE_SOLID); }
// -dseg100: the same, on-off dashed.
void BM_DSeg100(benchmark::State &state) { runSegments(state, 0, XCB_LINE_STYLE_ON_OFF_DASH); }
// -wline10 like: 100-pixel segments 10 pixels wide.
void BM_WSeg10(benchmark::State &state) { runSegments(state, 10, XCB_LINE_STYLE_SOLID); }

// -line100: each 100-pixel line its own two-point PolyLine request.
void lines(benchmark::State &state, uint32_t lineWidth)
{
    Server &s = server();
    if (!s.ok()) {
        state.SkipWithError("no server");
        return;
    }
    reset(s, lineWidth, XCB_LINE_STYLE_SOLID);
    std::vector<xcb_segment_t> segs = segments(500);
    for (auto _ : state) {
        for (const xcb_segment_t &g : segs) {
            xcb_point_t pts[2] = {{g.x1, g.y1}, {g.x2, g.y2}};
            xcb_poly_line(s.conn_, XCB_COORD_MODE_ORIGIN, s.root_, s.gc_, 2, pts);
        }
        s.sync();
    }
    finish(state, (int)segs.size());
}
void BM_Line100(benchmark::State &state) { lines(state, 0); }
void BM_WLine10(benchmark::State &state) { lines(state, 10); }

// -poly10 like: 10x10 complex polygons (a star of five points), one per
// request.
void BM_Poly10(benchmark::State &state)
{
    Server &s = server();
    if (!s.ok()) {
        state.SkipWithError("no server");
        return;
    }
    reset(s, 0, XCB_LINE_STYLE_SOLID);
    const int n = 500;
    for (auto _ : state) {
        for (int i = 0; i < n; i++) {
            int16_t x = (int16_t)(100 + (i * 37) % 800), y = (int16_t)(100 + (i * 53) % 550);
            xcb_point_t star[5] = {{(int16_t)(x + 5), y},
                                   {(int16_t)(x + 8), (int16_t)(y + 10)},
                                   {x, (int16_t)(y + 4)},
                                   {(int16_t)(x + 10), (int16_t)(y + 4)},
                                   {(int16_t)(x + 2), (int16_t)(y + 10)}};
            xcb_fill_poly(s.conn_, s.root_, s.gc_, XCB_POLY_SHAPE_COMPLEX, XCB_COORD_MODE_ORIGIN, 5,
                          star);
        }
        s.sync();
    }
    finish(state, n);
}

BENCHMARK(BM_Seg100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Line100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DSeg100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WSeg10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WLine10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Poly10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
