// MIT-SHM over the wire: ShmGetImage of the whole 1024x768x24 root into a
// segment against the core GetImage of the same root (images per second),
// and 500x500x32 images put and got through a segment, pipelined, against
// the core PutImage and a memcpy of the same bytes in the same run (bytes
// per second).
// The server's work is the client's wait: the rates are of wall time, the
// memcpy ones too so that they compare.
#include <benchmark/benchmark.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

// A server, a 24-bit root, and a segment of `bytes` attached to it.
struct ShmSetup {
    bench::Server server;
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
    xcb_shm_seg_t seg = 0;
    int shmid = -1;
    uint8_t *addr = nullptr;

    explicit ShmSetup(size_t bytes)
    {
        if (!server.ok())
            return;
        c = server.conn_;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid < 0)
            return;
        void *p = shmat(shmid, nullptr, 0);
        shmctl(shmid, IPC_RMID, nullptr);
        if (p == (void *)-1)
            return;
        addr = static_cast<uint8_t *>(p);
        memset(addr, 0x5a, bytes);
        seg = xcb_generate_id(c);
        xcb_generic_error_t *e = xcb_request_check(c, xcb_shm_attach_checked(c, seg, shmid, 0));
        if (e) {
            free(e);
            addr = nullptr;
        }
    }
    ~ShmSetup()
    {
        if (addr)
            shmdt(addr);
    }
    bool ok() const { return addr != nullptr; }
};

void BM_ShmGetImageRoot(benchmark::State &state)
{
    ShmSetup s(1024 * 768 * 4);
    if (!s.ok()) {
        state.SkipWithError("no server or segment");
        return;
    }
    for (auto _ : state)
        free(xcb_shm_get_image_reply(s.c,
                                     xcb_shm_get_image(s.c, s.root, 0, 0, 1024, 768, ~0u,
                                                       XCB_IMAGE_FORMAT_Z_PIXMAP, s.seg, 0),
                                     nullptr));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
}

void BM_CoreGetImageRoot(benchmark::State &state)
{
    ShmSetup s(4096);
    if (!s.ok()) {
        state.SkipWithError("no server or segment");
        return;
    }
    for (auto _ : state)
        free(xcb_get_image_reply(
            s.c, xcb_get_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, 0, 0, 1024, 768, ~0u),
            nullptr));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
}

constexpr int kSide = 500;
constexpr size_t kBytes = (size_t)kSide * kSide * 4;
// Images sent before one wait for the server: the rate is of the copies,
// not of a round trip per image.
constexpr int kPipeline = 16;

void BM_ShmPutImage500(benchmark::State &state)
{
    ShmSetup s(kBytes);
    if (!s.ok()) {
        state.SkipWithError("no server or segment");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kPipeline; i++)
            xcb_shm_put_image(s.c, s.root, s.gc, kSide, kSide, 0, 0, kSide, kSide, 0, 0, 24,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.seg, 0);
        s.server.sync();
    }
    state.SetBytesProcessed(state.iterations() * kPipeline * kBytes);
}

void BM_ShmGetImage500(benchmark::State &state)
{
    ShmSetup s(kBytes);
    if (!s.ok()) {
        state.SkipWithError("no server or segment");
        return;
    }
    xcb_shm_get_image_cookie_t cookies[kPipeline];
    for (auto _ : state) {
        for (auto &cookie : cookies)
            cookie = xcb_shm_get_image(s.c, s.root, 0, 0, kSide, kSide, ~0u,
                                       XCB_IMAGE_FORMAT_Z_PIXMAP, s.seg, 0);
        for (auto cookie : cookies)
            free(xcb_shm_get_image_reply(s.c, cookie, nullptr));
    }
    state.SetBytesProcessed(state.iterations() * kPipeline * kBytes);
}

// The core PutImage of the same image, in bands that fit a plain request.
void BM_CorePutImage500(benchmark::State &state)
{
    ShmSetup s(4096);
    if (!s.ok()) {
        state.SkipWithError("no server or segment");
        return;
    }
    std::vector<uint8_t> img(kBytes, 0x5a);
    const int band = 100;  // 200000 bytes a request
    for (auto _ : state) {
        for (int y = 0; y < kSide; y += band)
            xcb_put_image(s.c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, s.gc, kSide, band, 0, (int16_t)y,
                          0, 24, kSide * band * 4, img.data() + (size_t)y * kSide * 4);
        s.server.sync();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_Memcpy500(benchmark::State &state)
{
    std::vector<uint8_t> a(kBytes, 0x5a), b(kBytes);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), kBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// The same bytes row by row into a buffer laid out as the 1024x768x32
// framebuffer: what one copy into the screen costs at best.
void BM_MemcpyRowsIntoScreen500(benchmark::State &state)
{
    const size_t row = kSide * 4, stride = 1024 * 4;
    std::vector<uint8_t> a(kBytes, 0x5a), screen(stride * 768);
    for (auto _ : state) {
        for (size_t y = 0; y < kSide; y++)
            memcpy(screen.data() + y * stride, a.data() + y * row, row);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

}  // namespace

BENCHMARK(BM_ShmGetImageRoot)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreGetImageRoot)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShmPutImage500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShmGetImage500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorePutImage500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyRowsIntoScreen500)->UseRealTime()->Unit(benchmark::kMicrosecond);
