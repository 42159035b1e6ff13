// Moving a 500x500 window with content by one pixel over the wire, each
// move followed by a round trip: automatically redirected (the pixmap moves
// with the window and the server paints it back at its next block) beside
// the same move on a server without Composite. Microseconds per move.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/composite.h>
#include <xcb/xcb.h>

namespace {

constexpr int kSide = 500;

// A Tarn child with the given extra arguments and one connection.
class Server {
  public:
    explicit Server(const std::vector<std::string> &extra)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {TARN_BINARY, "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "1024x768x24",
                                         "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(TARN_BINARY, argv.data());
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0)
            conn_ = xcb_connect((":" + std::to_string(atoi(buf))).c_str(), nullptr);
    }
    ~Server()
    {
        if (conn_)
            xcb_disconnect(conn_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    xcb_connection_t *conn_ = nullptr;

  private:
    pid_t pid_ = -1;
};

// range(0): 1 with the window automatically redirected, 0 on a server
// without Composite.
void BM_MoveWindowByOnePixel(benchmark::State &state)
{
    bool redirected = state.range(0) != 0;
    Server server(redirected ? std::vector<std::string>{}
                             : std::vector<std::string>{"-extension", "Composite"});
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t win = xcb_generate_id(c);
    uint32_t bg = 0x336699;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root, 100, 100, kSide, kSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &bg);
    if (redirected) {
        xcb_generic_error_t *e = xcb_request_check(
            c, xcb_composite_redirect_window_checked(c, win, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        if (e) {
            free(e);
            state.SkipWithError("RedirectWindow failed");
            return;
        }
    }
    xcb_map_window(c, win);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t fg = 0xff0000;
    xcb_create_gc(c, gc, win, XCB_GC_FOREGROUND, &fg);
    xcb_rectangle_t rect = {50, 50, 300, 200};
    xcb_poly_fill_rectangle(c, win, gc, 1, &rect);
    server.sync();

    int x = 100;
    for (auto _ : state) {
        x = x == 100 ? 101 : 100;
        uint32_t v = (uint32_t)x;
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_X, &v);
        server.sync();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveWindowByOnePixel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
