// The cost of RECORD on a recorded client: x11perf -noop and -rect10 on a
// running server, plain and with a context recording every core request of
// future clients (so x11perf's), whose stream a recording client reads on a
// thread of its own as it comes. Plain and recorded runs alternate so that a
// shared machine's drift falls on both; reported are the medians of
// x11perf's rates, the median slowdown factor (plain / recorded) and the
// bytes per second of the recorded stream.
//
// Needs x11perf on the PATH. Rounds and x11perf's seconds per run can be set
// with TARN_X11PERF_ROUNDS (default 5) and TARN_X11PERF_SECONDS (default 2).
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <xcb/record.h>
#include <xcb/xcb.h>

#include "bench_server.h"

namespace {

int EnvInt(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : fallback;
}

double RunX11perf(const std::string &display, const std::string &test, int seconds)
{
    const std::string cmd = "x11perf -display " + display + " " + test + " -repeat 1 -time " +
                            std::to_string(seconds) + " 2>/dev/null";
    return bench::X11perfRate(bench::CommandOutput(cmd), "");
}

// A context for the core requests of future clients, enabled on a
// connection of its own whose stream a thread reads and counts.
class Recorder {
  public:
    explicit Recorder(const std::string &display)
    {
        ctl_ = xcb_connect(display.c_str(), nullptr);
        data_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(ctl_) || xcb_connection_has_error(data_))
            return;
        ctx_ = xcb_generate_id(ctl_);
        xcb_record_range_t range;
        memset(&range, 0, sizeof(range));
        range.core_requests = {1, 127};
        xcb_record_client_spec_t spec = XCB_RECORD_CS_FUTURE_CLIENTS;
        xcb_generic_error_t *err = xcb_request_check(
            ctl_, xcb_record_create_context_checked(ctl_, ctx_, 0, 1, 1, &spec, &range));
        if (err) {
            free(err);
            return;
        }
        auto cookie = xcb_record_enable_context(data_, ctx_);
        xcb_flush(data_);
        ok_ = true;
        reader_ = std::thread([this, cookie] {
            while (auto *rep = xcb_record_enable_context_reply(data_, cookie, nullptr)) {
                bytes_ += 32 + 4 * (int64_t)rep->length;
                const bool end = rep->category == 5;
                free(rep);
                if (end)
                    break;
            }
        });
        // The StartOfData element has come once the first bytes are counted.
        for (int i = 0; i < 1000 && bytes_ == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Recorder()
    {
        if (reader_.joinable()) {
            xcb_record_disable_context(ctl_, ctx_);
            xcb_flush(ctl_);
            reader_.join();
        }
        xcb_disconnect(data_);
        xcb_disconnect(ctl_);
    }
    bool ok() const { return ok_; }
    int64_t bytes() const { return bytes_.load(); }

  private:
    xcb_connection_t *ctl_ = nullptr, *data_ = nullptr;
    xcb_record_context_t ctx_ = 0;
    bool ok_ = false;
    std::thread reader_;
    std::atomic<int64_t> bytes_ = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void X11perfRecorded(benchmark::State &state, const std::string &test)
{
    const int rounds = EnvInt("TARN_X11PERF_ROUNDS", 5);
    const int seconds = EnvInt("TARN_X11PERF_SECONDS", 2);
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<double> plain, recorded, factor, streamRate;
    for (auto _ : state) {
        for (int r = 0; r < rounds; r++) {
            double pair[2] = {0, 0};  // plain, recorded
            for (int k = 0; k < 2; k++) {
                const bool record = (k == 0) == (r % 2 == 1);
                if (!record) {
                    pair[0] = RunX11perf(server.display_, test, seconds);
                    continue;
                }
                Recorder rec(server.display_);
                if (!rec.ok()) {
                    state.SkipWithError("no RECORD");
                    return;
                }
                const int64_t before = rec.bytes();
                const auto t0 = std::chrono::steady_clock::now();
                pair[1] = RunX11perf(server.display_, test, seconds);
                const double secs =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                streamRate.push_back((double)(rec.bytes() - before) / secs);
            }
            if (pair[0] <= 0 || pair[1] <= 0) {
                state.SkipWithError("x11perf did not run");
                return;
            }
            plain.push_back(pair[0]);
            recorded.push_back(pair[1]);
            factor.push_back(pair[0] / pair[1]);
        }
    }
    state.counters["plain_median"] = Median(plain);
    state.counters["recorded_median"] = Median(recorded);
    state.counters["recorded_min"] = *std::min_element(recorded.begin(), recorded.end());
    state.counters["recorded_max"] = *std::max_element(recorded.begin(), recorded.end());
    state.counters["slowdown_x_median"] = Median(factor);
    state.counters["slowdown_x_max"] = *std::max_element(factor.begin(), factor.end());
    state.counters["stream_bytes_per_s_median"] = Median(streamRate);
}

void BM_X11perfNoopRecorded(benchmark::State &state) { X11perfRecorded(state, "-noop"); }
void BM_X11perfRect10Recorded(benchmark::State &state) { X11perfRecorded(state, "-rect10"); }
BENCHMARK(BM_X11perfNoopRecorded)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_X11perfRect10Recorded)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
