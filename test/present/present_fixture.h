// A server of one depth-24 screen with its framebuffer in a file, and
// libxcb clients that speak Present: windows, filled pixmaps, the next
// Present event with a bounded wait, pixels read from the framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "framebuffer.h"
#include "server.h"
#include "wait.h"

namespace tarn::test {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

// The CLOCK_MONOTONIC time in microseconds, the server's UST clock.
inline uint64_t NowMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

// One client connection that has found Present.
class PresentClient {
  public:
    explicit PresentClient(const TarnServer &server)
    {
        c_ = server.connect();
        if (!c_ || xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        free(xcb_present_query_version_reply(c_, xcb_present_query_version(c_, 1, 0), nullptr));
        free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_, &xcb_present_id);
        if (ext && ext->present)
            major_ = ext->major_opcode;
    }
    ~PresentClient() { close(); }
    void close()
    {
        if (c_)
            xcb_disconnect(c_);
        c_ = nullptr;
    }
    bool ok() const { return c_ && major_; }
    xcb_connection_t *c() const { return c_; }
    xcb_window_t root() const { return root_; }

    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t pixel = 0)
    {
        xcb_window_t win = xcb_generate_id(c_);
        uint32_t values[] = {pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, root_, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(c_, win);
        return win;
    }

    // A pixmap of the screen's depth filled with pixel.
    xcb_pixmap_t pixmap(uint16_t w, uint16_t h, uint32_t pixel, uint8_t depth = 24)
    {
        xcb_pixmap_t pix = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth, pix, root_, w, h);
        xcb_gcontext_t gc = xcb_generate_id(c_);
        uint32_t values[] = {pixel};
        xcb_create_gc(c_, gc, pix, XCB_GC_FOREGROUND, values);
        xcb_rectangle_t r{0, 0, w, h};
        xcb_poly_fill_rectangle(c_, pix, gc, 1, &r);
        xcb_free_gc(c_, gc);
        return pix;
    }

    xcb_xfixes_region_t region(std::initializer_list<xcb_rectangle_t> rects)
    {
        xcb_xfixes_region_t r = xcb_generate_id(c_);
        std::vector<xcb_rectangle_t> v(rects);
        xcb_xfixes_create_region(c_, r, (uint32_t)v.size(), v.data());
        return r;
    }

    xcb_present_event_t select(xcb_window_t win, uint32_t mask)
    {
        xcb_present_event_t eid = xcb_generate_id(c_);
        xcb_present_select_input(c_, eid, win, mask);
        return eid;
    }

    // Presents pixmap on win at window MSC target (divisor 0) with nothing
    // else; the request's cookie.
    xcb_void_cookie_t present(xcb_window_t win, xcb_pixmap_t pix, uint32_t serial, uint64_t target,
                              uint32_t options = 0, xcb_xfixes_region_t valid = 0,
                              xcb_xfixes_region_t update = 0, int16_t x_off = 0, int16_t y_off = 0,
                              uint32_t nnotify = 0, const xcb_present_notify_t *notifies = nullptr,
                              uint32_t wait_fence = 0, uint32_t idle_fence = 0)
    {
        return xcb_present_pixmap_checked(c_, win, pix, serial, valid, update, x_off, y_off, 0,
                                          wait_fence, idle_fence, options, target, 0, 0, nnotify,
                                          notifies);
    }

    // The next Present event of type evtype (others kept for later calls
    // of other types in arrival order); null after timeoutMs without one.
    template <class T>
    std::unique_ptr<T, FreeDeleter> next(uint16_t evtype, int timeoutMs = kPatienceMs)
    {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (EventType(it->get()) == evtype) {
                Event e = std::move(*it);
                kept_.erase(it);
                return std::unique_ptr<T, FreeDeleter>(reinterpret_cast<T *>(e.release()));
            }
        }
        xcb_flush(c_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Event e(xcb_poll_for_event(c_));
            if (!e) {
                int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
                if (left <= 0 || xcb_connection_has_error(c_))
                    return nullptr;
                pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&p, 1, left);
                continue;
            }
            int type = EventType(e.get());
            if (type < 0)
                continue;
            if (type == evtype)
                return std::unique_ptr<T, FreeDeleter>(reinterpret_cast<T *>(e.release()));
            kept_.push_back(std::move(e));
        }
    }
    // The next Present event of any type, in arrival order.
    Event nextAny(int timeoutMs = kPatienceMs)
    {
        if (!kept_.empty()) {
            Event e = std::move(kept_.front());
            kept_.pop_front();
            return e;
        }
        xcb_flush(c_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Event e(xcb_poll_for_event(c_));
            if (e && EventType(e.get()) >= 0)
                return e;
            if (e)
                continue;
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count();
            if (left <= 0 || xcb_connection_has_error(c_))
                return nullptr;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, left);
        }
    }
    // The Present event type of e, -1 for anything else.
    int EventType(xcb_generic_event_t *e) const
    {
        if ((e->response_type & 0x7f) != XCB_GE_GENERIC)
            return -1;
        auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(e);
        if (ge->extension != major_)
            return -1;
        return ge->event_type;
    }

    // The current window MSC of win: a NotifyMSC for the next frame
    // completes with it (win must select CompleteNotify).
    uint64_t currentMsc(xcb_window_t win)
    {
        xcb_present_notify_msc(c_, win, 0xabcd, 0, 0, 0);
        auto e = next<xcb_present_complete_notify_event_t>(XCB_PRESENT_COMPLETE_NOTIFY);
        return e ? e->msc : 0;
    }

  private:
    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t major_ = 0;
    std::deque<Event> kept_;
};

class PresentTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-fbdir", dir_.path(), "-screen", "0", "320x240x24"}))
            << server_.stderrText();
        a_ = std::make_unique<PresentClient>(server_);
        ASSERT_TRUE(a_->ok());
    }
    void TearDown() override
    {
        // Stopped before its clients leave: no reset to a new generation first.
        ASSERT_TRUE(server_.stop()) << server_.stderrText();
        a_.reset();
        b_.reset();
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    // The screen as the framebuffer file shows it after a round trip.
    Image screen(PresentClient &c)
    {
        c.sync();
        return ReadScreen(dir_.path() + "/Tarn_screen0");
    }

    TempDir dir_{"present"};
    TarnServer server_;
    std::unique_ptr<PresentClient> a_, b_;
};

}  // namespace tarn::test
