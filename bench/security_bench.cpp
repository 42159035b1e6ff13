// The cost of SECURITY's access hooks on a trusted client: x11perf -noop,
// -getimage10 and -prop against a server with SECURITY on and one started
// with -extension SECURITY, in the same run. The two servers' runs
// alternate so that a shared machine's drift falls on both; reported are
// the medians of x11perf's rates and the median slowdown (off / on).
//
// Needs x11perf on the PATH. Rounds and x11perf's seconds per run can be set
// with TARN_X11PERF_ROUNDS (default 5) and TARN_X11PERF_SECONDS (default 2).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_server.h"

namespace {

int EnvInt(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : fallback;
}

// A server of its own with extra arguments, for as long as the object lives.
class ArgServer {
  public:
    explicit ArgServer(const std::vector<std::string> &extra)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            std::vector<std::string> args = {TARN_BINARY, "-displayfd", std::to_string(fds[1]),
                                             "-screen",   "0",          "1024x768x24",
                                             "-nolisten", "tcp"};
            args.insert(args.end(), extra.begin(), extra.end());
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
            display_ = ":" + std::to_string(atoi(buf));
    }
    ~ArgServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ArgServer(const ArgServer &) = delete;
    ArgServer &operator=(const ArgServer &) = delete;
    bool ok() const { return !display_.empty(); }
    std::string display_;

  private:
    pid_t pid_ = -1;
};

double RunX11perf(const std::string &display, const std::string &test, int seconds)
{
    const std::string cmd = "x11perf -display " + display + " " + test + " -repeat 1 -time " +
                            std::to_string(seconds) + " 2>/dev/null";
    const std::string out = bench::CommandOutput(cmd);
    const double rate = bench::X11perfRate(out, "");
    if (rate <= 0)
        fprintf(stderr, "%s:\n%s\n", cmd.c_str(), out.c_str());
    return rate;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void X11perfWithSecurity(benchmark::State &state, const std::string &test)
{
    const int rounds = EnvInt("TARN_X11PERF_ROUNDS", 5);
    const int seconds = EnvInt("TARN_X11PERF_SECONDS", 2);
    ArgServer on({});
    ArgServer off({"-extension", "SECURITY"});
    if (!on.ok() || !off.ok()) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<double> withHooks, without, factor;
    for (auto _ : state) {
        for (int r = 0; r < rounds; r++) {
            double a = 0, b = 0;
            if (r % 2) {
                b = RunX11perf(off.display_, test, seconds);
                a = RunX11perf(on.display_, test, seconds);
            } else {
                a = RunX11perf(on.display_, test, seconds);
                b = RunX11perf(off.display_, test, seconds);
            }
            if (a <= 0 || b <= 0) {
                state.SkipWithError("x11perf did not run");
                return;
            }
            withHooks.push_back(a);
            without.push_back(b);
            factor.push_back(b / a);
        }
    }
    state.counters["security_on_median"] = Median(withHooks);
    state.counters["security_off_median"] = Median(without);
    state.counters["slowdown_x_median"] = Median(factor);
    state.counters["slowdown_x_max"] = *std::max_element(factor.begin(), factor.end());
}

void BM_X11perfNoop(benchmark::State &state) { X11perfWithSecurity(state, "-noop"); }
void BM_X11perfGetImage10(benchmark::State &state) { X11perfWithSecurity(state, "-getimage10"); }
void BM_X11perfProp(benchmark::State &state) { X11perfWithSecurity(state, "-prop"); }
BENCHMARK(BM_X11perfNoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_X11perfGetImage10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_X11perfProp)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
