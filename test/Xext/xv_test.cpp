// XVideo on the real server, whose screens have no video adaptors: the
// version and the empty adaptor list through libxcb and in both byte
// orders, bad ports, drawables and lengths answered with their errors (the
// server still serving the client), VideoNotify selection on a window,
// xvinfo's answer, and XVideo-MotionCompensation not being offered.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xv.h>
#include <X11/extensions/Xvproto.h>
#include <xcb/xcb.h>
#include <xcb/xv.h>

#include "server.h"
#include "shell.h"
#include "ext_wire_fixture.h"
#include "wire_ext.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::Bytes;
using tarn::test::CommandOutput;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::TarnServer;
using tarn::test::Xcb;

class XvWireTest : public tarn::test::ExtWireFixture {
  protected:
    void SetUp() override { Start("XVideo"); }

    // An XVideo request: minor opcode, length in words, then the body.
    Bytes Req(uint8_t minor, uint16_t words, const Bytes &body = {})
    {
        Bytes b = w_->writer().u8(major_).u8(minor).u16(words).take();
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }

    // A GC on the root window, made with the core CreateGC.
    uint32_t MakeGC()
    {
        uint32_t gc = w_->idBase() | 0x10;
        EXPECT_TRUE(
            w_->send(W().u8(X_CreateGC).u8(0).u16(4).u32(gc).u32(w_->root()).u32(0).take()));
        return gc;
    }
};

TEST_P(XvWireTest, VersionAndNoAdaptors)
{
    ASSERT_TRUE(w_->send(Req(xv_QueryExtension, 1)));
    auto p = w_->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, X_Reply);
    EXPECT_EQ(w_->u32At(*p, 4), 0u);
    EXPECT_EQ(w_->u16At(*p, 8), 2);
    EXPECT_EQ(w_->u16At(*p, 10), 2);

    ASSERT_TRUE(w_->send(Req(xv_QueryAdaptors, 2, W().u32(w_->root()).take())));
    p = w_->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, X_Reply);
    EXPECT_EQ(p->sequence, w_->sequence());
    EXPECT_EQ(w_->u32At(*p, 4), 0u);
    EXPECT_EQ(w_->u16At(*p, 8), 0);
    EXPECT_EQ(p->bytes.size(), 32u);

    // No screen offers motion compensation, so that extension is absent.
    EXPECT_EQ(w_->queryExtension("XVideo-MotionCompensation"), 0);
    EXPECT_TRUE(w_->roundTrip());
}

// Every request that names a port answers BadPort with the port as the bad
// value (no port exists); drawables and windows are checked where they come
// first; lengths are checked before anything else.
TEST_P(XvWireTest, BadInputAnswersItsError)
{
    const uint32_t port = 0x4242;
    const uint32_t gc = MakeGC();
    const uint32_t root = w_->root();
    const uint8_t badPort = (uint8_t)(error_ + XvBadPort);
    // A video request body: port, drawable, gc, two rectangles.
    auto video = [&](uint32_t drawable, uint16_t w) {
        return W()
            .u32(port)
            .u32(drawable)
            .u32(gc)
            .u16(0)
            .u16(0)
            .u16(w)
            .u16(8)
            .u16(0)
            .u16(0)
            .u16(w)
            .u16(8)
            .take();
    };
    const Bytes video8 = video(root, 8);
    Bytes image = W().u32(port)
                      .u32(root)
                      .u32(gc)
                      .u32(0x32595559)
                      .u16(0)
                      .u16(0)
                      .u16(8)
                      .u16(8)
                      .u16(0)
                      .u16(0)
                      .u16(8)
                      .u16(8)
                      .u16(8)
                      .u16(8)
                      .take();
    Bytes shmImage = W().u32(port)
                         .u32(root)
                         .u32(gc)
                         .u32(1)
                         .u32(0x32595559)
                         .u32(0)
                         .u16(0)
                         .u16(0)
                         .u16(8)
                         .u16(8)
                         .u16(0)
                         .u16(0)
                         .u16(8)
                         .u16(8)
                         .u16(8)
                         .u16(8)
                         .u8(1)
                         .u8(0)
                         .u16(0)
                         .take();
    struct Case {
        const char *what;
        uint8_t minor;
        uint16_t words;
        Bytes body;
        uint8_t error;
        uint32_t badValue;  // checked when not ~0
    };
    const std::vector<Case> cases = {
        {"QueryExtension, one word too long", xv_QueryExtension, 2, W().u32(0).take(), BadLength,
         ~0u},
        {"QueryAdaptors, one word short", xv_QueryAdaptors, 1, {}, BadLength, ~0u},
        {"QueryAdaptors, one word too long", xv_QueryAdaptors, 3, W().u32(root).u32(0).take(),
         BadLength, ~0u},
        {"QueryAdaptors of no window", xv_QueryAdaptors, 2, W().u32(0x1234567).take(), BadWindow,
         0x1234567},
        {"QueryEncodings", xv_QueryEncodings, 2, W().u32(port).take(), badPort, port},
        {"GrabPort", xv_GrabPort, 3, W().u32(port).u32(0).take(), badPort, port},
        {"UngrabPort", xv_UngrabPort, 3, W().u32(port).u32(0).take(), badPort, port},
        {"PutVideo", xv_PutVideo, 8, video(root, 8), badPort, port},
        {"PutVideo on no drawable", xv_PutVideo, 8, video(0x1234567, 8), BadDrawable, 0x1234567},
        {"PutVideo, one word short", xv_PutVideo, 7, Bytes(video8.begin(), video8.end() - 4),
         BadLength, ~0u},
        {"PutStill", xv_PutStill, 8, video(root, 8), badPort, port},
        {"GetVideo", xv_GetVideo, 8, video(root, 8), badPort, port},
        {"GetStill", xv_GetStill, 8, video(root, 8), badPort, port},
        {"StopVideo", xv_StopVideo, 3, W().u32(port).u32(root).take(), badPort, port},
        {"SelectVideoNotify on no drawable", xv_SelectVideoNotify, 3,
         W().u32(0x1234567).u8(1).u8(0).u16(0).take(), BadDrawable, 0x1234567},
        {"SelectPortNotify", xv_SelectPortNotify, 3, W().u32(port).u8(1).u8(0).u16(0).take(),
         badPort, port},
        {"QueryBestSize", xv_QueryBestSize, 5,
         W().u32(port).u16(1).u16(1).u16(1).u16(1).u8(0).u8(0).u16(0).take(), badPort, port},
        {"SetPortAttribute", xv_SetPortAttribute, 4, W().u32(port).u32(1).u32(5).take(), badPort,
         port},
        {"GetPortAttribute", xv_GetPortAttribute, 3, W().u32(port).u32(1).take(), badPort, port},
        {"QueryPortAttributes", xv_QueryPortAttributes, 2, W().u32(port).take(), badPort, port},
        {"ListImageFormats", xv_ListImageFormats, 2, W().u32(port).take(), badPort, port},
        {"ListImageFormats, one word too long", xv_ListImageFormats, 3, W().u32(port).u32(0).take(),
         BadLength, ~0u},
        {"QueryImageAttributes", xv_QueryImageAttributes, 4,
         W().u32(port).u32(0x32595559).u16(8).u16(8).take(), badPort, port},
        {"PutImage", xv_PutImage, 10, image, badPort, port},
        {"PutImage, one word short", xv_PutImage, 9, Bytes(image.begin(), image.end() - 4),
         BadLength, ~0u},
        {"ShmPutImage", xv_ShmPutImage, 13, shmImage, badPort, port},
        {"ShmPutImage, one word short", xv_ShmPutImage, 12,
         Bytes(shmImage.begin(), shmImage.end() - 4), BadLength, ~0u},
        {"ShmPutImage, one word too long", xv_ShmPutImage, 14,
         [&] {
             Bytes b = shmImage;
             b.insert(b.end(), 4, 0);
             return b;
         }(),
         BadLength, ~0u},
        {"minor opcode 20", 20, 1, {}, BadRequest, ~0u},
        {"minor opcode 255", 255, 2, W().u32(0).take(), BadRequest, ~0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w_->send(Req(c.minor, c.words, c.body)));
        auto p = w_->read();
        ExpectError(p, *w_, c.error, major_, c.minor);
        if (p && c.badValue != ~0u) {
            EXPECT_EQ(w_->u32At(*p, 4), c.badValue);
        }
        // Exactly one error, and the client is still served.
        ASSERT_TRUE(w_->roundTrip());
    }
}

// PutVideo's sizes are checked only once a port is found: with no port, an
// empty or oversized rectangle still answers BadPort.
TEST_P(XvWireTest, PortIsCheckedBeforeTheSizes)
{
    const uint32_t gc = MakeGC();
    for (uint16_t w : {0, 32767, 32768, 40000}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(w_->send(Req(xv_PutVideo, 8,
                                 W().u32(7)
                                     .u32(w_->root())
                                     .u32(gc)
                                     .u16(0)
                                     .u16(0)
                                     .u16(w)
                                     .u16(4)
                                     .u16(0)
                                     .u16(0)
                                     .u16(w)
                                     .u16(4)
                                     .take())));
        ExpectError(w_->read(), *w_, (uint8_t)(error_ + XvBadPort), major_, xv_PutVideo);
    }
    EXPECT_TRUE(w_->roundTrip());
}

// SelectVideoNotify is the one port-less request that succeeds: on, on
// again, off, off again, on a window and on a pixmap.
TEST_P(XvWireTest, SelectVideoNotifyOnWindowsAndPixmaps)
{
    uint32_t pix = w_->idBase() | 0x20;
    ASSERT_TRUE(w_->send(
        W().u8(X_CreatePixmap).u8(8).u16(4).u32(pix).u32(w_->root()).u16(4).u16(4).take()));
    for (uint32_t drawable : {w_->root(), pix}) {
        for (uint8_t onoff : {1, 1, 0, 0, 1}) {
            ASSERT_TRUE(w_->send(
                Req(xv_SelectVideoNotify, 3, W().u32(drawable).u8(onoff).u8(0).u16(0).take())));
        }
    }
    // The selection on the pixmap goes with it.
    ASSERT_TRUE(w_->send(W().u8(X_FreePixmap).u8(0).u16(2).u32(pix).take()));
    ASSERT_TRUE(w_->roundTrip());
}

// A selection turned off and then its window destroyed: when the client
// goes afterwards, nothing of the freed list is touched (the server stays
// up, without sanitizer reports).
TEST_P(XvWireTest, SelectionTurnedOffThenWindowDestroyed)
{
    const uint32_t win = w_->idBase() | 0x30;
    ASSERT_TRUE(w_->send(W().u8(X_CreateWindow)
                             .u8(0)
                             .u16(8)
                             .u32(win)
                             .u32(w_->root())
                             .u16(0)
                             .u16(0)
                             .u16(10)
                             .u16(10)
                             .u16(0)
                             .u16(InputOutput)
                             .u32(0)
                             .u32(0)
                             .take()));
    ASSERT_TRUE(w_->send(Req(xv_SelectVideoNotify, 3, W().u32(win).u8(1).u8(0).u16(0).take())));
    ASSERT_TRUE(w_->send(Req(xv_SelectVideoNotify, 3, W().u32(win).u8(0).u8(0).u16(0).take())));
    ASSERT_TRUE(w_->send(W().u8(X_DestroyWindow).u8(0).u16(2).u32(win).take()));
    ASSERT_TRUE(w_->roundTrip());
    // Another client keeps the server from resetting; the first one goes.
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    w_.reset();
    // The server sees the close on its next wait; give it that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(tarn::test::RoundTrip(other.get()));
    EXPECT_TRUE(server_.running());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XvWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

// ---- through libxcb's xv -------------------------------------------------------

TEST(XvXcbTest, QueriesThroughTheClientLibrary)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({}));
    int screen = 0;
    Xcb c(server.connect(&screen));
    ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
    xcb_connection_t *conn = c.get();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(conn, &xcb_xv_id);
    ASSERT_TRUE(ext && ext->present);

    auto *v = xcb_xv_query_extension_reply(conn, xcb_xv_query_extension(conn), nullptr);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 2);
    EXPECT_EQ(v->minor, 2);
    free(v);

    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    auto *a = xcb_xv_query_adaptors_reply(conn, xcb_xv_query_adaptors(conn, root), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->num_adaptors, 0);
    EXPECT_EQ(xcb_xv_query_adaptors_info_length(a), 0);
    free(a);

    xcb_generic_error_t *err = nullptr;
    auto *f = xcb_xv_list_image_formats_reply(conn, xcb_xv_list_image_formats(conn, 77), &err);
    EXPECT_EQ(f, nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, ext->first_error + XvBadPort);
    EXPECT_EQ(err->resource_id, 77u);
    free(err);
    free(f);

    err = nullptr;
    auto *g = xcb_xv_grab_port_reply(conn, xcb_xv_grab_port(conn, 77, XCB_CURRENT_TIME), &err);
    EXPECT_EQ(g, nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->error_code, ext->first_error + XvBadPort);
    free(err);
    free(g);

    EXPECT_EQ(xcb_request_check(conn, xcb_xv_select_video_notify_checked(conn, root, 1)), nullptr);
    EXPECT_TRUE(tarn::test::RoundTrip(conn));
    c.reset();
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

// Under XINERAMA screen 0 has no adaptors either: the single-screen handlers
// stay and answer as without it.
TEST(XvXcbTest, UnderXinerama)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"+xinerama", "-screen", "0", "320x200x24", "-screen", "1", "320x200x24"}));
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSBFirst" : "LSBFirst");
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        uint8_t error = 0;
        uint8_t op = w.queryExtension("XVideo", nullptr, &error);
        ASSERT_NE(op, 0);
        ASSERT_TRUE(w.send(w.writer().u8(op).u8(xv_QueryAdaptors).u16(2).u32(w.root()).take()));
        auto p = w.read();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, X_Reply);
        EXPECT_EQ(w.u16At(*p, 8), 0);
        for (uint8_t minor : {xv_StopVideo, xv_SetPortAttribute}) {
            tarn::test::WireWriter b = w.writer();
            b.u8(op)
                .u8(minor)
                .u16(minor == xv_StopVideo ? 3 : 4)
                .u32(9)
                .u32(minor == xv_StopVideo ? w.root() : 1);
            if (minor == xv_SetPortAttribute)
                b.u32(0);
            ASSERT_TRUE(w.send(b.take()));
            ExpectError(w.read(), w, (uint8_t)(error + XvBadPort), op, minor);
        }
        EXPECT_TRUE(w.roundTrip());
    }
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

TEST(XvXcbTest, XvinfoReportsNoAdaptors)
{
    TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-screen", "0", "640x480x24", "-screen", "1", "320x200x8"}));
    int status = -1;
    std::string out =
        CommandOutput("timeout 60 xvinfo -display " + server.displayName() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("X-Video Extension version 2.2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("screen #0\n no adaptors present\n"), std::string::npos) << out;
    EXPECT_NE(out.find("screen #1\n no adaptors present\n"), std::string::npos) << out;
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

TEST(XvXcbTest, SwitchedOffWithItsCompanion)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-extension", "XVideo"}));
    ExtWire w(server.display(), false);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.queryExtension("XVideo"), 0);
    EXPECT_EQ(w.queryExtension("XVideo-MotionCompensation"), 0);
    int status = -1;
    std::string out =
        CommandOutput("timeout 60 xvinfo -display " + server.displayName() + " 2>&1", &status);
    EXPECT_NE(out.find("No X-Video Extension on"), std::string::npos) << out;
}

}  // namespace
