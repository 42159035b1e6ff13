// PutImage of a 500x500 image of 32-bit pixels (1 MB) into a depth-32
// pixmap of a running server: as one big request, and split into core-sized
// requests of whole rows; each iteration ends with a round trip, so the
// rate covers the server's reading and drawing. Beside them, the rate at
// which a Unix socket pair copies the same bytes between two threads, the
// bound that the request path is measured against. All in bytes per second.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

constexpr int kW = 500, kH = 500;
constexpr size_t kStride = kW * 4;
constexpr size_t kBytes = kStride * kH;

// One Tarn child on a display it picks itself, a client, and a depth-32
// pixmap with a GC to put images into.
class Server : public bench::Server {
  public:
    Server()
    {
        if (!ok())
            return;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        pixmap_ = xcb_generate_id(conn_);
        xcb_create_pixmap(conn_, 32, pixmap_, root, kW, kH);
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, pixmap_, 0, nullptr);
        sync();
    }
    void put(int y, int rows, const uint8_t *data)
    {
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, kW, (uint16_t)rows, 0,
                      (int16_t)y, 0, 32, (uint32_t)(rows * kStride), data);
    }

    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
};

Server &server()
{
    static Server s;
    return s;
}

const std::vector<uint8_t> &image()
{
    static std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kBytes);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (uint8_t)(i * 131 + (i >> 11));
        return v;
    }();
    return img;
}

void BM_PutImageOneBigRequest(benchmark::State &state)
{
    Server &s = server();
    if (!s.ok()) {
        state.SkipWithError("no server");
        return;
    }
    const uint8_t *data = image().data();
    for (auto _ : state) {
        s.put(0, kH, data);
        s.sync();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}
BENCHMARK(BM_PutImageOneBigRequest)->UseRealTime();

// Rows in core requests: as many as fit in 65535 words with the header.
void BM_PutImageSplitRequests(benchmark::State &state)
{
    Server &s = server();
    if (!s.ok()) {
        state.SkipWithError("no server");
        return;
    }
    const int rowsPer = (int)((65535 * 4 - 24) / kStride);
    const uint8_t *data = image().data();
    for (auto _ : state) {
        for (int y = 0; y < kH; y += rowsPer)
            s.put(y, std::min(rowsPer, kH - y), data + (size_t)y * kStride);
        s.sync();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
    state.counters["requests"] = (double)((kH + rowsPer - 1) / rowsPer);
}
BENCHMARK(BM_PutImageSplitRequests)->UseRealTime();

// The same bytes written by one thread into a Unix socket pair and read by
// another, with a one-byte answer per image as the round trip.
void BM_UnixSocketCopy(benchmark::State &state)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread reader([fd = sv[1]] {
        std::vector<uint8_t> buf(64 * 1024);
        for (;;) {
            size_t got = 0;
            while (got < kBytes) {
                ssize_t n = read(fd, buf.data(), std::min(buf.size(), kBytes - got));
                if (n <= 0)
                    return;
                got += (size_t)n;
            }
            char ack = 1;
            if (write(fd, &ack, 1) != 1)
                return;
        }
    });
    const uint8_t *data = image().data();
    for (auto _ : state) {
        size_t sent = 0;
        while (sent < kBytes) {
            ssize_t n = write(sv[0], data + sent, kBytes - sent);
            if (n <= 0)
                break;
            sent += (size_t)n;
        }
        char ack;
        if (read(sv[0], &ack, 1) != 1)
            break;
    }
    shutdown(sv[0], SHUT_RDWR);
    reader.join();
    close(sv[0]);
    close(sv[1]);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}
BENCHMARK(BM_UnixSocketCopy)->UseRealTime();

}  // namespace
