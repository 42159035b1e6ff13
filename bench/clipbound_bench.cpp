// Requests whose geometry reaches far beyond a small destination (or
// through a clip of many boxes): a wide
// dashed xor segment across the whole coordinate space onto a 300x200
// pixmap, many finely dashed segments across it, a wide double-dashed arc
// 32767 wide onto the same pixmap, filled zig-zag polygons of many
// overlapping edges onto a 10x10 window, and many dashed ellipses far larger
// than the root window.
// Each case runs in a server of its own, so that the peak resident size
// reported beside the time (MB, from the server's VmHWM) is that case's.
//
// One run of the optimised build on a shared machine, before the spans and
// pieces of these requests were bounded by the composite clip, and after:
//
//   case                                  before               after
//   dashed xor segment 3000 wide, butt    50 ms    13 MB       0.6 ms  13 MB
//   dashed xor segment 6000 wide, butt    96 ms    13 MB       0.7 ms  13 MB
//   dashed xor segment 3000 wide, round   3564 ms  758 MB      43 ms   16 MB
//   dashed xor segment 6000 wide, round   7991 ms  1446 MB     112 ms  20 MB
//   2000 long segments, 1-pixel dashes    10609 ms 13 MB       54 ms   13 MB
//   double-dashed arc, copy, pixmap       281 ms   36 MB       9 ms    16 MB
//   double-dashed arc, xor, pixmap        306 ms   36 MB       10 ms   16 MB
//   double-dashed arc, copy, root         300 ms   36 MB       11 ms   16 MB
//   double-dashed arc, xor, root          291 ms   36 MB       20 ms   16 MB
//   zig-zag FillPoly, 4000 points         3.1 ms   13 MB       0.4 ms  13 MB
//   zig-zag FillPoly, 16000 points        52 ms    14 MB       1.1 ms  13 MB
//   zig-zag FillPoly, 64000 points        976 ms   17 MB       5.4 ms  15 MB
//   zig-zag FillPoly, 1000000 points      > 300 s (stopped)    291 ms  53 MB
//
// Later, before and after the dash pieces of wide arcs were kept only where
// they may land in the clip (the runs of one-unit dashes elsewhere stepped
// over whole):
//
//   case                                  before               after
//   900 dashed large ellipses, width 0    6144 ms  16 MB       489 ms  14 MB
//   900 dashed large ellipses, width 2    6321 ms  1164 MB     573 ms  14 MB
//   double-dashed arc, xor, root          see above            2.8 ms  13 MB
//
// Later, before and after a thin segment met only the clip boxes near it in
// each band rather than every box of its bounding box:
//
//   thin PolyLine of 4000 points, 10,000 clip boxes   917 ms   83 ms
//
// Later, before and after the scratch bitmap of arcs under xor covered only
// the clip's extents rather than the whole drawable:
//
//   3000 xor arcs 20 wide through one pixel           115 ms   14 ms
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

class Server : public bench::Server {
  public:
    Server()
    {
        if (!ok())
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        xcb_window_t root = screen->root;
        root_ = root;
        pixmap_ = xcb_generate_id(conn_);
        xcb_create_pixmap(conn_, screen->root_depth, pixmap_, root, 300, 200);
        window_ = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root, 20, 20, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(conn_, window_);
        gc_ = xcb_generate_id(conn_);
        uint32_t v[] = {0xffffff, 0x00ff00, 0};
        xcb_create_gc(conn_, gc_, root,
                      XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES, v);
        sync();
    }
    // Peak resident size of the server so far, in MB.
    double peakMB() const
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/status", (int)pid());
        FILE *f = fopen(path, "r");
        if (!f)
            return -1;
        char line[256];
        double kb = -1;
        while (fgets(line, sizeof line, f))
            if (!strncmp(line, "VmHWM:", 6))
                kb = atof(line + 6);
        fclose(f);
        return kb / 1024.0;
    }

    xcb_window_t root_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

template <typename Draw>
void run(benchmark::State &state, uint32_t mask, std::vector<uint32_t> values, Draw draw)
{
    auto s = std::make_unique<Server>();
    if (!s->ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_change_gc(s->conn_, s->gc_, mask, values.data());
    for (auto _ : state) {
        draw(*s);
        s->sync();
    }
    if (xcb_connection_has_error(s->conn_))
        state.SkipWithError("connection lost");
    state.counters["peak_MB"] = s->peakMB();
}

// A dashed xor PolySegment of the given width and cap style from
// (-32768, -32768) to (32767, 32767) onto the 300x200 pixmap. Round caps
// make the line collect its spans in span groups to draw each pixel once.
void BM_WideDashXorSegment(benchmark::State &state)
{
    run(state, XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE,
        {XCB_GX_XOR, (uint32_t)state.range(0), XCB_LINE_STYLE_ON_OFF_DASH,
         (uint32_t)state.range(1)},
        [](Server &s) {
            xcb_segment_t seg = {-32768, -32768, 32767, 32767};
            xcb_poly_segment(s.conn_, s.pixmap_, s.gc_, 1, &seg);
        });
}

// A PolySegment of 2000 segments 2 wide with dashes of one pixel, each
// across the whole coordinate space: about 46,000 dashes a segment, all but
// a few hundred of them far from the 300x200 pixmap.
void BM_ManyLongDashedSegments(benchmark::State &state)
{
    static const uint8_t dashes[2] = {1, 1};
    run(state, XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {2, XCB_LINE_STYLE_ON_OFF_DASH},
        [](Server &s) {
            xcb_set_dashes(s.conn_, s.gc_, 0, 2, dashes);
            std::vector<xcb_segment_t> segs(2000, xcb_segment_t{-32768, -32768, 32767, 32767});
            for (size_t i = 0; i < segs.size(); i += 2)
                segs[i] = {32767, (int16_t)(32767 - (int)(i % 300)), -32768, -32768};
            xcb_poly_segment(s.conn_, s.pixmap_, s.gc_, (uint32_t)segs.size(), segs.data());
        });
}

// A 113-wide double-dashed full circle 32767 wide, its top left corner at
// the destination's origin, under copy and under xor (which draws each
// piece through a scratch bitmap), onto the 300x200 pixmap (dest 0) or the
// 1024x768 root window (dest 1).
void BM_WideDoubleDashArc(benchmark::State &state)
{
    const bool onRoot = state.range(1) != 0;
    run(state, XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE,
        {(uint32_t)state.range(0), 113, XCB_LINE_STYLE_DOUBLE_DASH}, [onRoot](Server &s) {
            xcb_arc_t arc = {0, 0, 32767, 32767, 0, 360 * 64};
            xcb_poly_arc(s.conn_, onRoot ? s.root_ : s.pixmap_, s.gc_, 1, &arc);
        });
}

// FillPoly (complex, even-odd) of the given number of points repeating
// (0,0) (40,10) (0,20) (40,30) onto the 10x10 window: every edge of the
// polygon crosses the same 30 rows. Past 65535 words the request is sent
// as a big request.
void BM_FillPolyZigZag(benchmark::State &state)
{
    const int n = (int)state.range(0);
    std::vector<xcb_point_t> pts(n);
    static const xcb_point_t pattern[4] = {{0, 0}, {40, 10}, {0, 20}, {40, 30}};
    for (int i = 0; i < n; i++)
        pts[i] = pattern[i % 4];
    run(state, 0, {0}, [&](Server &s) {
        xcb_fill_poly(s.conn_, s.window_, s.gc_, XCB_POLY_SHAPE_COMPLEX, XCB_COORD_MODE_ORIGIN,
                      (uint32_t)pts.size(), pts.data());
    });
}

// A PolyArc of 900 dashed ellipses (dashes 4 on, 4 off) up to 62000
// across, none of them a circle, all around the 1024x768 root window:
// width 0 (each ellipse goes to the wide-arc code on its own) and width 2
// (all in one walk of the dashes).
void BM_LargeDashedEllipses(benchmark::State &state)
{
    run(state, XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE,
        {(uint32_t)state.range(0), XCB_LINE_STYLE_ON_OFF_DASH}, [](Server &s) {
            std::vector<xcb_arc_t> arcs;
            uint32_t r = 2730;
            auto next = [&r] {
                r = r * 1103515245u + 12345u;
                return (r >> 8) & 0xffff;
            };
            while (arcs.size() < 900) {
                const uint16_t w = (uint16_t)(1000 + next() % 61000);
                const uint16_t h = (uint16_t)(1000 + next() % 61000);
                if (w == h)
                    continue;
                arcs.push_back({(int16_t)(512 - w / 2 + (int)(next() % 2000) - 1000),
                                (int16_t)(384 - h / 2 + (int)(next() % 2000) - 1000), w, h,
                                (int16_t)(next() % 23040), 360 * 64});
            }
            xcb_poly_arc(s.conn_, s.root_, s.gc_, (uint32_t)arcs.size(), arcs.data());
        });
}

// A thin PolyLine of 4000 points from corner to corner of the 300x200
// pixmap and back, through a GC clip of 10,000 boxes (100 bands of 100
// boxes 2 x 1): each segment once met every box of its bounding box, now
// only those near it in each band.
void BM_ThinLineThroughManyBoxes(benchmark::State &state)
{
    run(state, 0, {0}, [](Server &s) {
        static bool clipped = false;
        if (!clipped) {
            std::vector<xcb_rectangle_t> cells;
            for (int16_t y = 0; y < 200; y += 2)
                for (int16_t x = 0; x < 300; x += 3)
                    cells.push_back({x, y, 2, 1});
            xcb_set_clip_rectangles(s.conn_, XCB_CLIP_ORDERING_YX_BANDED, s.gc_, 0, 0,
                                    (uint32_t)cells.size(), cells.data());
            clipped = true;
        }
        std::vector<xcb_point_t> pts(4000);
        for (size_t i = 0; i < pts.size(); i++)
            pts[i] = i % 2 ? xcb_point_t{299, 199} : xcb_point_t{0, (int16_t)(i % 7)};
        xcb_poly_line(s.conn_, XCB_COORD_MODE_ORIGIN, s.pixmap_, s.gc_, (uint32_t)pts.size(),
                      pts.data());
    });
}

// A PolyArc of 3000 xor arcs 20 wide, partial and far larger than the
// 1024x768 root window, each crossing it from top to bottom, through a GC
// clip of one pixel: under xor each arc is drawn through a scratch bitmap,
// which once covered the whole window whatever the clip.
void BM_XorWideArcsThroughAPixel(benchmark::State &state)
{
    run(state, XCB_GC_FUNCTION | XCB_GC_LINE_WIDTH, {XCB_GX_XOR, 20}, [](Server &s) {
        static bool clipped = false;
        if (!clipped) {
            const xcb_rectangle_t pixel = {500, 400, 1, 1};
            xcb_set_clip_rectangles(s.conn_, XCB_CLIP_ORDERING_UNSORTED, s.gc_, 0, 0, 1, &pixel);
            clipped = true;
        }
        std::vector<xcb_arc_t> arcs;
        for (int i = 0; i < 3000; i++)
            arcs.push_back({(int16_t)(-29000 + i % 97), (int16_t)(-9616 + i % 89), 30000, 20001,
                            (int16_t)(-20 * 64 + i % 640), 40 * 64});
        xcb_poly_arc(s.conn_, s.root_, s.gc_, (uint32_t)arcs.size(), arcs.data());
    });
}

BENCHMARK(BM_WideDashXorSegment)
    ->ArgNames({"width", "cap"})
    ->Args({3000, XCB_CAP_STYLE_BUTT})
    ->Args({6000, XCB_CAP_STYLE_BUTT})
    ->Args({3000, XCB_CAP_STYLE_ROUND})
    ->Args({6000, XCB_CAP_STYLE_ROUND})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ManyLongDashedSegments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WideDoubleDashArc)
    ->ArgNames({"alu", "dest"})
    ->Args({XCB_GX_COPY, 0})
    ->Args({XCB_GX_XOR, 0})
    ->Args({XCB_GX_COPY, 1})
    ->Args({XCB_GX_XOR, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_LargeDashedEllipses)
    ->ArgName("lw")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_XorWideArcsThroughAPixel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FillPolyZigZag)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(BM_ThinLineThroughManyBoxes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
