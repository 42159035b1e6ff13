// The device layer in the running server: pixmap formats and screens as
// clients see them in the connection set-up, the framebuffer file and
// segment that outside readers use while the server runs (and what is left
// of them afterwards), and the start-up failures that end the server.
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <X11/Xmd.h>

#include "server.h"

namespace {

using tarn::test::DisplayReservation;
using tarn::test::readFile;
using tarn::test::runTarn;
using tarn::test::TarnServer;

CARD32 be32(const std::string &s, size_t off)
{
    auto *p = reinterpret_cast<const unsigned char *>(s.data());
    return CARD32(p[off]) << 24 | CARD32(p[off + 1]) << 16 | CARD32(p[off + 2]) << 8 | p[off + 3];
}
CARD16 be16(const std::string &s, size_t off)
{
    auto *p = reinterpret_cast<const unsigned char *>(s.data());
    return CARD16(p[off] << 8 | p[off + 1]);
}

class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-fbdir-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The image ImageMagick makes of an XWD file ("convert xwd:FILE png:-"): the
// width and height in its PNG header, or 0 x 0 when it made no PNG.
std::pair<CARD32, CARD32> pngSizeOfXwd(const std::string &path)
{
    std::string cmd = "convert xwd:" + path + " png:- 2>/dev/null";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return {0, 0};
    std::string png;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        png.append(buf, n);
    pclose(pipe);
    // Signature, then the IHDR chunk: length, type, width, height.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    return {be32(png, 16), be32(png, 20)};
}

// "Tarn <host>:<display>.<screen>" as the header's name field holds it.
std::string xwdWindowName(int display, int screen)
{
    char host[60];
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    host[sizeof host - 1] = '\0';
    std::string name =
        "Tarn " + std::string(host) + ":" + std::to_string(display) + "." + std::to_string(screen);
    if (name.size() > 59)
        name.resize(59);
    return name;
}

std::string nameField(const std::string &img)
{
    std::string name = img.substr(100, 60);
    name.resize(strlen(name.c_str()));
    return name;
}

struct Format {
    int depth, bpp;
    bool operator==(const Format &) const = default;
};

std::vector<Format> formatsOf(xcb_connection_t *c)
{
    std::vector<Format> out;
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem; xcb_format_next(&it))
        out.push_back({it.data->depth, it.data->bits_per_pixel});
    return out;
}

std::vector<xcb_screen_t> screensOf(xcb_connection_t *c)
{
    std::vector<xcb_screen_t> out;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem; xcb_screen_next(&it))
        out.push_back(*it.data);
    return out;
}

TEST(TarnServerTest, PixmapFormatsFollowScreensAndRender)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<Format> formats;
    };
    const std::vector<Case> cases = {
        {{}, {{1, 1}, {4, 8}, {8, 8}, {16, 16}, {24, 32}, {32, 32}}},
        {{"-render"}, {{1, 1}, {8, 8}}},
        {{"-render", "-screen", "0", "64x64x15", "-pixdepths", "12"}, {{1, 1}, {12, 16}, {15, 16}}},
        {{"-screen", "0", "64x64x30"},
         {{1, 1}, {4, 8}, {8, 8}, {16, 16}, {24, 32}, {30, 32}, {32, 32}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no options)" : c.args[0]);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(c.args)) << server.stderrText();
        xcb_connection_t *conn = server.connect();
        ASSERT_NE(conn, nullptr) << server.stderrText();
        const xcb_setup_t *setup = xcb_get_setup(conn);
        EXPECT_EQ(formatsOf(conn), c.formats);
        EXPECT_EQ(setup->image_byte_order, XCB_IMAGE_ORDER_LSB_FIRST);
        EXPECT_EQ(setup->bitmap_format_bit_order, XCB_IMAGE_ORDER_LSB_FIRST);
        EXPECT_EQ(setup->bitmap_format_scanline_unit, 32);
        EXPECT_EQ(setup->bitmap_format_scanline_pad, 32);
        xcb_disconnect(conn);
    }
}

TEST(TarnServerTest, ScreensComeFromTheOptions)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"-screen", "1", "800x600x16", "-blackpixel", "1", "-whitepixel", "0"}))
        << server.stderrText();
    xcb_connection_t *conn = server.connect();
    ASSERT_NE(conn, nullptr) << server.stderrText();
    std::vector<xcb_screen_t> screens = screensOf(conn);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].width_in_pixels, 1280);
    EXPECT_EQ(screens[0].height_in_pixels, 1024);
    EXPECT_EQ(screens[0].root_depth, 8);
    EXPECT_EQ(screens[0].black_pixel, 0u);
    EXPECT_EQ(screens[0].white_pixel, 1u);
    // 100 dots per inch without -dpi.
    EXPECT_EQ(screens[0].width_in_millimeters, 325);
    EXPECT_EQ(screens[1].width_in_pixels, 800);
    EXPECT_EQ(screens[1].height_in_pixels, 600);
    EXPECT_EQ(screens[1].root_depth, 16);
    xcb_disconnect(conn);
}

TEST(TarnServerTest, StartUpFailuresEndTheServer)
{
    struct Case {
        std::vector<std::string> args;
        std::string fatal;
    };
    const std::vector<Case> cases = {
        {{"-pixdepths", "2", "3", "5", "6", "7"}, "MAXFORMATS is too small for this server\n"},
        {{"-screen", "16", "8x8x8"}, "Couldn't add screen 16"},
        {{"-screen", "0", "64x64x12"}, "Couldn't add screen 0"},
        {{"-screen", "0", "64x64x1"}, "Couldn't add screen 0"},
        {{"-screen", "0", "64x64x32"}, "Couldn't add screen 0"},
        {{"-screen", "1", "64x64x40"}, "Couldn't add screen 1"},
        {{"-screen", "0", "0x64x8"}, "Couldn't add screen 0"},
        {{"-screen", "0", "40000x64x8"}, "Couldn't add screen 0"},
        {{"-screen", "0", "64x64x8", "-fbdir", "/nonexistent-tarn-dir"}, "Couldn't add screen 0"},
        // Refused before any storage is made: no segment is left behind.
        {{"-shmem", "-screen", "0", "64x64x12"}, "Couldn't add screen 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fatal + " " + c.args.back());
        DisplayReservation display;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), display.name());
        auto r = runTarn(args);
        ASSERT_TRUE(r.status && r.status->exited) << r.stderrText;
        EXPECT_EQ(r.status->code, 1);
        size_t banner = r.stderrText.find("Fatal server error:\n");
        ASSERT_NE(banner, std::string::npos) << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.fatal, banner), std::string::npos) << r.stderrText;
        EXPECT_EQ(r.stderrText.find("shmid"), std::string::npos) << r.stderrText;
    }
}

// A killed server leaves its socket behind: that display is known as left
// behind (free to take) once the server is gone, not while it runs.
TEST(TarnServerTest, AKilledServersDisplayIsLeftBehind)
{
    int number = -1;
    {
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd()) << server.stderrText();
        number = std::atoi(server.displayName().c_str() + 1);
        EXPECT_FALSE(tarn::test::DisplayLeftBehind(number));
        server.signal(SIGKILL);
        ASSERT_TRUE(server.wait(std::chrono::seconds(30)));
        EXPECT_TRUE(tarn::test::DisplayLeftBehind(number));
    }
    unlink(("/tmp/.X11-unix/X" + std::to_string(number)).c_str());
    unlink(("/tmp/.X" + std::to_string(number) + "-lock").c_str());
}

TEST(TarnServerTest, FramebufferFileIsAnXwdImageWhileTheServerRuns)
{
    TempDir dir;
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"-fbdir", dir.path(), "-screen", "1", "1281x20x24", "-blackpixel", "0"}))
        << server.stderrText();
    xcb_connection_t *conn = server.connect();
    ASSERT_NE(conn, nullptr) << server.stderrText();
    xcb_disconnect(conn);

    const std::string path0 = dir.path() + "/Tarn_screen0";
    const std::string path1 = dir.path() + "/Tarn_screen1";
    std::string img = readFile(path0);
    ASSERT_EQ(img.size(), 1313952u);
    const CARD32 expected[25] = {160, 7, 2, 8, 1280, 1024, 0,   0,    32,   0, 32, 8, 1280,
                                 3,   0, 0, 0, 8,    256,  256, 1280, 1024, 0, 0,  0};
    for (int w = 0; w < 25; w++)
        EXPECT_EQ(be32(img, 4 * size_t(w)), expected[w]) << "header word " << w;
    // The pixels start after the header, the name and 256 colour entries.
    EXPECT_EQ(be32(img, 0) + 12 * be32(img, 76), 3232u);
    EXPECT_EQ(img.size() - 1280u * 1024u, 3232u);
    EXPECT_EQ(nameField(img), xwdWindowName(server.display(), 0));
    // The default colormap holds black in pixel 0 and white in pixel 1.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(be32(img, 160 + 12 * size_t(i)), CARD32(i));
    EXPECT_EQ(be16(img, 160 + 4), 0);
    EXPECT_EQ(be16(img, 160 + 12 + 4), 0xffff);
    EXPECT_EQ(be16(img, 160 + 12 + 6), 0xffff);
    EXPECT_EQ(be16(img, 160 + 12 + 8), 0xffff);

    // Depth 24, width 1281: 32 bits per pixel, 5124 bytes per line, the
    // TrueColor visual's masks; 256 entries whose colours stay unwritten.
    std::string img1 = readFile(path1);
    ASSERT_EQ(img1.size(), 160u + 12 * 256 + 5124u * 20);
    const CARD32 expected1[25] = {160, 7,   2,    24,   1281, 20,       0,      0,    32,
                                  0,   32,  32,   5124, 4,    0xff0000, 0xff00, 0xff, 8,
                                  256, 256, 1281, 20,   0,    0,        0};
    for (int w = 0; w < 25; w++)
        EXPECT_EQ(be32(img1, 4 * size_t(w)), expected1[w]) << "screen 1 header word " << w;
    EXPECT_EQ(nameField(img1), xwdWindowName(server.display(), 1));
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(be32(img1, 160 + 12 * size_t(i)), CARD32(i));
        ASSERT_EQ(be16(img1, 160 + 12 * size_t(i) + 4), 0);
    }

    // ImageMagick reads both files as images of the screens' sizes.
    EXPECT_EQ(pngSizeOfXwd(path0), (std::pair<CARD32, CARD32>{1280, 1024}));
    EXPECT_EQ(pngSizeOfXwd(path1), (std::pair<CARD32, CARD32>{1281, 20}));

    auto st = server.stop();
    ASSERT_TRUE(st && st->exited);
    EXPECT_EQ(st->code, 0);
    EXPECT_FALSE(std::filesystem::exists(path0));
    EXPECT_FALSE(std::filesystem::exists(path1));
}

TEST(TarnServerTest, FatalErrorsDeleteTheFramebufferFiles)
{
    // Screen 0 gets its file before screen 1 is refused; the abort removes it.
    TempDir dir;
    DisplayReservation display;
    auto r = runTarn({display.name(), "-fbdir", dir.path(), "-screen", "1", "64x64x12"});
    ASSERT_TRUE(r.status && r.status->exited) << r.stderrText;
    EXPECT_EQ(r.status->code, 1);
    EXPECT_NE(r.stderrText.find("Couldn't add screen 1"), std::string::npos) << r.stderrText;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TarnServerTest, LaterGenerationsReuseTheFramebufferFile)
{
    TempDir dir;
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-fbdir", dir.path(), "-reset"})) << server.stderrText();
    const std::string path = dir.path() + "/Tarn_screen0";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const ino_t inode = st.st_ino;

    // The last client leaving resets the server; the next one is served by
    // the new generation over the same file.
    for (int round = 0; round < 2; round++) {
        xcb_connection_t *conn = server.connect();
        ASSERT_NE(conn, nullptr) << server.stderrText();
        xcb_disconnect(conn);
    }
    xcb_connection_t *conn = server.connect();
    ASSERT_NE(conn, nullptr) << server.stderrText();
    EXPECT_EQ(screensOf(conn).at(0).root_depth, 8);
    xcb_disconnect(conn);

    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    std::string img = readFile(path);
    ASSERT_EQ(img.size(), 1313952u);
    EXPECT_EQ(be32(img, 4), 7u);
    EXPECT_EQ(be32(img, 52), 3u);
    EXPECT_EQ(be16(img, 160 + 12 + 4), 0xffff);
    EXPECT_TRUE(server.running());
    auto status = server.stop();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server.stderrText().find("msync"), std::string::npos) << server.stderrText();
}

TEST(TarnServerTest, SegmentsAreAnnouncedAndOutliveTheServer)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-shmem", "-screen", "1", "64x32x16"}))
        << server.stderrText();
    std::string err = server.stderrText();
    std::vector<int> ids;
    for (size_t at = err.find("screen "); at != std::string::npos;
         at = err.find("screen ", at + 1)) {
        int screen = -1, id = -1;
        char nl = 0;
        if (sscanf(err.c_str() + at, "screen %d shmid %d%c", &screen, &id, &nl) == 3 &&
            nl == '\n') {
            EXPECT_EQ(screen, int(ids.size()));
            ids.push_back(id);
        }
    }
    ASSERT_EQ(ids.size(), 2u) << err;

    // While the server runs, another process attaches both segments: the
    // default screen's is the worked example (header, name, 256 entries,
    // pixels at 3232), screen 1's a depth-16 TrueColor image.
    void *seg = shmat(ids[0], nullptr, SHM_RDONLY);
    ASSERT_NE(seg, reinterpret_cast<void *>(-1));
    std::string img0(static_cast<const char *>(seg), 3232);
    shmdt(seg);
    const CARD32 expected0[25] = {160, 7, 2, 8, 1280, 1024, 0,   0,    32,   0, 32, 8, 1280,
                                  3,   0, 0, 0, 8,    256,  256, 1280, 1024, 0, 0,  0};
    for (int w = 0; w < 25; w++)
        EXPECT_EQ(be32(img0, 4 * size_t(w)), expected0[w]) << "header word " << w;
    EXPECT_EQ(nameField(img0), xwdWindowName(server.display(), 0));
    EXPECT_EQ(be32(img0, 160 + 12 * 255), 255u);
    EXPECT_EQ(be16(img0, 160 + 12 + 4), 0xffff);  // white in pixel 1

    seg = shmat(ids[1], nullptr, SHM_RDONLY);
    ASSERT_NE(seg, reinterpret_cast<void *>(-1));
    std::string img(static_cast<const char *>(seg), 160 + 12 * 64);
    shmdt(seg);
    const CARD32 expected1[25] = {160, 7,      2,     16,   64, 32, 0,  0,  32, 0, 32, 16, 128,
                                  4,   0xf800, 0x7e0, 0x1f, 8,  64, 64, 64, 32, 0, 0,  0};
    for (int w = 0; w < 25; w++)
        EXPECT_EQ(be32(img, 4 * size_t(w)), expected1[w]) << "screen 1 header word " << w;
    EXPECT_EQ(nameField(img), xwdWindowName(server.display(), 1));

    auto st = server.stop();
    ASSERT_TRUE(st && st->exited);
    EXPECT_EQ(st->code, 0);
    // Left behind, detached, with the image still in them.
    for (int id : ids) {
        struct shmid_ds ds;
        EXPECT_EQ(shmctl(id, IPC_STAT, &ds), 0) << id;
        EXPECT_EQ(ds.shm_nattch, 0u);
        EXPECT_EQ(ds.shm_segsz, id == ids[0] ? 1313952u : 160u + 12 * 64 + 128 * 32);
        seg = shmat(id, nullptr, SHM_RDONLY);
        EXPECT_NE(seg, reinterpret_cast<void *>(-1)) << id;
        if (seg != reinterpret_cast<void *>(-1)) {
            std::string after(static_cast<const char *>(seg), 160);
            shmdt(seg);
            EXPECT_EQ(be32(after, 4), 7u) << id;
            EXPECT_EQ(be32(after, 12), id == ids[0] ? 8u : 16u) << id;
        }
        EXPECT_EQ(shmctl(id, IPC_RMID, nullptr), 0);
    }
}

// A file-size limit below the image: the server reports the failed write,
// ends through its fatal-error path and leaves neither the framebuffer file
// nor its lock file and socket behind.
TEST(TarnServerTest, FileSizeLimitEndsTheServerWithoutLeftovers)
{
    TempDir dir;
    DisplayReservation display;
    TarnServer server;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limit = {100 * 1024, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool spawned = server.spawn({display.name(), "-fbdir", dir.path()});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_TRUE(spawned);
    auto st = server.wait();
    std::string err = server.stderrText();
    ASSERT_TRUE(st && st->exited) << (st ? st->signal : -1) << err;
    EXPECT_EQ(st->code, 1);
    EXPECT_NE(err.find("write " + dir.path() + "/Tarn_screen0 failed, File too large"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Couldn't add screen 0"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    const std::string n = std::to_string(display.number());
    EXPECT_FALSE(std::filesystem::exists("/tmp/.X" + n + "-lock"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X" + n));
}

// The screen's size in millimetres at any -dpi stays within its field:
// rounded to nearest, at most 32767, 0 for a resolution too fine to measure.
TEST(TarnServerTest, MillimetreSizesFollowDpiWithinTheirField)
{
    struct Case {
        std::vector<std::string> args;
        int mmWidth, mmHeight;
    };
    const std::vector<Case> cases = {
        {{"-dpi", "300000000"}, 0, 0},
        {{"-dpi", "2147483647"}, 0, 0},
        {{"-dpi", "1", "-screen", "0", "32767x2x8"}, 32767, 51},
        {{"-dpi", "96", "-screen", "0", "1000x500x8"}, 265, 132},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(c.args)) << server.stderrText();
        xcb_connection_t *conn = server.connect();
        ASSERT_NE(conn, nullptr) << server.stderrText();
        std::vector<xcb_screen_t> screens = screensOf(conn);
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_EQ(screens[0].width_in_millimeters, c.mmWidth);
        EXPECT_EQ(screens[0].height_in_millimeters, c.mmHeight);
        xcb_disconnect(conn);
        auto st = server.stop();
        ASSERT_TRUE(st && st->exited) << server.stderrText();
        EXPECT_EQ(st->code, 0);
    }
}

}  // namespace
