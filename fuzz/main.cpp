// tarn-fuzz: a structure-aware protocol fuzzer for Tarn.
//
// It starts the built (sanitizer) server with -displayfd, opens several raw
// connections in either byte order, learns the extensions the server lists
// and sends requests built from the generated tables, from a seeded PRNG.
// Each connection first makes objects of every kind with well-formed
// requests and keeps their ids in pools by type; typed fields name them most
// of the time, and recipes make, use and free them (with hostile arguments:
// glyphs far away, edges at the limits, large kernels, rectangle grids).
// A finding is a server that dies (a signal, an exit, a sanitizer report on
// its standard error), stops answering (a fresh client that cannot get an
// answer once the silent ones are closed), or costs too much: one request
// that keeps it busy (processor time) or grows its resident memory past a
// bound, or standard error that grows past a bound. Every request is
// followed by a GetInputFocus round trip that times it. The last requests
// of every connection then go to a file, which --replay plays against a
// fresh server and --reduce shrinks by delta debugging to a minimal
// sequence that still shows the same finding.
//
//   tarn-fuzz [options] [-- server arguments]
//     --seed N          PRNG seed (default 1)
//     --seconds S       run this long (default 60)
//     --requests N      stop after N requests (default: no limit)
//     --order l|B|both  byte order of the connections (default both)
//     --connections N   connections at once (default 4)
//     --history N       requests kept per connection for a finding (default 5000)
//     --hang-seconds S  least bound of a round trip (default 10)
//     --hang-scale F    the bound is at least F times the server's start-up time (default 20)
//     --cost-seconds S  processor time one request may take (default 2; 3x that in the sanitizer build)
//     --cost-mb N       resident memory one request may add (default 256)
//     --stderr-mb N     growth of the server's standard error allowed (default 10)
//     --recipes P       percent of steps that are object recipes (default 15)
//     --pooled P        percent of typed fields that name a live object (default 75)
//     --exclude SPEC    never send a request: EXT:Name, EXT:minor or a core opcode
//     --out DIR         where findings go (default .)
//     --reduce FILE     reduce a saved finding; writes FILE.min
//     --replay FILE     replay a saved finding and report what happens
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>

#include "glmode.h"
#include "objects.h"
#include "rawclient.h"
#include "rawsock.h"
#include "requestgen.h"
#include "requesttables.h"
#include "server.h"

namespace tarn::fuzz {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The sanitizer build runs the server's own code about three times slower:
// its default bound on one request's processor time is three times longer.
#ifdef TARN_FUZZ_SANITIZED
constexpr int kCostScale = 3;
#else
constexpr int kCostScale = 1;
#endif

struct Options {
    uint64_t seed = 1;
    double seconds = 60;
    uint64_t requests = 0;
    std::string order = "both";
    unsigned connections = 4;
    unsigned history = 5000;
    int hangMs = 10000;
    double hangScale = 20;
    int costMs = kCostScale * 2000;
    uint64_t costMb = 256, stderrMb = 10;
    unsigned recipes = 15, pooled = 75;
    std::vector<std::string> excludes;
    std::string out = ".";
    std::string reduce, replay;
    std::vector<std::string> serverArgs;
};

// One step of a run as it is saved and replayed.
struct Step {
    enum Kind {
        Open,
        Request,
        Close,
        Setup
    } kind = Request;
    int conn = 0;
    char order = 'l';
    uint32_t base = 0;
    std::string name = "-";
    std::vector<uint8_t> bytes;
};

const char *kindName(Step::Kind k)
{
    switch (k) {
    case Step::Open:
        return "open";
    case Step::Close:
        return "close";
    case Step::Setup:
        return "setup";
    default:
        return "req";
    }
}

std::string stepLine(const Step &s)
{
    std::string name = s.name;  // one word on the line
    for (char &ch : name)
        if (ch == ' ')
            ch = '_';
    char head[64];
    snprintf(head, sizeof head, "%s %d %c %08x ", kindName(s.kind), s.conn, s.order, s.base);
    return head + name + " " + (s.bytes.empty() ? std::string("-") : toHex(s.bytes));
}

bool parseStep(const std::string &line, Step &s)
{
    std::istringstream in(line);
    std::string kind, order, base, name, hex;
    if (!(in >> kind >> s.conn >> order >> base >> name >> hex) || order.size() != 1)
        return false;
    if (kind == "open")
        s.kind = Step::Open;
    else if (kind == "close")
        s.kind = Step::Close;
    else if (kind == "setup")
        s.kind = Step::Setup;
    else if (kind == "req")
        s.kind = Step::Request;
    else
        return false;
    s.order = order[0];
    s.base = (uint32_t)strtoul(base.c_str(), nullptr, 16);
    s.name = name;
    if (hex == "-") {
        s.bytes.clear();
        return true;
    }
    return fromHex(hex, s.bytes);
}

// What a sanitizer said, without addresses: the line that names the fault.
std::string sanitizerSignature(const std::string &err)
{
    auto lineAt = [&](size_t pos) {
        size_t start = err.rfind('\n', pos);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = err.find('\n', pos);
        return err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    size_t ub = err.find(": runtime error: ");
    if (ub != std::string::npos) {
        // "path/file.cpp:LINE:COL: runtime error: what"
        std::string line = lineAt(ub);
        size_t at = line.find(": runtime error: ");
        std::string where = line.substr(0, at), what = line.substr(at + 17);
        size_t col = where.rfind(':');
        if (col != std::string::npos)
            where.resize(col);
        size_t slash = where.rfind('/');
        if (slash != std::string::npos)
            where = where.substr(slash + 1);
        return "UndefinedBehaviorSanitizer: " + what + " at " + where;
    }
    size_t sum = err.find("SUMMARY: ");
    if (sum == std::string::npos)
        return {};
    // The first frame of the report that is not the sanitizer's own.
    size_t rep = err.find("ERROR: ");
    std::string fn;
    for (size_t at = err.find("    #", rep == std::string::npos ? 0 : rep);
         at != std::string::npos && at < sum; at = err.find("    #", at + 1)) {
        std::string frame = lineAt(at);
        size_t in = frame.find(" in ");
        if (in == std::string::npos)
            continue;
        std::string name = frame.substr(in + 4);
        name = name.substr(0, name.find(' '));
        name = name.substr(0, name.find('('));
        if (name.rfind("__", 0) == 0 || name.rfind("_sanitizer", 0) == 0)
            continue;
        fn = name;
        break;
    }
    // "SUMMARY: AddressSanitizer: kind path:line in Function"
    std::string line = lineAt(sum).substr(lineAt(sum).find("SUMMARY: ") + 9);
    std::istringstream words(line);
    std::string tool, kind;
    words >> tool >> kind;
    if (tool == "AddressSanitizer:" && line.find("leaked in") != std::string::npos)
        kind = "leak";  // the byte count differs from run to run
    if (!fn.empty())
        return tool + " " + kind + " in " + fn;
    size_t inAt = line.rfind(" in ");
    if (inAt != std::string::npos)
        return tool + " " + kind + " in " + line.substr(inAt + 4);
    return line;
}

// The sanitizer's report itself, from its first line to its summary, at
// most 200 lines: printed with a finding, so that a log that keeps only the
// fuzzer's output (a CI run) still holds the frames that place the fault.
std::string sanitizerReport(const std::string &err)
{
    size_t from = err.find("==ERROR: ");
    if (from == std::string::npos)
        from = err.find(": runtime error: ");
    if (from == std::string::npos)
        return {};
    size_t start = err.rfind('\n', from);
    start = start == std::string::npos ? 0 : start + 1;
    size_t sum = err.find("SUMMARY: ", from);
    size_t end = sum == std::string::npos ? err.size() : err.find('\n', sum);
    if (end == std::string::npos)
        end = err.size();
    std::string out;
    int lines = 0;
    for (size_t at = start; at < end && lines < 200; lines++) {
        size_t nl = err.find('\n', at);
        size_t stop = nl == std::string::npos || nl > end ? end : nl;
        out += "  | " + err.substr(at, stop - at) + "\n";
        at = stop + 1;
    }
    return out;
}

// The first named frame of the server's own backtrace (printed when it
// catches a fatal signal), past the frames of the handler itself.
std::string backtraceFrame(const std::string &err)
{
    size_t at = err.find("(EE) Backtrace:");
    if (at == std::string::npos)
        return {};
    std::istringstream in(err.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line.find(": ") != std::string::npos) {
        size_t open = line.find(" (", line.find(": ") + 2);
        size_t plus = line.find('+', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || plus == std::string::npos || line[open + 2] == '0')
            continue;
        std::string sym = line.substr(open + 2, plus - open - 2);
        int status = 0;
        char *d = abi::__cxa_demangle(sym.c_str(), nullptr, nullptr, &status);
        if (d) {
            sym = d;
            free(d);
            sym = sym.substr(0, sym.find('('));
        }
        if (sym.find("backtrace") != std::string::npos || sym.find("signal") != std::string::npos ||
            sym.rfind("__", 0) == 0)
            continue;
        return sym;
    }
    return {};
}

std::string exitSignature(const test::ExitStatus &st, const std::string &err)
{
    std::string s = sanitizerSignature(err);
    if (!s.empty())
        return s;
    size_t caught = err.find("Caught signal ");
    std::string frame = backtraceFrame(err);
    if (caught != std::string::npos && !frame.empty())
        return "server caught signal " + std::to_string(atoi(err.c_str() + caught + 14)) + " in " +
               frame;
    if (st.exited)
        return "server exited with status " + std::to_string(st.code);
    return "server killed by signal " + std::to_string(st.signal);
}

// A server under test and its fuzzing connections.
class Target {
  public:
    explicit Target(const Options &o) : opts_(o) {}
    ~Target() { shutdown(); }

    // Starts the server; the bound on a round trip becomes the larger of
    // --hang-seconds and --hang-scale times how long the start took, so that
    // a loaded machine (slow to start, slow to answer) gets a longer bound.
    bool start()
    {
        auto t0 = Clock::now();
        if (!server_.startWithDisplayfd(opts_.serverArgs, 120s))
            return false;
        startMs_ = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        hangMs_ = std::max(opts_.hangMs, (int)std::min(600000.0, opts_.hangScale * startMs_));
        stderr0_ = stderrBytes();
        lastRssKb_ = watchRssKb_ = rssKb();
        return true;
    }
    int hangMs() const { return hangMs_; }
    double startMs() const { return startMs_; }

    // Resident memory, its peak since the last reset, and the size of the
    // standard error file, of the server process.
    uint64_t rssKb() const
    {
        std::string statm = test::readFile("/proc/" + std::to_string(server_.pid()) + "/statm");
        unsigned long long size = 0, res = 0;
        if (sscanf(statm.c_str(), "%llu %llu", &size, &res) != 2)
            return 0;
        return res * (uint64_t)(sysconf(_SC_PAGESIZE) / 1024);
    }
    uint64_t peakKb() const
    {
        std::string st = test::readFile("/proc/" + std::to_string(server_.pid()) + "/status");
        size_t at = st.find("VmHWM:");
        return at == std::string::npos ? 0 : strtoull(st.c_str() + at + 6, nullptr, 10);
    }
    void resetPeak() const
    {
        int fd = ::open(("/proc/" + std::to_string(server_.pid()) + "/clear_refs").c_str(),
                        O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t n = write(fd, "5", 1);
            (void)n;
            ::close(fd);
        }
    }
    uint64_t stderrBytes() const
    {
        struct stat st;
        if (stat(("/proc/" + std::to_string(server_.pid()) + "/fd/2").c_str(), &st) != 0)
            return 0;
        return (uint64_t)st.st_size;
    }
    std::string stderrGrowth() const
    {
        uint64_t now = stderrBytes();
        if (now > stderr0_ && now - stderr0_ > opts_.stderrMb << 20)
            return "cost: the server's standard error grew by more than " +
                   std::to_string(opts_.stderrMb) + " MB";
        return {};
    }

    // Sends one request on connection k followed by a GetInputFocus, and
    // waits for the answer while the server works on it: "" when it came
    // (or the connection is held back: the server idle, waiting for a grab
    // or a sleep to end), a cost finding when the request took more than
    // the bound of processor time or added more than the bound of resident
    // memory.
    std::string timedSend(int k, const std::string &name, const std::vector<uint8_t> &bytes)
    {
        RawClient *c = conn(k);
        if (!c->isOpen())
            return {};
        // A connection held back from before: its requests are not timed
        // until its round trip comes back.
        if (c->roundTripPending() && !c->roundTripDone()) {
            c->send(bytes, 1);
            return {};
        }
        c->send(bytes, 1);
        c->beginRoundTrip();
        const long hz = sysconf(_SC_CLK_TCK);
        auto t0 = Clock::now();
        long cpu0 = -1, cpuWindow = 0;
        auto window = t0;
        std::vector<RawClient *> others = all();
        for (;;) {
            for (RawClient *o : others)
                if (o != c)
                    o->pump();
            if (c->roundTripDone() || !c->isOpen())
                break;
            auto now = Clock::now();
            double ms = std::chrono::duration<double, std::milli>(now - t0).count();
            if (ms > 20 && cpu0 < 0) {
                cpu0 = cpuWindow = serverCpuTicks();
                window = now;
                if (!server_.running())
                    return {};
            }
            if (cpu0 >= 0 && now - window >= 250ms) {
                long cpu = serverCpuTicks();
                long busyMs = hz > 0 ? (cpu - cpu0) * 1000 / hz : 0;
                if (busyMs >= opts_.costMs)
                    return costBusy(name);
                long windowMs = hz > 0 ? (cpu - cpuWindow) * 1000 / hz : 0;
                // Idle for a quarter second (under a tenth of the time), or
                // past the bound: held back, or a hang for check() to find.
                // A server that keeps working is waited for until the cost
                // bound is reached (on a loaded machine that takes longer).
                // A server starved by a loaded machine is runnable, not idle.
                long wallMs =
                    (long)std::chrono::duration_cast<std::chrono::milliseconds>(now - window)
                        .count();
                bool idle = windowMs * 10 < wallMs && serverState() != 'R';
                if (idle || ms > hangMs_ + 20.0 * opts_.costMs || !server_.running())
                    return {};
                cpuWindow = cpu;
                window = now;
            }
            pollfd p{c->fd(), POLLIN, 0};
            poll(&p, 1, cpu0 < 0 ? 1 : 10);
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Memory: now, and (after slow requests, or now and then) the peak
        // while it ran, against what the server held before it.
        uint64_t before = lastRssKb_;
        lastRssKb_ = rssKb();
        uint64_t grown = lastRssKb_ > before ? lastRssKb_ - before : 0;
        if (ms > 5 || ++sincePeak_ >= 32) {
            uint64_t peak = peakKb();
            if (peak > before)
                grown = std::max(grown, peak - before);
            resetPeak();
            sincePeak_ = 0;
        }
        if (grown > opts_.costMb << 10)
            return costMemory(name);
        if (cpu0 >= 0 && hz > 0 && (serverCpuTicks() - cpu0) * 1000 / hz >= opts_.costMs)
            return costBusy(name);
        return {};
    }

    // The cost findings. Their text names no request (a run sees only
    // that the server made no progress, not on whose request), so that a
    // run's finding and a replay's compare equal; the request a replay
    // timed is kept apart.
    std::string costBusy(const std::string &name)
    {
        costRequest_ = name;
        return "cost: one request kept the server busy for more than " + seconds(opts_.costMs);
    }
    std::string costMemory(const std::string &name)
    {
        costRequest_ = name;
        return "cost: one request grew the server's resident memory by more than " +
               std::to_string(opts_.costMb) + " MB";
    }
    const std::string &costRequest() const { return costRequest_; }

    // The run's watch on the server while requests stream: every 20 ms,
    // whether any connection received something since the last look (each
    // request is followed by a round trip, so a server that works answers
    // all the time), the processor time used since it last did, and the
    // resident memory (its peak too) added since then.
    std::string watch()
    {
        auto now = Clock::now();
        if (now - lastWatch_ < 20ms)
            return {};
        lastWatch_ = now;
        pumpAll();
        uint64_t rx = 0;
        bool awaiting = false;
        for (auto &c : conns_) {
            if (c) {
                rx += c->received();
                awaiting = awaiting || c->awaiting();
            }
        }
        // Progress is expected only while some connection awaits an
        // answer: a server that works with nothing asked of it (a reset,
        // say, after the connections were closed) is not stalled.
        const bool progressed = rx != lastRx_ || !awaiting;
        lastRx_ = rx;
        const long hz = sysconf(_SC_CLK_TCK);
        long cpu = serverCpuTicks();
        lastStallBusy_ = cpu > lastWatchCpu_;
        lastWatchCpu_ = cpu;
        if (progressed || stallCpu0_ < 0)
            stallCpu0_ = cpu;
        else if (hz > 0 && (cpu - stallCpu0_) * 1000 / hz >= opts_.costMs)
            return costBusy(pendingNames());
        // Memory counts against one request only across a stall of five
        // looks or more in which the server worked (not starved) without
        // answering: many small requests between two looks that each add a
        // little are not one request's cost. A replay then times each
        // request alone.
        uint64_t rss = rssKb(), peak = peakKb();
        resetPeak();
        uint64_t top = std::max(rss, peak);
        if (!progressed && lastStallBusy_)
            stallLooks_++;
        if (stallLooks_ >= 5 && top > watchRssKb_ && top - watchRssKb_ > opts_.costMb << 10)
            return costMemory(pendingNames());
        if (progressed) {
            watchRssKb_ = rss;
            stalled_ = false;
            stallLooks_ = 0;
        } else if (lastStallBusy_) {
            stalled_ = true;  // working without answering: not a starved server
        }
        return {};
    }
    // Whether the last look saw the server working with no progress.
    bool busySinceProgress() const { return stalled_ && lastStallBusy_; }
    // Names of the last requests sent on each connection, for the log.
    void noteSent(int k, const std::string &name)
    {
        if ((size_t)k >= lastSent_.size())
            lastSent_.resize((size_t)k + 1);
        lastSent_[k] = name;
    }
    std::string pendingNames() const
    {
        std::string s;
        for (size_t k = 0; k < lastSent_.size(); k++)
            if (!lastSent_[k].empty())
                s += (s.empty() ? "" : ", ") + std::to_string(k) + ": " + lastSent_[k];
        return "last sent " + s;
    }

    // "" while the server is well; otherwise what went wrong.
    std::string fault()
    {
        if (!server_.running()) {
            auto st = server_.wait(5s);
            return st ? exitSignature(*st, server_.stderrText()) : "server gone";
        }
        std::string s = sanitizerSignature(server_.stderrText());
        if (!s.empty()) {
            server_.wait(5s);  // let it finish its report
            return s;
        }
        return {};
    }

    RawClient *conn(int i)
    {
        if ((size_t)i >= conns_.size())
            conns_.resize((size_t)i + 1);
        if (!conns_[i])
            conns_[i] = std::make_unique<RawClient>();
        return conns_[i].get();
    }
    std::vector<RawClient *> all()
    {
        std::vector<RawClient *> v;
        for (auto &c : conns_)
            if (c && c->isOpen())
                v.push_back(c.get());
        return v;
    }
    void pumpAll()
    {
        for (auto &c : conns_)
            if (c && c->isOpen())
                c->pump();
    }
    int display() const { return server_.display(); }

    // Whether the server still serves: a fresh client's round trip. When it
    // gets no answer, every fuzzing connection is closed (their grabs and
    // sleeps go with them) and a fresh client must then be answered: "" when
    // it is, else a hang (or a fault).
    std::string check(std::vector<int> *closed)
    {
        // The first try is short: a connection that holds a grab while it
        // sleeps (a SYNC Await, say) keeps every new client waiting, which
        // is no fault; closing the connections ends that. The full bound
        // applies once they are closed.
        std::string f = probe(std::min(hangMs_, std::max(2000, (int)(2 * startMs_))));
        if (f.empty() || f.rfind("hang", 0) != 0)
            return f;
        for (size_t k = 0; k < conns_.size(); k++) {
            if (conns_[k] && conns_[k]->isOpen()) {
                conns_[k]->close();
                if (closed)
                    closed->push_back((int)k);
            }
        }
        fprintf(stderr, "tarn-fuzz: no answer to a new client; closed the fuzzing connections\n");
        return probe();
    }

    // A fresh client's round trip after the others had their chance.
    std::string probe() { return probe(hangMs_); }
    std::string probe(int boundMs)
    {
        // A client that comes while the server resets (its last client
        // gone) is dropped: such a client tries again within the bound.
        const long cpuBefore = serverCpuTicks();
        auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
        const auto latest = deadline + std::chrono::milliseconds(20 * opts_.costMs);
        bool ok = false, refused = false;
        int attemptMs = std::max(1000, (int)(2 * startMs_));
        while (!ok && !refused) {
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // While the run's watch sees the server working without
            // answering, it is given the time to reach the cost bound.
            if (left <= 0 && watchCosts_ && busySinceProgress() && Clock::now() < latest) {
                deadline = Clock::now() + 1s;
                left = 1000;
            }
            if (left <= 0)
                break;
            // Attempts of a second or two at first, so that a server busy in one
            // request is seen as such (a cost) rather than as a hang.
            int slice = std::min(left, attemptMs);
            attemptMs = std::min(attemptMs * 2, 60000);  // a slow server gets longer tries
            RawClient p;
            ok = p.open(server_.display(), 'l', slice, all()) && p.roundTrip(slice, all());
            refused = p.refused();
            if (watchCosts_) {
                std::string cost = watch();
                if (!cost.empty())
                    return cost;
            }
            if (!ok && !refused) {
                if (!server_.running())
                    break;  // gone: fault() below says how
                std::this_thread::sleep_for(20ms);
            }
        }
        std::string f = fault();
        if (!f.empty())
            return f;
        if (!ok && !refused) {
            // Busy (work without bound) or idle (waiting for what never comes).
            long ticks = serverCpuTicks() - cpuBefore;
            long hz = sysconf(_SC_CLK_TCK);
            bool busy = hz > 0 && ticks * 1000 / hz > hangMs_ / 2;
            return std::string("hang: no answer to a new client within the bound, the server ") +
                   (busy ? "busy" : "idle");
        }
        return {};
    }

    // The server's scheduling state: 'R' while it runs or waits for a
    // processor, 'S' while it sleeps (waiting for clients).
    char serverState() const
    {
        std::string stat = test::readFile("/proc/" + std::to_string(server_.pid()) + "/stat");
        size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    }

    // Processor time the server has used, in clock ticks.
    long serverCpuTicks() const
    {
        std::string stat = test::readFile("/proc/" + std::to_string(server_.pid()) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; i++) {
            if (i == 14)
                utime = atol(field.c_str());
            if (i == 15)
                stime = atol(field.c_str());
        }
        return utime + stime;
    }

    // Closes every connection, probes, and stops the server: a report that
    // comes at exit (a leak, a fault in the tear-down) counts too.
    std::string finish()
    {
        for (auto &c : conns_)
            if (c)
                c->close();
        std::this_thread::sleep_for(100ms);
        std::string f = probe();
        if (!f.empty())
            return f;
        auto st = server_.stop(60s);
        if (!st)
            return "hang: the server did not end on SIGTERM within 60 s";
        std::string s = sanitizerSignature(server_.stderrText());
        if (!s.empty())
            return s;
        if (st->signal && st->signal != SIGTERM)
            return exitSignature(*st, server_.stderrText());
        return {};
    }

    std::string stderrText() const { return server_.stderrText(); }

    // Where a busy server spends its time, for a finding that a replay may
    // not repeat: a few samples of every thread's stack through gdb, when
    // it is installed (empty otherwise).
    std::string stackSamples()
    {
        if (!server_.running() || system("command -v gdb >/dev/null 2>&1") != 0)
            return {};
        std::string out;
        const std::string cmd = "timeout 30 gdb -p " + std::to_string(server_.pid()) +
                                " -batch -nx -ex 'thread apply all bt 40' 2>&1";
        for (int i = 0; i < 3; i++) {
            out += "# sample " + std::to_string(i + 1) + "\n";
            if (FILE *f = popen(cmd.c_str(), "r")) {
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                    out.append(buf, n);
                pclose(f);
            }
            std::this_thread::sleep_for(300ms);
        }
        return out;
    }

    void shutdown()
    {
        conns_.clear();
        if (server_.running()) {
            server_.signal(SIGKILL);
            server_.wait(10s);
        }
    }

  private:
    static std::string seconds(int ms)
    {
        char buf[32];
        snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
        return buf;
    }

    const Options &opts_;
    test::TarnServer server_;
    std::vector<std::unique_ptr<RawClient>> conns_;
    double startMs_ = 0;
    int hangMs_ = 10000;
    uint64_t stderr0_ = 0, lastRssKb_ = 0;
    unsigned sincePeak_ = 0;
    std::string costRequest_;
    std::vector<std::string> lastSent_;
    Clock::time_point lastWatch_{};
    uint64_t lastRx_ = 0, watchRssKb_ = 0;
    long stallCpu0_ = -1;
    bool stalled_ = false, lastStallBusy_ = false;
    unsigned stallLooks_ = 0;
    long lastWatchCpu_ = 0;

  public:
    bool watchCosts_ = false;  // the run's watch also runs while probing
};

// ListExtensions and QueryExtension for each: the extensions the tables
// know, with their numbers.
std::vector<LiveExtension> learnExtensions(RawClient &c)
{
    std::vector<LiveExtension> live;
    for (size_t i = 0; i < kExtensionCount; i++)
        if (strcmp(kExtensions[i].name, "X11") == 0)
            live.push_back({&kExtensions[i], 0, 0, 0});
    const Wire &w = c.wire();
    std::vector<uint8_t> req;
    w.put8(req, 99);
    w.put8(req, 0);
    w.put16(req, 1);
    std::vector<uint8_t> rep = c.request(req, 10000);
    if (rep.size() < 32)
        return live;
    std::vector<std::string> names;
    size_t o = 32;
    for (unsigned n = 0; n < rep[1] && o < rep.size(); n++) {
        size_t len = rep[o];
        if (o + 1 + len > rep.size())
            break;
        names.emplace_back((const char *)&rep[o + 1], len);
        o += 1 + len;
    }
    for (const std::string &name : names) {
        req.clear();
        w.put8(req, 98);
        w.put8(req, 0);
        w.put16(req, (uint32_t)(2 + (name.size() + 3) / 4));
        w.put16(req, (uint32_t)name.size());
        w.put16(req, 0);
        req.insert(req.end(), name.begin(), name.end());
        while (req.size() % 4)
            req.push_back(0);
        rep = c.request(req, 10000);
        if (rep.size() < 12 || !rep[8])
            continue;
        const FuzzExtension *table = nullptr;
        for (size_t i = 0; i < kExtensionCount; i++)
            if (name == kExtensions[i].name)
                table = &kExtensions[i];
        if (table)
            live.push_back({table, rep[9], rep[10], rep[11]});
        else
            fprintf(stderr, "tarn-fuzz: no description of extension %s\n", name.c_str());
    }
    return live;
}

bool excluded(const Options &o, const LiveExtension &e, const FuzzRequest &r)
{
    const std::string ext = e.table->name;
    for (const std::string &x : o.excludes) {
        size_t colon = x.find(':');
        if (colon == std::string::npos) {
            if (e.major == 0 && (x == r.name || x == std::to_string(r.opcode)))
                return true;
            continue;
        }
        if (x.substr(0, colon) != ext)
            continue;
        std::string item = x.substr(colon + 1);
        if (item == r.name || item == std::to_string(r.opcode))
            return true;
    }
    return false;
}

std::string timestampName()
{
    char buf[64];
    time_t t = time(nullptr);
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    return buf;
}

std::string joinArgs(const std::vector<std::string> &args)
{
    std::string s;
    for (const auto &a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// Writes a finding: its steps and the server's standard error. The path.
std::string saveFinding(const Options &o, const std::string &what, const std::deque<Step> &steps,
                        const std::string &err, const std::string &note = {},
                        const std::string &stacks = {})
{
    mkdir(o.out.c_str(), 0755);
    std::string base = o.out + "/finding-" + timestampName() + "-seed" + std::to_string(o.seed);
    std::ofstream f(base + ".txt");
    f << "# tarn-fuzz finding: " << what << "\n";
    f << "# seed " << o.seed << ", order " << o.order << ", " << o.connections << " connections\n";
    if (!note.empty())
        f << "# " << note << "\n";
    f << "args " << joinArgs(o.serverArgs) << "\n";
    for (const Step &s : steps)
        f << stepLine(s) << "\n";
    std::ofstream e(base + ".stderr");
    e << err;
    if (!stacks.empty())
        std::ofstream(base + ".stacks") << stacks;
    return base + ".txt";
}

// The fuzzing mode: connections, their objects, and requests from the
// tables and the recipes until the time or the count of requests is spent
// or something is found.
int fuzz(const Options &o)
{
    Rng rng(o.seed);
    Target t(o);
    if (!t.start()) {
        fprintf(stderr, "tarn-fuzz: the server did not start\n");
        return 2;
    }
    fprintf(stderr, "tarn-fuzz: the server started in %.0f ms; a round trip may take %d s\n",
            t.startMs(), t.hangMs() / 1000);
    t.watchCosts_ = true;
    std::deque<Step> history;
    const size_t keep = (size_t)o.history * o.connections + 64;
    auto record = [&](Step s) {
        history.push_back(std::move(s));
        while (history.size() > keep)
            history.pop_front();
    };
    auto pickOrder = [&]() -> char {
        if (o.order == "l" || o.order == "B")
            return o.order[0];
        return rng.chance(50) ? 'l' : 'B';
    };
    std::vector<char> orders(o.connections);
    std::vector<Pools> pools(o.connections);
    Protocol proto;
    Recipes recipes(proto, rng);
    uint64_t sent = 0, setups = 0, checks = 0;
    std::string found;
    // Every request goes through here: recorded, sent and timed.
    auto sendTimed = [&](int k, const std::string &name, std::vector<uint8_t> bytes) {
        RawClient *c = t.conn(k);
        if (!c->isOpen() || !found.empty())
            return;
        record({Step::Request, k, c->order(), c->ridBase(), name, bytes});
        t.noteSent(k, name);
        c->send(bytes, 1);
        c->beginRoundTrip();  // every request is answered: the watch sees progress
        sent++;
        std::string f = t.watch();
        if (!f.empty() && found.empty())
            found = f;
    };
    auto openConn = [&](int k, int timeoutMs) -> bool {
        RawClient *c = t.conn(k);
        pools[k].clear();
        if (!c->open(t.display(), orders[k], timeoutMs, t.all()))
            return false;
        record({Step::Open, k, c->order(), c->ridBase(), "-", {}});
        return true;
    };
    for (unsigned k = 0; k < o.connections; k++) {
        orders[k] = pickOrder();
        if (!openConn((int)k, t.hangMs())) {
            fprintf(stderr, "tarn-fuzz: connection %u failed\n", k);
            return 2;
        }
    }
    proto.live = learnExtensions(*t.conn(0));
    proto.learnFormats(*t.conn(0));
    const std::vector<LiveExtension> &live = proto.live;
    const LiveExtension *bigreq = proto.ext("BIG-REQUESTS");
    std::vector<uint8_t> eventBases;
    for (const auto &e : live)
        if (e.firstEvent)
            eventBases.push_back(e.firstEvent);
    std::vector<uint32_t> formatIds;
    for (const auto &f : proto.formats)
        formatIds.push_back(f.id);
    // A recipe's request is left out like a table's when excluded.
    auto recipeAllowed = [&](const std::string &name) {
        size_t colon = name.find(':');
        std::string en = name.substr(0, colon), rn = name.substr(colon + 1);
        for (size_t e = 0; e < live.size(); e++) {
            if (en != live[e].table->name)
                continue;
            for (size_t r = 0; r < live[e].table->count; r++)
                if (rn == live[e].table->requests[r].name)
                    return !excluded(o, live[e], live[e].table->requests[r]);
        }
        return true;
    };

    // Big requests on some connections (BigReqEnable; its reply is read and
    // dropped like any other), then the connection's objects.
    auto setUp = [&](int k) {
        RawClient *c = t.conn(k);
        if (bigreq && rng.chance(50)) {
            std::vector<uint8_t> req;
            c->wire().put8(req, bigreq->major);
            c->wire().put8(req, 0);
            c->wire().put16(req, 1);
            sendTimed(k, "BIG-REQUESTS:Enable", req);
            c->bigRequests = true;
        }
        if (o.recipes)
            recipes.populate(*c, pools[k], [&](const std::string &n, std::vector<uint8_t> b) {
                if (recipeAllowed(n))
                    sendTimed(k, n, std::move(b));
            });
    };
    for (unsigned k = 0; k < o.connections; k++)
        setUp((int)k);

    // The requests that may be sent, one list per live extension.
    std::vector<std::vector<const FuzzRequest *>> pool(live.size());
    size_t total = 0;
    for (size_t e = 0; e < live.size(); e++) {
        for (size_t r = 0; r < live[e].table->count; r++)
            if (live[e].table->requests[r].name[0] &&
                !excluded(o, live[e], live[e].table->requests[r]))
                pool[e].push_back(&live[e].table->requests[r]);
        total += pool[e].size();
    }
    fprintf(
        stderr,
        "tarn-fuzz: seed %llu, %zu extensions, %zu requests to choose from, %zu picture formats\n",
        (unsigned long long)o.seed, live.size(), total, proto.formats.size());
    uint64_t nextFaultCheck = 64, lastCheckSent = 0;
    auto nextCheck = Clock::now();
    auto started = Clock::now();
    auto deadline = started + std::chrono::milliseconds((long long)(o.seconds * 1000));
    auto closeConn = [&](int k) {
        RawClient *c = t.conn(k);
        record({Step::Close, k, c->order(), c->ridBase(), "-", {}});
        c->close();
        pools[k].clear();
    };
    auto sendUngrab = [&](int j) {
        RawClient *cj = t.conn(j);
        std::vector<uint8_t> ungrab;
        cj->wire().put8(ungrab, 37);
        cj->wire().put8(ungrab, 0);
        cj->wire().put16(ungrab, 1);
        record({Step::Request, j, cj->order(), cj->ridBase(), "X11:UngrabServer", ungrab});
        cj->send(ungrab, 1);
    };
    auto checkAll = [&]() {
        std::vector<int> closed;
        std::string f = t.check(&closed);
        for (int j : closed) {
            record({Step::Close, j, t.conn(j)->order(), t.conn(j)->ridBase(), "-", {}});
            pools[j].clear();
        }
        return f;
    };
    while (found.empty() && Clock::now() < deadline && (!o.requests || sent < o.requests)) {
        int k = (int)rng.below(o.connections);
        RawClient *c = t.conn(k);
        if (!c->isOpen()) {
            // A grab by another connection would hold the set-up back.
            for (unsigned j = 0; j < o.connections; j++)
                if (t.conn((int)j)->isOpen())
                    sendUngrab((int)j);
            if (!openConn(k, 3000)) {
                // Someone holds the server: the silent connections go.
                found = checkAll();
                continue;
            }
            setUp(k);
            continue;
        }
        uint32_t r = rng.below(1000);
        if (r < 2) {
            closeConn(k);
            continue;
        }
        if (r < 5) {
            // A set-up that is wrong in some way, on a connection of its own.
            std::vector<uint8_t> bytes = brokenSetup(rng);
            record({Step::Setup, -1, 'l', 0, "-", bytes});
            int fd = test::connectDisplay(t.display());
            if (fd >= 0) {
                ssize_t n = write(fd, bytes.data(), bytes.size());
                (void)n;
                close(fd);
            }
            setups++;
            continue;
        }
        if (c->pending() > (4u << 20)) {
            t.pumpAll();
            found = t.watch();
            std::this_thread::sleep_for(1ms);
            continue;
        }
        std::vector<const Pools *> otherPools;
        for (unsigned j = 0; j < o.connections; j++)
            if ((int)j != k && t.conn((int)j)->isOpen())
                otherPools.push_back(&pools[j]);
        if (o.recipes && rng.below(100) < o.recipes) {
            recipes.step(*c, pools[k], otherPools,
                         [&](const std::string &n, std::vector<uint8_t> b) {
                             if (recipeAllowed(n))
                                 sendTimed(k, n, std::move(b));
                         });
        } else {
            // The core about half the time, else any extension's request.
            size_t e = 0;
            uint32_t pick = 0;
            if (total > pool[0].size() && !rng.chance(45)) {
                pick = rng.below((uint32_t)(total - pool[0].size()));
                for (e = 1; pick >= pool[e].size(); e++)
                    pick -= (uint32_t)pool[e].size();
            } else if (!pool[0].empty()) {
                pick = rng.below((uint32_t)pool[0].size());
            } else {
                continue;
            }
            const FuzzRequest *req = pool[e][pick];
            IdContext ctx;
            ctx.self = c;
            for (unsigned j = 0; j < o.connections; j++)
                if ((int)j != k && t.conn((int)j)->isOpen())
                    ctx.otherBases.push_back(t.conn((int)j)->ridBase());
            ctx.eventBases = eventBases;
            if (o.recipes) {
                ctx.pools = &pools[k];
                ctx.otherPools = otherPools;
            }
            ctx.formats = formatIds;
            ctx.pooledPercent = o.pooled;
            BuiltRequest b = buildRequest(rng, live[e], *req, ctx);
            sendTimed(k, b.name, std::move(b.bytes));
        }
        t.pumpAll();
        if (found.empty() && sent >= nextFaultCheck) {
            nextFaultCheck = sent + 64;
            found = t.fault();
            if (found.empty())
                found = t.stderrGrowth();
        }
        // Any grab ends, then a new client must be answered: after 256
        // requests at least, and no sooner than four times the last check
        // took (a second at least), so that on a loaded machine, where each
        // check waits for the scheduler, checking does not crowd out fuzzing.
        if (found.empty() && sent >= lastCheckSent + 256 && Clock::now() >= nextCheck) {
            for (unsigned j = 0; j < o.connections; j++)
                if (t.conn((int)j)->isOpen())
                    sendUngrab((int)j);
            auto t0 = Clock::now();
            found = checkAll();
            auto took = Clock::now() - t0;
            nextCheck = Clock::now() + std::max<Clock::duration>(1s, 4 * took);
            lastCheckSent = sent;
            checks++;
        }
    }
    if (found.empty())
        found = t.stderrGrowth();
    // A busy server is still at it: where, before anything else happens.
    const std::string stacks =
        found.rfind("cost: one request kept", 0) == 0 ? t.stackSamples() : std::string();
    const long hz = sysconf(_SC_CLK_TCK);
    const double serverSecs = hz > 0 ? (double)t.serverCpuTicks() / (double)hz : 0;
    if (found.empty())
        found = t.finish();
    fprintf(stderr, "tarn-fuzz: the server used %.1f s of processor time\n", serverSecs);
    double secs = std::chrono::duration<double>(Clock::now() - started).count();
    fprintf(
        stderr,
        "tarn-fuzz: %llu requests in %.0f s (%.0f a second), %llu broken set-ups, %llu checks\n",
        (unsigned long long)sent, secs, secs > 0 ? sent / secs : 0.0, (unsigned long long)setups,
        (unsigned long long)checks);
    if (found.empty())
        return 0;
    std::string note = found.rfind("cost:", 0) == 0 ? t.costRequest() : std::string();
    std::string path = saveFinding(o, found, history, t.stderrText(), note, stacks);
    printf("FINDING: %s\n  saved in %s\n", found.c_str(), path.c_str());
    printf("%s", sanitizerReport(t.stderrText()).c_str());
    return 1;
}

struct Saved {
    std::string what;
    std::vector<std::string> args;
    std::vector<Step> steps;
};

bool loadFinding(const std::string &path, Saved &s)
{
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("# tarn-fuzz finding: ", 0) == 0) {
            s.what = line.substr(21);
        } else if (line.rfind("args", 0) == 0) {
            std::istringstream in(line.substr(4));
            std::string a;
            while (in >> a)
                s.args.push_back(a);
        } else if (!line.empty() && line[0] != '#') {
            Step st;
            if (!parseStep(line, st)) {
                fprintf(stderr, "tarn-fuzz: bad line in %s: %s\n", path.c_str(), line.c_str());
                return false;
            }
            s.steps.push_back(std::move(st));
        }
    }
    return true;
}

// Replaces a client's old resource-id base in a request by the base its
// connection has now, in every aligned word after the header.
void rebase(std::vector<uint8_t> &b, const Wire &w, const std::map<uint32_t, uint32_t> &bases,
            uint32_t mask)
{
    if (mask == 0)
        return;
    for (size_t o = 4; o + 4 <= b.size(); o += 4) {
        uint32_t v = w.get32(&b[o]);
        auto it = bases.find(v & ~mask);
        if (it != bases.end() && it->first != it->second && (v & ~mask) != 0)
            w.set32(b, o, it->second | (v & mask));
    }
}

// Plays steps against a fresh server; what went wrong, or "".
// started, when given, tells whether the server started at all.
std::string play(const Options &o, const std::vector<std::string> &args,
                 const std::vector<Step> &steps, std::string *costRequest = nullptr,
                 bool *started = nullptr)
{
    Options oo = o;
    oo.serverArgs = args;
    Target t(oo);
    const bool up = t.start();
    if (started)
        *started = up;
    if (!up)
        return "";                       // a server that does not start is not the fault at hand
    std::map<uint32_t, uint32_t> bases;  // old base -> new base
    uint32_t mask = 0;
    std::map<int, uint32_t> oldBase;
    std::map<int, uint32_t> failed;  // connections whose set-up got no answer
    auto ensureOpen = [&](const Step &s) -> RawClient * {
        RawClient *c = t.conn(s.conn);
        if (c->isOpen() && oldBase[s.conn] == s.base)
            return c;
        if (failed.count(s.conn) && failed[s.conn] == s.base)
            return nullptr;
        if (!c->open(t.display(), s.order, t.hangMs(), t.all())) {
            failed[s.conn] = s.base;
            return nullptr;
        }
        failed.erase(s.conn);
        oldBase[s.conn] = s.base;
        bases[s.base] = c->ridBase();
        mask = c->ridMask();
        return c;
    };
    unsigned n = 0;
    for (const Step &s : steps) {
        if (s.kind == Step::Open) {
            t.conn(s.conn)->close();
            failed.erase(s.conn);
            ensureOpen(s);
        } else if (s.kind == Step::Close) {
            t.conn(s.conn)->close();
            // The close is noticed before what the others send next; the
            // last one to go lets the server reset first.
            std::vector<RawClient *> open = t.all();
            if (open.empty())
                std::this_thread::sleep_for(300ms);
            else
                open[0]->roundTrip(20, open);
        } else if (s.kind == Step::Setup) {
            int fd = test::connectDisplay(t.display());
            if (fd >= 0) {
                ssize_t w = write(fd, s.bytes.data(), s.bytes.size());
                (void)w;
                close(fd);
            }
        } else {
            RawClient *c = ensureOpen(s);
            if (!c)
                continue;
            std::vector<uint8_t> b = s.bytes;
            rebase(b, c->wire(), bases, mask);
            // Each request is served (and timed, as in the run) before the
            // next goes out, so that requests of several connections meet
            // in the order of the file; a connection that does not answer
            // while the server idles (asleep, or held back by a grab) is
            // not waited for.
            std::string cost = t.timedSend(s.conn, s.name, b);
            if (!cost.empty()) {
                if (costRequest)
                    *costRequest = t.costRequest();
                return cost;
            }
            // As in the run, a connection is not let far ahead of the server.
            auto until = Clock::now() + std::chrono::milliseconds(t.hangMs());
            while (c->isOpen() && c->pending() > (4u << 20) && Clock::now() < until) {
                t.pumpAll();
                std::this_thread::sleep_for(1ms);
            }
        }
        t.pumpAll();
        if (++n % 64 == 0) {
            std::string f = t.fault();
            if (f.empty())
                f = t.stderrGrowth();
            if (!f.empty())
                return f;
        }
    }
    // What is still queued goes out before the checks.
    auto until = Clock::now() + std::chrono::milliseconds(t.hangMs());
    for (;;) {
        size_t left = 0;
        for (RawClient *c : t.all())
            left += c->pending();
        if (left == 0 || Clock::now() >= until)
            break;
        t.pumpAll();
        std::this_thread::sleep_for(1ms);
    }
    std::string f = t.check(nullptr);
    if (f.empty())
        f = t.stderrGrowth();
    if (f.empty())
        f = t.finish();
    return f;
}

int replay(const Options &o)
{
    Saved s;
    if (!loadFinding(o.replay, s))
        return 2;
    std::string request;
    bool started = false;
    std::string f = play(o, s.args, s.steps, &request, &started);
    // Not "nothing found": nothing was tried.
    if (!started) {
        fprintf(stderr, "tarn-fuzz: the server did not start\n");
        return 2;
    }
    printf("%s\n", f.empty() ? "nothing found" : f.c_str());
    if (!request.empty())
        printf("  the request: %s\n", request.c_str());
    return f.empty() ? 0 : 1;
}

int reduce(const Options &o)
{
    Saved s;
    if (!loadFinding(o.reduce, s))
        return 2;
    bool started = false;
    std::string want = play(o, s.args, s.steps, nullptr, &started);
    if (!started) {
        fprintf(stderr, "tarn-fuzz: the server did not start\n");
        return 2;
    }
    if (want.empty()) {
        printf("the saved sequence does not reproduce the finding (%s)\n", s.what.c_str());
        return 1;
    }
    printf("reproduced: %s\n", want.c_str());
    // Delta debugging over the steps but the opens: remove chunks while the
    // same fault still shows, with a finer split when no chunk can go.
    std::vector<Step> cur = s.steps;
    auto removable = [&](const std::vector<Step> &v) {
        std::vector<size_t> idx;
        for (size_t i = 0; i < v.size(); i++)
            if (v[i].kind != Step::Open)
                idx.push_back(i);
        return idx;
    };
    size_t parts = 2;
    unsigned trials = 0;
    for (;;) {
        std::vector<size_t> idx = removable(cur);
        if (idx.size() < 1 || trials > 2000)
            break;
        parts = std::min(parts, idx.size());
        size_t chunk = (idx.size() + parts - 1) / parts;
        bool shrunk = false;
        for (size_t p = 0; p < parts && !shrunk; p++) {
            size_t lo = p * chunk, hi = std::min(idx.size(), lo + chunk);
            if (lo >= hi)
                continue;
            std::vector<bool> drop(cur.size(), false);
            for (size_t i = lo; i < hi; i++)
                drop[idx[i]] = true;
            std::vector<Step> cand;
            for (size_t i = 0; i < cur.size(); i++)
                if (!drop[i])
                    cand.push_back(cur[i]);
            trials++;
            if (play(o, s.args, cand) == want) {
                cur = std::move(cand);
                parts = std::max<size_t>(parts - 1, 2);
                shrunk = true;
                fprintf(stderr, "tarn-fuzz: %zu steps left\n", removable(cur).size());
            }
        }
        if (!shrunk) {
            if (parts >= idx.size())
                break;
            parts = std::min(idx.size(), parts * 2);
        }
    }
    // Opens of connections that have no steps left go too.
    std::vector<Step> fin;
    for (size_t i = 0; i < cur.size(); i++) {
        if (cur[i].kind == Step::Open) {
            bool used = false;
            for (size_t j = i + 1;
                 j < cur.size() && !(cur[j].kind == Step::Open && cur[j].conn == cur[i].conn); j++)
                used = used || (cur[j].conn == cur[i].conn && cur[j].kind == Step::Request);
            if (!used)
                continue;
        }
        fin.push_back(cur[i]);
    }
    if (play(o, s.args, fin) == want)
        cur = fin;
    std::string path = o.reduce + ".min";
    std::ofstream f(path);
    f << "# tarn-fuzz finding: " << want << "\n";
    f << "args " << joinArgs(s.args) << "\n";
    for (const Step &st : cur)
        f << stepLine(st) << "\n";
    printf("minimal sequence (%u trials), also in %s:\n", trials, path.c_str());
    printf("  args %s\n", joinArgs(s.args).c_str());
    for (const Step &st : cur)
        printf("  %s\n", stepLine(st).c_str());
    return 0;
}

bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--") {
            for (i++; i < argc; i++)
                o.serverArgs.push_back(argv[i]);
            break;
        }
        if (a == "--seed" && (v = value()))
            o.seed = strtoull(v, nullptr, 0);
        else if (a == "--seconds" && (v = value()))
            o.seconds = atof(v);
        else if (a == "--requests" && (v = value()))
            o.requests = strtoull(v, nullptr, 0);
        else if (a == "--order" && (v = value()) &&
                 (!strcmp(v, "l") || !strcmp(v, "B") || !strcmp(v, "both")))
            o.order = v;
        else if (a == "--connections" && (v = value()) && atoi(v) > 0 && atoi(v) <= 32)
            o.connections = (unsigned)atoi(v);
        else if (a == "--history" && (v = value()) && atoi(v) > 0)
            o.history = (unsigned)atoi(v);
        else if (a == "--hang-seconds" && (v = value()) && atof(v) > 0)
            o.hangMs = (int)(atof(v) * 1000);
        else if (a == "--hang-scale" && (v = value()) && atof(v) >= 0)
            o.hangScale = atof(v);
        else if (a == "--cost-seconds" && (v = value()) && atof(v) > 0)
            o.costMs = (int)(atof(v) * 1000);
        else if (a == "--cost-mb" && (v = value()) && atoi(v) > 0)
            o.costMb = (uint64_t)atoi(v);
        else if (a == "--stderr-mb" && (v = value()) && atoi(v) > 0)
            o.stderrMb = (uint64_t)atoi(v);
        else if (a == "--recipes" && (v = value()) && atoi(v) >= 0 && atoi(v) <= 100)
            o.recipes = (unsigned)atoi(v);
        else if (a == "--pooled" && (v = value()) && atoi(v) >= 0 && atoi(v) <= 100)
            o.pooled = (unsigned)atoi(v);
        else if (a == "--exclude" && (v = value()))
            o.excludes.push_back(v);
        else if (a == "--out" && (v = value()))
            o.out = v;
        else if (a == "--reduce" && (v = value()))
            o.reduce = v;
        else if (a == "--replay" && (v = value()))
            o.replay = v;
        else
            return false;
    }
    return true;
}

}  // namespace

}  // namespace tarn::fuzz

int main(int argc, char **argv)
{
    using namespace tarn::fuzz;
    if (argc > 1 && !strcmp(argv[1], "--gl"))
        return GlModeMain(argc - 1, argv + 1);
    signal(SIGPIPE, SIG_IGN);
    // The server's undefined-behaviour reports come with their stacks.
    setenv("UBSAN_OPTIONS", "print_stacktrace=1", 0);
    // The sanitizer keeps up to 256 MB of freed memory from reuse, which
    // counted as one request's growth; 32 MB still catches a use soon after
    // a free.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=32").c_str(), 1);
    Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(stderr,
                "usage: tarn-fuzz [--seed N] [--seconds S] [--requests N] [--order l|B|both]\n"
                "  [--connections N] [--history N] [--hang-seconds S] [--hang-scale F]\n"
                "  [--cost-seconds S] [--cost-mb N] [--stderr-mb N] [--recipes P] [--pooled P]\n"
                "  [--exclude SPEC]...\n"
                "  [--out DIR] [--reduce FILE | --replay FILE] [-- server arguments]\n");
        return 2;
    }
    // Exclusions may also come as one comma-separated list (from ctest).
    std::vector<std::string> split;
    for (const std::string &x : o.excludes) {
        std::stringstream ss(x);
        std::string item;
        while (std::getline(ss, item, ','))
            if (!item.empty())
                split.push_back(item);
    }
    o.excludes = split;
    if (!o.reduce.empty())
        return reduce(o);
    if (!o.replay.empty())
        return replay(o);
    return fuzz(o);
}
