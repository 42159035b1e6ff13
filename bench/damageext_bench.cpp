// What a DAMAGE client costs the drawing of others, as x11perf -rect10 sees
// it: 10x10 solid rectangles spread over a 600x600 window, 100 to a
// PolyFillRectangle, drawn by a running server without any DAMAGE object
// and with one client holding an object on the root: at RawRectangles
// (every request becomes an event, which that client reads as it comes)
// and at NonEmpty (the layer's tracking alone, with no events after the
// first). Reported as rectangles per second of wall time.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "bench_server.h"

namespace {

constexpr int kSide = 600, kRects = 100, kRequests = 10;

// Sends a DAMAGE request as raw words (the length word is filled in).
void SendDamage(xcb_connection_t *c, uint8_t major, uint8_t minor, std::vector<uint32_t> words)
{
    std::vector<uint32_t> req(1 + words.size());
    auto *head = reinterpret_cast<uint8_t *>(req.data());
    head[0] = major;
    head[1] = minor;
    uint16_t len = (uint16_t)req.size();
    memcpy(head + 2, &len, 2);
    for (size_t i = 0; i < words.size(); i++)
        req[1 + i] = words[i];
    iovec vec[3];
    vec[2].iov_base = req.data();
    vec[2].iov_len = req.size() * 4;
    xcb_protocol_request_t pr = {1, nullptr, major, 0};
    xcb_send_request(c, XCB_REQUEST_RAW, vec + 2, &pr);
}

void BM_Rect10(benchmark::State &state)
{
    // 0: no DAMAGE object; 1: RawRectangles; 2: NonEmpty.
    const int mode = (int)state.range(0);
    const bool withDamage = mode != 0;
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    xcb_connection_t *c = server.conn_;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root, 0, 0, kSide, kSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, win);
    xcb_gcontext_t gc = xcb_generate_id(c);
    uint32_t fg[] = {0xffffff, 0};
    xcb_create_gc(c, gc, win, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, fg);

    xcb_connection_t *watcher = nullptr;
    if (withDamage) {
        watcher = xcb_connect(server.display_.c_str(), nullptr);
        const char name[] = "DAMAGE";
        auto *ext = xcb_query_extension_reply(
            watcher, xcb_query_extension(watcher, sizeof name - 1, name), nullptr);
        if (!ext || !ext->present) {
            free(ext);
            xcb_disconnect(watcher);
            state.SkipWithError("no DAMAGE");
            return;
        }
        SendDamage(watcher, ext->major_opcode, 0, {1, 1});  // QueryVersion 1.1
        SendDamage(watcher, ext->major_opcode, 1, {xcb_generate_id(watcher), root, mode == 1 ? 0u : 3u});
        free(ext);
        free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    }
    server.sync();
    // The watcher reads its events as they come, outside the timed client.
    std::atomic<int64_t> events = 0;
    std::thread reader;
    if (watcher)
        reader = std::thread([watcher, &events] {
            while (xcb_generic_event_t *e = xcb_wait_for_event(watcher)) {
                events++;
                free(e);
            }
        });

    std::vector<xcb_rectangle_t> rects;
    for (int i = 0; i < kRects * kRequests; i++)
        rects.push_back({(int16_t)((i * 37) % (kSide - 10)), (int16_t)((i * 53) % (kSide - 10)),
                         10, 10});
    for (auto _ : state) {
        for (int r = 0; r < kRequests; r++)
            xcb_poly_fill_rectangle(c, win, gc, kRects, rects.data() + r * kRects);
        server.sync();
    }
    state.SetItemsProcessed(state.iterations() * kRects * kRequests);
    if (watcher) {
        // Ends the reader's wait, then the connection.
        shutdown(xcb_get_file_descriptor(watcher), SHUT_RDWR);
        reader.join();
        xcb_disconnect(watcher);
    }
    state.counters["events"] = benchmark::Counter((double)events.load());
}
BENCHMARK(BM_Rect10)->Arg(0)->Arg(1)->Arg(2)->ArgName("damage")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
