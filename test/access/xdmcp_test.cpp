// XDMCP: a small display manager on UDP 127.0.0.1 takes a server started
// with -query through Query, Willing, Request, Accept and Manage, checks
// every packet's fields, lets the session's first client in with the
// cookie it handed over, and ends the session (-once ends the server).
// Malformed, truncated and out-of-order packets are ignored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "server.h"

namespace tarn::test {
namespace {

using Bytes = std::vector<uint8_t>;

enum : uint16_t {
    QUERY = 2,
    WILLING = 5,
    UNWILLING = 6,
    REQUEST = 7,
    ACCEPT = 8,
    DECLINE = 9,
    MANAGE = 10,
    REFUSE = 11,
    KEEPALIVE = 13,
    ALIVE = 14,
};

// Big-endian XDMCP packet writer.
struct Packet {
    Bytes body;
    Packet &u8(uint8_t v)
    {
        body.push_back(v);
        return *this;
    }
    Packet &u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Packet &u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Packet &a8(const std::string &s)
    {
        u16(uint16_t(s.size()));
        body.insert(body.end(), s.begin(), s.end());
        return *this;
    }
    // The whole datagram; lengthDelta makes a header that lies.
    Bytes datagram(uint16_t opcode, int lengthDelta = 0, uint16_t version = 1) const
    {
        Packet h;
        h.u16(version).u16(opcode).u16(uint16_t(int(body.size()) + lengthDelta));
        h.body.insert(h.body.end(), body.begin(), body.end());
        return h.body;
    }
};

// Big-endian reader; ok() turns false once a read runs past the end.
struct Reader {
    const Bytes &b;
    size_t off = 0;
    bool good = true;
    uint8_t u8()
    {
        if (off + 1 > b.size()) {
            good = false;
            return 0;
        }
        return b[off++];
    }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
    std::string a8()
    {
        uint16_t n = u16();
        if (off + n > b.size()) {
            good = false;
            return {};
        }
        std::string s(b.begin() + off, b.begin() + off + n);
        off += n;
        return s;
    }
};

class Manager {
  public:
    Manager()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (struct sockaddr *)&sa, sizeof sa);
        socklen_t len = sizeof sa;
        getsockname(fd_, (struct sockaddr *)&sa, &len);
        port_ = ntohs(sa.sin_port);
    }
    ~Manager() { close(fd_); }
    int port() const { return port_; }

    // The next datagram from the display, with its opcode and body; empty
    // on time-out.
    struct Got {
        uint16_t version, opcode, length;
        Bytes body;
    };
    std::optional<Got> receive(int timeoutMs = 15000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        uint8_t buf[2048];
        socklen_t len = sizeof peer_;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (struct sockaddr *)&peer_, &len);
        if (n < 6)
            return std::nullopt;
        Got g;
        g.version = uint16_t(buf[0] << 8 | buf[1]);
        g.opcode = uint16_t(buf[2] << 8 | buf[3]);
        g.length = uint16_t(buf[4] << 8 | buf[5]);
        g.body.assign(buf + 6, buf + n);
        return g;
    }
    // Waits for a packet of opcode, skipping retransmissions of others.
    std::optional<Got> expect(uint16_t opcode, int timeoutMs = 15000)
    {
        for (int i = 0; i < 10; i++) {
            auto g = receive(timeoutMs);
            if (!g || g->opcode == opcode)
                return g;
        }
        return std::nullopt;
    }
    void send(const Bytes &d)
    {
        sendto(fd_, d.data(), d.size(), 0, (struct sockaddr *)&peer_, sizeof peer_);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    struct sockaddr_in peer_ {};
};

const std::string kCookie = "0123456789abcdef";  // 16 bytes
constexpr uint32_t kSession = 0x12345678;

TEST(Xdmcp, ASessionFromQueryToTheEndOfItsFirstClient)
{
    Manager mgr;
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"-port", std::to_string(mgr.port()), "-query", "127.0.0.1", "-once"}));

    // Query: no authentication names.
    auto q = mgr.expect(QUERY);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->version, 1);
    EXPECT_EQ(q->length, 1);
    EXPECT_EQ(q->body, Bytes({0}));

    // Rubbish and packets that do not fit the state are dropped.
    mgr.send({'x', 'y', 'z'});
    mgr.send(Packet().a8("").a8("h").a8("s").datagram(WILLING, 0, 2));       // version 2
    mgr.send(Packet().a8("").a8("h").a8("s").datagram(WILLING, 5));          // length lies
    mgr.send(Packet().a8("").a8("h").datagram(WILLING, 2));                  // truncated
    mgr.send(Packet().u32(1).a8("").a8("").a8("").a8("").datagram(ACCEPT));  // too early
    mgr.send(Packet().u8(1).u32(1).datagram(ALIVE));
    mgr.send(Packet().u32(1).datagram(REFUSE));
    mgr.send(Packet().datagram(77));

    // Willing: the display asks for a session at once.
    mgr.send(Packet().a8("").a8("manager").a8("ready").datagram(WILLING));
    auto r = mgr.expect(REQUEST);
    ASSERT_TRUE(r);
    EXPECT_TRUE(server.running());
    Reader rd{r->body};
    EXPECT_EQ(rd.u16(), server.display());
    int ntypes = rd.u8();
    std::vector<uint16_t> types;
    for (int i = 0; i < ntypes; i++)
        types.push_back(rd.u16());
    int naddrs = rd.u8();
    EXPECT_EQ(naddrs, ntypes);
    for (int i = 0; i < naddrs; i++) {
        std::string a = rd.a8();
        if (i < ntypes) {
            EXPECT_EQ(a.size(), types[i] == 0 ? 4u : 16u);
        }
    }
    EXPECT_EQ(rd.a8(), "");  // authentication name
    EXPECT_EQ(rd.a8(), "");  // authentication data
    int nauth = rd.u8();
    std::vector<std::string> names;
    for (int i = 0; i < nauth; i++)
        names.push_back(rd.a8());
    EXPECT_EQ(names,
              (std::vector<std::string>{"MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1", "SUN-DES-1"}));
    EXPECT_EQ(rd.a8(), "");  // manufacturer display id
    EXPECT_TRUE(rd.good);
    EXPECT_EQ(rd.off, r->body.size());
    EXPECT_EQ(r->length, r->body.size());

    // A second Willing and a lying Accept change nothing.
    mgr.send(Packet().a8("").a8("other").a8("ready").datagram(WILLING));
    mgr.send(Packet()
                 .u32(kSession)
                 .a8("")
                 .a8("")
                 .a8("MIT-MAGIC-COOKIE-1")
                 .a8(kCookie)
                 .datagram(ACCEPT, 3));
    mgr.send(
        Packet().u32(kSession).a8("").a8("").a8("MIT-MAGIC-COOKIE-1").a8(kCookie).datagram(ACCEPT));
    auto m = mgr.expect(MANAGE);
    ASSERT_TRUE(m);
    Reader md{m->body};
    EXPECT_EQ(md.u32(), kSession);
    EXPECT_EQ(md.u16(), server.display());
    EXPECT_EQ(md.a8(), "MIT-unspecified");
    EXPECT_TRUE(md.good);
    EXPECT_EQ(m->length, m->body.size());
    // Unanswered, the Manage is sent again.
    auto again = mgr.expect(MANAGE, 5000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, m->body);

    // Only the cookie from the manager admits clients now.
    SetupResult none = setupOn(connectDisplay(server.display()));
    EXPECT_FALSE(none.success);
    EXPECT_FALSE(setupOn(connectDisplay(server.display()), "MIT-MAGIC-COOKIE-1", "fedcba9876543210")
                     .success);
    int first = connectDisplay(server.display());
    SetupResult ok = trySetup(first, "MIT-MAGIC-COOKIE-1", kCookie);
    ASSERT_TRUE(ok.success) << ok.reason;

    // The session runs; its first client leaving ends it, and -once the
    // server.
    mgr.send(Packet().u32(kSession).datagram(REFUSE));  // not awaited any more
    EXPECT_TRUE(server.running());
    close(first);
    auto st = server.wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, 0);
    std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find(kCookie), std::string::npos);
}

// A manager that refuses ends the server with the fatal message.
TEST(Xdmcp, UnwillingAndDeclineAreFatal)
{
    struct Case {
        const char *what;
        bool decline;  // else Unwilling to the Query
        std::string message;
    } cases[] = {
        {"unwilling", false, "XDMCP fatal error: Manager unwilling Host unwilling"},
        {"declined", true, "XDMCP fatal error: Session declined no displays today"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Manager mgr;
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(
            {"-port", std::to_string(mgr.port()), "-query", "127.0.0.1"}));
        ASSERT_TRUE(mgr.expect(QUERY));
        if (c.decline) {
            mgr.send(Packet().a8("").a8("manager").a8("ready").datagram(WILLING));
            ASSERT_TRUE(mgr.expect(REQUEST));
            mgr.send(Packet().a8("no displays today").a8("").a8("").datagram(DECLINE));
        } else {
            mgr.send(Packet().a8("").a8("").datagram(UNWILLING));
        }
        auto st = server.wait();
        ASSERT_TRUE(st);
        EXPECT_TRUE(st->exited);
        EXPECT_EQ(st->code, 1);
        EXPECT_NE(server.stderrText().find(c.message), std::string::npos) << server.stderrText();
    }
}

// Takes a server started with -query to a running session: Willing,
// Accept, and the first client admitted with the manager's cookie, whose
// connection is returned (-1 on failure).
int runSession(Manager &mgr, TarnServer &server)
{
    if (!mgr.expect(QUERY))
        return -1;
    mgr.send(Packet().a8("").a8("manager").a8("ready").datagram(WILLING));
    if (!mgr.expect(REQUEST))
        return -1;
    mgr.send(
        Packet().u32(kSession).a8("").a8("").a8("MIT-MAGIC-COOKIE-1").a8(kCookie).datagram(ACCEPT));
    if (!mgr.expect(MANAGE))
        return -1;
    int first = connectDisplay(server.display());
    if (first < 0 || !trySetup(first, "MIT-MAGIC-COOKIE-1", kCookie).success)
        return -1;
    return first;
}

// A running session without activity is kept alive after three minutes:
// the Keepalive names the display and the session and is sent again while
// unanswered. An Alive saying the session runs keeps it; one saying it does
// not ends it, and the server starts again with a new Query. Both wait for
// the first keep-alive, so both are slow.
void keepAliveThen(bool running)
{
    Manager mgr;
    TarnServer server;
    ASSERT_TRUE(
        server.startWithDisplayfd({"-port", std::to_string(mgr.port()), "-query", "127.0.0.1"}));
    int first = runSession(mgr, server);
    ASSERT_GE(first, 0);
    auto started = std::chrono::steady_clock::now();

    auto k = mgr.expect(KEEPALIVE, 240000);
    ASSERT_TRUE(k);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 170s);
    Reader kd{k->body};
    EXPECT_EQ(kd.u16(), server.display());
    EXPECT_EQ(kd.u32(), kSession);
    EXPECT_TRUE(kd.good);
    EXPECT_EQ(k->length, 6);
    EXPECT_EQ(k->body.size(), 6u);
    auto again = mgr.expect(KEEPALIVE, 20000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, k->body);

    mgr.send(Packet().u8(running ? 1 : 0).u32(kSession).datagram(ALIVE));
    pollfd p{first, POLLIN, 0};
    if (running) {
        // Kept: nothing more is sent for a long time, and the client stays.
        EXPECT_FALSE(mgr.receive(8000));
        EXPECT_TRUE(server.running());
        EXPECT_EQ(poll(&p, 1, 0), 0);
    } else {
        // Dead: the session's client is dropped and a new Query comes.
        ASSERT_TRUE(mgr.expect(QUERY, 30000));
        EXPECT_TRUE(server.running());
        EXPECT_EQ(poll(&p, 1, kPatienceMs), 1);
        char byte;
        EXPECT_LE(read(first, &byte, 1), 0);
    }
    close(first);
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

TEST(Xdmcp, KeepAliveThenAliveSlow) { keepAliveThen(true); }
TEST(Xdmcp, KeepAliveThenDeadSessionSlow) { keepAliveThen(false); }

}  // namespace
}  // namespace tarn::test
