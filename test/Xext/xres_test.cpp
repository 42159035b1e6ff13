// X-Resource through libxcb's res and over the wire in both byte orders: the
// client list, resource counts by type, pixmap bytes shared by reference,
// client ids with the process id, per-resource sizes with their cross
// references, the requests' errors, and what xrestop prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include "ext_wire_fixture.h"
#include "server.h"
#include "shell.h"
#include "wire_ext.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::Bytes;
using tarn::test::ExpectError;
using tarn::test::ExtWireFixture;
using tarn::test::Xcb;

// Type numbers of the core resource types, as QueryResourceBytes reports
// them.
constexpr uint32_t kWindowType = 1, kPixmapType = 2, kGCType = 3;

template <class T>
struct FreeDeleter {
    void operator()(T *p) const { free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

class XResTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        a_.reset(server_.connect());
        b_.reset(server_.connect());
        ASSERT_TRUE(a_ && !xcb_connection_has_error(a_.get()));
        ASSERT_TRUE(b_ && !xcb_connection_has_error(b_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(a_.get())).data->root;
    }
    void TearDown() override
    {
        a_.reset();
        b_.reset();
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    xcb_pixmap_t Pixmap(xcb_connection_t *c, uint8_t depth, uint16_t w, uint16_t h)
    {
        xcb_pixmap_t p = xcb_generate_id(c);
        EXPECT_EQ(tarn::test::ErrorOf(c, xcb_create_pixmap_checked(c, depth, p, root_, w, h)), 0);
        return p;
    }
    xcb_window_t Window(xcb_connection_t *c, uint32_t mask = 0, const uint32_t *values = nullptr)
    {
        xcb_window_t w = xcb_generate_id(c);
        EXPECT_EQ(tarn::test::ErrorOf(
                      c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10,
                                                   1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                   XCB_COPY_FROM_PARENT, mask, values)),
                  0);
        return w;
    }
    // A RENDER picture on a depth-32 pixmap of c, in the ARGB format.
    xcb_render_picture_t Picture(xcb_connection_t *c, xcb_pixmap_t pixmap)
    {
        Reply<xcb_render_query_pict_formats_reply_t> fmts(
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
        EXPECT_TRUE(fmts);
        xcb_render_pictformat_t argb = 0;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(fmts.get()); fmts && it.rem;
             xcb_render_pictforminfo_next(&it))
            if (it.data->depth == 32 && it.data->type == XCB_RENDER_PICT_TYPE_DIRECT)
                argb = it.data->id;
        EXPECT_NE(argb, 0u);
        xcb_render_picture_t pict = xcb_generate_id(c);
        EXPECT_EQ(tarn::test::ErrorOf(
                      c, xcb_render_create_picture_checked(c, pict, pixmap, argb, 0, nullptr)),
                  0);
        return pict;
    }
    std::map<std::string, uint32_t> Counts(xcb_connection_t *c, uint32_t xid)
    {
        std::map<std::string, uint32_t> out;
        Reply<xcb_res_query_client_resources_reply_t> r(xcb_res_query_client_resources_reply(
            a_.get(), xcb_res_query_client_resources(a_.get(), xid), nullptr));
        EXPECT_TRUE(r);
        if (!r)
            return out;
        for (auto it = xcb_res_query_client_resources_types_iterator(r.get()); it.rem;
             xcb_res_type_next(&it)) {
            Reply<xcb_get_atom_name_reply_t> name(
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->resource_type), nullptr));
            EXPECT_TRUE(name);
            if (name)
                out[std::string(xcb_get_atom_name_name(name.get()),
                                xcb_get_atom_name_name_length(name.get()))] = it.data->count;
        }
        return out;
    }
    uint64_t PixmapBytes(uint32_t xid)
    {
        Reply<xcb_res_query_client_pixmap_bytes_reply_t> r(xcb_res_query_client_pixmap_bytes_reply(
            a_.get(), xcb_res_query_client_pixmap_bytes(a_.get(), xid), nullptr));
        EXPECT_TRUE(r);
        return r ? (uint64_t(r->bytes_overflow) << 32) | r->bytes : ~0ull;
    }

    struct Size {
        xcb_res_resource_size_spec_t size;
        std::vector<xcb_res_resource_size_spec_t> refs;
    };
    std::vector<Size> ResourceBytes(uint32_t client,
                                    const std::vector<xcb_res_resource_id_spec_t> &specs,
                                    int *error = nullptr)
    {
        xcb_generic_error_t *err = nullptr;
        Reply<xcb_res_query_resource_bytes_reply_t> r(xcb_res_query_resource_bytes_reply(
            a_.get(),
            xcb_res_query_resource_bytes(a_.get(), client, (uint32_t)specs.size(), specs.data()),
            &err));
        if (error)
            *error = err ? err->error_code : 0;
        free(err);
        std::vector<Size> out;
        if (!r)
            return out;
        for (auto it = xcb_res_query_resource_bytes_sizes_iterator(r.get()); it.rem;
             xcb_res_resource_size_value_next(&it)) {
            Size s{it.data->size, {}};
            auto *refs = xcb_res_resource_size_value_cross_references(it.data);
            s.refs.assign(refs, refs + it.data->num_cross_references);
            out.push_back(s);
        }
        return out;
    }

    tarn::test::TarnServer server_;
    Xcb a_, b_;
    xcb_window_t root_ = 0;
};

TEST_F(XResTest, VersionAndClientList)
{
    Reply<xcb_res_query_version_reply_t> v(
        xcb_res_query_version_reply(a_.get(), xcb_res_query_version(a_.get(), 9, 9), nullptr));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->server_major, 1);
    EXPECT_EQ(v->server_minor, 2);

    Reply<xcb_res_query_clients_reply_t> r(
        xcb_res_query_clients_reply(a_.get(), xcb_res_query_clients(a_.get()), nullptr));
    ASSERT_TRUE(r);
    std::vector<uint32_t> bases;
    for (auto it = xcb_res_query_clients_clients_iterator(r.get()); it.rem;
         xcb_res_client_next(&it)) {
        EXPECT_EQ(it.data->resource_mask, 0x1fffffu);
        bases.push_back(it.data->resource_base);
    }
    // The server client and both of ours, in index order.
    std::vector<uint32_t> expected = {0, tarn::test::RidBase(a_.get()),
                                      tarn::test::RidBase(b_.get())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bases, expected);

    // A client that leaves is no longer listed.
    ASSERT_TRUE(tarn::test::CloseKnown(std::move(b_), a_.get()));
    r.reset(xcb_res_query_clients_reply(a_.get(), xcb_res_query_clients(a_.get()), nullptr));
    ASSERT_TRUE(r);
    EXPECT_EQ(xcb_res_query_clients_clients_length(r.get()), 2);
}

TEST_F(XResTest, ResourceCountsByType)
{
    for (int i = 0; i < 3; i++)
        Pixmap(b_.get(), 24, 4, 4);
    Picture(b_.get(), Pixmap(b_.get(), 32, 4, 4));
    Window(b_.get());
    Window(b_.get());
    xcb_gcontext_t gc = xcb_generate_id(b_.get());
    xcb_create_gc(b_.get(), gc, root_, 0, nullptr);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    const uint32_t base = tarn::test::RidBase(b_.get());
    // Extension types under the names they registered.
    std::map<std::string, uint32_t> expected = {
        {"PIXMAP", 4}, {"WINDOW", 2}, {"GC", 1}, {"PICTURE", 1}};
    EXPECT_EQ(Counts(a_.get(), base), expected);
    // Any id of the client's space names it.
    EXPECT_EQ(Counts(a_.get(), base | 0x1234), expected);
    EXPECT_EQ(Counts(a_.get(), tarn::test::RidBase(a_.get())), (std::map<std::string, uint32_t>{}));
    // The server client owns at least the root window.
    EXPECT_GE(Counts(a_.get(), 0)["WINDOW"], 1u);
}

// A pixmap's bytes are shared among its references: a window background
// and a picture each take their share, and depth-1 pixmaps count nothing.
TEST_F(XResTest, PixmapBytesSharedByReference)
{
    const uint32_t baseA = tarn::test::RidBase(a_.get()), baseB = tarn::test::RidBase(b_.get());
    EXPECT_EQ(PixmapBytes(baseB), 0u);
    xcb_pixmap_t big = Pixmap(b_.get(), 32, 100, 100);
    EXPECT_EQ(PixmapBytes(baseB), 40000u);
    Pixmap(b_.get(), 1, 64, 64);
    EXPECT_EQ(PixmapBytes(baseB), 40000u);
    xcb_pixmap_t bg = Pixmap(b_.get(), 24, 50, 20);  // 4000 bytes
    EXPECT_EQ(PixmapBytes(baseB), 44000u);

    // A's window holds B's pixmap as its background: the pixmap has two
    // references, and each holder counts half.
    uint32_t values[] = {bg};
    Window(a_.get(), XCB_CW_BACK_PIXMAP, values);
    EXPECT_EQ(PixmapBytes(baseB), 42000u);
    EXPECT_EQ(PixmapBytes(baseA), 2000u);

    // A picture on the big pixmap: RENDER's size function gives its share.
    Picture(a_.get(), big);
    EXPECT_EQ(PixmapBytes(baseB), 22000u);
    EXPECT_EQ(PixmapBytes(baseA), 22000u);

    // Freeing the pixmap's id leaves the picture's reference: all its bytes
    // go to the picture's owner.
    xcb_free_pixmap(b_.get(), big);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    EXPECT_EQ(PixmapBytes(baseB), 2000u);
    EXPECT_EQ(PixmapBytes(baseA), 42000u);
}

// A window redirected by another client: its pixmap's bytes go to the
// client whose redirection holds it, under Composite's type, and leave with
// the redirection.
TEST_F(XResTest, RedirectedWindowPixmapCountsForTheRedirectingClient)
{
    const uint32_t baseA = tarn::test::RidBase(a_.get()), baseB = tarn::test::RidBase(b_.get());
    xcb_window_t w = xcb_generate_id(b_.get());
    ASSERT_EQ(tarn::test::ErrorOf(b_.get(), xcb_create_window_checked(
                                                b_.get(), XCB_COPY_FROM_PARENT, w, root_, 0, 0,
                                                100, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                XCB_COPY_FROM_PARENT, 0, nullptr)),
              0);
    xcb_map_window(b_.get(), w);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    EXPECT_EQ(PixmapBytes(baseA), 0u);
    ASSERT_EQ(tarn::test::ErrorOf(a_.get(), xcb_composite_redirect_window_checked(
                                                a_.get(), w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)),
              0);
    EXPECT_EQ(PixmapBytes(baseA), 100u * 50 * 4);
    EXPECT_EQ(PixmapBytes(baseB), 0u);
    EXPECT_EQ(Counts(a_.get(), baseA)["CompositeClientWindow"], 1u);
    ASSERT_EQ(tarn::test::ErrorOf(a_.get(), xcb_composite_unredirect_window_checked(
                                                a_.get(), w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)),
              0);
    EXPECT_EQ(PixmapBytes(baseA), 0u);
    EXPECT_EQ(Counts(a_.get(), baseA).count("CompositeClientWindow"), 0u);
}

TEST_F(XResTest, PixmapBytesOfGCTileAndStipple)
{
    const uint32_t base = tarn::test::RidBase(b_.get());
    xcb_pixmap_t tile = Pixmap(b_.get(), 24, 10, 10);  // 400 bytes
    xcb_gcontext_t gc = xcb_generate_id(b_.get());
    uint32_t values[] = {XCB_FILL_STYLE_TILED, tile};
    xcb_create_gc(b_.get(), gc, root_, XCB_GC_FILL_STYLE | XCB_GC_TILE, values);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    EXPECT_EQ(PixmapBytes(base), 400u);
    xcb_free_pixmap(b_.get(), tile);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    EXPECT_EQ(PixmapBytes(base), 400u);
}

TEST_F(XResTest, ClientIdsWithProcessId)
{
    const uint32_t baseA = tarn::test::RidBase(a_.get()), baseB = tarn::test::RidBase(b_.get());
    auto ids = [&](const std::vector<xcb_res_client_id_spec_t> &specs) {
        std::vector<std::pair<uint32_t, uint32_t>> out;  // (client, mask or pid << 8)
        Reply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(
            a_.get(), xcb_res_query_client_ids(a_.get(), (uint32_t)specs.size(), specs.data()),
            nullptr));
        EXPECT_TRUE(r);
        if (!r)
            return out;
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            uint32_t mask = it.data->spec.mask;
            if (mask == XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) {
                EXPECT_EQ(xcb_res_client_id_value_value_length(it.data), 1);
                out.push_back({it.data->spec.client, *xcb_res_client_id_value_value(it.data)});
            } else {
                EXPECT_EQ(mask, (uint32_t)XCB_RES_CLIENT_ID_MASK_CLIENT_XID);
                EXPECT_EQ(it.data->length, 0u);
                out.push_back({it.data->spec.client, 0});
            }
        }
        return out;
    };
    const uint32_t me = (uint32_t)getpid(), srv = (uint32_t)server_.pid();
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    // The client named by any id of its space; each kind once per client
    // however often it is asked for; an unknown client is skipped.
    EXPECT_EQ(ids({{baseB | 5, 0}}), (V{{baseB, 0}, {baseB, me}}));
    EXPECT_EQ(ids({{baseB, 0}, {baseB, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID}, {baseB, 0}}),
              (V{{baseB, 0}, {baseB, me}}));
    EXPECT_EQ(ids({{baseB, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID},
                   {baseB, XCB_RES_CLIENT_ID_MASK_CLIENT_XID}}),
              (V{{baseB, me}, {baseB, 0}}));
    EXPECT_EQ(ids({{0x1fe00000, 0}, {baseA, XCB_RES_CLIENT_ID_MASK_CLIENT_XID}}), (V{{baseA, 0}}));
    EXPECT_EQ(ids({{baseA, 4}}), V{});
    // Client 0: every client in index order, the server client (this
    // server's own process) first.
    V all = {{0, 0}, {0, srv}, {baseA, 0}, {baseA, me}, {baseB, 0}, {baseB, me}};
    if (baseB < baseA)
        std::swap(all[2], all[4]), std::swap(all[3], all[5]);
    EXPECT_EQ(ids({{0, 0}}), all);
    EXPECT_EQ(ids({{0, XCB_RES_CLIENT_ID_MASK_CLIENT_XID}, {0, 0}, {0, 0}}),
              (V{all[0], all[2], all[4], all[1], all[3], all[5]}));
    EXPECT_EQ(ids({}), V{});

    // A client over TCP has no known process id.
    Xcb tcp(xcb_connect(("127.0.0.1" + server_.displayName()).c_str(), nullptr));
    ASSERT_FALSE(xcb_connection_has_error(tcp.get()));
    const uint32_t baseT = tarn::test::RidBase(tcp.get());
    EXPECT_EQ(ids({{baseT, 0}}), (V{{baseT, 0}}));
}

// Sizes per resource: a pixmap's own bytes, and the pixmaps that windows and
// GCs refer to as cross references with their use counts.
TEST_F(XResTest, ResourceBytesWithCrossReferences)
{
    const uint32_t baseB = tarn::test::RidBase(b_.get());
    xcb_pixmap_t pix = Pixmap(b_.get(), 32, 100, 100);
    std::vector<Size> s = ResourceBytes(baseB, {{pix, 0}});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].size.spec.resource, pix);
    EXPECT_EQ(s[0].size.spec.type, kPixmapType);
    EXPECT_EQ(s[0].size.bytes, 40000u);
    EXPECT_EQ(s[0].size.ref_count, 1u);
    EXPECT_EQ(s[0].size.use_count, 1u);
    EXPECT_TRUE(s[0].refs.empty());

    // One pixmap as background and border: one cross reference used twice.
    xcb_pixmap_t pm = Pixmap(b_.get(), 24, 25, 10);  // 1000 bytes
    uint32_t values[] = {pm, pm};
    xcb_window_t win = Window(b_.get(), XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXMAP, values);
    s = ResourceBytes(0, {{win, 0}});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].size.spec.resource, win);
    EXPECT_EQ(s[0].size.spec.type, kWindowType);
    EXPECT_EQ(s[0].size.bytes, 0u);
    ASSERT_EQ(s[0].refs.size(), 1u);
    EXPECT_EQ(s[0].refs[0].spec.resource, pm);
    EXPECT_EQ(s[0].refs[0].spec.type, kPixmapType);
    EXPECT_EQ(s[0].refs[0].bytes, 1000u);
    EXPECT_EQ(s[0].refs[0].ref_count, 3u);
    EXPECT_EQ(s[0].refs[0].use_count, 2u);

    // A GC with a tile and a stipple: two cross references.
    xcb_pixmap_t stip = Pixmap(b_.get(), 1, 8, 8);
    xcb_gcontext_t gc = xcb_generate_id(b_.get());
    uint32_t gcv[] = {pm, stip};
    xcb_create_gc(b_.get(), gc, root_, XCB_GC_TILE | XCB_GC_STIPPLE, gcv);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    s = ResourceBytes(baseB, {{gc, kGCType}});
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].refs.size(), 2u);
    std::vector<uint32_t> refIds = {s[0].refs[0].spec.resource, s[0].refs[1].spec.resource};
    std::sort(refIds.begin(), refIds.end());
    EXPECT_EQ(refIds, (std::vector<uint32_t>{pm, stip}));

    // By type: every pixmap of the client once, whatever asks for it twice.
    s = ResourceBytes(baseB, {{0, kPixmapType}, {pix, 0}, {0, kPixmapType}});
    std::vector<uint32_t> got;
    for (const Size &v : s) {
        EXPECT_EQ(v.size.spec.type, kPixmapType);
        got.push_back(v.size.spec.resource);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uint32_t>{pix, pm, stip}));

    // All of the client's resources.
    EXPECT_EQ(ResourceBytes(baseB, {{0, 0}}).size(), 5u);
}

// Client 0 walks the server client twice but reports each resource once; a
// named resource outside the named client, an unknown type or a resource
// of no client adds nothing; a named client that does not exist is a Value
// error.
TEST_F(XResTest, ResourceBytesSelection)
{
    const uint32_t baseA = tarn::test::RidBase(a_.get()), baseB = tarn::test::RidBase(b_.get());
    xcb_pixmap_t pa = Pixmap(a_.get(), 24, 2, 2);
    xcb_pixmap_t pb = Pixmap(b_.get(), 24, 2, 2);

    std::vector<Size> s = ResourceBytes(0, {{0, kWindowType}});
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(std::count_if(s.begin(), s.end(),
                            [&](const Size &v) { return v.size.spec.resource == root_; }),
              1);
    s = ResourceBytes(0, {{0, kPixmapType}, {0, kPixmapType}});
    std::map<uint32_t, int> seen;
    for (const Size &v : s)
        seen[v.size.spec.resource]++;
    EXPECT_EQ(seen[pa], 1);
    EXPECT_EQ(seen[pb], 1);
    EXPECT_EQ(seen.size(), s.size());
    s = ResourceBytes(0, {{pa, 0}, {pb, kPixmapType}, {pb, kWindowType}, {pa, 0}});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].size.spec.resource, pa);
    EXPECT_EQ(s[1].size.spec.resource, pb);

    const struct {
        uint32_t client;
        std::vector<xcb_res_resource_id_spec_t> specs;
        int error;
    } empty[] = {
        {baseA, {{pb, 0}}, 0},
        {baseB, {{0, 999}}, 0},
        {baseB, {{0, 0xffffffff}}, 0},
        {0, {{0x1fe00001, 0}, {baseA | 0x7777, 0}}, 0},
        {0x1fe00000, {{pa, 0}}, BadValue},
        {0x1fe00000, {}, BadValue},
    };
    for (const auto &c : empty) {
        int error = -1;
        EXPECT_TRUE(ResourceBytes(c.client, c.specs, &error).empty()) << std::hex << c.client;
        EXPECT_EQ(error, c.error) << std::hex << c.client;
    }
}

TEST_F(XResTest, UnknownClientsAreValueErrors)
{
    xcb_generic_error_t *err = nullptr;
    free(xcb_res_query_client_resources_reply(
        a_.get(), xcb_res_query_client_resources(a_.get(), 0x1fe00007), &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, BadValue);
    EXPECT_EQ(err->resource_id, 0x1fe00007u);
    free(err);
    err = nullptr;
    free(xcb_res_query_client_pixmap_bytes_reply(
        a_.get(), xcb_res_query_client_pixmap_bytes(a_.get(), 0x1fe00009), &err));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, BadValue);
    EXPECT_EQ(err->resource_id, 0x1fe00009u);
    free(err);
    EXPECT_TRUE(tarn::test::RoundTrip(a_.get()));
}

// xrestop's batch mode lists each client with its resource counts and
// pixmap bytes.
TEST_F(XResTest, XrestopListsClients)
{
    for (int i = 0; i < 3; i++)
        Pixmap(b_.get(), 24, 100, 100);
    Picture(b_.get(), Pixmap(b_.get(), 32, 100, 100));
    Window(b_.get());
    xcb_gcontext_t gc = xcb_generate_id(b_.get());
    xcb_create_gc(b_.get(), gc, root_, 0, nullptr);
    ASSERT_TRUE(tarn::test::RoundTrip(b_.get()));
    int status = -1;
    std::string out = tarn::test::CommandOutput(
        "timeout 60 xrestop -display " + server_.displayName() + " -b -m 1 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // One record per client: B's, found by its id base, with its counts.
    char idBase[48];
    snprintf(idBase, sizeof(idBase), "\tres_base      : 0x%x\n", tarn::test::RidBase(b_.get()));
    size_t at = out.find(idBase);
    ASSERT_NE(at, std::string::npos) << out;
    size_t end = out.find("res_base", at + strlen(idBase));
    std::string rec = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (const char *line :
         {"\twindows       : 1\n", "\tGCs           : 1\n", "\tpixmaps       : 4\n",
          "\tpictures      : 1\n", "\tpixmap bytes  : 160000\n"})
        EXPECT_NE(rec.find(line), std::string::npos) << line << rec;
}

// ---- the wire, in both byte orders -------------------------------------------------

class XResWireTest : public ExtWireFixture {
  protected:
    // A depth-24 screen, so that pixmaps of 32 bits per pixel match the root.
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        w_ = std::make_unique<tarn::test::ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("X-Resource");
        ASSERT_NE(major_, 0);
    }
    Bytes Req(uint8_t minor, uint16_t words, const Bytes &body = {})
    {
        Bytes b = W().u8(major_).u8(minor).u16(words).take();
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }
    std::optional<tarn::test::Packet> Ask(const Bytes &req)
    {
        EXPECT_TRUE(w_->send(req));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1 && p->sequence == w_->sequence());
        return p;
    }
    uint32_t U32(const tarn::test::Packet &p, size_t off) { return w_->u32At(p, off); }
    void CreatePixmap(uint32_t id, uint8_t depth, uint16_t w, uint16_t h)
    {
        ASSERT_TRUE(w_->send(
            W().u8(X_CreatePixmap).u8(depth).u16(4).u32(id).u32(w_->root()).u16(w).u16(h).take()));
    }
};

// Requests of wrong lengths, counts that run past the request (or wrap in
// 32 bits), unknown minor opcodes and unknown clients: the exact error, and
// the client is still served.
TEST_P(XResWireTest, BadInput)
{
    const uint32_t base = w_->idBase();
    auto spec = [&](uint32_t a, uint32_t b) { return W().u32(a).u32(b).take(); };
    auto cat = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char *what;
        Bytes req;
        uint8_t error;
        uint8_t minor;
        uint32_t value;  // checked for Value errors
    } cases[] = {
        {"version short", Req(0, 1), BadLength, 0, 0},
        {"version long", Req(0, 3, Bytes(8, 0)), BadLength, 0, 0},
        {"clients long", Req(1, 2, Bytes(4, 0)), BadLength, 1, 0},
        {"resources short", Req(2, 1), BadLength, 2, 0},
        {"resources long", Req(2, 3, Bytes(8, 0)), BadLength, 2, 0},
        {"pixmap bytes long", Req(3, 3, Bytes(8, 0)), BadLength, 3, 0},
        {"ids short", Req(4, 1), BadLength, 4, 0},
        {"ids count past end", Req(4, 4, cat({W().u32(2).take(), spec(base, 0)})), BadLength, 4, 0},
        {"ids count short of end", Req(4, 4, cat({W().u32(0).take(), spec(base, 0)})), BadLength, 4,
         0},
        {"ids count wraps", Req(4, 2, W().u32(0x80000000).take()), BadLength, 4, 0},
        {"ids count wraps to one", Req(4, 4, cat({W().u32(0x80000001).take(), spec(base, 0)})),
         BadLength, 4, 0},
        {"bytes short", Req(5, 2, W().u32(0).take()), BadLength, 5, 0},
        {"bytes count past end", Req(5, 5, cat({W().u32(0).u32(2).take(), spec(0, 0)})), BadLength,
         5, 0},
        {"bytes count wraps", Req(5, 5, cat({W().u32(0).u32(0x80000001).take(), spec(0, 0)})),
         BadLength, 5, 0},
        {"minor 6", Req(6, 1), BadRequest, 6, 0},
        {"minor 255", Req(255, 1), BadRequest, 255, 0},
        {"resources of no client", Req(2, 2, W().u32(0x1fe00003).take()), BadValue, 2, 0x1fe00003},
        {"pixmap bytes of no client", Req(3, 2, W().u32(0x00e00000).take()), BadValue, 3,
         0x00e00000},
        {"bytes of no client", Req(5, 5, cat({W().u32(0x1fe00000).u32(1).take(), spec(0, 0)})),
         BadValue, 5, 0x1fe00000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w_->send(c.req));
        auto p = w_->read();
        ExpectError(p, *w_, c.error, major_, c.minor);
        if (p && c.error == BadValue) {
            EXPECT_EQ(U32(*p, 4), c.value);
        }
        EXPECT_TRUE(w_->roundTrip());
    }
}

// The replies in the client's byte order: counts, client entries, the
// process id and the size records with their cross references.
TEST_P(XResWireTest, RepliesInClientByteOrder)
{
    const uint32_t base = w_->idBase();
    auto p = Ask(Req(0, 2, W().u8(1).u8(2).u16(0).take()));
    ASSERT_TRUE(p);
    EXPECT_EQ(w_->u16At(*p, 8), 1);
    EXPECT_EQ(w_->u16At(*p, 10), 2);

    p = Ask(Req(1, 1));
    ASSERT_TRUE(p);
    ASSERT_EQ(U32(*p, 8), 2u);
    EXPECT_EQ(U32(*p, 4), 4u);
    EXPECT_EQ(U32(*p, 32), 0u);
    EXPECT_EQ(U32(*p, 36), 0x1fffffu);
    EXPECT_EQ(U32(*p, 40), base);
    EXPECT_EQ(U32(*p, 44), 0x1fffffu);

    const uint32_t pix = base | 1, pm = base | 2, win = base | 3;
    CreatePixmap(pix, 24, 100, 100);
    CreatePixmap(pm, 24, 5, 5);
    ASSERT_TRUE(w_->send(W().u8(X_CreateWindow)
                             .u8(0)
                             .u16(10)
                             .u32(win)
                             .u32(w_->root())
                             .u16(0)
                             .u16(0)
                             .u16(10)
                             .u16(10)
                             .u16(0)
                             .u16(InputOutput)
                             .u32(0)
                             .u32(CWBackPixmap | CWBorderPixmap)
                             .u32(pm)
                             .u32(pm)
                             .take()));

    p = Ask(Req(2, 2, W().u32(base).take()));
    ASSERT_TRUE(p);
    ASSERT_EQ(U32(*p, 8), 2u);
    EXPECT_EQ(U32(*p, 4), 4u);
    std::map<uint32_t, uint32_t> byAtom = {{U32(*p, 32), U32(*p, 36)}, {U32(*p, 40), U32(*p, 44)}};
    EXPECT_EQ(byAtom.size(), 2u);

    p = Ask(Req(3, 2, W().u32(base | 77).take()));
    ASSERT_TRUE(p);
    EXPECT_EQ(U32(*p, 8), 40000u + 100u / 3 * 2 + 100u / 3);  // pm: 100 bytes, 3 references
    EXPECT_EQ(U32(*p, 12), 0u);

    p = Ask(Req(4, 4, W().u32(1).u32(base).u32(0).take()));
    ASSERT_TRUE(p);
    EXPECT_EQ(U32(*p, 8), 2u);
    EXPECT_EQ(U32(*p, 4), 7u);
    EXPECT_EQ(U32(*p, 32), base);
    EXPECT_EQ(U32(*p, 36), 1u);
    EXPECT_EQ(U32(*p, 40), 0u);
    EXPECT_EQ(U32(*p, 44), base);
    EXPECT_EQ(U32(*p, 48), 2u);
    EXPECT_EQ(U32(*p, 52), 4u);
    EXPECT_EQ(U32(*p, 56), (uint32_t)getpid());

    // The window with its one cross reference, then the big pixmap.
    p = Ask(Req(5, 7, W().u32(base).u32(2).u32(win).u32(0).u32(pix).u32(kPixmapType).take()));
    ASSERT_TRUE(p);
    EXPECT_EQ(U32(*p, 8), 2u);
    EXPECT_EQ(U32(*p, 4), (24u + 20u + 24u) / 4);
    const uint32_t expected[] = {win, kWindowType, 0,     1, 1, 1,  // the window's value
                                 pm,  kPixmapType, 100,   3, 2,     // its cross reference
                                 pix, kPixmapType, 40000, 1, 1, 0};
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(U32(*p, 32 + 4 * i), expected[i]) << "word " << i;
    EXPECT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, XResWireTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
