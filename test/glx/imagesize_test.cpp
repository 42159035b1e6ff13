// The image-size rule and the size rules of the hand-written rendering
// commands, at their limits.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "byteorder.h"
#include "misc.h"
#include "singlesize.h"

namespace {

struct ImageCase {
    const char *what;
    GLenum format, type, target;
    GLsizei w, h, d;
    GLint imageHeight, rowLength, skipImages, skipRows, alignment;
    int expected;
};

constexpr GLenum kShort565 = 0x8363; // GL_UNSIGNED_SHORT_5_6_5
constexpr GLenum kProxy2D = 0x8064;

const ImageCase kImageCases[] = {
    {"empty width", GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, 4, 1, 0, 0, 0, 0, 4, 0},
    {"empty before negative", GL_RGBA, GL_UNSIGNED_BYTE, 0, 0, -1, 1, 0, 0, 0, 0, 4, 0},
    {"negative height", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, -1, 1, 0, 0, 0, 0, 4, -1},
    {"negative depth", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, -1, 0, 0, 0, 0, 4, -1},
    {"bitmap of rgba", GL_RGBA, GL_BITMAP, 0, 8, 8, 1, 0, 0, 0, 0, 4, -1},
    {"bitmap of rgba beats proxy", GL_RGBA, GL_BITMAP, kProxy2D, 8, 8, 1, 0, 0, 0, 0, 4, -1},
    {"stipple", GL_COLOR_INDEX, GL_BITMAP, 0, 32, 32, 1, 0, 0, 0, 0, 4, 128},
    {"bitmap rounds bits then alignment", GL_COLOR_INDEX, GL_BITMAP, 0, 9, 3, 1, 0, 0, 0, 0, 1, 6},
    {"bitmap to alignment 8", GL_STENCIL_INDEX, GL_BITMAP, 0, 9, 3, 1, 0, 0, 0, 0, 8, 24},
    {"bitmap counts depth and skipped images", GL_COLOR_INDEX, GL_BITMAP, 0, 8, 3, 5, 0, 0, 9, 2,
     1, 70},
    {"bitmap 8x8x64", GL_COLOR_INDEX, GL_BITMAP, 0, 8, 8, 64, 0, 0, 0, 0, 1, 512},
    {"bitmap image height over height", GL_COLOR_INDEX, GL_BITMAP, 0, 8, 8, 1, 16, 0, 2, 0, 1,
     48},
    {"bitmap image height under height", GL_COLOR_INDEX, GL_BITMAP, 0, 8, 8, 2, 4, 0, 0, 0, 1,
     16},
    {"bitmap skipped images past the range", GL_COLOR_INDEX, GL_BITMAP, 0, 8, 8, 1, 100000, 0,
     30000, 0, 1, -1},
    {"bitmap texture", GL_COLOR_INDEX, GL_BITMAP, GL_TEXTURE_3D, 8, 8, 1, 0, 0, 0, 0, 1, -1},
    {"colour-index texture", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_TEXTURE_2D, 8, 8, 1, 0, 0, 0, 0,
     1, -1},
    {"colour-index drawing", GL_COLOR_INDEX, GL_UNSIGNED_BYTE, 0, 8, 8, 1, 0, 0, 0, 0, 1, 64},
    {"proxy target", GL_RGBA, GL_UNSIGNED_BYTE, kProxy2D, 64, 64, 1, 0, 0, 0, 0, 4, 0},
    {"proxy before bad format", 0x1234, GL_UNSIGNED_BYTE, 0x851B, 64, 64, 1, 0, 0, 0, 0, 4, 0},
    {"negative row length", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, -1, 0, 0, 4, -1},
    {"negative image height", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, -1, 0, 0, 0, 4, -1},
    {"negative skip images", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, -1, 0, 4, -1},
    {"negative skip rows", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, 0, -1, 4, -1},
    {"alignment 3", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, 0, 0, 3, -1},
    {"alignment 16", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, 0, 0, 16, -1},
    {"alignment 0", GL_RGBA, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, 0, 0, 0, -1},
    {"rgb rows padded to 4", GL_RGB, GL_UNSIGNED_BYTE, 0, 3, 2, 1, 0, 0, 0, 0, 4, 24},
    {"rgb rows unpadded", GL_RGB, GL_UNSIGNED_BYTE, 0, 3, 2, 1, 0, 0, 0, 0, 1, 18},
    {"row length replaces width", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 3, 2, 1, 0, 10, 0, 0, 1, 20},
    // The GL reads w pixels of the last row whatever the row length.
    {"row length below width", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 3, 2, 1, 0, 2, 0, 0, 1, 6},
    {"bitmap row length below width", GL_COLOR_INDEX, GL_BITMAP, 0, 16, 2, 1, 0, 1, 0, 0, 1, 4},
    // Nor h rows of the last image whatever the image height.
    {"image height below height", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 2, 3, 2, 1, 0, 0, 0, 1, 12},
    {"depth, image height, skips", GL_RGBA, GL_UNSIGNED_BYTE, 0, 2, 2, 3, 4, 0, 2, 1, 4, 200},
    {"shorts", GL_LUMINANCE_ALPHA, GL_SHORT, 0, 3, 1, 1, 0, 0, 0, 0, 1, 12},
    {"floats", GL_RGBA, GL_FLOAT, 0, 3, 1, 1, 0, 0, 0, 0, 8, 48},
    {"bgra", GL_BGRA, GL_UNSIGNED_INT, 0, 1, 1, 1, 0, 0, 0, 0, 1, 16},
    {"packed 565", GL_RGB, kShort565, 0, 3, 2, 1, 0, 0, 0, 0, 4, 16},
    {"packed 8888 ignores elements", GL_BGRA, 0x8367, 0, 3, 1, 1, 0, 0, 0, 0, 1, 12},
    {"packed 332", GL_RGB, 0x8032, 0, 3, 1, 1, 0, 0, 0, 0, 1, 3},
    {"depth stencil", 0x84F9, 0x84FA, 0, 2, 2, 1, 0, 0, 0, 0, 1, 16},
    {"unknown format", 0x1234, GL_UNSIGNED_BYTE, 0, 4, 4, 1, 0, 0, 0, 0, 4, -1},
    {"unknown type", GL_RGBA, 0x1234, 0, 4, 4, 1, 0, 0, 0, 0, 4, -1},
    {"half float is not a pixel type", GL_RGBA, 0x140B, 0, 4, 4, 1, 0, 0, 0, 0, 4, -1},
    {"double is not a pixel type", GL_RGBA, GL_DOUBLE, 0, 4, 4, 1, 0, 0, 0, 0, 4, -1},
    // Overflow of the signed 32-bit range, last valid and first invalid.
    {"row at the limit", GL_RGBA, GL_FLOAT, 0, (1 << 27) - 1, 1, 1, 0, 0, 0, 0, 1, INT32_MAX - 15},
    {"row past the limit", GL_RGBA, GL_FLOAT, 0, 1 << 27, 1, 1, 0, 0, 0, 0, 1, -1},
    {"alignment pushes the row past", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, INT32_MAX, 1, 1, 0, 0, 0, 0,
     8, -1},
    {"rows at the limit", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1, INT32_MAX, 1, 0, 0, 0, 0, 1,
     INT32_MAX},
    {"skip rows past the limit", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1, INT32_MAX, 1, 0, 0, 0, 1, 1,
     -1},
    {"rows times row bytes past", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 2, 1 << 30, 1, 0, 0, 0, 0, 1,
     -1},
    {"images at the limit", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1, 1, INT32_MAX, 0, 0, 0, 0, 1,
     INT32_MAX},
    {"skip images past the limit", GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1, 1, INT32_MAX, 0, 0, 1, 0, 1,
     -1},
    {"all factors large", GL_RGBA, GL_FLOAT, 0, 1 << 20, 1 << 20, 1 << 20, 0, 0, 0, 0, 1, -1},
    {"bitmap at the limit", GL_COLOR_INDEX, GL_BITMAP, 0, INT32_MAX, 7, 1, 0, 0, 0, 0, 1,
     7 << 28},
    {"bitmap past the limit", GL_COLOR_INDEX, GL_BITMAP, 0, INT32_MAX, 8, 1, 0, 0, 0, 0, 1, -1},
};

TEST(ImageSize, Rules)
{
    for (const ImageCase &c : kImageCases)
        EXPECT_EQ(__glXImageSize(c.format, c.type, c.target, c.w, c.h, c.d, c.imageHeight,
                                 c.rowLength, c.skipImages, c.skipRows, c.alignment),
                  c.expected)
            << c.what;
}

// Rendering commands count a row with the pixels skipped at its start, which
// the GL is handed as they came: the last row is read from its skip on.
TEST(ImageSize, RowLengthCountsTheSkippedPixels)
{
    struct {
        GLint rowLength;
        GLsizei w;
        GLint skipPixels, expected;
    } const cases[] = {
        {0, 8, 0, 8},      {0, 8, 3, 11},     {10, 8, 2, 10},   {10, 8, 3, 11},
        {-1, 8, 0, -1},    {0, 8, -1, -1},    {0, INT32_MAX, 0, INT32_MAX},
        {0, INT32_MAX - 1, 1, INT32_MAX},     {0, INT32_MAX, 1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(__glXRowLengthWithSkip(c.rowLength, c.w, c.skipPixels), c.expected)
            << c.rowLength << " " << c.w << " " << c.skipPixels;
    // Ten rows of 8 bytes skipping 3 pixels need the last row's 3 extra bytes.
    EXPECT_EQ(__glXImageSize(GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 8, 10, 1, 0,
                             __glXRowLengthWithSkip(0, 8, 3), 0, 0, 1),
              110);
}

TEST(ImageSize, TypeSizesAndReadbackSizes)
{
    const std::pair<GLenum, int> types[] = {
        {GL_BYTE, 1},  {GL_UNSIGNED_BYTE, 1}, {GL_SHORT, 2}, {GL_UNSIGNED_SHORT, 2},
        {GL_INT, 4},   {GL_UNSIGNED_INT, 4},  {GL_FLOAT, 4}, {GL_2_BYTES, -1},
        {GL_3_BYTES, -1}, {GL_4_BYTES, -1},   {GL_DOUBLE, 8}, {GL_BITMAP, -1}};
    for (auto [type, size] : types)
        EXPECT_EQ(__glXTypeSize(type), size) << std::hex << type;

    // ReadPixels packs rows to 4 bytes and has no target.
    EXPECT_EQ(__glReadPixels_size(GL_RGB, GL_UNSIGNED_BYTE, 3, 2), 24);
    EXPECT_EQ(__glReadPixels_size(GL_RGB, 0x1234, 3, 2), -1);
    EXPECT_EQ(__glGetTexImage_size(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 2, 3, 4), 96);
    EXPECT_EQ(__glGetTexImage_size(kProxy2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 2, 3, 1), 0);
}

// A command's parameters as 32-bit words, in the host's order or swapped.
struct Params {
    std::vector<uint32_t> words;
    Params &w(uint32_t v) { words.push_back(v); return *this; }
    Params &d(double v)
    {
        uint32_t h[2];
        std::memcpy(h, &v, 8);
        return w(h[0]).w(h[1]);
    }
    std::vector<uint32_t> swapped() const
    {
        std::vector<uint32_t> s;
        for (uint32_t v : words)
            s.push_back(ByteSwap32(v));
        return s;
    }
    const GLbyte *pc() const { return reinterpret_cast<const GLbyte *>(words.data()); }
    int bytes() const { return int(words.size() * 4); }
};

// The size function gives the same answer for the host's order and the swapped one.
int BothOrders(int (*fn)(const GLbyte *, Bool, int), const Params &p, int reqlen)
{
    std::vector<uint32_t> s = p.swapped();
    int host = fn(p.pc(), FALSE, reqlen);
    int other = fn(reinterpret_cast<const GLbyte *>(s.data()), TRUE, reqlen);
    EXPECT_EQ(host, other);
    return host;
}

TEST(ImageSize, Maps)
{
    auto map1f = [](GLenum target, int order) {
        return BothOrders(__glXMap1fReqSize, Params().w(target).w(0).w(0).w(order), 16);
    };
    auto map1d = [](GLenum target, int order) {
        return BothOrders(__glXMap1dReqSize, Params().d(0).d(1).w(target).w(order), 24);
    };
    auto map2f = [](GLenum target, int u, int v) {
        return BothOrders(__glXMap2fReqSize,
                          Params().w(target).w(0).w(0).w(u).w(0).w(0).w(v), 28);
    };
    auto map2d = [](GLenum target, int u, int v) {
        return BothOrders(__glXMap2dReqSize,
                          Params().d(0).d(1).d(0).d(1).w(target).w(u).w(v), 44);
    };
    EXPECT_EQ(map1f(GL_MAP1_VERTEX_3, 4), 48);
    EXPECT_EQ(map1f(GL_MAP1_INDEX, 1), 4);
    EXPECT_EQ(map1f(GL_MAP1_VERTEX_3, 0), -1);
    EXPECT_EQ(map1f(0x1234, 4), 0);
    EXPECT_EQ(map1d(GL_MAP1_VERTEX_4, 3), 96);
    EXPECT_EQ(map1d(GL_MAP1_TEXTURE_COORD_2, -1), -1);
    // order x 4 x 8 at the 32-bit limit.
    EXPECT_EQ(map1d(GL_MAP1_COLOR_4, (1 << 26) - 1), INT32_MAX - 31);
    EXPECT_EQ(map1d(GL_MAP1_COLOR_4, 1 << 26), -1);

    EXPECT_EQ(map2f(GL_MAP2_VERTEX_3, 2, 3), 72);
    EXPECT_EQ(map2f(GL_MAP2_VERTEX_3, 0, 3), -1);
    EXPECT_EQ(map2f(GL_MAP2_VERTEX_3, 3, 0), -1);
    EXPECT_EQ(map2f(GL_MAP1_COLOR_4, 2, 2), 0); // a 1D target in a 2D map
    EXPECT_EQ(map1f(GL_MAP2_COLOR_4, 2), 0);
    EXPECT_EQ(map2d(GL_MAP2_NORMAL, 2, 2), 96);
    EXPECT_EQ(map2f(GL_MAP2_INDEX, 1, 536870911), INT32_MAX - 3);
    EXPECT_EQ(map2f(GL_MAP2_INDEX, 1, 536870912), -1);
    EXPECT_EQ(map2d(GL_MAP2_COLOR_4, 1 << 16, 1 << 16), -1); // the count itself overflows

    EXPECT_EQ(Map2Size(3, 2, 5), 30);
    EXPECT_EQ(Map2Size(0, 2, 5), 0);
    EXPECT_EQ(Map2Size(-1, 2, 5), -1);
    EXPECT_EQ(Map2Size(0, 0, 5), -1);
}

// A DrawArrays command: vertex count, primitive, then the component records.
Params DrawArrays(int vertices, std::initializer_list<std::array<uint32_t, 3>> records)
{
    Params p;
    p.w(vertices).w(uint32_t(records.size())).w(GL_TRIANGLES);
    for (const auto &r : records)
        p.w(r[0]).w(r[1]).w(r[2]);
    return p;
}

TEST(ImageSize, DrawArrays)
{
    auto size = [](const Params &p) { return BothOrders(__glXDrawArraysReqSize, p, p.bytes()); };
    // 3 float coordinates and 3 bytes of colour (padded to 4) per vertex.
    EXPECT_EQ(size(DrawArrays(3, {{GL_FLOAT, 3, GL_VERTEX_ARRAY},
                                  {GL_UNSIGNED_BYTE, 3, GL_COLOR_ARRAY}})),
              24 + 3 * 16);
    EXPECT_EQ(size(DrawArrays(0, {{GL_FLOAT, 3, GL_VERTEX_ARRAY}})), 12);
    EXPECT_EQ(size(DrawArrays(3, {})), 0);
    EXPECT_EQ(size(DrawArrays(-1, {{GL_FLOAT, 3, GL_VERTEX_ARRAY}})), -1);
    EXPECT_EQ(size(DrawArrays(2, {{GL_DOUBLE, 4, GL_TEXTURE_COORD_ARRAY}})), 12 + 64);

    struct Rec {
        GLenum type;
        int count;
        GLenum kind;
        bool ok;
    } records[] = {
        {GL_UNSIGNED_BYTE, 2, GL_EDGE_FLAG_ARRAY, true},
        {GL_INT, 2, GL_EDGE_FLAG_ARRAY, false},
        {GL_INT, 1, GL_EDGE_FLAG_ARRAY, true},
        {GL_FLOAT, 3, GL_NORMAL_ARRAY, true},
        {GL_FLOAT, 2, GL_NORMAL_ARRAY, false},
        {GL_FLOAT, 4, GL_SECONDARY_COLOR_ARRAY, false},
        {GL_FLOAT, 1, GL_INDEX_ARRAY, true},
        {GL_FLOAT, 2, GL_FOG_COORD_ARRAY, false},
        {GL_FLOAT, 1, GL_FOG_COORD_ARRAY, true},
        {GL_2_BYTES, 2, GL_VERTEX_ARRAY, false},
        {GL_4_BYTES, 1, GL_VERTEX_ARRAY, false},
        {0x1399, 2, GL_VERTEX_ARRAY, false},
        {GL_FLOAT, -1, GL_VERTEX_ARRAY, false},
        {GL_FLOAT, 2, 0x8080, false},
    };
    for (const Rec &r : records) {
        Params p = DrawArrays(1, {{r.type, uint32_t(r.count), r.kind}});
        int got = size(p);
        if (r.ok)
            EXPECT_GE(got, 12) << std::hex << r.kind << " " << r.type << " " << r.count;
        else
            EXPECT_EQ(got, -1) << std::hex << r.kind << " " << r.type << " " << r.count;
    }

    // The records must lie inside the request: all of them, not one byte less.
    Params two = DrawArrays(0, {{GL_FLOAT, 3, GL_VERTEX_ARRAY}, {GL_FLOAT, 3, GL_NORMAL_ARRAY}});
    EXPECT_EQ(BothOrders(__glXDrawArraysReqSize, two, 36), 24);
    EXPECT_EQ(BothOrders(__glXDrawArraysReqSize, two, 35), -1);
    Params many = Params().w(0).w(0x7FFFFFFF).w(GL_POINTS);
    EXPECT_EQ(BothOrders(__glXDrawArraysReqSize, many, many.bytes()), -1);
    Params negative = Params().w(0).w(0xFFFFFFFF).w(GL_POINTS);
    EXPECT_EQ(BothOrders(__glXDrawArraysReqSize, negative, negative.bytes()), -1);

    // Vertex count x vertex size at the 32-bit limit (12 bytes of records first).
    Params big = DrawArrays(0, {{GL_UNSIGNED_BYTE, 4, GL_COLOR_ARRAY}});
    big.words[0] = (INT32_MAX - 12) / 4;
    EXPECT_EQ(size(big), 12 + (INT32_MAX - 12) / 4 * 4);
    big.words[0] += 1;
    EXPECT_EQ(size(big), -1);
}

TEST(ImageSize, SeparableFilter2D)
{
    // Pixel-store block, target, internal format, width, height, format, type.
    auto filter = [](int width, int height, GLenum format, GLenum type, int rowLength,
                     int alignment) {
        Params p;
        p.w(0).w(rowLength).w(0).w(0).w(alignment);
        p.w(GL_SEPARABLE_2D).w(GL_RGB).w(width).w(height).w(format).w(type);
        return BothOrders(__glXSeparableFilter2DReqSize, p, p.bytes());
    };
    EXPECT_EQ(filter(3, 5, GL_RGB, GL_UNSIGNED_BYTE, 0, 4), 12 + 16);
    // The row filter is padded to 4 before the column filter, whatever the alignment.
    EXPECT_EQ(filter(3, 5, GL_RGB, GL_UNSIGNED_BYTE, 0, 1), 12 + 15);
    EXPECT_EQ(filter(3, 5, GL_RGB, GL_UNSIGNED_BYTE, 8, 1), 24 + 24);
    EXPECT_EQ(filter(0, 5, GL_RGB, GL_UNSIGNED_BYTE, 0, 1), 15);
    EXPECT_EQ(filter(-1, 5, GL_RGB, GL_UNSIGNED_BYTE, 0, 1), -1);
    EXPECT_EQ(filter(3, 5, 0x1234, GL_UNSIGNED_BYTE, 0, 1), -1);
    EXPECT_EQ(filter(3, 5, GL_RGB, GL_UNSIGNED_BYTE, 0, 5), -1);
    // Each image fits; their sum does not.
    EXPECT_EQ(filter(1 << 30, 1 << 30, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1), -1);
    EXPECT_EQ(filter(1 << 30, (1 << 30) - 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 1),
              INT32_MAX - 3);
}

} // namespace
