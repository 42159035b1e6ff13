// Socket transport tests: address parsing, Unix listeners on a path and in
// the abstract namespace, TCP listeners on 127.0.0.1 and ::1, accept, reads
// and writes with descriptors passed both ways, listener sets for a display,
// listen settings, stale socket files, listener reset, the socket directory
// and the conversion of peer addresses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xauth.h>

#include "os.h"
#include "os/xstrans.h"
#include "oscapture.h"
#include "rawsock.h"
#include "server.h"

using tarn::test::connectTcp;
using tarn::test::connectUnix;

namespace {

// A temporary directory removed with its contents.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-trans-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        (void)!system(cmd.c_str());
    }
};

int listenerPort(XtransConnInfo ciptr)
{
    const struct sockaddr *sa = (const struct sockaddr *)ciptr->addr;
    if (sa->sa_family == AF_INET)
        return ntohs(((const struct sockaddr_in *)sa)->sin_port);
    return ntohs(((const struct sockaddr_in6 *)sa)->sin6_port);
}

// Accepts one pending connection, waiting for it to arrive.
XtransConnInfo acceptOne(XtransConnInfo listener, int *status)
{
    struct pollfd p = {listener->fd, POLLIN, 0};
    poll(&p, 1, 5000);
    return _XSERVTransAccept(listener, status);
}

bool sameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Sends data with the given descriptors in one or more SCM_RIGHTS messages.
ssize_t sendWithFds(int sock, const void *data, size_t len,
                    const std::vector<std::vector<int>> &groups)
{
    struct iovec iov = {const_cast<void *>(data), len};
    char cbuf[1024];
    memset(cbuf, 0, sizeof cbuf);
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    size_t total = 0;
    for (auto &g : groups)
        total += CMSG_SPACE(g.size() * sizeof(int));
    msg.msg_control = total ? cbuf : nullptr;
    msg.msg_controllen = total;
    struct cmsghdr *hdr = total ? CMSG_FIRSTHDR(&msg) : nullptr;
    for (auto &g : groups) {
        hdr->cmsg_level = SOL_SOCKET;
        hdr->cmsg_type = SCM_RIGHTS;
        hdr->cmsg_len = CMSG_LEN(g.size() * sizeof(int));
        memcpy(CMSG_DATA(hdr), g.data(), g.size() * sizeof(int));
        hdr = CMSG_NXTHDR(&msg, hdr);
    }
    return sendmsg(sock, &msg, 0);
}

// Receives data and every descriptor that comes with it.
ssize_t recvWithFds(int sock, void *data, size_t len, std::vector<int> *fds)
{
    struct iovec iov = {data, len};
    char cbuf[CMSG_SPACE(64 * sizeof(int))];
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    ssize_t n = recvmsg(sock, &msg, 0);
    for (struct cmsghdr *h = CMSG_FIRSTHDR(&msg); n >= 0 && h; h = CMSG_NXTHDR(&msg, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
            size_t k = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < k; i++) {
                int fd;
                memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
                fds->push_back(fd);
            }
        }
    }
    return n;
}

TEST(TransportParse, AddressForms)
{
    struct Case {
        const char *address;
        bool ok;
        const char *protocol, *host, *port;
    } cases[] = {
        {"unix/:0", true, "unix", nullptr, "0"},
        {":7", true, "local", nullptr, "7"},
        {"myhost:3", true, "tcp", "myhost", "3"},
        {"/:5", true, "local", nullptr, "5"},
        {"/far:5", true, "tcp", "far", "5"},
        {"tcp/[::1]:2", true, "inet6", "::1", "2"},
        {"inet6/[fe80::1]:2", true, "inet6", "fe80::1", "2"},
        {"tcp/[nothex]:2", true, "tcp", "[nothex]", "2"},
        {"inet/host:1:2", true, "inet", "host:1", "2"},
        {"local/:@name", true, "local", nullptr, "@name"},
        {"nocolon", false, nullptr, nullptr, nullptr},
        {"unix/nocolon", false, nullptr, nullptr, nullptr},
    };
    char node[256];
    _XSERVTransGetHostname(node, sizeof node);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        char *protocol, *host, *port;
        int ok = _XSERVTransParseAddress(c.address, &protocol, &host, &port);
        EXPECT_EQ(ok != 0, c.ok);
        if (!ok)
            continue;
        EXPECT_STREQ(protocol, c.protocol);
        EXPECT_STREQ(host, c.host ? c.host : node);  // an empty host is this machine
        EXPECT_STREQ(port, c.port);
        free(protocol);
        free(host);
        free(port);
    }
}

TEST(TransportParse, OpenNamesUnknownTransport)
{
    std::string err = oscore_test::captureStderr([] {
        EXPECT_EQ(_XSERVTransOpenCOTSServer("decnet/:0"), nullptr);
        EXPECT_EQ(_XSERVTransOpenCOTSServer("garbage"), nullptr);
    });
    EXPECT_NE(err.find("_XSERVTransOpen: Unable to find transport for decnet\n"),
              std::string::npos);
    EXPECT_NE(err.find("_XSERVTransOpen: Unable to Parse address garbage\n"), std::string::npos);
}

// A Unix listener on a path: accept, data both ways, descriptors both ways,
// close removes the socket file.
TEST(TransportUnix, PathListenerCarriesDataAndDescriptors)
{
    TempDir dir;
    std::string path = dir.path + "/sock";
    std::string address = "unix/:" + path;
    XtransConnInfo listener = _XSERVTransOpenCOTSServer(address.c_str());
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(_XSERVTransCreateListener(listener, path.c_str(), 0), 0);
    EXPECT_TRUE(listener->flags & CONN_LISTENER);
    EXPECT_EQ(listener->family, AF_UNIX);
    EXPECT_EQ(listener->addrlen, (int)sizeof(struct sockaddr_un));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    int peer = connectUnix(path, false);
    ASSERT_GE(peer, 0);
    int status = 99;
    XtransConnInfo conn = acceptOne(listener, &status);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(_XSERVTransIsLocal(conn));
    EXPECT_EQ(conn->transptr, listener->transptr);
    EXPECT_EQ(0, memcmp(conn->peeraddr, listener->addr, listener->addrlen));

    // Client to server: two requests' worth of data with 3 and then 2
    // descriptors in two control messages of one send.
    int pipes[5][2];
    for (auto &p : pipes)
        ASSERT_EQ(pipe(p), 0);
    const char msg[] = "hello";
    ASSERT_EQ(sendWithFds(peer, msg, 5,
                          {{pipes[0][0], pipes[1][0], pipes[2][0]}, {pipes[3][0], pipes[4][0]}}),
              5);
    char buf[16];
    ASSERT_EQ(_XSERVTransRead(conn, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    for (auto &p : pipes) {
        int fd = _XSERVTransRecvFd(conn);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(sameFile(fd, p[0]));
        close(fd);
    }
    EXPECT_EQ(_XSERVTransRecvFd(conn), -1);

    // Server to client: descriptors go out with the next write, in order;
    // one marked do_close is closed once sent.
    int extra = dup(pipes[1][1]);
    ASSERT_EQ(_XSERVTransSendFd(conn, pipes[0][1], 0), 0);
    ASSERT_EQ(_XSERVTransSendFd(conn, extra, 1), 0);
    struct iovec iov = {const_cast<char *>("ab"), 2};
    ASSERT_EQ(_XSERVTransWritev(conn, &iov, 1), 2);
    EXPECT_EQ(fcntl(extra, F_GETFD), -1);  // closed after sending
    EXPECT_EQ(conn->send_fds, nullptr);
    std::vector<int> got;
    ASSERT_EQ(recvWithFds(peer, buf, sizeof buf, &got), 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(sameFile(got[0], pipes[0][1]));
    EXPECT_TRUE(sameFile(got[1], pipes[1][1]));
    for (int fd : got)
        close(fd);

    // The other direction of a plain write.
    ASSERT_EQ(_XSERVTransWrite(conn, "xyz", 3), 3);
    ASSERT_EQ(read(peer, buf, sizeof buf), 3);

    for (auto &p : pipes) {
        close(p[0]);
        close(p[1]);
    }
    close(peer);
    _XSERVTransClose(conn);
    EXPECT_EQ(stat(path.c_str(), &st), 0);  // only the listener owns the file
    _XSERVTransClose(listener);
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

// Descriptors that were received but never taken are closed with the
// connection; queued outgoing ones only when marked do_close.
TEST(TransportUnix, CloseReleasesQueuedDescriptors)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    XtransConnInfo conn = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "t");
    ASSERT_NE(conn, nullptr);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(sendWithFds(sv[1], "x", 1, {{p[0]}}), 1);
    char c;
    ASSERT_EQ(_XSERVTransRead(conn, &c, 1), 1);
    int kept = dup(p[1]);
    int closed = dup(p[1]);
    _XSERVTransSendFd(conn, kept, 0);
    _XSERVTransSendFd(conn, closed, 1);
    // The received copy of p[0] is the only descriptor above the others.
    ASSERT_NE(conn->recv_fds, nullptr);
    int received = conn->recv_fds->fd;
    _XSERVTransClose(conn);
    EXPECT_EQ(fcntl(received, F_GETFD), -1);
    EXPECT_EQ(fcntl(closed, F_GETFD), -1);
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
    close(kept);
    close(p[0]);
    close(p[1]);
    close(sv[1]);
}

// Descriptors open in this process.
int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 4096; fd++)
        if (fcntl(fd, F_GETFD) != -1)
            n++;
    return n;
}

// A peer that sends descriptors nothing takes cannot make the connection
// hold more than the queue limit: the read that goes beyond it fails, and so
// does one whose message carries more than fit; nothing is left open.
TEST(TransportUnix, DescriptorFloodFailsTheRead)
{
    struct Case {
        const char *name;
        std::vector<size_t> messages;  // descriptors per message
        size_t failsAt;                // index of the read that fails
    } cases[] = {
        {"queue beyond the limit", {64, 64, 1}, 2},
        {"more than one message carries", {200}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int before = openDescriptors();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        XtransConnInfo conn = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "f");
        ASSERT_NE(conn, nullptr);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        for (size_t i = 0; i < c.messages.size(); i++) {
            // The same descriptor may stand many times in one message.
            ASSERT_EQ(sendWithFds(sv[1], "abcd", 4, {std::vector<int>(c.messages[i], p[0])}), 4);
            char buf[4];
            int r = _XSERVTransRead(conn, buf, sizeof buf);
            if (i < c.failsAt) {
                EXPECT_EQ(r, 4);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(errno, EBADMSG);
                break;
            }
        }
        int queued = 0;
        for (auto *cf = conn->recv_fds; cf; cf = cf->next)
            queued++;
        EXPECT_LE(queued, XTRANS_MAX_QUEUED_FDS);
        _XSERVTransClose(conn);
        close(sv[1]);
        close(p[0]);
        close(p[1]);
        EXPECT_EQ(openDescriptors(), before);
    }

    // Up to the limit, every descriptor is kept for the requests to take.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    XtransConnInfo conn = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "f");
    int p[2], q[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(q), 0);
    ASSERT_EQ(sendWithFds(sv[1], "ab", 2, {std::vector<int>(XTRANS_MAX_QUEUED_FDS - 1, p[0])}), 2);
    ASSERT_EQ(sendWithFds(sv[1], "cd", 2, {{q[0]}}), 2);
    char buf[4];
    ASSERT_EQ(_XSERVTransRead(conn, buf, sizeof buf), 2);
    ASSERT_EQ(_XSERVTransRead(conn, buf, sizeof buf), 2);
    for (int i = 0; i < XTRANS_MAX_QUEUED_FDS; i++) {
        int fd = _XSERVTransRecvFd(conn);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(sameFile(fd, i < XTRANS_MAX_QUEUED_FDS - 1 ? p[0] : q[0]));
        close(fd);
    }
    EXPECT_EQ(_XSERVTransRecvFd(conn), -1);
    _XSERVTransClose(conn);
    close(sv[1]);
    for (int fd : {p[0], p[1], q[0], q[1]})
        close(fd);
}

TEST(TransportUnix, AbstractListener)
{
    std::string name = "@tarn-transport-test-" + std::to_string(getpid());
    XtransConnInfo listener = _XSERVTransOpenCOTSServer(("local/:" + name).c_str());
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(_XSERVTransCreateListener(listener, name.c_str(), 0), 0);
    // The recorded address shows the at sign in place of the zero byte.
    const struct sockaddr_un *sa = (const struct sockaddr_un *)listener->addr;
    EXPECT_EQ(std::string(sa->sun_path), name);

    int peer = connectUnix(name.substr(1), true);
    ASSERT_GE(peer, 0);
    int status;
    XtransConnInfo conn = acceptOne(listener, &status);
    ASSERT_NE(conn, nullptr);
    ASSERT_EQ(write(peer, "abc", 3), 3);
    char buf[8];
    EXPECT_EQ(_XSERVTransRead(conn, buf, sizeof buf), 3);
    // Nothing to reset for an abstract name.
    EXPECT_EQ(_XSERVTransResetListener(listener), TRANS_RESET_NOOP);

    // A second listener on the same name is refused as in use.
    XtransConnInfo again = _XSERVTransOpenCOTSServer(("local/:" + name).c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(_XSERVTransCreateListener(again, name.c_str(), 0), TRANS_ADDR_IN_USE);
    _XSERVTransClose(again);

    close(peer);
    _XSERVTransClose(conn);
    _XSERVTransClose(listener);
}

// TCP on any free port over IPv4 and IPv6: accept, peer address, the
// loopback peer converting to a local host entry named by the node name.
TEST(TransportTcp, LoopbackListenersAcceptAndConvert)
{
    struct Case {
        const char *address;
        int family;
    } cases[] = {{"inet/:", AF_INET}, {"inet6/:", AF_INET6}};
    char node[256];
    int nodelen = _XSERVTransGetHostname(node, sizeof node);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        XtransConnInfo listener = _XSERVTransOpenCOTSServer(c.address);
        ASSERT_NE(listener, nullptr);
        ASSERT_EQ(_XSERVTransCreateListener(listener, "", 0), 0);
        EXPECT_EQ(listener->family, c.family);
        int port = listenerPort(listener);
        ASSERT_GT(port, 0);

        int peer = connectTcp(c.family, port);
        ASSERT_GE(peer, 0);
        int status;
        XtransConnInfo conn = acceptOne(listener, &status);
        ASSERT_NE(conn, nullptr);
        EXPECT_FALSE(_XSERVTransIsLocal(conn));
        int nodelay = 0;
        socklen_t len = sizeof nodelay;
        getsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
        EXPECT_NE(nodelay, 0);

        int family, addrlen;
        char *addr;
        ASSERT_EQ(_XSERVTransGetPeerAddr(conn, &family, &addrlen, &addr), 0);
        EXPECT_EQ(family, c.family);
        ASSERT_EQ(_XSERVTransConvertAddress(&family, &addrlen, &addr), 0);
        EXPECT_EQ(family, FamilyLocal);
        EXPECT_EQ(addrlen, nodelen);
        EXPECT_EQ(std::string(addr, addrlen), std::string(node, nodelen));
        free(addr);

        // Descriptors do not travel over TCP.
        errno = 0;
        EXPECT_EQ(_XSERVTransSendFd(conn, 0, 0), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(_XSERVTransRecvFd(conn), -1);

        ASSERT_EQ(_XSERVTransSetOption(conn, TRANS_NONBLOCKING, 1), 0);
        EXPECT_TRUE(fcntl(conn->fd, F_GETFL) & O_NONBLOCK);
        char buf[4];
        errno = 0;
        EXPECT_EQ(_XSERVTransRead(conn, buf, sizeof buf), -1);
        EXPECT_EQ(errno, EAGAIN);

        close(peer);
        _XSERVTransClose(conn);
        _XSERVTransClose(listener);
    }
}

TEST(TransportAddress, ConversionTable)
{
    struct Case {
        const char *text;
        int family;
        int xfamily;
        std::vector<unsigned char> bytes;  // empty: compared with the node name
    } cases[] = {
        {"10.1.2.3", AF_INET, FamilyInternet, {10, 1, 2, 3}},
        {"127.0.0.1", AF_INET, FamilyLocal, {}},
        {"::1", AF_INET6, FamilyLocal, {}},
        {"::ffff:127.0.0.1", AF_INET6, FamilyLocal, {}},
        {"::ffff:192.168.7.9", AF_INET6, FamilyInternet, {192, 168, 7, 9}},
        {"2001:db8::5",
         AF_INET6,
         FamilyInternet6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
    };
    char node[256];
    int nodelen = _XSERVTransGetHostname(node, sizeof node);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int len = c.family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
        char *addr = (char *)calloc(1, len);
        if (c.family == AF_INET) {
            auto *sin = (struct sockaddr_in *)addr;
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, c.text, &sin->sin_addr);
        } else {
            auto *sin6 = (struct sockaddr_in6 *)addr;
            sin6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, c.text, &sin6->sin6_addr);
        }
        int family = c.family;
        ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
        EXPECT_EQ(family, c.xfamily);
        if (c.bytes.empty()) {
            EXPECT_EQ(std::string(addr, len), std::string(node, nodelen));
        } else {
            ASSERT_EQ(len, (int)c.bytes.size());
            EXPECT_EQ(0, memcmp(addr, c.bytes.data(), len));
        }
        free(addr);
    }

    int family = AF_UNIX, len = 1;
    char *addr = (char *)malloc(1);
    ASSERT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), 0);
    EXPECT_EQ(family, FamilyLocal);
    free(addr);

    family = AF_APPLETALK;
    len = 16;
    addr = (char *)calloc(1, 16);
    std::string err = oscore_test::captureStderr(
        [&] { EXPECT_EQ(_XSERVTransConvertAddress(&family, &len, &addr), -1); });
    EXPECT_NE(err.find("ConvertAddress: Unknown family type"), std::string::npos);
    free(addr);
}

// Restores the listen settings of every transport at the end of a test.
struct ListenSettings {
    ~ListenSettings()
    {
        for (const char *t : {"tcp", "inet", "inet6", "unix", "local"})
            _XSERVTransListen(t);
    }
};

void closeAll(XtransConnInfo *conns, int count)
{
    for (int i = 0; i < count; i++)
        _XSERVTransClose(conns[i]);
    free(conns);
}

// The complete set for a display: IPv6, IPv4, abstract and file sockets; a
// second set for the same display is refused as a server already running.
TEST(TransportDisplay, CompleteSetAndServerAlreadyRunning)
{
    tarn::test::DisplayReservation reservation;
    ASSERT_GE(reservation.number(), 0);
    std::string port = std::to_string(reservation.number());
    int partial = -1, count = -1;
    XtransConnInfo *conns = nullptr;
    ASSERT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(partial, 0);
    std::vector<int> families;
    for (int i = 0; i < count; i++)
        families.push_back(conns[i]->family);
    EXPECT_EQ(families, (std::vector<int>{AF_INET6, AF_INET, AF_UNIX, AF_UNIX}));
    EXPECT_EQ(listenerPort(conns[0]), 6000 + reservation.number());
    EXPECT_EQ(listenerPort(conns[1]), 6000 + reservation.number());

    std::string file = "/tmp/.X11-unix/X" + port;
    int viaFile = connectUnix(file, false);
    int viaAbstract = connectUnix(file, true);
    EXPECT_GE(viaFile, 0);
    EXPECT_GE(viaAbstract, 0);
    close(viaFile);
    close(viaAbstract);

    int partial2, count2;
    XtransConnInfo *conns2 = nullptr;
    std::string err = oscore_test::captureStderr([&] {
        EXPECT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial2, &count2, &conns2),
                  -1);
    });
    EXPECT_EQ(count2, 0);
    EXPECT_EQ(conns2, nullptr);
    EXPECT_NE(err.find("MakeAllCOTSServerListeners: server already running\n"), std::string::npos);

    closeAll(conns, count);
    struct stat st;
    EXPECT_NE(stat(file.c_str(), &st), 0);
}

// A display number whose TCP port would exceed 65535 gets the Unix
// listeners only, and the set is partial.
TEST(TransportDisplay, PortOutOfRangeIsPartial)
{
    std::string port = std::to_string(60000 + getpid() % 5000);
    int partial = -1, count = -1;
    XtransConnInfo *conns = nullptr;
    std::string err = oscore_test::captureStderr([&] {
        ASSERT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns), 0);
    });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(partial, 1);
    EXPECT_NE(err.find("failed to create listener for inet6"), std::string::npos);
    closeAll(conns, count);
}

TEST(TransportDisplay, NoListenSettings)
{
    ListenSettings restore;
    tarn::test::DisplayReservation reservation;
    std::string port = std::to_string(reservation.number());

    // The alias passes the mark on to both TCP transports.
    ASSERT_EQ(_XSERVTransNoListen("TCP"), 0);
    EXPECT_FALSE(_XSERVTransIsListening("inet"));
    EXPECT_FALSE(_XSERVTransIsListening("inet6"));
    int partial, count;
    XtransConnInfo *conns;
    ASSERT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(partial, 0);  // the complete set is smaller now
    for (int i = 0; i < count; i++)
        EXPECT_EQ(conns[i]->family, AF_UNIX);
    closeAll(conns, count);

    // "unix" is no alias: the abstract name still listens.
    ASSERT_EQ(_XSERVTransNoListen("unix"), 0);
    EXPECT_TRUE(_XSERVTransIsListening("local"));
    ASSERT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(((struct sockaddr_un *)conns[0]->addr)->sun_path),
              "@/tmp/.X11-unix/X" + port);
    closeAll(conns, count);

    std::string err =
        oscore_test::captureStderr([] { EXPECT_EQ(_XSERVTransNoListen("bogus"), -1); });
    EXPECT_EQ(err, "_XSERVTransTransNoListen: unable to find transport: bogus\n");
}

// A socket file left by a crashed server is replaced; a listener whose
// file disappears is recreated by a reset.
TEST(TransportDisplay, StaleFileAndVanishedListener)
{
    ListenSettings restore;
    tarn::test::DisplayReservation reservation;
    std::string port = std::to_string(reservation.number());
    std::string file = "/tmp/.X11-unix/X" + port;
    _XSERVTransNoListen("tcp");
    _XSERVTransNoListen("local");

    mkdir("/tmp/.X11-unix", 01777);
    int stale = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(stale, 0);
    close(stale);

    int partial, count;
    XtransConnInfo *conns;
    ASSERT_EQ(_XSERVTransMakeAllCOTSServerListeners(port.c_str(), &partial, &count, &conns), 0);
    ASSERT_EQ(count, 1);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(_XSERVTransResetListener(conns[0]), TRANS_RESET_NOOP);

    int oldfd = conns[0]->fd;
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(_XSERVTransResetListener(conns[0]), TRANS_RESET_NEW_FD);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    (void)oldfd;
    int peer = connectUnix(file, false);
    ASSERT_GE(peer, 0);
    int status;
    XtransConnInfo conn = acceptOne(conns[0], &status);
    ASSERT_NE(conn, nullptr);
    close(peer);
    _XSERVTransClose(conn);
    closeAll(conns, count);
}

// The socket directory: made with mode 01777 when missing, owner and mode
// put right when wrong, refused when the path is not a directory.
TEST(TransportDirectory, ModeAndOwner)
{
    TempDir dir;
    std::string path = dir.path + "/sockets";
    ASSERT_EQ(_XSERVTransMkdir(path.c_str(), 01777), 0);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);

    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        ASSERT_EQ(_XSERVTransMkdir(path.c_str(), 01777), 0);
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 01777u);
    } else {
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        std::string err = oscore_test::captureStderr(
            [&] { EXPECT_EQ(_XSERVTransMkdir(path.c_str(), 01777), 0); });
        EXPECT_NE(err.find("mkdir: Owner of " + path + " should be set to root\n"),
                  std::string::npos);
    }

    std::string file = dir.path + "/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    // The refusal says why (the listener's message prints errno).
    errno = 0;
    EXPECT_EQ(_XSERVTransMkdir(file.c_str(), 01777), -1);
    EXPECT_EQ(errno, ENOTDIR);
    std::string link = dir.path + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    errno = 0;
    EXPECT_EQ(_XSERVTransMkdir(link.c_str(), 01777), -1);  // a link is not the directory
    EXPECT_EQ(errno, ENOTDIR);
}

// For a server that is not root: a directory owned by another user with
// mode 0755 is reported (owner, mode and what may follow) and still used; a
// missing one is made with a warning.
TEST(TransportDirectory, ReportsWhatItCannotPutRight)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to prepare directories for another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    std::string foreign = dir.path + "/foreign";
    std::string missing = dir.path + "/missing";
    ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(chmod(foreign.c_str(), 0755), 0);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);

    auto r = oscore_test::runInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int a = _XSERVTransMkdir(foreign.c_str(), 01777);
        int b = _XSERVTransMkdir(missing.c_str(), 01777);
        _exit(a == 0 && b == 0 ? 0 : 4);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "_XSERVTransmkdir: Owner of " + foreign +
                         " should be set to root\n"
                         "_XSERVTransmkdir: Mode of " +
                         foreign +
                         " should be set to 1777\n"
                         "_XSERVTransmkdir: this may cause subsequent errors\n"
                         "_XSERVTransmkdir: ERROR: euid != 0,directory " +
                         missing + " will not be created.\n");
    struct stat st;
    ASSERT_EQ(lstat(foreign.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // left as it was
    ASSERT_EQ(lstat(missing.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST(TransportUnix, PathTooLong)
{
    std::string port(120, 'x');
    XtransConnInfo listener = _XSERVTransOpenCOTSServer("unix/:0");
    ASSERT_NE(listener, nullptr);
    std::string err = oscore_test::captureStderr(
        [&] { EXPECT_EQ(_XSERVTransCreateListener(listener, ("/" + port).c_str(), 0), -1); });
    EXPECT_NE(err.find("SocketUNIXCreateListener: path too long\n"), std::string::npos);
    _XSERVTransClose(listener);
}

}  // namespace
