// Authorization and host access against a running server: an -auth file
// written by xauth, the refusal texts and audit lines, the host list seen
// and changed by xhost and by raw ChangeHosts requests, and the hosts file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <X11/X.h>
#include <xcb/xcb.h>

#include "access.h"
#include "server.h"

namespace tarn::test {
namespace {

const std::string kCookieHex = "00112233445566778899aabbccddeeff";
const std::string kOtherHex = "ffeeddccbbaa99887766554433221100";
constexpr const char *kMit = "MIT-MAGIC-COOKIE-1";

// A server started with an -auth file holding kCookieHex for its display,
// and a client authority file holding the same cookie.
class AuthServer : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra = {})
    {
        display = server.reservedDisplay();
        serverAuth = dir.file("server.auth");
        clientAuth = dir.file("client.auth");
        ASSERT_EQ(run("xauth -f " + serverAuth + " add " + display + " . " + kCookieHex).status, 0);
        ASSERT_EQ(run("xauth -f " + clientAuth + " add " + display + " . " + kCookieHex).status, 0);
        std::vector<std::string> args = {"-auth", serverAuth};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server.startWithDisplayfd(args));
        // Held for the whole test: when the last client leaves the server
        // resets, which rebuilds the host list.
        holder = connectDisplay(number());
        ASSERT_TRUE(trySetup(holder, kMit, fromHex(kCookieHex)).success);
    }
    void TearDown() override
    {
        if (holder >= 0)
            close(holder);
    }
    int number() const { return server.display(); }
    int tcpPort() const { return 6000 + server.display(); }

    TempDir dir;
    TarnServer server;
    std::string display, serverAuth, clientAuth;
    int holder = -1;
};

TEST_F(AuthServer, OnlyClientsWithTheCookieAreAdmitted)
{
    start({"-audit", "2"});
    const std::string cookie = fromHex(kCookieHex);
    struct Case {
        const char *what;
        std::string proto, data;
        bool admitted;
        std::string reason;
    } cases[] = {
        {"the cookie", kMit, cookie, true, ""},
        {"a wrong cookie", kMit, fromHex(kOtherHex), false, "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"a short cookie", kMit, cookie.substr(0, 15), false, "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"no protocol", "", "", false, "No protocol specified\n"},
        {"an unknown protocol", "FOO-COOKIE-1", cookie, false,
         "Protocol not supported by server\n"},
        {"a token of no valid length", "XDM-AUTHORIZATION-1", "1234567", false,
         "Client is not authorized to connect to Server"},
        {"SUN-DES-1 without an entry", "SUN-DES-1", "x", false,
         "Secure RPC authorization not initialized"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetupResult r = setupOn(connectDisplay(number()), c.proto, c.data);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.success, c.admitted);
        EXPECT_EQ(r.reason, c.reason);
    }
    // TCP from the loopback is refused without the cookie too: the file's
    // entries took local access away.
    SetupResult tcp = setupOn(connectTcpFrom("127.0.0.1", tcpPort()));
    ASSERT_TRUE(tcp.answered);
    EXPECT_FALSE(tcp.success);

    EXPECT_TRUE(server.waitForStderr("rejected from local host ( uid="));
    std::string err = server.stderrText();
    EXPECT_NE(err.find("Auth name: MIT-MAGIC-COOKIE-1 ID: -1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("connected from local host ( uid="), std::string::npos) << err;
    EXPECT_NE(err.find("rejected from IP 127.0.0.1"), std::string::npos) << err;
    // The secret itself never reaches the log.
    EXPECT_EQ(err.find(kCookieHex), std::string::npos);
}

TEST_F(AuthServer, LibxcbClientsUseXauthority)
{
    start();
    struct Case {
        const char *what;
        std::string file;
        bool connects;
    } cases[] = {
        {"the cookie", clientAuth, true},
        {"no authority file", "", false},
        {"a wrong cookie", dir.file("wrong.auth"), false},
    };
    ASSERT_EQ(
        run("xauth -f " + dir.file("wrong.auth") + " add " + display + " . " + kOtherHex).status,
        0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandResult r = runX(display, c.file, "xdpyinfo -queryExtensions");
        EXPECT_EQ(r.status == 0, c.connects) << r.output;
        if (!c.connects) {
            EXPECT_NE(r.output.find("unable to open display"), std::string::npos) << r.output;
        }
    }
}

TEST_F(AuthServer, ARewrittenFileIsReadAgainAndOldEntriesStay)
{
    start();
    ASSERT_TRUE(setupOn(connectDisplay(number()), kMit, fromHex(kCookieHex)).success);
    // A newer modification time makes the next connection read the file.
    ASSERT_EQ(run("xauth -f " + serverAuth + " add :999 . " + kOtherHex).status, 0);
    struct timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, serverAuth.c_str(), times, 0), 0);
    EXPECT_TRUE(setupOn(connectDisplay(number()), kMit, fromHex(kOtherHex)).success);
    EXPECT_TRUE(setupOn(connectDisplay(number()), kMit, fromHex(kCookieHex)).success);
}

// Bad -auth files: nothing is loaded, so local access stays enabled (every
// local client admitted, with or without a cookie), but a cookie from the
// file is never required nor honoured.
TEST(AuthFile, BadFilesLoadNothing)
{
    TempDir dir;
    std::string good = dir.file("good");
    ASSERT_EQ(run("xauth -f " + good + " add :5 . " + kCookieHex).status, 0);
    std::string truncated = dir.file("truncated");
    {
        std::string bytes = readFile(good);
        ASSERT_GT(bytes.size(), 20u);
        std::ofstream(truncated) << bytes.substr(0, bytes.size() - 7);
    }
    std::string empty = dir.file("empty");
    std::ofstream(empty).close();
    std::string unreadable = dir.file("dir-not-file");
    mkdir(unreadable.c_str(), 0700);
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"missing", dir.file("missing")},
        {"empty", empty},
        {"truncated", truncated},
        {"a directory", unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd({"-auth", c.file}));
        SetupResult plain = setupOn(connectDisplay(server.display()));
        EXPECT_TRUE(plain.success) << plain.reason;
        SetupResult cookie = setupOn(connectDisplay(server.display()), kMit, fromHex(kCookieHex));
        EXPECT_TRUE(cookie.success) << cookie.reason;
        EXPECT_TRUE(server.running());
    }
}

// An XDM-AUTHORIZATION-1 entry: rho, then a DES key whose first byte is 0.
const std::string kXdmHex = "0123456789abcdef0011223344556677";
const std::string kOtherXdmHex = "fedcba98765432100077665544332211";

// Writes an authority file holding one entry for display; false when xauth fails.
bool writeEntry(const std::string &file, const std::string &display, const std::string &proto,
                const std::string &hex)
{
    return run("xauth -f " + file + " add " + display + " " + proto + " " + hex).status == 0;
}

// Every entry of the -auth file admits the client that holds it, whatever
// else the file holds and in whichever order, over the Unix socket and TCP.
TEST(AuthFile, EveryEntryAdmitsItsHolder)
{
    struct Case {
        const char *what;
        std::vector<std::string> entries;  // of the server's file, in order
    } cases[] = {
        {"cookie, then XDM key", {"mit", "xdm"}},
        {"XDM key, then cookie", {"xdm", "mit"}},
        {"XDM key alone", {"xdm"}},
        {"cookie alone", {"mit"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TarnServer server;
        const std::string display = server.reservedDisplay();
        std::map<std::string, std::string> holder = {{"mit", dir.file("mit")},
                                                     {"xdm", dir.file("xdm")}};
        ASSERT_TRUE(writeEntry(holder["mit"], display, ".", kCookieHex));
        ASSERT_TRUE(writeEntry(holder["xdm"], display, "XDM-AUTHORIZATION-1", kXdmHex));
        const std::string wrongXdm = dir.file("wrong-xdm");
        ASSERT_TRUE(writeEntry(wrongXdm, display, "XDM-AUTHORIZATION-1", kOtherXdmHex));
        // The server's file: the single-entry files one after the other.
        std::string bytes;
        for (const std::string &e : c.entries)
            bytes += readFile(holder[e]);
        const std::string serverAuth = dir.file("server.auth");
        std::ofstream(serverAuth, std::ios::binary) << bytes;
        ASSERT_TRUE(server.startWithDisplayfd({"-auth", serverAuth}));

        const std::string number = std::to_string(server.display());
        for (const std::string &where : {":" + number, "127.0.0.1:" + number}) {
            SCOPED_TRACE(where);
            for (const std::string &e : c.entries) {
                SCOPED_TRACE(e);
                CommandResult r = runX(where, holder[e], "xdpyinfo -queryExtensions");
                EXPECT_EQ(r.status, 0) << r.output;
            }
            // A key the file does not hold is refused by its own check.
            CommandResult r = runX(where, wrongXdm, "xdpyinfo -queryExtensions");
            EXPECT_NE(r.status, 0);
            if (std::count(c.entries.begin(), c.entries.end(), "xdm")) {
                EXPECT_NE(r.output.find("Invalid XDM-AUTHORIZATION-1 key (failed key comparison)"),
                          std::string::npos)
                    << r.output;
            }
        }
        EXPECT_TRUE(server.running());
    }
}

// An entry written into the file within the same second as the last read
// is read too: the file's time is compared to the nanosecond.
TEST(AuthFile, ARewriteWithinTheSameSecondIsRead)
{
    TempDir dir;
    TarnServer server;
    const std::string display = server.reservedDisplay();
    const std::string serverAuth = dir.file("server.auth"), xdmAuth = dir.file("xdm");
    ASSERT_TRUE(writeEntry(serverAuth, display, ".", kCookieHex));
    ASSERT_TRUE(writeEntry(xdmAuth, display, "XDM-AUTHORIZATION-1", kXdmHex));
    const time_t second = time(nullptr) - 10;
    auto setTime = [&](long nsec) {
        struct timespec times[2] = {{0, UTIME_NOW}, {second, nsec}};
        return utimensat(AT_FDCWD, serverAuth.c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(setTime(100000000));
    ASSERT_TRUE(server.startWithDisplayfd({"-auth", serverAuth}));
    // Held for the whole test, so that no reset makes the server read the
    // file again on its own.
    int held = connectDisplay(server.display());
    ASSERT_TRUE(trySetup(held, kMit, fromHex(kCookieHex)).success);

    ASSERT_TRUE(writeEntry(serverAuth, display, "XDM-AUTHORIZATION-1", kXdmHex));
    ASSERT_TRUE(setTime(200000000));
    CommandResult r = runX(display, xdmAuth, "xdpyinfo -queryExtensions");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(setupOn(connectDisplay(server.display()), kMit, fromHex(kCookieHex)).success);
    close(held);
}

// The host list through xhost: listing, adding a server-interpreted entry,
// enabling control, and admitting TCP clients from 127.0.0.1.
TEST_F(AuthServer, XhostListsAndChangesTheList)
{
    start();
    auto xhost = [&](const std::string &args) {
        return runX(display, clientAuth, "xhost " + args);
    };
    CommandResult list = xhost("");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("access control enabled"), std::string::npos) << list.output;

    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.1", tcpPort())).success);
    CommandResult add = xhost("+127.0.0.1");
    ASSERT_EQ(add.status, 0) << add.output;
    EXPECT_TRUE(setupOn(connectTcpFrom("127.0.0.1", tcpPort())).success);
    // 127.0.0.2 is not in the list.
    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.2", tcpPort())).success);

    ASSERT_EQ(xhost("+si:localuser:root").status, 0);
    list = xhost("");
    EXPECT_NE(list.output.find("SI:localuser:root"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("INET:"), std::string::npos) << list.output;

    // With a localuser entry for us, a local client without the cookie is
    // admitted by its credentials.
    if (getuid() == 0) {
        EXPECT_TRUE(setupOn(connectDisplay(number())).success);
    }

    ASSERT_EQ(xhost("-127.0.0.1").status, 0);
    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.1", tcpPort())).success);

    // "xhost +" turns control off: everyone is admitted; "xhost -" back on.
    ASSERT_EQ(xhost("+").status, 0);
    EXPECT_TRUE(setupOn(connectTcpFrom("127.0.0.2", tcpPort())).success);
    list = xhost("");
    EXPECT_NE(list.output.find("access control disabled"), std::string::npos) << list.output;
    ASSERT_EQ(xhost("-").status, 0);
    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.2", tcpPort())).success);
}

// Raw host requests from an admitted TCP client.
struct RawX {
    int fd = -1;
    uint16_t seq = 0;
    ~RawX()
    {
        if (fd >= 0)
            close(fd);
    }
    // Sends a request and reads the next 32-byte answer (an error or reply
    // header) and any reply data.
    std::vector<uint8_t> request(const std::vector<uint8_t> &req)
    {
        seq++;
        std::vector<uint8_t> out;
        if (!sendAll(fd, req.data(), req.size()))
            return out;
        out.resize(32);
        if (!readAll(fd, out.data(), 32))
            return {};
        if (out[0] == 1) {
            size_t extra = size_t(out[4] | out[5] << 8 | out[6] << 16 | out[7] << 24) * 4;
            out.resize(32 + extra);
            if (extra && !readAll(fd, out.data() + 32, extra))
                return {};
        }
        return out;
    }
};

std::vector<uint8_t> changeHosts(uint8_t mode, uint8_t family, const std::vector<uint8_t> &addr,
                                 int lengthWordsDelta = 0)
{
    size_t words = 2 + (addr.size() + 3) / 4 + lengthWordsDelta;
    std::vector<uint8_t> r = {109,    mode, uint8_t(words),       uint8_t(words >> 8),
                              family, 0,    uint8_t(addr.size()), uint8_t(addr.size() >> 8)};
    r.insert(r.end(), addr.begin(), addr.end());
    r.resize(words * 4, 0);
    return r;
}

uint32_t errorValue(const std::vector<uint8_t> &e)
{
    return uint32_t(e[4] | e[5] << 8 | e[6] << 16 | e[7] << 24);
}

TEST_F(AuthServer, ChangeHostsChecksAddressesAndWhoAsks)
{
    start();
    const std::string cookie = fromHex(kCookieHex);
    // A local client (Unix socket) may change the list.
    RawX local;
    local.fd = connectDisplay(number());
    ASSERT_TRUE(trySetup(local.fd, kMit, cookie).success);
    struct Case {
        const char *what;
        std::vector<uint8_t> req;
        int error;  // 0: no error expected (a ListHosts reply follows)
        uint32_t value;
    } cases[] = {
        {"IPv4 of 3 bytes", changeHosts(0, 0, {127, 0, 0}), BadValue, 3},
        {"IPv6 of 4 bytes", changeHosts(0, 6, {1, 2, 3, 4}), BadValue, 4},
        {"DECnet", changeHosts(0, 1, {1, 2}), BadValue, 2},
        {"unknown family", changeHosts(0, 77, {1, 2, 3, 4}), BadValue, 77},
        {"bad mode", changeHosts(2, 0, {127, 0, 0, 2}), BadValue, 2},
        {"unknown si type", changeHosts(0, 5, {'n', 'o', 0, 'x'}), BadValue, 4},
        {"si without zero byte", changeHosts(0, 5, {'i', 'p', 'v', '6'}), BadValue, 4},
        {"si hostname with a bad char",
         changeHosts(0, 5, {'h', 'o', 's', 't', 'n', 'a', 'm', 'e', 0, 'a', '_', 'b'}), BadValue,
         12},
        {"length one word long", changeHosts(0, 0, {127, 0, 0, 2}, 1), BadLength, 0},
        {"length one word short", changeHosts(0, 0, {127, 0, 0, 2}, -1), BadLength, 0},
        {"remove an absent host", changeHosts(1, 0, {10, 9, 8, 7}), 0, 0},
        {"add 127.0.0.2", changeHosts(0, 0, {127, 0, 0, 2}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error) {
            auto e = local.request(c.req);
            ASSERT_EQ(e.size(), 32u);
            EXPECT_EQ(e[0], 0);
            EXPECT_EQ(e[1], c.error);
            EXPECT_EQ(e[10], 109);
            if (c.error == BadValue) {
                EXPECT_EQ(errorValue(e), c.value);
            }
        } else {
            ASSERT_TRUE(sendAll(local.fd, c.req.data(), c.req.size()));  // no reply
            local.seq++;
        }
        // The server answers the next request.
        auto reply = local.request({110, 0, 1, 0});
        ASSERT_GE(reply.size(), 32u);
        EXPECT_EQ(reply[0], 1);
    }
    // ListHosts shows 127.0.0.2 as family 0, length 4.
    auto list = local.request({110, 0, 1, 0});
    ASSERT_GE(list.size(), 32u);
    EXPECT_EQ(list[1], 1);  // enabled
    int n = list[8] | list[9] << 8;
    bool found = false;
    for (size_t off = 32; n-- > 0 && off + 4 <= list.size();) {
        int len = list[off + 2] | list[off + 3] << 8;
        if (list[off] == 0 && len == 4 && off + 8 <= list.size() && list[off + 4] == 127 &&
            list[off + 7] == 2)
            found = true;
        off += 4 + (len + 3) / 4 * 4;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(local.request({110, 0, 2, 0, 0, 0, 0, 0})[1], BadLength);

    // A client from 127.0.0.2 (not one of the server's own addresses) is
    // now admitted, but is not local: it may read the list, not change it.
    RawX remote;
    remote.fd = connectTcpFrom("127.0.0.2", tcpPort());
    ASSERT_TRUE(trySetup(remote.fd, "", "").success);
    auto e = remote.request(changeHosts(0, 0, {127, 0, 0, 3}));
    ASSERT_EQ(e.size(), 32u);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], BadAccess);
    e = remote.request({111, 0, 1, 0});  // SetAccessControl off
    EXPECT_EQ(e[1], BadAccess);
    e = remote.request({111, 2, 1, 0});
    EXPECT_EQ(e[1], BadValue);
    EXPECT_EQ(errorValue(e), 2u);
    EXPECT_EQ(remote.request({110, 0, 1, 0})[0], 1);
}

// A client of the other byte order gets ListHosts and GetScreenSaver
// swapped, each host entry's length included.
TEST_F(AuthServer, ByteSwappedClientsGetSwappedReplies)
{
    start();
    RawX big;
    big.fd = connectDisplay(number());
    ASSERT_TRUE(trySetup(big.fd, kMit, fromHex(kCookieHex), true).success);
    // ChangeHosts insert 127.0.0.2, big-endian length fields.
    std::vector<uint8_t> add = {109, 0, 0, 3, 0, 0, 0, 4, 127, 0, 0, 2};
    ASSERT_TRUE(sendAll(big.fd, add.data(), add.size()));
    big.seq++;
    std::vector<uint8_t> list;
    {
        std::vector<uint8_t> req = {110, 0, 0, 1};
        ASSERT_TRUE(sendAll(big.fd, req.data(), req.size()));
        list.resize(32);
        ASSERT_TRUE(readAll(big.fd, list.data(), 32));
        ASSERT_EQ(list[0], 1);
        size_t extra = size_t(list[4] << 24 | list[5] << 16 | list[6] << 8 | list[7]) * 4;
        list.resize(32 + extra);
        ASSERT_TRUE(readAll(big.fd, list.data() + 32, extra));
    }
    int n = list[8] << 8 | list[9];
    ASSERT_GE(n, 1);
    bool found = false;
    for (size_t off = 32; n-- > 0 && off + 4 <= list.size();) {
        int len = list[off + 2] << 8 | list[off + 3];  // swapped
        if (list[off] == 0 && len == 4 && list[off + 4] == 127 && list[off + 7] == 2)
            found = true;
        off += 4 + (len + 3) / 4 * 4;
    }
    EXPECT_TRUE(found);

    std::vector<uint8_t> req = {108, 0, 0, 1};
    ASSERT_TRUE(sendAll(big.fd, req.data(), req.size()));
    uint8_t rep[32];
    ASSERT_TRUE(readAll(big.fd, rep, 32));
    EXPECT_EQ(rep[0], 1);
    EXPECT_EQ(rep[8] << 8 | rep[9], 600);    // timeout
    EXPECT_EQ(rep[10] << 8 | rep[11], 600);  // interval
    EXPECT_EQ(rep[12], 1);
    EXPECT_EQ(rep[13], 1);
}

// The hosts file of the display is read at start-up and at every reset.
TEST(HostsFile, ReadAtStartAndReset)
{
    TempDir dir;
    TarnServer server;
    std::string display = server.reservedDisplay();
    std::string hostsFile = "/etc/X" + display.substr(1) + ".hosts";
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove{hostsFile};
    {
        std::ofstream f(hostsFile);
        if (!f)
            GTEST_SKIP() << "cannot write " << hostsFile;
        f << "# a comment\nINET:127.0.0.2\nsi:localuser\nnot-a-resolvable-host.invalid\n";
    }
    std::string auth = dir.file("auth");
    ASSERT_EQ(run("xauth -f " + auth + " add " + display + " . " + kCookieHex).status, 0);
    ASSERT_TRUE(server.startWithDisplayfd({"-auth", auth}));
    int port = 6000 + server.display();
    EXPECT_TRUE(setupOn(connectTcpFrom("127.0.0.2", port)).success);
    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.3", port)).success);
    {
        std::ofstream f(hostsFile);
        f << "inet:127.0.0.3\n";
    }
    // A reset forgets 127.0.0.2 and reads 127.0.0.3.
    ASSERT_TRUE(server.signal(SIGHUP));
    EXPECT_TRUE(
        server.waitUntil([&] { return setupOn(connectTcpFrom("127.0.0.3", port)).success; }));
    EXPECT_FALSE(setupOn(connectTcpFrom("127.0.0.2", port)).success);
}

}  // namespace
}  // namespace tarn::test
