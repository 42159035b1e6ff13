// GC and drawing requests at the protocol's edges: QueryBestSize, the
// length and value rules of the GC requests, lists that are validated
// before their length is judged, GetImage sizes, and a client of the other
// byte order drawing and reading back pixels, its malformed PutImage
// answered with Length.
#include "drawing_test.h"

#include "../setup/wire.h"

namespace {

using namespace drawtest;
using tarn::test::Bytes;
using tarn::test::ClientPrefix;
using tarn::test::ParseSetupAnswer;
using tarn::test::RawClient;
using tarn::test::WireReader;
using tarn::test::WireWriter;

TEST_F(DrawingTest, QueryBestSizeRoundsTilesAndClampsCursors)
{
    struct Case {
        uint8_t cls;
        uint16_t w, h, ww, wh;
    };
    const Case cases[] = {{XCB_QUERY_SHAPE_OF_FASTEST_TILE, 5, 3, 8, 3},
                          {XCB_QUERY_SHAPE_OF_FASTEST_TILE, 40, 7, 40, 7},
                          {XCB_QUERY_SHAPE_OF_FASTEST_STIPPLE, 17, 1, 32, 1},
                          {XCB_QUERY_SHAPE_OF_LARGEST_CURSOR, 4000, 10, kW, 10}};
    for (const Case &c : cases) {
        auto *r = xcb_query_best_size_reply(C(), xcb_query_best_size(C(), c.cls, Root(0), c.w, c.h),
                                            nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, c.ww);
        EXPECT_EQ(r->height, c.wh);
        free(r);
    }
    xcb_generic_error_t *err = nullptr;
    free(xcb_query_best_size_reply(C(), xcb_query_best_size(C(), 3, Root(0), 1, 1), &err));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_VALUE);
    EXPECT_EQ(err->resource_id, 3u);
    free(err);
}

TEST_F(DrawingTest, GCRequestRules)
{
    xcb_connection_t *c = C();
    uint32_t gc = Gc(Root(0)), value = 0;
    uint32_t gc16 = Gc(Root(1));
    // CopyGC: other depth or screen, masks above the last bit.
    EXPECT_EQ(ErrorOf(c, xcb_copy_gc_checked(c, gc, gc16, XCB_GC_FOREGROUND)), XCB_MATCH);
    uint32_t gc2 = Gc(Root(0));
    EXPECT_EQ(ErrorOf(c, xcb_copy_gc_checked(c, gc, gc2, 0x800000), &value), XCB_VALUE);
    EXPECT_EQ(value, 0x800000u);
    EXPECT_EQ(ErrorOf(c, xcb_copy_gc_checked(c, gc, gc, 0x7fffff)), 0);
    // SetDashes: no dashes, a zero dash.
    uint8_t dashes[] = {1, 0, 2};
    EXPECT_EQ(ErrorOf(c, xcb_set_dashes_checked(c, gc, 0, 0, dashes), &value), XCB_VALUE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ErrorOf(c, xcb_set_dashes_checked(c, gc, 0, 3, dashes), &value), XCB_VALUE);
    EXPECT_EQ(ErrorOf(c, xcb_set_dashes_checked(c, gc, 0, 1, dashes)), 0);
    // A tile of another depth, a stipple that is not a bitmap, a clip mask
    // of depth 8.
    uint32_t p16 = Pixmap(Root(1), 4, 4, 16), p8 = Pixmap(Root(0), 4, 4, 8);
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc, XCB_GC_TILE, &p16)), XCB_MATCH);
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc, XCB_GC_STIPPLE, &p8)), XCB_MATCH);
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc, XCB_GC_CLIP_MASK, &p8)), XCB_MATCH);
    // An unknown pixmap id names itself.
    uint32_t bogus = 0x1fffff;
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc, XCB_GC_TILE, &bogus), &value), XCB_PIXMAP);
    EXPECT_EQ(value, bogus);
    // CreateGC with an id in use, on a bad drawable.
    EXPECT_EQ(ErrorOf(c, xcb_create_gc_checked(c, gc, Root(0), 0, nullptr), &value), XCB_ID_CHOICE);
    EXPECT_EQ(ErrorOf(c, xcb_create_gc_checked(c, xcb_generate_id(c), 0x1ffff0, 0, nullptr)),
              XCB_DRAWABLE);
    // A GC whose function is set by the low byte only.
    uint32_t f = 0x106;
    EXPECT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc, XCB_GC_FUNCTION, &f)), 0);
    // FreeGC, then the id is gone.
    EXPECT_EQ(ErrorOf(c, xcb_free_gc_checked(c, gc2)), 0);
    EXPECT_EQ(ErrorOf(c, xcb_free_gc_checked(c, gc2)), XCB_G_CONTEXT);
    // A clip mask bitmap clips: fill through a 2x2 checkerboard mask.
    uint32_t mask = Pixmap(Root(0), 2, 2, 1);
    Image m(2, 2, 1);
    m.Set(0, 0, 1);
    m.Set(1, 1, 1);
    uint32_t mgc = Gc(mask);
    ASSERT_EQ(Put(mask, mgc, m, 0, 0), 0);
    uint32_t vals[] = {GXcopy, 0x44, 30, 40, mask};
    ASSERT_EQ(ErrorOf(c, xcb_change_gc_checked(c, gc,
                                               XCB_GC_FUNCTION | XCB_GC_FOREGROUND |
                                                   XCB_GC_CLIP_ORIGIN_X | XCB_GC_CLIP_ORIGIN_Y |
                                                   XCB_GC_CLIP_MASK,
                                               vals)),
              0);
    xcb_rectangle_t r = {28, 38, 6, 6};
    ASSERT_EQ(ErrorOf(c, xcb_poly_fill_rectangle_checked(c, Root(0), gc, 1, &r)), 0);
    Image fb = Framebuffer(0);
    ASSERT_TRUE(AreaIs(fb, 28, 38, 6, 6, [](int x, int y) -> uint32_t {
        return (x == 30 && y == 40) || (x == 31 && y == 41) ? 0x44 : 0;
    }));
}

TEST_F(DrawingTest, ListsAndSizesAtTheirEdges)
{
    xcb_connection_t *c = C();
    uint32_t gc = Gc(Root(0));
    uint32_t value = 0;
    // A routed operation (segments) is accepted; FillPoly with shape 3 on a
    // bad drawable: Value first.
    xcb_segment_t seg[2] = {};
    xcb_void_cookie_t ck = xcb_poly_segment_checked(c, Root(0), gc, 1, seg);
    EXPECT_EQ(ErrorOf(c, ck), 0);
    xcb_point_t pts[3] = {};
    EXPECT_EQ(ErrorOf(c, xcb_fill_poly_checked(c, 0x1ffff0, gc, 3, 0, 3, pts), &value), XCB_VALUE);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(ErrorOf(c, xcb_poly_point_checked(c, 2, Root(0), gc, 1, pts), &value), XCB_VALUE);
    EXPECT_EQ(value, 2u);
    // Routed operations with empty and short lists are accepted.
    EXPECT_EQ(ErrorOf(c, xcb_poly_line_checked(c, 0, Root(0), gc, 1, pts)), 0);
    EXPECT_EQ(ErrorOf(c, xcb_poly_point_checked(c, 0, Root(0), gc, 0, pts)), 0);
    // ClearArea with exposures 2.
    xcb_void_cookie_t clear = xcb_clear_area_checked(c, 2, Root(0), 0, 0, 1, 1);
    EXPECT_EQ(ErrorOf(c, clear, &value), XCB_VALUE);
    EXPECT_EQ(value, 2u);

    // GetImage: plane mask 0 in XYPixmap gives only the reply; width 0 too.
    for (auto [format, planes, w] : {std::tuple{XCB_IMAGE_FORMAT_XY_PIXMAP, 0u, 4},
                                     std::tuple{XCB_IMAGE_FORMAT_Z_PIXMAP, ~0u, 0}}) {
        auto *r = xcb_get_image_reply(
            c, xcb_get_image(c, (uint8_t)format, Root(0), 0, 0, (uint16_t)w, 4, planes), nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length, 0u);
        EXPECT_EQ(r->depth, 8);
        EXPECT_EQ(r->visual, screens_[0]->root_visual);
        free(r);
    }
    // A long image goes out in bands and arrives whole.
    uint32_t p = Pixmap(Root(2), 600, 100, 24);
    uint32_t pgc = Gc(p);
    Image img = PatternImage(600, 100, 24, 4);
    ASSERT_EQ(Put(p, pgc, img, 0, 0), 0);
    Image back = Get(p, 0, 0, 600, 100, 24);
    EXPECT_EQ(back.data, img.data);
    // An unmapped window cannot be read.
    uint32_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Root(0), 0, 0, 5, 5, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_generic_error_t *err = nullptr;
    free(xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, 1, 1, ~0u),
                             &err));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_MATCH);
    free(err);
}

// Requests of a most-significant-byte-first client: the fixed fields and
// rectangles are swapped by the server, image data is not.
TEST_F(DrawingTest, ByteSwappedClientDrawsAndReadsBack)
{
    RawClient raw(server_.display());
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(ClientPrefix('B')));
    auto answer = raw.readSetupAnswer(true);
    ASSERT_TRUE(answer);
    auto setup = ParseSetupAnswer(*answer, true);
    ASSERT_TRUE(setup && setup->success == 1);
    uint32_t root = setup->roots[1].window;  // depth 16
    uint32_t gcid = setup->ridBase | 1;

    WireWriter w(true);
    // CreateGC with a foreground, PolyFillRectangle of two rectangles.
    w.u8(XCB_CREATE_GC).u8(0).u16(5).u32(gcid).u32(root).u32(XCB_GC_FOREGROUND).u32(0xa5c3);
    w.u8(XCB_POLY_FILL_RECTANGLE).u8(0).u16(7).u32(root).u32(gcid);
    w.u16(2).u16(3).u16(4).u16(2).u16(100).u16(100).u16(1).u16(1);
    // PutImage of 2x1 at (20, 20): data as the server's image format says.
    w.u8(XCB_PUT_IMAGE).u8(XCB_IMAGE_FORMAT_Z_PIXMAP).u16(7).u32(root).u32(gcid);
    w.u16(2).u16(1).u16(20).u16(20).u8(0).u8(16).u16(0);
    w.u8(0x34).u8(0x12).u8(0x78).u8(0x56);
    // GetImage of (2, 3) 4x2.
    w.u8(XCB_GET_IMAGE).u8(XCB_IMAGE_FORMAT_Z_PIXMAP).u16(5).u32(root);
    w.u16(2).u16(3).u16(4).u16(2).u32(0xffffffff);
    ASSERT_TRUE(raw.send(w.take()));
    Bytes reply;
    ASSERT_TRUE(raw.read(32, reply));
    WireReader r(reply, true);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u8(), 16);
    r.u16();
    uint32_t length = r.u32();
    ASSERT_EQ(length, 4u);  // 8 bytes a row, 2 rows
    Bytes data;
    ASSERT_TRUE(raw.read(length * 4, data));
    for (int i = 0; i < 16; i += 2) {
        int x = (i % 8) / 2, y = i / 8;
        uint16_t want = (x < 4 && y < 2) ? 0xa5c3 : 0;
        EXPECT_EQ(data[(size_t)i] | data[(size_t)i + 1] << 8, want) << i;
    }
    Image fb = Framebuffer(1);
    EXPECT_EQ(fb.Get(100, 100), 0xa5c3u);
    EXPECT_EQ(fb.Get(20, 20), 0x1234u);
    EXPECT_EQ(fb.Get(21, 20), 0x5678u);

    // A PutImage one word short and segments of 12 bytes: Length each, then
    // the next request is served.
    WireWriter bad(true);
    bad.u8(XCB_PUT_IMAGE).u8(XCB_IMAGE_FORMAT_Z_PIXMAP).u16(6).u32(root).u32(gcid);
    bad.u16(2).u16(1).u16(20).u16(20).u8(0).u8(16).u16(0);
    bad.u8(XCB_POLY_SEGMENT).u8(0).u16(6).u32(root).u32(gcid).u32(0).u32(0).u32(0);
    // ChangeGC with a bit above the last: with its value BadValue (the mask
    // reported), without it BadLength.
    bad.u8(XCB_CHANGE_GC).u8(0).u16(4).u32(gcid).u32(1u << 23).u32(0);
    bad.u8(XCB_CHANGE_GC).u8(0).u16(3).u32(gcid).u32(1u << 23);
    bad.u8(XCB_GET_INPUT_FOCUS).u8(0).u16(1);
    ASSERT_TRUE(raw.send(bad.take()));
    const std::pair<uint8_t, uint8_t> errors[] = {{XCB_PUT_IMAGE, XCB_LENGTH},
                                                  {XCB_POLY_SEGMENT, XCB_LENGTH},
                                                  {XCB_CHANGE_GC, XCB_VALUE},
                                                  {XCB_CHANGE_GC, XCB_LENGTH}};
    for (auto [major, code] : errors) {
        Bytes err;
        ASSERT_TRUE(raw.read(32, err));
        EXPECT_EQ(err[0], 0);
        EXPECT_EQ(err[1], code);
        EXPECT_EQ(err[10], major);
        if (code == XCB_VALUE) {
            WireReader er(err, true, 4);
            EXPECT_EQ(er.u32(), 1u << 23);
        }
    }
    Bytes focus;
    ASSERT_TRUE(raw.read(32, focus));
    EXPECT_EQ(focus[0], 1);
}

}  // namespace
