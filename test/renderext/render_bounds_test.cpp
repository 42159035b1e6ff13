// Hostile RENDER geometry over raw sockets in both byte orders: trapezoid,
// triangle and trap edges that overflow pixman's edge arithmetic draw their
// line and leave the server running, AddTraps on a picture without alpha
// draws nothing, and convolution kernels outside 1 x 1 .. 256 entries are
// refused with the size in the error.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderBoundsWireTest : public RenderWireFixture {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderBoundsWireTest, ::testing::Values('l', 'B'));

constexpr uint32_t Px(int v) { return (uint32_t)(v * 65536); }
constexpr uint32_t kMin = (uint32_t)INT_MIN, kMax = (uint32_t)INT_MAX;
constexpr uint32_t kRed = 0xffff0000;

TEST_P(RenderBoundsWireTest, OverflowingEdgesDrawTheirLine)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.a8, 0u);
    const uint32_t src = w_.newId();
    SolidFill(src, {0xffff, 0, 0, 0xffff});

    // A trapezoid whose left edge runs from (0, INT_MIN) to (INT_MIN,
    // INT_MAX), through an a8 mask: the edge lies far left of the picture.
    // The source position counts from the first point, so (0, -32768) puts
    // the source's origin at the picture's (pixman draws nothing from a
    // source position past 16 bits).
    uint32_t trapPixmap;
    const uint32_t trapDst = PixmapPicture(32, f.argb32, 16, 16, &trapPixmap);
    w_.request(op_, 10)
        .u8(PictOpOver)
        .pad(3)
        .u32(src)
        .u32(trapDst)
        .u32(f.a8)
        .u16(0)
        .u16(0x8000)
        .u32(0)
        .u32(Px(8))
        .u32(0)
        .u32(kMin)
        .u32(kMin)
        .u32(kMax)
        .u32(Px(10))
        .u32(0)
        .u32(Px(10))
        .u32(Px(8))
        .send();
    EXPECT_EQ(Pixel(trapPixmap, 0, 0), kRed);
    EXPECT_EQ(Pixel(trapPixmap, 9, 7), kRed);
    EXPECT_EQ(Pixel(trapPixmap, 10, 0), 0u);
    EXPECT_EQ(Pixel(trapPixmap, 0, 8), 0u);

    // A triangle with its vertices at the limits covers the whole picture.
    uint32_t triPixmap;
    const uint32_t triDst = PixmapPicture(32, f.argb32, 16, 16, &triPixmap);
    w_.request(op_, 11)
        .u8(PictOpOver)
        .pad(3)
        .u32(src)
        .u32(triDst)
        .u32(f.a8)
        .u16(0x8000)
        .u16(0x8000)
        .u32(kMin)
        .u32(kMin)
        .u32(kMax)
        .u32(kMin)
        .u32(0)
        .u32(kMax)
        .send();
    for (uint32_t p : Pixels(triPixmap, 0, 0, 16, 16))
        ASSERT_EQ(p, kRed);

    // AddTraps with the same edge into an a8 picture, then into a picture
    // without alpha (nothing drawn there).
    const uint32_t alpha = PixmapPicture(8, f.a8, 16, 16);
    w_.request(op_, 32)
        .u32(alpha)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(Px(10))
        .u32(kMin)
        .u32(kMin)
        .u32(Px(10))
        .u32(kMax)
        .send();
    uint32_t argbPixmap;
    const uint32_t argb = PixmapPicture(32, f.argb32, 16, 16, &argbPixmap);
    w_.request(op_, 32)
        .u32(argb)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(Px(10))
        .u32(0)
        .u32(0)
        .u32(Px(10))
        .u32(Px(10))
        .send();
    EXPECT_EQ(Pixel(argbPixmap, 2, 2), 0u);
    // The a8 picture as a mask shows what AddTraps covered.
    uint32_t outPixmap;
    const uint32_t out = PixmapPicture(32, f.argb32, 16, 16, &outPixmap);
    Composite(PictOpOver, src, alpha, out, 0, 0, 0, 0, 0, 0, 16, 16);
    EXPECT_EQ(Pixel(outPixmap, 0, 15), kRed);
    EXPECT_EQ(Pixel(outPixmap, 9, 0), kRed);
    EXPECT_EQ(Pixel(outPixmap, 10, 0), 0u);
    EXPECT_TRUE(Alive());
}

TEST_P(RenderBoundsWireTest, ConvolutionKernelSizesAreBounded)
{
    const FormatIds f = FindFormats();
    const uint32_t pict = PixmapPicture(32, f.argb32, 4, 4);
    auto setKernel = [&](int w, int h, size_t values) {
        const std::string name = "convolution";
        auto r = w_.request(op_, 30).u32(pict).u16((uint16_t)name.size()).u16(0).text(name);
        r.pad(4 - name.size() % 4);
        r.u32(Px(w)).u32(Px(h));
        for (size_t i = 0; i < values; i++)
            r.u32(Px(1) / (uint32_t)values);
        uint32_t value = 0;
        const int error = w_.errorOf(r.send(), &value);
        return std::pair<int, uint32_t>{error, value};
    };
    struct Case {
        int w, h;
        size_t values;
        int error;
        uint32_t value;
    } cases[] = {
        {3, 3, 9, 0, 0},
        {16, 16, 256, 0, 0},
        {0, 3, 9, BadValue, Px(0)},
        {-1, -1, 1, BadValue, Px(-1)},
        {4, 0, 1, BadValue, Px(0)},
        {16, 17, 272, BadValue, Px(17)},
        {257, 1, 257, BadValue, Px(257)},
        // A short parameter list is still BadMatch.
        {3, 3, 8, BadMatch, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto [error, value] = setKernel(c.w, c.h, c.values);
        EXPECT_EQ(error, c.error);
        if (c.error == BadValue) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test
