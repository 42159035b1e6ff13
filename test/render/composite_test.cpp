// Compositing through the entry points and the pixman back end, checked
// pixel by pixel against each operator's formula computed here: the
// Porter-Duff, disjoint, conjoint and blend operators onto four
// destination formats, with and without a mask, with component alpha, a
// clip and the repeat modes; transforms and filters; gradients.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "render_fixture.h"
// After the test headers: the damage layer's record.
#include "miext/damage/damagestr.h"

namespace tarn::test {
namespace {

struct Px {
    double a, r, g, b;  // premultiplied, 0..1
};

// ---- pixel encoding ---------------------------------------------------------------------------

Px Decode(CARD32 format, uint32_t v)
{
    switch (format) {
    case PICT_a8r8g8b8:
        return {(v >> 24) / 255.0, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0,
                (v & 0xff) / 255.0};
    case PICT_x8r8g8b8:
        return {1, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
    case PICT_r5g6b5:
        return {1, ((v >> 11) & 0x1f) / 31.0, ((v >> 5) & 0x3f) / 63.0, (v & 0x1f) / 31.0};
    case PICT_a8:
        return {(v & 0xff) / 255.0, 0, 0, 0};
    default:
        return {};
    }
}

uint32_t Encode(CARD32 format, Px p)
{
    auto q = [](double v, int bits) {
        double c = std::clamp(v, 0.0, 1.0);
        return (uint32_t)std::lround(c * ((1 << bits) - 1));
    };
    switch (format) {
    case PICT_a8r8g8b8:
        return q(p.a, 8) << 24 | q(p.r, 8) << 16 | q(p.g, 8) << 8 | q(p.b, 8);
    case PICT_x8r8g8b8:
        return q(p.r, 8) << 16 | q(p.g, 8) << 8 | q(p.b, 8);
    case PICT_r5g6b5:
        return q(p.r, 5) << 11 | q(p.g, 6) << 5 | q(p.b, 5);
    case PICT_a8:
        return q(p.a, 8);
    default:
        return 0;
    }
}

// Channel widths of a format (alpha, red, green, blue).
std::array<int, 4> Widths(CARD32 format)
{
    return {PICT_FORMAT_A(format), PICT_FORMAT_R(format), PICT_FORMAT_G(format),
            PICT_FORMAT_B(format)};
}

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08x", v);
    return buf;
}

// Each channel of two pixels of the format within one unit of its precision.
::testing::AssertionResult Near(CARD32 format, uint32_t got, uint32_t want)
{
    auto w = Widths(format);
    int shift[4] = {PICT_FORMAT_R(format) + PICT_FORMAT_G(format) + PICT_FORMAT_B(format),
                    PICT_FORMAT_G(format) + PICT_FORMAT_B(format), PICT_FORMAT_B(format), 0};
    for (int c = 0; c < 4; c++) {
        if (!w[c])
            continue;
        int mask = (1 << w[c]) - 1;
        int g = (int)(got >> shift[c]) & mask, e = (int)(want >> shift[c]) & mask;
        if (std::abs(g - e) > 1)
            return ::testing::AssertionFailure()
                   << "got " << Hex(got) << " want " << Hex(want) << " (channel " << c << ")";
    }
    return ::testing::AssertionSuccess();
}

// ---- operator formulas --------------------------------------------------------------------------

constexpr double inf = std::numeric_limits<double>::infinity();
double Div(double x, double a) { return a == 0 ? inf : x / a; }
double Min1(double v) { return std::min(1.0, v); }
double Max0(double v) { return std::max(0.0, v); }

// The source and destination factors of an operator for source alpha sa
// (per channel with component alpha) and destination alpha da.
using Factors = std::function<std::pair<double, double>(double sa, double da)>;

Factors PorterDuff(int op)
{
    switch (op & 0xf) {
    case 0:
        return [](double, double) { return std::pair(0.0, 0.0); };
    case 1:
        return [](double, double) { return std::pair(1.0, 0.0); };
    case 2:
        return [](double, double) { return std::pair(0.0, 1.0); };
    default:
        break;
    }
    int kind = op & 0xf0;
    int base = op & 0xf;
    if (kind == 0) {
        switch (base) {
        case PictOpOver:
            return [](double sa, double) { return std::pair(1.0, 1 - sa); };
        case PictOpOverReverse:
            return [](double, double da) { return std::pair(1 - da, 1.0); };
        case PictOpIn:
            return [](double, double da) { return std::pair(da, 0.0); };
        case PictOpInReverse:
            return [](double sa, double) { return std::pair(0.0, sa); };
        case PictOpOut:
            return [](double, double da) { return std::pair(1 - da, 0.0); };
        case PictOpOutReverse:
            return [](double sa, double) { return std::pair(0.0, 1 - sa); };
        case PictOpAtop:
            return [](double sa, double da) { return std::pair(da, 1 - sa); };
        case PictOpAtopReverse:
            return [](double sa, double da) { return std::pair(1 - da, sa); };
        case PictOpXor:
            return [](double sa, double da) { return std::pair(1 - da, 1 - sa); };
        case PictOpAdd:
            return [](double, double) { return std::pair(1.0, 1.0); };
        case PictOpSaturate:
            return [](double sa, double da) { return std::pair(Min1(Div(1 - da, sa)), 1.0); };
        }
    }
    // Disjoint (0x10) and conjoint (0x20): the parts of each side.
    bool dis = kind == 0x10;
    auto out = [dis](double a, double b) {  // the part of a not covered by b
        return dis ? Min1(Div(1 - b, a)) : Max0(1 - Div(b, a));
    };
    auto in = [dis](double a, double b) {  // the part of a covered by b
        return dis ? Max0(1 - Div(1 - b, a)) : Min1(Div(b, a));
    };
    switch (base) {
    case 3:
        return [=](double sa, double da) { return std::pair(1.0, out(da, sa)); };
    case 4:
        return [=](double sa, double da) { return std::pair(out(sa, da), 1.0); };
    case 5:
        return [=](double sa, double da) { return std::pair(in(sa, da), 0.0); };
    case 6:
        return [=](double sa, double da) { return std::pair(0.0, in(da, sa)); };
    case 7:
        return [=](double sa, double da) { return std::pair(out(sa, da), 0.0); };
    case 8:
        return [=](double sa, double da) { return std::pair(0.0, out(da, sa)); };
    case 9:
        return [=](double sa, double da) { return std::pair(in(sa, da), out(da, sa)); };
    case 10:
        return [=](double sa, double da) { return std::pair(out(sa, da), in(da, sa)); };
    case 11:
        return [=](double sa, double da) { return std::pair(out(sa, da), out(da, sa)); };
    default:
        return nullptr;
    }
}

// Separable blend functions of unpremultiplied source s and destination d.
double Blend(int op, double s, double d)
{
    switch (op) {
    case PictOpMultiply:
        return s * d;
    case PictOpScreen:
        return s + d - s * d;
    case PictOpOverlay:
        return d <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case PictOpDarken:
        return std::min(s, d);
    case PictOpLighten:
        return std::max(s, d);
    case PictOpColorDodge:
        return d == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, d / (1 - s));
    case PictOpColorBurn:
        return d >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - d) / s);
    case PictOpHardLight:
        return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case PictOpSoftLight: {
        if (s <= 0.5)
            return d - (1 - 2 * s) * d * (1 - d);
        double dd = d <= 0.25 ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
        return d + (2 * s - 1) * (dd - d);
    }
    case PictOpDifference:
        return std::abs(s - d);
    case PictOpExclusion:
        return s + d - 2 * s * d;
    default:
        return 0;
    }
}

// The non-separable blend functions on unpremultiplied colours.
struct Rgb {
    double r, g, b;
};
double Lum(Rgb c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
Rgb ClipColor(Rgb c)
{
    double l = Lum(c);
    double n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    auto f = [&](double v) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {f(c.r), f(c.g), f(c.b)};
}
Rgb SetLum(Rgb c, double l)
{
    double d = l - Lum(c);
    return ClipColor({c.r + d, c.g + d, c.b + d});
}
double Sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb SetSat(Rgb c, double s)
{
    double *v[3] = {&c.r, &c.g, &c.b};
    std::sort(v, v + 3, [](double *a, double *b) { return *a < *b; });
    if (*v[2] > *v[0]) {
        *v[1] = (*v[1] - *v[0]) * s / (*v[2] - *v[0]);
        *v[2] = s;
    } else {
        *v[1] = *v[2] = 0;
    }
    *v[0] = 0;
    return c;
}
Rgb BlendHsl(int op, Rgb s, Rgb d)
{
    switch (op) {
    case PictOpHSLHue:
        return SetLum(SetSat(s, Sat(d)), Lum(d));
    case PictOpHSLSaturation:
        return SetLum(SetSat(d, Sat(s)), Lum(d));
    case PictOpHSLColor:
        return SetLum(s, Lum(d));
    default:
        return SetLum(d, Lum(s));
    }
}

// The operator on one pixel; m is the mask (all 1 without one), ca with
// component alpha.
Px Apply(int op, Px s, Px m, bool ca, Px d)
{
    if (op >= PictOpHSLHue) {
        Px src = {s.a * m.a, s.r * m.a, s.g * m.a, s.b * m.a};
        auto un = [](Px p) { return p.a ? Rgb{p.r / p.a, p.g / p.a, p.b / p.a} : Rgb{0, 0, 0}; };
        Rgb b = BlendHsl(op, un(src), un(d));
        auto ch = [&](double sc, double dc, double bc) {
            return sc * (1 - d.a) + dc * (1 - src.a) + src.a * d.a * bc;
        };
        return {src.a + d.a - src.a * d.a, ch(src.r, d.r, b.r), ch(src.g, d.g, b.g),
                ch(src.b, d.b, b.b)};
    }
    if (op >= PictOpMultiply) {
        Px src = {s.a * m.a, s.r * m.a, s.g * m.a, s.b * m.a};
        auto ch = [&](double sc, double dc) {
            double su = src.a ? sc / src.a : 0, du = d.a ? dc / d.a : 0;
            return sc * (1 - d.a) + dc * (1 - src.a) + src.a * d.a * Blend(op, su, du);
        };
        return {src.a + d.a - src.a * d.a, ch(src.r, d.r), ch(src.g, d.g), ch(src.b, d.b)};
    }
    Factors f = PorterDuff(op);
    auto ch = [&](double sc, double mc, double dc) {
        double msa = ca ? s.a * mc : s.a * m.a;
        double v = ca ? sc * mc : sc * m.a;
        auto [fa, fb] = f(msa, d.a);
        return std::min(1.0, v * fa + dc * fb);
    };
    return {ch(s.a, m.a, d.a), ch(s.r, m.r, d.r), ch(s.g, m.g, d.g), ch(s.b, m.b, d.b)};
}

// ---- samples ---------------------------------------------------------------------------------------

// Premultiplied a8r8g8b8 sources (one per column) and destinations (one per row).
constexpr uint32_t srcSamples[] = {0x80402060, 0xffff0080, 0x00000000, 0x40104000, 0xc0c0c0c0};
constexpr uint32_t dstSamples[] = {0xc0309010, 0xff2040ff, 0x00000000, 0x60600030};
constexpr uint32_t maskSamples[] = {0x80, 0xff, 0x40, 0x00, 0xc0};
constexpr uint32_t caSamples[] = {0x80ff4000, 0xff808080, 0x40c02010, 0x00ffffff, 0xc0406080};
constexpr int NS = 5, ND = 4;

std::vector<int> AllOperators()
{
    std::vector<int> ops;
    for (int op = PictOpClear; op <= PictOpSaturate; op++)
        ops.push_back(op);
    for (int op = PictOpDisjointClear; op <= PictOpDisjointXor; op++)
        ops.push_back(op);
    for (int op = PictOpConjointClear; op <= PictOpConjointXor; op++)
        ops.push_back(op);
    for (int op = PictOpMultiply; op <= PictOpHSLLuminosity; op++)
        ops.push_back(op);
    return ops;
}

class CompositeTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24);
    }

    // A destination of the format with dstSamples in its rows.
    PicturePtr Destination(CARD32 format)
    {
        PicturePtr d = Picture(format, NS, ND);
        for (int y = 0; y < ND; y++)
            for (int x = 0; x < NS; x++)
                Put(d, x, y, Encode(format, Decode(PICT_a8r8g8b8, dstSamples[y])));
        return d;
    }

    enum class MaskKind {
        Plain,
        Alpha,
        Component
    };

    void CheckOperators(CARD32 format, MaskKind maskKind)
    {
        PicturePtr src = Picture(PICT_a8r8g8b8, NS, ND);
        for (int y = 0; y < ND; y++)
            for (int x = 0; x < NS; x++)
                Put(src, x, y, srcSamples[x]);
        PicturePtr mask = nullptr;
        if (maskKind == MaskKind::Alpha) {
            mask = Picture(PICT_a8, NS, ND);
            for (int y = 0; y < ND; y++)
                for (int x = 0; x < NS; x++)
                    Put(mask, x, y, maskSamples[x]);
        } else if (maskKind == MaskKind::Component) {
            mask = Picture(PICT_a8r8g8b8, NS, ND, CPComponentAlpha, {xTrue});
            for (int y = 0; y < ND; y++)
                for (int x = 0; x < NS; x++)
                    Put(mask, x, y, caSamples[x]);
        }
        PicturePtr ref = Destination(format);
        for (int op : AllOperators()) {
            // Blend operators with component alpha, and the non-separable
            // ones through a mask, are left to pixman's own tests.
            if ((op >= PictOpMultiply && maskKind == MaskKind::Component) ||
                (op >= PictOpHSLHue && maskKind != MaskKind::Plain))
                continue;
            PicturePtr dst = Destination(format);
            CompositePicture((CARD8)op, src, mask, dst, 0, 0, 0, 0, 0, 0, NS, ND);
            for (int y = 0; y < ND; y++)
                for (int x = 0; x < NS; x++) {
                    Px s = Decode(PICT_a8r8g8b8, srcSamples[x]);
                    Px m = {1, 1, 1, 1};
                    if (maskKind == MaskKind::Alpha)
                        m = {maskSamples[x] / 255.0, 0, 0, 0};
                    else if (maskKind == MaskKind::Component)
                        m = Decode(PICT_a8r8g8b8, caSamples[x]);
                    Px d = Decode(format, Get(ref, x, y));
                    uint32_t want =
                        Encode(format, Apply(op, s, m, maskKind == MaskKind::Component, d));
                    EXPECT_TRUE(Near(format, Get(dst, x, y), want))
                        << "op 0x" << std::hex << op << " format 0x" << format << std::dec << " at "
                        << x << "," << y;
                }
            FreePicture(dst, 0);
        }
        FreePicture(ref, 0);
        if (mask)
            FreePicture(mask, 0);
        FreePicture(src, 0);
    }
};

TEST_F(CompositeTest, OperatorsMatchTheirFormulas)
{
    for (CARD32 format : {PICT_a8r8g8b8, PICT_x8r8g8b8, PICT_r5g6b5, PICT_a8})
        CheckOperators(format, MaskKind::Plain);
}

TEST_F(CompositeTest, OperatorsThroughAMaskMatchTheirFormulas)
{
    for (CARD32 format : {PICT_a8r8g8b8, PICT_x8r8g8b8, PICT_r5g6b5, PICT_a8})
        CheckOperators(format, MaskKind::Alpha);
}

TEST_F(CompositeTest, ComponentAlphaMatchesTheFormulas)
{
    for (CARD32 format : {PICT_a8r8g8b8, PICT_x8r8g8b8, PICT_r5g6b5})
        CheckOperators(format, MaskKind::Component);
}

TEST_F(CompositeTest, ClipLimitsTheChangedPixels)
{
    PicturePtr dst = Picture(PICT_a8r8g8b8, 6, 6);
    Fill(dst, 0x11223344);
    xRectangle rects[] = {{1, 1, 2, 2}, {4, 0, 1, 1}};
    ASSERT_EQ(SetPictureClipRects(dst, 1, 2, 2, rects), Success);
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    int error;
    PicturePtr solid = CreateSolidPicture(0, &red, &error);
    CompositePicture(PictOpSrc, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, 6, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) {
            // The clip's rectangles moved by its origin (1, 2).
            bool in = (x >= 2 && x < 4 && y >= 3 && y < 5) || (x == 5 && y == 2);
            EXPECT_EQ(Get(dst, x, y), in ? 0xffff0000u : 0x11223344u) << x << "," << y;
        }
    FreePicture(solid, 0);
    FreePicture(dst, 0);
}

TEST_F(CompositeTest, RepeatModesExtendTheSource)
{
    struct Case {
        int repeat;
        uint32_t want[6];
    } cases[] = {
        {RepeatNone, {0, 0, 0xff0000ff, 0xff00ff00, 0, 0}},
        {RepeatNormal, {0xff0000ff, 0xff00ff00, 0xff0000ff, 0xff00ff00, 0xff0000ff, 0xff00ff00}},
        {RepeatPad, {0xff0000ff, 0xff0000ff, 0xff0000ff, 0xff00ff00, 0xff00ff00, 0xff00ff00}},
        {RepeatReflect, {0xff00ff00, 0xff0000ff, 0xff0000ff, 0xff00ff00, 0xff00ff00, 0xff0000ff}},
    };
    for (auto &c : cases) {
        PicturePtr src = Picture(PICT_a8r8g8b8, 2, 1, CPRepeat, {(XID)c.repeat});
        Put(src, 0, 0, 0xff0000ff);
        Put(src, 1, 0, 0xff00ff00);
        PicturePtr dst = Picture(PICT_a8r8g8b8, 6, 1);
        // Source x runs from -2 to 3.
        CompositePicture(PictOpSrc, src, nullptr, dst, -2, 0, 0, 0, 0, 0, 6, 1);
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(Get(dst, x, 0), c.want[x]) << "repeat " << c.repeat << " x " << x;
        FreePicture(src, 0);
        FreePicture(dst, 0);
    }
}

// A 4 x 4 source whose pixels all differ, sampled through transforms.
class TransformTest : public CompositeTest {
  protected:
    static uint32_t Pixel(int x, int y)
    {
        return 0xff000000u | (uint32_t)(x * 60) << 16 | (uint32_t)(y * 60) << 8;
    }

    PicturePtr Source(const char *filter)
    {
        PicturePtr src = Picture(PICT_a8r8g8b8, 4, 4, CPRepeat, {RepeatPad});
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                Put(src, x, y, Pixel(x, y));
        EXPECT_EQ(SetPictureFilter(src, filter, (int)strlen(filter), nullptr, 0), Success);
        return src;
    }

    static PictTransform Matrix(std::array<double, 9> m)
    {
        PictTransform t;
        for (int i = 0; i < 9; i++)
            t.matrix[i / 3][i % 3] = (pixman_fixed_t)std::lround(m[(size_t)i] * 65536);
        return t;
    }

    // The source's pixel at a real position, bilinearly or at the nearest
    // centre, with the edges padded.
    static uint32_t Sample(double u, double v, bool bilinear)
    {
        auto at = [](int x, int y) { return Pixel(std::clamp(x, 0, 3), std::clamp(y, 0, 3)); };
        if (!bilinear)
            return at((int)std::floor(u), (int)std::floor(v));
        double fu = u - 0.5, fv = v - 0.5;
        int x0 = (int)std::floor(fu), y0 = (int)std::floor(fv);
        double wx = fu - x0, wy = fv - y0;
        Px out = {0, 0, 0, 0};
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                Px p = Decode(PICT_a8r8g8b8, at(x0 + i, y0 + j));
                double w = (i ? wx : 1 - wx) * (j ? wy : 1 - wy);
                out = {out.a + w * p.a, out.r + w * p.r, out.g + w * p.g, out.b + w * p.b};
            }
        return Encode(PICT_a8r8g8b8, out);
    }
};

TEST_F(TransformTest, IdentityScaleAndRotationUnderBothFilters)
{
    struct Case {
        const char *name;
        std::array<double, 9> m;  // destination centre -> source position
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"scale by 2", {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}},
        {"rotation by 90", {0, 1, 0, -1, 0, 4, 0, 0, 1}},
    };
    for (const char *filter : {"nearest", "bilinear"}) {
        bool bilinear = filter[0] == 'b';
        for (auto &c : cases) {
            PicturePtr src = Source(filter);
            PictTransform t = Matrix(c.m);
            ASSERT_EQ(SetPictureTransform(src, &t), Success);
            PicturePtr dst = Picture(PICT_a8r8g8b8, 8, 8);
            CompositePicture(PictOpSrc, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 8, 8);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) {
                    double cx = x + 0.5, cy = y + 0.5;
                    double u = c.m[0] * cx + c.m[1] * cy + c.m[2];
                    double v = c.m[3] * cx + c.m[4] * cy + c.m[5];
                    // Nearest takes the pixel a hair before an exact edge.
                    if (!bilinear) {
                        u -= 1.0 / 65536;
                        v -= 1.0 / 65536;
                    }
                    EXPECT_TRUE(Near(PICT_a8r8g8b8, Get(dst, x, y), Sample(u, v, bilinear)))
                        << filter << " " << c.name << " at " << x << "," << y;
                }
            FreePicture(dst, 0);
            FreePicture(src, 0);
        }
    }
}

// A matrix without an inverse is kept. One that folds the plane onto the
// diagonal samples the source along it; the zero matrix leaves no point with a
// homogeneous scale and draws nothing.
TEST_F(TransformTest, SingularTransformsAreKept)
{
    const uint32_t background = 0xff123456u;
    struct Case {
        const char *name;
        std::array<double, 9> m;
        bool drawsNothing;
    } cases[] = {
        {"flat", {0.5, 0.5, 0, 0.5, 0.5, 0, 0, 0, 1}, false},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        PicturePtr src = Source("nearest");
        PictTransform t = Matrix(c.m);
        ASSERT_EQ(SetPictureTransform(src, &t), Success);
        ASSERT_NE(src->transform, nullptr);
        EXPECT_EQ(memcmp(src->transform, &t, sizeof t), 0);
        PicturePtr dst = Picture(PICT_a8r8g8b8, 8, 8);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                Put(dst, x, y, background);
        CompositePicture(PictOpSrc, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 8, 8);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                double s = 0.5 * (x + 0.5) + 0.5 * (y + 0.5) - 1.0 / 65536;
                uint32_t want = c.drawsNothing ? background : Sample(s, s, false);
                EXPECT_EQ(Get(dst, x, y), want) << x << "," << y;
            }
        FreePicture(dst, 0);
        FreePicture(src, 0);
    }
}

TEST_F(CompositeTest, LinearGradientPixelsFollowTheStops)
{
    xPointFixed p1 = {0, 0}, p2 = {16 << 16, 0};
    xFixed stops[] = {0, 1 << 16};
    xRenderColor colors[] = {{0, 0, 0, 0xffff}, {0xffff, 0x8000, 0, 0xffff}};
    int error;
    PicturePtr g = CreateLinearGradientPicture(0, &p1, &p2, 2, stops, colors, &error);
    ASSERT_NE(g, nullptr);
    PicturePtr dst = Picture(PICT_a8r8g8b8, 16, 2);
    CompositePicture(PictOpSrc, g, nullptr, dst, 0, 0, 0, 0, 0, 0, 16, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 16; x++) {
            double t = (x + 0.5) / 16;
            Px want = {1, t, t * 0x8000 / 65535.0, 0};
            EXPECT_TRUE(Near(PICT_a8r8g8b8, Get(dst, x, y), Encode(PICT_a8r8g8b8, want)))
                << x << "," << y;
        }
    FreePicture(dst, 0);
    FreePicture(g, 0);
}

// Records what reaches the screen's Composite.
CompositeProcPtr realComposite;
std::vector<int> reachedOps;
void RecordComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                     INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                     CARD16 height)
{
    reachedOps.push_back(op);
    realComposite(op, pSrc, pMask, pDst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

TEST_F(CompositeTest, OperatorsAreReducedBeforeTheRenderer)
{
    PicturePtr opaque = Picture(PICT_x8r8g8b8, 4, 4);
    PicturePtr opaqueRepeat = Picture(PICT_x8r8g8b8, 4, 4, CPRepeat, {RepeatNormal});
    PicturePtr alpha = Picture(PICT_a8r8g8b8, 4, 4);
    PicturePtr mask = Picture(PICT_a8, 4, 4);
    PicturePtr noAlphaDst = Picture(PICT_x8r8g8b8, 4, 4);
    PicturePtr alphaDst = Picture(PICT_a8r8g8b8, 4, 4);
    struct Case {
        int op;
        PicturePtr src, mask, dst;
        int xSrc;
        int reached;  // -1: nothing reaches the renderer
    } cases[] = {
        {PictOpOver, opaque, nullptr, alphaDst, 0, PictOpSrc},
        {PictOpOver, opaque, nullptr, alphaDst, -1, PictOpOver},
        {PictOpOver, opaqueRepeat, nullptr, alphaDst, -1, PictOpSrc},
        {PictOpOver, alpha, nullptr, alphaDst, 0, PictOpOver},
        {PictOpOver, opaque, mask, alphaDst, 0, PictOpOver},
        {PictOpAtop, opaque, nullptr, noAlphaDst, 0, PictOpSrc},
        {PictOpAtopReverse, opaque, nullptr, noAlphaDst, 0, -1},
        {PictOpXor, opaque, nullptr, noAlphaDst, 0, PictOpClear},
        {PictOpInReverse, opaque, nullptr, alphaDst, 0, -1},
        {PictOpConjointDst, alpha, nullptr, alphaDst, 0, -1},
        {PictOpDisjointDst, alpha, nullptr, alphaDst, 0, -1},
        {PictOpDisjointSrc, alpha, nullptr, alphaDst, 0, PictOpSrc},
        {PictOpConjointClear, alpha, nullptr, alphaDst, 0, PictOpClear},
    };
    // Beneath the damage layer's wrap, which reinstalls itself on top.
    DamageScrPrivPtr damage = damageGetScrPriv(screen);
    realComposite = damage->Composite;
    damage->Composite = RecordComposite;
    for (auto &c : cases) {
        reachedOps.clear();
        CompositePicture((CARD8)c.op, c.src, c.mask, c.dst, (INT16)c.xSrc, 0, 0, 0, 0, 0, 4, 4);
        if (c.reached < 0) {
            EXPECT_TRUE(reachedOps.empty()) << "op " << c.op;
        } else {
            ASSERT_EQ(reachedOps.size(), 1u) << "op " << c.op;
            EXPECT_EQ(reachedOps[0], c.reached) << "op " << c.op;
        }
    }
    damage->Composite = realComposite;
    for (PicturePtr p : {opaque, opaqueRepeat, alpha, mask, noAlphaDst, alphaDst})
        FreePicture(p, 0);
}

TEST_F(CompositeTest, SourcePictureAsDestinationDrawsNothing)
{
    xRenderColor c = {0xffff, 0, 0, 0xffff};
    int error;
    PicturePtr solid = CreateSolidPicture(0, &c, &error);
    PicturePtr other = CreateSolidPicture(0, &c, &error);
    xRectangle rect = {0, 0, 4, 4};
    xTrap trap = {{0, 4 << 16, 0}, {0, 4 << 16, 4 << 16}};
    xPointFixed points[3] = {{0, 0}, {4 << 16, 0}, {0, 4 << 16}};
    CompositePicture(PictOpSrc, other, nullptr, solid, 0, 0, 0, 0, 0, 0, 4, 4);
    CompositeRects(PictOpSrc, solid, &c, 1, &rect);
    AddTraps(solid, 0, 0, 1, &trap);
    CompositeTriFan(PictOpSrc, other, solid, nullptr, 0, 0, 3, points);
    CompositeGlyphs(PictOpSrc, other, solid, nullptr, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(solid->pSourcePict->solidFill.color, 0xffff0000u);
    FreePicture(other, 0);
    FreePicture(solid, 0);
}

TEST_F(CompositeTest, StripsAndFansBecomeTriangles)
{
    xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &white, &error);
    // Four points of a 4 x 4 square: two triangles cover it either way.
    xPointFixed strip[4] = {{0, 0}, {4 << 16, 0}, {0, 4 << 16}, {4 << 16, 4 << 16}};
    xPointFixed fan[4] = {{0, 0}, {4 << 16, 0}, {4 << 16, 4 << 16}, {0, 4 << 16}};
    for (bool isFan : {false, true}) {
        PicturePtr dst = Picture(PICT_a8, 6, 6);
        if (isFan)
            CompositeTriFan(PictOpAdd, src, dst, Format(8, PICT_a8), 0, 0, 4, fan);
        else
            CompositeTriStrip(PictOpAdd, src, dst, Format(8, PICT_a8), 0, 0, 4, strip);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++)
                EXPECT_EQ(Get(dst, x, y), x < 4 && y < 4 ? 0xffu : 0u)
                    << (isFan ? "fan " : "strip ") << x << "," << y;
        // Two points make no triangle.
        Fill(dst, 0);
        CompositeTriStrip(PictOpAdd, src, dst, nullptr, 0, 0, 2, strip);
        EXPECT_EQ(Get(dst, 0, 0), 0u);
        FreePicture(dst, 0);
    }
    FreePicture(src, 0);
}

TEST_F(CompositeTest, TrapezoidsFollowThePolyEdge)
{
    xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &white, &error);
    // Left edge from (0.5, 0) to (0.5, 4): half of column 0 is covered.
    xTrapezoid trap = {
        0, 4 << 16, {{0x8000, 0}, {0x8000, 4 << 16}}, {{3 << 16, 0}, {3 << 16, 4 << 16}}};
    for (int edge : {PolyEdgeSharp, PolyEdgeSmooth}) {
        PicturePtr dst = Picture(PICT_a8, 4, 4, CPPolyEdge, {(XID)edge});
        CompositeTrapezoids(PictOpAdd, src, dst, nullptr, 0, 0, 1, &trap);
        uint32_t edgePixel = Get(dst, 0, 1);
        // Sharp edges cover a pixel or not; smooth ones about half of it,
        // by the rasteriser's sample grid.
        if (edge == PolyEdgeSharp) {
            EXPECT_TRUE(edgePixel == 0 || edgePixel == 0xff) << edgePixel;
        } else {
            EXPECT_NEAR((int)edgePixel, 0x80, 0x10);
        }
        EXPECT_EQ(Get(dst, 1, 1), 0xffu);
        EXPECT_EQ(Get(dst, 3, 1), 0u);
        FreePicture(dst, 0);
    }
    FreePicture(src, 0);
}

}  // namespace
}  // namespace tarn::test
