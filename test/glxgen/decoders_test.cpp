// The generated GL command decoders: what was generated against the command
// lists, the decode-table entries, the rendering decoders and their
// byte-swapped twins against hand-made commands (with a GL stand-in that logs
// each call), the request-size and the parameter-count functions.
#include <gtest/gtest.h>

#include <byteswap.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "glx_gl_recorder.h"
#include "indirect_manifest.h"
#include "indirect_table.h"

namespace {

// ------------------------------------------------------------ manifest ----

TEST(GlxGenManifest, GeneratedCountsMatchTheCommandLists)
{
    EXPECT_EQ(std::size(glxgen_decoders), 411u);
    EXPECT_EQ(std::size(glxgen_twins), 411u);
    EXPECT_EQ(std::size(glxgen_reqsize), 62u);
    EXPECT_EQ(std::size(glxgen_counts), 57u);
    EXPECT_EQ(std::size(glxgen_table_render), 339u);
    EXPECT_EQ(std::size(glxgen_table_single), 66u);
    EXPECT_EQ(std::size(glxgen_table_vendor), 33u);
    EXPECT_EQ(std::size(glxgen_render_hand), 6u);
    EXPECT_EQ(std::size(glxgen_single_hand), 21u);  // GetString among them
    EXPECT_EQ(std::size(glxgen_proc), 118u);

    // The render size-function table holds 68 distinct functions.
    std::set<std::string> sizefns;
    for (const auto &row : glxgen_table_render)
        if (row.sizefn)
            sizefns.insert(row.sizefn);
    EXPECT_EQ(sizefns.size(), 68u);
    EXPECT_EQ(std::size(glxgen_sizefuncs), 68u);

    std::set<std::string> names;
    for (const auto &e : glxgen_decoders)
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
    for (const auto &e : glxgen_twins)
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

// Every generated entry is in the decode tables: its opcode finds the
// decoder (both columns) and, for a rendering command, its size data.
TEST(GlxGenManifest, TableEntriesFindTheirDecoders)
{
    std::map<std::string, void (*)()> fns;
    for (const auto &e : glxgen_decoders)
        fns[e.name] = e.fn;
    for (const auto &e : glxgen_twins)
        fns[e.name] = e.fn;
    std::map<std::string, void (*)()> sizes;
    for (const auto &e : glxgen_reqsize)
        sizes[e.name] = e.fn;

    auto check = [&](const __glXDispatchInfo *info, unsigned op, const char *disp) {
        const std::string d = disp;
        const std::string swapped = "__glXDispSwap_" + d.substr(strlen("__glXDisp_"));
        auto native = __glXGetProtocolDecodeFunction(info, int(op), 0);
        auto twin = __glXGetProtocolDecodeFunction(info, int(op), 1);
        ASSERT_NE(native, nullptr) << op << " " << d;
        ASSERT_NE(twin, nullptr) << op << " " << d;
        if (fns.count(d)) {
            EXPECT_EQ(native, fns[d]) << d;
            EXPECT_EQ(twin, fns[swapped]) << swapped;
        }
    };
    for (const auto &row : glxgen_table_render) {
        check(&Render_dispatch_info, row.op, row.disp);
        __GLXrenderSizeData data{};
        ASSERT_EQ(__glXGetProtocolSizeData(&Render_dispatch_info, int(row.op), &data), 0)
            << row.disp;
        EXPECT_EQ(data.bytes, row.size) << row.disp;
        EXPECT_EQ(data.varsize != nullptr, row.sizefn != nullptr) << row.disp;
        if (row.sizefn && sizes.count(row.sizefn)) {
            EXPECT_EQ(reinterpret_cast<void (*)()>(data.varsize), sizes[row.sizefn]) << row.disp;
        }
    }
    for (const auto &row : glxgen_table_single)
        check(&Single_dispatch_info, row.op, row.disp);
    for (const auto &row : glxgen_table_vendor)
        check(&VendorPriv_dispatch_info, row.op, row.disp);
    // Opcodes between the listed ones have no decoder.
    EXPECT_EQ(__glXGetProtocolDecodeFunction(&Render_dispatch_info, 140, 0), nullptr);
    EXPECT_EQ(__glXGetProtocolDecodeFunction(&Render_dispatch_info, 235, 0), nullptr);
    EXPECT_EQ(__glXGetProtocolDecodeFunction(&VendorPriv_dispatch_info, 1298, 0), nullptr);
}

// ---------------------------------------------------- command builder ----

// The parameters of one command, written in either byte order.
struct Params {
    bool big = false;
    std::vector<uint8_t> b;

    template <class T> Params &put(T v)
    {
        uint8_t raw[sizeof(T)];
        memcpy(raw, &v, sizeof v);
        if (big)
            std::reverse(raw, raw + sizeof v);
        b.insert(b.end(), raw, raw + sizeof v);
        return *this;
    }
    Params &u32(uint32_t v) { return put(v); }
    Params &i32(int32_t v) { return put(v); }
    Params &f32(float v) { return put(v); }
    Params &f64(double v) { return put(v); }
    Params &i16(int16_t v) { return put(v); }
    Params &u16(uint16_t v) { return put(v); }
    Params &u8(uint8_t v) { return put(v); }
    // Bytes that no decoder swaps (images, byte arrays, padding).
    Params &raw(std::initializer_list<uint8_t> v)
    {
        b.insert(b.end(), v);
        return *this;
    }
    Params &pad4()
    {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

// An 8-byte aligned buffer holding a command's parameters at a chosen
// offset (0 or 4 past an 8-byte boundary), with the 4-byte header before them.
struct Command {
    alignas(8) uint8_t buf[512];
    size_t at;
    size_t len;

    Command(const Params &p, size_t misalign)
    {
        memset(buf, 0xEE, sizeof buf);
        at = 8 + misalign;
        len = p.b.size();
        memcpy(buf + at, p.b.data(), len);
        glx_recorder_base = buf + at;
    }
    GLbyte *pc() { return reinterpret_cast<GLbyte *>(buf + at); }
};

std::vector<std::string> run(void (*decoder)(GLbyte *), Command &c)
{
    glx_recorder_calls.clear();
    decoder(c.pc());
    return glx_recorder_calls;
}

struct RenderCase {
    const char *name;
    void (*native)(GLbyte *);
    void (*twin)(GLbyte *);
    std::function<void(Params &)> build;
    std::vector<std::string> expected;
    bool moves = false;  // 64-bit parameters: moved down when misaligned
};

// The decoders find their GL functions through the procedure lookup, once
// per server generation: the stand-in is the lookup for the whole run.
class RecorderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { __glXsetGetProcAddress(glx_recorder_lookup); }
    void TearDown() override { __glXsetGetProcAddress(nullptr); }
};
const auto *const recorder_environment =
    ::testing::AddGlobalTestEnvironment(new RecorderEnvironment);


// Each command decodes to the expected GL call; its byte-swapped twin, given
// the same command in the other byte order, swaps it back exactly (the
// parameters afterwards equal the native ones byte for byte, images and
// byte arrays untouched) and makes the same call.
TEST(GlxGenRender, DecodersAndTwinsAgainstHandMadeCommands)
{
    const std::vector<RenderCase> cases = {
        {"Vertex3fv", __glXDisp_Vertex3fv, __glXDispSwap_Vertex3fv,
         [](Params &p) { p.f32(1).f32(2.5f).f32(-3); }, {"glVertex3fv([1 2.5 -3])"}},
        {"Color4ubv", __glXDisp_Color4ubv, __glXDispSwap_Color4ubv,
         [](Params &p) { p.raw({1, 2, 3, 250}); }, {"glColor4ubv([1 2 3 250])"}},
        {"Normal3sv", __glXDisp_Normal3sv, __glXDispSwap_Normal3sv,
         [](Params &p) { p.i16(1).i16(-2).i16(300).pad4(); }, {"glNormal3sv([1 -2 300])"}},
        {"LineStipple", __glXDisp_LineStipple, __glXDispSwap_LineStipple,
         [](Params &p) { p.i32(3).u16(0xF00F).pad4(); }, {"glLineStipple(3, 61455)"}},
        {"ColorMask", __glXDisp_ColorMask, __glXDispSwap_ColorMask,
         [](Params &p) { p.raw({1, 0, 1, 0}); }, {"glColorMask(1, 0, 1, 0)"}},
        {"Rotatef", __glXDisp_Rotatef, __glXDispSwap_Rotatef,
         [](Params &p) { p.f32(90).f32(0).f32(0).f32(1); }, {"glRotatef(90, 0, 0, 1)"}},
        // 64-bit parameters come first in the older commands...
        {"ClipPlane", __glXDisp_ClipPlane, __glXDispSwap_ClipPlane,
         [](Params &p) { p.f64(1).f64(2).f64(3).f64(4).u32(GL_CLIP_PLANE0 + 1); },
         {"glClipPlane(12289, [1 2 3 4])"}, true},
        {"TexGend", __glXDisp_TexGend, __glXDispSwap_TexGend,
         [](Params &p) { p.f64(2.5).u32(GL_S).u32(GL_TEXTURE_GEN_MODE); },
         {"glTexGend(8192, 9472, 2.5)"}, true},
        {"MapGrid2d", __glXDisp_MapGrid2d, __glXDispSwap_MapGrid2d,
         [](Params &p) { p.f64(0).f64(1).f64(0.5).f64(1.5).i32(10).i32(20); },
         {"glMapGrid2d(10, 0, 1, 20, 0.5, 1.5)"}, true},
        {"MultiTexCoord2dv", __glXDisp_MultiTexCoord2dv, __glXDispSwap_MultiTexCoord2dv,
         [](Params &p) { p.f64(1).f64(-2).u32(GL_TEXTURE1); },
         {"glMultiTexCoord2dv(33985, [1 -2])"}, true},
        // ...the vertex-program ones keep the index first; fetched by name.
        {"VertexAttrib4dv", __glXDisp_VertexAttrib4dv, __glXDispSwap_VertexAttrib4dv,
         [](Params &p) { p.u32(5).f64(1).f64(2).f64(3).f64(4); },
         {"glVertexAttrib4dv(5, [1 2 3 4])"}, true},
        {"ProgramEnvParameter4dvARB", __glXDisp_ProgramEnvParameter4dvARB,
         __glXDispSwap_ProgramEnvParameter4dvARB,
         [](Params &p) { p.u32(GL_VERTEX_PROGRAM_ARB).u32(7).f64(1).f64(2).f64(3).f64(4); },
         {"glProgramEnvParameter4dvARB(34336, 7, [1 2 3 4])"}, true},
        {"SecondaryColor3bv", __glXDisp_SecondaryColor3bv, __glXDispSwap_SecondaryColor3bv,
         [](Params &p) { p.raw({1, 2, 3, 0}); }, {"glSecondaryColor3bv([1 2 3])"}},
        {"VertexAttrib4Nubv", __glXDisp_VertexAttrib4Nubv, __glXDispSwap_VertexAttrib4Nubv,
         [](Params &p) { p.u32(2).raw({9, 8, 7, 6}); }, {"glVertexAttrib4Nubv(2, [9 8 7 6])"}},
        // Parameter-name arrays: as many values as the name carries.
        {"Lightfv position", __glXDisp_Lightfv, __glXDispSwap_Lightfv,
         [](Params &p) { p.u32(GL_LIGHT0).u32(GL_POSITION).f32(1).f32(2).f32(3).f32(4); },
         {"glLightfv(16384, 4611, @8)"}},
        {"TexGendv", __glXDisp_TexGendv, __glXDispSwap_TexGendv,
         [](Params &p) { p.u32(GL_S).u32(GL_OBJECT_PLANE).f64(1).f64(2).f64(3).f64(4); },
         {"glTexGendv(8192, 9473, @8)"}, true},
        // Counted arrays.
        {"PrioritizeTextures", __glXDisp_PrioritizeTextures, __glXDispSwap_PrioritizeTextures,
         [](Params &p) { p.i32(2).u32(10).u32(11).f32(0.5f).f32(1); },
         {"glPrioritizeTextures(2, @4, @12)"}},
        {"VertexAttribs3svNV", __glXDisp_VertexAttribs3svNV, __glXDispSwap_VertexAttribs3svNV,
         [](Params &p) { p.u32(1).i32(2).i16(1).i16(2).i16(3).i16(4).i16(5).i16(6).pad4(); },
         {"glVertexAttribs3svNV(1, 2, @8)"}},
        {"CallLists short", __glXDisp_CallLists, __glXDispSwap_CallLists,
         [](Params &p) { p.i32(3).u32(GL_SHORT).i16(1).i16(2).i16(-3).pad4(); },
         {"glCallLists(3, 5122, @8)"}},
        {"CallLists 2 bytes", __glXDisp_CallLists, __glXDispSwap_CallLists,
         [](Params &p) { p.i32(2).u32(GL_2_BYTES).raw({1, 2, 3, 4}); },
         {"glCallLists(2, 5127, @8)"}},
        // ProgramStringARB is not here: the GL gets a terminated copy of its
        // string, not a pointer into the command (the hostile-command tests
        // check the copy).
        // Pixel commands: the unpack state from the block, the swap flag as
        // sent by either byte order, the image untouched.
        {"TexImage2D", __glXDisp_TexImage2D, __glXDispSwap_TexImage2D,
         [](Params &p) {
             p.u8(1).u8(0).u16(0).i32(7).i32(1).i32(2).i32(4);
             p.u32(GL_TEXTURE_2D).i32(0).i32(GL_RGBA).i32(2).i32(1).i32(0).u32(GL_RGBA)
                 .u32(GL_UNSIGNED_BYTE).raw({1, 2, 3, 4, 5, 6, 7, 8});
         },
         {"glPixelStorei(3312, 1)", "glPixelStorei(3313, 0)", "glPixelStorei(3314, 7)",
          "glPixelStorei(3315, 1)", "glPixelStorei(3316, 2)", "glPixelStorei(3317, 4)",
          "glPixelStorei(32878, 0)", "glPixelStorei(32877, 0)", "glPixelStorei(37159, 0)", "glPixelStorei(37160, 0)", "glPixelStorei(37161, 0)",
          "glPixelStorei(37162, 0)",
          "glTexImage2D(3553, 0, 6408, 2, 1, 0, 6408, 5121, @52)"}},
        {"TexSubImage1D", __glXDisp_TexSubImage1D, __glXDispSwap_TexSubImage1D,
         [](Params &p) {
             p.u8(0).u8(1).u16(0).i32(0).i32(0).i32(0).i32(1);
             p.u32(GL_TEXTURE_1D).i32(2).i32(3).i32(0).i32(4).i32(0).u32(GL_RED)
                 .u32(GL_UNSIGNED_BYTE).u32(0).raw({1, 2, 3, 4});
         },
         {"glPixelStorei(3312, 0)", "glPixelStorei(3313, 1)", "glPixelStorei(3314, 0)",
          "glPixelStorei(3315, 0)", "glPixelStorei(3316, 0)", "glPixelStorei(3317, 1)",
          "glPixelStorei(32878, 0)", "glPixelStorei(32877, 0)", "glPixelStorei(37159, 0)", "glPixelStorei(37160, 0)", "glPixelStorei(37161, 0)",
          "glPixelStorei(37162, 0)",
          "glTexSubImage1D(3552, 2, 3, 4, 6403, 5121, @56)"}},
        {"TexImage3D without image", __glXDisp_TexImage3D, __glXDispSwap_TexImage3D,
         [](Params &p) {
             p.u8(0).u8(0).u16(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(4);
             p.u32(GL_TEXTURE_3D).i32(1).i32(GL_RGB).i32(8).i32(4).i32(2).i32(0).i32(0)
                 .u32(GL_RGB).u32(GL_FLOAT).u32(1);
         },
         {"glPixelStorei(3312, 0)", "glPixelStorei(3313, 0)", "glPixelStorei(3314, 0)",
          "glPixelStorei(32878, 0)", "glPixelStorei(3315, 0)", "glPixelStorei(32877, 0)",
          "glPixelStorei(3316, 0)", "glPixelStorei(3317, 4)", "glPixelStorei(37159, 0)", "glPixelStorei(37160, 0)", "glPixelStorei(37161, 0)",
          "glPixelStorei(37162, 0)",
          "glTexImage3D(32879, 1, 6407, 8, 4, 2, 0, 6407, 5126, null)"}},
    };
    for (const auto &tc : cases) {
        for (size_t misalign : {size_t(0), size_t(4)}) {
            SCOPED_TRACE(std::string(tc.name) + (misalign ? " misaligned" : " aligned"));
            Params native, swapped;
            swapped.big = true;
            tc.build(native);
            tc.build(swapped);
            ASSERT_EQ(native.b.size(), swapped.b.size());

            // Pointers print from where the parameters end up.
            const size_t moved = tc.moves && misalign ? 4 : 0;
            Command a(native, misalign);
            glx_recorder_base = a.buf + a.at - moved;
            EXPECT_EQ(run(tc.native, a), tc.expected);

            Command b(swapped, misalign);
            glx_recorder_base = b.buf + b.at - moved;
            EXPECT_EQ(run(tc.twin, b), tc.expected);
            // The twin left the native parameters behind (moved 4 bytes down
            // when they were not 8-byte aligned).
            EXPECT_EQ(0, memcmp(b.buf + b.at - moved, native.b.data(), native.b.size()));
        }
    }
}

// A swapped Lightfv swaps exactly the values its name carries: four for
// GL_POSITION, none for a name it does not know; the bytes after stay.
TEST(GlxGenRender, TwinSwapsOnlyTheValuesTheNameCarries)
{
    struct {
        GLenum pname;
        int swapped;
    } cases[] = {{GL_POSITION, 4}, {GL_SPOT_DIRECTION, 3}, {GL_SPOT_CUTOFF, 1}, {0x7777, 0}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.pname);
        Params p;
        p.big = true;
        p.u32(GL_LIGHT1).u32(tc.pname);
        for (int i = 0; i < 5; i++)
            p.u32(0x01020304 + i);
        Command c(p, 4);
        run(__glXDispSwap_Lightfv, c);
        for (int i = 0; i < 5; i++) {
            uint32_t v;
            memcpy(&v, c.buf + c.at + 8 + 4 * i, 4);
            const uint32_t expect = i < tc.swapped ? 0x01020304 + i : bswap_32(0x01020304 + i);
            EXPECT_EQ(v, expect) << "value " << i;
        }
    }
}

// CallLists' twin swaps the lists by their type and skips a command whose
// type is outside GL_BYTE..GL_4_BYTES.
TEST(GlxGenRender, CallListsTwinByListType)
{
    Params p;
    p.big = true;
    p.i32(1).u32(GL_DOUBLE).f64(1);
    Command c(p, 0);
    EXPECT_TRUE(run(__glXDispSwap_CallLists, c).empty());

    Params q;
    q.big = true;
    q.i32(2).u32(GL_UNSIGNED_INT).u32(7).u32(8);
    Command d(q, 0);
    EXPECT_EQ(run(__glXDispSwap_CallLists, d), std::vector<std::string>{"glCallLists(2, 5125, @8)"});
    uint32_t lists[2];
    memcpy(lists, d.buf + d.at + 8, 8);
    EXPECT_EQ(lists[0], 7u);
    EXPECT_EQ(lists[1], 8u);
}

// ------------------------------------------- single and vendor-private ----

// A single or vendor-private request shorter than its parameters (or its
// counted array) is refused with BadLength before anything reads or swaps
// past it; the buffer holds exactly the request, so a read beyond shows.
TEST(GlxGenSingle, ShortRequestsAreRefused)
{
    using Decoder = int (*)(__GLXclientState *, GLbyte *);
    struct {
        const char *what;
        Decoder native, twin;
        std::vector<uint32_t> words;  // the request, header included
    } cases[] = {
        {"GetIntegerv without its name", __glXDisp_GetIntegerv, __glXDispSwap_GetIntegerv,
         {0, 1}},
        {"GetLightfv with one of two", __glXDisp_GetLightfv, __glXDispSwap_GetLightfv,
         {0, 1, GL_LIGHT0}},
        {"GenTextures without its count", __glXDisp_GenTextures, __glXDispSwap_GenTextures,
         {0, 1}},
        {"DeleteTextures one name short", __glXDisp_DeleteTextures,
         __glXDispSwap_DeleteTextures, {0, 1, 2, 10}},
        {"AreTexturesResident no names", __glXDisp_AreTexturesResident,
         __glXDispSwap_AreTexturesResident, {0, 1, 1}},
        {"DeleteTexturesEXT without its count", __glXDisp_DeleteTexturesEXT,
         __glXDispSwap_DeleteTexturesEXT, {0, 12, 1}},
        {"GetProgramEnvParameterfvARB without index", __glXDisp_GetProgramEnvParameterfvARB,
         __glXDispSwap_GetProgramEnvParameterfvARB, {0, 1296, 1, GL_VERTEX_PROGRAM_ARB}},
        {"DeleteProgramsARB one name short", __glXDisp_DeleteProgramsARB,
         __glXDispSwap_DeleteProgramsARB, {0, 1294, 1, 3, 1, 2}},
    };
    for (const auto &tc : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(tc.what) + (big ? " swapped" : ""));
            std::vector<uint32_t> req(tc.words);
            if (big)
                for (size_t i = 1; i < req.size(); i++)
                    req[i] = bswap_32(req[i]);
            ClientRec client{};
            client.req_len = CARD32(req.size());
            client.swapped = big;
            __GLXclientState cl{};
            cl.client = &client;
            std::unique_ptr<uint32_t[]> exact(new uint32_t[req.size()]);
            std::copy(req.begin(), req.end(), exact.get());
            auto *pc = reinterpret_cast<GLbyte *>(exact.get());
            EXPECT_EQ((big ? tc.twin : tc.native)(&cl, pc), BadLength);
        }
    }
}

// ---------------------------------------------------- request sizes ----

struct SizeCase {
    const char *name;
    int (*fn)(const GLbyte *, Bool, int);
    std::function<void(Params &)> build;
    int expected;
};

// Each size rule in both byte orders, at its limits.
TEST(GlxGenReqSize, VariablePartsOfRenderingCommands)
{
    const std::vector<SizeCase> cases = {
        {"Fogfv colour", __glXFogfvReqSize, [](Params &p) { p.u32(GL_FOG_COLOR); }, 16},
        {"Fogiv mode", __glXFogivReqSize, [](Params &p) { p.u32(GL_FOG_MODE); }, 4},
        // A name the count table does not know is refused, not counted 0.
        {"Fogfv unknown", __glXFogfvReqSize, [](Params &p) { p.u32(0x1234); }, -1},
        {"Lightiv spot", __glXLightivReqSize,
         [](Params &p) { p.u32(GL_LIGHT0).u32(GL_SPOT_DIRECTION); }, 12},
        {"Materialfv indexes", __glXMaterialfvReqSize,
         [](Params &p) { p.u32(GL_FRONT).u32(GL_COLOR_INDEXES); }, 12},
        {"TexGendv plane", __glXTexGendvReqSize,
         [](Params &p) { p.u32(GL_S).u32(GL_EYE_PLANE); }, 32},
        {"TexParameteriv border", __glXTexParameterivReqSize,
         [](Params &p) { p.u32(GL_TEXTURE_2D).u32(GL_TEXTURE_BORDER_COLOR); }, 16},
        {"PointParameterfv", __glXPointParameterfvReqSize,
         [](Params &p) { p.u32(GL_POINT_DISTANCE_ATTENUATION); }, 12},
        {"CallLists short", __glXCallListsReqSize, [](Params &p) { p.i32(3).u32(GL_SHORT); }, 8},
        {"CallLists 3 bytes", __glXCallListsReqSize,
         [](Params &p) { p.i32(3).u32(GL_3_BYTES); }, 12},
        {"CallLists half", __glXCallListsReqSize,
         [](Params &p) { p.i32(1).u32(GL_HALF_FLOAT); }, 4},
        {"CallLists bad type", __glXCallListsReqSize,
         [](Params &p) { p.i32(3).u32(GL_DOUBLE); }, 0},
        {"CallLists negative", __glXCallListsReqSize,
         [](Params &p) { p.i32(-1).u32(GL_BYTE); }, -1},
        {"CallLists overflow", __glXCallListsReqSize,
         [](Params &p) { p.i32(0x20000000).u32(GL_FLOAT); }, -1},
        {"CallLists last", __glXCallListsReqSize,
         [](Params &p) { p.i32(0x1FFFFFFE).u32(GL_FLOAT); }, 0x7FFFFFF8},
        {"PixelMapusv", __glXPixelMapusvReqSize,
         [](Params &p) { p.u32(GL_PIXEL_MAP_R_TO_R).i32(3); }, 8},
        {"PixelMapfv overflow", __glXPixelMapfvReqSize,
         [](Params &p) { p.u32(GL_PIXEL_MAP_R_TO_R).i32(0x20000000); }, -1},
        {"PixelMapuiv negative", __glXPixelMapuivReqSize,
         [](Params &p) { p.u32(GL_PIXEL_MAP_R_TO_R).i32(-4); }, -1},
        {"DrawBuffers", __glXDrawBuffersReqSize, [](Params &p) { p.i32(3); }, 12},
        {"DeleteFramebuffers zero", __glXDeleteFramebuffersReqSize,
         [](Params &p) { p.i32(0); }, 0},
        {"PrioritizeTextures", __glXPrioritizeTexturesReqSize, [](Params &p) { p.i32(3); }, 24},
        {"VertexAttribs3svNV", __glXVertexAttribs3svNVReqSize,
         [](Params &p) { p.u32(0).i32(3); }, 20},
        {"VertexAttribs2dvNV", __glXVertexAttribs2dvNVReqSize,
         [](Params &p) { p.u32(0).i32(1); }, 16},
        {"VertexAttribs4ubvNV", __glXVertexAttribs4ubvNVReqSize,
         [](Params &p) { p.u32(0).i32(3); }, 12},
        {"VertexAttribs1fvNV negative", __glXVertexAttribs1fvNVReqSize,
         [](Params &p) { p.u32(0).i32(-1); }, -1},
        {"ProgramStringARB", __glXProgramStringARBReqSize,
         [](Params &p) { p.u32(0).u32(0).i32(5); }, 8},
        {"ProgramStringARB last", __glXProgramStringARBReqSize,
         [](Params &p) { p.u32(0).u32(0).i32(0x7FFFFFFB); }, 0x7FFFFFFC},
        {"ProgramStringARB near max", __glXProgramStringARBReqSize,
         [](Params &p) { p.u32(0).u32(0).i32(0x7FFFFFFC); }, -1},
        {"CompressedTexImage2D", __glXCompressedTexImage2DReqSize,
         [](Params &p) { p.u32(GL_TEXTURE_2D).i32(0).u32(0).i32(4).i32(4).i32(0).i32(9); }, 12},
        {"CompressedTexSubImage3D negative", __glXCompressedTexSubImage3DReqSize,
         [](Params &p) {
             p.u32(GL_TEXTURE_3D);
             for (int i = 0; i < 7; i++)  // level, offsets, sizes
                 p.i32(1);
             p.u32(0).i32(-8);
         },
         -1},
        {"TexImage3D without image", __glXTexImage3DReqSize,
         [](Params &p) {
             p.u8(0).u8(0).u16(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(4);
             p.u32(GL_TEXTURE_3D).i32(0).i32(GL_RGB).i32(8).i32(4).i32(2).i32(0).i32(0)
                 .u32(GL_RGB).u32(GL_FLOAT).u32(1);
         },
         0},
    };
    for (const auto &tc : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(tc.name) + (big ? " swapped" : ""));
            Params p;
            p.big = big;
            tc.build(p);
            p.b.resize(p.b.size() + 64);  // room a faulty rule might read
            EXPECT_EQ(tc.fn(reinterpret_cast<const GLbyte *>(p.b.data()), big, 1 << 20),
                      tc.expected);
        }
    }
}

// ---------------------------------------------- parameter-count functions --

TEST(GlxGenCounts, ValuesPerParameterName)
{
    struct {
        const char *what;
        GLint (*fn)(GLenum);
        GLenum pname;
        GLint expected;
    } cases[] = {
        {"Lightfv ambient", __glLightfv_size, GL_AMBIENT, 4},
        {"Lightfv position", __glLightfv_size, GL_POSITION, 4},
        {"Lightfv spot direction", __glLightfv_size, GL_SPOT_DIRECTION, 3},
        {"Lightfv quadratic", __glLightfv_size, GL_QUADRATIC_ATTENUATION, 1},
        {"Lightiv unknown", __glLightiv_size, 0x120A, 0},
        {"GetLightfv specular", __glGetLightfv_size, GL_SPECULAR, 4},
        {"Materialfv shininess", __glMaterialfv_size, GL_SHININESS, 1},
        {"Materialiv indexes", __glMaterialiv_size, GL_COLOR_INDEXES, 3},
        {"LightModelfv ambient", __glLightModelfv_size, GL_LIGHT_MODEL_AMBIENT, 4},
        {"Fogfv colour", __glFogfv_size, GL_FOG_COLOR, 4},
        {"TexEnvfv colour", __glTexEnvfv_size, GL_TEXTURE_ENV_COLOR, 4},
        {"TexEnviv mode", __glTexEnviv_size, GL_TEXTURE_ENV_MODE, 1},
        {"GetTexGeniv plane", __glGetTexGeniv_size, GL_OBJECT_PLANE, 4},
        {"GetTexParameterfv border", __glGetTexParameterfv_size, GL_TEXTURE_BORDER_COLOR, 4},
        {"GetTexLevelParameteriv width", __glGetTexLevelParameteriv_size, GL_TEXTURE_WIDTH, 1},
        {"GetColorTableParameterfvSGI bias", __glGetColorTableParameterfvSGI_size,
         GL_COLOR_TABLE_BIAS, 4},
        {"GetConvolutionParameteriv width", __glGetConvolutionParameteriv_size,
         GL_CONVOLUTION_WIDTH, 1},
        {"GetBooleanv modelview", __glGetBooleanv_size, GL_MODELVIEW_MATRIX, 16},
        {"GetBooleanv depth range", __glGetBooleanv_size, GL_DEPTH_RANGE, 2},
        {"GetBooleanv viewport", __glGetBooleanv_size, GL_VIEWPORT, 4},
        {"GetBooleanv normal", __glGetBooleanv_size, GL_CURRENT_NORMAL, 3},
        {"GetBooleanv lighting", __glGetBooleanv_size, GL_LIGHTING, 1},
        {"GetBooleanv max texture size", __glGetBooleanv_size, GL_MAX_TEXTURE_SIZE, 1},
        {"GetBooleanv unknown", __glGetBooleanv_size, 0xFFFF, 0},
        {"CallLists 3 bytes", __glCallLists_size, GL_3_BYTES, 3},
        {"CallLists double", __glCallLists_size, GL_DOUBLE, 0},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(tc.fn(tc.pname), tc.expected) << tc.what;
}

// The compressed formats are as many as the GL says.
TEST(GlxGenCounts, CompressedFormatsAskTheGL)
{
    glx_recorder_calls.clear();
    glx_recorder_fill = 1;
    EXPECT_EQ(__glGetBooleanv_size(GL_COMPRESSED_TEXTURE_FORMATS), 1);
    glx_recorder_fill = 0;
    ASSERT_EQ(glx_recorder_calls.size(), 1u);
    EXPECT_EQ(glx_recorder_calls[0].rfind("glGetIntegerv(34466, ", 0), 0u) << glx_recorder_calls[0];
}

}  // namespace
