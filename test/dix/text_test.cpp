// Core text through the real server at every pixel size: ImageText and
// PolyText in "fixed" read back from the framebuffer file and compared with
// an image drawn in the test from the font file's own glyph bitmaps, font
// changes inside PolyText items, a bad font change, truncated items, the
// signed x delta, GXxor, clipping, and the 16-bit forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "pcf.h"
#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::PcfFont;
using tarn::test::PcfGlyph;
using tarn::test::TarnServer;
using tarn::test::Xcb;

const char *const kFixedFile = "/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz";
const char *const kFixedName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";
const char *const kSmallFile = "/usr/share/fonts/X11/misc/5x7-ISO8859-1.pcf.gz";
const char *const kSmallName = "-misc-fixed-medium-r-normal--7-70-75-75-c-50-iso8859-1";

constexpr int kWidth = 160, kHeight = 48;

// The expected screen, drawn here from the font files.
struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)kWidth * kHeight);
    uint32_t &at(int x, int y) { return px[(size_t)y * kWidth + (size_t)x]; }
    bool inside(int x, int y) const { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

    // Returns x after the string; clip limits the pixels written.
    int Glyphs(const PcfFont &font, int x, int y, const std::string &s, uint32_t fg,
               bool xorMode = false, int clipX2 = kWidth)
    {
        for (unsigned char ch : s) {
            const PcfGlyph *g = font.Glyph(ch);
            if (!g)
                continue;
            for (int r = 0; r < g->ascent + g->descent; r++) {
                for (int c = 0; c < g->rsb - g->lsb; c++) {
                    int px_ = x + g->lsb + c, py = y - g->ascent + r;
                    if (g->at(c, r) && inside(px_, py) && px_ < clipX2)
                        at(px_, py) = xorMode ? at(px_, py) ^ fg : fg;
                }
            }
            x += g->width;
        }
        return x;
    }

    void Box(int x1, int y1, int x2, int y2, uint32_t v)
    {
        for (int y = y1; y < y2; y++)
            for (int x = x1; x < x2; x++)
                if (inside(x, y))
                    at(x, y) = v;
    }
};

uint32_t be32(const std::string &s, size_t off)
{
    auto b = [&](size_t i) { return (uint32_t)(uint8_t)s[off + i]; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct Colours {
    uint32_t back, fg, bg;
};

class TextTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        auto fixed = PcfFont::Load(kFixedFile);
        auto small = PcfFont::Load(kSmallFile);
        if (!fixed || !small)
            GTEST_SKIP() << "the misc fonts are not installed";
        fixed_ = *fixed;
        small_ = *small;
        char tmpl[] = "/tmp/tarn-text-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-fbdir", dir_, "-screen", "0",
                                        std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                            "x" + std::to_string(GetParam())}))
            << server_.stderrText();
        c_.reset(server_.connect());
        ASSERT_TRUE(c_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c())).data->root;
        switch (GetParam()) {
        case 8:
            colours_ = {0x77, 0x5a, 0x21};
            break;
        case 16:
            colours_ = {0x1234, 0xf81f, 0x07e0};
            break;
        default:
            colours_ = {0x123456, 0xff8040, 0x0080ff};
            break;
        }
        fid_ = Open(kFixedName);
        // The whole root in the background colour, then the expected image
        // starts the same.
        uint32_t gc = Gc(colours_.back, colours_.back);
        xcb_rectangle_t all = {0, 0, kWidth, kHeight};
        xcb_poly_fill_rectangle(c(), root_, gc, 1, &all);
        xcb_free_gc(c(), gc);
        for (uint32_t &p : want_.px)
            p = colours_.back;
    }
    void TearDown() override
    {
        c_.reset();
        server_.stop();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    xcb_connection_t *c() { return c_.get(); }

    uint32_t Open(const char *name)
    {
        uint32_t fid = xcb_generate_id(c());
        EXPECT_EQ(ErrorOf(c(), xcb_open_font_checked(c(), fid, (uint16_t)strlen(name), name)), 0)
            << name;
        return fid;
    }

    uint32_t Gc(uint32_t fg, uint32_t bg, uint32_t function = XCB_GX_COPY)
    {
        uint32_t gc = xcb_generate_id(c());
        uint32_t values[] = {function, fg, bg, fid_};
        EXPECT_EQ(ErrorOf(c(), xcb_create_gc_checked(c(), gc, root_,
                                                     XCB_GC_FUNCTION | XCB_GC_FOREGROUND |
                                                         XCB_GC_BACKGROUND | XCB_GC_FONT,
                                                     values)),
                  0);
        return gc;
    }

    // Font ascent and descent as QueryFont reports them.
    std::pair<int, int> Extent(uint32_t fid)
    {
        auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
        EXPECT_NE(q, nullptr);
        std::pair<int, int> r =
            q ? std::pair<int, int>{q->font_ascent, q->font_descent} : std::pair<int, int>{0, 0};
        free(q);
        return r;
    }

    // Puts one BDF font, named xlfd, in a new font folder sub of the test's
    // folder, and sets the font path to that folder and the built-ins.
    void UseFontFolder(const std::string &sub, const std::string &file, const std::string &bdf,
                       const std::string &xlfd)
    {
        std::string fontDir = dir_ + "/" + sub;
        std::filesystem::create_directory(fontDir);
        FILE *f = fopen((fontDir + "/" + file).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(bdf.c_str(), f);
        fclose(f);
        f = fopen((fontDir + "/fonts.dir").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "1\n%s %s\n", file.c_str(), xlfd.c_str());
        fclose(f);
        std::vector<uint8_t> path = {XCB_SET_FONT_PATH, 0, 0, 0, 2, 0, 0, 0};
        for (const std::string &dir : {fontDir, std::string("built-ins")}) {
            path.push_back((uint8_t)dir.size());
            path.insert(path.end(), dir.begin(), dir.end());
        }
        path.resize((path.size() + 3) / 4 * 4);
        path[2] = (uint8_t)(path.size() / 4);
        ASSERT_EQ(Raw(path), 0);
    }

    // A request of raw bytes (length already set); the error code, 0 for none.
    int Raw(std::vector<uint8_t> bytes, uint32_t *value = nullptr)
    {
        xcb_protocol_request_t req = {1, nullptr, bytes[0], 1};
        iovec iov[3];
        iov[2] = {bytes.data(), bytes.size()};
        xcb_void_cookie_t ck = {
            xcb_send_request(c(), XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, iov + 2, &req)};
        return ErrorOf(c(), ck, value);
    }

    static void Put16(std::vector<uint8_t> &b, uint32_t v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    }
    static void Put32(std::vector<uint8_t> &b, uint32_t v)
    {
        Put16(b, v & 0xffff);
        Put16(b, v >> 16);
    }

    // A PolyText8 request over raw items (padded here; length set here).
    std::vector<uint8_t> PolyText8(uint32_t gc, int x, int y, std::vector<uint8_t> items)
    {
        std::vector<uint8_t> b = {XCB_POLY_TEXT_8, 0, 0, 0};
        Put32(b, root_);
        Put32(b, gc);
        Put16(b, (uint16_t)x);
        Put16(b, (uint16_t)y);
        b.insert(b.end(), items.begin(), items.end());
        b.resize((b.size() + 3) / 4 * 4);
        b[2] = (uint8_t)(b.size() / 4);
        b[3] = (uint8_t)(b.size() / 4 >> 8);
        return b;
    }

    static std::vector<uint8_t> Text(int delta, const std::string &s)
    {
        std::vector<uint8_t> b(2 + s.size());
        b[0] = (uint8_t)s.size();
        b[1] = (uint8_t)(int8_t)delta;
        for (size_t k = 0; k < s.size(); k++)
            b[2 + k] = (uint8_t)s[k];
        return b;
    }
    static std::vector<uint8_t> FontChange(uint32_t fid)
    {
        return {255, (uint8_t)(fid >> 24), (uint8_t)(fid >> 16), (uint8_t)(fid >> 8), (uint8_t)fid};
    }

    // The screen as the framebuffer file holds it, once the server has
    // handled everything sent so far.
    std::vector<uint32_t> Screen()
    {
        free(xcb_get_font_path_reply(c(), xcb_get_font_path(c()), nullptr));
        std::string img = tarn::test::readFile(dir_ + "/Tarn_screen0");
        std::vector<uint32_t> out((size_t)kWidth * kHeight);
        if (img.size() < 100)
            return out;
        size_t off = be32(img, 0) + 12 * (size_t)be32(img, 76);
        size_t line = be32(img, 48);
        int bpp = (int)be32(img, 44);
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                size_t at = off + (size_t)y * line + (size_t)x * (size_t)bpp / 8;
                uint32_t v = 0;
                for (int k = bpp / 8 - 1; k >= 0; k--)
                    v = v << 8 | (uint8_t)img[at + (size_t)k];
                out[(size_t)y * kWidth + (size_t)x] = v;
            }
        }
        return out;
    }

    void ExpectScreen(const char *what)
    {
        std::vector<uint32_t> got = Screen();
        int bad = 0;
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                uint32_t g = got[(size_t)y * kWidth + (size_t)x], w = want_.at(x, y);
                if (g != w && bad++ < 5)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is 0x" << std::hex
                                  << g << ", expected 0x" << w;
            }
        }
        EXPECT_EQ(bad, 0) << what << ": pixels that differ";
    }

    PcfFont fixed_, small_;
    std::string dir_;
    TarnServer server_;
    Xcb c_;
    xcb_window_t root_ = 0;
    uint32_t fid_ = 0;
    Colours colours_{};
    Canvas want_;
};

TEST_P(TextTest, ImageText8HelloIsTheGlyphBits)
{
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    xcb_image_text_8(c(), 5, root_, gc, 10, 20, "Hello");
    auto [ascent, descent] = Extent(fid_);
    // The background box spans the advances and the font's ascent and
    // descent; the glyphs go on top.
    int end = 10;
    for (char ch : std::string("Hello"))
        end += fixed_.Glyph((unsigned char)ch)->width;
    want_.Box(10, 20 - ascent, end, 20 + descent, colours_.bg);
    want_.Glyphs(fixed_, 10, 20, "Hello", colours_.fg);
    ExpectScreen("ImageText8");

    // The 16-bit form of the same string, further down, draws the same.
    xcb_char2b_t chars[5];
    for (int i = 0; i < 5; i++)
        chars[i] = {0, (uint8_t) "Hello"[i]};
    xcb_image_text_16(c(), 5, root_, gc, 10, 40, chars);
    want_.Box(10, 40 - ascent, end, 40 + descent, colours_.bg);
    want_.Glyphs(fixed_, 10, 40, "Hello", colours_.fg);
    ExpectScreen("ImageText16");
}

TEST_P(TextTest, PolyTextItemsAndFontChanges)
{
    uint32_t small = Open(kSmallName);
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    // "Hi" in fixed, then 5x7 with a delta of -1 for "there", then fixed
    // again for "!": only glyph pixels change.
    std::vector<uint8_t> items = Text(0, "Hi");
    for (uint8_t b : FontChange(small))
        items.push_back(b);
    for (uint8_t b : Text(-1, "there"))
        items.push_back(b);
    for (uint8_t b : FontChange(fid_))
        items.push_back(b);
    for (uint8_t b : Text(3, "!"))
        items.push_back(b);
    EXPECT_EQ(Raw(PolyText8(gc, 5, 15, items)), 0);
    int x = want_.Glyphs(fixed_, 5, 15, "Hi", colours_.fg);
    x = want_.Glyphs(small_, x - 1, 15, "there", colours_.fg);
    want_.Glyphs(fixed_, x + 3, 15, "!", colours_.fg);
    ExpectScreen("PolyText8");

    // The same through PolyText16 with two-byte characters.
    xcb_change_gc(c(), gc, XCB_GC_FONT, &fid_);
    std::vector<uint8_t> req = {XCB_POLY_TEXT_16, 0, 0, 0};
    Put32(req, root_);
    Put32(req, gc);
    Put16(req, 5);
    Put16(req, 35);
    req.push_back(2);
    req.push_back(0);
    for (char ch : std::string("Hi")) {
        req.push_back(0);
        req.push_back((uint8_t)ch);
    }
    req.resize((req.size() + 3) / 4 * 4);
    req[2] = (uint8_t)(req.size() / 4);
    EXPECT_EQ(Raw(req), 0);
    want_.Glyphs(fixed_, 5, 35, "Hi", colours_.fg);
    ExpectScreen("PolyText16");
}

TEST_P(TextTest, BadFontChangeStopsAfterWhatWasDrawn)
{
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    std::vector<uint8_t> items = Text(0, "Ab");
    for (uint8_t b : FontChange(fid_ + 77))
        items.push_back(b);
    for (uint8_t b : Text(0, "cd"))
        items.push_back(b);
    uint32_t value = 1;
    EXPECT_EQ(Raw(PolyText8(gc, 20, 25, items), &value), XCB_FONT);
    EXPECT_EQ(value, 0u);
    want_.Glyphs(fixed_, 20, 25, "Ab", colours_.fg);
    ExpectScreen("bad font change");

    // An element whose characters run past the request: Length, and
    // nothing of it drawn.
    std::vector<uint8_t> truncated = PolyText8(gc, 20, 40, {9, 0, 'x', 'y'});
    EXPECT_EQ(Raw(truncated), XCB_LENGTH);
    // A font change cut short is Length too.
    EXPECT_EQ(Raw(PolyText8(gc, 20, 40, {255, 0, 0})), XCB_LENGTH);
    // One or two stray pad bytes are no item.
    EXPECT_EQ(Raw(PolyText8(gc, 20, 40, {1, 0, 'q', 0, 0})), 0);
    want_.Glyphs(fixed_, 20, 40, "q", colours_.fg);
    ExpectScreen("truncated items");
}

TEST_P(TextTest, XorAndClippedGlyphs)
{
    uint32_t gc = Gc(colours_.fg, colours_.bg, XCB_GX_XOR);
    std::vector<uint8_t> xo = Text(0, "XoR!");
    xcb_poly_text_8(c(), root_, gc, 30, 18, (uint32_t)xo.size(), xo.data());
    want_.Glyphs(fixed_, 30, 18, "XoR!", colours_.fg, true);
    ExpectScreen("GXxor");
    // Drawn twice, xor gives the background back.
    xcb_poly_text_8(c(), root_, gc, 30, 18, (uint32_t)xo.size(), xo.data());
    want_.Glyphs(fixed_, 30, 18, "XoR!", colours_.fg, true);
    ExpectScreen("GXxor");

    // A clip that cuts through the second glyph: only the visible part
    // changes.
    uint32_t copy = Gc(colours_.fg, colours_.bg);
    xcb_rectangle_t clip = {0, 0, 70, kHeight};
    xcb_set_clip_rectangles(c(), XCB_CLIP_ORDERING_UNSORTED, copy, 0, 0, 1, &clip);
    std::vector<uint8_t> mwm = Text(0, "MWM");
    xcb_poly_text_8(c(), root_, copy, 62, 36, (uint32_t)mwm.size(), mwm.data());
    want_.Glyphs(fixed_, 62, 36, "MWM", colours_.fg, false, 70);
    xcb_image_text_8(c(), 3, root_, copy, 62, 20, "MWM");
    auto [ascent, descent] = Extent(fid_);
    want_.Box(62, 20 - ascent, 70, 20 + descent, colours_.bg);
    want_.Glyphs(fixed_, 62, 20, "MWM", colours_.fg, false, 70);
    ExpectScreen("clipped");
}

TEST_P(TextTest, PlaneMaskAndOneBitPixmaps)
{
    // Under a plane mask the glyph writers step aside: only the planes of
    // the mask change, box and glyphs alike.
    uint32_t pm = GetParam() == 8 ? 0x0f : GetParam() == 16 ? 0x00ff : 0x00ff00;
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    xcb_change_gc(c(), gc, XCB_GC_PLANE_MASK, &pm);
    xcb_image_text_8(c(), 2, root_, gc, 40, 30, "Hi");
    auto [ascent, descent] = Extent(fid_);
    Canvas full = want_;
    int end = 40 + 2 * fixed_.Glyph('H')->width;
    full.Box(40, 30 - ascent, end, 30 + descent, colours_.bg);
    full.Glyphs(fixed_, 40, 30, "Hi", colours_.fg);
    for (size_t i = 0; i < want_.px.size(); i++)
        want_.px[i] = (want_.px[i] & ~pm) | (full.px[i] & pm);
    ExpectScreen("plane mask");

    // A one-bit pixmap, all ones: ImageText with foreground 1 and
    // background 0 leaves exactly the glyph bits set inside the box.
    uint32_t pix = xcb_generate_id(c());
    ASSERT_EQ(ErrorOf(c(), xcb_create_pixmap_checked(c(), 1, pix, root_, 64, 16)), 0);
    uint32_t one = xcb_generate_id(c());
    uint32_t vals[] = {1, 0, fid_};
    ASSERT_EQ(
        ErrorOf(c(), xcb_create_gc_checked(
                         c(), one, pix, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, vals)),
        0);
    xcb_rectangle_t all = {0, 0, 64, 16};
    xcb_poly_fill_rectangle(c(), pix, one, 1, &all);
    xcb_image_text_8(c(), 5, pix, one, 3, 12, "Hello");
    auto *img = xcb_get_image_reply(
        c(), xcb_get_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, pix, 0, 0, 64, 16, 1), nullptr);
    ASSERT_NE(img, nullptr);
    const uint8_t *data = xcb_get_image_data(img);
    ASSERT_EQ(xcb_get_image_data_length(img), 8 * 16);
    int x = 3;
    std::vector<int> expect(64 * 16, 1);
    int boxEnd = 3;
    for (char ch : std::string("Hello"))
        boxEnd += fixed_.Glyph((unsigned char)ch)->width;
    for (int yy = 12 - ascent; yy < 12 + descent; yy++)
        for (int xx = 3; xx < boxEnd; xx++)
            expect[(size_t)yy * 64 + (size_t)xx] = 0;
    for (char ch : std::string("Hello")) {
        const PcfGlyph *g = fixed_.Glyph((unsigned char)ch);
        for (int r = 0; r < g->ascent + g->descent; r++)
            for (int cc = 0; cc < g->rsb - g->lsb; cc++)
                if (g->at(cc, r))
                    expect[(size_t)(12 - g->ascent + r) * 64 + (size_t)(x + g->lsb + cc)] = 1;
        x += g->width;
    }
    int bad = 0;
    for (int yy = 0; yy < 16; yy++)
        for (int xx = 0; xx < 64; xx++)
            bad +=
                ((data[yy * 8 + xx / 8] >> (xx % 8)) & 1) != expect[(size_t)yy * 64 + (size_t)xx];
    EXPECT_EQ(bad, 0);
    free(img);
}

// A font of the test's own whose one glyph is 40 pixels wide: wider than a
// stipple word, so the blits take their generic paths.
TEST_P(TextTest, GlyphsWiderThanAWord)
{
    const char *rows[4] = {"F0F0F0F0F0", "0F0F0F0F0F", "FFFFFFFFFF", "8000000001"};
    std::string bdf =
        "STARTFONT 2.1\nFONT -test-wide-medium-r-normal--4-40-75-75-c-420-iso8859-1\n"
        "SIZE 4 75 75\nFONTBOUNDINGBOX 40 4 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 4\n"
        "FONT_DESCENT 0\nENDPROPERTIES\nCHARS 2\nSTARTCHAR W\nENCODING 87\nSWIDTH 1000 0\n"
        "DWIDTH 42 0\nBBX 40 4 0 0\nBITMAP\n";
    for (const char *r : rows)
        bdf += std::string(r) + "\n";
    // 'L' advances to the left: 6 pixels back, its ink the 4 pixels left of
    // its origin.
    bdf += "ENDCHAR\nSTARTCHAR L\nENCODING 76\nSWIDTH -1000 0\nDWIDTH -6 0\nBBX 4 4 -5 0\n"
           "BITMAP\nF0\nF0\nF0\nF0\nENDCHAR\nENDFONT\n";
    ASSERT_NO_FATAL_FAILURE(UseFontFolder("fonts", "wide.bdf", bdf,
                                          "-test-wide-medium-r-normal--4-40-75-75-c-420-iso8859-1"));
    uint32_t wide = Open("-test-wide-medium-r-normal--4-40-75-75-c-420-iso8859-1");

    auto draw = [&](int x0, int y0, uint32_t fg) {
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 40; c++) {
                int nibble = std::stoi(std::string(1, rows[r][c / 4]), nullptr, 16);
                if ((nibble >> (3 - c % 4)) & 1)
                    want_.at(x0 + c, y0 - 4 + r) = fg;
            }
    };
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    xcb_change_gc(c(), gc, XCB_GC_FONT, &wide);
    xcb_image_text_8(c(), 2, root_, gc, 3, 8, "WW");
    want_.Box(3, 4, 3 + 84, 8, colours_.bg);
    draw(3, 8, colours_.fg);
    draw(45, 8, colours_.fg);
    std::vector<uint8_t> w = Text(0, "W");
    xcb_poly_text_8(c(), root_, gc, 7, 30, (uint32_t)w.size(), w.data());
    draw(7, 30, colours_.fg);
    ExpectScreen("wide glyphs");

    // A string that runs right to left: the box lies left of the start.
    xcb_image_text_8(c(), 2, root_, gc, 100, 40, "LL");
    want_.Box(100 - 12, 36, 100, 40, colours_.bg);
    want_.Box(100 - 5, 36, 100 - 1, 40, colours_.fg);
    want_.Box(100 - 6 - 5, 36, 100 - 6 - 1, 40, colours_.fg);
    ExpectScreen("right to left");
}

// PolyText whose pen runs past the range of an int: a font of the test's own
// whose glyphs advance 32767 pixels right ('R') or left ('L'), each inked at
// its origin only. 131076 advances of 32767 are 4 short of 2^32, so a pen
// kept in 32 bits would bring glyph 131076 back on screen 4 pixels left of
// the first; and a pen that runs out and back must land where it started.
TEST_P(TextTest, PenPositionsPastTheRangeOfAnIntAreExact)
{
    const char *name = "-test-far-medium-r-normal--1-10-75-75-c-10-iso8859-1";
    std::string bdf = std::string("STARTFONT 2.1\nFONT ") + name +
                      "\nSIZE 1 75 75\nFONTBOUNDINGBOX 1 1 0 0\nSTARTPROPERTIES 2\n"
                      "FONT_ASCENT 1\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 2\n";
    for (auto [ch, dwidth] : {std::pair{'R', 32767}, std::pair{'L', -32767}})
        bdf += std::string("STARTCHAR ") + ch + "\nENCODING " + std::to_string((int)ch) +
               "\nSWIDTH 1000 0\nDWIDTH " + std::to_string(dwidth) +
               " 0\nBBX 1 1 0 0\nBITMAP\n80\nENDCHAR\n";
    bdf += "ENDFONT\n";
    ASSERT_NO_FATAL_FAILURE(UseFontFolder("farfonts", "far.bdf", bdf, name));
    uint32_t far = Open(name);
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    xcb_change_gc(c(), gc, XCB_GC_FONT, &far);

    // Items of n characters ch, 254 to an item, one or two bytes each.
    auto items = [](int n, char ch, int delta = 0, int bytes = 1) {
        std::vector<uint8_t> out;
        while (n > 0) {
            int len = std::min(n, 254);
            out.push_back((uint8_t)len);
            out.push_back((uint8_t)(int8_t)delta);
            for (int k = 0; k < len; k++) {
                if (bytes == 2)
                    out.push_back(0);
                out.push_back((uint8_t)ch);
            }
            n -= len;
            delta = 0;
        }
        return out;
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto &part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char *what;
        bool sixteen;
        std::vector<uint8_t> items;
        std::vector<int> inked;  // the columns that get a glyph
    };
    // The 16-bit stream is longer than a request without the big-request
    // length.
    const Case cases[] = {
        {"once round 32 bits", false, items(131077, 'R'), {50}},
        {"out and back",
         false,
         join({items(80000, 'R'), items(80000, 'L'), items(1, 'R', 10)}),
         {50, 60}},
        {"out and back in 16 bits",
         true,
         join({items(70000, 'R', 0, 2), items(70000, 'L', 0, 2), items(1, 'R', -7, 2)}),
         {50, 43}},
    };
    for (const Case &k : cases) {
        for (uint32_t &p : want_.px)
            p = colours_.back;
        uint32_t back = Gc(colours_.back, colours_.back);
        xcb_rectangle_t all = {0, 0, kWidth, kHeight};
        xcb_poly_fill_rectangle(c(), root_, back, 1, &all);
        xcb_free_gc(c(), back);
        if (k.sixteen)
            xcb_poly_text_16(c(), root_, gc, 50, 20, (uint32_t)k.items.size(), k.items.data());
        else
            xcb_poly_text_8(c(), root_, gc, 50, 20, (uint32_t)k.items.size(), k.items.data());
        auto *alive = xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr);
        ASSERT_NE(alive, nullptr) << k.what << ": " << server_.stderrText();
        free(alive);
        for (int x : k.inked)
            want_.at(x, 19) = colours_.fg;
        ExpectScreen(k.what);
    }
}

// Random item streams and strings, font changes to fonts that exist and
// ones that do not: every request answers Success, Length or Font, and the
// server (built with the sanitizers) keeps serving.
TEST_P(TextTest, RandomItemStreamsAreSafe)
{
    uint32_t small = Open(kSmallName);
    uint32_t gc = Gc(colours_.fg, colours_.bg);
    uint32_t seed = 12345u + (uint32_t)GetParam();
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> items;
        int n = (int)(next() % 40);
        for (int k = 0; k < n; k++) {
            uint32_t pick = next() % 10;
            if (pick == 0) {
                uint32_t f = next() % 3 == 0 ? fid_ : next() % 3 == 0 ? small : next();
                for (uint8_t b : FontChange(f))
                    items.push_back(b);
            } else {
                items.push_back((uint8_t)next());
            }
        }
        bool sixteen = next() % 2;
        std::vector<uint8_t> req =
            PolyText8(gc, (int)(next() % 200) - 20, (int)(next() % 80) - 10, items);
        if (sixteen)
            req[0] = XCB_POLY_TEXT_16;
        int err = Raw(req);
        ASSERT_TRUE(err == 0 || err == XCB_LENGTH || err == XCB_FONT) << "request " << i;
        // The GC's font may have changed; put fixed back now and then.
        if (next() % 4 == 0)
            xcb_change_gc(c(), gc, XCB_GC_FONT, &fid_);
        std::string chars;
        for (int k = (int)(next() % 30); k > 0; k--)
            chars.push_back((char)next());
        xcb_image_text_8(c(), (uint8_t)chars.size(), root_, gc, (int16_t)(next() % 160),
                         (int16_t)(next() % 48), chars.c_str());
    }
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
    EXPECT_TRUE(server_.running());
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, TextTest, ::testing::Values(8, 16, 24),
                         [](const auto &info) { return "Depth" + std::to_string(info.param); });

}  // namespace
