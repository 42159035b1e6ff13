// RENDER Composite over the wire beside the renderer's limit: x11perf's
// -compwinwin500 (Composite of a 500x500 window onto a window) run against
// the server, pixman_image_composite of the same 500x500 x8r8g8b8 buffers
// in process, and memcpy of those bytes, all in one run. Reported as
// composites per second and the server's share of the in-process rate
// (target: at least 0.7).
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_server.h"

namespace {

constexpr int kSize = 500;

// The rate x11perf prints for its test, in operations per second (0 when
// it printed none).
double X11perfRate(const std::string &display, const char *test, const char *label)
{
    const std::string cmd = "x11perf -display " + display + " -repeat 2 -time 2 " + test + " 2>&1";
    return bench::X11perfRate(bench::CommandOutput(cmd), label);
}

// Runs of f per second, timed over at least half a second.
template <class F>
double PerSecond(F f)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long runs = 0;
    while (Clock::now() - start < std::chrono::milliseconds(500)) {
        for (int i = 0; i < 50; i++)
            f();
        runs += 50;
    }
    return runs / std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CompWinWin500AgainstPixman(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<uint32_t> src((size_t)kSize * kSize, 0x00336699), dst((size_t)kSize * kSize, 0);
    pixman_image_t *s =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, src.data(), kSize * 4);
    pixman_image_t *d =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, dst.data(), kSize * 4);
    double served = 0, inProcess = 0, copies = 0;
    for (auto _ : state) {
        served = X11perfRate(server.display_, "-compwinwin500",
                             "Composite 500x500 from window to window");
        inProcess = PerSecond([&] {
            pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSize, kSize);
            benchmark::DoNotOptimize(dst.data());
        });
        copies = PerSecond([&] {
            memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
            benchmark::DoNotOptimize(dst.data());
        });
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    if (served == 0)
        state.SkipWithError("x11perf printed no rate");
    state.counters["x11perf_per_s"] = served;
    state.counters["pixman_per_s"] = inProcess;
    state.counters["memcpy_per_s"] = copies;
    state.counters["share_of_pixman"] = inProcess > 0 ? served / inProcess : 0;
}
BENCHMARK(BM_CompWinWin500AgainstPixman)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
