// Indirect rendering: Render requests of glVertex3f commands (Vertex3fv)
// decoded and executed per second by a running server. The vertices lie
// outside the view, so the GL clips them and the figure is the decoding.
#include <benchmark/benchmark.h>

#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "bench_server.h"

namespace {

// One server with a GLX context current on a small window.
struct Session {
    bench::Server server;
    xcb_glx_context_tag_t tag = 0;

    Session()
    {
        if (!server.ok())
            return;
        xcb_connection_t *c = server.conn_;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_glx_context_t context = xcb_generate_id(c);
        xcb_glx_create_context(c, context, screen->root_visual, 0, 0, 0);
        auto *mc = xcb_glx_make_current_reply(c, xcb_glx_make_current(c, window, context, 0),
                                              nullptr);
        if (!mc)
            return;
        tag = mc->context_tag;
        free(mc);
    }
};

Session &session()
{
    static Session s;
    return s;
}

void put(std::vector<uint8_t> &b, uint16_t opcode, std::initializer_list<uint32_t> words)
{
    const uint16_t len = uint16_t(4 + 4 * words.size());
    uint8_t head[4];
    memcpy(head, &len, 2);
    memcpy(head + 2, &opcode, 2);
    b.insert(b.end(), head, head + 4);
    for (uint32_t w : words) {
        uint8_t x[4];
        memcpy(x, &w, 4);
        b.insert(b.end(), x, x + 4);
    }
}

void BM_RenderVertex3f(benchmark::State &state)
{
    Session &s = session();
    if (!s.tag) {
        state.SkipWithError("no GLX context");
        return;
    }
    xcb_connection_t *c = s.server.conn_;
    const int perRequest = int(state.range(0));
    std::vector<uint8_t> cmds;
    put(cmds, 4, {GL_POINTS});  // Begin
    float far = 10.0f;
    uint32_t f;
    memcpy(&f, &far, 4);
    for (int i = 0; i < perRequest; i++)
        put(cmds, 70, {f, f, f});  // Vertex3fv
    put(cmds, 23, {});  // End
    const int requests = 64;
    for (auto _ : state) {
        for (int i = 0; i < requests; i++)
            xcb_glx_render(c, s.tag, uint32_t(cmds.size()), cmds.data());
        free(xcb_glx_get_error_reply(c, xcb_glx_get_error(c, s.tag), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * requests * (perRequest + 2));
    state.counters["requests/s"] =
        benchmark::Counter(double(state.iterations() * requests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderVertex3f)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
