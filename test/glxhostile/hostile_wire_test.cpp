// Indirect GL commands from a hostile client over raw connections in both
// byte orders: pixel-store names and state the image sizes do not count,
// bitmap images, vertex-attribute indices, parameter counts, pixel reads the
// GL cannot pack, the work one command may start (display lists, evaluator
// meshes), the memory a client may reserve (RenderLarge, pbuffers) and the
// primitive modes of the offered GL.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../glx/glxctx_wire.h"
#include "server.h"
#include "xwire.h"
#include "xwire_fixture.h"

namespace tarn::test {
namespace {

using namespace glx;

// The servers recycle freed memory at once (when built with the address
// sanitizer), so that a chunk header the uninstrumented rasterizer wrote
// over is found at the free that follows, not at some later one.
const bool kQuarantineOff = [] {
    const char *old = getenv("ASAN_OPTIONS");
    std::string o = old ? std::string(old) + ":" : std::string();
    setenv("ASAN_OPTIONS", (o + "quarantine_size_mb=0").c_str(), 1);
    return true;
}();

// GL names the tests use.
enum : uint32_t {
    kTexture2D = 0x0DE1,
    kTexture3D = 0x806F,
    kTextureEnv = 0x2300,
    kColorIndex = 0x1900,
    kStencilIndex = 0x1901,
    kRgba = 0x1908,
    kBitmap = 0x1A00,
    kUnsignedByte = 0x1401,
    kDxt1 = 0x83F0,
    kCompile = 0x1300,
    kCompileAndExecute = 0x1301,
    kNoError = 0,
    kInvalidEnum = 0x0500,
    kInvalidOperation = 0x0502,
    kInvalidValue = 0x0501,
    kOutOfMemory = 0x0505,
};

// One rendering command: opcode and its 32-bit words (in the connection's
// byte order) or raw bytes.
struct Cmd {
    Cmd(uint16_t op, std::vector<uint32_t> w = {}, std::vector<uint8_t> r = {})
        : opcode(op), words(std::move(w)), raw(std::move(r))
    {}
    uint16_t opcode;
    std::vector<uint32_t> words;
    std::vector<uint8_t> raw;
};

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

class GlxHostileTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        ext_ = QueryExtension(w_, "GLX");
        ASSERT_NE(ext_.major, 0) << server_.stderrText();
        op_ = ext_.major;
        auto c = ConfigForVisual(w_, op_, 0, RootVisual(w_));
        ASSERT_TRUE(c);
        config_ = *c;
        ctx_ = w_.newId();
        ASSERT_EQ(w_.errorOf(CreateContext(w_, op_, ctx_, config_.visual, 0)), 0);
        auto mc = MakeCurrent(w_, op_, w_.root(), ctx_, 0);
        ASSERT_TRUE(mc && mc->isReply());
        tag_ = mc->u32(8);
    }

    uint16_t Render(const std::vector<Cmd> &cmds)
    {
        auto r = w_.request(op_, 1).u32(tag_);
        for (const Cmd &c : cmds) {
            size_t len = 4 + 4 * c.words.size() + ((c.raw.size() + 3) & ~size_t(3));
            r.u16(uint16_t(len)).u16(c.opcode);
            for (uint32_t v : c.words)
                r.u32(v);
            if (!c.raw.empty()) {
                r.bytes(c.raw.data(), c.raw.size());
                r.pad((4 - c.raw.size() % 4) % 4);
            }
        }
        return r.send();
    }
    int RenderError(const std::vector<Cmd> &cmds) { return w_.errorOf(Render(cmds)); }

    // A single command's answer: tag, then words.
    std::optional<XPacket> Single(uint8_t minor, const std::vector<uint32_t> &words,
                                  int timeoutMs = 10000)
    {
        auto r = w_.request(op_, minor).u32(tag_);
        for (uint32_t v : words)
            r.u32(v);
        return w_.answer(r.send(), timeoutMs);
    }
    int SingleError(uint8_t minor, const std::vector<uint32_t> &words)
    {
        auto r = w_.request(op_, minor).u32(tag_);
        for (uint32_t v : words)
            r.u32(v);
        return w_.errorOf(r.send());
    }

    // The GL's first error flag (-1 when unanswered).
    int64_t GlError()
    {
        auto p = Single(115, {});
        if (!p || !p->isReply())
            return -1;
        return p->u32(8);
    }
    // Clears every error flag.
    void DrainErrors()
    {
        for (int i = 0; i < 8 && GlError() > 0; i++) {
        }
    }
    void PixelStorei(uint32_t pname, uint32_t value)
    {
        EXPECT_EQ(SingleError(110, {pname, value}), 0);
    }

    // A 2D pixel-store block (20 bytes) with the given row length and skips.
    static std::vector<uint32_t> Block2d(uint32_t rowLength = 0, uint32_t skipRows = 0)
    {
        return {0, rowLength, skipRows, 0, 4};
    }
    // A 3D block: row length, image height, image depth, skip rows, skip
    // images, skip volumes, skip pixels, alignment.
    static std::vector<uint32_t> Block3d(uint32_t imageHeight = 0, uint32_t skipImages = 0)
    {
        return {0, 0, imageHeight, 0, 0, skipImages, 0, 0, 1};
    }
    static Cmd TexImage3D(uint32_t format, uint32_t type, uint32_t w, uint32_t h, uint32_t d,
                          std::vector<uint8_t> image, uint32_t imageHeight = 0,
                          uint32_t skipImages = 0)
    {
        Cmd c{4114, Block3d(imageHeight, skipImages), std::move(image)};
        for (uint32_t v :
             std::initializer_list<uint32_t>{kTexture3D, 0, 0x1908, w, h, d, 0, 0, format, type, 0})
            c.words.push_back(v);
        return c;
    }
    static Cmd CompressedTexImage2D(uint32_t w, uint32_t h, uint32_t imageSize,
                                    std::vector<uint8_t> data)
    {
        return {215, {kTexture2D, 0, kDxt1, w, h, 0, imageSize}, std::move(data)};
    }

    int GlxError(uint8_t code) const { return ext_.firstError + code; }
    size_t StderrBytes() const { return server_.stderrText().size(); }

    // The server's address space in kB.
    long VmSizeKb() const
    {
        std::ifstream f("/proc/" + std::to_string(server_.pid()) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmSize:", 0) == 0)
                return std::stol(line.substr(7));
        return -1;
    }

    XWireExt ext_;
    uint8_t op_ = 0;
    FBConfig config_;
    uint32_t ctx_ = 0, tag_ = 0;
};

// Compressed-block names from PixelStore never reach the GL, and every
// command that moves pixels starts from the unpack and pack state its size
// rule counts: a row length and skipped rows left by an empty TexImage2D do
// not stretch a compressed upload, and a pack block does not stretch a
// compressed read past its answer.
TEST_P(GlxHostileTest, PixelStoreStateOutsideTheSizeRules)
{
    for (uint32_t name : {0x9127u, 0x9128u, 0x9129u, 0x912Au, 0x912Bu, 0x912Cu, 0x912Du, 0x912Eu})
        PixelStorei(name, name == 0x912A || name == 0x912E ? 8 : 4);
    Cmd empty{110, Block2d(4000, 400000)};
    for (uint32_t v :
         std::initializer_list<uint32_t>{kTexture2D, 0, kRgba, 0, 0, 0, kRgba, kUnsignedByte})
        empty.words.push_back(v);
    EXPECT_EQ(RenderError({empty, CompressedTexImage2D(4, 4, 8, std::vector<uint8_t>(8, 0x55))}),
              0);
    EXPECT_TRUE(Alive());

    // A 4 x 512 DXT1 level is 1 KiB; read back whole and exactly.
    std::vector<uint8_t> level(1024);
    for (size_t i = 0; i < level.size(); i++)
        level[i] = uint8_t(i * 7);
    DrainErrors();
    EXPECT_EQ(RenderError({CompressedTexImage2D(4, 512, 1024, level)}), 0);
    EXPECT_EQ(GlError(), kNoError);
    auto p = Single(160, {kTexture2D, 0});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(12), 1024u);
    EXPECT_EQ(p->u32(4), 256u);
    EXPECT_TRUE(Alive());
}

// Bitmap images: a bitmap texture is refused whatever it carries (the GL
// reads such images past any bitmap count; the bitmap rule itself counts
// every image, as the image-size tests show), while Bitmap still draws.
TEST_P(GlxHostileTest, BitmapImagesCountEveryImage)
{
    for (size_t bytes : {size_t(8), size_t(512), size_t(4096)})
        EXPECT_EQ(
            RenderError({TexImage3D(kColorIndex, kBitmap, 8, 8, 64, std::vector<uint8_t>(bytes))}),
            BadLength);
    EXPECT_EQ(
        RenderError({TexImage3D(kColorIndex, kBitmap, 8, 8, 1, std::vector<uint8_t>(48), 16, 2)}),
        BadLength);
    EXPECT_EQ(RenderError({TexImage3D(kColorIndex, kBitmap, 8, 8, 1, std::vector<uint8_t>(8),
                                      100000, 20000)}),
              BadLength);
    // Bitmap: 8 x 8 in 8 bytes at alignment 1; 4 bytes are too few.
    Cmd bitmap{5, {0, 0, 0, 0, 1, 8, 8, 0, 0, 0, 0}, std::vector<uint8_t>(8, 0xAA)};
    EXPECT_EQ(RenderError({bitmap}), 0);
    bitmap.raw.resize(4);
    EXPECT_EQ(RenderError({bitmap}), BadLength);
    EXPECT_TRUE(Alive());
}

// Bitmap and PolygonStipple with a skip-pixels setting inside a byte: the
// GL's unpacker cleared the byte after its own buffer for such an image (a
// list of them corrupted the heap, found when the list was deleted). The
// image is moved to bit 0 by the server: the stipple reads back as the
// client's bits from the skipped position, in either bit order.
TEST_P(GlxHostileTest, BitmapsSkipPixelsInsideAByte)
{
    // 32 rows of 40 pixels (5 bytes), skipping 5: bits 5..36 of each row.
    std::vector<uint8_t> image(5 * 32);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = uint8_t(i * 37 + 11);
    const uint32_t lsbWord = GetParam() == 'l' ? 0x100u : 0x10000u;
    for (bool lsb : {false, true}) {
        SCOPED_TRACE(lsb);
        Cmd stipple{102, {lsb ? lsbWord : 0u, 40, 0, 5, 1}, image};
        DrainErrors();
        EXPECT_EQ(RenderError({stipple}), 0);
        EXPECT_EQ(GlError(), kNoError);
        auto p = Single(128, {0});
        ASSERT_TRUE(p && p->isReply());
        ASSERT_EQ(p->u32(4), 32u);
        for (int r = 0; r < 32; r++) {
            for (int i = 0; i < 32; i++) {
                const int bit = 5 + i;
                const uint8_t b = image[size_t(r * 5 + bit / 8)];
                const bool want = (b >> (lsb ? bit % 8 : 7 - bit % 8)) & 1;
                const bool got = (p->u8(32 + r * 4 + i / 8) >> (7 - i % 8)) & 1;
                ASSERT_EQ(got, want) << "row " << r << " pixel " << i;
            }
        }
    }
    // Compiled into a list the GL keeps each unpacked image; the list's
    // deletion frees them.
    Cmd stipple{102, {0, 40, 0, 5, 1}, image};
    Cmd bitmap{5, {0, 40, 0, 3, 1, 32, 32, 0, 0, F(1), 0}, image};
    EXPECT_EQ(SingleError(101, {1, kCompile}), 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(RenderError(std::vector<Cmd>(16, i % 2 ? bitmap : stipple)), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    EXPECT_EQ(SingleError(103, {1, 1}), 0);
    EXPECT_TRUE(Alive());
    // A negative skip is refused by the size rule.
    EXPECT_EQ(RenderError({{102, {0, 40, 0, uint32_t(-3), 1}, image}}), BadLength);
    EXPECT_TRUE(Alive());
}

// PixelMap counts stay within the GL's map sizes (256 here): compiled into a
// list, the GL converted the integer forms' values into a stack array of 256
// without checking the count, writing over the server's stack. The last size
// runs, the first past it and 0 are skipped with GL_INVALID_VALUE, whether
// executed or compiled.
TEST_P(GlxHostileTest, PixelMapCountsStayInsideTheGL)
{
    struct Row {
        uint16_t opcode;
        uint32_t mapsize, elementBytes;
        bool runs;
    } rows[] = {
        {170, 256, 2, true},   {170, 257, 2, false}, {170, 4000, 2, false},
        {170, 0, 2, false},    {169, 256, 4, true},  {169, 257, 4, false},
        {169, 4000, 4, false}, {168, 256, 4, true},  {168, 4000, 4, false},
    };
    for (bool compiled : {false, true}) {
        SCOPED_TRACE(compiled);
        if (compiled) {
            EXPECT_EQ(SingleError(101, {7, kCompile}), 0);
        }
        for (const Row &r : rows) {
            SCOPED_TRACE(r.opcode);
            SCOPED_TRACE(r.mapsize);
            DrainErrors();
            std::vector<uint8_t> values(size_t(r.mapsize) * r.elementBytes, 0x5A);
            // GL_PIXEL_MAP_R_TO_R
            EXPECT_EQ(RenderError({{r.opcode, {0x0C76, r.mapsize}, values}}), 0);
            EXPECT_EQ(GlError(), r.runs ? kNoError : kInvalidValue);
        }
        if (compiled) {
            EXPECT_EQ(SingleError(102, {}), 0);
            EXPECT_EQ(RenderError({{1, {7}}}), 0);  // CallList
            EXPECT_EQ(GlError(), kNoError);
        }
        EXPECT_TRUE(Alive());
    }
}

// VertexAttribs*NV: index + n may not pass the GL's 16 attributes; a command
// beyond is skipped with GL_INVALID_VALUE, one at the limit runs.
TEST_P(GlxHostileTest, VertexAttributeIndicesStayInsideTheGL)
{
    struct Row {
        uint16_t opcode;
        uint32_t index, n, elementBytes;
        bool runs;
    } rows[] = {
        {4202, 15, 1, 2, true},           // 1sv, last attribute
        {4202, 15, 2, 2, false},          // one past
        {4202, 0x40000000, 1, 2, false},  // wild index
        {4209, 12, 4, 16, true},          // 4fv, 12..15
        {4209, 13, 4, 16, false},
        {4213, 0xFFFFFFFF, 1, 32, false},  // 4dv, index wraps with n
        {4214, 16, 0, 4, true},            // no attribute written
        {4214, 16, 1, 4, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.opcode);
        SCOPED_TRACE(r.index);
        DrainErrors();
        std::vector<uint8_t> data(size_t(r.n) * r.elementBytes, 0);
        EXPECT_EQ(RenderError({{r.opcode, {r.index, r.n}, data}}), 0);
        EXPECT_EQ(GlError(), r.runs ? kNoError : kInvalidValue);
    }
    EXPECT_TRUE(Alive());
}

// Parameter-name arrays carry as many values as the GL reads for the name;
// a name the tables do not know is refused instead of letting the GL read
// past the command.
TEST_P(GlxHostileTest, ParameterCountsMatchWhatTheGLReads)
{
    struct Row {
        uint16_t opcode;
        uint32_t target, pname;
        int values;
        int error;
    } rows[] = {
        {114, kTextureEnv, 0x8571, 1, 0},          // TexEnviv GL_COMBINE_RGB
        {114, kTextureEnv, 0x8572, 1, 0},          // GL_COMBINE_ALPHA
        {112, kTextureEnv, 0x8573, 1, 0},          // TexEnvfv GL_RGB_SCALE
        {112, kTextureEnv, 0x0D1C, 1, 0},          // GL_ALPHA_SCALE
        {114, kTextureEnv, 0x8580, 1, 0},          // GL_SOURCE0_RGB
        {114, kTextureEnv, 0x8598, 1, 0},          // GL_OPERAND0_ALPHA
        {114, 0x8861, 0x8862, 1, 0},               // GL_COORD_REPLACE of GL_POINT_SPRITE
        {112, kTextureEnv, 0x2201, 4, 0},          // GL_TEXTURE_ENV_COLOR
        {112, kTextureEnv, 0x2201, 1, BadLength},  // ... with one value
        {112, kTextureEnv, 0x1234, 0, BadLength},  // unknown
        {112, kTextureEnv, 0x1234, 1, BadLength},
        {108, kTexture2D, 0x8A48, 1, 0},  // TexParameteriv GL_TEXTURE_SRGB_DECODE_EXT
        {108, kTexture2D, 0x1004, 4, 0},  // GL_TEXTURE_BORDER_COLOR
        {108, kTexture2D, 0x7777, 0, BadLength},
        {83, 0x855A, 0, 1, 0},  // Fogiv GL_FOG_DISTANCE_MODE_NV
        {83, 0x0B66, 0, 4, 0},  // GL_FOG_COLOR
        {83, 0x4321, 0, 0, BadLength},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pname);
        Cmd c{r.opcode, {}};
        if (r.opcode == 83)  // Fogiv: pname, values
            c.words = {r.target};
        else
            c.words = {r.target, r.pname};
        for (int i = 0; i < r.values; i++)
            c.words.push_back(r.opcode == 112 ? F(1.0f) : 1);
        EXPECT_EQ(RenderError({c}), r.error);
    }
    EXPECT_TRUE(Alive());
}

// Pixel reads the GL cannot pack (every GL_BITMAP read) are refused before
// the GL sees them: the answer comes at once and the log stays quiet.
TEST_P(GlxHostileTest, PixelReadsTheGLCannotPack)
{
    size_t before = StderrBytes();
    struct Row {
        uint32_t format, type;
    } rows[] = {{kStencilIndex, kBitmap}, {kColorIndex, kBitmap}};
    for (const Row &r : rows) {
        auto p = Single(111, {0, 0, 16, 16, r.format, r.type, 0});
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isError());
        EXPECT_EQ(p->errorCode(), BadLength);
        // GetTexImage of a bitmap likewise.
        p = Single(135, {kTexture2D, 0, r.format, r.type, 0});
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isError());
    }
    // Nor does it unpack a bitmap, a colour-index or a stencil-index image
    // for DrawPixels (it reads a 9 x 5 colour-index image at alignment 8 past
    // its own buffer): skipped with GL_INVALID_ENUM; a colour-index texture
    // is refused.
    for (const Row &r : rows) {
        DrainErrors();
        Cmd draw{173, {0, 0, 0, 0, 1, 16, 16, r.format, r.type}, std::vector<uint8_t>(32)};
        EXPECT_EQ(RenderError({draw}), 0);
        EXPECT_EQ(GlError(), 0x0500);
    }
    DrainErrors();
    Cmd index{173, {0, 0, 0, 0, 8, 9, 5, kColorIndex, kUnsignedByte}, std::vector<uint8_t>(80)};
    EXPECT_EQ(RenderError({index}), 0);
    EXPECT_EQ(GlError(), 0x0500);
    EXPECT_EQ(
        RenderError({TexImage3D(kColorIndex, kUnsignedByte, 2, 2, 1, std::vector<uint8_t>(4))}),
        BadLength);
    Cmd rgba{173, {0, 0, 0, 0, 8, 9, 5, kRgba, kUnsignedByte}, std::vector<uint8_t>(200)};
    EXPECT_EQ(RenderError({rgba}), 0);
    EXPECT_EQ(GlError(), kNoError);
    // An answer past 64 MiB is refused (4096 x 4097 RGBA); one within
    // answers.
    auto big = Single(111, {0, 0, 4096, 4097, kRgba, kUnsignedByte, 0});
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->isError());
    EXPECT_EQ(big->errorCode(), BadAlloc);
    auto within = Single(111, {0, 0, 1024, 1024, kRgba, kUnsignedByte, 0});
    ASSERT_TRUE(within && within->isReply());
    EXPECT_EQ(within->u32(4), 1024u * 1024u);
    // An ordinary read still answers.
    auto p = Single(111, {0, 0, 2, 2, kRgba, kUnsignedByte, 0});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(4), 4u);
    EXPECT_LT(StderrBytes() - before, 4096u);
}

// GenLists and DeleteLists work within the lists that can exist: a huge
// range answers 0 at once, and deleting a huge range touches only the lists
// there are.
TEST_P(GlxHostileTest, ListRangesAreBounded)
{
    auto p = Single(104, {0x7fffffff});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 0u);
    p = Single(104, {10});
    ASSERT_TRUE(p && p->isReply());
    uint32_t base = p->u32(8);
    EXPECT_NE(base, 0u);
    // IsList sees them; DeleteLists(1, 2^31 - 1) removes them, and answers.
    p = Single(141, {base + 9});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 1u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(SingleError(103, {1, 0x7fffffff}), 0);
    p = Single(141, {base + 9});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 0u);
    // A list made by NewList alone, far out, is deleted by a range too.
    EXPECT_EQ(SingleError(101, {0x70000000, kCompile}), 0);
    EXPECT_EQ(RenderError({{4, {0x0000}}, {23, {}}}), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    p = Single(141, {0x70000000});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 1u);
    EXPECT_EQ(SingleError(103, {0x6fffffff, 0x7fffffff}), 0);
    p = Single(141, {0x70000000});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 0u);
}

// Display lists calling each other: the work one request may start is
// bounded; beyond it the call is skipped with GL_OUT_OF_MEMORY, within it
// it runs.
TEST_P(GlxHostileTest, DisplayListWorkIsBounded)
{
    DrainErrors();
    // List 1 holds one command; list k calls list k - 1 count times.
    auto build = [&](uint32_t first, int levels, int count) {
        EXPECT_EQ(SingleError(101, {first, kCompile}), 0);
        EXPECT_EQ(RenderError({{8, {F(1), F(0), F(0)}}}), 0);
        EXPECT_EQ(SingleError(102, {}), 0);
        for (int k = 1; k < levels; k++) {
            EXPECT_EQ(SingleError(101, {first + k, kCompile}), 0);
            std::vector<Cmd> calls(count, Cmd{1, {first + k - 1}});
            EXPECT_EQ(RenderError(calls), 0);
            EXPECT_EQ(SingleError(102, {}), 0);
        }
    };
    build(100, 3, 10);  // 100 calls
    EXPECT_EQ(GlError(), kNoError);
    EXPECT_EQ(RenderError({{1, {102}}}), 0);
    EXPECT_EQ(GlError(), kNoError);

    build(200, 5, 1000);  // 10^12 calls
    EXPECT_EQ(GlError(), kNoError);
    EXPECT_EQ(RenderError({{1, {204}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    // The same through CallLists, with the list base.
    EXPECT_EQ(RenderError({{3, {200}}, {2, {1, 0x1404, 4}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    // A list that calls itself twice.
    EXPECT_EQ(SingleError(101, {300, kCompile}), 0);
    EXPECT_EQ(RenderError({{1, {300}}, {1, {300}}}), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    EXPECT_EQ(RenderError({{1, {300}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    // A call compiled between Begin and End is refused.
    DrainErrors();
    EXPECT_EQ(SingleError(101, {500, kCompile}), 0);
    EXPECT_EQ(RenderError({{4, {4}}, {1, {102}}, {23, {}}}), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    EXPECT_EQ(GlError(), 0x0502);
    // A list calling an undefined one that is made expensive afterwards.
    EXPECT_EQ(SingleError(101, {400, kCompile}), 0);
    EXPECT_EQ(RenderError(std::vector<Cmd>(1000, Cmd{1, {401}})), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    EXPECT_EQ(SingleError(101, {401, kCompile}), 0);
    EXPECT_EQ(RenderError(std::vector<Cmd>(1000, Cmd{1, {203}})), 0);
    EXPECT_EQ(SingleError(102, {}), 0);
    EXPECT_EQ(RenderError({{1, {400}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    EXPECT_TRUE(Alive());
}

// Evaluator meshes: the points one EvalMesh evaluates are bounded whatever
// the grid.
TEST_P(GlxHostileTest, EvaluatorMeshesAreBounded)
{
    DrainErrors();
    Cmd map1{144, {0x0D97, F(0), F(1), 2, F(0), F(0), F(0), F(1), F(1), F(0)}};
    Cmd enable{139, {0x0D97}};
    Cmd grid1{148, {0x7fffffff, F(0), F(1)}};
    EXPECT_EQ(RenderError({map1, enable, grid1}), 0);
    EXPECT_EQ(GlError(), kNoError);
    // Points: 0x1B00; the last valid mesh, then one point more.
    EXPECT_EQ(RenderError({{155, {0x1B00, 0, (1u << 18) - 1}}}), 0);
    EXPECT_EQ(GlError(), kNoError);
    EXPECT_EQ(RenderError({{155, {0x1B00, 0, 1u << 18}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    EXPECT_EQ(RenderError({{155, {0x1B00, 0x80000000u, 0x7fffffff}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);

    Cmd map2{146, {0x0DB7, F(0), F(1), 2, F(0), F(1), 2}};
    for (int i = 0; i < 12; i++)
        map2.words.push_back(F(float(i)));
    Cmd enable2{139, {0x0DB7}};
    Cmd grid2{150, {0x7fffffff, F(0), F(1), 0x7fffffff, F(0), F(1)}};
    EXPECT_EQ(RenderError({map2, enable2, grid2}), 0);
    EXPECT_EQ(GlError(), kNoError);
    EXPECT_EQ(RenderError({{157, {0x1B00, 0, 511, 0, 511}}}), 0);
    EXPECT_EQ(GlError(), kNoError);
    EXPECT_EQ(RenderError({{157, {0x1B00, 0, 511, 0, 512}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    EXPECT_EQ(RenderError({{157, {0x1B00, 0, 0x7fffffff, 0, 0x7fffffff}}}), 0);
    EXPECT_EQ(GlError(), kOutOfMemory);
    EXPECT_TRUE(Alive());
}

// A RenderLarge series reserves memory as its pieces arrive, not its
// declared total up front.
TEST_P(GlxHostileTest, RenderLargeReservesAsPiecesArrive)
{
    long before = VmSizeKb();
    ASSERT_GT(before, 0);
    // A compressed upload declaring 1.5 GiB, over 65535 requests.
    const uint32_t imageSize = 0x60000000;
    for (int series = 0; series < 2; series++) {
        std::vector<uint32_t> head = {32 + 4 + imageSize, 215, kTexture2D, 0, kDxt1, 4, 4, 0,
                                      imageSize};
        auto r = w_.request(op_, 2).u32(tag_).u16(1).u16(65535).u32(uint32_t(head.size() * 4));
        for (uint32_t v : head)
            r.u32(v);
        EXPECT_EQ(w_.errorOf(r.send()), 0);
        EXPECT_LT(VmSizeKb() - before, 512L * 1024);
        // A wrong second piece ends the series.
        auto r2 = w_.request(op_, 2).u32(tag_).u16(3).u16(65535).u32(4).u32(0);
        EXPECT_EQ(w_.errorOf(r2.send()), GlxError(7));
    }
    // A total that its requests could not carry is refused at once.
    std::vector<uint32_t> head = {32 + 4 + imageSize, 215, kTexture2D, 0, kDxt1, 4, 4, 0,
                                  imageSize};
    auto r = w_.request(op_, 2).u32(tag_).u16(1).u16(2).u32(uint32_t(head.size() * 4));
    for (uint32_t v : head)
        r.u32(v);
    EXPECT_EQ(w_.errorOf(r.send()), BadLength);

    // A series in pieces still runs: a 4 x 512 level in 3 pieces.
    std::vector<uint8_t> level(1024, 0x11);
    std::vector<uint8_t> whole;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            whole.push_back(GetParam() == 'B' ? uint8_t(v >> (24 - 8 * i)) : uint8_t(v >> (8 * i)));
    };
    for (uint32_t v :
         std::initializer_list<uint32_t>{36 + 1024, 215, kTexture2D, 0, kDxt1, 4, 512, 0, 1024})
        put32(v);
    whole.insert(whole.end(), level.begin(), level.end());
    size_t piece = 400;
    uint16_t n = uint16_t((whole.size() + piece - 1) / piece);
    for (uint16_t i = 0; i < n; i++) {
        size_t off = i * piece, len = std::min(piece, whole.size() - off);
        auto rq = w_.request(op_, 2).u32(tag_).u16(i + 1).u16(n).u32(uint32_t(len));
        rq.bytes(whole.data() + off, len).pad((4 - len % 4) % 4);
        EXPECT_EQ(w_.errorOf(rq.send()), 0);
    }
    auto p = Single(160, {kTexture2D, 0});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(12), 1024u);
}

// Pbuffer memory counts against the client's budget: beyond it BadAlloc,
// and destroying one makes room again.
TEST_P(GlxHostileTest, PbufferMemoryIsBudgeted)
{
    auto off = OffscreenConfig(w_, op_, 0);
    ASSERT_TRUE(off);
    auto create = [&](uint32_t id, uint32_t w, uint32_t h) {
        return w_.errorOf(w_.request(op_, kCreatePbuffer)
                              .u32(0)
                              .u32(off->id)
                              .u32(id)
                              .u32(2)
                              .u32(0x8041)
                              .u32(w)
                              .u32(0x8040)
                              .u32(h)
                              .send());
    };
    EXPECT_EQ(create(w_.newId(), 32767, 32767), BadAlloc);
    std::vector<uint32_t> made;
    int error = 0;
    for (int i = 0; i < 64 && error == 0; i++) {
        uint32_t id = w_.newId();
        error = create(id, 2048, 2048);  // 16 MiB
        if (error == 0)
            made.push_back(id);
    }
    EXPECT_EQ(error, BadAlloc);
    EXPECT_GE(made.size(), 1u);
    EXPECT_LT(made.size(), 64u);
    EXPECT_EQ(w_.errorOf(w_.request(op_, kDestroyPbuffer).u32(made.back()).send()), 0);
    EXPECT_EQ(create(w_.newId(), 2048, 2048), 0);
    // Another client has a budget of its own.
    XWire other;
    ASSERT_TRUE(other.open(server_.display(), GetParam()));
    EXPECT_EQ(other.errorOf(other.request(op_, kCreatePbuffer)
                                .u32(0)
                                .u32(off->id)
                                .u32(other.newId())
                                .u32(2)
                                .u32(0x8041)
                                .u32(2048)
                                .u32(0x8040)
                                .u32(2048)
                                .send()),
              0);
    EXPECT_TRUE(Alive());
}

// A program string is read to its length only: an empty one as the last
// command of a request, and one without a terminating zero.
TEST_P(GlxHostileTest, ProgramStringsAreReadToTheirLength)
{
    DrainErrors();
    EXPECT_EQ(RenderError({{4217, {0x8620, 0x8875, 0}}}), 0);
    const std::string prog = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
    std::vector<uint8_t> bytes(prog.begin(), prog.end());
    EXPECT_EQ(RenderError({{4217, {0x8620, 0x8875, uint32_t(bytes.size())}, bytes}}), 0);
    EXPECT_TRUE(Alive());
}

// Begin and DrawArrays take the ten primitive modes of the offered GL, in a
// display list or not; the adjacency modes and patches (whose incomplete
// primitives the rasterizer's list compiler padded past its index store) and
// unknown modes are skipped with GL_INVALID_ENUM. Primitives of one vertex,
// six in a row, compile and run in every offered mode (the compiler padded
// strips and quads of one vertex past their room too).
TEST_P(GlxHostileTest, PrimitiveModesOfTheOfferedGL)
{
    auto primitive = [](uint32_t mode, int count) {
        std::vector<Cmd> cmds;
        for (int i = 0; i < count; i++)
            for (const Cmd &c : {Cmd{4, {mode}}, Cmd{66, {F(0.25f), F(0.5f)}}, Cmd{23}})
                cmds.push_back(c);
        return cmds;
    };
    auto drawArrays = [](uint32_t mode) {
        return Cmd{193, {1, 1, mode, 0x1406, 2, 0x8074, F(0.25f), F(0.5f)}};
    };
    // The rasterizer keeps, and loses when the list goes, a record of each
    // primitive of a list it cannot join to the one before (quad strips,
    // polygons): one of them per list.
    struct Row {
        uint32_t mode;
        int64_t error;
        int count = 6;
    };
    const Row rows[] = {
        {0x0, kNoError},      // points
        {0x1, kNoError},      // lines
        {0x4, kNoError},      // triangles
        {0x5, kNoError},      // triangle strip
        {0x7, kNoError},      // quads
        {0x8, kNoError, 1},   // quad strip
        {0x9, kNoError, 1},   // polygon: the last mode offered
        {0xA, kInvalidEnum},  // lines with adjacency
        {0xB, kInvalidEnum},  // line strip with adjacency
        {0xC, kInvalidEnum},  // triangles with adjacency
        {0xD, kInvalidEnum},  // triangle strip with adjacency
        {0xE, kInvalidEnum},  // patches
        {0xF, kInvalidEnum},  // no mode
        {0xFFFFFFFF, kInvalidEnum},
    };
    uint32_t list = 100;
    for (const Row &r : rows) {
        for (uint32_t listMode : {kCompile, kCompileAndExecute}) {
            SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " list mode " << listMode);
            DrainErrors();
            EXPECT_EQ(SingleError(101, {list, listMode}), 0);
            EXPECT_EQ(RenderError(primitive(r.mode, r.count)), 0);
            EXPECT_EQ(GlError(), r.error);
            DrainErrors();
            EXPECT_EQ(RenderError({drawArrays(r.mode), drawArrays(r.mode)}), 0);
            EXPECT_EQ(GlError(), r.error);
            // The list's vertices are compiled when it ends.
            EXPECT_EQ(SingleError(102, {}), 0);
            ASSERT_TRUE(Alive()) << server_.stderrText();
            EXPECT_EQ(RenderError({{1, {list}}}), 0);
            ASSERT_TRUE(Alive()) << server_.stderrText();
            list++;
        }
        SCOPED_TRACE(::testing::Message() << "mode " << r.mode << " outside a list");
        DrainErrors();
        EXPECT_EQ(RenderError(primitive(r.mode, r.count)), 0);
        EXPECT_EQ(GlError(), r.error);
        DrainErrors();
        EXPECT_EQ(RenderError({drawArrays(r.mode)}), 0);
        EXPECT_EQ(GlError(), r.error);
    }
    EXPECT_TRUE(Alive());
}

// In a display list being compiled, the rasterizer's vertex layout never
// grows behind vertices of the open primitive (which sent the rest of the
// list through a path that read past its vertex store): an attribute given
// after a vertex is refused with GL_INVALID_OPERATION unless the list gave it
// outside Begin/End (after its last list call) or the primitive gave it, as
// large, before its first vertex; evaluator points between Begin and End are refused; EndList inside
// a primitive ends it. Outside lists nothing changes.
TEST_P(GlxHostileTest, CompiledListsKeepTheirVertexLayout)
{
    const Cmd begin{4, {0x4}}, end{23}, vertex{66, {F(0.25f), F(0.5f)}},
        normal{30, {F(0), F(0), F(1)}}, tex2{54, {F(0), F(1)}}, tex3{58, {F(0), F(1), F(0)}};
    const Cmd quads{4, {0x7}}, vertex3{70, {F(0.25f), F(0.5f), F(0)}};
    const Cmd attribs{4208, {2, 2, F(1), F(0), F(0), F(0), F(1), F(0)}};  // NV 2 and 3
    const Cmd eval{152, {F(0.5f)}};
    const Cmd map{144, {0x0D97, F(0), F(1), 1, F(0), F(0), F(0)}};  // a vertex map of one point
    struct Case {
        const char *what;
        std::vector<Cmd> cmds;
        int64_t error;
    };
    const std::vector<Case> cases = {
        {"normal after the first vertex",
         {begin, vertex, normal, vertex, vertex, end},
         kInvalidOperation},
        {"NV attributes after the first vertex",
         {begin, vertex, attribs, vertex, vertex, end},
         kInvalidOperation},
        {"normal given outside Begin first",
         {normal, begin, vertex, normal, vertex, vertex, end},
         kNoError},
        {"normal before the first vertex",
         {begin, normal, vertex, normal, vertex, vertex, end},
         kNoError},
        {"larger texture coordinates later",
         {begin, tex2, vertex, tex3, vertex, vertex, end},
         kInvalidOperation},
        {"smaller texture coordinates later",
         {begin, tex3, vertex, tex2, vertex, vertex, end},
         kNoError},
        {"a quad of one vertex takes no new attribute",
         {normal, quads, vertex, normal, end},
         kInvalidOperation},
        {"nor a larger position", {quads, vertex, vertex3, end}, kInvalidOperation},
        {"a quad of two vertices may",
         {normal, quads, vertex, vertex, normal, vertex3, vertex, end},
         kNoError},
        {"an evaluator point inside Begin", {map, begin, vertex, eval, end}, kInvalidOperation},
        {"normal given outside Begin, then a list call",
         {normal, {1, {999}}, begin, vertex, normal, vertex, vertex, end},
         kInvalidOperation},
    };
    uint32_t list = 300;
    for (const Case &c : cases) {
        for (uint32_t listMode : {kCompile, kCompileAndExecute}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", list mode " << listMode);
            DrainErrors();
            EXPECT_EQ(SingleError(101, {list, listMode}), 0);
            EXPECT_EQ(RenderError(c.cmds), 0);
            EXPECT_EQ(GlError(), c.error);
            EXPECT_EQ(SingleError(102, {}), 0);
            ASSERT_TRUE(Alive()) << server_.stderrText();
            EXPECT_EQ(RenderError({{1, {list}}}), 0);
            ASSERT_TRUE(Alive()) << server_.stderrText();
            list++;
        }
        // Not compiling: the GL takes them all.
        SCOPED_TRACE(::testing::Message() << c.what << ", outside a list");
        DrainErrors();
        EXPECT_EQ(RenderError(c.cmds), 0);
        EXPECT_EQ(GlError(), kNoError);
    }
    // A list ended inside a primitive (the finding: one vertex, then a new
    // attribute, in a list that ends before End) ends it first.
    for (uint32_t listMode : {kCompile, kCompileAndExecute}) {
        SCOPED_TRACE(::testing::Message() << "EndList inside Begin, list mode " << listMode);
        DrainErrors();
        EXPECT_EQ(SingleError(101, {list, listMode}), 0);
        EXPECT_EQ(RenderError({begin, vertex}), 0);
        EXPECT_EQ(SingleError(102, {}), 0);
        EXPECT_EQ(GlError(), kNoError);
        ASSERT_TRUE(Alive()) << server_.stderrText();
        EXPECT_EQ(RenderError({{1, {list}}, begin, vertex, vertex, vertex, end}), 0);
        EXPECT_EQ(GlError(), kNoError);
        list++;
    }
    EXPECT_TRUE(Alive());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GlxHostileTest, ::testing::Values('l', 'B'));

}  // namespace
}  // namespace tarn::test
