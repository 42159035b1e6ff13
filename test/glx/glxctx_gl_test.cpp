// GL programs against the server through libGL: a window cleared to a
// colour and swapped shows it in the framebuffer, a GLX pixmap reads back
// its colour with GetImage, a client that exits with a current context
// leaves the server clean, and glxgears draws its gears. Each runs as it
// renders by default (libGL's own choice) and with indirect rendering, in
// which the server's rasterizer draws.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framebuffer.h"
#include "server.h"
#include "wait.h"

extern char **environ;

namespace tarn::test {
namespace {

// A program run with the server's display, its standard input and output
// on pipes; killed and reaped when the object dies.
class Program {
  public:
    Program(const std::vector<std::string> &argv, const std::string &display, bool indirect)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return;
        std::vector<std::string> env;
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "LIBGL_", 6) &&
                strncmp(*e, "ASAN_OPTIONS=", 13))
                env.push_back(*e);
        env.push_back("DISPLAY=" + display);
        // Mesa's own allocations are not this test's to judge.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        if (indirect)
            env.push_back("LIBGL_ALWAYS_INDIRECT=1");
        std::vector<char *> envp, args;
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> a = argv;
        for (auto &s : a)
            args.push_back(s.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()))
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Program()
    {
        closeInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    bool started() const { return pid_ > 0; }
    // One line of its output ("" when it ends or the time passes first).
    std::string line(int timeoutMs = 30000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (buf_.find('\n') == std::string::npos) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           until - std::chrono::steady_clock::now())
                           .count();
            pollfd p = {out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                return "";
            char c[256];
            ssize_t n = read(out_, c, sizeof c);
            if (n <= 0)
                return "";
            buf_.append(c, (size_t)n);
        }
        size_t nl = buf_.find('\n');
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
    }
    void closeInput()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
    }
    // Its exit status, or -1 when it does not end within the time.
    int wait(int timeoutMs = 30000)
    {
        for (int waited = 0; pid_ > 0 && waited < timeoutMs; waited += 20) {
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            usleep(20000);
        }
        return -1;
    }
    // Ends it with a signal.
    void stop(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
};

class GlxCtxGLTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-fbdir", dir_.path(), "-screen", "0", "320x240x24"}));
    }
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop());
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    bool indirect() const { return GetParam(); }
    Image screen() { return ReadScreen(dir_.path() + "/Tarn_screen0"); }

    TempDir dir_{"glxctx"};
    TarnServer server_;
};

// The window's 64x64 inside at (16, 16) shows the colour it was cleared to
// and swapped; around it lies the root.
TEST_P(GlxCtxGLTest, ClearedWindowShowsInFramebuffer)
{
    Program p({GLXCTX_CLIENT, "window", "200", "40", "120"}, server_.displayName(), indirect());
    ASSERT_TRUE(p.started());
    std::string ready = p.line();
    ASSERT_EQ(ready.rfind("ready", 0), 0u) << ready << server_.stderrText();
    EXPECT_NE(ready.find(indirect() ? "direct=0" : "direct="), std::string::npos) << ready;
    Image img = screen();
    ASSERT_EQ(img.width, 320);
    int inside = 0;
    for (int y = 16; y < 80; y++)
        for (int x = 16; x < 80; x++)
            inside += img.at(x, y) == 0xc82878;
    EXPECT_EQ(inside, 64 * 64);
    EXPECT_NE(img.at(8, 8), 0xc82878u);
    EXPECT_NE(img.at(90, 90), 0xc82878u);
    p.closeInput();
    EXPECT_EQ(p.wait(), 0);
}

// A GLX pixmap cleared to a colour reads back with GetImage.
TEST_P(GlxCtxGLTest, GlxPixmapReadsBack)
{
    Program p({GLXCTX_CLIENT, "pixmap", "10", "220", "90"}, server_.displayName(), indirect());
    ASSERT_TRUE(p.started());
    std::string out = p.line();
    EXPECT_EQ(out.rfind("pixel 0adc5a corner 0adc5a", 0), 0u) << out << server_.stderrText();
    EXPECT_EQ(p.wait(), 0);
}

// A client that ends with its context current, killed without a word to
// the server: the server goes on and ends cleanly (the teardown checks).
TEST_P(GlxCtxGLTest, ClientExitsWithCurrentContext)
{
    for (int round = 0; round < 2; round++) {
        Program p({GLXCTX_CLIENT, "current", "1", "2", "3"}, server_.displayName(), indirect());
        ASSERT_TRUE(p.started());
        std::string out = p.line();
        EXPECT_EQ(out.rfind("current", 0), 0u) << out << server_.stderrText();
        EXPECT_EQ(p.wait(), 0);
    }
    xcb_connection_t *c = server_.connect();
    ASSERT_TRUE(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_FALSE(xcb_connection_has_error(c));
    xcb_disconnect(c);
}

// glxgears runs for a few seconds; its window then holds pixels of the
// three gear colours (red, green and blue gears, lit) on its black ground.
TEST_P(GlxCtxGLTest, GlxgearsDrawsItsGears)
{
    if (access("/usr/bin/glxgears", X_OK) != 0)
        GTEST_SKIP() << "glxgears is not installed";
    Program p({"/usr/bin/glxgears", "-info", "-geometry", "200x200+0+0"}, server_.displayName(),
              indirect());
    ASSERT_TRUE(p.started());
    std::string info;
    for (std::string l = p.line(); !l.empty(); l = p.line(3000)) {
        info += l + "\n";
        if (l.find("GL_EXTENSIONS") != std::string::npos)
            break;
    }
    EXPECT_NE(info.find("GL_RENDERER"), std::string::npos) << info << server_.stderrText();
    // Until the gears are drawn (the first frames may take a while).
    int red = 0, green = 0, blue = 0, black = 0, width = 0;
    tarn::test::WaitFor(
        [&] {
            Image img = screen();
            width = img.width;
            if (width != 320)
                return false;
            red = green = blue = black = 0;
            for (int y = 0; y < 200; y++)
                for (int x = 0; x < 200; x++) {
                    uint32_t v = img.at(x, y);
                    int r = v >> 16 & 0xff, g = v >> 8 & 0xff, b = v & 0xff;
                    black += v == 0;
                    red += r > 2 * g + 20 && r > 2 * b + 20;
                    green += g > 2 * r + 20 && g > b + 20;
                    blue += b > r + 20 && b > g + 20;
                }
            return red > 500 && green > 500 && blue > 500 && black > 2000;
        },
        tarn::test::kPatience, std::chrono::milliseconds(100));
    ASSERT_EQ(width, 320);
    EXPECT_GT(red, 500) << info;
    EXPECT_GT(green, 500);
    EXPECT_GT(blue, 500);
    EXPECT_GT(black, 2000);
    p.stop(SIGTERM);
    p.wait();
}

INSTANTIATE_TEST_SUITE_P(Rendering, GlxCtxGLTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Indirect" : "Default"; });

}  // namespace
}  // namespace tarn::test
