// Anti-aliased text through RENDER glyphs against core text, as x11perf
// sees them in one run on one server: -aa10text and -ftext in characters
// per second, and their ratio (anti-aliased text should reach at least
// half the core rate).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <regex>
#include <string>

#include "bench_server.h"

namespace {

std::string Run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The rate x11perf printed for the test whose label contains label; 0 when none.
double Rate(const std::string &out, const std::string &label)
{
    std::regex line(R"(reps @ +[0-9.]+ msec \(([0-9.]+)/sec\): (.*))");
    double rate = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        if ((*it)[2].str().find(label) != std::string::npos)
            rate = std::stod((*it)[1].str());
    return rate;
}

void BM_AaTextAgainstCoreText(benchmark::State &state)
{
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("server did not start");
        return;
    }
    double aa = 0, core = 0;
    for (auto _ : state) {
        std::string out =
            Run("x11perf -display " + server.display_ + " -repeat 2 -time 2 -ftext -aa10text 2>&1");
        core = Rate(out, "80-char line (");
        aa = Rate(out, "aa line");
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
