// A drawable and GC whose span, rectangle and point operations paint an
// in-memory canvas that counts how often each pixel is drawn and keeps the
// foreground it was drawn with, so the machine-independent line and polygon
// code can be checked pixel by pixel without a renderer.
#pragma once

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include <cstring>
#include <string>
#include <vector>

#include "gcstruct.h"
#include "gc.h"
#include "mi/miline.h"
#include "pixmapstr.h"

namespace tarn::test {

struct Canvas {
    static constexpr int W = 160, H = 160;
    static constexpr int X0 = 40, Y0 = 40;  // canvas cell of screen pixel (0, 0)
    std::vector<int> count = std::vector<int>(W * H, 0);
    std::vector<unsigned long> color = std::vector<unsigned long>(W * H, 0);
    int fillSpansCalls = 0;
    int outside = 0;  // pixels drawn off the canvas
    std::vector<std::vector<DDXPointRec>> polylines;

    void paint(int x, int y, unsigned long pixel)
    {
        int cx = x + X0, cy = y + Y0;
        if (cx < 0 || cy < 0 || cx >= W || cy >= H) {
            outside++;
            return;
        }
        count[cy * W + cx]++;
        color[cy * W + cx] = pixel;
    }
    int at(int x, int y) const { return count[(y + Y0) * W + x + X0]; }
    unsigned long colorAt(int x, int y) const { return color[(y + Y0) * W + x + X0]; }
    int maxCount() const
    {
        int m = 0;
        for (int c : count)
            m = c > m ? c : m;
        return m;
    }
    bool sameCoverage(const Canvas &o) const
    {
        for (int i = 0; i < W * H; i++)
            if ((count[i] > 0) != (o.count[i] > 0))
                return false;
        return true;
    }
    // Rows of '#' (drawn), '.' (not) over [x0, x1) × [y0, y1).
    std::string picture(int x0, int y0, int x1, int y1) const
    {
        std::string s;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++)
                s += at(x, y) ? (at(x, y) > 1 ? '2' : '#') : '.';
            s += '\n';
        }
        return s;
    }
    void clear()
    {
        std::fill(count.begin(), count.end(), 0);
        std::fill(color.begin(), color.end(), 0);
        fillSpansCalls = 0;
        outside = 0;
        polylines.clear();
    }
};

// The drawable sits at (dx, dy) on the screen; the GC translates.
class LineFixture : public ::testing::Test {
  protected:
    static inline LineFixture *current = nullptr;
    Canvas canvas;
    DrawableRec draw{};
    GC gc{};
    GCOps ops{};
    GCFuncs funcs{};
    unsigned char dashes[8] = {4, 4};

    void SetUp() override
    {
        current = this;
        draw.type = DRAWABLE_PIXMAP;
        draw.x = 5;
        draw.y = 7;
        draw.width = 100;
        draw.height = 100;
        draw.depth = 8;
        draw.bitsPerPixel = 8;
        ops.FillSpans = fillSpans;
        ops.PolyFillRect = polyFillRect;
        ops.PolyPoint = polyPoint;
        ops.Polylines = polylines;
        funcs.ValidateGC = [](GCPtr, unsigned long, DrawablePtr) {};
        funcs.ChangeGC = [](GCPtr, unsigned long) {};
        gc.ops = &ops;
        gc.funcs = &funcs;
        gc.alu = GXcopy;
        gc.fgPixel = 1;
        gc.bgPixel = 2;
        gc.lineWidth = 0;
        gc.lineStyle = LineSolid;
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.fillStyle = FillSolid;
        gc.fillRule = EvenOddRule;
        gc.miTranslate = 1;
        gc.dash = dashes;
        gc.numInDashList = 2;
    }
    void TearDown() override { current = nullptr; }

    void setDashes(std::initializer_list<unsigned char> d, int offset = 0)
    {
        int n = 0;
        for (unsigned char v : d)
            dashes[n++] = v;
        gc.numInDashList = (unsigned short)n;
        gc.dashOffset = (unsigned short)offset;
    }

    // Screen pixel of drawable pixel (x, y) on the canvas.
    int at(int x, int y) const { return canvas.at(x + draw.x, y + draw.y); }
    unsigned long colorAt(int x, int y) const { return canvas.colorAt(x + draw.x, y + draw.y); }
    std::string picture(int x0, int y0, int x1, int y1) const
    {
        return canvas.picture(x0 + draw.x, y0 + draw.y, x1 + draw.x, y1 + draw.y);
    }

    static void fillSpans(DrawablePtr, GCPtr pGC, int n, DDXPointPtr pts, int *widths, int)
    {
        current->canvas.fillSpansCalls++;
        for (int i = 0; i < n; i++)
            for (int x = 0; x < widths[i]; x++)
                current->canvas.paint(pts[i].x + x, pts[i].y, pGC->fgPixel);
    }
    static void polyFillRect(DrawablePtr pDraw, GCPtr pGC, int n, xRectangle *r)
    {
        for (int i = 0; i < n; i++)
            for (int y = 0; y < r[i].height; y++)
                for (int x = 0; x < r[i].width; x++)
                    current->canvas.paint(r[i].x + x + pDraw->x, r[i].y + y + pDraw->y,
                                          pGC->fgPixel);
    }
    static void polyPoint(DrawablePtr pDraw, GCPtr pGC, int, int n, DDXPointPtr pts)
    {
        for (int i = 0; i < n; i++)
            current->canvas.paint(pts[i].x + pDraw->x, pts[i].y + pDraw->y, pGC->fgPixel);
    }
    static void polylines(DrawablePtr, GCPtr, int, int n, DDXPointPtr pts)
    {
        current->canvas.polylines.emplace_back(pts, pts + n);
    }
};

}  // namespace tarn::test
