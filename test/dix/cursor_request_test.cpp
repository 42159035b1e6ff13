// The cursor requests through the real server: glyph cursors from the
// cursor font and bitmap cursors from pixmaps are created, recoloured and
// freed; a cursor outlives the font it came from and the FreeCursor of a
// window that still shows it; and the requests' errors with their values.
// The server runs under the sanitizers, so a cursor or font freed too early
// ends it and fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::Xcb;

class CursorRequestTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "64x48x16"}));
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
        font_ = xcb_generate_id(c());
        ASSERT_EQ(ErrorOf(c(), xcb_open_font_checked(c(), font_, 6, "cursor")), 0);
    }
    xcb_connection_t *c() { return c_.get(); }

    int Glyph(uint32_t cid, uint32_t src, uint16_t srcChar, uint32_t mask, uint16_t maskChar,
              uint32_t *value = nullptr)
    {
        return ErrorOf(c(),
                       xcb_create_glyph_cursor_checked(c(), cid, src, mask, srcChar, maskChar, 0, 0,
                                                       0, 0xffff, 0xffff, 0xffff),
                       value);
    }
    int Bitmap(uint32_t cid, uint32_t src, uint32_t mask, uint16_t x, uint16_t y,
               uint32_t *value = nullptr)
    {
        return ErrorOf(
            c(), xcb_create_cursor_checked(c(), cid, src, mask, 0xffff, 0, 0, 0, 0, 0xffff, x, y),
            value);
    }
    int Recolor(uint32_t cid, uint32_t *value = nullptr)
    {
        return ErrorOf(c(), xcb_recolor_cursor_checked(c(), cid, 1, 2, 3, 4, 5, 6), value);
    }
    int Free(uint32_t cid, uint32_t *value = nullptr)
    {
        return ErrorOf(c(), xcb_free_cursor_checked(c(), cid), value);
    }
    uint32_t Pixmap(int depth, uint16_t w, uint16_t h)
    {
        uint32_t pid = xcb_generate_id(c());
        EXPECT_EQ(
            ErrorOf(c(), xcb_create_pixmap_checked(c(), (uint8_t)depth, pid, screen_->root, w, h)),
            0);
        return pid;
    }

    TarnServer server_;
    Xcb c_;
    const xcb_screen_t *screen_ = nullptr;
    uint32_t font_ = 0;
};

TEST_F(CursorRequestTest, GlyphCursorsLiveOnWithoutTheirFont)
{
    // XC_X_cursor (0) with its mask (1), twice: the second shares the image.
    uint32_t a = xcb_generate_id(c()), b = xcb_generate_id(c());
    ASSERT_EQ(Glyph(a, font_, 0, font_, 1), 0);
    ASSERT_EQ(Glyph(b, font_, 0, font_, 1), 0);
    // No mask font: an all-ones mask.
    uint32_t d = xcb_generate_id(c());
    ASSERT_EQ(Glyph(d, font_, 68, XCB_NONE, 0), 0);
    EXPECT_EQ(Recolor(a), 0);

    // A window shows b; the client's FreeCursor only drops its reference.
    xcb_window_t w = xcb_generate_id(c());
    ASSERT_EQ(ErrorOf(c(), xcb_create_window_checked(c(), XCB_COPY_FROM_PARENT, w, screen_->root, 0,
                                                     0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                     XCB_COPY_FROM_PARENT, XCB_CW_CURSOR, &b)),
              0);
    EXPECT_EQ(Free(b), 0);

    // The font goes; the cursors made from it stay usable.
    EXPECT_EQ(ErrorOf(c(), xcb_close_font_checked(c(), font_)), 0);
    EXPECT_EQ(Recolor(a), 0);
    EXPECT_EQ(Recolor(d), 0);
    EXPECT_EQ(Free(a), 0);
    EXPECT_EQ(ErrorOf(c(), xcb_destroy_window_checked(c(), w)), 0);
    EXPECT_EQ(Free(d), 0);
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
    EXPECT_TRUE(server_.running());
}

TEST_F(CursorRequestTest, GlyphCursorErrors)
{
    uint32_t value = 0;
    uint32_t cid = xcb_generate_id(c());
    uint32_t missing = font_ + 1;
    EXPECT_EQ(Glyph(cid, missing, 0, font_, 1, &value), XCB_FONT);
    EXPECT_EQ(value, missing);
    EXPECT_EQ(Glyph(cid, font_, 0, missing, 1, &value), XCB_FONT);
    EXPECT_EQ(value, missing);
    // Characters the cursor font does not have.
    EXPECT_EQ(Glyph(cid, font_, 0x300, font_, 1, &value), XCB_VALUE);
    EXPECT_EQ(value, 0x300u);
    EXPECT_EQ(Glyph(cid, font_, 0, font_, 0x301, &value), XCB_VALUE);
    EXPECT_EQ(value, 0x301u);
    uint32_t foreign = (7u << 21) | 9;
    EXPECT_EQ(Glyph(foreign, font_, 0, font_, 1, &value), XCB_ID_CHOICE);
    EXPECT_EQ(value, foreign);

    EXPECT_EQ(Free(cid, &value), XCB_CURSOR);
    EXPECT_EQ(value, cid);
    EXPECT_EQ(Recolor(cid, &value), XCB_CURSOR);
    EXPECT_EQ(value, cid);
    ASSERT_EQ(Glyph(cid, font_, 2, font_, 3), 0);
    EXPECT_EQ(Glyph(cid, font_, 2, font_, 3, &value), XCB_ID_CHOICE);
    EXPECT_EQ(Free(cid), 0);
    EXPECT_EQ(Free(cid), XCB_CURSOR);
}

TEST_F(CursorRequestTest, BitmapCursorsAndTheirChecks)
{
    uint32_t src = Pixmap(1, 16, 8), mask = Pixmap(1, 16, 8);
    uint32_t other = Pixmap(1, 8, 8), deep = Pixmap(16, 16, 8);
    // Some bits in the source through PutImage.
    uint32_t gc = xcb_generate_id(c());
    ASSERT_EQ(ErrorOf(c(), xcb_create_gc_checked(c(), gc, src, 0, nullptr)), 0);
    std::vector<uint8_t> bits(4 * 8, 0x5a);
    xcb_put_image(c(), XCB_IMAGE_FORMAT_XY_BITMAP, src, gc, 16, 8, 0, 0, 0, 1,
                  (uint32_t)bits.size(), bits.data());

    uint32_t value = 0;
    uint32_t cid = xcb_generate_id(c());
    // The hot spot may sit on the right and bottom edges, not beyond.
    EXPECT_EQ(Bitmap(cid, src, mask, 17, 0), XCB_MATCH);
    EXPECT_EQ(Bitmap(cid, src, mask, 0, 9), XCB_MATCH);
    ASSERT_EQ(Bitmap(cid, src, mask, 16, 8), 0);
    EXPECT_EQ(Recolor(cid), 0);
    EXPECT_EQ(Free(cid), 0);
    // No mask: all ones.
    ASSERT_EQ(Bitmap(cid, src, XCB_NONE, 3, 3), 0);
    EXPECT_EQ(Free(cid), 0);

    EXPECT_EQ(Bitmap(cid, src, other, 0, 0), XCB_MATCH);  // mask of another size
    EXPECT_EQ(Bitmap(cid, deep, XCB_NONE, 0, 0), XCB_MATCH);
    EXPECT_EQ(Bitmap(cid, src, deep, 0, 0), XCB_MATCH);
    EXPECT_EQ(Bitmap(cid, screen_->root, XCB_NONE, 0, 0, &value), XCB_PIXMAP);
    EXPECT_EQ(value, screen_->root);
    EXPECT_EQ(Bitmap(cid, src, src + 100, 0, 0, &value), XCB_PIXMAP);
    EXPECT_EQ(value, src + 100);

    // The pixmaps may go before the cursor.
    ASSERT_EQ(Bitmap(cid, src, mask, 1, 1), 0);
    xcb_free_pixmap(c(), src);
    xcb_free_pixmap(c(), mask);
    EXPECT_EQ(Recolor(cid), 0);
    EXPECT_EQ(Free(cid), 0);
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
}

// Random characters of the cursor font, of "fixed" and of no mask font:
// each cursor is made or refused with BadValue, and the server keeps serving.
TEST_F(CursorRequestTest, RandomGlyphCharacters)
{
    uint32_t fixed = xcb_generate_id(c());
    ASSERT_EQ(ErrorOf(c(), xcb_open_font_checked(c(), fixed, 5, "fixed")), 0);
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int made = 0;
    for (int i = 0; i < 300; i++) {
        uint32_t fonts[3] = {font_, fixed, XCB_NONE};
        uint32_t src = fonts[next() % 2], mask = fonts[next() % 3];
        auto ch = [&] { return (uint16_t)(next() % 4 == 0 ? next() : next() % 260); };
        uint32_t cid = xcb_generate_id(c());
        int err = Glyph(cid, src, ch(), mask, ch());
        ASSERT_TRUE(err == 0 || err == XCB_VALUE) << i;
        if (err == 0) {
            made++;
            if (next() % 2) {
                EXPECT_EQ(Recolor(cid), 0);
            }
            if (next() % 3) {
                EXPECT_EQ(Free(cid), 0);
            }
        }
    }
    EXPECT_GT(made, 50);
    EXPECT_EQ(ErrorOf(c(), xcb_close_font_checked(c(), fixed)), 0);
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
}

}  // namespace
