// Helpers for the drawing tests: a server with screens of depths 8, 16 and
// 24 whose framebuffers are XWD files in a temporary directory, a reader of
// those files, checked xcb requests, images in the server's format and the
// sixteen raster operations as the protocol defines them.
#pragma once

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/XWDFile.h>
#include <arpa/inet.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"
#include "../setup/xclients.h"

namespace drawtest {

using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::Xcb;

// f(s, d) of the protocol's functions, bit by bit.
inline uint32_t Rop(int alu, uint32_t s, uint32_t d)
{
    switch (alu) {
    case GXclear:
        return 0;
    case GXand:
        return s & d;
    case GXandReverse:
        return s & ~d;
    case GXcopy:
        return s;
    case GXandInverted:
        return ~s & d;
    case GXnoop:
        return d;
    case GXxor:
        return s ^ d;
    case GXor:
        return s | d;
    case GXnor:
        return ~(s | d);
    case GXequiv:
        return ~(s ^ d);
    case GXinvert:
        return ~d;
    case GXorReverse:
        return s | ~d;
    case GXcopyInverted:
        return ~s;
    case GXorInverted:
        return ~s | d;
    case GXnand:
        return ~(s & d);
    default:
        return ~0u;
    }
}

// The result of drawing source s onto d under a function and plane mask,
// within depth bits.
inline uint32_t Draw(int alu, uint32_t s, uint32_t d, uint32_t pm, int depth)
{
    uint32_t m = depth == 32 ? ~0u : (1u << depth) - 1;
    return ((Rop(alu, s, d) & pm) | (d & ~pm)) & m;
}

inline int BppOf(int depth) { return depth == 1 ? 1 : depth <= 8 ? 8 : depth <= 16 ? 16 : 32; }

// An image in ZPixmap format of the server (LSB first, rows padded to 32
// bits), with pixel access.
struct Image {
    int w = 0, h = 0, depth = 0;
    std::vector<uint8_t> data;
    Image() = default;
    Image(int w_, int h_, int depth_) : w(w_), h(h_), depth(depth_)
    {
        data.assign((size_t)Stride() * h, 0);
    }
    int Stride() const { return ((w * BppOf(depth) + 31) / 32) * 4; }
    uint32_t Get(int x, int y) const
    {
        const uint8_t *row = data.data() + (size_t)y * Stride();
        switch (BppOf(depth)) {
        case 1:
            return (row[x / 8] >> (x % 8)) & 1;
        case 8:
            return row[x];
        case 16:
            return (uint32_t)(row[2 * x] | row[2 * x + 1] << 8);
        default: {
            uint32_t v;
            memcpy(&v, row + 4 * x, 4);
            return depth == 32 ? v : v & ((1u << depth) - 1);
        }
        }
    }
    void Set(int x, int y, uint32_t v)
    {
        uint8_t *row = data.data() + (size_t)y * Stride();
        switch (BppOf(depth)) {
        case 1:
            row[x / 8] = (uint8_t)((row[x / 8] & ~(1u << (x % 8))) | ((v & 1) << (x % 8)));
            break;
        case 8:
            row[x] = (uint8_t)v;
            break;
        case 16:
            row[2 * x] = (uint8_t)v;
            row[2 * x + 1] = (uint8_t)(v >> 8);
            break;
        default:
            memcpy(row + 4 * x, &v, 4);
            break;
        }
    }
};

inline uint32_t DepthMask(int depth) { return depth == 32 ? ~0u : (1u << depth) - 1; }

// A pattern that differs from pixel to pixel and in every plane.
inline uint32_t Pattern(int x, int y, int depth, uint32_t seed = 0)
{
    uint32_t v = (uint32_t)(x * 2654435761u) ^ (uint32_t)(y * 40503u) ^ seed;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v & DepthMask(depth);
}

class DrawingTest : public ::testing::Test {
  protected:
    static constexpr int kW = 240, kH = 160;
    void SetUp() override
    {
        char tmpl[] = "/tmp/tarn-draw-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string size = std::to_string(kW) + "x" + std::to_string(kH) + "x";
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-screen", "0", size + "8", "-screen", "1", size + "16",
                                        "-screen", "2", size + "24", "-fbdir", dir_}));
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_.get()));
        for (; it.rem; xcb_screen_next(&it))
            screens_.push_back(it.data);
        ASSERT_EQ(screens_.size(), 3u);
    }
    void TearDown() override
    {
        c_.reset();
        server_.stop();
        // The server is built with the sanitizers: any report fails the test.
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    xcb_connection_t *C() { return c_.get(); }
    uint32_t Root(int s) { return screens_[(size_t)s]->root; }
    int Depth(int s) { return screens_[(size_t)s]->root_depth; }

    // Waits for the server to have handled everything sent.
    void Sync() { free(xcb_get_input_focus_reply(C(), xcb_get_input_focus(C()), nullptr)); }

    // The framebuffer of a screen as the XWD file holds it now.
    Image Framebuffer(int s)
    {
        Sync();
        std::string file = tarn::test::readFile(dir_ + "/Tarn_screen" + std::to_string(s));
        Image img;
        if (file.size() < sizeof(XWDFileHeader))
            return img;
        XWDFileHeader h;
        memcpy(&h, file.data(), sizeof h);
        size_t off = ntohl(h.header_size) + (size_t)ntohl(h.ncolors) * sz_XWDColor;
        img = Image((int)ntohl(h.pixmap_width), (int)ntohl(h.pixmap_height),
                    (int)ntohl(h.pixmap_depth));
        EXPECT_EQ((int)ntohl(h.bytes_per_line), img.Stride());
        if (file.size() >= off + img.data.size())
            memcpy(img.data.data(), file.data() + off, img.data.size());
        return img;
    }

    uint32_t Gc(uint32_t drawable, uint32_t mask = 0, std::vector<uint32_t> values = {})
    {
        uint32_t gc = xcb_generate_id(C());
        EXPECT_EQ(ErrorOf(C(), xcb_create_gc_checked(C(), gc, drawable, mask,
                                                     values.empty() ? nullptr : values.data())),
                  0);
        return gc;
    }
    uint32_t Pixmap(uint32_t drawable, int w, int h, int depth)
    {
        uint32_t p = xcb_generate_id(C());
        EXPECT_EQ(ErrorOf(C(), xcb_create_pixmap_checked(C(), (uint8_t)depth, p, drawable,
                                                         (uint16_t)w, (uint16_t)h)),
                  0);
        return p;
    }
    int Put(uint32_t drawable, uint32_t gc, const Image &img, int x, int y)
    {
        return ErrorOf(C(), xcb_put_image_checked(C(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                                                  (uint16_t)img.w, (uint16_t)img.h, (int16_t)x,
                                                  (int16_t)y, 0, (uint8_t)img.depth,
                                                  (uint32_t)img.data.size(), img.data.data()));
    }
    // GetImage in ZPixmap of all planes; an empty image on error.
    Image Get(uint32_t drawable, int x, int y, int w, int h, int depth, uint32_t planes = ~0u)
    {
        xcb_generic_error_t *err = nullptr;
        auto *r =
            xcb_get_image_reply(C(),
                                xcb_get_image(C(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, (int16_t)x,
                                              (int16_t)y, (uint16_t)w, (uint16_t)h, planes),
                                &err);
        Image img;
        if (!r) {
            free(err);
            return img;
        }
        img = Image(w, h, depth);
        EXPECT_EQ(r->depth, depth);
        EXPECT_EQ((size_t)xcb_get_image_data_length(r), img.data.size());
        memcpy(img.data.data(), xcb_get_image_data(r),
               std::min(img.data.size(), (size_t)xcb_get_image_data_length(r)));
        free(r);
        return img;
    }
    // An image of the pattern.
    static Image PatternImage(int w, int h, int depth, uint32_t seed = 0)
    {
        Image img(w, h, depth);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                img.Set(x, y, Pattern(x, y, depth, seed));
        return img;
    }

    TarnServer server_;
    Xcb c_;
    std::string dir_;
    std::vector<const xcb_screen_t *> screens_;
};

// Expects every pixel of area (x, y, w, h) of img (at offset ox, oy in the
// area) to be want(x, y).
inline ::testing::AssertionResult AreaIs(const Image &img, int x0, int y0, int w, int h,
                                         const std::function<uint32_t(int, int)> &want)
{
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            uint32_t got = img.Get(x, y), exp = want(x, y) & DepthMask(img.depth);
            if (got != exp)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is 0x" << std::hex << got
                       << ", expected 0x" << exp << std::dec << " (image " << img.w << "x" << img.h
                       << "x" << img.depth << ")";
        }
    return ::testing::AssertionSuccess();
}

}  // namespace drawtest
