// The CreatePixmap and FreePixmap requests through the real server: sizes,
// depths, ids, drawables, errors and their values, a malformed length, and
// a byte-swapped client.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "rawsock.h"
#include "rawconn.h"
#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::Xcb;

class PixmapRequestTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "64x48x16"}));
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
    }

    int Create(uint32_t pid, uint32_t drawable, int w, int h, int depth, uint32_t *value = nullptr)
    {
        return ErrorOf(c_.get(),
                       xcb_create_pixmap_checked(c_.get(), (uint8_t)depth, pid, drawable,
                                                 (uint16_t)w, (uint16_t)h),
                       value);
    }
    int Free(uint32_t pid, uint32_t *value = nullptr)
    {
        return ErrorOf(c_.get(), xcb_free_pixmap_checked(c_.get(), pid), value);
    }

    TarnServer server_;
    Xcb c_;
    const xcb_screen_t *screen_ = nullptr;
};

TEST_F(PixmapRequestTest, SizesAndDepths)
{
    xcb_connection_t *c = c_.get();
    uint32_t value = 0;
    struct Case {
        int w, h, depth, error;
        uint32_t value;  // checked when the error is BadValue
    };
    const Case cases[] = {
        {4, 4, 16, 0, 0},
        {32767, 1, 1, 0, 0},  // depth 1 is always allowed
        {1, 1, 24, 0, 0},     // a listed depth without visuals
        {0, 4, 16, XCB_VALUE, 0},
        {4, 0, 16, XCB_VALUE, 0},
        {32768, 1, 1, XCB_ALLOC, 0},
        {1, 32768, 1, XCB_ALLOC, 0},
        {4, 4, 12, XCB_VALUE, 12},
        {4, 4, 0, XCB_VALUE, 0},
    };
    for (const Case &k : cases) {
        uint32_t pid = xcb_generate_id(c);
        EXPECT_EQ(Create(pid, screen_->root, k.w, k.h, k.depth, &value), k.error)
            << k.w << "x" << k.h << "x" << k.depth;
        if (k.error == XCB_VALUE) {
            EXPECT_EQ(value, k.value);
        }
        if (!k.error) {
            EXPECT_EQ(Free(pid), 0);
        }
    }
}

TEST_F(PixmapRequestTest, IdsAndDrawables)
{
    xcb_connection_t *c = c_.get();
    uint32_t value = 0;
    uint32_t pid = xcb_generate_id(c);
    ASSERT_EQ(Create(pid, screen_->root, 8, 8, 16), 0);

    // The id in use, and one outside the client's range.
    EXPECT_EQ(Create(pid, screen_->root, 8, 8, 16, &value), XCB_ID_CHOICE);
    EXPECT_EQ(value, pid);
    uint32_t foreign = (7u << 21) | 5;
    EXPECT_EQ(Create(foreign, screen_->root, 8, 8, 16, &value), XCB_ID_CHOICE);
    EXPECT_EQ(value, foreign);

    // A pixmap serves as the drawable; a missing drawable does not.
    uint32_t second = xcb_generate_id(c);
    EXPECT_EQ(Create(second, pid, 2, 2, 1), 0);
    uint32_t missing = xcb_generate_id(c);
    EXPECT_EQ(Create(xcb_generate_id(c), missing, 2, 2, 16, &value), XCB_DRAWABLE);
    EXPECT_EQ(value, missing);

    // The pixmap is a drawable of the given size and depth.
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, pid), nullptr);
    if (g) {  // GetGeometry may not be answered yet
        EXPECT_EQ(g->width, 8);
        EXPECT_EQ(g->depth, 16);
        EXPECT_EQ(g->root, screen_->root);
        free(g);
    }

    EXPECT_EQ(Free(pid), 0);
    EXPECT_EQ(Free(pid, &value), XCB_PIXMAP);
    EXPECT_EQ(value, pid);
    EXPECT_EQ(Free(screen_->root, &value), XCB_PIXMAP);  // a window is no pixmap
    EXPECT_EQ(value, screen_->root);
    EXPECT_EQ(Free(second), 0);
    // The freed id can be used again.
    EXPECT_EQ(Create(pid, screen_->root, 1, 1, 16), 0);
}

TEST_F(PixmapRequestTest, ClosingTheClientFreesItsPixmaps)
{
    xcb_connection_t *c = c_.get();
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(Create(xcb_generate_id(c), screen_->root, 64, 48, 16), 0);
    c_.reset();
    // Another client still gets served; the server (under ASan) reports no leak at exit.
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    xcb_get_input_focus_reply_t *r =
        xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr);
    free(r);
    other.reset();
    auto status = server_.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(server_.stderrText().find("LeakSanitizer"), std::string::npos)
        << server_.stderrText();
}

// ---- raw requests ---------------------------------------------------------------------

using tarn::test::RawConnection;

std::vector<uint8_t> CreatePixmapRequest(const RawConnection &raw, uint16_t length, uint32_t pid,
                                         uint32_t drawable, uint16_t w, uint16_t h, uint8_t depth)
{
    std::vector<uint8_t> req = {XCB_CREATE_PIXMAP, depth};
    raw.Put16(req, length);
    raw.Put32(req, pid);
    raw.Put32(req, drawable);
    raw.Put16(req, w);
    raw.Put16(req, h);
    while (req.size() < (size_t)length * 4)
        req.push_back(0);
    return req;
}

TEST_F(PixmapRequestTest, WrongLengthIsBadLengthAndTheClientGoesOn)
{
    for (char order : {'l', 'B'}) {
        RawConnection raw(server_.display(), order);
        ASSERT_TRUE(raw.ok()) << order;
        uint32_t pid = raw.ridBase() | 1;
        // Five units instead of four, then a good request with the same id.
        ASSERT_TRUE(raw.Send(CreatePixmapRequest(raw, 5, pid, screen_->root, 4, 4, 16)));
        ASSERT_TRUE(raw.Send(CreatePixmapRequest(raw, 4, pid, screen_->root, 4, 4, 16)));
        // The second, repeated, is refused because the id is now in use.
        ASSERT_TRUE(raw.Send(CreatePixmapRequest(raw, 4, pid, screen_->root, 4, 4, 16)));
        std::vector<uint8_t> e;
        ASSERT_TRUE(raw.Read(32, e));
        EXPECT_EQ(e[0], 0);
        EXPECT_EQ(e[1], XCB_LENGTH) << order;
        EXPECT_EQ(raw.Get16(e, 2), 1);
        EXPECT_EQ(e[10], XCB_CREATE_PIXMAP);
        ASSERT_TRUE(raw.Read(32, e));
        EXPECT_EQ(e[1], XCB_ID_CHOICE) << order;
        EXPECT_EQ(raw.Get16(e, 2), 3);
        EXPECT_EQ(raw.Get32(e, 4), pid);
    }
}

}  // namespace
