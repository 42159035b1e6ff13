// A server of one 24-bit screen with its framebuffer in a file, one
// client, and helpers to make windows, draw into them, read drawables back
// and wait for the framebuffer to show what automatic redirection paints
// back at the server's next block.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/composite.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include "framebuffer.h"

namespace tarn::test {

constexpr int kScreenW = 160, kScreenH = 120;

class CompServer : public FramebufferServer {
  public:
    explicit CompServer(const std::string &stem, int w = kScreenW, int h = kScreenH)
        : FramebufferServer(stem,
                            {"-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24"}),
          w_(w), h_(h)
    {}
    int width() const { return w_; }
    int height() const { return h_; }
    int display() const { return server_.display(); }
    TarnServer &server() { return server_; }

    // A window of the root's depth and visual with a background pixel (or
    // background None when bg is ~0) and the given border, mapped unless
    // asked not to.
    xcb_window_t Window(xcb_window_t parent, int x, int y, int w, int h, uint32_t bg, int bw = 0,
                        uint32_t border = 0, bool map = true)
    {
        xcb_window_t win = xcb_generate_id(conn_);
        uint32_t mask = XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY;
        std::vector<uint32_t> values;
        if (bg != ~0u) {
            mask |= XCB_CW_BACK_PIXEL;
            values.push_back(bg);
        }
        values.push_back(border);
        values.push_back(XCB_GRAVITY_NORTH_WEST);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, parent, (int16_t)x, (int16_t)y,
                          (uint16_t)w, (uint16_t)h, (uint16_t)bw, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, mask, values.data());
        if (map)
            xcb_map_window(conn_, win);
        return win;
    }

    // Fills a rectangle of a drawable of the root's depth with a pixel.
    void Fill(xcb_drawable_t d, uint32_t pixel, int x, int y, int w, int h)
    {
        xcb_gcontext_t gc = xcb_generate_id(conn_);
        uint32_t v[] = {pixel, 0};
        xcb_create_gc(conn_, gc, d, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, v);
        xcb_rectangle_t r = {(int16_t)x, (int16_t)y, (uint16_t)w, (uint16_t)h};
        xcb_poly_fill_rectangle(conn_, d, gc, 1, &r);
        xcb_free_gc(conn_, gc);
    }

    // The 24-bit pixels of a drawable's rectangle through GetImage; empty
    // on an error.
    std::vector<uint32_t> Get(xcb_drawable_t d, int x, int y, int w, int h,
                              xcb_generic_error_t **err = nullptr)
    {
        auto *r = xcb_get_image_reply(conn_,
                                      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, (int16_t)x,
                                                    (int16_t)y, (uint16_t)w, (uint16_t)h, ~0u),
                                      err);
        std::vector<uint32_t> out;
        if (!r)
            return out;
        const uint8_t *p = xcb_get_image_data(r);
        int len = xcb_get_image_data_length(r);
        for (int i = 0; i + 3 < len && (int)out.size() < w * h; i += 4)
            out.push_back((uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16);
        free(r);
        return out;
    }

    // The whole screen as the framebuffer file shows it once the server has
    // gone idle, so has passed through its block handler, where automatic
    // redirection paints back. (A client that keeps the server busy may be
    // served several round trips in one turn without a block between.)
    std::vector<uint32_t> Screen()
    {
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<uint32_t> px = pixels(w_, h_);
        for (uint32_t &p : px)
            p &= 0xffffff;
        return px;
    }

    // Whether every pixel of the screen meets want(x, y, pixel); reports the
    // first few that do not.
    bool Check(const std::vector<uint32_t> &px, const std::function<bool(int, int, uint32_t)> &want,
               bool report = true) const
    {
        int wrong = 0;
        if ((int)px.size() != w_ * h_)
            return false;
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                uint32_t p = px[size_t(y) * w_ + x];
                if (!want(x, y, p) && ++wrong <= 5 && report)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << p;
            }
        return wrong == 0;
    }

    // A request's error code, 0 when it succeeded.
    int ErrorOf(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t *e = xcb_request_check(conn_, cookie);
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }

    // Expects every pixel of the screen to be exactly want(x, y), reading
    // the screen again for a while when it does not yet show it.
    void ExpectPixels(const std::function<uint32_t(int, int)> &want)
    {
        auto match = [&](int x, int y, uint32_t p) { return p == want(x, y); };
        std::vector<uint32_t> px = Screen();
        for (int tries = 0; tries < 50 && !Check(px, match, false); tries++)
            px = Screen();
        ASSERT_EQ((int)px.size(), w_ * h_);
        Check(px, match);
    }

  private:
    int w_, h_;
};

}  // namespace tarn::test
