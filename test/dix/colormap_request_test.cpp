// The colormap requests through the real server and libxcb, on a depth-8
// screen that offers all six visual classes: read-only sharing between
// clients, writable cells and planes running out, freeing errors, colour
// names, creation errors, installation with the framebuffer file's colour
// entries (read directly and rendered by ImageMagick), a client that dies
// with cells, copying a map away, and malformed or byte-swapped requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "rawsock.h"
#include "framebuffer.h"
#include "rawconn.h"
#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::CloseKnown;
using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::TempDir;
using tarn::test::Xcb;

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

// The reply of a cookie, or null with *error set to the error code.
#define REPLY(c, name, cookie, error)                                                              \
    [&] {                                                                                          \
        xcb_generic_error_t *e_ = nullptr;                                                         \
        auto *r_ = xcb_##name##_reply((c), (cookie), &e_);                                         \
        *(error) = e_ ? e_->error_code : 0;                                                        \
        free(e_);                                                                                  \
        return Reply<xcb_##name##_reply_t>(r_, &free);                                             \
    }()

const char *const kClassNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                   "PseudoColor", "TrueColor", "DirectColor"};

class ColormapRequestTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "64x48x8", "-fbdir", dir_.path()}));
        a_.reset(server_.connect());
        b_.reset(server_.connect());
        ASSERT_TRUE(a_ && !xcb_connection_has_error(a_.get()));
        ASSERT_TRUE(b_ && !xcb_connection_has_error(b_.get()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(a_.get())).data;
    }

    const xcb_visualtype_t *Visual(int c_class) const
    {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->_class == c_class)
                    return v.data;
        return nullptr;
    }

    uint32_t CreateMap(xcb_connection_t *c, int c_class, int alloc = XCB_COLORMAP_ALLOC_NONE,
                       int *error = nullptr)
    {
        uint32_t id = xcb_generate_id(c);
        int rc = ErrorOf(c, xcb_create_colormap_checked(c, (uint8_t)alloc, id, screen_->root,
                                                        Visual(c_class)->visual_id));
        if (error)
            *error = rc;
        else
            EXPECT_EQ(rc, 0) << kClassNames[c_class];
        return id;
    }

    // The pixel of a read-only colour, or -error.
    long AllocColor(xcb_connection_t *c, uint32_t cmap, uint16_t r, uint16_t g, uint16_t b,
                    xcb_rgb_t *got = nullptr)
    {
        int error = 0;
        auto reply = REPLY(c, alloc_color, xcb_alloc_color(c, cmap, r, g, b), &error);
        if (!reply)
            return -error;
        if (got)
            *got = {reply->red, reply->green, reply->blue, 0};
        return reply->pixel;
    }

    // Writable cells: pixels then masks; empty with *error set on failure.
    std::vector<uint32_t> AllocCells(xcb_connection_t *c, uint32_t cmap, int colors, int planes,
                                     bool contiguous = false, int *error = nullptr)
    {
        int rc = 0;
        auto reply = REPLY(
            c, alloc_color_cells,
            xcb_alloc_color_cells(c, contiguous, cmap, (uint16_t)colors, (uint16_t)planes), &rc);
        if (error)
            *error = rc;
        if (!reply)
            return {};
        std::vector<uint32_t> out(xcb_alloc_color_cells_pixels(reply.get()),
                                  xcb_alloc_color_cells_pixels(reply.get()) + reply->pixels_len);
        out.insert(out.end(), xcb_alloc_color_cells_masks(reply.get()),
                   xcb_alloc_color_cells_masks(reply.get()) + reply->masks_len);
        return out;
    }

    int Free(xcb_connection_t *c, uint32_t cmap, std::vector<uint32_t> pixels, uint32_t mask = 0,
             uint32_t *value = nullptr)
    {
        return ErrorOf(
            c, xcb_free_colors_checked(c, cmap, mask, (uint32_t)pixels.size(), pixels.data()),
            value);
    }

    int Store(xcb_connection_t *c, uint32_t cmap, std::vector<xcb_coloritem_t> items)
    {
        return ErrorOf(c, xcb_store_colors_checked(c, cmap, (uint32_t)items.size(), items.data()));
    }

    std::vector<xcb_rgb_t> Query(xcb_connection_t *c, uint32_t cmap, std::vector<uint32_t> pixels,
                                 int *error = nullptr)
    {
        int rc = 0;
        auto reply = REPLY(c, query_colors,
                           xcb_query_colors(c, cmap, (uint32_t)pixels.size(), pixels.data()), &rc);
        if (error)
            *error = rc;
        if (!reply)
            return {};
        return {xcb_query_colors_colors(reply.get()),
                xcb_query_colors_colors(reply.get()) + reply->colors_len};
    }

    std::vector<uint32_t> Installed()
    {
        int error = 0;
        auto reply = REPLY(a_.get(), list_installed_colormaps,
                           xcb_list_installed_colormaps(a_.get(), screen_->root), &error);
        if (!reply)
            return {};
        return {xcb_list_installed_colormaps_cmaps(reply.get()),
                xcb_list_installed_colormaps_cmaps(reply.get()) + reply->cmaps_len};
    }

    std::string FramebufferPath() const { return dir_.path() + "/Tarn_screen0"; }

    TempDir dir_{"cmap"};
    TarnServer server_;
    Xcb a_, b_;
    const xcb_screen_t *screen_ = nullptr;
};

bool SameRgb(const xcb_rgb_t &x, const xcb_rgb_t &y)
{
    return x.red == y.red && x.green == y.green && x.blue == y.blue;
}

TEST_F(ColormapRequestTest, ReadOnlyColoursAreSharedAndCountedPerClass)
{
    xcb_connection_t *a = a_.get(), *b = b_.get();
    for (int c_class = XCB_VISUAL_CLASS_STATIC_GRAY; c_class <= XCB_VISUAL_CLASS_DIRECT_COLOR;
         c_class++) {
        SCOPED_TRACE(kClassNames[c_class]);
        const xcb_visualtype_t *v = Visual(c_class);
        ASSERT_NE(v, nullptr);
        uint32_t cmap = CreateMap(a, c_class);
        xcb_rgb_t gotA{}, gotB{};
        long pa = AllocColor(a, cmap, 0x8000, 0x4000, 0x2000, &gotA);
        long pb = AllocColor(b, cmap, 0x8000, 0x4000, 0x2000, &gotB);
        ASSERT_GE(pa, 0);
        EXPECT_EQ(pa, pb);
        EXPECT_TRUE(SameRgb(gotA, gotB));
        // The reply holds what the cell holds.
        std::vector<xcb_rgb_t> cell = Query(a, cmap, {(uint32_t)pa});
        ASSERT_EQ(cell.size(), 1u);
        EXPECT_TRUE(SameRgb(cell[0], gotA));
        if (c_class == XCB_VISUAL_CLASS_STATIC_GRAY || c_class == XCB_VISUAL_CLASS_GRAY_SCALE) {
            EXPECT_EQ(gotA.red, gotA.green);
            EXPECT_EQ(gotA.red, gotA.blue);
        }
        if (c_class == XCB_VISUAL_CLASS_TRUE_COLOR || c_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
            EXPECT_EQ((uint32_t)pa & ~(v->red_mask | v->green_mask | v->blue_mask), 0u);
        }

        // Each client's allocation is its own: A frees once, not twice;
        // B's allocation is still there for B to free.
        EXPECT_EQ(Free(a, cmap, {(uint32_t)pa}), 0);
        EXPECT_EQ(Free(a, cmap, {(uint32_t)pa}), XCB_ACCESS);
        if (c_class == XCB_VISUAL_CLASS_PSEUDO_COLOR || c_class == XCB_VISUAL_CLASS_GRAY_SCALE) {
            // B's reference keeps the cell: not every cell can be had.
            int error = 0;
            AllocCells(a, cmap, 256, 0, false, &error);
            EXPECT_EQ(error, XCB_ALLOC);
        }
        EXPECT_EQ(Free(b, cmap, {(uint32_t)pb}), 0);
        if (c_class == XCB_VISUAL_CLASS_PSEUDO_COLOR || c_class == XCB_VISUAL_CLASS_GRAY_SCALE) {
            EXPECT_EQ(AllocCells(a, cmap, 256, 0).size(), 256u);
        }
        EXPECT_EQ(ErrorOf(a, xcb_free_colormap_checked(a, cmap)), 0);
    }
}

TEST_F(ColormapRequestTest, WritableCellsAndPlanesRunOut)
{
    xcb_connection_t *a = a_.get();
    struct Case {
        int c_class;
        int cells;  // writable cells with no planes that the map holds
    } cases[] = {
        {XCB_VISUAL_CLASS_GRAY_SCALE, 256},
        {XCB_VISUAL_CLASS_PSEUDO_COLOR, 256},
        {XCB_VISUAL_CLASS_DIRECT_COLOR, 0},  // the smallest channel's cells
    };
    for (Case k : cases) {
        SCOPED_TRACE(kClassNames[k.c_class]);
        const xcb_visualtype_t *v = Visual(k.c_class);
        if (k.c_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
            auto cells = [](uint32_t mask) { return (int)(mask / (mask & -mask)) + 1; };
            k.cells = std::min({cells(v->red_mask), cells(v->green_mask), cells(v->blue_mask)});
        }
        uint32_t cmap = CreateMap(a, k.c_class);
        std::vector<uint32_t> all = AllocCells(a, cmap, k.cells, 0);
        ASSERT_EQ(all.size(), (size_t)k.cells);
        int error = 0;
        AllocCells(a, cmap, 1, 0, false, &error);
        EXPECT_EQ(error, XCB_ALLOC);
        EXPECT_EQ(AllocColor(a, cmap, 0x1234, 0x5678, 0x9abc), -XCB_ALLOC);
        // The cells are writable: a store sticks.
        ASSERT_EQ(Store(a, cmap, {{all[0], 0xffff, 0xffff, 0xffff, 7, 0}}), 0);
        EXPECT_EQ(Query(a, cmap, {all[0]})[0].red, 0xffff);
        // Once freed, planes can be had from the fresh map.
        ASSERT_EQ(Free(a, cmap, all), 0);
        std::vector<uint32_t> two = AllocCells(a, cmap, 2, 1);
        ASSERT_EQ(two.size(), 3u);
        auto low = [](uint32_t m) { return m & -m; };
        if (k.c_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
            // Per channel: groups {0, 1} and {2, 3} with the lowest plane.
            uint32_t unit = low(v->red_mask) | low(v->green_mask) | low(v->blue_mask);
            EXPECT_EQ(two, (std::vector<uint32_t>{0, 2 * unit, unit}));
        } else {
            EXPECT_EQ(two, (std::vector<uint32_t>{0, 2, 1}));
        }
        ASSERT_EQ(Free(a, cmap, {two[0], two[1]}, two[2]), 0);
        int error2 = 0;
        auto planes =
            REPLY(a, alloc_color_planes, xcb_alloc_color_planes(a, 0, cmap, 1, 1, 1, 1), &error2);
        ASSERT_TRUE(planes) << error2;
        EXPECT_EQ(xcb_alloc_color_planes_pixels(planes.get())[0], 0u);
        if (k.c_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
            EXPECT_EQ(planes->red_mask, low(v->red_mask));
            EXPECT_EQ(planes->green_mask, low(v->green_mask));
            EXPECT_EQ(planes->blue_mask, low(v->blue_mask));
        } else {
            // The three lowest bits of the combined mask, red first.
            EXPECT_EQ(planes->red_mask, 1u);
            EXPECT_EQ(planes->green_mask, 2u);
            EXPECT_EQ(planes->blue_mask, 4u);
        }
        EXPECT_EQ(ErrorOf(a, xcb_free_colormap_checked(a, cmap)), 0);
    }
    // Static classes have no writable cells.
    for (int c_class : {XCB_VISUAL_CLASS_STATIC_GRAY, XCB_VISUAL_CLASS_STATIC_COLOR,
                        XCB_VISUAL_CLASS_TRUE_COLOR}) {
        uint32_t cmap = CreateMap(a, c_class);
        int error = 0;
        AllocCells(a, cmap, 1, 0, false, &error);
        EXPECT_EQ(error, XCB_ALLOC) << kClassNames[c_class];
        auto planes =
            REPLY(a, alloc_color_planes, xcb_alloc_color_planes(a, 0, cmap, 1, 0, 0, 0), &error);
        EXPECT_EQ(error, XCB_ALLOC) << kClassNames[c_class];
        EXPECT_EQ(Store(a, cmap, {{0, 0, 0, 0, 7, 0}}), XCB_ACCESS) << kClassNames[c_class];
    }
}

TEST_F(ColormapRequestTest, FreeColorsOfCellsNotHeld)
{
    xcb_connection_t *a = a_.get(), *b = b_.get();
    uint32_t cmap = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    std::vector<uint32_t> cells = AllocCells(a, cmap, 2, 0);
    ASSERT_EQ(cells.size(), 2u);
    uint32_t value = 0;
    EXPECT_EQ(Free(b, cmap, {cells[0]}), XCB_ACCESS);  // another client's cell
    EXPECT_EQ(Free(a, cmap, {77}), XCB_ACCESS);        // nobody's
    EXPECT_EQ(Free(a, cmap, {300}, 0, &value), XCB_VALUE);
    EXPECT_EQ(value, 300u);
    // A plane bit above the map's eight: the pixel is freed, then BadValue.
    EXPECT_EQ(Free(a, cmap, {cells[0]}, 0x100, &value), XCB_VALUE);
    EXPECT_EQ(value, cells[0] | 0x100);
    EXPECT_EQ(Free(a, cmap, {cells[0]}), XCB_ACCESS);
    // The valid pixels of a list go even when others fail.
    EXPECT_EQ(Free(a, cmap, {300, cells[1]}, 0, &value), XCB_VALUE);
    EXPECT_EQ(Free(a, cmap, {cells[1]}), XCB_ACCESS);

    uint32_t all = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR, XCB_COLORMAP_ALLOC_ALL);
    EXPECT_EQ(Free(a, all, {0}), XCB_ACCESS);
    int error = 0;
    AllocCells(a, all, 1, 0, false, &error);
    EXPECT_EQ(error, XCB_ALLOC);
    // The owner writes any cell of its AllocAll map.
    EXPECT_EQ(Store(a, all, {{255, 0x1000, 0x2000, 0x3000, 7, 0}}), 0);

    uint32_t stat = CreateMap(a, XCB_VISUAL_CLASS_STATIC_COLOR);
    EXPECT_EQ(Free(a, stat, {3}), XCB_ACCESS);
    uint32_t tc = CreateMap(a, XCB_VISUAL_CLASS_TRUE_COLOR);
    EXPECT_EQ(Free(a, tc, {0x100}, 0, &value), XCB_VALUE);  // bits outside the masks
    EXPECT_EQ(value, 0x100u);
}

TEST_F(ColormapRequestTest, ColourNamesGiveExactAndVisualValues)
{
    xcb_connection_t *a = a_.get();
    uint32_t def = screen_->default_colormap;
    int error = 0;
    auto red = REPLY(a, alloc_named_color, xcb_alloc_named_color(a, def, 3, "red"), &error);
    ASSERT_TRUE(red) << error;
    EXPECT_EQ(red->exact_red, 0xffff);
    EXPECT_EQ(red->exact_green, 0);
    EXPECT_EQ(red->visual_red, 0xffff);
    std::vector<xcb_rgb_t> cell = Query(a, def, {red->pixel});
    EXPECT_EQ(cell[0].red, 0xffff);
    EXPECT_EQ(cell[0].blue, 0);

    struct Case {
        const char *name;
        int r, g, b;
    } cases[] = {
        {"Light Goldenrod", 238, 221, 130},
        {"light goldenrod", 238, 221, 130},
        {"LightGoldenrod", 238, 221, 130},
        {"RED", 255, 0, 0},
        {"Red", 255, 0, 0},
        {"navy blue", 0, 0, 128},
    };
    for (const Case &k : cases) {
        auto look = REPLY(a, lookup_color,
                          xcb_lookup_color(a, def, (uint16_t)strlen(k.name), k.name), &error);
        ASSERT_TRUE(look) << k.name << " " << error;
        EXPECT_EQ(look->exact_red, k.r * 257) << k.name;
        EXPECT_EQ(look->exact_green, k.g * 257) << k.name;
        EXPECT_EQ(look->exact_blue, k.b * 257) << k.name;
        EXPECT_EQ(look->visual_red, k.r * 257) << k.name;  // eight bits per channel
    }
    for (const char *bad : {"no such colour", "Light Goldenro", "redd"}) {
        auto look =
            REPLY(a, lookup_color, xcb_lookup_color(a, def, (uint16_t)strlen(bad), bad), &error);
        EXPECT_FALSE(look);
        EXPECT_EQ(error, XCB_NAME) << bad;
        auto alloc = REPLY(a, alloc_named_color,
                           xcb_alloc_named_color(a, def, (uint16_t)strlen(bad), bad), &error);
        EXPECT_EQ(error, XCB_NAME) << bad;
    }

    // On a gray map the visual values are gray and the cell holds them.
    uint32_t gray = CreateMap(a, XCB_VISUAL_CLASS_GRAY_SCALE);
    auto gold =
        REPLY(a, alloc_named_color, xcb_alloc_named_color(a, gray, 15, "Light Goldenrod"), &error);
    ASSERT_TRUE(gold) << error;
    EXPECT_EQ(gold->exact_red, 238 * 257);
    EXPECT_EQ(gold->visual_red, gold->visual_green);
    EXPECT_EQ(gold->visual_red, gold->visual_blue);
    EXPECT_NE(gold->visual_red, gold->exact_red);
    cell = Query(a, gray, {gold->pixel});
    EXPECT_EQ(cell[0].red, gold->visual_red);
    auto look = REPLY(a, lookup_color, xcb_lookup_color(a, gray, 15, "Light Goldenrod"), &error);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->visual_red, gold->visual_red);

    // StoreNamedColor writes the flagged channels of a writable cell.
    uint32_t pseudo = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    std::vector<uint32_t> cells = AllocCells(a, pseudo, 1, 0);
    ASSERT_EQ(ErrorOf(a, xcb_store_named_color_checked(a, XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_BLUE,
                                                       pseudo, cells[0], 9, "AliceBlue")),
              0);
    cell = Query(a, pseudo, cells);
    EXPECT_EQ(cell[0].red, 240 * 257);
    EXPECT_EQ(cell[0].green, 0);
    EXPECT_EQ(cell[0].blue, 255 * 257);
    EXPECT_EQ(ErrorOf(a, xcb_store_named_color_checked(a, 7, pseudo, cells[0], 4, "nope")),
              XCB_NAME);
}

TEST_F(ColormapRequestTest, CreationErrorsAndTheDefaultColormap)
{
    xcb_connection_t *a = a_.get();
    uint32_t value = 0;
    uint32_t id = xcb_generate_id(a);
    EXPECT_EQ(ErrorOf(a,
                      xcb_create_colormap_checked(a, XCB_COLORMAP_ALLOC_ALL, id, screen_->root,
                                                  Visual(XCB_VISUAL_CLASS_TRUE_COLOR)->visual_id),
                      &value),
              XCB_MATCH);
    EXPECT_EQ(ErrorOf(a, xcb_create_colormap_checked(a, 0, id, screen_->root, 0x7777), &value),
              XCB_MATCH);
    EXPECT_EQ(value, 0x7777u);
    EXPECT_EQ(ErrorOf(a, xcb_create_colormap_checked(a, 2, id, screen_->root, screen_->root_visual),
                      &value),
              XCB_VALUE);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(ErrorOf(a, xcb_create_colormap_checked(a, 0, id, 0x123, screen_->root_visual)),
              XCB_WINDOW);
    EXPECT_EQ(ErrorOf(a, xcb_create_colormap_checked(a, 0, 5, screen_->root, screen_->root_visual),
                      &value),
              XCB_ID_CHOICE);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(Free(a, id, {0}, 0, &value), XCB_COLORMAP);
    EXPECT_EQ(value, id);

    // The default colormap survives FreeColormap and UninstallColormap.
    uint32_t def = screen_->default_colormap;
    EXPECT_EQ(ErrorOf(a, xcb_free_colormap_checked(a, def)), 0);
    EXPECT_EQ(Query(a, def, {screen_->white_pixel})[0].red, 0xffff);
    EXPECT_EQ(ErrorOf(a, xcb_uninstall_colormap_checked(a, def)), 0);
    EXPECT_EQ(Installed(), std::vector<uint32_t>{def});

    // Installing replaces the one installed map; uninstalling brings the default back.
    uint32_t mine = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, mine)), 0);
    EXPECT_EQ(Installed(), std::vector<uint32_t>{mine});
    ASSERT_EQ(ErrorOf(a, xcb_uninstall_colormap_checked(a, def)), 0);
    EXPECT_EQ(Installed(), std::vector<uint32_t>{mine});
    ASSERT_EQ(ErrorOf(a, xcb_uninstall_colormap_checked(a, mine)), 0);
    EXPECT_EQ(Installed(), std::vector<uint32_t>{def});
    // Freeing an installed map reinstalls the default.
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, mine)), 0);
    ASSERT_EQ(ErrorOf(a, xcb_free_colormap_checked(a, mine)), 0);
    EXPECT_EQ(Installed(), std::vector<uint32_t>{def});
    EXPECT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, mine), &value), XCB_COLORMAP);
    EXPECT_EQ(value, mine);
}

// ---- the framebuffer file -------------------------------------------------------------

uint32_t Be32(const std::string &f, size_t off)
{
    return ntohl(*reinterpret_cast<const uint32_t *>(f.data() + off));
}
uint16_t Be16(const std::string &f, size_t off)
{
    return ntohs(*reinterpret_cast<const uint16_t *>(f.data() + off));
}

struct XwdColour {
    uint32_t pixel;
    uint16_t red, green, blue;
};

XwdColour EntryOf(const std::string &file, int i)
{
    size_t off = Be32(file, 0) + 12u * (size_t)i;
    return {Be32(file, off), Be16(file, off + 4), Be16(file, off + 6), Be16(file, off + 8)};
}

// ImageMagick's reading of the file: the distinct colours of its pixels.
std::string RenderedColours(const std::string &path)
{
    std::string cmd = "convert xwd:" + path + " -unique-colors txt:- 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

// ImageMagick's colour of one pixel of the file, as "#RRGGBB".
std::string RenderedPixel(const std::string &path, int x, int y)
{
    std::string cmd = "convert xwd:" + path + " -crop 1x1+" + std::to_string(x) + "+" +
                      std::to_string(y) + " txt:- 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    size_t hash = out.find(" #");
    return hash == std::string::npos ? out : out.substr(hash + 1, 7);
}

TEST_F(ColormapRequestTest, InstalledColoursAreTheFramebufferFilesColourEntries)
{
    if (system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    xcb_connection_t *a = a_.get();
    std::string path = FramebufferPath();
    std::string file = tarn::test::readFile(path);
    ASSERT_GT(file.size(), 160u + 256 * 12);
    EXPECT_EQ(Be32(file, 52), (uint32_t)XCB_VISUAL_CLASS_PSEUDO_COLOR);  // visual_class
    EXPECT_EQ(Be32(file, 76), 256u);                                     // ncolors
    // Nothing is drawn yet: every pixel is 0, black in the default colormap.
    XwdColour black = EntryOf(file, 0);
    EXPECT_EQ(black.pixel, 0u);
    EXPECT_EQ(black.red | black.green | black.blue, 0);
    EXPECT_NE(RenderedColours(path).find("#000000"), std::string::npos) << RenderedColours(path);

    uint32_t cmap = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    std::vector<uint32_t> cells = AllocCells(a, cmap, 3, 0);
    ASSERT_EQ(cells, (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(Store(a, cmap,
                    {{0, 0x1212, 0x3434, 0x5656, 7, 0},
                     {1, 0xffff, 0x8080, 0, 7, 0},
                     {2, 0, 0, 0xffff, 4, 0}}),
              0);
    // Not installed yet: the file still shows the default colormap.
    file = tarn::test::readFile(path);
    EXPECT_EQ(EntryOf(file, 0).red, 0);

    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, cmap)), 0);
    file = tarn::test::readFile(path);
    XwdColour e0 = EntryOf(file, 0), e1 = EntryOf(file, 1), e2 = EntryOf(file, 2);
    EXPECT_EQ(e0.pixel, 0u);
    EXPECT_EQ(e0.red, 0x1212);
    EXPECT_EQ(e0.green, 0x3434);
    EXPECT_EQ(e0.blue, 0x5656);
    EXPECT_EQ(e1.pixel, 1u);
    EXPECT_EQ(e1.red, 0xffff);
    EXPECT_EQ(e1.green, 0x8080);
    EXPECT_EQ(e2.blue, 0xffff);
    std::string colours = RenderedColours(path);
    EXPECT_NE(colours.find("#123456"), std::string::npos) << colours;
    EXPECT_EQ(colours.find("#000000"), std::string::npos) << colours;

    // Pixels drawn with 1 show cell 1's colour, the others cell 0's.
    uint32_t gc = xcb_generate_id(a);
    uint32_t fg = 1;
    ASSERT_EQ(ErrorOf(a, xcb_create_gc_checked(a, gc, screen_->root, XCB_GC_FOREGROUND, &fg)), 0);
    xcb_rectangle_t left = {0, 0, 32, 48};
    ASSERT_EQ(ErrorOf(a, xcb_poly_fill_rectangle_checked(a, screen_->root, gc, 1, &left)), 0);
    EXPECT_EQ(RenderedPixel(path, 5, 5), "#FF8000");
    EXPECT_EQ(RenderedPixel(path, 40, 5), "#123456");

    // A store into the installed map reaches the file at once.
    ASSERT_EQ(Store(a, cmap, {{0, 0xabab, 0, 0xcdcd, 5, 0}}), 0);
    file = tarn::test::readFile(path);
    EXPECT_EQ(EntryOf(file, 0).red, 0xabab);
    EXPECT_EQ(EntryOf(file, 0).green, 0x3434);  // not flagged: kept
    colours = RenderedColours(path);
    EXPECT_NE(colours.find("#AB34CD"), std::string::npos) << colours;

    // A gray map changes the header's visual class too; uninstalling it
    // brings the default colormap's colours back.
    uint32_t gray = CreateMap(a, XCB_VISUAL_CLASS_GRAY_SCALE);
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, gray)), 0);
    file = tarn::test::readFile(path);
    EXPECT_EQ(Be32(file, 52), (uint32_t)XCB_VISUAL_CLASS_GRAY_SCALE);
    ASSERT_EQ(ErrorOf(a, xcb_uninstall_colormap_checked(a, gray)), 0);
    file = tarn::test::readFile(path);
    EXPECT_EQ(Be32(file, 52), (uint32_t)XCB_VISUAL_CLASS_PSEUDO_COLOR);
    EXPECT_EQ(EntryOf(file, 0).red, 0);
    EXPECT_EQ(EntryOf(file, (int)screen_->white_pixel).red, 0xffff);
    EXPECT_NE(RenderedColours(path).find("#000000"), std::string::npos);
}

TEST_F(ColormapRequestTest, ADeadClientsCellsAreFreed)
{
    xcb_connection_t *a = a_.get();
    uint32_t cmap = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    long shared = AllocColor(a, cmap, 0x1000, 0x2000, 0x3000);
    ASSERT_GE(shared, 0);
    // The cells free in the default colormap before B takes any (RENDER's
    // indexed format keeps its colours there).
    int defaultFree = 0;
    for (int n = 254; n > 0 && !defaultFree; n--) {
        std::vector<uint32_t> cells = AllocCells(a, screen_->default_colormap, n, 0);
        if (cells.size() == (size_t)n && Free(a, screen_->default_colormap, cells) == 0)
            defaultFree = n;
    }
    ASSERT_GE(defaultFree, 100);
    {
        Xcb b = std::move(b_);
        ASSERT_EQ(AllocColor(b.get(), cmap, 0x1000, 0x2000, 0x3000), shared);
        ASSERT_EQ(AllocCells(b.get(), cmap, 200, 0).size(), 200u);
        // B also holds cells in the default colormap.
        ASSERT_EQ(AllocCells(b.get(), screen_->default_colormap, 100, 0).size(), 100u);
        int error = 0;
        AllocCells(a, cmap, 100, 0, false, &error);
        EXPECT_EQ(error, XCB_ALLOC);
        ASSERT_TRUE(CloseKnown(std::move(b), a));
    }
    // Every cell but A's own read-only one is free again; A's is intact.
    EXPECT_EQ(AllocCells(a, cmap, 255, 0).size(), 255u);
    EXPECT_EQ(Query(a, cmap, {(uint32_t)shared})[0].red, 0x1010);
    EXPECT_EQ(Free(a, cmap, {(uint32_t)shared}), 0);
    EXPECT_EQ(AllocCells(a, screen_->default_colormap, defaultFree, 0).size(),
              (size_t)defaultFree);

    a_.reset();
    auto status = server_.stop();
    ASSERT_TRUE(status);
    EXPECT_EQ(server_.stderrText().find("LeakSanitizer"), std::string::npos)
        << server_.stderrText();
}

TEST_F(ColormapRequestTest, CopyColormapAndFreeMovesTheClientsCells)
{
    xcb_connection_t *a = a_.get(), *b = b_.get();
    uint32_t src = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    long p = AllocColor(a, src, 0x4000, 0x5000, 0x6000);
    ASSERT_EQ(AllocColor(b, src, 0x4000, 0x5000, 0x6000), p);
    std::vector<uint32_t> writable = AllocCells(b, src, 1, 0);
    ASSERT_EQ(Store(b, src, {{writable[0], 0xffff, 0, 0, 7, 0}}), 0);

    uint32_t copy = xcb_generate_id(b);
    ASSERT_EQ(ErrorOf(b, xcb_copy_colormap_and_free_checked(b, copy, src)), 0);
    // The copy has B's cells with their colours; B holds them there only.
    std::vector<xcb_rgb_t> got = Query(b, copy, {(uint32_t)p, writable[0]});
    EXPECT_EQ(got[0].red, 0x4040);
    EXPECT_EQ(got[1].red, 0xffff);
    EXPECT_EQ(Store(b, copy, {{writable[0], 0, 0xffff, 0, 7, 0}}), 0);
    EXPECT_EQ(Free(b, src, {(uint32_t)p}), XCB_ACCESS);
    EXPECT_EQ(Free(b, copy, {(uint32_t)p, writable[0]}), 0);
    // A keeps its share in the source; B's writable cell there is free again.
    EXPECT_EQ(Free(a, src, {(uint32_t)p}), 0);
    EXPECT_EQ(AllocCells(a, src, 256, 0).size(), 256u);

    // The owner of an AllocAll map moves every cell.
    uint32_t all = CreateMap(a, XCB_VISUAL_CLASS_GRAY_SCALE, XCB_COLORMAP_ALLOC_ALL);
    ASSERT_EQ(Store(a, all, {{9, 0x8000, 0x8000, 0x8000, 7, 0}}), 0);
    uint32_t moved = xcb_generate_id(a);
    ASSERT_EQ(ErrorOf(a, xcb_copy_colormap_and_free_checked(a, moved, all)), 0);
    EXPECT_EQ(Query(a, moved, {9})[0].red, 0x8080);
    EXPECT_EQ(Free(a, moved, {9}), XCB_ACCESS);  // still all allocated
    EXPECT_EQ(AllocCells(a, all, 256, 0).size(), 256u);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(a, xcb_copy_colormap_and_free_checked(a, moved, all), &value), XCB_ID_CHOICE);
    EXPECT_EQ(value, moved);
}

// ---- ColormapNotify ------------------------------------------------------------------

struct Notify {
    uint32_t window, colormap;
    bool isNew;
    int state;
    bool operator==(const Notify &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Notify &n)
{
    return os << "{" << n.window << " " << n.colormap << " " << n.isNew << " " << n.state << "}";
}

// The ColormapNotify events that arrived up to a round trip.
std::vector<Notify> Notifies(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<Notify> out;
    while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_COLORMAP_NOTIFY) {
            auto *n = reinterpret_cast<xcb_colormap_notify_event_t *>(e);
            out.push_back({n->window, n->colormap, n->_new != 0, n->state});
        }
        free(e);
    }
    return out;
}

TEST_F(ColormapRequestTest, WindowsUsingAMapHearOfItsInstallationAndItsEnd)
{
    xcb_connection_t *a = a_.get();
    uint32_t def = screen_->default_colormap;
    uint32_t cmap = CreateMap(a, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    auto window = [&](uint32_t parent, std::optional<uint32_t> colormap) {
        uint32_t id = xcb_generate_id(a);
        uint32_t values[2] = {XCB_EVENT_MASK_COLOR_MAP_CHANGE, colormap.value_or(0)};
        uint32_t mask = XCB_CW_EVENT_MASK | (colormap ? XCB_CW_COLORMAP : 0);
        EXPECT_EQ(ErrorOf(a, xcb_create_window_checked(a, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 8,
                                                       8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       XCB_COPY_FROM_PARENT, mask, values)),
                  0);
        return id;
    };
    uint32_t user = window(screen_->root, cmap);
    uint32_t child = window(user, std::nullopt);  // inherits the map
    uint32_t other = window(screen_->root, std::nullopt);
    Notifies(a);

    using N = Notify;
    const int in = XCB_COLORMAP_STATE_INSTALLED, out = XCB_COLORMAP_STATE_UNINSTALLED;
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, cmap)), 0);
    EXPECT_EQ(Notifies(a),
              (std::vector<N>{
                  {other, def, false, out}, {user, cmap, false, in}, {child, cmap, false, in}}));
    // Installing the installed map again tells nobody.
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, cmap)), 0);
    EXPECT_EQ(Notifies(a), std::vector<N>{});

    ASSERT_EQ(ErrorOf(a, xcb_uninstall_colormap_checked(a, cmap)), 0);
    EXPECT_EQ(Notifies(a),
              (std::vector<N>{
                  {user, cmap, false, out}, {child, cmap, false, out}, {other, def, false, in}}));

    // Freeing the installed map: it is uninstalled, then the windows that
    // used it hear that it is gone and have no colormap.
    ASSERT_EQ(ErrorOf(a, xcb_install_colormap_checked(a, cmap)), 0);
    Notifies(a);
    ASSERT_EQ(ErrorOf(a, xcb_free_colormap_checked(a, cmap)), 0);
    EXPECT_EQ(Notifies(a), (std::vector<N>{{user, cmap, false, out},
                                           {child, cmap, false, out},
                                           {other, def, false, in},
                                           {user, XCB_NONE, true, out},
                                           {child, XCB_NONE, true, out}}));
    for (uint32_t w : {user, child}) {
        auto attrs = xcb_get_window_attributes_reply(a, xcb_get_window_attributes(a, w), nullptr);
        ASSERT_NE(attrs, nullptr);
        EXPECT_EQ(attrs->colormap, (uint32_t)XCB_NONE) << w;
        free(attrs);
    }
    auto attrs = xcb_get_window_attributes_reply(a, xcb_get_window_attributes(a, other), nullptr);
    ASSERT_NE(attrs, nullptr);
    EXPECT_EQ(attrs->colormap, def);
    EXPECT_TRUE(attrs->map_is_installed);
    free(attrs);
}

// ---- raw requests ---------------------------------------------------------------------

using tarn::test::RawConnection;

TEST_F(ColormapRequestTest, MalformedRequestsAndByteSwappedClients)
{
    uint32_t def = screen_->default_colormap;
    for (char order : {'l', 'B'}) {
        SCOPED_TRACE(order);
        RawConnection raw(server_.display(), order);
        ASSERT_TRUE(raw.ok());
        std::vector<uint8_t> r;

        // AllocColor: the rounded colour and its pixel, in the client's order.
        ASSERT_TRUE(raw.Send(
            raw.Request(XCB_ALLOC_COLOR, 0, {def, raw.Pair(0x1234, 0x5678), raw.Pair(0x9abc, 0)})));
        ASSERT_TRUE(raw.Read(32, r));
        ASSERT_EQ(r[0], 1);
        EXPECT_EQ(raw.Get16(r, 2), 1);
        EXPECT_EQ(raw.Get32(r, 4), 0u);  // length
        EXPECT_EQ(raw.Get16(r, 8), 0x1212);
        EXPECT_EQ(raw.Get16(r, 10), 0x5656);
        EXPECT_EQ(raw.Get16(r, 12), 0x9a9a);
        uint32_t pixel = raw.Get32(r, 16);

        // QueryColors of that pixel and the white pixel: entries swapped per colour.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_QUERY_COLORS, 0, {def, pixel, screen_->white_pixel})));
        ASSERT_TRUE(raw.Read(32, r));
        ASSERT_EQ(r[0], 1);
        EXPECT_EQ(raw.Get32(r, 4), 4u);
        EXPECT_EQ(raw.Get16(r, 8), 2);
        ASSERT_TRUE(raw.Read(16, r));
        EXPECT_EQ(raw.Get16(r, 0), 0x1212);
        EXPECT_EQ(raw.Get16(r, 2), 0x5656);
        EXPECT_EQ(raw.Get16(r, 8), 0xffff);

        // QueryColors of no pixels: a reply with nothing after it.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_QUERY_COLORS, 0, {def})));
        ASSERT_TRUE(raw.Read(32, r));
        ASSERT_EQ(r[0], 1);
        EXPECT_EQ(raw.Get32(r, 4), 0u);
        EXPECT_EQ(raw.Get16(r, 8), 0);

        // StoreColors with a list that is not whole items: BadLength; an
        // empty list: nothing (the next reply follows at once).
        ASSERT_TRUE(raw.Send(raw.Request(XCB_STORE_COLORS, 0, {def, 1, 2, 3, 4})));
        ASSERT_TRUE(raw.Read(32, r));
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], XCB_LENGTH);
        EXPECT_EQ(r[10], XCB_STORE_COLORS);
        ASSERT_TRUE(raw.Send(raw.Request(XCB_STORE_COLORS, 0, {def})));

        // LookupColor whose name runs past the request: BadLength.
        auto lookup = [&](uint16_t nbytes) {
            std::vector<uint8_t> req = {XCB_LOOKUP_COLOR, 0};
            raw.Put16(req, 4);
            raw.Put32(req, def);
            raw.Put16(req, nbytes);
            raw.Put16(req, 0);
            for (char ch : {'r', 'e', 'd', '\0'})
                req.push_back((uint8_t)ch);
            return req;
        };
        ASSERT_TRUE(raw.Send(lookup(9)));
        ASSERT_TRUE(raw.Read(32, r));
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], XCB_LENGTH);
        EXPECT_EQ(r[10], XCB_LOOKUP_COLOR);
        // The same with the right length answers.
        ASSERT_TRUE(raw.Send(lookup(3)));
        ASSERT_TRUE(raw.Read(32, r));
        ASSERT_EQ(r[0], 1);
        EXPECT_EQ(raw.Get16(r, 8), 0xffff);

        // AllocColorCells with no colours, planes or not: BadValue 0.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_ALLOC_COLOR_CELLS, 0, {def, raw.Pair(0, 4)})));
        ASSERT_TRUE(raw.Read(32, r));
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], XCB_VALUE);
        EXPECT_EQ(raw.Get32(r, 4), 0u);
        // Contiguous above 1: BadValue with it as the value.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_ALLOC_COLOR_CELLS, 5, {def, raw.Pair(1, 0)})));
        ASSERT_TRUE(raw.Read(32, r));
        EXPECT_EQ(r[1], XCB_VALUE);
        EXPECT_EQ(raw.Get32(r, 4), 5u);
        // A colormap request that is one word short.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_ALLOC_COLOR, 0, {def, 0})));
        ASSERT_TRUE(raw.Read(32, r));
        EXPECT_EQ(r[1], XCB_LENGTH);
        // ListInstalledColormaps still answers, with its one map.
        ASSERT_TRUE(raw.Send(raw.Request(XCB_LIST_INSTALLED_COLORMAPS, 0, {screen_->root})));
        ASSERT_TRUE(raw.Read(32, r));
        ASSERT_EQ(r[0], 1);
        EXPECT_EQ(raw.Get32(r, 4), 1u);
        EXPECT_EQ(raw.Get16(r, 8), 1);
        for (int i = 10; i < 32; i++)
            EXPECT_EQ(r[i], 0) << i;
        ASSERT_TRUE(raw.Read(4, r));
        EXPECT_EQ(raw.Get32(r, 0), def);
    }
}

}  // namespace
