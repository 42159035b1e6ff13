// Byte-swapped twins of the hand-written rendering commands against
// hand-made commands: each leaves the command as a client of the server's
// byte order would have sent it. No GL context is current here, so the GL
// calls after the swap do nothing.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "render2.h"

namespace {

// A command's parameters built value by value, in the host's order and in
// the other order side by side.
struct Command {
    std::vector<uint8_t> host, swapped;

    template <class T>
    Command &put(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        host.insert(host.end(), b, b + sizeof b);
        swapped.insert(swapped.end(), std::rbegin(b), std::rend(b));
        return *this;
    }
    Command &pad(size_t n)
    {
        host.insert(host.end(), n, 0xEE);
        swapped.insert(swapped.end(), n, 0xEE);
        return *this;
    }
    Command &bytes(std::initializer_list<uint8_t> b)
    {
        host.insert(host.end(), b);
        swapped.insert(swapped.end(), b);
        return *this;
    }
};

// Runs the twin on the swapped form placed at the given offset from an
// 8-byte boundary; returns the buffer from that offset.
std::vector<uint8_t> RunTwin(void (*twin)(GLbyte *), const Command &c, size_t misalign)
{
    std::vector<uint64_t> store(c.swapped.size() / 8 + 2);
    uint8_t *at = reinterpret_cast<uint8_t *>(store.data()) + misalign;
    std::memcpy(at, c.swapped.data(), c.swapped.size());
    twin(reinterpret_cast<GLbyte *>(at));
    return {at, at + c.swapped.size()};
}

TEST(HandSwap, DrawArraysSwapsEveryValueByItsType)
{
    Command c;
    c.put<int32_t>(2).put<int32_t>(5).put<uint32_t>(GL_TRIANGLES);
    c.put<uint32_t>(GL_FLOAT).put<int32_t>(3).put<uint32_t>(GL_VERTEX_ARRAY);
    c.put<uint32_t>(GL_UNSIGNED_BYTE).put<int32_t>(3).put<uint32_t>(GL_COLOR_ARRAY);
    c.put<uint32_t>(GL_SHORT).put<int32_t>(3).put<uint32_t>(GL_NORMAL_ARRAY);
    c.put<uint32_t>(GL_DOUBLE).put<int32_t>(2).put<uint32_t>(GL_TEXTURE_COORD_ARRAY);
    c.put<uint32_t>(GL_UNSIGNED_BYTE).put<int32_t>(2).put<uint32_t>(GL_EDGE_FLAG_ARRAY);
    for (int v = 0; v < 2; v++) {
        c.put<float>(1.5f + v).put<float>(-2.0f).put<float>(1e6f);
        c.bytes({0x11, 0x22, uint8_t(0x33 + v)}).pad(1);
        c.put<int16_t>(0x0102).put<int16_t>(int16_t(0x0304 + v)).put<int16_t>(-5).pad(2);
        c.put<double>(0.25 * v).put<double>(-1e300);
        c.bytes({1, 0}).pad(2);
    }
    std::vector<uint8_t> out = RunTwin(__glXDispSwap_DrawArrays, c, 0);
    // The padding bytes are never swapped into the values either.
    EXPECT_EQ(out, c.host);
}

TEST(HandSwap, MapsSwapTheirControlPointsAndAlignDoubles)
{
    // Map1d: u1, u2, target, order, then order x 3 doubles for GL_MAP1_VERTEX_3.
    Command m1;
    m1.put<double>(0.0).put<double>(1.0).put<uint32_t>(GL_MAP1_VERTEX_3).put<int32_t>(2);
    for (int i = 0; i < 6; i++)
        m1.put<double>(i * 1.25);
    // Aligned: points stay where they are.
    EXPECT_EQ(RunTwin(__glXDispSwap_Map1d, m1, 0), m1.host);
    // 4 bytes off: the points move 4 bytes down over the order field.
    std::vector<uint8_t> moved = RunTwin(__glXDispSwap_Map1d, m1, 4);
    std::vector<uint8_t> expected(m1.host.begin(), m1.host.begin() + 20);
    expected.insert(expected.end(), m1.host.begin() + 24, m1.host.end());
    EXPECT_EQ(std::vector<uint8_t>(moved.begin(), moved.end() - 4), expected);

    // Map2f: target, u1, u2, u order, v1, v2, v order, u x v x 4 floats.
    Command m2;
    m2.put<uint32_t>(GL_MAP2_COLOR_4).put<float>(0).put<float>(1).put<int32_t>(2);
    m2.put<float>(0).put<float>(1).put<int32_t>(3);
    for (int i = 0; i < 2 * 3 * 4; i++)
        m2.put<float>(i * 0.5f);
    EXPECT_EQ(RunTwin(__glXDispSwap_Map2f, m2, 0), m2.host);

    // An unknown target has no components: only the fixed fields swap.
    Command m3;
    m3.put<uint32_t>(0x1234).put<float>(0).put<float>(1).put<int32_t>(2);
    m3.bytes({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(RunTwin(__glXDispSwap_Map1f, m3, 0), m3.host);
}

TEST(HandSwap, SeparableFilterSwapsItsFieldsButNotThePixels)
{
    Command c;
    c.bytes({1, 0, 0, 0});
    c.put<int32_t>(0).put<int32_t>(0).put<int32_t>(0).put<int32_t>(1);
    c.put<uint32_t>(GL_SEPARABLE_2D).put<uint32_t>(GL_RGB).put<int32_t>(2).put<int32_t>(3);
    c.put<uint32_t>(GL_LUMINANCE).put<uint32_t>(GL_UNSIGNED_SHORT);
    c.bytes({0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0, 0});
    EXPECT_EQ(RunTwin(__glXDispSwap_SeparableFilter2D, c, 0), c.host);
}

} // namespace
