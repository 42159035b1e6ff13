// Generated GL commands against a running server: rendering commands inside
// Render requests change the GL state that single and vendor-private
// queries read back, from clients of both byte orders.
#include <gtest/gtest.h>

#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rawconn.h"
#include "server.h"
#include "shell.h"
#include "wait.h"

namespace {

using tarn::test::RawConnection;
using tarn::test::TarnServer;

// One rendering command: length, opcode, then the parameter words.
void addCommand(std::vector<uint8_t> &buf, uint16_t opcode, std::vector<uint32_t> words)
{
    const uint16_t len = uint16_t(4 + 4 * words.size());
    uint8_t head[4];
    memcpy(head, &len, 2);
    memcpy(head + 2, &opcode, 2);
    buf.insert(buf.end(), head, head + 4);
    for (uint32_t w : words) {
        uint8_t b[4];
        memcpy(b, &w, 4);
        buf.insert(buf.end(), b, b + 4);
    }
}

uint32_t f2u(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

class GlxGenIndirect : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A TrueColor root visual, which the GL configurations serve.
        ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x240x24"}));
        c = server.connect();
        ASSERT_NE(c, nullptr);
        const xcb_setup_t *setup = xcb_get_setup(c);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        context = xcb_generate_id(c);
        xcb_glx_create_context(c, context, screen->root_visual, 0, 0, 0);
        xcb_generic_error_t *err = nullptr;
        auto *mc = xcb_glx_make_current_reply(c, xcb_glx_make_current(c, window, context, 0), &err);
        const int code = err ? err->error_code : 0;
        free(err);
        ASSERT_NE(mc, nullptr) << code;
        tag = mc->context_tag;
        free(mc);
    }
    void TearDown() override
    {
        if (c)
            xcb_disconnect(c);
    }

    void render(const std::vector<uint8_t> &cmds)
    {
        xcb_glx_render(c, tag, uint32_t(cmds.size()), cmds.data());
    }

    bool isEnabled(GLenum cap)
    {
        auto *r = xcb_glx_is_enabled_reply(c, xcb_glx_is_enabled(c, tag, cap), nullptr);
        EXPECT_NE(r, nullptr);
        const bool on = r && r->ret_val;
        free(r);
        return on;
    }

    TarnServer server;
    xcb_connection_t *c = nullptr;
    xcb_window_t window = 0;
    xcb_glx_context_t context = 0;
    xcb_glx_context_tag_t tag = 0;
};

TEST_F(GlxGenIndirect, RenderedStateIsReadBack)
{
    std::vector<uint8_t> cmds;
    addCommand(cmds, 139, {GL_LIGHTING});                                            // Enable
    addCommand(cmds, 87, {GL_LIGHT0, GL_POSITION, f2u(1), f2u(2), f2u(3), f2u(0)});  // Lightfv
    addCommand(cmds, 191, {1, 2, 30, 40});                                           // Viewport
    render(cmds);
    EXPECT_TRUE(isEnabled(GL_LIGHTING));

    // Four values travel after the reply...
    auto *vp = xcb_glx_get_integerv_reply(c, xcb_glx_get_integerv(c, tag, GL_VIEWPORT), nullptr);
    ASSERT_NE(vp, nullptr);
    ASSERT_EQ(vp->n, 4u);
    ASSERT_EQ(xcb_glx_get_integerv_data_length(vp), 4);
    const int32_t *v = xcb_glx_get_integerv_data(vp);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{1, 2, 30, 40}));
    free(vp);
    // ...one travels inside it.
    auto *one =
        xcb_glx_get_integerv_reply(c, xcb_glx_get_integerv(c, tag, GL_MATRIX_MODE), nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->n, 1u);
    EXPECT_EQ(one->length, 0u);
    EXPECT_EQ(one->datum, GL_MODELVIEW);
    free(one);

    auto *pos =
        xcb_glx_get_lightfv_reply(c, xcb_glx_get_lightfv(c, tag, GL_LIGHT0, GL_POSITION), nullptr);
    ASSERT_NE(pos, nullptr);
    ASSERT_EQ(pos->n, 4u);
    const float *p = xcb_glx_get_lightfv_data(pos);
    EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{1, 2, 3, 0}));
    free(pos);

    std::vector<uint8_t> off;
    addCommand(off, 138, {GL_LIGHTING});  // Disable
    render(off);
    EXPECT_FALSE(isEnabled(GL_LIGHTING));
}

TEST_F(GlxGenIndirect, GeneratedNamesComeAsArrays)
{
    auto *gen = xcb_glx_gen_textures_reply(c, xcb_glx_gen_textures(c, tag, 3), nullptr);
    ASSERT_NE(gen, nullptr);
    ASSERT_EQ(xcb_glx_gen_textures_data_length(gen), 3);
    const uint32_t *names = xcb_glx_gen_textures_data(gen);
    std::vector<uint32_t> tex(names, names + 3);
    free(gen);
    EXPECT_NE(tex[0], 0u);

    std::vector<uint8_t> bind;
    addCommand(bind, 4117, {GL_TEXTURE_2D, tex[1]});  // BindTexture
    render(bind);
    auto *is = xcb_glx_is_texture_reply(c, xcb_glx_is_texture(c, tag, tex[1]), nullptr);
    ASSERT_NE(is, nullptr);
    EXPECT_TRUE(is->ret_val);
    free(is);

    // A single value always goes as an array for the generators.
    auto *gen1 = xcb_glx_gen_textures_reply(c, xcb_glx_gen_textures(c, tag, 1), nullptr);
    ASSERT_NE(gen1, nullptr);
    EXPECT_EQ(gen1->length, 1u);
    free(gen1);

    auto *err = xcb_glx_get_error_reply(c, xcb_glx_get_error(c, tag), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error, GL_NO_ERROR);
    free(err);
}

// A raw client of either byte order sends rendering commands and queries
// under the other client's context: the twins swap exactly what the native
// decoders read, the replies come in the client's order, and short requests
// get BadLength with the server still answering.
TEST_F(GlxGenIndirect, RawClientsOfBothOrders)
{
    const xcb_query_extension_reply_t *glx = xcb_get_extension_data(c, &xcb_glx_id);
    ASSERT_TRUE(glx && glx->present);
    const uint8_t major = glx->major_opcode;
    for (char order : {'l', 'B'}) {
        SCOPED_TRACE(order);
        RawConnection raw(server.display(), order, 10);
        ASSERT_TRUE(raw.ok());
        auto reply = [&](std::vector<uint8_t> req, std::vector<uint8_t> &out) {
            ASSERT_TRUE(raw.Send(req));
            ASSERT_TRUE(raw.Read(32, out));
            ASSERT_EQ(out[0], 1) << "error " << int(out[1]);
            std::vector<uint8_t> data;
            ASSERT_TRUE(raw.Read(4u * raw.Get32(out, 4), data));
            out.insert(out.end(), data.begin(), data.end());
        };
        auto expectError = [&](std::vector<uint8_t> req, int error, int minor) {
            ASSERT_TRUE(raw.Send(req));
            ASSERT_TRUE(raw.Send(raw.Request(43, 0, {})));  // GetInputFocus
            std::vector<uint8_t> first;
            ASSERT_TRUE(raw.Read(32, first));
            EXPECT_EQ(first[0], 0);
            EXPECT_EQ(first[1], error);
            EXPECT_EQ(raw.Get16(first, 8), minor);
            EXPECT_EQ(first[10], major);
            ASSERT_TRUE(raw.Read(32, first));
            EXPECT_EQ(first[0], 1);  // still answering
        };

        // Render: Enable, Lightfv with four values, Viewport.
        std::vector<uint32_t> words = {tag,
                                       raw.Pair(8, 139),
                                       GL_LIGHTING,
                                       raw.Pair(28, 87),
                                       GL_LIGHT0,
                                       GL_POSITION,
                                       f2u(1),
                                       f2u(2),
                                       f2u(3),
                                       f2u(0),
                                       raw.Pair(20, 191),
                                       5,
                                       6,
                                       70,
                                       80};
        ASSERT_TRUE(raw.Send(raw.Request(major, 1, words)));

        std::vector<uint8_t> r;
        reply(raw.Request(major, 140, {tag, GL_LIGHTING}), r);  // IsEnabled
        EXPECT_EQ(raw.Get32(r, 8), 1u);

        reply(raw.Request(major, 117, {tag, GL_VIEWPORT}), r);  // GetIntegerv
        ASSERT_EQ(raw.Get32(r, 12), 4u);
        ASSERT_EQ(raw.Get32(r, 4), 4u);
        EXPECT_EQ(raw.Get32(r, 32), 5u);
        EXPECT_EQ(raw.Get32(r, 36), 6u);
        EXPECT_EQ(raw.Get32(r, 40), 70u);
        EXPECT_EQ(raw.Get32(r, 44), 80u);

        reply(raw.Request(major, 117, {tag, GL_MATRIX_MODE}), r);  // one value, inline
        EXPECT_EQ(raw.Get32(r, 4), 0u);
        EXPECT_EQ(raw.Get32(r, 12), 1u);
        EXPECT_EQ(raw.Get32(r, 16), uint32_t(GL_MODELVIEW));

        reply(raw.Request(major, 118, {tag, GL_LIGHT0, GL_POSITION}), r);  // GetLightfv
        ASSERT_EQ(raw.Get32(r, 12), 4u);
        EXPECT_EQ(raw.Get32(r, 32), f2u(1));
        EXPECT_EQ(raw.Get32(r, 36), f2u(2));
        EXPECT_EQ(raw.Get32(r, 40), f2u(3));

        reply(raw.Request(major, 145, {tag, 2}), r);  // GenTextures
        ASSERT_EQ(raw.Get32(r, 4), 2u);
        const uint32_t texture = raw.Get32(r, 32);
        EXPECT_NE(texture, 0u);
        // GenTexturesEXT, vendor-private with reply (code 13).
        reply(raw.Request(major, 17, {13, tag, 1}), r);
        EXPECT_EQ(raw.Get32(r, 4), 1u);

        // Short: no parameter name; a counted array one name short.
        expectError(raw.Request(major, 117, {tag}), XCB_LENGTH, 117);
        expectError(raw.Request(major, 144, {tag, 2, texture}), XCB_LENGTH, 144);
        expectError(raw.Request(major, 16, {12, tag}), XCB_LENGTH, 16);  // DeleteTexturesEXT
        // A Lightfv command too short for the values its name carries.
        expectError(raw.Request(major, 1, {tag, raw.Pair(12, 87), GL_LIGHT0, GL_POSITION}),
                    XCB_LENGTH, 1);
        // Too many names to generate.
        expectError(raw.Request(major, 145, {tag, (1u << 20) + 1}), XCB_ALLOC, 145);
    }
}

// Real GL programs rendering indirectly through libGL.
std::string indirect(const TarnServer &server, const std::string &program)
{
    return "DISPLAY=" + server.displayName() + " LIBGL_ALWAYS_INDIRECT=1 " + program;
}

TEST_F(GlxGenIndirect, ProgramDrawsTriangleListAndLargeTexture)
{
    int status = -1;
    const std::string out =
        tarn::test::CommandOutput(indirect(server, "timeout 60 " GLXGEN_CLIENT), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("direct 0\n"), std::string::npos) << out;
    // Pixels by each vertex take mostly that vertex's colour.
    auto pixel = [&](const std::string &at) -> uint32_t {
        const size_t p = out.find(at + " ");
        return p == std::string::npos
                   ? 0xDEADDEAD
                   : uint32_t(strtoul(out.c_str() + p + at.size() + 1, nullptr, 16));
    };
    auto channel = [](uint32_t px, int shift) { return (px >> shift) & 0xFF; };
    const uint32_t red = pixel("triangle 1,62"), green = pixel("triangle 61,62"),
                   blue = pixel("triangle 1,2");
    EXPECT_GT(channel(red, 16), 200u) << out;
    EXPECT_LT(channel(red, 8) + channel(red, 0), 60u) << out;
    EXPECT_GT(channel(green, 8), 200u) << out;
    EXPECT_LT(channel(green, 16) + channel(green, 0), 60u) << out;
    EXPECT_GT(channel(blue, 0), 200u) << out;
    EXPECT_LT(channel(blue, 16) + channel(blue, 8), 60u) << out;
    EXPECT_EQ(pixel("triangle 60,3"), 0x000000u) << out;
    EXPECT_EQ(pixel("list 32,32"), 0xFFFF00u) << out;
    EXPECT_EQ(pixel("list 4,4"), 0x000000u) << out;
    EXPECT_EQ(pixel("texture 8,32"), 0xFF00FFu) << out;
    EXPECT_EQ(pixel("texture 56,32"), 0x00FFFFu) << out;
}

TEST_F(GlxGenIndirect, GlxinfoReportsIndirectRenderingAndTheGLStrings)
{
    const std::string out = tarn::test::CommandOutput(indirect(server, "timeout 60 glxinfo -B"));
    EXPECT_NE(out.find("direct rendering: No"), std::string::npos) << out;
    for (const char *line :
         {"OpenGL vendor string: ", "OpenGL renderer string: ", "OpenGL version string: "}) {
        const size_t p = out.find(line);
        ASSERT_NE(p, std::string::npos) << out;
        EXPECT_NE(out[p + strlen(line)], '\n') << line << "is empty:\n" << out;
    }
}

TEST_F(GlxGenIndirect, GlxgearsShowsGears)
{
    tarn::test::CommandOutput(
        indirect(server, "timeout 20 glxgears -geometry 240x240+0+0 >/dev/null 2>&1 &"));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    bool redGear = false, greenGear = false, blueGear = false;
    tarn::test::WaitFor(
        [&] {
            auto *img = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 240, 240, ~0u),
                nullptr);
            if (!img)
                return false;
            const uint8_t *p = xcb_get_image_data(img);
            const int n = xcb_get_image_data_length(img) / 4;
            for (int i = 0; i < n; i++, p += 4) {
                const int b = p[0], g = p[1], r = p[2];
                redGear |= r > 120 && g < 40 && b < 40;
                greenGear |= g > 120 && r < 40 && b < 80;
                blueGear |= b > 150 && r < 100 && g < 100;
            }
            free(img);
            return redGear && greenGear && blueGear;
        },
        tarn::test::kPatience, std::chrono::milliseconds(100));
    EXPECT_TRUE(redGear);
    EXPECT_TRUE(greenGear);
    EXPECT_TRUE(blueGear);
}

}  // namespace
