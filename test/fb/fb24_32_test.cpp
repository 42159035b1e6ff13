// The 24-bit packed pixel conversions against a per-pixel model: every
// raster operation, plane masks, and positions that start at every byte
// alignment of the packed rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fb/fb24_32.h"

namespace {

uint32_t rop(int alu, uint32_t s, uint32_t d)
{
    uint32_t r = 0;
    if (alu & 1)
        r |= s & d;
    if (alu & 2)
        r |= s & ~d;
    if (alu & 4)
        r |= ~s & d;
    if (alu & 8)
        r |= ~s & ~d;
    return r;
}

uint32_t get24(const std::vector<uint8_t> &b, size_t off)
{
    return b[off] | b[off + 1] << 8 | (uint32_t)b[off + 2] << 16;
}
uint32_t get32(const std::vector<uint8_t> &b, size_t off)
{
    return b[off] | b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 | (uint32_t)b[off + 3] << 24;
}

TEST(Fb24_32, ConversionsMatchTheModel)
{
    std::mt19937 rng(7);
    constexpr int rows = 3, stride32 = 4 * 40, stride24 = 3 * 40 + 4;
    for (int iter = 0; iter < 600; iter++) {
        const int alu = iter % 16;
        const uint32_t pm = iter % 3 == 0 ? ~0u : rng();
        const int width = 1 + (int)(rng() % 30), srcX = (int)(rng() % 6), dstX = (int)(rng() % 6);
        std::vector<uint8_t> p32(stride32 * rows), p24(stride24 * rows);
        for (auto &b : p32)
            b = (uint8_t)rng();
        for (auto &b : p24)
            b = (uint8_t)rng();
        // Down: 32-bit source onto packed pixels.
        std::vector<uint8_t> before = p24;
        fb24_32BltDown(p32.data(), stride32, srcX, p24.data(), stride24, dstX, width, rows, alu,
                       pm);
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < 40; x++) {
                size_t off = (size_t)y * stride24 + 3 * (size_t)x;
                uint32_t d = get24(before, off), want = d;
                if (x >= dstX && x < dstX + width) {
                    uint32_t s = get32(p32, (size_t)y * stride32 + 4 * (size_t)(x - dstX + srcX));
                    want = ((rop(alu, s, d) & pm) | (d & ~pm)) & 0xffffff;
                }
                ASSERT_EQ(get24(p24, off), want) << "down alu " << alu << " x " << x << " y " << y;
            }
        // Up: packed source onto 32-bit pixels; their top byte is always
        // written.
        before = p32;
        fb24_32BltUp(p24.data(), stride24, srcX, p32.data(), stride32, dstX, width, rows, alu, pm);
        const uint32_t pm32 = pm | 0xff000000;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < 40; x++) {
                size_t off = (size_t)y * stride32 + 4 * (size_t)x;
                uint32_t d = get32(before, off), want = d;
                if (x >= dstX && x < dstX + width) {
                    uint32_t s = get24(p24, (size_t)y * stride24 + 3 * (size_t)(x - dstX + srcX));
                    want = (rop(alu, s, d) & pm32) | (d & ~pm32);
                }
                ASSERT_EQ(get32(p32, off), want) << "up alu " << alu << " x " << x << " y " << y;
            }
    }
}

}  // namespace
