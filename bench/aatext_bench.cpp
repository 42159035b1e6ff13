// Anti-aliased text through RENDER glyphs against core text, as x11perf
// sees them in one run on one server: -aa10text and -ftext in characters
// per second, and their ratio (anti-aliased text should reach at least
// half the core rate).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_server.h"

namespace {

void BM_AaTextAgainstCoreText(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    double aa = 0, core = 0;
    for (auto _ : state) {
        std::string out = bench::CommandOutput("x11perf -display " + server.display_ +
                                               " -repeat 2 -time 2 -ftext -aa10text 2>&1");
        core = bench::X11perfRate(out, "80-char line (");
        aa = bench::X11perfRate(out, "aa line");
        if (aa == 0 || core == 0) {
            state.SkipWithError(("x11perf printed no rate: " + out).c_str());
            return;
        }
    }
    state.counters["aa10text_chars_per_s"] = aa;
    state.counters["ftext_chars_per_s"] = core;
    state.counters["aa_over_core"] = aa / core;
}
BENCHMARK(BM_AaTextAgainstCoreText)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
