// Indirect GL through the real server: a libGL client forced to indirect
// rendering draws, reads back and uploads through Render, RenderLarge and
// the single commands; raw clients of both byte orders send bad pixel reads
// and short single commands and find the server still answering.
#undef _XSERVER64  // libX11's records need the client's type sizes
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <xcb/glx.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rawconn.h"
#include "server.h"

namespace tarn::test {
namespace {

// Every GL context of this program renders indirectly.
const bool kIndirect = [] {
    setenv("LIBGL_ALWAYS_INDIRECT", "1", 1);
    return true;
}();

class Indirect : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        dpy_ = XOpenDisplay(server_.displayName().c_str());
        ASSERT_NE(dpy_, nullptr);
        int attribs[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        vi_ = glXChooseVisual(dpy_, DefaultScreen(dpy_), attribs);
        ASSERT_NE(vi_, nullptr);
        XSetWindowAttributes swa{};
        swa.colormap = XCreateColormap(dpy_, RootWindow(dpy_, vi_->screen), vi_->visual, AllocNone);
        win_ = XCreateWindow(dpy_, RootWindow(dpy_, vi_->screen), 0, 0, 64, 64, 0, vi_->depth,
                             InputOutput, vi_->visual, CWColormap, &swa);
        XMapWindow(dpy_, win_);
        ctx_ = glXCreateContext(dpy_, vi_, nullptr, False);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_TRUE(glXMakeCurrent(dpy_, win_, ctx_));
        ASSERT_FALSE(glXIsDirect(dpy_, ctx_));
        glViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        if (dpy_) {
            glXMakeCurrent(dpy_, None, nullptr);
            if (ctx_)
                glXDestroyContext(dpy_, ctx_);
            if (vi_)
                XFree(vi_);
            XCloseDisplay(dpy_);
        }
    }
    // The RGB bytes at (x, y) of the window, read through ReadPixels.
    std::vector<int> Pixel(int x, int y)
    {
        uint8_t px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2]};
    }

    TarnServer server_;
    Display *dpy_ = nullptr;
    XVisualInfo *vi_ = nullptr;
    Window win_ = 0;
    GLXContext ctx_ = nullptr;
};

TEST_F(Indirect, TriangleColoursComeBackThroughReadPixels)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0, 0);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glEnd();
    glShadeModel(GL_SMOOTH);
    glBegin(GL_TRIANGLES);
    glColor3f(0, 0, 1);
    glVertex2f(1, 1);
    glColor3f(0, 1, 0);
    glVertex2f(1, -0.5f);
    glVertex2f(-0.5f, 1);
    glEnd();
    glFinish();
    // Flat red where only the first triangle lies, black where neither does.
    EXPECT_EQ(Pixel(4, 4), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(38, 35), (std::vector<int>{0, 0, 0}));
    // Smooth: next to the blue corner mostly blue, next to the green edge
    // mostly green, and no red anywhere in it.
    std::vector<int> p = Pixel(62, 62);
    EXPECT_EQ(p[0], 0);
    EXPECT_GT(p[2], 220);
    EXPECT_LT(p[1], 40);
    p = Pixel(42, 42);
    EXPECT_EQ(p[0], 0);
    EXPECT_GT(p[1], 200);
    EXPECT_LT(p[2], 55);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Indirect, DisplayListAndLargeTextureUpload)
{
    // 128 x 128 RGBA texels, 64 KB: more than one Render request carries.
    std::vector<uint8_t> texels(128 * 128 * 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint8_t *t = &texels[(y * 128 + x) * 4];
            t[0] = x < 64 ? 255 : 0;
            t[1] = y < 64 ? 255 : 0;
            t[2] = 0;
            t[3] = 255;
        }
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEndList();
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(list);
    glFinish();
    EXPECT_EQ(Pixel(10, 10), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(Pixel(50, 10), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Pixel(10, 50), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(50, 50), (std::vector<int>{0, 0, 0}));
    // The texture comes back whole through GetTexImage.
    std::vector<uint8_t> back(texels.size());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, texels);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Indirect, UseXFontDrawsTextFromFixed)
{
    Font font = XLoadFont(dpy_, "fixed");
    GLuint base = glGenLists(96);
    glXUseXFont(font, 32, 96, base);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 1, 1);
    glRasterPos2i(2, 20);
    glListBase(base - 32);
    glCallLists(2, GL_UNSIGNED_BYTE, "HI");
    glFinish();
    std::vector<uint8_t> px(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (px[(y * 64 + x) * 4] == 255) {
                lit++;
                // "fixed" is 6 x 13 with descent 2: two characters lie in 2..14 x 18..31.
                if (x < 2 || x >= 14 || y < 18 || y > 31)
                    litOutside++;
            }
    EXPECT_GT(lit, 15);
    EXPECT_EQ(litOutside, 0);
    // The raster position advanced by two character widths.
    GLint pos[4];
    glGetIntegerv(GL_CURRENT_RASTER_POSITION, pos);
    EXPECT_EQ(pos[0], 14);
    XUnloadFont(dpy_, font);
}

} // namespace
} // namespace tarn::test
