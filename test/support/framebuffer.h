// Helpers for protocol tests that check pixels in the framebuffer file: a
// temporary folder, readers of 32-bit XWD screens, and a server on one
// screen with its framebuffer in a file, a client and a GC on the root.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"

namespace tarn::test {

// A folder under /tmp, removed with everything in it.
class TempDir {
  public:
    explicit TempDir(const std::string &stem = "test")
    {
        std::string tmpl = "/tmp/tarn-" + stem + "-XXXXXX";
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

inline uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint32_t be32(const std::string &s, size_t off)
{
    return be32(reinterpret_cast<const unsigned char *>(s.data() + off));
}

// The low 24 bits of the pixel at (x, y) in the bytes of an XWD file of 32
// bits per pixel, LSB first; 0xdeadbeef past the end of the file.
inline uint32_t PixelAt(const std::string &img, int x, int y)
{
    size_t off = be32(img, 0) + 12 * (size_t)be32(img, 76) + (size_t)y * be32(img, 48) + 4 * x;
    if (off + 4 > img.size())
        return 0xdeadbeef;
    return ((uint32_t)(uint8_t)img[off] | (uint32_t)(uint8_t)img[off + 1] << 8 |
            (uint32_t)(uint8_t)img[off + 2] << 16) &
           0xffffff;
}

// A screen of 32-bit pixels, read from its XWD file.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The screen as the XWD framebuffer file shows it (32 bits per pixel, the
// low 24 kept); empty when the file is short or of another depth.
inline Image ReadScreen(const std::string &path)
{
    Image img;
    std::string f = readFile(path);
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

// Compares every pixel with the expectation; reports the first few.
inline void ExpectScreen(const Image &img, const std::function<uint32_t(int, int)> &want)
{
    ASSERT_GT(img.width, 0);
    int wrong = 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (img.at(x, y) != want(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << img.at(x, y)
                              << ", expected " << want(x, y);
    EXPECT_EQ(wrong, 0);
}

// Whether (x, y) lies in the rectangle at (x0, y0) of w x h.
inline bool In(int x, int y, int x0, int y0, int w, int h)
{
    return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

// A server started with -fbdir in its own temporary folder and the given
// arguments, one client, and a GC on the root window without graphics
// exposures; screen 0's framebuffer file is kept open for reading.
class FramebufferServer {
  public:
    FramebufferServer(const std::string &stem, std::vector<std::string> args) : dir_(stem)
    {
        args.insert(args.begin(), {"-fbdir", dir_.path()});
        ok_ = server_.startWithDisplayfd(args);
        if (!ok_)
            return;
        conn_ = server_.connect();
        ok_ = conn_ && !xcb_connection_has_error(conn_);
        if (!ok_)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        gc_ = xcb_generate_id(conn_);
        uint32_t v[] = {0};
        xcb_create_gc(conn_, gc_, root_, XCB_GC_GRAPHICS_EXPOSURES, v);
        sync();
        std::string path = dir_.path() + "/Tarn_screen0";
        fd_ = open(path.c_str(), O_RDONLY);
        ok_ = fd_ >= 0;
    }
    ~FramebufferServer()
    {
        if (conn_)
            xcb_disconnect(conn_);
        if (fd_ >= 0)
            close(fd_);
    }
    FramebufferServer(const FramebufferServer &) = delete;
    FramebufferServer &operator=(const FramebufferServer &) = delete;

    bool ok() const { return ok_; }
    std::string stderrText() const { return server_.stderrText(); }
    xcb_connection_t *conn() const { return conn_; }
    xcb_gcontext_t gc() const { return gc_; }
    xcb_window_t root() const { return root_; }

    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    void change(uint32_t mask, std::vector<uint32_t> values)
    {
        xcb_change_gc(conn_, gc_, mask, values.data());
    }
    // Sets the GC's clip to rectangles with members x, y, w and h.
    template <class Rect>
    void clipTo(const std::vector<Rect> &rects)
    {
        std::vector<xcb_rectangle_t> r;
        for (const Rect &c : rects)
            r.push_back({(int16_t)c.x, (int16_t)c.y, (uint16_t)c.w, (uint16_t)c.h});
        xcb_set_clip_rectangles(conn_, XCB_CLIP_ORDERING_UNSORTED, gc_, 0, 0, (uint32_t)r.size(),
                                r.data());
    }

    // The pixels of [0, w) x [0, h) after a round trip, in the screen's
    // own pixel size; empty when the file cannot be read.
    std::vector<uint32_t> pixels(int w, int h)
    {
        sync();
        unsigned char head[100];
        if (pread(fd_, head, sizeof head, 0) != (ssize_t)sizeof head)
            return {};
        uint32_t headerSize = be32(head), bpp = be32(head + 44), bpl = be32(head + 48);
        uint32_t ncolors = be32(head + 76);
        off_t base = headerSize + ncolors * 12;
        std::vector<unsigned char> rows((size_t)bpl * h);
        if (pread(fd_, rows.data(), rows.size(), base) != (ssize_t)rows.size())
            return {};
        std::vector<uint32_t> out(w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *p = &rows[(size_t)y * bpl + x * (bpp / 8)];
                uint32_t v = p[0];
                if (bpp >= 16)
                    v |= p[1] << 8;
                if (bpp == 32)
                    v |= (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
                out[y * w + x] = v;
            }
        return out;
    }

  protected:
    TempDir dir_;
    TarnServer server_;
    xcb_connection_t *conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace tarn::test
