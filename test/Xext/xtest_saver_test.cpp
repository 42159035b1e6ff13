// Injected input ends an active screen saver: the saver window that covers
// the screen goes away and the framebuffer shows the windows again.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/XWDFile.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "../access/access.h"
#include "server.h"
#include "../setup/xclients.h"

namespace tarn::test {
namespace {

constexpr int kX = 20, kY = 30, kWinW = 64, kWinH = 48;  // the white window

void Sync(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The low 24 bits of the pixels of the white window's area in the
// framebuffer file.
std::vector<uint32_t> Area(xcb_connection_t *c, const std::string &file)
{
    Sync(c);
    std::string data = readFile(file);
    std::vector<uint32_t> px;
    if (data.size() < sizeof(XWDFileHeader))
        return px;
    XWDFileHeader h;
    memcpy(&h, data.data(), sizeof h);
    size_t off = ntohl(h.header_size) + (size_t)ntohl(h.ncolors) * sz_XWDColor;
    size_t bpl = ntohl(h.bytes_per_line);
    bool msb = ntohl(h.byte_order) == MSBFirst;
    for (int y = kY; y < kY + kWinH; y++)
        for (int x = kX; x < kX + kWinW; x++) {
            size_t p = off + (size_t)y * bpl + (size_t)x * 4;
            if (p + 4 > data.size())
                return {};
            const auto *b = reinterpret_cast<const uint8_t *>(data.data() + p);
            uint32_t v = msb ? uint32_t(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])
                             : uint32_t(b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]);
            px.push_back(v & 0xffffff);
        }
    return px;
}

TEST(XTestSaverTest, InjectedInputEndsAnActiveSaver)
{
    const struct {
        const char *what;
        uint8_t type, detail;
        int16_t x, y;
    } cases[] = {
        {"pointer motion", XCB_MOTION_NOTIFY, 1, 3, 4},
        {"a key press", XCB_KEY_PRESS, 38, 0, 0},
        {"a button press", XCB_BUTTON_PRESS, 2, 0, 0},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        TempDir dir;
        TarnServer server;
        // -v: the saver window shows the root's background, not a blank.
        ASSERT_TRUE(
            server.startWithDisplayfd({"-screen", "0", "160x120x24", "-fbdir", dir.path, "-v"}));
        Xcb c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
        const std::string fb = dir.path + "/Tarn_screen0";
        std::vector<uint32_t> rootArea = Area(c.get(), fb);
        ASSERT_EQ(rootArea.size(), size_t(kWinW * kWinH));

        xcb_window_t win = xcb_generate_id(c.get());
        uint32_t white[] = {screen->white_pixel};
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, win, screen->root, kX, kY, kWinW, kWinH, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          white);
        xcb_map_window(c.get(), win);
        const std::vector<uint32_t> shown(rootArea.size(), 0xffffff);
        ASSERT_EQ(Area(c.get(), fb), shown);
        ASSERT_NE(rootArea, shown);

        // As xset s noblank does it, then the saver forced on.
        xcb_set_screen_saver(c.get(), 600, 600, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED);
        xcb_force_screen_saver(c.get(), XCB_SCREEN_SAVER_ACTIVE);
        EXPECT_EQ(Area(c.get(), fb), rootArea);

        ASSERT_EQ(ErrorOf(c.get(), xcb_test_fake_input_checked(c.get(), cs.type, cs.detail, 0,
                                                               XCB_NONE, cs.x, cs.y, 0)),
                  0);
        EXPECT_EQ(Area(c.get(), fb), shown);

        c.reset();
        server.stop();
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }
}

}  // namespace
}  // namespace tarn::test
