// MIT-SHM as clients use it: images put from and got into System V
// segments and passed descriptors, pixmaps over segments, the completion
// event, the checks of every offset and size against the segment in both
// byte orders, the permission checks of Attach, the life of segments, and
// images gathered across screens under XINERAMA.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/ipc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <X11/X.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "rawsock.h"
#include "server.h"
#include "shell.h"
#include "wire_ext.h"

namespace {

using tarn::test::CommandOutput;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::TarnServer;

const std::vector<std::string> kScreen24 = {"-screen", "0", "1024x768x24"};

// A private System V segment, mapped here, removed when the object goes.
struct Segment {
    int id = -1;
    uint8_t *addr = nullptr;
    size_t size = 0;
    explicit Segment(size_t bytes, int mode = 0600) : size(bytes)
    {
        id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | mode);
        if (id >= 0) {
            void *p = shmat(id, nullptr, 0);
            addr = p == (void *)-1 ? nullptr : static_cast<uint8_t *>(p);
        }
    }
    ~Segment()
    {
        if (addr)
            shmdt(addr);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    bool ok() const { return addr != nullptr; }
    // Processes that have it attached (this one included).
    int attached() const
    {
        shmid_ds ds{};
        return shmctl(id, IPC_STAT, &ds) == 0 ? (int)ds.shm_nattch : -1;
    }
};

struct Conn {
    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;
    explicit Conn(const TarnServer &server) : Conn(server.displayName()) {}
    explicit Conn(const std::string &display)
    {
        c = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(c))
            screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~Conn() { xcb_disconnect(c); }
    bool ok() const { return screen != nullptr; }
    // The error code of a checked request, 0 for none.
    int check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t *e = xcb_request_check(c, cookie);
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    uint32_t id() { return xcb_generate_id(c); }
    // Core GetImage of a drawable as ZPixmap, all planes.
    std::vector<uint8_t> getImage(xcb_drawable_t d, int x, int y, int w, int h,
                                  uint8_t format = XCB_IMAGE_FORMAT_Z_PIXMAP, uint32_t planes = ~0u)
    {
        xcb_get_image_reply_t *r = xcb_get_image_reply(
            c,
            xcb_get_image(c, format, d, (int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h, planes),
            nullptr);
        std::vector<uint8_t> out;
        if (r) {
            uint8_t *p = xcb_get_image_data(r);
            out.assign(p, p + xcb_get_image_data_length(r));
            free(r);
        }
        return out;
    }
};

void ServerEndsCleanly(TarnServer &server)
{
    ASSERT_TRUE(server.stop());
    const std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

void FillRandom(uint8_t *p, size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; i++)
        p[i] = (uint8_t)rng();
}

// The 24 colour bits of each 32-bit pixel of a ZPixmap image, row by row.
std::vector<uint32_t> Pixels24(const uint8_t *p, int w, int h, size_t stride)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v;
            memcpy(&v, p + (size_t)y * stride + 4 * (size_t)x, 4);
            out.push_back(v & 0xffffff);
        }
    return out;
}

class ShmTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(kScreen24));
        conn_ = std::make_unique<Conn>(server_);
        ASSERT_TRUE(conn_->ok());
    }
    void TearDown() override
    {
        conn_.reset();
        ServerEndsCleanly(server_);
    }
    xcb_connection_t *c() { return conn_->c; }
    xcb_window_t root() { return conn_->screen->root; }

    xcb_pixmap_t pixmap(int w, int h, int depth = 24)
    {
        xcb_pixmap_t p = conn_->id();
        xcb_create_pixmap(c(), (uint8_t)depth, p, root(), (uint16_t)w, (uint16_t)h);
        return p;
    }
    xcb_gcontext_t gc(xcb_drawable_t d, uint32_t fg = 0, uint32_t bg = 0)
    {
        xcb_gcontext_t g = conn_->id();
        uint32_t values[3] = {fg, bg, 0};
        xcb_create_gc(c(), g, d, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                      values);
        return g;
    }
    xcb_shm_seg_t attach(const Segment &s, bool readOnly = false)
    {
        xcb_shm_seg_t seg = conn_->id();
        EXPECT_EQ(conn_->check(xcb_shm_attach_checked(c(), seg, (uint32_t)s.id, readOnly)), 0);
        return seg;
    }

    TarnServer server_;
    std::unique_ptr<Conn> conn_;
};

TEST_F(ShmTest, QueryVersionOffersSharedZPixmaps)
{
    xcb_shm_query_version_reply_t *r =
        xcb_shm_query_version_reply(c(), xcb_shm_query_version(c()), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->major_version, 1);
    EXPECT_EQ(r->minor_version, 2);
    EXPECT_EQ(r->shared_pixmaps, 1);
    EXPECT_EQ(r->pixmap_format, XCB_IMAGE_FORMAT_Z_PIXMAP);
    EXPECT_EQ(r->uid, (uint16_t)geteuid());
    EXPECT_EQ(r->gid, (uint16_t)getegid());
    free(r);
}

// A 1000x1000 image at 32 bits a pixel lands exactly, whole and in part
// (the part at an offset through the copy path), and a completion event
// follows when asked for.
TEST_F(ShmTest, PutImageLandsPixelExact)
{
    const int W = 1000, H = 1000;
    const size_t offset = 64;
    Segment s(offset + (size_t)W * H * 4);
    ASSERT_TRUE(s.ok());
    FillRandom(s.addr + offset, (size_t)W * H * 4, 1);
    xcb_shm_seg_t seg = attach(s);
    xcb_pixmap_t pix = pixmap(W, H);
    xcb_gcontext_t g = gc(pix);

    EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), pix, g, W, H, 0, 0, W, H, 0, 0, 24,
                                                     XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, offset)),
              0);
    std::vector<uint8_t> got = conn_->getImage(pix, 0, 0, W, H);
    ASSERT_EQ(got.size(), (size_t)W * H * 4);
    EXPECT_TRUE(Pixels24(got.data(), W, H, W * 4) == Pixels24(s.addr + offset, W, H, W * 4));

    // The part (100, 200) 300x50 to (5, 7), with a completion event.
    xcb_pixmap_t dst = pixmap(320, 60);
    xcb_gcontext_t g2 = gc(dst);
    xcb_rectangle_t all = {0, 0, 320, 60};
    xcb_poly_fill_rectangle(c(), dst, g2, 1, &all);
    xcb_shm_put_image(c(), dst, g2, W, H, 100, 200, 300, 50, 5, 7, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 1,
                      seg, offset);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c(), &xcb_shm_id);
    xcb_flush(c());
    xcb_generic_event_t *ev = xcb_wait_for_event(c());
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->response_type & 0x7f, ext->first_event + XCB_SHM_COMPLETION);
    auto *done = reinterpret_cast<xcb_shm_completion_event_t *>(ev);
    EXPECT_EQ(done->drawable, dst);
    EXPECT_EQ(done->minor_event, XCB_SHM_PUT_IMAGE);
    EXPECT_EQ(done->major_event, ext->major_opcode);
    EXPECT_EQ(done->shmseg, seg);
    EXPECT_EQ(done->offset, offset);
    free(ev);
    got = conn_->getImage(dst, 0, 0, 320, 60);
    ASSERT_EQ(got.size(), 320u * 60 * 4);
    std::vector<uint32_t> px = Pixels24(got.data(), 320, 60, 320 * 4);
    std::vector<uint32_t> src = Pixels24(s.addr + offset, W, H, W * 4);
    int wrong = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 320; x++) {
            bool in = x >= 5 && x < 305 && y >= 7 && y < 57;
            uint32_t want = in ? src[(size_t)(y - 7 + 200) * W + (x - 5 + 100)] : 0;
            wrong += px[(size_t)y * 320 + x] != want;
        }
    EXPECT_EQ(wrong, 0);
    // No event without sendEvent.
    xcb_shm_put_image(c(), dst, g2, W, H, 0, 0, 1, 1, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg,
                      offset);
    conn_->sync();
    EXPECT_EQ(xcb_poll_for_event(c()), nullptr);
}

// Bitmaps and plane images: XYBitmap through the GC's colours from a left
// pad that is not a whole byte (the direct path) and from a middle row
// (the copy path), and an XYPixmap of every plane.
TEST_F(ShmTest, PutImageOfBitmapsAndPlanes)
{
    Segment s(4096);
    ASSERT_TRUE(s.ok());
    // A 40x4 bitmap: rows of 8 bytes, LSB first; row r has bit x set when
    // (x + r) % 3 == 0.
    const int TW = 40, TH = 4, stride = 8;
    memset(s.addr, 0, s.size);
    auto bit = [](int x, int r) { return (x + r) % 3 == 0; };
    for (int r = 0; r < TH; r++)
        for (int x = 0; x < TW; x++)
            if (bit(x, r))
                s.addr[r * stride + x / 8] |= (uint8_t)(1 << (x % 8));
    xcb_shm_seg_t seg = attach(s);
    xcb_pixmap_t dst = pixmap(64, 8);
    xcb_gcontext_t g = gc(dst, 0xffffff, 0x000080);
    xcb_gcontext_t clear = gc(dst, 0x123456);
    xcb_rectangle_t all = {0, 0, 64, 8};

    struct Case {
        int srcX, srcY, srcW, srcH;
    } cases[] = {
        {3, 0, TW - 3, TH},  // direct: left pad of 3 bits, rows end at the image's end
        {5, 1, 20, 2},       // through a scratch bitmap
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.srcX);
        xcb_poly_fill_rectangle(c(), dst, clear, 1, &all);
        EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), dst, g, TW, TH, k.srcX, k.srcY,
                                                         k.srcW, k.srcH, 2, 1, 1,
                                                         XCB_IMAGE_FORMAT_XY_BITMAP, 0, seg, 0)),
                  0);
        std::vector<uint8_t> got = conn_->getImage(dst, 0, 0, 64, 8);
        ASSERT_EQ(got.size(), 64u * 8 * 4);
        std::vector<uint32_t> px = Pixels24(got.data(), 64, 8, 64 * 4);
        int wrong = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 64; x++) {
                int sx = x - 2 + k.srcX, sy = y - 1 + k.srcY;
                bool in = x >= 2 && x < 2 + k.srcW && y >= 1 && y < 1 + k.srcH;
                uint32_t want = !in ? 0x123456 : bit(sx, sy) ? 0xffffff : 0x000080;
                if (px[(size_t)y * 64 + x] != want && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex
                                  << px[(size_t)y * 64 + x] << " want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    // XYPixmap of 24 planes, 8x2 (each plane's rows one byte of pattern
    // padded to 4), compared with the same image put through the core.
    const int PW = 8, PH = 2, planeBytes = 4 * PH;
    for (int p = 0; p < 24; p++)
        for (int r = 0; r < PH; r++)
            s.addr[p * planeBytes + r * 4] = (uint8_t)(p * 7 + r * 3);
    xcb_pixmap_t viaShm = pixmap(PW, PH), viaCore = pixmap(PW, PH);
    xcb_gcontext_t g3 = gc(viaShm);
    EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), viaShm, g3, PW, PH, 0, 0, PW, PH, 0, 0,
                                                     24, XCB_IMAGE_FORMAT_XY_PIXMAP, 0, seg, 0)),
              0);
    xcb_put_image(c(), XCB_IMAGE_FORMAT_XY_PIXMAP, viaCore, g3, PW, PH, 0, 0, 0, 24,
                  24 * planeBytes, s.addr);
    std::vector<uint8_t> a = conn_->getImage(viaShm, 0, 0, PW, PH);
    std::vector<uint8_t> b = conn_->getImage(viaCore, 0, 0, PW, PH);
    ASSERT_EQ(a.size(), (size_t)PW * PH * 4);
    EXPECT_EQ(a, b);
    // The middle of it (the scratch-pixmap path) matches the core's part.
    xcb_pixmap_t part = pixmap(PW, PH);
    EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), part, g3, PW, PH, 2, 1, 5, 1, 2, 1, 24,
                                                     XCB_IMAGE_FORMAT_XY_PIXMAP, 0, seg, 0)),
              0);
    std::vector<uint8_t> got = conn_->getImage(part, 2, 1, 5, 1);
    std::vector<uint8_t> want = conn_->getImage(viaCore, 2, 1, 5, 1);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
}

// Parts of images far wider than any drawable, placed partly outside the
// destination: what lands is exactly the part asked for, clipped.
TEST_F(ShmTest, PutImageOfPartsOfWideImages)
{
    const size_t bytes = 8 << 20;
    xcb_shm_seg_t seg = conn_->id();
    xcb_shm_create_segment_reply_t *r =
        xcb_shm_create_segment_reply(c(), xcb_shm_create_segment(c(), seg, bytes, 0), nullptr);
    ASSERT_TRUE(r);
    int fd = xcb_shm_create_segment_reply_fds(c(), r)[0];
    free(r);
    auto *mem =
        static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(mem, MAP_FAILED);
    FillRandom(mem, bytes, 4);
    xcb_pixmap_t dst = pixmap(40, 20);
    xcb_gcontext_t g = gc(dst, 0xffffff, 0x000000);
    xcb_gcontext_t clear = gc(dst, 0x123456);
    xcb_rectangle_t all = {0, 0, 40, 20};

    struct Case {
        uint8_t format;
        int tw, th, sx, sy, sw, sh, dx, dy;
    } cases[] = {
        {XCB_IMAGE_FORMAT_Z_PIXMAP, 40010, 10, 40001, 2, 9, 5, 3, 4},
        {XCB_IMAGE_FORMAT_Z_PIXMAP, 33000, 50, 32990, 7, 10, 30, -4, 2},
        {XCB_IMAGE_FORMAT_XY_BITMAP, 60000, 1000, 50005, 900, 30, 10, -5, 15},
        {XCB_IMAGE_FORMAT_XY_BITMAP, 65535, 100, 65500, 1, 35, 3, 10, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sx);
        xcb_poly_fill_rectangle(c(), dst, clear, 1, &all);
        const bool z = k.format == XCB_IMAGE_FORMAT_Z_PIXMAP;
        EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(
                      c(), dst, g, (uint16_t)k.tw, (uint16_t)k.th, (uint16_t)k.sx, (uint16_t)k.sy,
                      (uint16_t)k.sw, (uint16_t)k.sh, (int16_t)k.dx, (int16_t)k.dy, z ? 24 : 1,
                      k.format, 0, seg, 0)),
                  0);
        const size_t row = z ? (size_t)k.tw * 4 : ((size_t)k.tw + 31) / 32 * 4;
        std::vector<uint8_t> got = conn_->getImage(dst, 0, 0, 40, 20);
        ASSERT_EQ(got.size(), 40u * 20 * 4);
        std::vector<uint32_t> px = Pixels24(got.data(), 40, 20, 160);
        int wrong = 0;
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 40; x++) {
                int ix = x - k.dx + k.sx, iy = y - k.dy + k.sy;
                bool in = x >= k.dx && x < k.dx + k.sw && y >= k.dy && y < k.dy + k.sh;
                uint32_t want = 0x123456;
                if (in && z) {
                    memcpy(&want, mem + (size_t)iy * row + (size_t)ix * 4, 4);
                    want &= 0xffffff;
                } else if (in) {
                    want = mem[(size_t)iy * row + ix / 8] >> (ix % 8) & 1 ? 0xffffff : 0;
                }
                wrong += px[(size_t)y * 40 + x] != want;
            }
        EXPECT_EQ(wrong, 0);
    }
    munmap(mem, bytes);
    close(fd);
}

// What was drawn comes back into the segment, at an offset, in both
// formats, and matches the core GetImage byte for byte.
TEST_F(ShmTest, GetImageIntoSegmentReturnsTheFramebuffer)
{
    const int W = 300, H = 200;
    std::vector<uint8_t> img((size_t)W * H * 4);
    FillRandom(img.data(), img.size(), 2);
    xcb_window_t win = conn_->id();
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, win, root(), 50, 60, W, H, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c(), win);
    xcb_gcontext_t g = gc(win);
    // In bands: one PutImage of 240000 bytes would pass the request limit.
    for (int y = 0; y < H; y += 50)
        xcb_put_image(c(), XCB_IMAGE_FORMAT_Z_PIXMAP, win, g, W, 50, 0, (int16_t)y, 0, 24,
                      W * 50 * 4, img.data() + (size_t)y * W * 4);

    Segment s(1 << 20);
    ASSERT_TRUE(s.ok());
    xcb_shm_seg_t seg = attach(s);
    const uint32_t offset = 1024;
    struct Case {
        xcb_drawable_t d;
        int x, y, w, h;
        uint8_t format;
        uint32_t planes;
    } cases[] = {
        {win, 0, 0, W, H, XCB_IMAGE_FORMAT_Z_PIXMAP, ~0u},
        {win, 17, 3, 101, 55, XCB_IMAGE_FORMAT_Z_PIXMAP, 0x00ff00},
        {root(), 40, 50, 320, 220, XCB_IMAGE_FORMAT_Z_PIXMAP, ~0u},
        {win, 9, 9, 33, 7, XCB_IMAGE_FORMAT_XY_PIXMAP, 0x810203},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.x);
        // Pad bits of plane rows are left as they were: start from zeros,
        // as the core's reply buffer does, with a mark on either side.
        std::vector<uint8_t> want = conn_->getImage(k.d, k.x, k.y, k.w, k.h, k.format, k.planes);
        ASSERT_FALSE(want.empty());
        memset(s.addr, 0, s.size);
        s.addr[offset - 1] = s.addr[offset + want.size()] = 0xee;
        xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
            c(),
            xcb_shm_get_image(c(), k.d, (int16_t)k.x, (int16_t)k.y, (uint16_t)k.w, (uint16_t)k.h,
                              k.planes, k.format, seg, offset),
            nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->depth, 24);
        EXPECT_EQ(r->size, want.size());
        EXPECT_EQ(r->visual, conn_->screen->root_visual);
        EXPECT_EQ(memcmp(s.addr + offset, want.data(), want.size()), 0);
        // Nothing outside the image is written.
        EXPECT_EQ(s.addr[offset - 1], 0xee);
        EXPECT_EQ(s.addr[offset + want.size()], 0xee);
        free(r);
    }
    // The window's pixels are the image that was put.
    xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
        c(), xcb_shm_get_image(c(), win, 0, 0, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
        nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(Pixels24(s.addr, W, H, W * 4) == Pixels24(img.data(), W, H, W * 4));
    free(r);
    // A pixmap answers visual None.
    xcb_pixmap_t pix = pixmap(10, 10);
    r = xcb_shm_get_image_reply(
        c(), xcb_shm_get_image(c(), pix, 0, 0, 10, 10, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
        nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->visual, 0u);
    EXPECT_EQ(r->size, 400u);
    free(r);
}

// A child larger than its redirected parent lies partly outside the pixmap
// that holds its pixels: that part reads as zero, in both formats.
TEST_F(ShmTest, GetImageReadsOnlyInsideTheWindowsPixmap)
{
    free(xcb_composite_query_version_reply(c(), xcb_composite_query_version(c(), 0, 4), nullptr));
    xcb_window_t parent = conn_->id(), child = conn_->id();
    uint32_t red = 0xff0000;
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, parent, root(), 10, 10, 20, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_composite_redirect_window(c(), parent, XCB_COMPOSITE_REDIRECT_MANUAL);
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, child, parent, 0, 0, 60, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &red);
    xcb_map_window(c(), child);
    xcb_map_window(c(), parent);
    Segment s(1 << 16);
    ASSERT_TRUE(s.ok());
    xcb_shm_seg_t seg = attach(s);
    for (uint8_t format : {XCB_IMAGE_FORMAT_Z_PIXMAP, XCB_IMAGE_FORMAT_XY_PIXMAP}) {
        SCOPED_TRACE(format);
        memset(s.addr, 0xee, s.size);
        // XYPixmap of the red channel's top bit: rows of 64 bits.
        const uint32_t planes = format == XCB_IMAGE_FORMAT_Z_PIXMAP ? ~0u : 0x800000u;
        xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
            c(), xcb_shm_get_image(c(), child, 0, 0, 60, 60, planes, format, seg, 0), nullptr);
        ASSERT_TRUE(r);
        free(r);
        int wrong = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 60; x++) {
                const bool in = x < 20 && y < 20;
                bool ok;
                if (format == XCB_IMAGE_FORMAT_Z_PIXMAP) {
                    uint32_t v;
                    memcpy(&v, s.addr + ((size_t)y * 60 + x) * 4, 4);
                    ok = (v & 0xffffff) == (in ? 0xff0000u : 0u);
                } else {
                    ok = (bool)(s.addr[y * 8 + x / 8] & (1 << (x % 8))) == in;
                }
                if (!ok && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A pixmap over a segment: what the client writes into the segment shows
// in the pixmap without a request, and what is drawn into the pixmap shows
// in the segment.
TEST_F(ShmTest, SharedPixmapShowsSegmentWrites)
{
    const int W = 64, H = 32;
    const uint32_t offset = 256;
    Segment s(offset + W * H * 4);
    ASSERT_TRUE(s.ok());
    memset(s.addr, 0, s.size);
    xcb_shm_seg_t seg = attach(s);
    xcb_pixmap_t pix = conn_->id();
    ASSERT_EQ(conn_->check(xcb_shm_create_pixmap_checked(c(), pix, root(), W, H, 24, seg, offset)),
              0);
    auto *px = reinterpret_cast<uint32_t *>(s.addr + offset);
    px[3 * W + 5] = 0x00abcdef;
    px[31 * W + 63] = 0x00102030;
    std::vector<uint8_t> got = conn_->getImage(pix, 0, 0, W, H);
    ASSERT_EQ(got.size(), (size_t)W * H * 4);
    std::vector<uint32_t> p = Pixels24(got.data(), W, H, W * 4);
    EXPECT_EQ(p[3 * W + 5], 0xabcdefu);
    EXPECT_EQ(p[31 * W + 63], 0x102030u);
    EXPECT_EQ(p[0], 0u);

    xcb_gcontext_t g = gc(pix, 0x445566);
    xcb_rectangle_t r = {10, 20, 2, 1};
    xcb_poly_fill_rectangle(c(), pix, g, 1, &r);
    conn_->sync();
    EXPECT_EQ(px[20 * W + 10] & 0xffffff, 0x445566u);
    EXPECT_EQ(px[20 * W + 11] & 0xffffff, 0x445566u);
    EXPECT_EQ(px[20 * W + 12] & 0xffffff, 0u);

    // A depth-1 pixmap needs no depth entry; its rows are bitmap rows.
    xcb_pixmap_t bitmap = conn_->id();
    EXPECT_EQ(conn_->check(xcb_shm_create_pixmap_checked(c(), bitmap, root(), 40, 2, 1, seg, 0)),
              0);
    s.addr[8] = 0x01;  // row 1, pixel 0
    got = conn_->getImage(bitmap, 0, 0, 40, 2);
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[8] & 1, 1);
}

// ShmAttachFd over a memory file and ShmCreateSegment's returned
// descriptor both carry images.
TEST_F(ShmTest, DescriptorSegmentsCarryImages)
{
    const int W = 40, H = 30;
    const size_t bytes = W * H * 4;
    int fd = memfd_create("tarn-shm-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, bytes), 0);
    auto *mem =
        static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(mem, MAP_FAILED);
    FillRandom(mem, bytes, 3);
    xcb_shm_seg_t fdseg = conn_->id();
    // libxcb closes the descriptor it sends.
    EXPECT_EQ(conn_->check(xcb_shm_attach_fd_checked(c(), fdseg, dup(fd), 0)), 0);
    xcb_pixmap_t pix = pixmap(W, H);
    xcb_gcontext_t g = gc(pix);
    EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), pix, g, W, H, 0, 0, W, H, 0, 0, 24,
                                                     XCB_IMAGE_FORMAT_Z_PIXMAP, 0, fdseg, 0)),
              0);
    std::vector<uint8_t> got = conn_->getImage(pix, 0, 0, W, H);
    ASSERT_EQ(got.size(), bytes);
    EXPECT_TRUE(Pixels24(got.data(), W, H, W * 4) == Pixels24(mem, W, H, W * 4));

    xcb_shm_seg_t made = conn_->id();
    xcb_shm_create_segment_reply_t *r =
        xcb_shm_create_segment_reply(c(), xcb_shm_create_segment(c(), made, bytes, 0), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nfd, 1);
    int *fds = xcb_shm_create_segment_reply_fds(c(), r);
    int sfd = fds[0];
    free(r);
    auto *smem =
        static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, sfd, 0));
    ASSERT_NE(smem, MAP_FAILED);
    memset(smem, 0, bytes);
    xcb_shm_get_image_reply_t *gr = xcb_shm_get_image_reply(
        c(), xcb_shm_get_image(c(), pix, 0, 0, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, made, 0),
        nullptr);
    ASSERT_TRUE(gr);
    EXPECT_EQ(gr->size, bytes);
    free(gr);
    EXPECT_TRUE(Pixels24(smem, W, H, W * 4) == Pixels24(mem, W, H, W * 4));

    // A read-only descriptor segment cannot be read into; an empty file
    // is no segment.
    xcb_shm_seg_t ro = conn_->id();
    EXPECT_EQ(conn_->check(xcb_shm_attach_fd_checked(c(), ro, dup(fd), 1)), 0);
    xcb_generic_error_t *e = nullptr;
    free(xcb_shm_get_image_reply(
        c(), xcb_shm_get_image(c(), pix, 0, 0, 1, 1, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, ro, 0), &e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, XCB_ACCESS);
    free(e);
    int empty = memfd_create("tarn-shm-empty", MFD_CLOEXEC);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(conn_->check(xcb_shm_attach_fd_checked(c(), conn_->id(), empty, 0)), XCB_MATCH);
    // A read-only descriptor cannot be mapped for writing.
    int rofd = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(rofd, 0);
    EXPECT_EQ(conn_->check(xcb_shm_attach_fd_checked(c(), conn_->id(), rofd, 0)), XCB_ACCESS);

    munmap(smem, bytes);
    close(sfd);
    munmap(mem, bytes);
    close(fd);
}

// A segment lives while an id or a pixmap names it: two clients share one
// attachment, a segment removed by its creator keeps working until the
// last detach, and a client that exits with a pixmap over a segment lets
// go of it.
TEST_F(ShmTest, SegmentsGoWithTheirLastUser)
{
    Segment s(4096);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.attached(), 1);
    xcb_shm_seg_t seg = attach(s);
    conn_->sync();
    EXPECT_EQ(s.attached(), 2);
    {
        Conn other(server_);
        ASSERT_TRUE(other.ok());
        xcb_shm_seg_t seg2 = other.id();
        EXPECT_EQ(other.check(xcb_shm_attach_checked(other.c, seg2, (uint32_t)s.id, 0)), 0);
        EXPECT_EQ(s.attached(), 2);  // one attachment in the server for both
        xcb_pixmap_t pix = other.id();
        EXPECT_EQ(other.check(xcb_shm_create_pixmap_checked(other.c, pix, other.screen->root, 16,
                                                            16, 24, seg2, 0)),
                  0);
        EXPECT_EQ(other.check(xcb_shm_detach_checked(other.c, seg2)), 0);
        // The other client goes with its pixmap still over the segment.
    }
    // Marked for removal by its creator, the segment still serves.
    ASSERT_EQ(shmctl(s.id, IPC_RMID, nullptr), 0);
    xcb_pixmap_t pix = pixmap(4, 4);
    xcb_gcontext_t g = gc(pix);
    reinterpret_cast<uint32_t *>(s.addr)[0] = 0x00fedcba;
    EXPECT_EQ(conn_->check(xcb_shm_put_image_checked(c(), pix, g, 4, 4, 0, 0, 4, 4, 0, 0, 24,
                                                     XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0)),
              0);
    std::vector<uint8_t> got = conn_->getImage(pix, 0, 0, 1, 1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(Pixels24(got.data(), 1, 1, 4)[0], 0xfedcbau);
    EXPECT_EQ(s.attached(), 2);
    // A pixmap holds the segment after its id is detached.
    xcb_pixmap_t over = conn_->id();
    EXPECT_EQ(conn_->check(xcb_shm_create_pixmap_checked(c(), over, root(), 4, 4, 24, seg, 0)), 0);
    EXPECT_EQ(conn_->check(xcb_shm_detach_checked(c(), seg)), 0);
    EXPECT_EQ(s.attached(), 2);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c(), &xcb_shm_id);
    EXPECT_EQ(conn_->check(xcb_shm_detach_checked(c(), seg)), ext->first_error + XCB_SHM_BAD_SEG);
    // Freeing the pixmap lets the segment go (ours is the only mapping left).
    EXPECT_EQ(conn_->check(xcb_free_pixmap_checked(c(), over)), 0);
    EXPECT_TRUE(server_.waitUntil([&] { return s.attached() == 1; }));
    s.id = -1;  // already removed

    // A client that exits with an id and a pixmap over a segment.
    Segment t(4096);
    ASSERT_TRUE(t.ok());
    {
        Conn other(server_);
        ASSERT_TRUE(other.ok());
        xcb_shm_seg_t seg2 = other.id();
        EXPECT_EQ(other.check(xcb_shm_attach_checked(other.c, seg2, (uint32_t)t.id, 0)), 0);
        xcb_pixmap_t p2 = other.id();
        EXPECT_EQ(other.check(xcb_shm_create_pixmap_checked(other.c, p2, other.screen->root, 8, 8,
                                                            24, seg2, 0)),
                  0);
        EXPECT_EQ(t.attached(), 2);
    }
    conn_->sync();
    EXPECT_TRUE(server_.waitUntil([&] { return t.attached() == 1; }));
}

// A descriptor segment that its client truncates: the server's access
// finds zero pages instead of a fault, says so on standard error and lets
// the segment's id go; a pixmap over it lives on with the zero pages.
TEST_F(ShmTest, TruncatedDescriptorSegmentIsLetGo)
{
    const size_t bytes = 64 * 1024;
    int fd = memfd_create("tarn-shm-truncated", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, bytes), 0);
    xcb_shm_seg_t seg = conn_->id();
    ASSERT_EQ(conn_->check(xcb_shm_attach_fd_checked(c(), seg, dup(fd), 0)), 0);
    xcb_pixmap_t pix = conn_->id();
    ASSERT_EQ(conn_->check(xcb_shm_create_pixmap_checked(c(), pix, root(), 64, 64, 24, seg, 0)), 0);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    // The server writes into the lost pages.
    free(xcb_shm_get_image_reply(
        c(), xcb_shm_get_image(c(), root(), 0, 0, 64, 64, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
        nullptr));
    char text[64];
    snprintf(text, sizeof text, "shared memory 0x%x truncated by client", seg);
    EXPECT_TRUE(server_.waitForStderr(text)) << server_.stderrText();
    conn_->sync();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c(), &xcb_shm_id);
    EXPECT_EQ(conn_->check(xcb_shm_detach_checked(c(), seg)), ext->first_error + XCB_SHM_BAD_SEG);
    std::vector<uint8_t> got = conn_->getImage(pix, 0, 0, 64, 64);
    ASSERT_EQ(got.size(), 64u * 64 * 4);
    EXPECT_EQ(conn_->check(xcb_free_pixmap_checked(c(), pix)), 0);
    close(fd);
}

// ---- the wire, in both byte orders ----------------------------------------------------------

// Requests of the extension laid out by hand.
struct ShmWire {
    ExtWire &w;
    uint8_t op;
    tarn::test::Bytes attach(uint32_t seg, uint32_t shmid, uint8_t ro) const
    {
        return w.writer().u8(op).u8(1).u16(4).u32(seg).u32(shmid).u8(ro).u8(0).u16(0).take();
    }
    tarn::test::Bytes detach(uint32_t seg) const
    {
        return w.writer().u8(op).u8(2).u16(2).u32(seg).take();
    }
    tarn::test::Bytes put(uint32_t d, uint32_t gc, uint16_t tw, uint16_t th, uint16_t sx,
                          uint16_t sy, uint16_t sw, uint16_t sh, uint8_t depth, uint8_t format,
                          uint8_t send, uint32_t seg, uint32_t off) const
    {
        return w.writer()
            .u8(op)
            .u8(3)
            .u16(10)
            .u32(d)
            .u32(gc)
            .u16(tw)
            .u16(th)
            .u16(sx)
            .u16(sy)
            .u16(sw)
            .u16(sh)
            .u16(0)
            .u16(0)
            .u8(depth)
            .u8(format)
            .u8(send)
            .u8(0)
            .u32(seg)
            .u32(off)
            .take();
    }
    tarn::test::Bytes get(uint32_t d, uint16_t x, uint16_t y, uint16_t wd, uint16_t h,
                          uint32_t planes, uint8_t format, uint32_t seg, uint32_t off) const
    {
        return w.writer()
            .u8(op)
            .u8(4)
            .u16(8)
            .u32(d)
            .u16(x)
            .u16(y)
            .u16(wd)
            .u16(h)
            .u32(planes)
            .u8(format)
            .u8(0)
            .u16(0)
            .u32(seg)
            .u32(off)
            .take();
    }
    tarn::test::Bytes pixmap(uint32_t pid, uint32_t d, uint16_t wd, uint16_t h, uint8_t depth,
                             uint32_t seg, uint32_t off) const
    {
        return w.writer()
            .u8(op)
            .u8(5)
            .u16(7)
            .u32(pid)
            .u32(d)
            .u16(wd)
            .u16(h)
            .u8(depth)
            .u8(0)
            .u16(0)
            .u32(seg)
            .u32(off)
            .take();
    }
    tarn::test::Bytes attachFd(uint32_t seg, uint8_t ro) const
    {
        return w.writer().u8(op).u8(6).u16(3).u32(seg).u8(ro).u8(0).u16(0).take();
    }
    tarn::test::Bytes createSegment(uint32_t seg, uint32_t size, uint8_t ro) const
    {
        return w.writer().u8(op).u8(7).u16(4).u32(seg).u32(size).u8(ro).u8(0).u16(0).take();
    }
};

// The same request with its length field changed by delta units.
tarn::test::Bytes WithLength(const ExtWire &w, tarn::test::Bytes req, int delta)
{
    uint16_t units = (uint16_t)(req.size() / 4 + delta);
    tarn::test::Bytes len = w.writer().u16(units).take();
    req[2] = len[0];
    req[3] = len[1];
    if (delta > 0)
        req.resize(req.size() + 4 * (size_t)delta, 0);
    else
        req.resize(req.size() + 4 * (size_t)delta);
    return req;
}

// Every bound at its limit (the last valid value and the first invalid
// one), every check's error and errorValue, in both byte orders; the
// server answers the next request after each.
TEST(ShmWireTest, BadInputInBothByteOrders)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kScreen24));
    const size_t kSize = 4096;  // one 32x32 image of 32-bit pixels
    Segment rw(kSize), ro(kSize);
    ASSERT_TRUE(rw.ok() && ro.ok());
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        uint8_t firstError = 0, firstEvent = 0;
        const uint8_t op = w.queryExtension("MIT-SHM", &firstEvent, &firstError);
        ASSERT_NE(op, 0);
        const uint8_t badSeg = firstError;
        ShmWire m{w, op};
        const uint32_t pix = w.idBase() + 1, gc = w.idBase() + 2, seg = w.idBase() + 3,
                       roSeg = w.idBase() + 4, fresh = w.idBase() + 50;
        ASSERT_TRUE(
            w.send(w.writer().u8(53).u8(24).u16(4).u32(pix).u32(w.root()).u16(64).u16(64).take()));
        ASSERT_TRUE(w.send(w.writer().u8(55).u8(0).u16(4).u32(gc).u32(pix).u32(0).take()));
        ASSERT_TRUE(w.send(m.attach(seg, (uint32_t)rw.id, 0)));
        ASSERT_TRUE(w.send(m.attach(roSeg, (uint32_t)ro.id, 1)));
        ASSERT_TRUE(w.roundTrip());

        const uint8_t Z = 2, XY = 1, BM = 0;
        struct Case {
            const char *what;
            tarn::test::Bytes req;
            uint8_t error;  // 0: no error (a reply where the request has one)
            uint32_t value;
            bool checkValue;
        } cases[] = {
            // PutImage: the image must fit between offset and the end.
            {"put: exactly the segment", m.put(pix, gc, 32, 32, 0, 0, 32, 32, 24, Z, 0, seg, 0), 0,
             0, false},
            {"put: one row past", m.put(pix, gc, 32, 33, 0, 0, 32, 32, 24, Z, 0, seg, 0), BadValue,
             32, true},
            {"put: one word past", m.put(pix, gc, 32, 32, 0, 0, 32, 32, 24, Z, 0, seg, 4), BadValue,
             32, true},
            {"put: nothing at the end", m.put(pix, gc, 32, 0, 0, 0, 32, 0, 24, Z, 0, seg, 4096), 0,
             0, false},
            {"put: offset past the end", m.put(pix, gc, 1, 0, 0, 0, 1, 0, 24, Z, 0, seg, 4100),
             BadValue, 4100, true},
            {"put: offset not a word", m.put(pix, gc, 1, 1, 0, 0, 1, 1, 24, Z, 0, seg, 2), BadValue,
             2, true},
            {"put: 65535 squared", m.put(pix, gc, 65535, 65535, 0, 0, 1, 1, 24, Z, 0, seg, 0),
             BadValue, 65535, true},
            {"put: XY planes past", m.put(pix, gc, 32, 43, 0, 0, 32, 43, 24, XY, 0, seg, 0),
             BadValue, 32, true},
            {"put: XY planes fit", m.put(pix, gc, 32, 42, 0, 0, 32, 42, 24, XY, 0, seg, 0), 0, 0,
             false},
            {"put: srcX at the width", m.put(pix, gc, 32, 32, 32, 0, 0, 1, 24, Z, 0, seg, 0), 0, 0,
             false},
            {"put: srcX past", m.put(pix, gc, 32, 32, 33, 0, 0, 1, 24, Z, 0, seg, 0), BadValue, 33,
             true},
            {"put: srcY past", m.put(pix, gc, 32, 32, 0, 33, 1, 0, 24, Z, 0, seg, 0), BadValue, 33,
             true},
            {"put: srcWidth past", m.put(pix, gc, 32, 32, 1, 0, 32, 1, 24, Z, 0, seg, 0), BadValue,
             32, true},
            {"put: srcHeight past", m.put(pix, gc, 32, 32, 0, 1, 1, 32, 24, Z, 0, seg, 0), BadValue,
             32, true},
            {"put: bitmap of depth 24", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 24, BM, 0, seg, 0),
             BadMatch, 0, false},
            {"put: Z of depth 8", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 8, Z, 0, seg, 0), BadMatch, 0,
             false},
            {"put: format 3", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 24, 3, 0, seg, 0), BadValue, 3,
             true},
            {"put: sendEvent 2", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 24, Z, 2, seg, 0), BadValue, 2,
             true},
            {"put: unknown segment", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 24, Z, 0, fresh, 0), badSeg,
             fresh, true},
            {"put: from a read-only segment", m.put(pix, gc, 8, 8, 0, 0, 8, 8, 24, Z, 0, roSeg, 0),
             0, 0, false},
            {"put: unknown GC", m.put(pix, fresh, 8, 8, 0, 0, 8, 8, 24, Z, 0, seg, 0), BadGC, fresh,
             true},
            // GetImage: the server writes, so the segment must be writable.
            {"get: exactly the segment", m.get(pix, 0, 0, 32, 32, ~0u, Z, seg, 0), 0, 0, false},
            {"get: one word past", m.get(pix, 0, 0, 32, 32, ~0u, Z, seg, 4), BadAccess, 0, false},
            {"get: root of 1024x768 past", m.get(w.root(), 0, 0, 1024, 768, ~0u, Z, seg, 0),
             BadAccess, 0, false},
            {"get: XY all planes past", m.get(pix, 0, 0, 32, 43, ~0u, XY, seg, 0), BadAccess, 0,
             false},
            {"get: XY one plane fits", m.get(pix, 0, 0, 64, 64, 1, XY, seg, 3584), 0, 0, false},
            {"get: XY one plane past", m.get(pix, 0, 0, 64, 64, 1, XY, seg, 3588), BadAccess, 0,
             false},
            {"get: into read-only", m.get(pix, 0, 0, 1, 1, ~0u, Z, roSeg, 0), BadAccess, 0, false},
            {"get: format XYBitmap", m.get(pix, 0, 0, 1, 1, ~0u, BM, seg, 0), BadValue, 0, true},
            {"get: outside the pixmap", m.get(pix, 1, 0, 64, 1, ~0u, Z, seg, 0), BadMatch, 0,
             false},
            {"get: offset past the end", m.get(pix, 0, 0, 0, 0, ~0u, Z, seg, 4100), BadValue, 4100,
             true},
            {"get: unknown segment", m.get(pix, 0, 0, 1, 1, ~0u, Z, fresh, 0), badSeg, fresh, true},
            // CreatePixmap.
            {"pixmap: exactly the segment", m.pixmap(fresh, pix, 32, 32, 24, seg, 0), 0, 0, false},
            {"pixmap: one word past", m.pixmap(fresh + 1, pix, 32, 32, 24, seg, 4), BadAccess, 0,
             false},
            {"pixmap: largest", m.pixmap(fresh + 1, pix, 32767, 32767, 24, seg, 0), BadAccess, 0,
             false},
            {"pixmap: width 32768", m.pixmap(fresh + 1, pix, 32768, 1, 24, seg, 0), BadAlloc, 0,
             false},
            {"pixmap: width 0", m.pixmap(fresh + 1, pix, 0, 1, 24, seg, 0), BadValue, 0, true},
            {"pixmap: depth 7", m.pixmap(fresh + 1, pix, 1, 1, 7, seg, 0), BadValue, 7, true},
            {"pixmap: depth 1", m.pixmap(fresh + 2, pix, 32, 32, 1, seg, 0), 0, 0, false},
            {"pixmap: read-only", m.pixmap(fresh + 1, pix, 1, 1, 24, roSeg, 0), BadAccess, 0,
             false},
            {"pixmap: id in use", m.pixmap(pix, pix, 1, 1, 24, seg, 0), BadIDChoice, pix, true},
            {"pixmap: unknown segment", m.pixmap(fresh + 1, pix, 1, 1, 24, fresh + 9, 0), badSeg,
             fresh + 9, true},
            // Attach and Detach.
            {"attach: readOnly 2", m.attach(fresh + 3, (uint32_t)rw.id, 2), BadValue, 2, true},
            {"attach: id in use", m.attach(seg, (uint32_t)rw.id, 0), BadIDChoice, seg, true},
            {"attach: no such segment", m.attach(fresh + 3, 0x7ffffff0, 0), BadAccess, 0, false},
            {"attach: read-write of a read-only one", m.attach(fresh + 3, (uint32_t)ro.id, 0),
             BadAccess, 0, false},
            {"attach: read-only of a read-write one", m.attach(fresh + 6, (uint32_t)rw.id, 1), 0, 0,
             false},
            {"get: into that read-only id", m.get(pix, 0, 0, 1, 1, ~0u, Z, fresh + 6, 0), BadAccess,
             0, false},
            {"pixmap: over that read-only id", m.pixmap(fresh + 7, pix, 1, 1, 24, fresh + 6, 0),
             BadAccess, 0, false},
            {"detach: unknown", m.detach(fresh + 3), badSeg, fresh + 3, true},
            // AttachFd without a descriptor, CreateSegment's flag.
            {"attachFd: no descriptor", m.attachFd(fresh + 4, 0), BadMatch, 0, false},
            {"attachFd: readOnly 2", m.attachFd(fresh + 4, 2), BadValue, 2, true},
            {"createSegment: readOnly 2", m.createSegment(fresh + 4, 64, 2), BadValue, 2, true},
            // Lengths one word short and long, and an unknown request.
            {"query: long", WithLength(w, w.writer().u8(op).u8(0).u16(1).take(), 1), BadLength, 0,
             false},
            {"attach: short", WithLength(w, m.attach(fresh + 5, (uint32_t)rw.id, 0), -1), BadLength,
             0, false},
            {"detach: long", WithLength(w, m.detach(seg), 1), BadLength, 0, false},
            {"put: short", WithLength(w, m.put(pix, gc, 1, 1, 0, 0, 1, 1, 24, Z, 0, seg, 0), -1),
             BadLength, 0, false},
            {"put: long", WithLength(w, m.put(pix, gc, 1, 1, 0, 0, 1, 1, 24, Z, 0, seg, 0), 1),
             BadLength, 0, false},
            {"get: short", WithLength(w, m.get(pix, 0, 0, 1, 1, ~0u, Z, seg, 0), -1), BadLength, 0,
             false},
            {"pixmap: long", WithLength(w, m.pixmap(fresh + 5, pix, 1, 1, 24, seg, 0), 1),
             BadLength, 0, false},
            {"attachFd: long", WithLength(w, m.attachFd(fresh + 5, 0), 1), BadLength, 0, false},
            {"createSegment: short", WithLength(w, m.createSegment(fresh + 5, 64, 0), -1),
             BadLength, 0, false},
            {"minor 8", w.writer().u8(op).u8(8).u16(1).take(), BadRequest, 0, false},
            {"minor 255", w.writer().u8(op).u8(255).u16(1).take(), BadRequest, 0, false},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            ASSERT_TRUE(w.send(k.req));
            const uint8_t minor = k.req[1];
            if (k.error) {
                auto p = w.read();
                ExpectError(p, w, k.error, op, minor);
                if (p && k.checkValue) {
                    EXPECT_EQ(w.u32At(*p, 4), k.value);
                }
            } else if (minor == 4) {
                auto p = w.read();
                ASSERT_TRUE(p);
                EXPECT_EQ(p->type, 1);
                EXPECT_EQ(p->sequence, w.sequence());
            }
            ASSERT_TRUE(w.roundTrip());
        }
        // The reply fields in this byte order: QueryVersion and a GetImage.
        ASSERT_TRUE(w.send(w.writer().u8(op).u8(0).u16(1).take()));
        auto p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u16At(*p, 8), 1);
        EXPECT_EQ(w.u16At(*p, 10), 2);
        EXPECT_EQ(w.u16At(*p, 12), (uint16_t)geteuid());
        EXPECT_EQ(p->bytes[16], 2);
        ASSERT_TRUE(w.send(m.get(w.root(), 0, 0, 16, 16, ~0u, Z, seg, 0)));
        p = w.read();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(p->bytes[1], 24);
        EXPECT_NE(w.u32At(*p, 8), 0u);  // the root visual
        EXPECT_EQ(w.u32At(*p, 12), 16u * 16 * 4);
        // A completion event in this byte order.
        ASSERT_TRUE(w.send(m.put(pix, gc, 4, 4, 0, 0, 4, 4, 24, Z, 1, seg, 8)));
        p = w.read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, firstEvent);
        EXPECT_EQ(p->sequence, w.sequence());
        EXPECT_EQ(w.u32At(*p, 4), pix);
        EXPECT_EQ(w.u16At(*p, 8), 3);
        EXPECT_EQ(p->bytes[10], op);
        EXPECT_EQ(w.u32At(*p, 12), seg);
        EXPECT_EQ(w.u32At(*p, 16), 8u);
        ASSERT_TRUE(w.send(m.detach(seg)));
        ASSERT_TRUE(w.send(m.detach(roSeg)));
        ASSERT_TRUE(w.roundTrip());
    }
    ServerEndsCleanly(server);
}

// A raw connection that passes descriptors both ways, in either byte
// order, for AttachFd and CreateSegment as a client of that order sends
// and reads them.
class FdWire {
  public:
    FdWire(int display, bool msb) : msb_(msb)
    {
        fd_ = tarn::test::connectDisplay(display);
        tarn::test::Bytes setup = tarn::test::WireWriter(msb)
                                      .u8(msb ? 'B' : 'l')
                                      .u8(0)
                                      .u16(11)
                                      .u16(0)
                                      .u16(0)
                                      .u16(0)
                                      .u16(0)
                                      .take();
        tarn::test::Bytes head, rest;
        if (fd_ < 0 || !send(setup) || !read(8, head) || head[0] != 1)
            return;
        if (!read(4 * (size_t)u16(head, 6), rest))
            return;
        ridBase_ = u32(rest, 4);
        ok_ = true;
    }
    ~FdWire()
    {
        if (fd_ >= 0)
            close(fd_);
        for (int fd : fds_)
            close(fd);
    }
    bool ok() const { return ok_; }
    uint32_t ridBase() const { return ridBase_; }
    tarn::test::WireWriter writer() const { return tarn::test::WireWriter(msb_); }
    uint16_t u16(const tarn::test::Bytes &b, size_t o) const
    {
        return msb_ ? (uint16_t)(b[o] << 8 | b[o + 1]) : (uint16_t)(b[o] | b[o + 1] << 8);
    }
    uint32_t u32(const tarn::test::Bytes &b, size_t o) const
    {
        return msb_ ? (uint32_t)u16(b, o) << 16 | u16(b, o + 2)
                    : u16(b, o) | (uint32_t)u16(b, o + 2) << 16;
    }
    // Sends bytes with a descriptor attached (-1: none).
    bool send(const tarn::test::Bytes &b, int passFd = -1)
    {
        iovec iov{const_cast<uint8_t *>(b.data()), b.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
        if (passFd >= 0) {
            msg.msg_control = ctl;
            msg.msg_controllen = sizeof ctl;
            cmsghdr *h = CMSG_FIRSTHDR(&msg);
            h->cmsg_level = SOL_SOCKET;
            h->cmsg_type = SCM_RIGHTS;
            h->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(h), &passFd, sizeof(int));
        }
        return sendmsg(fd_, &msg, MSG_NOSIGNAL) == (ssize_t)b.size();
    }
    // Reads n bytes, keeping any descriptors that come with them.
    bool read(size_t n, tarn::test::Bytes &out)
    {
        size_t start = out.size();
        out.resize(start + n);
        for (size_t got = 0; got < n;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return false;
            iovec iov{out.data() + start + got, n - got};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            alignas(cmsghdr) char ctl[CMSG_SPACE(4 * sizeof(int))];
            msg.msg_control = ctl;
            msg.msg_controllen = sizeof ctl;
            ssize_t r = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
            if (r <= 0)
                return false;
            for (cmsghdr *h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h))
                if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                    for (size_t i = 0; i < (h->cmsg_len - CMSG_LEN(0)) / sizeof(int); i++) {
                        int fd;
                        memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
                        fds_.push_back(fd);
                    }
            got += (size_t)r;
        }
        return true;
    }
    // One packet: 32 bytes and a reply's extra data.
    tarn::test::Bytes packet()
    {
        tarn::test::Bytes b;
        if (!read(32, b))
            return {};
        if (b[0] == 1 && u32(b, 4) && !read(4 * (size_t)u32(b, 4), b))
            return {};
        return b;
    }
    // The descriptors received so far, handed over to the caller.
    std::vector<int> takeFds() { return std::exchange(fds_, {}); }

  private:
    int fd_ = -1;
    bool msb_;
    bool ok_ = false;
    uint32_t ridBase_ = 0;
    std::vector<int> fds_;
};

TEST(ShmWireTest, DescriptorsInBothByteOrders)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kScreen24));
    Conn x(server);
    ASSERT_TRUE(x.ok());
    const uint8_t op = xcb_get_extension_data(x.c, &xcb_shm_id)->major_opcode;
    // An 8x8 pixmap and a GC of another client: ids any client may name.
    xcb_pixmap_t pix = x.id();
    xcb_create_pixmap(x.c, 24, pix, x.screen->root, 8, 8);
    xcb_gcontext_t g = x.id();
    xcb_create_gc(x.c, g, pix, 0, nullptr);
    x.sync();
    const size_t bytes = 8 * 8 * 4;
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        FdWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        int mfd = memfd_create("tarn-shm-wire", MFD_CLOEXEC);
        ASSERT_GE(mfd, 0);
        ASSERT_EQ(ftruncate(mfd, bytes), 0);
        auto *mem = static_cast<uint8_t *>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mfd, 0));
        ASSERT_NE(mem, MAP_FAILED);
        FillRandom(mem, bytes, msb ? 6 : 5);
        const uint32_t seg = w.ridBase() + 1, made = w.ridBase() + 2;
        ASSERT_TRUE(w.send(w.writer().u8(op).u8(6).u16(3).u32(seg).u8(0).u8(0).u16(0).take(), mfd));
        close(mfd);
        // ShmPutImage of all of it, then a round trip.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(op)
                               .u8(3)
                               .u16(10)
                               .u32(pix)
                               .u32(g)
                               .u16(8)
                               .u16(8)
                               .u16(0)
                               .u16(0)
                               .u16(8)
                               .u16(8)
                               .u16(0)
                               .u16(0)
                               .u8(24)
                               .u8(2)
                               .u8(0)
                               .u8(0)
                               .u32(seg)
                               .u32(0)
                               .take()));
        ASSERT_TRUE(w.send(w.writer().u8(43).u8(0).u16(1).take()));
        tarn::test::Bytes p = w.packet();
        ASSERT_EQ(p.size(), 32u);
        EXPECT_EQ(p[0], 1) << (int)p[1];
        std::vector<uint8_t> got = x.getImage(pix, 0, 0, 8, 8);
        ASSERT_EQ(got.size(), bytes);
        EXPECT_TRUE(Pixels24(got.data(), 8, 8, 32) == Pixels24(mem, 8, 8, 32));

        // CreateSegment: a reply with one descriptor, then GetImage into it.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(op)
                               .u8(7)
                               .u16(4)
                               .u32(made)
                               .u32((uint32_t)bytes)
                               .u8(0)
                               .u8(0)
                               .u16(0)
                               .take()));
        p = w.packet();
        ASSERT_EQ(p.size(), 32u);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 1);         // nfd
        EXPECT_EQ(w.u16(p, 2), 4);  // its sequence number
        std::vector<int> fds = w.takeFds();
        ASSERT_EQ(fds.size(), 1u);
        auto *smem = static_cast<uint8_t *>(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0));
        ASSERT_NE(smem, MAP_FAILED);
        ASSERT_TRUE(w.send(w.writer()
                               .u8(op)
                               .u8(4)
                               .u16(8)
                               .u32(pix)
                               .u16(0)
                               .u16(0)
                               .u16(8)
                               .u16(8)
                               .u32(~0u)
                               .u8(2)
                               .u8(0)
                               .u16(0)
                               .u32(made)
                               .u32(0)
                               .take()));
        p = w.packet();
        ASSERT_EQ(p.size(), 32u);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(w.u32(p, 12), bytes);
        EXPECT_TRUE(Pixels24(smem, 8, 8, 32) == Pixels24(mem, 8, 8, 32));
        munmap(smem, bytes);
        close(fds[0]);
        munmap(mem, bytes);
    }
    ServerEndsCleanly(server);
}

// ---- who may attach -------------------------------------------------------------------------

// Sets a segment's owner, group and mode as its creator may.
bool SetOwner(const Segment &s, uid_t uid, gid_t gid, int mode)
{
    shmid_ds ds{};
    if (shmctl(s.id, IPC_STAT, &ds) != 0)
        return false;
    ds.shm_perm.uid = uid;
    ds.shm_perm.gid = gid;
    ds.shm_perm.mode = (unsigned short)mode;
    return shmctl(s.id, IPC_SET, &ds) == 0;
}

int AttachCode(Conn &conn, const Segment &s, bool readOnly)
{
    return conn.check(xcb_shm_attach_checked(conn.c, conn.id(), (uint32_t)s.id, readOnly));
}

// A read-only attach needs the read bit, a read-write one the write bit as
// well, of the owner, the group or the others as the client's credentials
// say; a client without credentials (over TCP) has the others' bits, and a
// segment that another client has attached is checked all the same.
TEST(ShmAccessTest, AttachFollowsTheSegmentsPermissions)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kScreen24));
    const uid_t other = 65534;
    const gid_t otherGroup = 65534;
    struct Case {
        uid_t uid;
        gid_t gid;
        int mode;
        bool readOnly;
        bool local, tcp;  // permitted for the other user, for a TCP client
    } cases[] = {
        {0, 0, 0600, true, false, false},           {0, 0, 0604, true, true, true},
        {0, 0, 0604, false, false, false},          {0, 0, 0606, false, true, true},
        {0, 0, 0660, true, false, false},           {other, 0, 0600, false, true, false},
        {other, 0, 0400, false, false, false},      {other, 0, 0400, true, true, false},
        {other, 0, 0066, true, false, true},        {0, otherGroup, 0640, true, true, false},
        {0, otherGroup, 0640, false, false, false}, {0, otherGroup, 0660, false, true, false},
        {0, otherGroup, 0606, true, false, true},
    };
    std::vector<std::unique_ptr<Segment>> segs;
    for (const Case &k : cases) {
        segs.push_back(std::make_unique<Segment>(4096));
        ASSERT_TRUE(segs.back()->ok());
        ASSERT_TRUE(SetOwner(*segs.back(), k.uid, k.gid, k.mode));
    }
    // The server's own client attaches the first one read-write, so the
    // other user's attach of it goes through the shared record.
    Conn owner(server);
    ASSERT_TRUE(owner.ok());
    EXPECT_EQ(AttachCode(owner, *segs[0], false), 0);

    Conn tcp("127.0.0.1" + server.displayName());
    ASSERT_TRUE(tcp.ok());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(AttachCode(tcp, *segs[i], cases[i].readOnly), cases[i].tcp ? 0 : XCB_ACCESS)
            << "case " << i;

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(otherGroup) != 0 || setuid(other) != 0)
            _exit(2);
        Conn conn(server.displayName());
        if (!conn.ok())
            _exit(3);
        for (size_t i = 0; i < std::size(cases); i++) {
            uint8_t code = (uint8_t)AttachCode(conn, *segs[i], cases[i].readOnly);
            if (write(fds[1], &code, 1) != 1)
                _exit(4);
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<uint8_t> codes(std::size(cases));
    size_t got = 0;
    while (got < codes.size()) {
        ssize_t n = read(fds[0], codes.data() + got, codes.size() - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, codes.size());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(codes[i], cases[i].local ? 0 : XCB_ACCESS) << "case " << i;
    ServerEndsCleanly(server);
}

// ---- XINERAMA -------------------------------------------------------------------------------

// Two screens at the origin, screen 1 the larger: what lies right of or
// below screen 0 is shown by screen 1 only.
const std::vector<std::string> kTwoScreens = {"+xinerama", "-screen", "0",         "640x480x24",
                                              "-screen",   "1",       "800x600x24"};

TEST(ShmXineramaTest, ImagesReachAndComeFromEveryScreen)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kTwoScreens));
    Conn conn(server);
    ASSERT_TRUE(conn.ok());
    xcb_connection_t *c = conn.c;
    const xcb_window_t root = conn.screen->root;
    ASSERT_EQ(conn.screen->width_in_pixels, 800);

    // A red window across screen 0's right edge with a green square in it.
    xcb_window_t win = conn.id();
    uint32_t red = 0xff0000;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root, 600, 400, 150, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &red);
    xcb_map_window(c, win);
    xcb_gcontext_t g = conn.id();
    uint32_t green = 0x00ff00;
    xcb_create_gc(c, g, win, XCB_GC_FOREGROUND, &green);
    xcb_rectangle_t sq = {30, 30, 40, 40};  // x 630..670: on both sides of 640
    xcb_poly_fill_rectangle(c, win, g, 1, &sq);

    Segment s(1 << 20);
    ASSERT_TRUE(s.ok());
    xcb_shm_seg_t seg = conn.id();
    ASSERT_EQ(conn.check(xcb_shm_attach_checked(c, seg, (uint32_t)s.id, 0)), 0);

    // The root from 590,390: red and green right of 640 and below 480
    // come from screen 1.
    const int X = 590, Y = 390, W = 170, H = 170;
    memset(s.addr, 0, s.size);
    xcb_shm_get_image_reply_t *r = xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, root, X, Y, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size, (uint32_t)W * H * 4);
    free(r);
    std::vector<uint32_t> px = Pixels24(s.addr, W, H, W * 4);
    auto at = [&](int x, int y) { return px[(size_t)(y - Y) * W + (x - X)]; };
    EXPECT_EQ(at(620, 420), 0xff0000u);  // screen 0
    EXPECT_EQ(at(700, 420), 0xff0000u);  // screen 1 only
    EXPECT_EQ(at(620, 500), 0xff0000u);
    EXPECT_EQ(at(635, 435), 0x00ff00u);
    EXPECT_EQ(at(665, 465), 0x00ff00u);
    EXPECT_EQ(at(665, 490), 0xff0000u);
    EXPECT_NE(at(595, 395), 0xff0000u);
    // The core's gathered GetImage gives the same pixels.
    std::vector<uint8_t> core = conn.getImage(root, X, Y, W, H);
    ASSERT_EQ(core.size(), (size_t)W * H * 4);
    EXPECT_TRUE(Pixels24(core.data(), W, H, W * 4) == px);
    // The window itself, and in planes.
    struct Case {
        uint8_t format;
        uint32_t planes;
    } cases[] = {{XCB_IMAGE_FORMAT_Z_PIXMAP, ~0u}, {XCB_IMAGE_FORMAT_XY_PIXMAP, 0x00ff80}};
    for (const Case &k : cases) {
        memset(s.addr, 0, s.size);
        r = xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, win, 0, 0, 150, 150, k.planes, k.format, seg, 0), nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->visual, conn.screen->root_visual);
        std::vector<uint8_t> want = conn.getImage(win, 0, 0, 150, 150, k.format, k.planes);
        ASSERT_EQ(r->size, want.size());
        EXPECT_EQ(memcmp(s.addr, want.data(), want.size()), 0) << (int)k.format;
        free(r);
    }
    // Past the combined screen, and a window without pixels: Match.
    xcb_window_t inputOnly = conn.id();
    xcb_create_window(c, 0, inputOnly, root, 10, 10, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, inputOnly);
    struct Bad {
        xcb_drawable_t d;
        int16_t x;
        uint16_t w;
    } bad[] = {{root, 700, 101}, {inputOnly, 0, 10}};
    for (const Bad &b : bad) {
        xcb_generic_error_t *e = nullptr;
        free(xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, b.d, b.x, 0, b.w, 1, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            &e));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->error_code, XCB_MATCH);
        free(e);
    }

    // A blue image put on the root across 640 lands on both screens, with
    // one completion event.
    for (size_t i = 0; i < 20 * 10; i++)
        reinterpret_cast<uint32_t *>(s.addr)[i] = 0x0000ff;
    xcb_gcontext_t rg = conn.id();
    xcb_create_gc(c, rg, root, 0, nullptr);
    xcb_shm_put_image(c, root, rg, 20, 10, 0, 0, 20, 10, 630, 10, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 1,
                      seg, 0);
    xcb_flush(c);
    xcb_generic_event_t *ev = xcb_wait_for_event(c);
    ASSERT_TRUE(ev);
    EXPECT_EQ(reinterpret_cast<xcb_shm_completion_event_t *>(ev)->drawable, root);
    free(ev);
    conn.sync();
    EXPECT_EQ(xcb_poll_for_event(c), nullptr);
    std::vector<uint8_t> band = conn.getImage(root, 630, 10, 20, 10);
    ASSERT_EQ(band.size(), 20u * 10 * 4);
    for (uint32_t p : Pixels24(band.data(), 20, 10, 80))
        ASSERT_EQ(p, 0x0000ffu);

    // A pixmap over the segment exists on every screen: copied to the root
    // across 640 it shows on both.
    for (size_t i = 0; i < 20 * 10; i++)
        reinterpret_cast<uint32_t *>(s.addr)[i] = 0x808000;
    xcb_pixmap_t pix = conn.id();
    ASSERT_EQ(conn.check(xcb_shm_create_pixmap_checked(c, pix, root, 20, 10, 24, seg, 0)), 0);
    xcb_copy_area(c, pix, root, rg, 0, 0, 630, 30, 20, 10);
    band = conn.getImage(root, 630, 30, 20, 10);
    ASSERT_EQ(band.size(), 20u * 10 * 4);
    for (uint32_t p : Pixels24(band.data(), 20, 10, 80))
        ASSERT_EQ(p, 0x808000u);
    EXPECT_EQ(conn.check(xcb_free_pixmap_checked(c, pix)), 0);

    // A client of the other byte order takes the same road.
    ExtWire w(server.display(), true);
    ASSERT_TRUE(w.ok());
    const uint8_t op = w.queryExtension("MIT-SHM");
    ASSERT_NE(op, 0);
    ShmWire m{w, op};
    const uint32_t wseg = w.idBase() + 1, wgc = w.idBase() + 2;
    ASSERT_TRUE(w.send(m.attach(wseg, (uint32_t)s.id, 0)));
    ASSERT_TRUE(w.send(w.writer().u8(55).u8(0).u16(4).u32(wgc).u32(w.root()).u32(0).take()));
    for (size_t i = 0; i < 20 * 10; i++)
        reinterpret_cast<uint32_t *>(s.addr)[i] = 0x00ffff;
    tarn::test::Bytes put = m.put(w.root(), wgc, 20, 10, 0, 0, 20, 10, 24, 2, 0, wseg, 0);
    tarn::test::Bytes dst = w.writer().u16(630).u16(50).take();
    std::copy(dst.begin(), dst.end(), put.begin() + 24);
    ASSERT_TRUE(w.send(put));
    ASSERT_TRUE(w.roundTrip());
    band = conn.getImage(root, 630, 50, 20, 10);
    ASSERT_EQ(band.size(), 20u * 10 * 4);
    for (uint32_t p : Pixels24(band.data(), 20, 10, 80))
        ASSERT_EQ(p, 0x00ffffu);
    ServerEndsCleanly(server);
}

// ---- real programs --------------------------------------------------------------------------

// x11perf's shared-memory image tests run and report rates; ImageMagick's
// import reads back the picture on the screen.
TEST(ShmProgramsTest, X11perfAndImportSeeTheScreen)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kScreen24));
    const std::string display = server.displayName();
    std::string out = CommandOutput("timeout 90 x11perf -display " + display +
                                    " -repeat 1 -time 1 -shmput500 -shmget500 2>&1");
    EXPECT_NE(out.find("/sec): ShmPutImage 500x500 square"), std::string::npos) << out;
    EXPECT_NE(out.find("/sec): ShmGetImage 500x500 square"), std::string::npos) << out;

    // Four coloured quarters under a client that stays.
    Conn conn(server);
    ASSERT_TRUE(conn.ok());
    const uint32_t colours[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
    for (int q = 0; q < 4; q++) {
        xcb_window_t win = conn.id();
        xcb_create_window(conn.c, XCB_COPY_FROM_PARENT, win, conn.screen->root,
                          (int16_t)(q % 2 * 512), (int16_t)(q / 2 * 384), 512, 384, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &colours[q]);
        xcb_map_window(conn.c, win);
    }
    conn.sync();
    char dir[] = "/tmp/tarn-shm-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string ppm = std::string(dir) + "/root.ppm";
    CommandOutput("timeout 60 import -display " + display + " -window root -depth 8 ppm:" + ppm +
                  " 2>&1");
    std::string img = tarn::test::readFile(ppm);
    CommandOutput("rm -rf '" + std::string(dir) + "'");
    // P6, 1024 768, 255, then RGB triples.
    ASSERT_EQ(img.compare(0, 2, "P6"), 0) << img.substr(0, 40);
    size_t pos = 2;
    int fields[3] = {0, 0, 0};
    for (int &f : fields) {
        while (pos < img.size() && isspace((unsigned char)img[pos]))
            pos++;
        while (pos < img.size() && isdigit((unsigned char)img[pos]))
            f = f * 10 + (img[pos++] - '0');
    }
    pos++;
    ASSERT_EQ(fields[0], 1024);
    ASSERT_EQ(fields[1], 768);
    ASSERT_EQ(fields[2], 255);
    ASSERT_GE(img.size(), pos + 1024 * 768 * 3);
    auto rgb = [&](int x, int y) {
        size_t o = pos + ((size_t)y * 1024 + x) * 3;
        return (uint32_t)(uint8_t)img[o] << 16 | (uint32_t)(uint8_t)img[o + 1] << 8 |
               (uint8_t)img[o + 2];
    };
    for (int q = 0; q < 4; q++)
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{511, 383}, std::pair{256, 200}})
            EXPECT_EQ(rgb(q % 2 * 512 + dx, q / 2 * 384 + dy), colours[q]) << q;
    ServerEndsCleanly(server);
}

// ffmpeg's x11grab records one frame of an odd-sized, offset part of a known
// picture on the root, pixel for pixel. It asks for MIT-SHM first and reads
// the frame through a segment when the server offers it.
TEST(ShmProgramsTest, FfmpegGrabsOneFrameOfTheScreen)
{
    if (tarn::test::CommandOutput("command -v ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Rect {
        int x, y, w, h;
        uint32_t colour;
    };
    // Later rectangles cover earlier ones; edges fall inside the grab.
    const Rect picture[] = {{0, 0, 400, 300, 0x202020}, {20, 10, 70, 41, 0xff0000},
                            {60, 30, 90, 57, 0x00ff00}, {101, 77, 33, 19, 0x0000ff},
                            {13, 90, 151, 3, 0xffff00}, {150, 7, 1, 120, 0x00ffff},
                            {37, 64, 11, 11, 0xabcdef}};
    const int gx = 13, gy = 7, gw = 161, gh = 97;
    auto expected = [&](int x, int y) {
        uint32_t c = 0;
        for (const Rect &r : picture)
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                c = r.colour;
        return c;
    };
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(kScreen24));
    Conn conn(server);
    ASSERT_TRUE(conn.ok());
    xcb_gcontext_t gc = conn.id();
    xcb_create_gc(conn.c, gc, conn.screen->root, 0, nullptr);
    for (const Rect &r : picture) {
        xcb_change_gc(conn.c, gc, XCB_GC_FOREGROUND, &r.colour);
        xcb_rectangle_t box = {(int16_t)r.x, (int16_t)r.y, (uint16_t)r.w, (uint16_t)r.h};
        xcb_poly_fill_rectangle(conn.c, conn.screen->root, gc, 1, &box);
    }
    conn.sync();

    char dir[] = "/tmp/tarn-ffmpeg-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string raw = std::string(dir) + "/frame.raw";
    const std::string log = tarn::test::CommandOutput(
        "timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0"
        " -video_size " +
        std::to_string(gw) + "x" + std::to_string(gh) + " -i " + server.displayName() + ".0+" +
        std::to_string(gx) + "," + std::to_string(gy) +
        " -frames:v 1 -f rawvideo -pix_fmt bgr0 -y " + raw + " 2>&1");
    const std::string img = tarn::test::readFile(raw);
    tarn::test::CommandOutput("rm -rf '" + std::string(dir) + "'");
    ASSERT_EQ(img.size(), (size_t)gw * gh * 4) << log;
    int wrong = 0;
    for (int y = 0; y < gh; y++)
        for (int x = 0; x < gw; x++) {
            const auto *px =
                reinterpret_cast<const uint8_t *>(img.data()) + ((size_t)y * gw + x) * 4;
            const uint32_t got = (uint32_t)px[2] << 16 | (uint32_t)px[1] << 8 | px[0];
            if (got != expected(gx + x, gy + y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for "
                              << expected(gx + x, gy + y);
        }
    EXPECT_EQ(wrong, 0);
    conn.sync();
    ServerEndsCleanly(server);
}

}  // namespace
