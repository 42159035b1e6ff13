// RENDER's picture and drawing requests over raw sockets in both byte
// orders: what they draw, read back with GetImage and compared with values
// computed here, and the errors of bad requests, which draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderDrawTest : public RenderWireFixture {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderDrawTest, ::testing::Values('l', 'B'));

constexpr uint32_t Fixed(double v) { return (uint32_t)(int32_t)std::lround(v * 65536); }

// Channels of two a8r8g8b8 pixels differ by at most one.
::testing::AssertionResult Near(uint32_t got, uint32_t want)
{
    for (int shift = 0; shift < 32; shift += 8) {
        int a = (int)(got >> shift & 0xff), b = (int)(want >> shift & 0xff);
        if (std::abs(a - b) > 1)
            return ::testing::AssertionFailure()
                   << std::hex << "got 0x" << got << " want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}

struct Probe {
    int16_t x, y;
    uint32_t want;
};

TEST_P(RenderDrawTest, DrawingRequestsLandWhereComputed)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.argb32, 0u);
    ASSERT_NE(f.a8, 0u);
    constexpr uint32_t kRed = 0xffff0000;
    // Each case draws onto a cleared 16x16 a8r8g8b8 picture `dst`.
    const struct Case {
        const char *name;
        std::function<void(uint32_t dst)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        {"FillRectangles Src",
         [&](uint32_t dst) {
             FillRect(PictOpSrc, dst, {0xffff, 0, 0, 0xffff}, 2, 2, 4, 4);
         },
         {{3, 3, kRed}, {2, 2, kRed}, {5, 5, kRed}, {1, 1, 0}, {6, 6, 0}}},
        {"FillRectangles Over a half-transparent blue",
         [&](uint32_t dst) {
             FillRect(PictOpSrc, dst, {0xffff, 0, 0, 0xffff}, 0, 0, 16, 16);
             FillRect(PictOpOver, dst, {0, 0, 0x8080, 0x8080}, 0, 0, 8, 8);
         },
         // blue 0x80 + red 0xff x (1 - 0x80/0xff)
         {{0, 0, 0xff7f0080}, {8, 8, kRed}}},
        {"Composite Over from a solid fill",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             SolidFill(src, {0, 0x8080, 0, 0x8080});
             Composite(PictOpOver, src, 0, dst, 0, 0, 0, 0, 4, 4, 2, 2);
         },
         {{4, 4, 0x80008000}, {5, 5, 0x80008000}, {6, 6, 0}, {3, 3, 0}}},
        {"Composite through an a8 mask",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             SolidFill(src, {0xffff, 0xffff, 0xffff, 0xffff});
             uint32_t mask = PixmapPicture(8, f.a8, 16, 16);
             FillRect(PictOpSrc, mask, {0, 0, 0, 0x8080}, 0, 0, 4, 16);
             Composite(PictOpOver, src, mask, dst, 0, 0, 0, 0, 0, 0, 16, 16);
         },
         {{0, 0, 0x80808080}, {3, 9, 0x80808080}, {4, 0, 0}}},
        {"Trapezoids",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             SolidFill(src, {0xffff, 0, 0, 0xffff});
             w_.request(op_, 10)
                 .u8(PictOpOver)
                 .pad(3)
                 .u32(src)
                 .u32(dst)
                 .u32(f.a8)
                 .u16(0)
                 .u16(0)
                 // top, bottom, left edge (2,0)-(2,16), right edge (10,0)-(10,16)
                 .u32(Fixed(2))
                 .u32(Fixed(6))
                 .u32(Fixed(2))
                 .u32(0)
                 .u32(Fixed(2))
                 .u32(Fixed(16))
                 .u32(Fixed(10))
                 .u32(0)
                 .u32(Fixed(10))
                 .u32(Fixed(16))
                 .send();
         },
         {{2, 2, kRed}, {9, 5, kRed}, {1, 3, 0}, {10, 3, 0}, {3, 6, 0}, {3, 1, 0}}},
        {"Triangles",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             SolidFill(src, {0xffff, 0, 0, 0xffff});
             w_.request(op_, 11)
                 .u8(PictOpOver)
                 .pad(3)
                 .u32(src)
                 .u32(dst)
                 .u32(f.a8)
                 .u16(0)
                 .u16(0)
                 .u32(0)
                 .u32(0)
                 .u32(Fixed(8))
                 .u32(0)
                 .u32(0)
                 .u32(Fixed(8))
                 .send();
         },
         {{1, 1, kRed}, {0, 6, kRed}, {7, 7, 0}, {9, 0, 0}}},
        {"TriFan",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             SolidFill(src, {0xffff, 0, 0, 0xffff});
             auto r = w_.request(op_, 13).u8(PictOpOver).pad(3).u32(src).u32(dst).u32(f.a8);
             r.u16(0).u16(0);
             for (auto [x, y] : {std::pair{4, 4}, {4, 12}, {12, 12}, {12, 4}})
                 r.u32(Fixed(x)).u32(Fixed(y));
             r.send();
         },
         {{4, 4, kRed}, {11, 11, kRed}, {3, 3, 0}, {12, 12, 0}}},
        {"Linear gradient from black to white",
         [&](uint32_t dst) {
             uint32_t src = w_.newId();
             w_.request(op_, 34)
                 .u32(src)
                 .u32(0)
                 .u32(0)
                 .u32(Fixed(16))
                 .u32(0)
                 .u32(2)
                 .u32(0)
                 .u32(Fixed(1))
                 .u16(0)
                 .u16(0)
                 .u16(0)
                 .u16(0xffff)
                 .u16(0xffff)
                 .u16(0xffff)
                 .u16(0xffff)
                 .u16(0xffff)
                 .send();
             Composite(PictOpSrc, src, 0, dst, 0, 0, 0, 0, 0, 0, 16, 16);
         },
         [] {
             // Sampled at pixel centres: (x + 0.5) / 16 of the way.
             std::vector<Probe> p;
             for (int16_t x : {0, 5, 8, 15}) {
                 uint32_t v = (uint32_t)std::lround((x + 0.5) / 16 * 255);
                 p.push_back({x, 3, 0xff000000 | v << 16 | v << 8 | v});
             }
             return p;
         }()},
        {"Transform scaling the source up twice",
         [&](uint32_t dst) {
             uint32_t src = PixmapPicture(32, f.argb32, 4, 4);
             FillRect(PictOpSrc, src, {0xffff, 0, 0, 0xffff}, 1, 1, 1, 1);
             auto r = w_.request(op_, 28).u32(src);
             for (uint32_t v : {Fixed(0.5), 0u, 0u, 0u, Fixed(0.5), 0u, 0u, 0u, Fixed(1)})
                 r.u32(v);
             r.send();
             Composite(PictOpSrc, src, 0, dst, 0, 0, 0, 0, 0, 0, 8, 8);
         },
         {{2, 2, kRed}, {3, 3, kRed}, {1, 1, 0}, {4, 4, 0}, {2, 4, 0}}},
        {"Convolution filter of a 3x3 box",
         [&](uint32_t dst) {
             uint32_t src = PixmapPicture(32, f.argb32, 4, 4);
             FillRect(PictOpSrc, src, {0xffff, 0, 0, 0xffff}, 1, 1, 1, 1);
             const std::string name = "convolution";
             auto r = w_.request(op_, 30).u32(src).u16((uint16_t)name.size()).u16(0).text(name);
             r.pad(4 - name.size() % 4);
             r.u32(Fixed(3)).u32(Fixed(3));
             for (int i = 0; i < 9; i++)
                 r.u32(Fixed(1.0 / 9));
             r.send();
             Composite(PictOpSrc, src, 0, dst, 0, 0, 0, 0, 0, 0, 4, 4);
         },
         // A ninth of the red pixel reaches each neighbour.
         {{0, 0, 0x1c1c0000}, {2, 2, 0x1c1c0000}, {1, 1, 0x1c1c0000}, {3, 3, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pixmap;
        uint32_t dst = PixmapPicture(32, f.argb32, 16, 16, &pixmap);
        c.draw(dst);
        for (const Probe &p : c.probes)
            EXPECT_TRUE(Near(Pixel(pixmap, p.x, p.y), p.want)) << p.x << "," << p.y;
    }
    EXPECT_TRUE(Alive());
}

TEST_P(RenderDrawTest, BadRequestsAnswerTheirErrorAndDrawNothing)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.argb32, 0u);
    uint32_t pixmap;
    const uint32_t dst = PixmapPicture(32, f.argb32, 8, 8, &pixmap);
    const uint32_t solid = w_.newId();
    SolidFill(solid, {0xffff, 0xffff, 0xffff, 0xffff});
    const uint32_t gradient = w_.newId();
    w_.request(op_, 34)
        .u32(gradient)
        .u32(0)
        .u32(0)
        .u32(Fixed(8))
        .u32(0)
        .u32(2)
        .u32(0)
        .u32(Fixed(1))
        .pad(16)
        .send();
    auto trapezoids = [&](size_t bytes) {
        return w_.request(op_, 10)
            .u8(PictOpOver)
            .pad(3)
            .u32(solid)
            .u32(dst)
            .u32(0)
            .u32(0)
            .pad(bytes)
            .send();
    };
    auto triFan = [&](size_t bytes) {
        return w_.request(op_, 13)
            .u8(PictOpOver)
            .pad(3)
            .u32(solid)
            .u32(dst)
            .u32(0)
            .u32(0)
            .pad(bytes)
            .send();
    };
    const uint32_t unknown = w_.newId() + 0x40;
    const uint32_t taken = w_.newId();
    SolidFill(taken, {0, 0, 0, 0});
    const struct {
        const char *name;
        std::function<uint16_t()> send;
        int error;
        int64_t value;  // -1: not checked
    } cases[] = {
        {"CreatePicture of an unknown format",
         [&] { return CreatePicture(w_.newId(), pixmap, 0x5eed); }, errBase_ + BadPictFormat,
         0x5eed},
        {"CreatePicture of a depth-32 format on the depth-24 root",
         [&] { return CreatePicture(w_.newId(), w_.root(), f.argb32); }, BadMatch, -1},
        {"CreatePicture with a mask of 3 bits and 2 values",
         [&] {
             return CreatePicture(w_.newId(), pixmap, f.argb32, 0x7, {0, 0});
         },
         BadLength, -1},
        {"CreatePicture with an id in use", [&] { return CreatePicture(taken, pixmap, f.argb32); },
         BadIDChoice, taken},
        {"ChangePicture with repeat 4",
         [&] { return w_.request(op_, 5).u32(dst).u32(CPRepeat).u32(4).send(); }, BadValue, 4},
        {"ChangePicture with poly edge 2",
         [&] { return w_.request(op_, 5).u32(dst).u32(CPPolyEdge).u32(2).send(); }, BadValue, 2},
        {"ChangePicture with component alpha 2 after a good subwindow mode",
         [&] {
             return w_.request(op_, 5)
                 .u32(dst)
                 .u32(CPSubwindowMode | CPComponentAlpha)
                 .u32(1)
                 .u32(2)
                 .send();
         },
         BadValue, 2},
        {"ChangePicture with a mask of 2 bits and 1 value",
         [&] { return w_.request(op_, 5).u32(dst).u32(CPRepeat | CPPolyMode).u32(0).send(); },
         BadLength, -1},
        {"Composite with operator 14",
         [&] { return Composite(14, solid, 0, dst, 0, 0, 0, 0, 0, 0, 8, 8); }, BadValue, 14},
        {"Composite with operator 0x2c",
         [&] { return Composite(0x2c, solid, 0, dst, 0, 0, 0, 0, 0, 0, 8, 8); }, BadValue, 0x2c},
        {"Composite with operator 0x3f",
         [&] { return Composite(0x3f, solid, 0, dst, 0, 0, 0, 0, 0, 0, 8, 8); }, BadValue, 0x3f},
        {"Composite from an unknown picture",
         [&] { return Composite(PictOpOver, unknown, 0, dst, 0, 0, 0, 0, 0, 0, 8, 8); },
         errBase_ + BadPicture, unknown},
        {"Composite onto a solid fill",
         [&] { return Composite(PictOpOver, dst, 0, solid, 0, 0, 0, 0, 0, 0, 8, 8); }, BadDrawable,
         -1},
        {"Trapezoids of 36 bytes", [&] { return trapezoids(36); }, BadLength, -1},
        {"TriFan of 20 bytes", [&] { return triFan(20); }, BadLength, -1},
        {"FillRectangles onto a gradient",
         [&] {
             return FillRect(PictOpSrc, gradient, {0, 0, 0, 0xffff}, 0, 0, 8, 8);
         },
         BadDrawable, -1},
        {"SetPictureClipRectangles on a gradient",
         [&] { return w_.request(op_, 6).u32(gradient).u32(0).send(); }, BadDrawable, -1},
        {"SetPictureClipRectangles of half a rectangle",
         [&] { return w_.request(op_, 6).u32(dst).u32(0).u32(0).send(); }, BadLength, -1},
        {"CreateLinearGradient of one stop",
         [&] { return w_.request(op_, 34).u32(w_.newId()).pad(16).u32(1).u32(0).pad(8).send(); },
         BadValue, -1},
        {"CreateLinearGradient of two stops and a word too many",
         [&] { return w_.request(op_, 34).u32(w_.newId()).pad(16).u32(2).pad(28).send(); },
         BadLength, -1},
        {"CreateLinearGradient of 357913942 stops",
         [&] { return w_.request(op_, 34).u32(w_.newId()).pad(16).u32(357913942).send(); },
         BadLength, -1},
        // 12 x 357913942 wraps to 8 in 32 bits.
        {"CreateConicalGradient of 357913942 stops and 8 bytes",
         [&] { return w_.request(op_, 36).u32(w_.newId()).pad(12).u32(357913942).pad(8).send(); },
         BadLength, -1},
        {"CreateRadialGradient of 0xffffffff stops",
         [&] { return w_.request(op_, 35).u32(w_.newId()).pad(24).u32(0xffffffff).send(); },
         BadLength, -1},
        {"SetPictureFilter with nbytes 200 in 4 words",
         [&] { return w_.request(op_, 30).u32(dst).u16(200).u16(0).text("good").send(); },
         BadLength, -1},
        {"SetPictureFilter of an unknown name",
         [&] { return w_.request(op_, 30).u32(dst).u16(4).u16(0).text("fuzz").send(); }, BadName,
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t value = 0;
        EXPECT_EQ(w_.errorOf(c.send(), &value), c.error);
        if (c.value >= 0) {
            EXPECT_EQ(value, (uint32_t)c.value);
        }
    }
    for (uint32_t p : Pixels(pixmap, 0, 0, 8, 8))
        ASSERT_EQ(p, 0u);
    // The edges of what is accepted.
    EXPECT_EQ(w_.errorOf(Composite(0x3e, solid, 0, dst, 0, 0, 0, 0, 0, 0, 1, 1)), 0);
    EXPECT_EQ(w_.errorOf(trapezoids(0)), 0);
    EXPECT_EQ(w_.errorOf(triFan(16)), 0);
    EXPECT_EQ(w_.errorOf(FillRect(PictOpSrc, dst, {0, 0, 0, 0}, 0, 0, 0, 0)), 0);
    // A freed picture is gone.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 7).u32(solid).send()), 0);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 7).u32(solid).send()), errBase_ + BadPicture);
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test
