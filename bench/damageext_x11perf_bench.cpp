// x11perf -rect10 on a running server, with and without one DAMAGE client
// that holds a RawRectangles object on the root and reads every report as
// it comes. The two kinds of run alternate (plain, watched, watched, plain,
// ...) so that a shared machine's drift falls on both; reported are the
// medians of x11perf's rectangles per second, their spread (lowest and
// highest) and the median slowdown in percent.
//
// Needs x11perf on the PATH. Rounds and x11perf's seconds per run can be set
// with TARN_X11PERF_ROUNDS (default 5) and TARN_X11PERF_SECONDS (default 2).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "bench_server.h"

namespace {

int EnvInt(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : fallback;
}

// Rectangles per second that x11perf -rect10 reports (its last line of
// results), 0 when it did not run.
double RunX11perf(const std::string &display, int seconds)
{
    const std::string cmd = "x11perf -display " + display + " -rect10 -repeat 1 -time " +
                            std::to_string(seconds) + " 2>/dev/null";
    return bench::X11perfRate(bench::CommandOutput(cmd), "");
}

void SendDamage(xcb_connection_t *c, uint8_t major, uint8_t minor, std::vector<uint32_t> words)
{
    std::vector<uint32_t> req(1 + words.size());
    auto *head = reinterpret_cast<uint8_t *>(req.data());
    head[0] = major;
    head[1] = minor;
    const uint16_t len = (uint16_t)req.size();
    memcpy(head + 2, &len, 2);
    std::copy(words.begin(), words.end(), req.begin() + 1);
    iovec vec[3];
    vec[2].iov_base = req.data();
    vec[2].iov_len = req.size() * 4;
    xcb_protocol_request_t pr = {1, nullptr, major, 0};
    xcb_send_request(c, XCB_REQUEST_RAW, vec + 2, &pr);
}

// A client with a RawRectangles object on the root, reading its events on
// a thread of its own until it is stopped.
class Watcher {
  public:
    explicit Watcher(const std::string &display)
    {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const char name[] = "DAMAGE";
        auto *ext =
            xcb_query_extension_reply(c_, xcb_query_extension(c_, sizeof name - 1, name), nullptr);
        if (!ext || !ext->present) {
            free(ext);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        SendDamage(c_, ext->major_opcode, 0, {1, 1});
        SendDamage(c_, ext->major_opcode, 1, {xcb_generate_id(c_), root, 0});
        free(ext);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ok_ = true;
        reader_ = std::thread([this] {
            while (xcb_generic_event_t *e = xcb_wait_for_event(c_)) {
                events_++;
                free(e);
            }
        });
    }
    ~Watcher()
    {
        if (reader_.joinable()) {
            shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
            reader_.join();
        }
        xcb_disconnect(c_);
    }
    bool ok() const { return ok_; }
    int64_t events() const { return events_.load(); }

  private:
    xcb_connection_t *c_ = nullptr;
    bool ok_ = false;
    std::thread reader_;
    std::atomic<int64_t> events_ = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_X11perfRect10Damage(benchmark::State &state)
{
    const int rounds = EnvInt("TARN_X11PERF_ROUNDS", 5);
    const int seconds = EnvInt("TARN_X11PERF_SECONDS", 2);
    bench::Server server;
    if (!server.ok()) {
        state.SkipWithError("no server");
        return;
    }
    std::vector<double> plain, watched, slowdown;
    int64_t events = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; r++) {
            double pair[2] = {0, 0};  // plain, watched
            for (int k = 0; k < 2; k++) {
                const bool watch = (k == 0) == (r % 2 == 1);
                if (!watch) {
                    pair[0] = RunX11perf(server.display_, seconds);
                    continue;
                }
                Watcher w(server.display_);
                if (!w.ok()) {
                    state.SkipWithError("no DAMAGE");
                    return;
                }
                pair[1] = RunX11perf(server.display_, seconds);
                events += w.events();
            }
            if (pair[0] <= 0 || pair[1] <= 0) {
                state.SkipWithError("x11perf did not run");
                return;
            }
            plain.push_back(pair[0]);
            watched.push_back(pair[1]);
            slowdown.push_back(100.0 * (1.0 - pair[1] / pair[0]));
        }
    }
    state.counters["plain_median"] = Median(plain);
    state.counters["plain_min"] = *std::min_element(plain.begin(), plain.end());
    state.counters["plain_max"] = *std::max_element(plain.begin(), plain.end());
    state.counters["damage_median"] = Median(watched);
    state.counters["damage_min"] = *std::min_element(watched.begin(), watched.end());
    state.counters["damage_max"] = *std::max_element(watched.begin(), watched.end());
    state.counters["slowdown_pct_median"] = Median(slowdown);
    state.counters["slowdown_pct_min"] = *std::min_element(slowdown.begin(), slowdown.end());
    state.counters["slowdown_pct_max"] = *std::max_element(slowdown.begin(), slowdown.end());
    state.counters["damage_events"] = (double)events;
}
BENCHMARK(BM_X11perfRect10Damage)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
