// Client connection tests. Unit level: ignoring and attending clients,
// server grabs and grab-impervious clients, closing a connection, the
// connection side of authorization, audit lines and peer credentials.
// Through the real server: acceptance over the Unix path, the abstract
// name and TCP on 127.0.0.1 and ::1, refusal when full, -displayfd with
// several servers, the parent's SIGUSR1, -sigstop and listener reset.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"
#include "oscapture.h"
#include "rawsock.h"
#include "server.h"
#include "wait.h"

using tarn::test::connectTcp;
using tarn::test::connectUnix;
using tarn::test::displaySocketPath;

namespace {

using namespace std::chrono_literals;

// ---- unit level -----------------------------------------------------------------------

struct Conn {
    int peer = -1;
    int fd = -1;
    OsCommPtr oc = nullptr;  // malloc'd: closing the connection frees it
    ClientRec client{};
};

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        InitConnectionLimits();
        for (fd_set *s :
             {&AllSockets, &AllClients, &ClientsWithInput, &IgnoredClientsWithInput,
              &GrabImperviousClients, &SavedAllSockets, &SavedAllClients, &SavedClientsWithInput,
              &LastSelectMask, &ClientsWriteBlocked, &OutputPending})
            FD_ZERO(s);
        GrabInProgress = 0;
    }

    void TearDown() override
    {
        for (auto &c : conns_) {
            if (c->client.osPrivate) {
                FreeOsBuffers(c->oc);
                if (c->oc->trans_conn)
                    _XSERVTransClose(c->oc->trans_conn);
                free(c->oc);
            }
            if (ConnectionTranslation[c->fd] == c->client.index)
                ConnectionTranslation[c->fd] = 0;
            clients[c->client.index] = nullptr;
            if (c->peer >= 0)
                close(c->peer);
        }
        conns_.clear();
        GrabInProgress = 0;
        ResetOsBuffers();
        FreeAuditTimer();  // armed by the audit lines of admissions and closes
    }

    Conn &make(int index)
    {
        auto c = std::make_unique<Conn>();
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        c->fd = sv[0];
        c->peer = sv[1];
        XtransConnInfo tc = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "c");
        tc->flags = 0;
        _XSERVTransSetOption(tc, TRANS_NONBLOCKING, 1);
        c->oc = (OsCommPtr)calloc(1, sizeof(OsCommRec));
        c->oc->fd = sv[0];
        c->oc->trans_conn = tc;
        c->oc->conn_time = GetTimeInMillis();
        c->client.osPrivate = c->oc;
        c->client.index = (short)index;
        clients[index] = &c->client;
        ConnectionTranslation[sv[0]] = index;
        FD_SET(sv[0], &AllClients);
        FD_SET(sv[0], &AllSockets);
        conns_.push_back(std::move(c));
        return *conns_.back();
    }

    // Gives the connection the peer address of a TCP client at text.
    void setPeer(Conn &c, const char *text)
    {
        XtransConnInfo tc = c.oc->trans_conn;
        free(tc->peeraddr);
        if (strchr(text, ':')) {
            auto *sa = (struct sockaddr_in6 *)calloc(1, sizeof(struct sockaddr_in6));
            sa->sin6_family = AF_INET6;
            inet_pton(AF_INET6, text, &sa->sin6_addr);
            tc->peeraddr = (char *)sa;
            tc->peeraddrlen = sizeof *sa;
            tc->family = AF_INET6;
        } else {
            auto *sa = (struct sockaddr_in *)calloc(1, sizeof(struct sockaddr_in));
            sa->sin_family = AF_INET;
            inet_pton(AF_INET, text, &sa->sin_addr);
            tc->peeraddr = (char *)sa;
            tc->peeraddrlen = sizeof *sa;
            tc->family = AF_INET;
        }
    }

    std::vector<std::unique_ptr<Conn>> conns_;
};

void writeReq(int peer, int opcode)
{
    unsigned char req[4] = {(unsigned char)opcode, 0, 1, 0};
    ASSERT_EQ(write(peer, req, 4), 4);
}

// Ignoring nests; input that had arrived is served after the last attend
// without new bytes from the client.
TEST_F(ConnectionTest, IgnoreAndAttendNest)
{
    Conn &c = make(3);
    writeReq(c.peer, 50);
    writeReq(c.peer, 51);
    struct pollfd p = {c.fd, POLLIN, 0};
    poll(&p, 1, 2000);
    ASSERT_EQ(ReadRequestFromClient(&c.client), 4);
    ASSERT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));

    isItTimeToYield = FALSE;
    IgnoreClient(&c.client);
    EXPECT_TRUE(isItTimeToYield);
    IgnoreClient(&c.client);
    EXPECT_EQ(c.client.ignoreCount, 2);
    for (fd_set *s : {&AllClients, &AllSockets, &ClientsWithInput, &LastSelectMask})
        EXPECT_FALSE(FD_ISSET(c.fd, s));
    EXPECT_TRUE(FD_ISSET(c.fd, &IgnoredClientsWithInput));

    AttendClient(&c.client);
    EXPECT_FALSE(FD_ISSET(c.fd, &AllClients));
    AttendClient(&c.client);
    EXPECT_EQ(c.client.ignoreCount, 0);
    EXPECT_TRUE(FD_ISSET(c.fd, &AllClients));
    EXPECT_TRUE(FD_ISSET(c.fd, &AllSockets));
    EXPECT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(&c.client), 4);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 51);

    AttendClient(&c.client);  // one attend too many changes nothing
    EXPECT_EQ(c.client.ignoreCount, 0);
}

// During a grab only the grabbing and the impervious clients are read;
// the others keep their pending input for when the grab ends.
TEST_F(ConnectionTest, ServerGrabListensToOneClient)
{
    Conn &a = make(3);
    Conn &b = make(4);
    Conn &imp = make(5);
    FD_SET(b.fd, &ClientsWithInput);
    FD_SET(imp.fd, &ClientsWithInput);
    int general = dup(0);
    AddGeneralSocket(general);
    MakeClientGrabImpervious(&imp.client);
    EXPECT_TRUE(FD_ISSET(imp.fd, &GrabImperviousClients));

    ASSERT_EQ(OnlyListenToOneClient(&a.client), Success);
    EXPECT_EQ(GrabInProgress, 3);
    EXPECT_TRUE(FD_ISSET(a.fd, &AllClients));
    EXPECT_TRUE(FD_ISSET(imp.fd, &AllClients));
    EXPECT_FALSE(FD_ISSET(b.fd, &AllClients));
    EXPECT_FALSE(FD_ISSET(b.fd, &AllSockets));
    EXPECT_TRUE(FD_ISSET(general, &AllSockets));  // other sockets stay
    EXPECT_FALSE(FD_ISSET(b.fd, &ClientsWithInput));
    EXPECT_TRUE(FD_ISSET(imp.fd, &ClientsWithInput));
    EXPECT_TRUE(FD_ISSET(b.fd, &SavedClientsWithInput));

    // A client that gets ignored and attended during the grab still waits.
    IgnoreClient(&b.client);
    EXPECT_FALSE(FD_ISSET(b.fd, &SavedAllClients));
    AttendClient(&b.client);
    EXPECT_TRUE(FD_ISSET(b.fd, &SavedAllClients));
    EXPECT_FALSE(FD_ISSET(b.fd, &AllClients));

    // Turning pervious during the grab takes the client out too.
    MakeClientGrabPervious(&imp.client);
    EXPECT_FALSE(FD_ISSET(imp.fd, &AllClients));
    EXPECT_TRUE(FD_ISSET(imp.fd, &SavedClientsWithInput));

    ListenToAllClients();
    EXPECT_EQ(GrabInProgress, 0);
    for (Conn *c : {&a, &b, &imp}) {
        EXPECT_TRUE(FD_ISSET(c->fd, &AllClients));
        EXPECT_TRUE(FD_ISSET(c->fd, &AllSockets));
    }
    EXPECT_TRUE(FD_ISSET(b.fd, &ClientsWithInput));
    EXPECT_TRUE(FD_ISSET(imp.fd, &ClientsWithInput));
    RemoveGeneralSocket(general);
    EXPECT_FALSE(FD_ISSET(general, &AllSockets));
    close(general);
}

// An aborted client's descriptor leaves every set the wait selects from as
// it closes, also when the client was ignored and write-blocked (a closed
// descriptor left in the write set failed every wait, forever).
TEST_F(ConnectionTest, AnAbortedClientsDescriptorLeavesEverySet)
{
    Conn &c = make(3);
    FD_SET(c.fd, &ClientsWriteBlocked);
    AnyClientsWriteBlocked = TRUE;
    FD_SET(c.fd, &OutputPending);
    IgnoreClient(&c.client);
    close(c.peer);  // the next write fails and aborts the client
    c.peer = -1;
    EXPECT_EQ(WriteToClient(&c.client, 4, "abcd"), -1);
    ASSERT_EQ(c.oc->trans_conn, nullptr);
    EXPECT_NE(c.client.noClientException, Success);
    for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput, &ClientsWriteBlocked,
                      &OutputPending, &IgnoredClientsWithInput})
        EXPECT_FALSE(FD_ISSET(c.fd, s));
    EXPECT_FALSE(AnyClientsWriteBlocked);
    EXPECT_EQ(ConnectionTranslation[c.fd], 0);
    // Attended again (its grab came, its sleep ended), the closed descriptor
    // stays out.
    AttendClient(&c.client);
    EXPECT_EQ(c.client.ignoreCount, 0);
    for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput})
        EXPECT_FALSE(FD_ISSET(c.fd, s));
}

// A closed descriptor in any set the wait selects on is found and taken out
// (it failed every wait); the open ones stay.
TEST_F(ConnectionTest, ClosedDescriptorsLeaveTheWaitsSets)
{
    Conn &open = make(3);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    const int closed = fds[0];
    close(closed);
    FD_SET(closed, &ClientsWriteBlocked);
    FD_SET(open.fd, &ClientsWriteBlocked);
    AnyClientsWriteBlocked = TRUE;
    FD_SET(closed, &AllSockets);
    CheckConnections();
    EXPECT_FALSE(FD_ISSET(closed, &ClientsWriteBlocked));
    EXPECT_FALSE(FD_ISSET(closed, &AllSockets));
    EXPECT_TRUE(FD_ISSET(open.fd, &ClientsWriteBlocked));
    EXPECT_TRUE(FD_ISSET(open.fd, &AllClients));
    EXPECT_TRUE(AnyClientsWriteBlocked);
    FD_CLR(open.fd, &ClientsWriteBlocked);
    AnyClientsWriteBlocked = FALSE;
}

// An impervious client ignored during a grab (it asked for the grab too and
// waits for it) stays out when the grab ends, until it is attended: read
// while ignored, it would ask again and again, ignored deeper each time.
TEST_F(ConnectionTest, AnIgnoredImperviousClientStaysOutAfterTheGrab)
{
    Conn &grabber = make(3);
    Conn &imp = make(4);
    writeReq(imp.peer, 36);
    FD_SET(imp.fd, &ClientsWithInput);
    MakeClientGrabImpervious(&imp.client);
    ASSERT_EQ(OnlyListenToOneClient(&grabber.client), Success);
    ASSERT_TRUE(FD_ISSET(imp.fd, &AllClients));

    IgnoreClient(&imp.client);
    ListenToAllClients();
    for (fd_set *s : {&AllClients, &AllSockets, &ClientsWithInput})
        EXPECT_FALSE(FD_ISSET(imp.fd, s));
    EXPECT_TRUE(FD_ISSET(grabber.fd, &AllClients));

    AttendClient(&imp.client);
    EXPECT_EQ(imp.client.ignoreCount, 0);
    for (fd_set *s : {&AllClients, &AllSockets, &ClientsWithInput})
        EXPECT_TRUE(FD_ISSET(imp.fd, s));
}

// Closing takes the descriptor out of every set, flushes what output it
// can and closes the socket.
TEST_F(ConnectionTest, CloseDownConnectionClearsEverything)
{
    Conn &c = make(3);
    FD_SET(c.fd, &ClientsWithInput);
    FD_SET(c.fd, &GrabImperviousClients);
    FD_SET(c.fd, &ClientsWriteBlocked);
    AnyClientsWriteBlocked = TRUE;
    FD_SET(c.fd, &OutputPending);
    int fd = c.fd;
    CloseDownConnection(&c.client);
    EXPECT_EQ(c.client.osPrivate, nullptr);
    EXPECT_EQ(ConnectionTranslation[fd], 0);
    for (fd_set *s : {&AllClients, &AllSockets, &ClientsWithInput, &GrabImperviousClients,
                      &ClientsWriteBlocked, &OutputPending})
        EXPECT_FALSE(FD_ISSET(fd, s));
    EXPECT_FALSE(AnyClientsWriteBlocked);
    char ch;
    EXPECT_EQ(read(c.peer, &ch, 1), 0);  // the server end is closed
}

// A connection aborted earlier whose descriptor number now belongs to
// another client leaves that client's state alone when it is closed.
TEST_F(ConnectionTest, CloseAfterAbortSparesReusedDescriptor)
{
    Conn &c = make(3);
    close(c.peer);
    c.peer = -1;
    EXPECT_EQ(WriteToClient(&c.client, 4, "abcd"), -1);
    ASSERT_EQ(c.oc->trans_conn, nullptr);
    Conn &d = make(4);  // likely gets the same number; force it if not
    ConnectionTranslation[c.fd] = 4;
    FD_SET(c.fd, &AllClients);
    CloseDownConnection(&c.client);
    EXPECT_EQ(ConnectionTranslation[c.fd], 4);
    EXPECT_TRUE(FD_ISSET(c.fd, &AllClients));
    ConnectionTranslation[c.fd] = c.fd == d.fd ? 4 : 0;
    if (c.fd != d.fd)
        FD_CLR(c.fd, &AllClients);
}

TEST_F(ConnectionTest, LocalClientsAreAdmitted)
{
    Bool saved = defeatAccessControl;
    defeatAccessControl = FALSE;
    ResetHosts("0");
    ResetAuthorization();
    Conn &c = make(3);
    EXPECT_TRUE(ComputeLocalClient(&c.client));
    EXPECT_EQ(ClientAuthorized(&c.client, 0, (char *)"", 0, (char *)""), nullptr);
    EXPECT_EQ(c.oc->conn_time, 0u);
    EXPECT_EQ(AuthorizationIDOfClient(&c.client), 0u);

    // An unknown remote host is refused, with a reason.
    Conn &r = make(4);
    setPeer(r, "10.9.9.9");
    EXPECT_FALSE(ComputeLocalClient(&r.client));
    EXPECT_NE(ClientAuthorized(&r.client, 0, (char *)"", 0, (char *)""), nullptr);
    EXPECT_NE(r.oc->conn_time, 0u);
    Conn &r6 = make(5);
    setPeer(r6, "2001:db8::77");
    EXPECT_NE(ClientAuthorized(&r6.client, 0, (char *)"", 0, (char *)""), nullptr);

    // The machine's own addresses count as local once known.
    DefineSelf(-1);
    ResetAuthorization();  // the next check decides local access again
    Conn &lo = make(6);
    setPeer(lo, "127.0.0.1");
    EXPECT_TRUE(ComputeLocalClient(&lo.client));
    EXPECT_EQ(ClientAuthorized(&lo.client, 0, (char *)"", 0, (char *)""), nullptr);

    // -ac: everyone.
    defeatAccessControl = TRUE;
    ResetHosts("0");
    EXPECT_EQ(ClientAuthorized(&r.client, 0, (char *)"", 0, (char *)""), nullptr);
    defeatAccessControl = saved;
    ResetHosts("0");
}

TEST_F(ConnectionTest, AuditLines)
{
    int saved = auditTrailLevel;
    Bool savedAc = defeatAccessControl;
    auditTrailLevel = 2;
    defeatAccessControl = FALSE;
    ResetHosts("0");
    ResetAuthorization();  // as at a reset: the next check decides local access
    Conn &c = make(3);
    Conn &r = make(4);
    setPeer(r, "10.9.9.9");
    std::string err = oscore_test::captureStderr([&] {
        ClientAuthorized(&c.client, 0, (char *)"", 0, (char *)"");
        ClientAuthorized(&r.client, 18, (char *)"MIT-MAGIC-COOKIE-1", 0, (char *)"");
        CloseDownConnection(&c.client);
    });
    auditTrailLevel = saved;
    defeatAccessControl = savedAc;
    std::string creds = " ( uid=" + std::to_string(getuid()) + " gid=" + std::to_string(getgid()) +
                        " pid=" + std::to_string(getpid()) + " )";
    EXPECT_NE(err.find("client 3 connected from local host" + creds + "\n"), std::string::npos)
        << err;
    EXPECT_NE(
        err.find("client 4 rejected from IP 10.9.9.9\n  Auth name: MIT-MAGIC-COOKIE-1 ID: -1\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("client 3 disconnected\n"), std::string::npos) << err;
}

TEST_F(ConnectionTest, PeerCredentials)
{
    Conn &c = make(3);
    LocalClientCredRec *lcc = nullptr;
    ASSERT_EQ(GetLocalClientCreds(&c.client, &lcc), 0);
    EXPECT_EQ(lcc->fieldsSet, LCC_UID_SET | LCC_GID_SET | LCC_PID_SET);
    EXPECT_EQ(lcc->euid, (int)geteuid());
    EXPECT_EQ(lcc->egid, (int)getegid());
    EXPECT_EQ(lcc->pid, (int)getpid());
    FreeLocalClientCreds(lcc);
    int uid = -5, gid = -5;
    ASSERT_EQ(LocalClientCred(&c.client, &uid, &gid), 0);
    EXPECT_EQ(uid, (int)geteuid());
    EXPECT_EQ(gid, (int)getegid());

    Conn &r = make(4);
    setPeer(r, "10.1.1.1");  // a TCP connection has no peer credentials
    EXPECT_EQ(LocalClientCred(&r.client, &uid, &gid), -1);
    EXPECT_EQ(GetLocalClientCreds(nullptr, &lcc), -1);
}

// ---- through the real server ----------------------------------------------------------

// Reads until the peer closes or waitMs pass without data; closed tells
// which.
std::string readUntilClose(int fd, int waitMs, bool *closed)
{
    std::string out;
    *closed = false;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return out;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            *closed = true;
            return out;
        }
        out.append(buf, n);
    }
}

const std::string kNoRoom = "Maximum number of clients reached";

const unsigned char kPrefixRest[11] = {0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Reads exactly n bytes unless the peer closes or waitMs pass in silence.
std::string readBytes(int fd, size_t n, int waitMs)
{
    std::string out;
    while (out.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            break;
        char buf[512];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.append(buf, r);
    }
    return out;
}

// Every endpoint of a display takes connections: a client that has sent
// only its byte-order byte is kept waiting for the rest (a refused one is
// closed at once), and with the rest it gets the set-up reply.
TEST(ConnectionServer, EveryEndpointAccepts)
{
    signal(SIGPIPE, SIG_IGN);
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int n = server.display();
    std::string path = displaySocketPath(n);
    struct Endpoint {
        const char *name;
        int fd;
    } endpoints[] = {
        {"unix path", connectUnix(path, false)},
        {"abstract name", connectUnix(path, true)},
        {"tcp 127.0.0.1", connectTcp(AF_INET, 6000 + n)},
        {"tcp ::1", connectTcp(AF_INET6, 6000 + n)},
    };
    for (auto &e : endpoints) {
        SCOPED_TRACE(e.name);
        ASSERT_GE(e.fd, 0);
        ASSERT_EQ(write(e.fd, "l", 1), 1);
    }
    for (auto &e : endpoints) {
        SCOPED_TRACE(e.name);
        bool closed;
        std::string got = readUntilClose(e.fd, 500, &closed);
        EXPECT_FALSE(closed);
        EXPECT_TRUE(got.empty());
        ASSERT_EQ(write(e.fd, kPrefixRest, sizeof kPrefixRest), (ssize_t)sizeof kPrefixRest);
        std::string prefix = readBytes(e.fd, 8, 10000);
        ASSERT_EQ(prefix.size(), 8u);
        EXPECT_EQ(prefix[0], 1) << "set-up refused";
        size_t words = (unsigned char)prefix[6] | ((unsigned char)prefix[7] << 8);
        EXPECT_EQ(readBytes(e.fd, words * 4, 10000).size(), words * 4);
    }
    for (auto &e : endpoints)
        close(e.fd);

    // A byte-order byte that is none of the four closes without a reply.
    int bad = connectUnix(path, false);
    ASSERT_GE(bad, 0);
    std::string junk = "X" + std::string(11, '\0');
    ASSERT_EQ(write(bad, junk.data(), junk.size()), 12);
    bool closed;
    EXPECT_EQ(readUntilClose(bad, 10000, &closed), "");
    EXPECT_TRUE(closed);
    close(bad);
    EXPECT_TRUE(server.running());

    // A real client library gets in too.
    xcb_connection_t *c = server.connect();
    ASSERT_NE(c, nullptr);
    xcb_disconnect(c);
}

// Runs fn with the open-file limit lowered, for a child started inside.
void withFileLimit(rlim_t limit, const std::function<void()> &fn)
{
    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit low = old;
    low.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &low);
    fn();
    setrlimit(RLIMIT_NOFILE, &old);
}

// A server with no room left answers a new connection with the 44-byte
// refusal in the client's byte order and closes it; one that sends nothing
// is closed without a reply.
TEST(ConnectionServer, RefusalWhenFull)
{
    signal(SIGPIPE, SIG_IGN);
    tarn::test::TarnServer server;
    bool started = false;
    // The fixture's own descriptors in the child stay below the limit.
    withFileLimit(24, [&] { started = server.startWithDisplayfd(); });
    ASSERT_TRUE(started);
    std::string path = displaySocketPath(server.display());

    std::vector<int> held;
    std::vector<std::pair<char, std::string>> refusals;
    for (int i = 0; i < 40 && refusals.size() < 2; i++) {
        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        char order = (refusals.empty()) ? 'l' : 'B';
        ASSERT_EQ(write(fd, &order, 1), 1);
        bool closed;
        std::string got = readUntilClose(fd, 300, &closed);
        if (closed) {
            refusals.push_back({order, got});
            close(fd);
        } else {
            held.push_back(fd);
        }
    }
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_GE(held.size(), 5u);
    for (auto &[order, got] : refusals) {
        SCOPED_TRACE(order);
        ASSERT_EQ(got.size(), 44u);
        EXPECT_EQ(got[0], 0);   // failed
        EXPECT_EQ(got[1], 33);  // reason length
        bool msb = order == 'B';
        auto u16 = [&](int at) {
            unsigned char a = got[at], b = got[at + 1];
            return msb ? (a << 8) | b : (b << 8) | a;
        };
        EXPECT_EQ(u16(2), 11);
        EXPECT_EQ(u16(4), 0);
        EXPECT_EQ(u16(6), 9);
        EXPECT_EQ(got.substr(8, 33), kNoRoom);
        EXPECT_EQ(got.substr(41), std::string(3, '\0'));
    }

    // Silent: closed without a word.
    int silent = connectUnix(path, false);
    ASSERT_GE(silent, 0);
    bool closed;
    EXPECT_EQ(readUntilClose(silent, 10000, &closed), "");
    EXPECT_TRUE(closed);
    close(silent);

    // Room again once a client leaves.
    close(held.back());
    held.pop_back();
    bool admitted = false;
    for (int tries = 0; tries < 50 && !admitted; tries++) {
        int fd = connectUnix(path, false);
        ASSERT_EQ(write(fd, "l", 1), 1);
        std::string got = readUntilClose(fd, 300, &closed);
        if (!closed) {
            admitted = true;
            held.push_back(fd);
        } else {
            close(fd);
        }
    }
    EXPECT_TRUE(admitted);
    for (int fd : held)
        close(fd);
    EXPECT_TRUE(server.running());
}

// Starts Tarn with -displayfd on a pipe and extra arguments; the pipe's
// read end is returned in *readEnd.
bool spawnWithPipe(tarn::test::TarnServer &server, std::vector<std::string> args, int *readEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    args.push_back("-displayfd");
    args.push_back(std::to_string(fds[1]));
    bool ok = server.spawn(args);
    close(fds[1]);
    *readEnd = fds[0];
    return ok;
}

// Everything written to the pipe until the server closes it.
std::string readPipe(int fd)
{
    std::string out;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            return out;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, n);
    }
}

// A server reset recreates a Unix listener whose file disappeared, and the
// display number is not written again.
TEST(ConnectionServer, ResetRestoresVanishedSocketFile)
{
    tarn::test::TarnServer server;
    int rd;
    ASSERT_TRUE(spawnWithPipe(server, {server.reservedDisplay()}, &rd));
    std::string text = readPipe(rd);  // ends when the server closes its end
    close(rd);
    ASSERT_FALSE(text.empty());
    int n = std::stoi(text);
    std::string path = displaySocketPath(n);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(server.signal(SIGHUP));
    // The file comes back at bind, a moment before the socket listens.
    struct stat sb;
    int fd = -1;
    EXPECT_TRUE(server.waitUntil(
        [&] { return stat(path.c_str(), &sb) == 0 && (fd = connectUnix(path, false)) >= 0; }));
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(server.running());
}

// Started with SIGUSR1 ignored, the server signals its parent when ready.
TEST(ConnectionServer, SignalsParentStartedWithSigusr1Ignored)
{
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &old), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string fdText = std::to_string(fds[1]);
    tarn::test::DisplayReservation reservation;
    std::string name = reservation.name();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        signal(SIGUSR1, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl(TARN_BINARY, TARN_BINARY, "-displayfd", fdText.c_str(), name.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    ASSERT_GT(pid, 0);
    struct timespec wait = {30, 0};
    siginfo_t info;
    int sig = sigtimedwait(&usr1, &info, &wait);
    EXPECT_EQ(sig, SIGUSR1);
    if (sig == SIGUSR1) {
        EXPECT_EQ(info.si_pid, pid);
    }
    EXPECT_FALSE(readPipe(fds[0]).empty());
    close(fds[0]);
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// With -sigstop the server stops itself once ready and goes on when
// continued.
TEST(ConnectionServer, SigstopStopsWhenReady)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-sigstop"}));
    EXPECT_TRUE(server.waitUntil([&] { return processState(server.pid()) == 'T'; }));
    ASSERT_TRUE(server.signal(SIGCONT));
    EXPECT_TRUE(server.waitUntil([&] { return processState(server.pid()) != 'T'; }));
    int fd = connectUnix(displaySocketPath(server.display()), false);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

}  // namespace

namespace {

// Completes connection set-up on a raw socket (no authorization); false
// when the server refuses or does not answer.
bool rawSetup(int fd)
{
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (write(fd, prefix, sizeof prefix) != (ssize_t)sizeof prefix)
        return false;
    std::string head = readBytes(fd, 8, 10000);
    if (head.size() != 8 || head[0] != 1)
        return false;
    size_t words = (unsigned char)head[6] | ((unsigned char)head[7] << 8);
    return readBytes(fd, words * 4, 10000).size() == words * 4;
}

// An InternAtom request for an existing atom.
std::string internAtomRequest(const std::string &name)
{
    std::string req(8, '\0');
    req[0] = 16;  // InternAtom
    req[1] = 1;   // only if it exists
    size_t words = 2 + (name.size() + 3) / 4;
    req[2] = (char)(words & 0xff);
    req[3] = (char)(words >> 8);
    req[4] = (char)(name.size() & 0xff);
    req[5] = (char)(name.size() >> 8);
    req += name;
    req.resize(words * 4, '\0');
    return req;
}

// Waits for the reply to an xcb request without blocking forever.
template <typename Reply>
Reply *boundedReply(xcb_connection_t *c, unsigned int sequence, int waitMs)
{
    xcb_flush(c);
    int fd = xcb_get_file_descriptor(c);
    for (int waited = 0; waited < waitMs; waited += 50) {
        void *reply = nullptr;
        xcb_generic_error_t *err = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &err)) {
            free(err);
            return static_cast<Reply *>(reply);
        }
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
    return nullptr;
}

// Writes everything unless the peer stops taking data for waitMs.
bool writeAllBounded(int fd, const std::string &data, int waitMs)
{
    size_t off = 0;
    while (off < data.size()) {
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return false;
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN)
            return false;
        if (n > 0)
            off += n;
    }
    return true;
}

}  // namespace

// A client that sends many requests and reads none of the replies does not
// hold up another client; once it reads, every reply is there, in order.
TEST(ConnectionServer, SlowReaderDoesNotStallOthers)
{
    signal(SIGPIPE, SIG_IGN);
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int slow = connectUnix(displaySocketPath(server.display()), false);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(rawSetup(slow));
    xcb_connection_t *other = server.connect();
    ASSERT_NE(other, nullptr);

    const int count = 20000;  // 640 KB of replies, more than a socket holds
    std::string req = internAtomRequest("PRIMARY");
    std::string all;
    for (int i = 0; i < count; i++)
        all += req;
    ASSERT_TRUE(writeAllBounded(slow, all, 10000)) << "server stopped reading";

    // The other client is served while the slow one's replies pile up.
    for (int round = 0; round < 3; round++) {
        auto cookie = xcb_intern_atom(other, 1, 9, "SECONDARY");
        auto *reply = boundedReply<xcb_intern_atom_reply_t>(other, cookie.sequence, 10000);
        ASSERT_NE(reply, nullptr) << "second client stalled";
        EXPECT_EQ(reply->atom, 2u);  // SECONDARY
        free(reply);
    }

    std::string replies = readBytes(slow, (size_t)count * 32, 10000);
    ASSERT_EQ(replies.size(), (size_t)count * 32);
    for (int i = 0; i < count; i++) {
        const unsigned char *r = (const unsigned char *)replies.data() + i * 32;
        ASSERT_EQ(r[0], 1) << "reply " << i;
        ASSERT_EQ(r[2] | (r[3] << 8), (i + 1) & 0xffff) << "reply " << i;
        ASSERT_EQ(r[8] | (r[9] << 8), 1) << "reply " << i;  // PRIMARY
    }
    xcb_disconnect(other);
    close(slow);
}

// A client that connects while another holds a server grab is accepted
// but not read until the grab ends.
TEST(ConnectionServer, NewClientWaitsForGrab)
{
    signal(SIGPIPE, SIG_IGN);
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    xcb_connection_t *grabber = server.connect();
    ASSERT_NE(grabber, nullptr);
    xcb_grab_server(grabber);
    auto cookie = xcb_intern_atom(grabber, 1, 7, "PRIMARY");
    auto *reply = boundedReply<xcb_intern_atom_reply_t>(grabber, cookie.sequence, 10000);
    ASSERT_NE(reply, nullptr);
    free(reply);

    int late = connectUnix(displaySocketPath(server.display()), false);
    ASSERT_GE(late, 0);
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(write(late, prefix, sizeof prefix), (ssize_t)sizeof prefix);
    bool closed;
    EXPECT_EQ(readUntilClose(late, 500, &closed), "");
    EXPECT_FALSE(closed);

    xcb_ungrab_server(grabber);
    xcb_flush(grabber);
    std::string head = readBytes(late, 8, 10000);
    ASSERT_EQ(head.size(), 8u);
    EXPECT_EQ(head[0], 1);
    close(late);
    xcb_disconnect(grabber);
}

// A connection that does not complete set-up in time is dropped when the
// next connection arrives.
TEST(ConnectionServer, UnauthorizedConnectionTimesOut)
{
    signal(SIGPIPE, SIG_IGN);
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-to", "1"}));
    std::string path = displaySocketPath(server.display());
    int idle = connectUnix(path, false);
    ASSERT_GE(idle, 0);
    ASSERT_EQ(write(idle, "l", 1), 1);
    bool closed;
    readUntilClose(idle, 1500, &closed);  // past the one-second limit
    EXPECT_FALSE(closed);                 // nothing sweeps without a new connection
    int next = connectUnix(path, false);
    ASSERT_GE(next, 0);
    EXPECT_EQ(readUntilClose(idle, 10000, &closed), "");
    EXPECT_TRUE(closed);
    // The newcomer itself is fine.
    EXPECT_TRUE(rawSetup(next));
    close(next);
    close(idle);
}

namespace {

// Sets up an xcb connection over a socket already connected to the server
// (the connection takes the socket); null when set-up fails.
xcb_connection_t *xcbOverFd(int fd)
{
    xcb_connection_t *c = xcb_connect_to_fd(fd, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

// The atom for name (made when missing unless onlyIfExists), 0 for None,
// -1 when no reply came.
long internBounded(xcb_connection_t *c, const std::string &name, bool onlyIfExists)
{
    auto cookie = xcb_intern_atom(c, onlyIfExists, (uint16_t)name.size(), name.c_str());
    auto *reply = boundedReply<xcb_intern_atom_reply_t>(c, cookie.sequence, 10000);
    if (!reply)
        return -1;
    long atom = reply->atom;
    free(reply);
    return atom;
}

int peerFamily(int fd)
{
    struct sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    if (getpeername(fd, (struct sockaddr *)&ss, &len) != 0)
        return -1;
    return ss.ss_family;
}

pid_t peerPid(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.pid;
}

// Descriptors the process pid has open.
int descriptorsOf(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
    }
    return n;
}

// Whether the process pid has a TCP socket listening on port (IPv4 or
// IPv6 by family), from its descriptors and the kernel's socket tables.
bool listensOn(pid_t pid, int family, int port)
{
    std::vector<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            char target[64];
            ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 9 && strncmp(target, "socket:[", 8) == 0)
                inodes.emplace_back(target + 8, n - 9);
        }
        closedir(d);
    }
    std::ifstream table(family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
            inode;
        size_t colon = local.rfind(':');
        if (colon == std::string::npos || state != "0A")  // 0A: listening
            continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            return true;
    }
    return false;
}

// The four endpoints of display n, connected afresh; -1 where refused.
struct Endpoints {
    int path, abstract, inet, inet6;
    explicit Endpoints(int n)
        : path(connectUnix(displaySocketPath(n), false)),
          abstract(connectUnix(displaySocketPath(n), true)), inet(connectTcp(AF_INET, 6000 + n)),
          inet6(connectTcp(AF_INET6, 6000 + n))
    {}
};

// Whether the socket leads to the server that knows the atom marker: set-up
// through libxcb, then the atom is found. Takes the socket.
bool reachesServerWith(int fd, const std::string &marker, long atom)
{
    xcb_connection_t *c = xcbOverFd(fd);
    if (!c)
        return false;
    bool same = internBounded(c, marker, true) == atom;
    xcb_disconnect(c);
    return same;
}

// A name only one server of this run knows.
std::string uniqueMarker(const tarn::test::TarnServer &server)
{
    return "TARN_MARK_" + std::to_string(getpid()) + "_" + std::to_string(server.pid());
}

}  // namespace

// Real clients get in over every endpoint: libxcb over the Unix path, the
// abstract name and TCP on 127.0.0.1 and ::1, and with the display names
// that lead to them.
TEST(ConnectionServer, XcbClientsOverEveryEndpoint)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int n = server.display();
    xcb_connection_t *first = server.connect();
    ASSERT_NE(first, nullptr);
    std::string marker = uniqueMarker(server);
    long atom = internBounded(first, marker, false);
    ASSERT_GT(atom, 0);

    Endpoints e(n);
    for (auto [name, fd] : {std::pair{"unix path", e.path},
                            {"abstract name", e.abstract},
                            {"tcp 127.0.0.1", e.inet},
                            {"tcp ::1", e.inet6}}) {
        SCOPED_TRACE(name);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(reachesServerWith(fd, marker, atom));
    }

    const std::string num = std::to_string(n);
    for (auto [display, family] : {std::pair{":" + num, AF_UNIX},
                                   {"unix:" + num, AF_UNIX},
                                   {"127.0.0.1:" + num, AF_INET},
                                   {"[::1]:" + num, AF_INET6}}) {
        SCOPED_TRACE(display);
        xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        EXPECT_EQ(peerFamily(xcb_get_file_descriptor(c)), family);
        EXPECT_EQ(internBounded(c, marker, true), atom);
        xcb_disconnect(c);
    }
    EXPECT_EQ(internBounded(first, "PRIMARY", true), 1);
    xcb_disconnect(first);
}

// The body of DisplayfdPicksFreeDisplays, run where displays 0 up are free.
void displayfdPicksFreeDisplays()
{
    tarn::test::TarnServer a, b, c;
    int ra, rb;
    ASSERT_TRUE(spawnWithPipe(a, {}, &ra));
    ASSERT_TRUE(spawnWithPipe(b, {}, &rb));
    std::string ta = readPipe(ra), tb = readPipe(rb);
    close(ra);
    close(rb);
    ASSERT_FALSE(ta.empty());
    ASSERT_FALSE(tb.empty());
    EXPECT_EQ(ta.back(), '\n');
    EXPECT_EQ(tb.back(), '\n');
    EXPECT_EQ(ta.find('\n'), ta.size() - 1);  // written once
    EXPECT_EQ(tb.find('\n'), tb.size() - 1);
    int na = std::stoi(ta), nb = std::stoi(tb);
    EXPECT_NE(na, nb);

    int rc;
    ASSERT_TRUE(spawnWithPipe(c, {}, &rc));
    std::string tc = readPipe(rc);
    close(rc);
    ASSERT_FALSE(tc.empty());
    int nc = std::stoi(tc);
    EXPECT_NE(nc, na);
    EXPECT_NE(nc, nb);

    for (auto [server, n] : {std::pair{&a, na}, std::pair{&b, nb}, std::pair{&c, nc}}) {
        SCOPED_TRACE(n);
        // Every endpoint of the number leads to this very server: the Unix
        // ones by their peer, all by an atom only this server knows.
        Endpoints e(n);
        EXPECT_EQ(peerPid(e.path), server->pid());
        EXPECT_EQ(peerPid(e.abstract), server->pid());
        int fd = e.path;
        e.path = -1;
        xcb_connection_t *first = xcbOverFd(fd);
        ASSERT_NE(first, nullptr);
        std::string marker = uniqueMarker(*server);
        long atom = internBounded(first, marker, false);
        ASSERT_GT(atom, 0);
        for (auto [name, sock] : {std::pair{"abstract name", e.abstract},
                                  {"tcp 127.0.0.1", e.inet},
                                  {"tcp ::1", e.inet6}}) {
            SCOPED_TRACE(name);
            ASSERT_GE(sock, 0);
            EXPECT_TRUE(reachesServerWith(sock, marker, atom));
        }
        xcb_disconnect(first);
        auto st = server->stop();
        EXPECT_TRUE(st.has_value());
    }  // Nothing else holds a display here: the search gave the lowest ones.
    EXPECT_EQ(std::min({na, nb}), 0);
    EXPECT_EQ(std::max({na, nb}), 1);
    EXPECT_EQ(nc, 2);
}

// Runs body in a forked child inside private network and mount namespaces
// with an empty socket directory, so that servers searching for a free
// display from 0 up meet no display of this machine and take none from it.
// Failures of the body's assertions end the child with status 1; 77 when
// such namespaces cannot be made here.
int runInPrivateDisplaySpace(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (uid != 0) {
            if (unshare(CLONE_NEWUSER) != 0)
                _exit(77);
            auto put = [](const char *path, const std::string &text) {
                int fd = open(path, O_WRONLY);
                bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
                if (fd >= 0)
                    close(fd);
                return ok;
            };
            if (!put("/proc/self/setgroups", "deny") ||
                !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                _exit(77);
        }
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tarn-test", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") != 0)
            _exit(77);
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        struct ifreq ifr = {};
        strcpy(ifr.ifr_name, "lo");
        if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0)
            _exit(77);
        ifr.ifr_flags |= IFF_UP;
        if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            _exit(77);
        close(s);
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Two servers started together take different displays, each writes its
// number once, and each listens where its number says; a third one started
// while they hold their displays takes yet another. In a display space of
// its own, where the search from display 0 up finds every display free.
TEST(ConnectionServer, DisplayfdPicksFreeDisplays)
{
    int rc = runInPrivateDisplaySpace([] { displayfdPicksFreeDisplays(); });
    if (rc == 77)
        GTEST_SKIP() << "no private network and mount namespaces here";
    EXPECT_EQ(rc, 0);
}

// -nolisten turns off one transport at a time; "tcp" stands for both TCP
// transports, "unix" for the path only.
TEST(ConnectionServer, NolistenPerTransport)
{
    struct Case {
        const char *transport;
        bool path, abstract, inet, inet6;  // which endpoints still listen
    } cases[] = {
        {"tcp", true, true, false, false},  {"inet6", true, true, true, false},
        {"inet", true, true, false, true},  {"unix", false, true, true, true},
        {"local", true, false, true, true},
    };
    // One server at a time: a server without the abstract name could take
    // the path of another without TCP.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transport);
        tarn::test::TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd({"-nolisten", c.transport}));
        xcb_connection_t *first = nullptr;
        for (int fd : {connectUnix(displaySocketPath(server.display()), false),
                       connectUnix(displaySocketPath(server.display()), true)})
            if (!first && fd >= 0 && peerPid(fd) == server.pid())
                first = xcbOverFd(fd);
            else if (fd >= 0)
                close(fd);
        ASSERT_NE(first, nullptr);
        std::string marker = uniqueMarker(server);
        long atom = internBounded(first, marker, false);
        ASSERT_GT(atom, 0);

        // Where this server does not listen, another server looking for a
        // free display may listen for a moment: the checks ask whose
        // endpoint it is.
        Endpoints e(server.display());
        int port = 6000 + server.display();
        for (auto [name, fd, listens, family] : {std::tuple{"unix path", e.path, c.path, AF_UNIX},
                                                 {"abstract name", e.abstract, c.abstract, AF_UNIX},
                                                 {"tcp 127.0.0.1", e.inet, c.inet, AF_INET},
                                                 {"tcp ::1", e.inet6, c.inet6, AF_INET6}}) {
            SCOPED_TRACE(name);
            if (listens) {
                ASSERT_GE(fd, 0);
                EXPECT_TRUE(reachesServerWith(fd, marker, atom));
                continue;
            }
            if (family == AF_UNIX)
                EXPECT_TRUE(fd < 0 || peerPid(fd) != server.pid());
            else
                EXPECT_FALSE(listensOn(server.pid(), family, port));
            if (fd >= 0)
                close(fd);
        }
        // The check itself sees listeners where there are some.
        if (c.inet6) {
            EXPECT_TRUE(listensOn(server.pid(), AF_INET6, port));
        }
        if (c.inet) {
            EXPECT_TRUE(listensOn(server.pid(), AF_INET, port));
        }
        xcb_disconnect(first);
        EXPECT_TRUE(server.stop().has_value());
    }
}

// A server started on a display that a live server holds fails with the
// "server already running" report, whether TCP or the abstract name shows
// it, and leaves the live server's sockets alone.
TEST(ConnectionServer, LiveServerMakesStartUpFail)
{
    tarn::test::TarnServer live;
    ASSERT_TRUE(live.startWithDisplayfd());
    std::string display = live.displayName();
    std::string path = displaySocketPath(live.display());
    for (std::vector<std::string> args :
         {std::vector<std::string>{display}, {display, "-nolisten", "tcp"}}) {
        SCOPED_TRACE(args.size() == 1 ? "all transports" : "without TCP");
        auto r = tarn::test::runTarn(args);
        ASSERT_TRUE(r.status);
        EXPECT_TRUE(r.status->exited);
        EXPECT_EQ(r.status->code, 1);
        EXPECT_NE(
            r.stderrText.find("_XSERVTransMakeAllCOTSServerListeners: server already running\n"),
            std::string::npos)
            << r.stderrText;
        EXPECT_NE(r.stderrText.find("Cannot establish any listening sockets - Make sure an X "
                                    "server isn't already running"),
                  std::string::npos)
            << r.stderrText;

        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(peerPid(fd), live.pid());
        close(fd);
    }
    EXPECT_TRUE(live.running());
}

// A socket file left behind by a server that died is replaced by the new
// server's, and removed when that server ends.
TEST(ConnectionServer, StaleSocketFileIsReplaced)
{
    tarn::test::DisplayReservation reservation;
    ASSERT_GE(reservation.number(), 0);
    std::string path = displaySocketPath(reservation.number());
    mkdir("/tmp/.X11-unix", 01777);
    {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un sa {};
        sa.sun_family = AF_UNIX;
        memcpy(sa.sun_path, path.data(), path.size());
        ASSERT_EQ(bind(s, (struct sockaddr *)&sa, sizeof sa), 0);
        close(s);  // the file stays, with nobody behind it
    }
    ASSERT_LT(connectUnix(path, false), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    tarn::test::TarnServer server;
    // The display named after -displayfd is the one served.
    ASSERT_TRUE(server.spawn({"-displayfd", std::to_string(fds[1]), reservation.name()}));
    close(fds[1]);
    std::string text = readPipe(fds[0]);
    close(fds[0]);
    EXPECT_EQ(text, std::to_string(reservation.number()) + "\n") << server.stderrText();

    int fd = connectUnix(path, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(peerPid(fd), server.pid());
    xcb_connection_t *c = xcbOverFd(fd);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(internBounded(c, "PRIMARY", true), 1);
    xcb_disconnect(c);
    EXPECT_TRUE(server.stop().has_value());
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0);
}

// ---- bad input from one client ------------------------------------------------------------

namespace {

const int kWitnessRequests = 20000;  // 640 KB of replies, more than a socket holds

// What the server holds for well-behaved clients while another misbehaves:
// a raw client's replies to a burst of requests it has not read yet, and a
// libxcb client's pixmap. check() makes sure nothing of it was lost and
// that both are still served.
class Bystanders {
  public:
    bool start(const tarn::test::TarnServer &server)
    {
        reader_ = connectUnix(displaySocketPath(server.display()), false);
        if (reader_ < 0 || !rawSetup(reader_))
            return false;
        std::string all;
        for (int i = 0; i < kWitnessRequests; i++)
            all += internAtomRequest("PRIMARY");
        if (!writeAllBounded(reader_, all, 10000))
            return false;
        xcb_ = server.connect();
        if (!xcb_)
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
        pixmap_ = xcb_generate_id(xcb_);
        xcb_void_cookie_t made =
            xcb_create_pixmap_checked(xcb_, screen->root_depth, pixmap_, screen->root, 16, 16);
        if (internBounded(xcb_, "PRIMARY", true) != 1)
            return false;
        xcb_generic_error_t *err = xcb_request_check(xcb_, made);
        free(err);
        return err == nullptr;
    }

    void check()
    {
        std::string replies = readBytes(reader_, (size_t)kWitnessRequests * 32, 10000);
        ASSERT_EQ(replies.size(), (size_t)kWitnessRequests * 32);
        for (int i = 0; i < kWitnessRequests; i++) {
            const unsigned char *r = (const unsigned char *)replies.data() + i * 32;
            ASSERT_EQ(r[0], 1) << "reply " << i;
            ASSERT_EQ(r[2] | (r[3] << 8), (i + 1) & 0xffff) << "reply " << i;
            ASSERT_EQ(r[8] | (r[9] << 8), 1) << "reply " << i;
        }
        std::string again = internAtomRequest("PRIMARY");
        ASSERT_EQ(write(reader_, again.data(), again.size()), (ssize_t)again.size());
        EXPECT_EQ(readBytes(reader_, 32, 10000).size(), 32u);

        xcb_void_cookie_t freed = xcb_free_pixmap_checked(xcb_, pixmap_);
        EXPECT_EQ(internBounded(xcb_, "PRIMARY", true), 1);
        xcb_generic_error_t *err = xcb_request_check(xcb_, freed);
        EXPECT_EQ(err, nullptr) << "the pixmap is gone";
        free(err);
    }

    ~Bystanders()
    {
        if (reader_ >= 0)
            close(reader_);
        if (xcb_)
            xcb_disconnect(xcb_);
    }

  private:
    int reader_ = -1;
    xcb_connection_t *xcb_ = nullptr;
    xcb_pixmap_t pixmap_ = 0;
};

// One misbehaving client: act() does the bad thing on a connection that has
// completed set-up (closing it sets fd to -1); after() runs once the
// bystanders were checked and tells what became of the client.
struct BadClient {
    int fd = -1;
    pid_t server = -1;
    int serverDescriptors = 0;  // open in the server once this client was in
};

struct BadInput {
    const char *name;
    void (*act)(BadClient &bad);
    void (*after)(BadClient &bad);
};

void closeNow(BadClient &bad)
{
    close(bad.fd);
    bad.fd = -1;
}

// The next 32-byte packet; empty when none comes.
std::string packet(BadClient &bad) { return readBytes(bad.fd, 32, 10000); }

void expectError(const std::string &p, int code, int sequence, int major)
{
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(p[0], 0) << "not an error";
    EXPECT_EQ((unsigned char)p[1], code);
    EXPECT_EQ((unsigned char)p[2] | ((unsigned char)p[3] << 8), sequence);
    EXPECT_EQ((unsigned char)p[10], major);
}

void expectReply(const std::string &p, int sequence)
{
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(p[0], 1) << "not a reply";
    EXPECT_EQ((unsigned char)p[2] | ((unsigned char)p[3] << 8), sequence);
}

// The server closes the connection (whatever it still sends first).
void expectClosedByServer(BadClient &bad)
{
    bool closed = false;
    readUntilClose(bad.fd, 10000, &closed);
    EXPECT_TRUE(closed);
}

// Sends data with count copies of fd in one SCM_RIGHTS message; false when
// the server no longer takes data.
bool sendWithDescriptors(int sock, const std::string &data, int fd, int count)
{
    std::vector<int> fds(count, fd);
    std::vector<char> cbuf(CMSG_SPACE(count * sizeof(int)), 0);
    struct iovec iov = {const_cast<char *>(data.data()), data.size()};
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf.data();
    msg.msg_controllen = cbuf.size();
    struct cmsghdr *h = CMSG_FIRSTHDR(&msg);
    h->cmsg_level = SOL_SOCKET;
    h->cmsg_type = SCM_RIGHTS;
    h->cmsg_len = CMSG_LEN(count * sizeof(int));
    memcpy(CMSG_DATA(h), fds.data(), count * sizeof(int));
    return sendmsg(sock, &msg, MSG_NOSIGNAL) == (ssize_t)data.size();
}

const std::string kNoOperation("\x7f\0\1\0", 4);

// A flood of descriptors, more in a message than one carries, with requests
// that take none: the client is cut off and everything it sent is closed.
void descriptorFlood(BadClient &bad, int perMessage)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    for (int i = 0; i < 50; i++)
        if (!sendWithDescriptors(bad.fd, kNoOperation, p[0], perMessage))
            break;
    close(p[0]);
    close(p[1]);
    expectClosedByServer(bad);
}

// The server holds no more descriptors than before the flood (its own
// socket to the flooding client is gone too).
void noDescriptorsLeft(BadClient &bad)
{
    // Other connections closed just before may not be gone yet.
    int now = descriptorsOf(bad.server);
    tarn::test::WaitFor([&] { return (now = descriptorsOf(bad.server)) < bad.serverDescriptors; });
    EXPECT_LT(now, bad.serverDescriptors);
}

const BadInput kBadInputs[] = {
    {"HalfSentRequest",
     [](BadClient &bad) {
         std::string req = internAtomRequest("PRIMARY");
         ASSERT_EQ(write(bad.fd, req.data(), 6), 6);
     },
     [](BadClient &bad) {
         // The rest arrives long after: the request is served as a whole.
         std::string req = internAtomRequest("PRIMARY");
         ASSERT_EQ(write(bad.fd, req.data() + 6, req.size() - 6), (ssize_t)req.size() - 6);
         expectReply(packet(bad), 1);
     }},
    {"VanishesMidRequest",
     [](BadClient &bad) {
         std::string req = internAtomRequest("PRIMARY");
         ASSERT_EQ(write(bad.fd, req.data(), 9), 9);
         closeNow(bad);
     },
     nullptr},
    {"VanishesMidReply",
     [](BadClient &bad) {
         std::string all;
         for (int i = 0; i < kWitnessRequests; i++)
             all += internAtomRequest("PRIMARY");
         ASSERT_TRUE(writeAllBounded(bad.fd, all, 10000));
         EXPECT_EQ(readBytes(bad.fd, 100, 10000).size(), 100u);  // part of the first replies
         closeNow(bad);
     },
     nullptr},
    {"DescriptorsWithRequestsThatTakeNone",
     [](BadClient &bad) {
         // Each is closed once the request it came with is done, so however
         // many come the server holds none of them, and the client is still
         // served.
         int p[2];
         ASSERT_EQ(pipe(p), 0);
         for (int i = 0; i < 50; i++)
             ASSERT_TRUE(sendWithDescriptors(bad.fd, kNoOperation, p[0], 100));
         close(p[0]);
         close(p[1]);
         std::string req = internAtomRequest("PRIMARY");
         ASSERT_EQ(write(bad.fd, req.data(), req.size()), (ssize_t)req.size());
         expectReply(packet(bad), 51);
         EXPECT_LE(descriptorsOf(bad.server), bad.serverDescriptors);
     },
     nullptr},
    {"MoreDescriptorsThanOneMessageCarries", [](BadClient &bad) { descriptorFlood(bad, 200); },
     noDescriptorsLeft},
    {"AbsurdLengthFields",
     [](BadClient &bad) {
         std::string good = internAtomRequest("PRIMARY");
         std::string zero = good.substr(0, 4);  // length 0: a bare header
         zero[2] = zero[3] = 0;
         std::string one = good.substr(0, 4);  // length 1: no room for the name
         one[2] = 1;
         one[3] = 0;
         std::string noop(65535 * 4, '\0');  // the longest core request there is
         noop[0] = 127;
         noop[2] = noop[3] = (char)0xff;
         std::string padded = good;  // a name in a request far too long for it
         padded.resize(65535 * 4, '\0');
         padded[2] = padded[3] = (char)0xff;
         ASSERT_TRUE(writeAllBounded(bad.fd, zero + one + noop + padded + good, 10000));
         expectError(packet(bad), BadLength, 1, 16);
         expectError(packet(bad), BadLength, 2, 16);
         expectError(packet(bad), BadLength, 4, 16);  // the NoOperation is fine
         expectReply(packet(bad), 5);                 // still in step
     },
     nullptr},
};

class BadRequestInput : public ::testing::TestWithParam<BadInput> {};

// The misbehaving client is closed or answered with an error; the others
// keep being served and lose nothing.
TEST_P(BadRequestInput, OnlyThatClientIsAffected)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Bystanders others;
    ASSERT_TRUE(others.start(server));

    BadClient bad;
    bad.server = server.pid();
    bad.fd = connectUnix(displaySocketPath(server.display()), false);
    ASSERT_GE(bad.fd, 0);
    ASSERT_TRUE(rawSetup(bad.fd));
    bad.serverDescriptors = descriptorsOf(server.pid());
    GetParam().act(bad);

    others.check();
    xcb_connection_t *newcomer = server.connect();
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(internBounded(newcomer, "PRIMARY", true), 1);
    xcb_disconnect(newcomer);

    if (GetParam().after)
        GetParam().after(bad);
    if (bad.fd >= 0)
        close(bad.fd);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stderrText().find("Fatal"), std::string::npos) << server.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRequestInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
