// tarn-fuzz: a structure-aware protocol fuzzer for Tarn.
//
// It starts the built (sanitizer) server with -displayfd, opens several raw
// connections in either byte order, learns the extensions the server lists
// and sends requests built from the generated tables, from a seeded PRNG.
// A finding is a server that dies (a signal, an exit, a sanitizer report on
// its standard error) or stops answering: a GetInputFocus round trip that
// does not come back within the bound, and a fresh client that cannot get
// an answer once the silent ones are closed. The last requests of every
// connection then go to a file, which --replay plays against a fresh server
// and --reduce shrinks by delta debugging to a minimal sequence.
//
//   tarn-fuzz [options] [-- server arguments]
//     --seed N          PRNG seed (default 1)
//     --seconds S       run this long (default 60)
//     --requests N      stop after N requests (default: no limit)
//     --order l|B|both  byte order of the connections (default both)
//     --connections N   connections at once (default 4)
//     --history N       requests kept per connection for a finding (default 5000)
//     --hang-seconds S  bound of a round trip (default 10)
//     --exclude SPEC    never send a request: EXT:Name, EXT:minor or a core opcode
//     --out DIR         where findings go (default .)
//     --reduce FILE     reduce a saved finding; writes FILE.min
//     --replay FILE     replay a saved finding and report what happens
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

#include "glmode.h"
#include "rawclient.h"
#include "rawsock.h"
#include "requestgen.h"
#include "requesttables.h"
#include "server.h"

namespace tarn::fuzz {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    uint64_t seed = 1;
    double seconds = 60;
    uint64_t requests = 0;
    std::string order = "both";
    unsigned connections = 4;
    unsigned history = 5000;
    int hangMs = 10000;
    std::vector<std::string> excludes;
    std::string out = ".";
    std::string reduce, replay;
    std::vector<std::string> serverArgs;
};

// One step of a run as it is saved and replayed.
struct Step {
    enum Kind { Open, Request, Close, Setup } kind = Request;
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
    for (size_t at = err.find("    #", rep == std::string::npos ? 0 : rep); at != std::string::npos && at < sum;
         at = err.find("    #", at + 1)) {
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

std::string exitSignature(const test::ExitStatus &st, const std::string &err)
{
    std::string s = sanitizerSignature(err);
    if (!s.empty())
        return s;
    if (st.exited)
        return "server exited with status " + std::to_string(st.code);
    return "server killed by signal " + std::to_string(st.signal);
}

// A server under test and its fuzzing connections.
class Target {
  public:
    explicit Target(const Options &o) : opts_(o) {}
    ~Target() { shutdown(); }

    bool start()
    {
        return server_.startWithDisplayfd(opts_.serverArgs, 60s);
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
        std::string f = probe();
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
    std::string probe()
    {
        // A client that comes while the server resets (its last client
        // gone) is dropped: such a client tries again within the bound.
        const long cpuBefore = serverCpuTicks();
        auto deadline = Clock::now() + std::chrono::milliseconds(opts_.hangMs);
        bool ok = false, refused = false;
        while (!ok && !refused) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            RawClient p;
            ok = p.open(server_.display(), 'l', left, all()) && p.roundTrip(left, all());
            refused = p.refused();
            if (!ok && !refused)
                std::this_thread::sleep_for(20ms);
        }
        std::string f = fault();
        if (!f.empty())
            return f;
        if (!ok && !refused) {
            // Busy (work without bound) or idle (waiting for what never comes).
            long ticks = serverCpuTicks() - cpuBefore;
            long hz = sysconf(_SC_CLK_TCK);
            bool busy = hz > 0 && ticks * 1000 / hz > opts_.hangMs / 2;
            return std::string("hang: no answer to a new client within ") + std::to_string(opts_.hangMs / 1000) +
                   " s, the server " + (busy ? "busy" : "idle");
        }
        return {};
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

    void shutdown()
    {
        conns_.clear();
        if (server_.running()) {
            server_.signal(SIGKILL);
            server_.wait(10s);
        }
    }

  private:
    const Options &opts_;
    test::TarnServer server_;
    std::vector<std::unique_ptr<RawClient>> conns_;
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
                        const std::string &err)
{
    mkdir(o.out.c_str(), 0755);
    std::string base = o.out + "/finding-" + timestampName() + "-seed" + std::to_string(o.seed);
    std::ofstream f(base + ".txt");
    f << "# tarn-fuzz finding: " << what << "\n";
    f << "# seed " << o.seed << ", order " << o.order << ", " << o.connections << " connections\n";
    f << "args " << joinArgs(o.serverArgs) << "\n";
    for (const Step &s : steps)
        f << stepLine(s) << "\n";
    std::ofstream e(base + ".stderr");
    e << err;
    return base + ".txt";
}

int fuzz(const Options &o)
{
    Rng rng(o.seed);
    Target t(o);
    if (!t.start()) {
        fprintf(stderr, "tarn-fuzz: the server did not start\n");
        return 2;
    }
    std::deque<Step> history;
    const size_t keep = (size_t)o.history * o.connections + 64;
    auto record = [&](Step s) {
        history.push_back(std::move(s));
        while (history.size() > keep)
            history.pop_front();
    };
    std::vector<std::string> names;  // request names, for the summary
    auto pickOrder = [&]() -> char {
        if (o.order == "l" || o.order == "B")
            return o.order[0];
        return rng.chance(50) ? 'l' : 'B';
    };
    std::vector<char> orders(o.connections);
    std::vector<LiveExtension> live;
    auto openConn = [&](int k, int timeoutMs) -> bool {
        RawClient *c = t.conn(k);
        if (!c->open(t.display(), orders[k], timeoutMs, t.all()))
            return false;
        record({Step::Open, k, c->order(), c->ridBase(), "-", {}});
        return true;
    };
    for (unsigned k = 0; k < o.connections; k++) {
        orders[k] = pickOrder();
        if (!openConn((int)k, o.hangMs)) {
            fprintf(stderr, "tarn-fuzz: connection %u failed\n", k);
            return 2;
        }
    }
    live = learnExtensions(*t.conn(0));
    const LiveExtension *bigreq = nullptr;
    std::vector<uint8_t> eventBases;
    for (const auto &e : live) {
        if (strcmp(e.table->name, "BIG-REQUESTS") == 0)
            bigreq = &e;
        if (e.firstEvent)
            eventBases.push_back(e.firstEvent);
    }
    // Big requests on some connections: BigReqEnable, its reply awaited.
    auto maybeBig = [&](int k) {
        RawClient *c = t.conn(k);
        if (!bigreq || !rng.chance(50))
            return;
        std::vector<uint8_t> req;
        c->wire().put8(req, bigreq->major);
        c->wire().put8(req, 0);
        c->wire().put16(req, 1);
        record({Step::Request, k, c->order(), c->ridBase(), "BIG-REQUESTS:Enable", req});
        // Enable always succeeds; its reply is read and dropped like any other.
        c->send(req, 1);
        c->bigRequests = true;
    };
    for (unsigned k = 0; k < o.connections; k++)
        maybeBig((int)k);

    // The requests that may be sent, one list per live extension.
    std::vector<std::vector<const FuzzRequest *>> pool(live.size());
    size_t total = 0;
    for (size_t e = 0; e < live.size(); e++) {
        for (size_t r = 0; r < live[e].table->count; r++)
            if (live[e].table->requests[r].name[0] && !excluded(o, live[e], live[e].table->requests[r]))
                pool[e].push_back(&live[e].table->requests[r]);
        total += pool[e].size();
    }
    fprintf(stderr, "tarn-fuzz: seed %llu, %zu extensions, %zu requests to choose from\n",
            (unsigned long long)o.seed, live.size(), total);

    auto deadline = Clock::now() + std::chrono::milliseconds((long long)(o.seconds * 1000));
    uint64_t sent = 0, setups = 0, checks = 0;
    std::string found;
    auto closeConn = [&](int k) {
        RawClient *c = t.conn(k);
        record({Step::Close, k, c->order(), c->ridBase(), "-", {}});
        c->close();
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
                std::vector<int> closed;
                found = t.check(&closed);
                for (int j : closed)
                    record({Step::Close, j, t.conn(j)->order(), t.conn(j)->ridBase(), "-", {}});
                continue;
            }
            maybeBig(k);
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
            std::this_thread::sleep_for(1ms);
            continue;
        }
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
        BuiltRequest b = buildRequest(rng, live[e], *req, ctx);
        record({Step::Request, k, c->order(), c->ridBase(), b.name, b.bytes});
        c->send(b.bytes, 1);
        sent++;
        t.pumpAll();
        if (sent % 64 == 0) {
            found = t.fault();
        }
        if (found.empty() && sent % 256 == 0) {
            // Any grab ends, then every connection must answer.
            for (unsigned j = 0; j < o.connections; j++)
                if (t.conn((int)j)->isOpen())
                    sendUngrab((int)j);
            std::vector<int> closed;
            found = t.check(&closed);
            for (int j : closed)
                record({Step::Close, j, t.conn(j)->order(), t.conn(j)->ridBase(), "-", {}});
            checks++;
        }
    }
    if (found.empty())
        found = t.finish();
    fprintf(stderr, "tarn-fuzz: %llu requests, %llu broken set-ups, %llu checks\n",
            (unsigned long long)sent, (unsigned long long)setups, (unsigned long long)checks);
    if (found.empty())
        return 0;
    std::string path = saveFinding(o, found, history, t.stderrText());
    printf("FINDING: %s\n  saved in %s\n", found.c_str(), path.c_str());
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
std::string play(const Options &o, const std::vector<std::string> &args, const std::vector<Step> &steps)
{
    Options oo = o;
    oo.serverArgs = args;
    Target t(oo);
    if (!t.start())
        return "";  // a server that does not start is not the fault at hand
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
        if (!c->open(t.display(), s.order, oo.hangMs, t.all())) {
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
            c->send(b, 1);
            // Each request is served before the next goes out, so that
            // requests of several connections meet in the order of the
            // file; a connection that does not answer soon (asleep, or
            // held back by a grab) is not waited for.
            c->roundTrip(20, t.all());
            // As in the run, a connection is not let far ahead of the server.
            auto until = Clock::now() + std::chrono::milliseconds(oo.hangMs);
            while (c->isOpen() && c->pending() > (4u << 20) && Clock::now() < until) {
                t.pumpAll();
                std::this_thread::sleep_for(1ms);
            }
        }
        t.pumpAll();
        if (++n % 64 == 0) {
            std::string f = t.fault();
            if (!f.empty())
                return f;
        }
    }
    // What is still queued goes out before the checks.
    auto until = Clock::now() + std::chrono::milliseconds(oo.hangMs);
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
        f = t.finish();
    return f;
}

int replay(const Options &o)
{
    Saved s;
    if (!loadFinding(o.replay, s))
        return 2;
    std::string f = play(o, s.args, s.steps);
    printf("%s\n", f.empty() ? "nothing found" : f.c_str());
    return f.empty() ? 0 : 1;
}

int reduce(const Options &o)
{
    Saved s;
    if (!loadFinding(o.reduce, s))
        return 2;
    std::string want = play(o, s.args, s.steps);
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
            for (size_t j = i + 1; j < cur.size() && !(cur[j].kind == Step::Open && cur[j].conn == cur[i].conn); j++)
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
        else if (a == "--order" && (v = value()) && (!strcmp(v, "l") || !strcmp(v, "B") || !strcmp(v, "both")))
            o.order = v;
        else if (a == "--connections" && (v = value()) && atoi(v) > 0 && atoi(v) <= 32)
            o.connections = (unsigned)atoi(v);
        else if (a == "--history" && (v = value()) && atoi(v) > 0)
            o.history = (unsigned)atoi(v);
        else if (a == "--hang-seconds" && (v = value()) && atof(v) > 0)
            o.hangMs = (int)(atof(v) * 1000);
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
    Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(stderr, "usage: tarn-fuzz [--seed N] [--seconds S] [--requests N] [--order l|B|both]\n"
                        "  [--connections N] [--history N] [--hang-seconds S] [--exclude SPEC]...\n"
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
