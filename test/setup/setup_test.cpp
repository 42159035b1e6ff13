// Connection set-up through the real server: what libxcb and xdpyinfo read
// from the connection block over Unix and TCP, the default and configured
// screens, clients of the other byte order, refusals, and malformed or
// broken set-up exchanges that must leave the server serving others.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "server.h"
#include "wire.h"
#include "xclients.h"

namespace {

using namespace tarn::test;

constexpr uint32_t kRelease = 11501000;
const std::string kVendor = "The Corvid Foundation";

// The pixmap formats every configuration here gets (RENDER is on).
const std::vector<FormatInfo> kFormats = {{1, 1, 32},   {4, 8, 32},   {8, 8, 32},
                                          {16, 16, 32}, {24, 32, 32}, {32, 32, 32}};

std::vector<FormatInfo> Formats(const xcb_setup_t *setup)
{
    std::vector<FormatInfo> out;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        out.push_back({it.data->depth, it.data->bits_per_pixel, it.data->scanline_pad});
    return out;
}

// The depths a screen lists, each with its visuals in order.
std::vector<DepthInfo> Depths(const xcb_screen_t *screen)
{
    std::vector<DepthInfo> out;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        DepthInfo info{d.data->depth, {}};
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            info.visuals.push_back({v.data->visual_id, v.data->_class, v.data->bits_per_rgb_value,
                                    v.data->colormap_entries, v.data->red_mask, v.data->green_mask,
                                    v.data->blue_mask});
        out.push_back(info);
    }
    return out;
}

const DepthInfo *FindDepth(const std::vector<DepthInfo> &depths, int depth)
{
    for (auto &d : depths)
        if (d.depth == depth)
            return &d;
    return nullptr;
}

std::vector<xcb_screen_t *> Screens(const xcb_setup_t *setup)
{
    std::vector<xcb_screen_t *> out;
    for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
        out.push_back(it.data);
    return out;
}

// The set-up a client of another transport reads is the same block but for
// its own resource-id base.
void ExpectSameSetupOverTcp(const TarnServer &server, const xcb_setup_t *local)
{
    Xcb tcp = XcbConnect("127.0.0.1:" + std::to_string(server.display()));
    ASSERT_TRUE(tcp);
    const xcb_setup_t *remote = xcb_get_setup(tcp.get());
    int size = xcb_setup_sizeof(local);
    ASSERT_EQ(xcb_setup_sizeof(remote), size);
    std::vector<uint8_t> a(size), b(size);
    memcpy(a.data(), local, size_t(size));
    memcpy(b.data(), remote, size_t(size));
    reinterpret_cast<xcb_setup_t *>(a.data())->resource_id_base = 0;
    reinterpret_cast<xcb_setup_t *>(b.data())->resource_id_base = 0;
    EXPECT_EQ(a, b);
}

// ---- what libxcb reads -----------------------------------------------------------------

class SetupOverTransport : public ::testing::TestWithParam<std::string> {};

TEST_P(SetupOverTransport, BlockHeaderAndFormats)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    std::string display = GetParam() + ":" + std::to_string(server.display());
    Xcb c = XcbConnect(display);
    ASSERT_TRUE(c) << display << "\n" << server.stderrText();

    const xcb_setup_t *setup = xcb_get_setup(c.get());
    EXPECT_EQ(setup->protocol_major_version, 11);
    EXPECT_EQ(setup->protocol_minor_version, 0);
    EXPECT_EQ(setup->release_number, kRelease);
    EXPECT_EQ(std::string(xcb_setup_vendor(setup), xcb_setup_vendor_length(setup)), kVendor);
    EXPECT_EQ(setup->maximum_request_length, 65535);
    EXPECT_EQ(setup->resource_id_mask, 0x1fffffu);
    EXPECT_EQ(setup->resource_id_base, 1u << 21);  // the first client's slot
    EXPECT_EQ(setup->image_byte_order, XCB_IMAGE_ORDER_LSB_FIRST);
    EXPECT_EQ(setup->bitmap_format_bit_order, XCB_IMAGE_ORDER_LSB_FIRST);
    EXPECT_EQ(setup->bitmap_format_scanline_unit, 32);
    EXPECT_EQ(setup->bitmap_format_scanline_pad, 32);
    EXPECT_LE(setup->min_keycode, setup->max_keycode);
    EXPECT_EQ(Formats(setup), kFormats);
    EXPECT_EQ(setup->roots_len, 1);
    EXPECT_TRUE(RoundTrip(c.get()));
}

INSTANTIATE_TEST_SUITE_P(Transports, SetupOverTransport, ::testing::Values("", "unix", "127.0.0.1"),
                         [](const auto &info) {
                             return info.param.empty()     ? std::string("Local")
                                    : info.param == "unix" ? std::string("UnixPath")
                                                           : std::string("Tcp");
                         });

TEST(SetupTest, DefaultScreenIs1280x1024AtDepth8WithSixVisualClasses)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    auto screens = Screens(xcb_get_setup(c.get()));
    ASSERT_EQ(screens.size(), 1u);
    const xcb_screen_t *s = screens[0];
    EXPECT_EQ(s->width_in_pixels, 1280);
    EXPECT_EQ(s->height_in_pixels, 1024);
    EXPECT_EQ(s->width_in_millimeters, 325);  // 100 dots per inch
    EXPECT_EQ(s->height_in_millimeters, 260);
    EXPECT_EQ(s->root_depth, 8);
    EXPECT_NE(s->root, 0u);
    EXPECT_NE(s->default_colormap, 0u);
    EXPECT_NE(s->default_colormap, s->root);
    // The default colormap gave black and white the template's pixels.
    EXPECT_EQ(s->white_pixel, 1u);
    EXPECT_EQ(s->black_pixel, 0u);
    EXPECT_EQ(s->min_installed_maps, 1);
    EXPECT_EQ(s->max_installed_maps, 1);
    EXPECT_EQ(s->backing_stores, XCB_BACKING_STORE_NOT_USEFUL);
    EXPECT_EQ(s->save_unders, 0);
    EXPECT_EQ(s->current_input_masks, 0u);  // nobody selected anything on the root

    auto depths = Depths(s);
    // Every pixmap depth is listed once.
    std::set<int> listed;
    for (auto &d : depths)
        EXPECT_TRUE(listed.insert(d.depth).second) << int(d.depth);
    for (auto &f : kFormats)
        EXPECT_TRUE(listed.count(f.depth)) << int(f.depth);

    const DepthInfo *d8 = FindDepth(depths, 8);
    ASSERT_NE(d8, nullptr);
    ASSERT_EQ(d8->visuals.size(), 6u);
    // PseudoColor, GrayScale, StaticColor, TrueColor, DirectColor, StaticGray.
    const uint8_t order[] = {3, 1, 2, 4, 5, 0};
    std::set<uint32_t> ids;
    for (size_t i = 0; i < 6; i++) {
        const VisualInfo &v = d8->visuals[i];
        EXPECT_EQ(v.cls, order[i]) << i;
        EXPECT_EQ(v.bitsPerRGB, 8) << i;
        ids.insert(v.id);
        bool rgb = v.cls == 2 || v.cls == 4 || v.cls == 5;
        // Default split of 8 bits: red the low 3, green the next 3, blue 2.
        EXPECT_EQ(v.red, rgb ? 0x07u : 0u) << i;
        EXPECT_EQ(v.green, rgb ? 0x38u : 0u) << i;
        EXPECT_EQ(v.blue, rgb ? 0xc0u : 0u) << i;
        EXPECT_EQ(v.entries, v.cls >= 4 ? 8 : 256) << i;
    }
    EXPECT_EQ(ids.size(), 6u);
    // The root visual is the PseudoColor one.
    EXPECT_EQ(s->root_visual, d8->visuals[0].id);
    // Other depths carry no visuals.
    for (auto &d : depths) {
        if (d.depth != 8) {
            EXPECT_TRUE(d.visuals.empty()) << int(d.depth);
        }
    }
    ExpectSameSetupOverTcp(server, xcb_get_setup(c.get()));
}

TEST(SetupTest, ConfiguredScreensAppearInOrder)
{
    TarnServer server;
    // Without GLX: the visuals are the device layer's alone.
    ASSERT_TRUE(server.startWithDisplayfd(
        {"-screen", "0", "1920x1080x24", "-screen", "1", "800x600x16", "-extension", "GLX"}));
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c) << server.stderrText();
    const xcb_setup_t *setup = xcb_get_setup(c.get());
    EXPECT_EQ(Formats(setup), kFormats);
    auto screens = Screens(setup);
    ASSERT_EQ(screens.size(), 2u);

    struct Expect {
        uint16_t w, h, mmw, mmh;
        uint8_t depth;
        uint32_t white;
        uint32_t red, green, blue;
        uint16_t entries;
    } expect[] = {{1920, 1080, 488, 274, 24, 0xffffff, 0xff0000, 0xff00, 0xff, 256},
                  {800, 600, 203, 152, 16, 0xffff, 0xf800, 0x7e0, 0x1f, 64}};
    std::set<uint32_t> roots;
    for (int i = 0; i < 2; i++) {
        const xcb_screen_t *s = screens[i];
        const Expect &e = expect[i];
        EXPECT_EQ(s->width_in_pixels, e.w) << i;
        EXPECT_EQ(s->height_in_pixels, e.h) << i;
        EXPECT_EQ(s->width_in_millimeters, e.mmw) << i;
        EXPECT_EQ(s->height_in_millimeters, e.mmh) << i;
        EXPECT_EQ(s->root_depth, e.depth) << i;
        // On TrueColor the pixels are those of the colours themselves.
        EXPECT_EQ(s->white_pixel, e.white) << i;
        EXPECT_EQ(s->black_pixel, 0u) << i;
        EXPECT_EQ(s->min_installed_maps, 1) << i;
        EXPECT_EQ(s->max_installed_maps, 1) << i;
        roots.insert(s->root);
        roots.insert(s->default_colormap);
        auto depths = Depths(s);
        const DepthInfo *d = FindDepth(depths, e.depth);
        ASSERT_NE(d, nullptr) << i;
        ASSERT_EQ(d->visuals.size(), 2u) << i;
        EXPECT_EQ(d->visuals[0].cls, XCB_VISUAL_CLASS_TRUE_COLOR) << i;
        EXPECT_EQ(d->visuals[1].cls, XCB_VISUAL_CLASS_DIRECT_COLOR) << i;
        for (auto &v : d->visuals) {
            EXPECT_EQ(v.red, e.red) << i;
            EXPECT_EQ(v.green, e.green) << i;
            EXPECT_EQ(v.blue, e.blue) << i;
            EXPECT_EQ(v.entries, e.entries) << i;
            EXPECT_EQ(v.bitsPerRGB, 8) << i;
        }
        EXPECT_EQ(s->root_visual, d->visuals[0].id) << i;
    }
    EXPECT_EQ(roots.size(), 4u);  // two roots and two colormaps, all distinct
    ExpectSameSetupOverTcp(server, setup);
}

// xdpyinfo opens the display with libX11, which reads the whole set-up and
// then, still inside XOpenDisplay, creates each screen's default GC. Until
// the server has graphics contexts that request is where xdpyinfo stops,
// before it prints anything: this test records exactly that stop (the
// request before it was answered, the server lives on). Once CreateGC is
// served, xdpyinfo prints the set-up, which the test then checks; if it
// stops at a later request instead, the record below needs updating.
TEST(SetupTest, XdpyinfoReadsTheSetup)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    std::string cmd = "timeout 60 xdpyinfo -display " + server.displayName() + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(out.find("unable to open display"), std::string::npos) << out;

    if (out.find("vendor string:") == std::string::npos) {
        // Where it stops today: XOpenDisplay's read of the resource
        // database property, request 3 (its GC, request 2, is made).
        EXPECT_NE(out.find("X Error of failed request:  BadRequest (invalid request code or no "
                           "such operation)"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Major opcode of failed request:  20 (X_GetProperty)"),
                  std::string::npos)
            << "xdpyinfo now stops elsewhere; update this record:\n"
            << out;
        EXPECT_NE(out.find("Serial number of failed request:  3\n"), std::string::npos) << out;
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    } else {
        const std::string expected[] = {
            "name of display:    " + server.displayName(),
            "version number:    11.0",
            "vendor string:    " + kVendor,
            "vendor release number:    11501000",
            // libX11 enabled BIG-REQUESTS: 4194303 words.
            "maximum request size:  16777212 bytes",
            "image byte order:    LSBFirst",
            "bitmap unit, bit order, padding:    32, LSBFirst, 32",
            "number of supported pixmap formats:    6",
            "depth 24, bits_per_pixel 32, scanline_pad 32",
            "number of screens:    1",
            "dimensions:    1280x1024 pixels (325x260 millimeters)",
            // The root depth comes first in the block; the rest follow.
            "depths (6):    8, 1, 4, 16, 24, 32",
            "depth of root window:    8 planes",
            "number of colormaps:    minimum 1, maximum 1",
            "preallocated pixels:    black 0, white 1",
            "number of visuals:    6",
            "class:    PseudoColor",
            "class:    StaticGray",
            "class:    DirectColor",
        };
        for (const std::string &line : expected)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }

    // The server goes on serving.
    EXPECT_TRUE(server.running());
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    EXPECT_TRUE(RoundTrip(c.get()));
}

// ---- raw clients of either byte order ---------------------------------------------------

TEST(SetupTest, MsbFirstClientGetsEveryFieldSwapped)
{
    TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-screen", "0", "1920x1080x24", "-screen", "1", "800x600x16"}));
    RawClient lsb(server.display()), msb(server.display());
    ASSERT_TRUE(lsb.connected() && msb.connected());
    auto l = lsb.setUp('l');
    ASSERT_TRUE(l);
    auto b = msb.setUp('B');
    ASSERT_TRUE(b);

    for (const SetupAnswer *a : {&*l, &*b}) {
        EXPECT_EQ(a->success, 1);
        EXPECT_EQ(a->major, 11);
        EXPECT_EQ(a->minor, 0);
        EXPECT_EQ(a->release, kRelease);
        EXPECT_EQ(a->vendor, kVendor);
        EXPECT_EQ(a->maxRequestSize, 65535);
        EXPECT_EQ(a->ridMask, 0x1fffffu);
        EXPECT_EQ(a->formats, kFormats);
        EXPECT_EQ(a->roots.size(), 2u);
        EXPECT_TRUE(a->padZero);
        EXPECT_TRUE(a->exactLength);
    }
    // Slots 1 and 2, in connection order.
    EXPECT_EQ(l->ridBase, 1u << 21);
    EXPECT_EQ(b->ridBase, 2u << 21);
    // Read in its own byte order, the swapped block says the same.
    EXPECT_EQ(l->length, b->length);
    EXPECT_EQ(l->motionBufferSize, b->motionBufferSize);
    EXPECT_EQ(l->minKeyCode, b->minKeyCode);
    EXPECT_EQ(l->maxKeyCode, b->maxKeyCode);
    EXPECT_EQ(l->imageByteOrder, b->imageByteOrder);
    EXPECT_EQ(l->roots, b->roots);
    ASSERT_EQ(b->roots.size(), 2u);
    EXPECT_EQ(b->roots[0].width, 1920);
    EXPECT_EQ(b->roots[1].height, 600);

    // After set-up the swapped client's requests are read most significant
    // byte first, and the sequence numbering starts at 1.
    auto intern = [](char order) {
        WireWriter w(order == 'B');
        w.u8(16).u8(1).u16(4).u16(7).u16(0).text("PRIMARY");  // InternAtom, only if exists
        return w.take();
    };
    for (auto [client, order] : {std::pair{&lsb, 'l'}, std::pair{&msb, 'B'}}) {
        ASSERT_TRUE(client->send(intern(order)));
        Bytes reply;
        ASSERT_TRUE(client->read(32, reply)) << order;
        WireReader r(reply, order == 'B');
        EXPECT_EQ(r.u8(), 1) << order;  // reply
        r.u8();
        EXPECT_EQ(r.u16(), 1) << order;  // sequence
        EXPECT_EQ(r.u32(), 0u) << order;
        EXPECT_EQ(r.u32(), 1u) << order;  // PRIMARY
    }
}

struct RefusalCase {
    char byteOrder;
    uint16_t major, minor;
};

class VersionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(VersionRefusal, IsRefusedWithTheReasonAndClosed)
{
    const RefusalCase &rc = GetParam();
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    RawClient raw(server.display());
    ASSERT_TRUE(raw.connected());
    auto a = raw.setUp(rc.byteOrder, rc.major, rc.minor);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->success, 0);
    EXPECT_EQ(a->lengthReason, 25);
    EXPECT_EQ(a->major, 11);
    EXPECT_EQ(a->minor, 0);
    EXPECT_EQ(a->length, 7);
    EXPECT_EQ(a->reason, "Protocol version mismatch");
    EXPECT_TRUE(a->padZero);
    Bytes rest;
    EXPECT_TRUE(raw.closedByServer(&rest));
    EXPECT_TRUE(rest.empty());

    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    EXPECT_TRUE(RoundTrip(c.get()));
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionRefusal,
                         ::testing::Values(RefusalCase{'l', 11, 1}, RefusalCase{'B', 11, 1},
                                           RefusalCase{'l', 10, 0}, RefusalCase{'B', 12, 0},
                                           RefusalCase{'r', 11, 1}, RefusalCase{'R', 0, 0}),
                         [](const auto &info) {
                             return std::string(1, info.param.byteOrder == 'r'   ? 'r'
                                                   : info.param.byteOrder == 'R' ? 'R'
                                                   : info.param.byteOrder == 'B' ? 'B'
                                                                                 : 'l') +
                                    "_" + std::to_string(info.param.major) + "_" +
                                    std::to_string(info.param.minor);
                         });

// The remote byte-order bytes are set-up clients like the others.
TEST(SetupTest, RemoteByteOrderBytesAreAdmitted)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    for (char order : {'r', 'R'}) {
        RawClient raw(server.display());
        ASSERT_TRUE(raw.connected());
        auto a = raw.setUp(order);
        ASSERT_TRUE(a) << order;
        EXPECT_EQ(a->success, 1) << order;
        EXPECT_EQ(a->release, kRelease) << order;
        EXPECT_EQ(a->vendor, kVendor) << order;
    }
}

// ---- malformed and broken set-up ----------------------------------------------------------

// A set-up attempt that goes wrong; run() does it on a fresh connection and
// checks how the server dealt with it.
struct BadSetup {
    const char *name;
    void (*run)(RawClient &raw);
};

void ExpectSilentClose(RawClient &raw)
{
    Bytes rest;
    EXPECT_TRUE(raw.closedByServer(&rest));
    EXPECT_TRUE(rest.empty()) << rest.size() << " bytes";
}

const BadSetup kBadSetups[] = {
    {"BadByteOrderByte",
     [](RawClient &raw) {
         Bytes p = ClientPrefix('l');
         p[0] = 'X';
         ASSERT_TRUE(raw.send(p));
         ExpectSilentClose(raw);
     }},
    {"ZeroByteOrderByte",
     [](RawClient &raw) {
         ASSERT_TRUE(raw.send(Bytes(12, 0)));
         ExpectSilentClose(raw);
     }},
    {"TruncatedPrefixThenClose",
     [](RawClient &raw) {
         Bytes p = ClientPrefix('l');
         p.resize(6);
         ASSERT_TRUE(raw.send(p));
         raw.closeNow();
     }},
    {"ClosesWithHalfTheAuthorizationData",
     [](RawClient &raw) {
         Bytes p = ClientPrefix('l', 11, 0, "MIT-MAGIC-COOKIE-1", std::string(16, 'k'));
         p.resize(p.size() - 10);
         ASSERT_TRUE(raw.send(p));
         raw.closeNow();
     }},
    {"AbsurdAuthorizationLengthsNeverSent",
     [](RawClient &raw) {
         WireWriter w(false);
         w.u8('l').u8(0).u16(11).u16(0).u16(0xffff).u16(0xffff).u16(0);
         ASSERT_TRUE(raw.send(w.take()));
         // The server waits for the data; others are served meanwhile.
     }},
    {"AbsurdAuthorizationLengthsSent",
     [](RawClient &raw) {
         WireWriter w(true);
         w.u8('B').u8(0).u16(11).u16(0).u16(0xffff).u16(0xffff).u16(0);
         ASSERT_TRUE(raw.send(w.take()));
         ASSERT_TRUE(raw.send(Bytes(2 * 0x10000, 'a')));
         auto b = raw.readSetupAnswer(true);
         ASSERT_TRUE(b);
         auto a = ParseSetupAnswer(*b, true);
         ASSERT_TRUE(a);
         if (a->success == 1) {
             EXPECT_EQ(a->release, kRelease);
             EXPECT_TRUE(a->exactLength);
         } else {
             EXPECT_FALSE(a->reason.empty());
             ExpectSilentClose(raw);
         }
     }},
    {"PrefixDribbledByteByByte",
     [](RawClient &raw) {
         Bytes p = ClientPrefix('B');
         for (uint8_t byte : p) {
             ASSERT_TRUE(raw.send(Bytes{byte}));
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         auto b = raw.readSetupAnswer(true);
         ASSERT_TRUE(b);
         auto a = ParseSetupAnswer(*b, true);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->success, 1);
         EXPECT_EQ(a->vendor, kVendor);
     }},
    {"RequestsSentBeforeTheAnswer",
     [](RawClient &raw) {
         // Prefix, authorization and two requests in one write: the requests
         // run after set-up, numbered from 1.
         Bytes all = ClientPrefix('l', 11, 0, "NO-SUCH-PROTOCOL", "xyz");
         WireWriter w(false);
         w.u8(127).u8(0).u16(1);                               // NoOperation
         w.u8(16).u8(1).u16(4).u16(7).u16(0).text("PRIMARY");  // InternAtom
         Bytes req = w.take();
         all.insert(all.end(), req.begin(), req.end());
         ASSERT_TRUE(raw.send(all));
         auto b = raw.readSetupAnswer(false);
         ASSERT_TRUE(b);
         auto a = ParseSetupAnswer(*b, false);
         ASSERT_TRUE(a);
         ASSERT_EQ(a->success, 1) << a->reason;
         Bytes reply;
         ASSERT_TRUE(raw.read(32, reply));
         WireReader r(reply, false);
         EXPECT_EQ(r.u8(), 1);
         r.u8();
         EXPECT_EQ(r.u16(), 2);
         r.u32();
         EXPECT_EQ(r.u32(), 1u);
     }},
    {"ClosesRightAfterThePrefix",
     [](RawClient &raw) {
         ASSERT_TRUE(raw.send(ClientPrefix('l')));
         raw.closeNow();
     }},
};

class BadSetupInput : public ::testing::TestWithParam<BadSetup> {};

TEST_P(BadSetupInput, IsHandledAndOthersAreStillServed)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb before = XcbConnect(server.displayName());
    ASSERT_TRUE(before);
    {
        RawClient raw(server.display());
        ASSERT_TRUE(raw.connected());
        GetParam().run(raw);
        // While the bad client is still connected (or just gone), a new
        // client sets up and an old one gets answers.
        Xcb during = XcbConnect(server.displayName());
        ASSERT_TRUE(during);
        EXPECT_TRUE(RoundTrip(during.get()));
        EXPECT_TRUE(RoundTrip(before.get()));
    }
    Xcb after = XcbConnect(server.displayName());
    ASSERT_TRUE(after);
    EXPECT_TRUE(RoundTrip(after.get()));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stderrText().find("Fatal"), std::string::npos) << server.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadSetupInput, ::testing::ValuesIn(kBadSetups),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
