// Image reads clipped to the backing pixmap: of a rectangle reaching past
// the pixmap's edges, the pixels inside come from the pixmap at their place
// in the image (at bit offsets that are not whole bytes too), every other
// pixel is zero, and nothing is written past the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../fb/screen_fixture.h"
#include "mi/migetimage.h"

namespace {

using tarn::test::ScreenFixture;

class GetImageInsidePixmapTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddScratchScreen());
        screen_ = screenInfo.screens[0];
    }
    ScreenPtr screen_ = nullptr;
};

// The bits [bit, bit + n) of a row, least significant first.
uint32_t Bits(const uint8_t *row, long bit, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        if (row[(bit + i) / 8] & (1u << ((bit + i) % 8)))
            v |= 1u << i;
    return v;
}

TEST_F(GetImageInsidePixmapTest, OutsideThePixmapReadsZero)
{
    struct Case {
        int depth;
        unsigned format;
        unsigned long planes;
        int x, y, w, h;  // the rectangle, in the pixmap's coordinates
        int pw = 13, ph = 7;
    } cases[] = {
        {1, ZPixmap, ~0ul, -3, -2, 20, 11},               // past every edge, 3 bits in
        {1, ZPixmap, ~0ul, 5, 1, 40, 3},                  // right part only
        {8, ZPixmap, ~0ul, -1, 2, 15, 9},                 //
        {32, ZPixmap, ~0ul, -7, -1, 9, 3},                //
        {8, XYPixmap, 0x20, -5, -1, 30, 9},               // one plane, 5 bits in
        {32, ZPixmap, ~0ul, 20, 0, 4, 4},                 // wholly outside
        {8, ZPixmap, ~0ul, 2, 1, 6, 4},                   // wholly inside
        {8, ZPixmap, ~0ul, 0, -2, 13, 12},                // whole rows, above and below
        {32, ZPixmap, ~0ul, -1, -1, 400, 401, 300, 400},  // scratch in several bands
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.depth << " " << k.format << " " << k.x << "," << k.y
                                          << " " << k.w << "x" << k.h);
        PixmapPtr pix = screen_->CreatePixmap(screen_, k.pw, k.ph, k.depth, 0);
        ASSERT_NE(pix, nullptr);
        const int bpp = pix->drawable.bitsPerPixel;
        auto *bits = static_cast<uint8_t *>(pix->devPrivate.ptr);
        for (int i = 0; i < pix->devKind * k.ph; i++)
            bits[i] = (uint8_t)(i * 37 + 11);
        const int outDepth = k.format == XYPixmap ? 1 : k.depth;
        const int outBpp = k.format == XYPixmap ? 1 : bpp;
        const size_t pitch = (size_t)PixmapBytePad(k.w, outDepth);
        std::vector<uint8_t> out(pitch * k.h + 1, 0xee);
        miGetImageInsidePixmap(&pix->drawable, k.x, k.y, k.w, k.h, k.format, k.planes,
                               reinterpret_cast<char *>(out.data()));
        EXPECT_EQ(out.back(), 0xee) << "written past the image";
        int wrong = 0;
        for (int y = 0; y < k.h; y++) {
            const uint8_t *row = out.data() + (size_t)y * pitch;
            for (int x = 0; x < k.w; x++) {
                const int px = k.x + x, py = k.y + y;
                uint32_t want = 0;
                if (px >= 0 && px < k.pw && py >= 0 && py < k.ph) {
                    want = Bits(bits + (size_t)py * pix->devKind, (long)px * bpp, bpp);
                    if (k.format == XYPixmap)
                        want = (want & k.planes) ? 1 : 0;
                }
                if (Bits(row, (long)x * outBpp, outBpp) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
        screen_->DestroyPixmap(pix);
    }
}

}  // namespace
