// glxinfo against the server, rendering directly and indirectly: the
// server's GLX vendor, version and extension strings as the GL client
// library reads them, and the GL strings an indirect context answers.
#include <gtest/gtest.h>

#include <string>

#include "server.h"
#include "shell.h"

namespace {

using tarn::test::CommandOutput;
using tarn::test::TarnServer;

TEST(GlxInfoTest, PrintsTheServersGlxAndGlStrings)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "640x480x24"}));
    auto glxinfo = [&](const std::string &env, const std::string &args) {
        int status = -1;
        std::string out = CommandOutput(env + " timeout 60 glxinfo " + args + " -display " +
                                            server.displayName() + " 2>&1",
                                        &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };

    std::string brief = glxinfo("", "-B");
    EXPECT_NE(brief.find("direct rendering: Yes\n"), std::string::npos) << brief;

    for (const char *env : {"", "LIBGL_ALWAYS_INDIRECT=1"}) {
        SCOPED_TRACE(env);
        std::string out = glxinfo(env, "");
        EXPECT_NE(out.find("server glx vendor string: SGI\n"), std::string::npos) << out;
        EXPECT_NE(out.find("server glx version string: 1.4\n"), std::string::npos) << out;
        size_t ext = out.find("server glx extensions:\n");
        size_t next = out.find("client glx vendor string:");
        ASSERT_NE(ext, std::string::npos) << out;
        ASSERT_NE(next, std::string::npos) << out;
        std::string serverExt = out.substr(ext, next - ext);
        for (const char *name : {"GLX_ARB_multisample", "GLX_EXT_texture_from_pixmap",
                                 "GLX_SGIX_fbconfig", "GLX_MESA_copy_sub_buffer"})
            EXPECT_NE(serverExt.find(name), std::string::npos) << name << "\n" << serverExt;
    }

    std::string indirect = glxinfo("LIBGL_ALWAYS_INDIRECT=1", "-B");
    EXPECT_NE(indirect.find("direct rendering: No"), std::string::npos) << indirect;
    EXPECT_NE(indirect.find("OpenGL version string: 1.4 ("), std::string::npos) << indirect;
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

}  // namespace
