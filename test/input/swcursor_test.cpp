// The software cursor in the real server, read from the -fbdir file: it
// appears at the pointer once a client sets a cursor, drawing under it
// leaves it on top, reads see the screen without it, removing it leaves the
// framebuffer exactly as drawn, and -nocursor draws none.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "../setup/xclients.h"
#include "server.h"

namespace {

using tarn::test::ErrorOf;

class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-swcursor-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

uint32_t be32(const std::string &s, size_t off)
{
    auto b = reinterpret_cast<const unsigned char *>(s.data() + off);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The 32-bit framebuffer file of screen 0.
Image ReadScreen(const std::string &path)
{
    Image img;
    std::string f = tarn::test::readFile(path);
    if (f.size() < 100)
        return img;
    uint32_t headerSize = be32(f, 0), byteOrder = be32(f, 28), bpp = be32(f, 44);
    uint32_t bpl = be32(f, 48), ncolors = be32(f, 76);
    img.width = int(be32(f, 16));
    img.height = int(be32(f, 20));
    size_t base = headerSize + 12 * size_t(ncolors);
    if (bpp != 32 || f.size() < base + size_t(bpl) * img.height)
        return Image{};
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            auto b = reinterpret_cast<const unsigned char *>(f.data() + base + size_t(y) * bpl +
                                                             4 * size_t(x));
            uint32_t v = byteOrder == 0 ? (uint32_t(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0])
                                        : (uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
            img.pixels.push_back(v & 0xffffff);
        }
    return img;
}

constexpr int kW = 64, kH = 48;
constexpr int kCurW = 16, kCurH = 16, kHotX = 2, kHotY = 3;
constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kWhite = 0xffffff, kBlack = 0;

// The cursor: a 12x12 mask, inside it a checkerboard source.
bool MaskBit(int x, int y) { return x < 12 && y < 12; }
bool SourceBit(int x, int y) { return MaskBit(x, y) && (x + y) % 2 == 0; }

class SwCursorTest : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"-fbdir", dir_.path(), "-screen", "0", "64x48x24"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.startWithDisplayfd(args)) << server_.stderrText();
        c_ = server_.connect();
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        gc_ = xcb_generate_id(c_);
        ASSERT_EQ(ErrorOf(c_, xcb_create_gc_checked(c_, gc_, root_, 0, nullptr)), 0);
    }
    void TearDown() override
    {
        if (c_)
            xcb_disconnect(c_);
        if (!server_.running())
            return;
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    void Fill(uint32_t pixel, int x, int y, int w, int h)
    {
        uint32_t v = pixel;
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &v);
        xcb_rectangle_t r = {(int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h};
        ASSERT_EQ(ErrorOf(c_, xcb_poly_fill_rectangle_checked(c_, root_, gc_, 1, &r)), 0);
    }

    // A depth-1 pixmap of the cursor size from a bit function.
    uint32_t Bitmap(const std::function<bool(int, int)> &bit)
    {
        uint32_t pm = xcb_generate_id(c_);
        EXPECT_EQ(ErrorOf(c_, xcb_create_pixmap_checked(c_, 1, pm, root_, kCurW, kCurH)), 0);
        uint32_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pm, 0, nullptr);
        // Cleared, then one 1x1 rectangle per set bit.
        uint32_t v = 0;
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &v);
        xcb_rectangle_t all = {0, 0, kCurW, kCurH};
        xcb_poly_fill_rectangle(c_, pm, gc, 1, &all);
        std::vector<xcb_rectangle_t> rects;
        for (int y = 0; y < kCurH; y++)
            for (int x = 0; x < kCurW; x++)
                if (bit(x, y))
                    rects.push_back({(int16_t)x, (int16_t)y, 1, 1});
        v = 1;
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &v);
        if (!rects.empty()) {
            EXPECT_EQ(ErrorOf(c_, xcb_poly_fill_rectangle_checked(
                                      c_, pm, gc, (uint32_t)rects.size(), rects.data())),
                      0);
        }
        xcb_free_gc(c_, gc);
        return pm;
    }

    // Maps an input-only window over the whole screen showing a cursor
    // with the given mask; the newest such window is on top.
    // Returns the cursor's id when keep is set (the caller frees it).
    uint32_t ShowCursorWindow(const std::function<bool(int, int)> &mask, bool keep = false)
    {
        uint32_t src = Bitmap(SourceBit), msk = Bitmap(mask);
        uint32_t cursor = xcb_generate_id(c_);
        EXPECT_EQ(ErrorOf(c_, xcb_create_cursor_checked(c_, cursor, src, msk, 0xffff, 0xffff,
                                                        0xffff, 0, 0, 0, kHotX, kHotY)),
                  0);
        uint32_t win = xcb_generate_id(c_);
        EXPECT_EQ(ErrorOf(c_, xcb_create_window_checked(c_, 0, win, root_, 0, 0, kW, kH, 0,
                                                        XCB_WINDOW_CLASS_INPUT_ONLY, 0,
                                                        XCB_CW_CURSOR, &cursor)),
                  0);
        EXPECT_EQ(ErrorOf(c_, xcb_map_window_checked(c_, win)), 0);
        if (!keep)
            xcb_free_cursor(c_, cursor);
        xcb_free_pixmap(c_, src);
        xcb_free_pixmap(c_, msk);
        return keep ? cursor : 0;
    }

    Image Screen()
    {
        EXPECT_TRUE(tarn::test::RoundTrip(c_));
        return ReadScreen(dir_.path() + "/Tarn_screen0");
    }

    // The sprite puts the cursor back from its block handler, which may run
    // after the round trip's reply has gone out: read until the screen
    // matches (or a few seconds pass), then check.
    Image Settled(const std::function<uint32_t(int, int)> &want)
    {
        Image img;
        server_.waitUntil(
            [&] {
                img = Screen();
                if (img.width != kW)
                    return false;
                for (int y = 0; y < img.height; y++)
                    for (int x = 0; x < img.width; x++)
                        if (img.at(x, y) != want(x, y))
                            return false;
                return true;
            },
            std::chrono::seconds(5));
        return img;
    }

    static void Expect(const Image &img, const std::function<uint32_t(int, int)> &want)
    {
        ASSERT_EQ(img.width, kW);
        int wrong = 0;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++)
                if (img.at(x, y) != want(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                                  << img.at(x, y) << ", expected " << want(x, y);
        EXPECT_EQ(wrong, 0);
    }

    // The cursor over a background: the pointer starts at the screen's centre.
    static std::function<uint32_t(int, int)> WithCursor(std::function<uint32_t(int, int)> under,
                                                        uint32_t fore = kWhite,
                                                        uint32_t back = kBlack)
    {
        return [under, fore, back](int x, int y) {
            int cx = x - (kW / 2 - kHotX), cy = y - (kH / 2 - kHotY);
            if (cx >= 0 && cy >= 0 && cx < kCurW && cy < kCurH && MaskBit(cx, cy))
                return SourceBit(cx, cy) ? fore : back;
            return under(x, y);
        };
    }

    TempDir dir_;
    tarn::test::TarnServer server_;
    xcb_connection_t *c_ = nullptr;
    uint32_t root_ = 0, gc_ = 0;
};

TEST_F(SwCursorTest, CursorAppearsAtThePointerAndStaysOnTopOfDrawing)
{
    Start();
    Fill(kRed, 0, 0, kW, kH);
    // No cursor shows until a client sets one.
    Expect(Screen(), [](int, int) { return kRed; });
    ShowCursorWindow(MaskBit);
    {
        auto want = WithCursor([](int, int) { return kRed; });
        Expect(Settled(want), want);
    }

    // Drawing under the cursor takes it down first and puts it back on top.
    Fill(kGreen, 20, 10, 20, 20);
    auto under = [](int x, int y) {
        return (x >= 20 && x < 40 && y >= 10 && y < 30) ? kGreen : kRed;
    };
    {
        auto want = WithCursor(under);
        Expect(Settled(want), want);
    }

    // A read of the area sees the screen without the cursor.
    xcb_get_image_reply_t *img = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, kW, kH, ~0u), nullptr);
    ASSERT_NE(img, nullptr);
    const uint32_t *px = reinterpret_cast<const uint32_t *>(xcb_get_image_data(img));
    int wrong = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if ((px[y * kW + x] & 0xffffff) != under(x, y))
                wrong++;
    EXPECT_EQ(wrong, 0);
    free(img);
    {
        auto want = WithCursor(under);
        Expect(Settled(want), want);
    }  // and back after the read

    // A cursor with an empty mask hides it: the framebuffer is exactly as drawn.
    ShowCursorWindow([](int, int) { return false; });
    Expect(Screen(), under);
}

// RecolorCursor gives the shown cursor its new colours (drawn when the
// sprite next draws it); a cursor that is not shown changes nothing on the
// screen.
TEST_F(SwCursorTest, RecolorCursorRedrawsTheShownCursor)
{
    Start();
    Fill(kRed, 0, 0, kW, kH);
    uint32_t cursor = ShowCursorWindow(MaskBit, true);
    ASSERT_NE(cursor, 0u);
    {
        auto want = WithCursor([](int, int) { return kRed; });
        Expect(Settled(want), want);
    }
    ASSERT_EQ(ErrorOf(c_, xcb_recolor_cursor_checked(c_, cursor, 0, 0, 0xffff, 0, 0xffff, 0)), 0);
    // Away and back: the cursor is drawn again where it was.
    ASSERT_EQ(ErrorOf(c_, xcb_warp_pointer_checked(c_, 0, root_, 0, 0, 0, 0, 5, 5)), 0);
    ASSERT_EQ(ErrorOf(c_, xcb_warp_pointer_checked(c_, 0, root_, 0, 0, 0, 0, kW / 2, kH / 2)), 0);
    {
        auto want = WithCursor([](int, int) { return kRed; }, 0x0000ff, kGreen);
        Expect(Settled(want), want);
    }

    // Another cursor takes over; recolouring the hidden one leaves the screen alone.
    ShowCursorWindow(MaskBit);
    {
        auto want = WithCursor([](int, int) { return kRed; });
        Expect(Settled(want), want);
    }
    ASSERT_EQ(ErrorOf(c_, xcb_recolor_cursor_checked(c_, cursor, 0xffff, 0, 0, 0, 0, 0)), 0);
    {
        auto want = WithCursor([](int, int) { return kRed; });
        Expect(Settled(want), want);
    }
    xcb_free_cursor(c_, cursor);
}

TEST_F(SwCursorTest, NoCursorOptionDrawsNone)
{
    Start({"-nocursor"});
    Fill(kRed, 0, 0, kW, kH);
    ShowCursorWindow(MaskBit);
    Expect(Screen(), [](int, int) { return kRed; });
}

}  // namespace
