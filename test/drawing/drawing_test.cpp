// Drawing through the real server on screens of depths 8, 16 and 24 and on
// depth-1 pixmaps: fills of every style under raster operations and plane
// masks, CopyArea overlapping in every direction, CopyPlane, PutImage and
// GetImage round trips in every format, clipping by windows and clip
// rectangles with the graphics exposures of copies, and bad requests.
// Pixels are read from the framebuffer files (or GetImage for pixmaps) and
// compared with images computed here.
#include "drawing_test.h"

#include <set>

namespace {

using namespace drawtest;

struct FillCase {
    int style, alu;
    uint32_t pm;  // 0: all planes
};

class FillTest : public DrawingTest {
  protected:
    // Draws the case into (12, 11, 30, 15) of a drawable holding the pattern
    // in (10, 10, 40, 20) and returns the expected pixel of each place.
    std::function<uint32_t(int, int)> RunCase(uint32_t drawable, int depth, const FillCase &fc)
    {
        uint32_t m = DepthMask(depth);
        uint32_t pm = fc.pm ? fc.pm & m : m;
        uint32_t fg = Pattern(1, 1, depth, 77), bg = Pattern(2, 3, depth, 77);
        uint32_t plain = Gc(drawable);
        EXPECT_EQ(Put(drawable, plain, PatternImage(40, 20, depth), 10, 10), 0);

        // A 3x2 tile and a 5x3 stipple, origin (1, 2).
        Image tile(3, 2, depth), stip(5, 3, 1);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                tile.Set(x, y, Pattern(x, y, depth, 99));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++)
                stip.Set(x, y, (x + 2 * y) % 3 == 0);
        uint32_t tp = Pixmap(drawable, 3, 2, depth), sp = Pixmap(drawable, 5, 3, 1);
        uint32_t tgc = Gc(tp), sgc = Gc(sp);
        EXPECT_EQ(Put(tp, tgc, tile, 0, 0), 0);
        EXPECT_EQ(Put(sp, sgc, stip, 0, 0), 0);

        uint32_t gc =
            Gc(drawable,
               XCB_GC_FUNCTION | XCB_GC_PLANE_MASK | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND |
                   XCB_GC_FILL_STYLE | XCB_GC_TILE | XCB_GC_STIPPLE | XCB_GC_TILE_STIPPLE_ORIGIN_X |
                   XCB_GC_TILE_STIPPLE_ORIGIN_Y,
               {(uint32_t)fc.alu, fc.pm ? fc.pm : ~0u, fg, bg, (uint32_t)fc.style, tp, sp, 1, 2});
        xcb_rectangle_t r = {12, 11, 30, 15};
        EXPECT_EQ(ErrorOf(C(), xcb_poly_fill_rectangle_checked(C(), drawable, gc, 1, &r)), 0);
        for (uint32_t g : {plain, tgc, sgc, gc})
            xcb_free_gc(C(), g);
        xcb_free_pixmap(C(), tp);
        xcb_free_pixmap(C(), sp);

        return [=](int x, int y) -> uint32_t {
            uint32_t d = Pattern(x - 10, y - 10, depth);
            if (x < 12 || x >= 42 || y < 11 || y >= 26)
                return d;
            int px = x - 1, py = y - 2;
            switch (fc.style) {
            case XCB_FILL_STYLE_SOLID:
                return Draw(fc.alu, fg, d, pm, depth);
            case XCB_FILL_STYLE_TILED:
                return Draw(fc.alu, tile.Get(((px % 3) + 3) % 3, ((py % 2) + 2) % 2), d, pm, depth);
            default: {
                bool set = stip.Get(((px % 5) + 5) % 5, ((py % 3) + 3) % 3);
                if (!set && fc.style == XCB_FILL_STYLE_STIPPLED)
                    return d;
                return Draw(fc.alu, set ? fg : bg, d, pm, depth);
            }
            }
        };
    }
};

const FillCase kFillCases[] = {
    {XCB_FILL_STYLE_SOLID, GXcopy, 0},
    {XCB_FILL_STYLE_SOLID, GXxor, 0},
    {XCB_FILL_STYLE_SOLID, GXcopy, 0xf0f0f0f0},
    {XCB_FILL_STYLE_SOLID, GXandInverted, 0},
    {XCB_FILL_STYLE_SOLID, GXinvert, 0x0f0f0f0f},
    {XCB_FILL_STYLE_SOLID, GXset, 0},
    {XCB_FILL_STYLE_TILED, GXcopy, 0},
    {XCB_FILL_STYLE_TILED, GXor, 0x33333333},
    {XCB_FILL_STYLE_STIPPLED, GXcopy, 0},
    {XCB_FILL_STYLE_STIPPLED, GXequiv, 0x55555555},
    {XCB_FILL_STYLE_OPAQUE_STIPPLED, GXcopy, 0},
    {XCB_FILL_STYLE_OPAQUE_STIPPLED, GXxor, 0},
};

TEST_F(FillTest, EveryStyleWithRasterOperationsAndPlaneMasksOnWindows)
{
    for (int s = 0; s < 3; s++)
        for (const FillCase &fc : kFillCases) {
            SCOPED_TRACE(testing::Message() << "depth " << Depth(s) << " style " << fc.style
                                            << " alu " << fc.alu << " pm " << fc.pm);
            auto want = RunCase(Root(s), Depth(s), fc);
            Image fb = Framebuffer(s);
            ASSERT_EQ(fb.depth, Depth(s));
            ASSERT_TRUE(AreaIs(fb, 10, 10, 40, 20, want));
        }
}

TEST_F(FillTest, EveryStyleOnPixmapsOfDepthOneAndTheScreenDepths)
{
    for (int depth : {1, 8}) {
        uint32_t p = Pixmap(Root(0), 60, 40, depth);
        for (const FillCase &fc : kFillCases) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << depth << " style " << fc.style << " alu " << fc.alu);
            auto want = RunCase(p, depth, fc);
            Image got = Get(p, 0, 0, 60, 40, depth);
            ASSERT_EQ(got.w, 60);
            ASSERT_TRUE(AreaIs(got, 10, 10, 40, 20, want));
        }
        xcb_free_pixmap(C(), p);
    }
}

TEST_F(DrawingTest, CopyAreaOverlappingInEveryDirection)
{
    const int deltas[] = {-9, -1, 0, 1, 9};
    for (int s = 0; s < 3; s++) {
        int depth = Depth(s);
        uint32_t gc = Gc(Root(s));
        for (int dx : deltas)
            for (int dy : deltas)
                for (auto [alu, pm] :
                     {std::pair{GXcopy, ~0u}, std::pair{GXxor, ~0u}, std::pair{GXor, 0x5a5a5au}}) {
                    SCOPED_TRACE(testing::Message() << "depth " << depth << " dx " << dx << " dy "
                                                    << dy << " alu " << alu);
                    uint32_t v[] = {GXcopy, ~0u};
                    xcb_change_gc(C(), gc, XCB_GC_FUNCTION | XCB_GC_PLANE_MASK, v);
                    ASSERT_EQ(Put(Root(s), gc, PatternImage(60, 40, depth), 10, 10), 0);
                    v[0] = (uint32_t)alu;
                    v[1] = pm;
                    xcb_change_gc(C(), gc, XCB_GC_FUNCTION | XCB_GC_PLANE_MASK, v);
                    ASSERT_EQ(ErrorOf(C(), xcb_copy_area_checked(C(), Root(s), Root(s), gc, 20, 20,
                                                                 (int16_t)(20 + dx),
                                                                 (int16_t)(20 + dy), 37, 17)),
                              0);
                    Image fb = Framebuffer(s);
                    ASSERT_TRUE(AreaIs(fb, 10, 10, 60, 40, [&](int x, int y) {
                        uint32_t d = Pattern(x - 10, y - 10, depth);
                        int sx = x - dx, sy = y - dy;
                        if (x < 20 + dx || x >= 57 + dx || y < 20 + dy || y >= 37 + dy)
                            return d;
                        return Draw(alu, Pattern(sx - 10, sy - 10, depth), d, pm, depth);
                    }));
                }
        xcb_free_gc(C(), gc);
    }
    // The root is wholly visible: each copy answered with one NoExpose.
    Sync();
    int noExpose = 0, other = 0;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(C())) {
        ((e->response_type & 0x7f) == XCB_NO_EXPOSURE ? noExpose : other)++;
        free(e);
    }
    EXPECT_EQ(noExpose, 3 * 5 * 5 * 3);
    EXPECT_EQ(other, 0);
}

TEST_F(DrawingTest, CopyAreaOverlappingWithinPixmapsOfDepthOne)
{
    // Bitmaps move by any number of bits, so every word alignment occurs.
    uint32_t p = Pixmap(Root(0), 100, 20, 1);
    uint32_t gc = Gc(p, XCB_GC_GRAPHICS_EXPOSURES, {0});
    for (int dx : {-33, -7, -1, 0, 1, 5, 31, 40})
        for (int dy : {-3, 0, 2}) {
            SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
            ASSERT_EQ(Put(p, gc, PatternImage(100, 20, 1, 6), 0, 0), 0);
            ASSERT_EQ(ErrorOf(C(), xcb_copy_area_checked(C(), p, p, gc, 41, 5, (int16_t)(41 + dx),
                                                         (int16_t)(5 + dy), 50, 9)),
                      0);
            Image got = Get(p, 0, 0, 100, 20, 1);
            ASSERT_TRUE(AreaIs(got, 0, 0, 100, 20, [&](int x, int y) {
                if (x >= 41 + dx && x < 91 + dx && y >= 5 + dy && y < 14 + dy)
                    return Pattern(x - dx, y - dy, 1, 6);
                return Pattern(x, y, 1, 6);
            }));
        }
    xcb_free_gc(C(), gc);
    xcb_free_pixmap(C(), p);
}

TEST_F(DrawingTest, CopyAreaBetweenPixmapsAndWindows)
{
    for (int s = 0; s < 3; s++) {
        int depth = Depth(s);
        SCOPED_TRACE(depth);
        uint32_t p = Pixmap(Root(s), 30, 20, depth);
        uint32_t gc = Gc(p);
        ASSERT_EQ(Put(p, gc, PatternImage(30, 20, depth, 5), 0, 0), 0);
        // Pixmap to window, then window back to a second pixmap.
        ASSERT_EQ(ErrorOf(C(), xcb_copy_area_checked(C(), p, Root(s), gc, 3, 2, 100, 50, 25, 15)),
                  0);
        Image fb = Framebuffer(s);
        ASSERT_TRUE(AreaIs(fb, 100, 50, 25, 15,
                           [&](int x, int y) { return Pattern(x - 97, y - 48, depth, 5); }));
        uint32_t q = Pixmap(Root(s), 25, 15, depth);
        ASSERT_EQ(ErrorOf(C(), xcb_copy_area_checked(C(), Root(s), q, gc, 100, 50, 0, 0, 25, 15)),
                  0);
        Image got = Get(q, 0, 0, 25, 15, depth);
        ASSERT_TRUE(AreaIs(got, 0, 0, 25, 15,
                           [&](int x, int y) { return Pattern(x + 3, y + 2, depth, 5); }));
        xcb_free_pixmap(C(), p);
        xcb_free_pixmap(C(), q);
        xcb_free_gc(C(), gc);
    }
}

TEST_F(DrawingTest, CopyPlaneWritesForegroundWhereThePlaneIsSet)
{
    // Plane 0x4 of a depth-8 pixmap onto each root, and plane 1 of a
    // bitmap, with foreground and background.
    for (int s = 0; s < 3; s++) {
        int depth = Depth(s);
        SCOPED_TRACE(depth);
        for (int srcDepth : {8, 1}) {
            uint32_t plane = srcDepth == 8 ? 0x4 : 0x1;
            uint32_t p = Pixmap(Root(s), 33, 9, srcDepth);
            uint32_t pgc = Gc(p);
            ASSERT_EQ(Put(p, pgc, PatternImage(33, 9, srcDepth, 3), 0, 0), 0);
            uint32_t fg = Pattern(0, 0, depth, 1), bg = Pattern(1, 0, depth, 1);
            uint32_t gc = Gc(Root(s), XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {fg, bg});
            ASSERT_EQ(ErrorOf(C(), xcb_copy_plane_checked(C(), p, Root(s), gc, 1, 1, 60, 70, 31, 7,
                                                          plane)),
                      0);
            Image fb = Framebuffer(s);
            ASSERT_TRUE(AreaIs(fb, 60, 70, 31, 7, [&](int x, int y) {
                return (Pattern(x - 59, y - 69, srcDepth, 3) & plane) ? fg : bg;
            }));
            xcb_free_gc(C(), gc);
            xcb_free_gc(C(), pgc);
            xcb_free_pixmap(C(), p);
        }
    }
    // Depth 1 to depth 1 with foreground 0 and background 1 inverts.
    uint32_t a = Pixmap(Root(0), 40, 3, 1), b = Pixmap(Root(0), 40, 3, 1);
    uint32_t gc = Gc(a, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {0, 1});
    ASSERT_EQ(Put(a, gc, PatternImage(40, 3, 1, 8), 0, 0), 0);
    ASSERT_EQ(ErrorOf(C(), xcb_copy_plane_checked(C(), a, b, gc, 0, 0, 0, 0, 40, 3, 1)), 0);
    Image got = Get(b, 0, 0, 40, 3, 1);
    ASSERT_TRUE(AreaIs(got, 0, 0, 40, 3, [&](int x, int y) { return !Pattern(x, y, 1, 8); }));
}

TEST_F(DrawingTest, PutImageAndGetImageRoundTripsInEveryFormat)
{
    for (int s = 0; s < 4; s++) {
        // Screens 0 to 2, then a depth-1 pixmap.
        int depth = s < 3 ? Depth(s) : 1;
        uint32_t target = s < 3 ? Root(s) : Pixmap(Root(0), 70, 12, 1);
        int fbScreen = s < 3 ? s : -1;
        SCOPED_TRACE(depth);
        const int w = 37, h = 5, x0 = 7, y0 = 3;
        uint32_t gc = Gc(target);

        // ZPixmap: exact pixels in the framebuffer and back through GetImage.
        Image img = PatternImage(w, h, depth, 11);
        ASSERT_EQ(Put(target, gc, img, x0, y0), 0);
        if (fbScreen >= 0) {
            Image fb = Framebuffer(fbScreen);
            ASSERT_TRUE(
                AreaIs(fb, x0, y0, w, h, [&](int x, int y) { return img.Get(x - x0, y - y0); }));
        }
        Image back = Get(target, x0, y0, w, h, depth);
        ASSERT_EQ(back.data, img.data);
        // ZPixmap with a plane mask: the other planes read as 0.
        uint32_t planes = 0x5a5a5a & DepthMask(depth);
        if (depth == 1)
            planes = 1;
        Image masked = Get(target, x0, y0, w, h, depth, planes);
        ASSERT_TRUE(
            AreaIs(masked, 0, 0, w, h, [&](int x, int y) { return img.Get(x, y) & planes; }));

        // XYPixmap GetImage: one bitmap per plane of the mask, highest first.
        uint32_t xyMask = depth == 1 ? 1 : (0x81 | (1u << (depth - 1))) & DepthMask(depth);
        auto *r = xcb_get_image_reply(
            C(), xcb_get_image(C(), XCB_IMAGE_FORMAT_XY_PIXMAP, target, x0, y0, w, h, xyMask),
            nullptr);
        ASSERT_NE(r, nullptr);
        int bitmapStride = (w + 31) / 32 * 4;
        ASSERT_EQ(xcb_get_image_data_length(r), bitmapStride * h * __builtin_popcount(xyMask));
        const uint8_t *data = xcb_get_image_data(r);
        for (int p = depth - 1; p >= 0; p--) {
            if (!(xyMask & (1u << p)))
                continue;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    ASSERT_EQ((data[y * bitmapStride + x / 8] >> (x % 8)) & 1,
                              (img.Get(x, y) >> p) & 1)
                        << "plane " << p << " at " << x << "," << y;
            data += bitmapStride * h;
        }
        free(r);

        // XYPixmap PutImage: planes from the most significant; with plane
        // mask only some of them are drawn.
        uint32_t pm = depth == 1 ? 1 : 0x0f0f0f & DepthMask(depth);
        uint32_t v = pm;
        xcb_change_gc(C(), gc, XCB_GC_PLANE_MASK, &v);
        Image xy = PatternImage(w, h, depth, 12);
        std::vector<uint8_t> planesData;
        for (int p = depth - 1; p >= 0; p--)
            for (int y = 0; y < h; y++) {
                std::vector<uint8_t> row((size_t)bitmapStride, 0);
                for (int x = 0; x < w; x++)
                    row[(size_t)x / 8] |= (uint8_t)(((xy.Get(x, y) >> p) & 1) << (x % 8));
                planesData.insert(planesData.end(), row.begin(), row.end());
            }
        ASSERT_EQ(ErrorOf(C(), xcb_put_image_checked(
                                   C(), XCB_IMAGE_FORMAT_XY_PIXMAP, target, gc, w, h, x0, y0, 0,
                                   (uint8_t)depth, (uint32_t)planesData.size(), planesData.data())),
                  0);
        back = Get(target, x0, y0, w, h, depth);
        ASSERT_TRUE(AreaIs(back, 0, 0, w, h, [&](int x, int y) {
            return (xy.Get(x, y) & pm) | (img.Get(x, y) & ~pm);
        }));

        // XYBitmap with left pad 5: set bits foreground, clear bits
        // background.
        uint32_t fg = Pattern(4, 4, depth, 2), bg = Pattern(5, 4, depth, 2);
        uint32_t vals[] = {~0u, fg, bg};
        xcb_change_gc(C(), gc, XCB_GC_PLANE_MASK | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, vals);
        const int pad = 5;
        int stride = (w + pad + 31) / 32 * 4;
        std::vector<uint8_t> bits((size_t)stride * h, 0);
        auto bit = [&](int x, int y) { return Pattern(x, y, 1, 21) != 0; };
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (bit(x, y))
                    bits[(size_t)(y * stride + (x + pad) / 8)] |= (uint8_t)(1 << ((x + pad) % 8));
        ASSERT_EQ(
            ErrorOf(C(), xcb_put_image_checked(C(), XCB_IMAGE_FORMAT_XY_BITMAP, target, gc, w, h,
                                               x0, y0, pad, 1, (uint32_t)bits.size(), bits.data())),
            0);
        back = Get(target, x0, y0, w, h, depth);
        ASSERT_TRUE(AreaIs(back, 0, 0, w, h, [&](int x, int y) { return bit(x, y) ? fg : bg; }));
        xcb_free_gc(C(), gc);
    }
}

TEST_F(DrawingTest, ClipRectanglesInEveryOrderingClipExactly)
{
    const xcb_rectangle_t banded[] = {{0, 0, 5, 3}, {9, 0, 4, 3}, {2, 6, 20, 2}, {1, 9, 3, 1}};
    for (int ordering : {XCB_CLIP_ORDERING_UNSORTED, XCB_CLIP_ORDERING_Y_SORTED,
                         XCB_CLIP_ORDERING_YX_SORTED, XCB_CLIP_ORDERING_YX_BANDED}) {
        SCOPED_TRACE(ordering);
        uint32_t gc = Gc(Root(0), XCB_GC_FOREGROUND, {0});
        xcb_rectangle_t all = {0, 0, kW, kH};
        xcb_poly_fill_rectangle(C(), Root(0), gc, 1, &all);
        uint32_t fg = 0x5c;
        xcb_change_gc(C(), gc, XCB_GC_FOREGROUND, &fg);
        ASSERT_EQ(ErrorOf(C(), xcb_set_clip_rectangles_checked(C(), (uint8_t)ordering, gc, 30, 40,
                                                               4, banded)),
                  0);
        xcb_poly_fill_rectangle(C(), Root(0), gc, 1, &all);
        Image fb = Framebuffer(0);
        ASSERT_TRUE(AreaIs(fb, 0, 0, kW, kH, [&](int x, int y) -> uint32_t {
            for (const auto &r : banded)
                if (x >= 30 + r.x && x < 30 + r.x + r.width && y >= 40 + r.y &&
                    y < 40 + r.y + r.height)
                    return fg;
            return 0;
        }));
        xcb_free_gc(C(), gc);
    }
    // Orderings the list does not obey: BadMatch; an ordering above 3:
    // BadValue.
    uint32_t gc = Gc(Root(0));
    const xcb_rectangle_t unsorted[] = {{0, 5, 2, 2}, {0, 0, 2, 2}};
    EXPECT_EQ(ErrorOf(C(), xcb_set_clip_rectangles_checked(C(), XCB_CLIP_ORDERING_Y_SORTED, gc, 0,
                                                           0, 2, unsorted)),
              XCB_MATCH);
    const xcb_rectangle_t twoHeights[] = {{0, 0, 2, 2}, {4, 0, 2, 3}};
    EXPECT_EQ(ErrorOf(C(), xcb_set_clip_rectangles_checked(C(), XCB_CLIP_ORDERING_YX_BANDED, gc, 0,
                                                           0, 2, twoHeights)),
              XCB_MATCH);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(C(), xcb_set_clip_rectangles_checked(C(), 4, gc, 0, 0, 2, unsorted), &value),
              XCB_VALUE);
    EXPECT_EQ(value, 4u);
}

TEST_F(DrawingTest, PartlyCoveredWindowsAndGraphicsExposures)
{
    xcb_connection_t *c = C();
    // Window a (20, 20) 60x40 under window b (50, 30) 40x40.
    uint32_t a = xcb_generate_id(c), b = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, a, Root(0), 20, 20, 60, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, b, Root(0), 50, 30, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, a);
    xcb_map_window(c, b);
    uint32_t all = Gc(Root(0), XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE,
                      {0, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS});
    xcb_rectangle_t screen = {0, 0, kW, kH};
    xcb_poly_fill_rectangle(c, Root(0), all, 1, &screen);
    uint32_t gb = Gc(b, XCB_GC_FOREGROUND, {0x22});
    xcb_rectangle_t whole = {0, 0, 100, 100};
    xcb_poly_fill_rectangle(c, b, gb, 1, &whole);
    uint32_t ga = Gc(a, XCB_GC_FOREGROUND, {0x11});
    xcb_poly_fill_rectangle(c, a, ga, 1, &whole);
    auto inA = [](int x, int y) { return x >= 20 && x < 80 && y >= 20 && y < 60; };
    auto inB = [](int x, int y) { return x >= 50 && x < 90 && y >= 30 && y < 70; };
    Image fb = Framebuffer(0);
    ASSERT_TRUE(AreaIs(fb, 0, 0, kW, kH, [&](int x, int y) -> uint32_t {
        return inB(x, y) ? 0x22 : inA(x, y) ? 0x11 : 0;
    }));

    // GetImage of a: the part under b reads as 0.
    Image got = Get(a, 0, 0, 60, 40, 8);
    ASSERT_TRUE(AreaIs(got, 0, 0, 60, 40,
                       [&](int x, int y) -> uint32_t { return inB(x + 20, y + 20) ? 0 : 0x11; }));

    // The same in XYPixmap, one plane: the covered bits read as 0.
    auto *xy = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, a, 0, 0, 60, 40, 0x10), nullptr);
    ASSERT_NE(xy, nullptr);
    ASSERT_EQ(xcb_get_image_data_length(xy), 8 * 40);
    const uint8_t *bitsXY = xcb_get_image_data(xy);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 60; x++)
            ASSERT_EQ((bitsXY[y * 8 + x / 8] >> (x % 8)) & 1, inB(x + 20, y + 20) ? 0 : 1)
                << x << "," << y;
    free(xy);

    // Copying from a's obscured part to the root: GraphicsExpose for exactly
    // the area whose source is covered, translated to the destination.
    Sync();
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c))
        free(e);
    xcb_copy_area(c, a, Root(0), ga, 25, 5, 150, 120, 30, 20);
    xcb_copy_area(c, a, Root(0), ga, 0, 0, 150, 10, 20, 20);  // wholly visible
    Sync();
    std::set<std::pair<int, int>> exposed, expected;
    int noExpose = 0, lastCount = -1;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        int type = e->response_type & 0x7f;
        if (type == XCB_GRAPHICS_EXPOSURE) {
            auto *g = reinterpret_cast<xcb_graphics_exposure_event_t *>(e);
            EXPECT_EQ(g->drawable, Root(0));
            EXPECT_EQ(g->major_opcode, XCB_COPY_AREA);
            lastCount = g->count;
            for (int y = g->y; y < g->y + g->height; y++)
                for (int x = g->x; x < g->x + g->width; x++)
                    exposed.insert({x, y});
        } else if (type == XCB_NO_EXPOSURE) {
            noExpose++;
        }
        free(e);
    }
    // Source columns 30..55 and rows 10..25 of a lie under b.
    for (int y = 10; y < 25; y++)
        for (int x = 30; x < 55; x++)
            expected.insert({x - 25 + 150, y - 5 + 120});
    EXPECT_EQ(exposed, expected);
    EXPECT_EQ(lastCount, 0);
    EXPECT_EQ(noExpose, 1);
    // The visible source part arrived.
    fb = Framebuffer(0);
    ASSERT_TRUE(AreaIs(fb, 150, 120, 5, 5, [](int, int) { return 0x11u; }));
    ASSERT_TRUE(AreaIs(fb, 150, 10, 20, 20, [](int, int) { return 0x11u; }));
}

// Copies whose source box reaches past 16-bit coordinates: what lies
// opposite the missing source is exposed in full, at the last box that fits
// and the first that does not, along x and along y, from a pixmap and from
// a window.
TEST_F(DrawingTest, CopiesFromPastTheSixteenBitRangeExposeTheirWholeDestination)
{
    xcb_connection_t *c = C();
    uint32_t src = Pixmap(Root(0), 100, 100, 8), dst = Pixmap(Root(0), 800, 800, 8);
    uint32_t gc = Gc(dst);
    struct Case {
        bool fromRoot;
        int sx, sy, w, h;
        xcb_rectangle_t exposed;  // in the destination, which the copy reaches at (0, 0)
    };
    const Case cases[] = {
        {false, 32667, 0, 100, 10, {0, 0, 100, 10}}, {false, 32668, 0, 100, 10, {0, 0, 100, 10}},
        {false, 32000, 0, 768, 10, {0, 0, 768, 10}}, {false, 0, 32000, 10, 768, {0, 0, 10, 768}},
        {false, 50, 0, 32718, 10, {50, 0, 750, 10}}, {false, 0, 40, 10, 32728, {0, 60, 10, 740}},
        {true, 32000, 0, 768, 10, {0, 0, 768, 10}},  {true, 0, 32000, 10, 768, {0, 0, 10, 768}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.fromRoot ? "root" : "pixmap") << " from " << k.sx
                                        << "," << k.sy << " " << k.w << "x" << k.h);
        Sync();
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c))
            free(e);
        xcb_copy_area(c, k.fromRoot ? Root(0) : src, dst, gc, (int16_t)k.sx, (int16_t)k.sy, 0, 0,
                      (uint16_t)k.w, (uint16_t)k.h);
        Sync();
        long area = 0;
        int graphics = 0, noExpose = 0;
        while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
            int type = e->response_type & 0x7f;
            if (type == XCB_GRAPHICS_EXPOSURE) {
                auto *g = reinterpret_cast<xcb_graphics_exposure_event_t *>(e);
                graphics++;
                EXPECT_EQ(g->drawable, dst);
                EXPECT_GE(g->x, k.exposed.x);
                EXPECT_GE(g->y, k.exposed.y);
                EXPECT_LE(g->x + g->width, k.exposed.x + k.exposed.width);
                EXPECT_LE(g->y + g->height, k.exposed.y + k.exposed.height);
                area += (long)g->width * g->height;
            } else if (type == XCB_NO_EXPOSURE) {
                noExpose++;
            }
            free(e);
        }
        EXPECT_EQ(noExpose, 0);
        EXPECT_GE(graphics, 1);
        EXPECT_EQ(area, (long)k.exposed.width * k.exposed.height);
    }
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, src);
    xcb_free_pixmap(c, dst);
}

TEST_F(DrawingTest, WindowsReachingPastTheScreenEdgeAreClippedToIt)
{
    // A depth-24 window hanging over the right and bottom edges: fills,
    // images and copies touch only the pixels on the screen.
    xcb_connection_t *c = C();
    uint32_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Root(2), 200, 120, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, w);
    uint32_t gc = Gc(w, XCB_GC_FOREGROUND, {0x123456});
    xcb_rectangle_t all = {-50, -50, 300, 300};
    ASSERT_EQ(ErrorOf(c, xcb_poly_fill_rectangle_checked(c, w, gc, 1, &all)), 0);
    ASSERT_EQ(Put(w, gc, PatternImage(90, 90, 24, 9), 5, 5), 0);
    Image fb = Framebuffer(2);
    ASSERT_TRUE(AreaIs(fb, 200, 120, 40, 40, [](int x, int y) -> uint32_t {
        if (x >= 205 && y >= 125)
            return Pattern(x - 205, y - 125, 24, 9);
        return 0x123456;
    }));
    // A copy from the off-screen part: exposures for what is missing, the
    // rest arrives.
    Sync();
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c))
        free(e);
    ASSERT_EQ(ErrorOf(c, xcb_copy_area_checked(c, w, Root(2), gc, 30, 30, 10, 10, 20, 20)), 0);
    Sync();
    std::set<std::pair<int, int>> exposed;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        if ((e->response_type & 0x7f) == XCB_GRAPHICS_EXPOSURE) {
            auto *g = reinterpret_cast<xcb_graphics_exposure_event_t *>(e);
            for (int y = g->y; y < g->y + g->height; y++)
                for (int x = g->x; x < g->x + g->width; x++)
                    exposed.insert({x, y});
        }
        free(e);
    }
    // Window columns 40.. and rows 40.. are off the screen.
    std::set<std::pair<int, int>> expected;
    for (int y = 10; y < 30; y++)
        for (int x = 10; x < 30; x++)
            if (x >= 20 || y >= 20)
                expected.insert({x, y});
    EXPECT_EQ(exposed, expected);
    fb = Framebuffer(2);
    ASSERT_TRUE(AreaIs(fb, 10, 10, 10, 10,
                       [](int x, int y) { return Pattern(x - 10 + 25, y - 10 + 25, 24, 9); }));
    // GetImage of the off-screen part is refused.
    xcb_generic_error_t *err = nullptr;
    free(xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, 50, 10, ~0u),
                             &err));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_MATCH);
    free(err);
}

TEST_F(DrawingTest, BadRequestsDrawNothingAndTheClientIsStillServed)
{
    xcb_connection_t *c = C();
    uint32_t gc8 = Gc(Root(0), XCB_GC_FOREGROUND, {0x7});
    uint32_t gc16 = Gc(Root(1));
    Image before = Framebuffer(0);
    uint32_t value = 0;

    // PutImage whose data does not match its size.
    Image img = PatternImage(10, 4, 8);
    EXPECT_EQ(
        ErrorOf(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(0), gc8, 10, 4, 0, 0, 0,
                                         8, (uint32_t)img.data.size() - 4, img.data.data())),
        XCB_LENGTH);
    // A depth that does not match, a left pad on ZPixmap, an unknown format.
    EXPECT_EQ(
        ErrorOf(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(0), gc8, 10, 4, 0, 0, 0,
                                         16, (uint32_t)img.data.size(), img.data.data())),
        XCB_MATCH);
    EXPECT_EQ(ErrorOf(c,
                      xcb_put_image_checked(c, 3, Root(0), gc8, 10, 4, 0, 0, 0, 8,
                                            (uint32_t)img.data.size(), img.data.data()),
                      &value),
              XCB_VALUE);
    EXPECT_EQ(value, 3u);
    // A GC of another screen and depth.
    xcb_rectangle_t r = {0, 0, 50, 50};
    EXPECT_EQ(ErrorOf(c, xcb_poly_fill_rectangle_checked(c, Root(0), gc16, 1, &r)), XCB_MATCH);
    // CopyPlane with no plane, two planes, or one above the source depth.
    for (uint32_t plane : {0u, 3u, 0x100u}) {
        EXPECT_EQ(ErrorOf(c,
                          xcb_copy_plane_checked(c, Root(0), Root(0), gc8, 0, 0, 5, 5, 9, 9, plane),
                          &value),
                  XCB_VALUE);
        EXPECT_EQ(value, plane);
    }
    // CopyArea between depths: BadMatch with the destination id.
    uint32_t p16 = Pixmap(Root(0), 8, 8, 16);
    EXPECT_EQ(ErrorOf(c, xcb_copy_area_checked(c, p16, Root(0), gc8, 0, 0, 5, 5, 0, 0), &value),
              XCB_MATCH);
    EXPECT_EQ(value, Root(0));
    // A pixmap of a depth the screen lacks, and sizes of 0.
    uint32_t pid = xcb_generate_id(c);
    EXPECT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 7, pid, Root(0), 4, 4), &value), XCB_VALUE);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 8, pid, Root(0), 0, 4), &value), XCB_VALUE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ErrorOf(c, xcb_create_pixmap_checked(c, 8, pid, Root(0), 4, 0)), XCB_VALUE);
    // GetImage outside the drawable and in XYBitmap format.
    auto get = [&](uint8_t format, int16_t x) {
        xcb_generic_error_t *err = nullptr;
        auto *rep =
            xcb_get_image_reply(c, xcb_get_image(c, format, Root(0), x, 0, 4, 4, ~0u), &err);
        free(rep);
        int code = err ? err->error_code : 0;
        free(err);
        return code;
    };
    EXPECT_EQ(get(XCB_IMAGE_FORMAT_Z_PIXMAP, -1), XCB_MATCH);
    EXPECT_EQ(get(XCB_IMAGE_FORMAT_XY_BITMAP, 0), XCB_VALUE);
    // A GC change with a bad value and an unknown GC.
    uint32_t bad = 16;
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc8, XCB_GC_FUNCTION, &bad), &value), XCB_VALUE);
    EXPECT_EQ(value, 16u);
    EXPECT_EQ(ErrorOf(c, xcb_poly_fill_rectangle_checked(c, Root(0), 0x1fffff, 1, &r)),
              XCB_G_CONTEXT);

    Image after = Framebuffer(0);
    EXPECT_EQ(after.data, before.data);
    // Still served: a fill lands.
    ASSERT_EQ(ErrorOf(c, xcb_poly_fill_rectangle_checked(c, Root(0), gc8, 1, &r)), 0);
    EXPECT_EQ(Framebuffer(0).Get(49, 49), 7u);
}

}  // namespace
