// The real server under pressure from clients and harnesses: a client that
// never reads its replies, descriptors passed by connections that never
// finish set-up and by clients that never use them, running out of
// descriptors in accept, and -displayfd given a standard descriptor.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "rawsock.h"
#include "server.h"

namespace {

using namespace std::chrono_literals;
using tarn::test::connectUnix;
using tarn::test::displaySocketPath;
using tarn::test::TarnServer;

// Reads exactly n bytes unless the peer closes or waitMs pass in silence.
std::string readExactly(int fd, size_t n, int waitMs)
{
    std::string out;
    std::vector<char> buf(65536);
    while (out.size() < n) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            break;
        ssize_t r = read(fd, buf.data(), std::min(buf.size(), n - out.size()));
        if (r <= 0)
            break;
        out.append(buf.data(), r);
    }
    return out;
}

// Completes connection set-up on a raw socket (LSB first, no
// authorization); false when the server refuses or does not answer within
// waitMs.
bool rawSetup(int fd, int waitMs = tarn::test::kPatienceMs)
{
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (write(fd, prefix, sizeof prefix) != (ssize_t)sizeof prefix)
        return false;
    std::string head = readExactly(fd, 8, waitMs);
    if (head.size() != 8 || head[0] != 1)
        return false;
    size_t words = (unsigned char)head[6] | ((unsigned char)head[7] << 8);
    return readExactly(fd, words * 4, 10000).size() == words * 4;
}

// A round trip on a raw set-up connection: GetAtomName(PRIMARY) and its
// 40-byte reply.
bool rawRoundTrip(int fd)
{
    const unsigned char req[8] = {17, 0, 2, 0, 1, 0, 0, 0};
    if (write(fd, req, sizeof req) != (ssize_t)sizeof req)
        return false;
    std::string reply = readExactly(fd, 40, 10000);
    return reply.size() == 40 && reply[0] == 1 && reply.substr(32, 7) == "PRIMARY";
}

// An xcb connection that is closed however the test ends.
struct XcbDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using XcbConn = std::unique_ptr<xcb_connection_t, XcbDeleter>;

// A round trip through libxcb, bounded: the atom PRIMARY by name.
bool xcbRoundTrip(xcb_connection_t *c, int waitMs = tarn::test::kPatienceMs)
{
    auto cookie = xcb_intern_atom(c, 1, 7, "PRIMARY");
    xcb_flush(c);
    int fd = xcb_get_file_descriptor(c);
    for (int waited = 0; waited < waitMs; waited += 20) {
        void *reply = nullptr;
        xcb_generic_error_t *err = nullptr;
        if (xcb_poll_for_reply(c, cookie.sequence, &reply, &err)) {
            bool ok = reply && ((xcb_intern_atom_reply_t *)reply)->atom == 1;
            free(reply);
            free(err);
            return ok;
        }
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 20);
    }
    return false;
}

// A field of /proc/pid/status in kB ("VmRSS"), -1 when missing.
long statusKb(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// CPU time (user and system) the process has used, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; i++) {
        if (i == 14)
            utime = std::stol(f);
        if (i == 15)
            stime = std::stol(f);
    }
    return utime + stime;
}

// The descriptor numbers the process pid has open.
std::vector<int> descriptorsOf(pid_t pid)
{
    std::vector<int> fds;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                fds.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    return fds;
}

int countBelow(const std::vector<int> &fds, int limit)
{
    int n = 0;
    for (int fd : fds)
        n += fd < limit;
    return n;
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Sends data with count copies of one descriptor (of /dev/null) attached.
bool sendWithFds(int sock, const void *data, size_t len, int count)
{
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<int> fds(count, devnull);
    struct iovec iov = {const_cast<void *>(data), len};
    std::vector<char> cbuf(CMSG_SPACE(count * sizeof(int)));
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
    bool ok = sendmsg(sock, &msg, 0) == (ssize_t)len;
    close(devnull);
    return ok;
}

}  // namespace

// A client that sends requests and never reads its replies: once its unread
// output passes the bound the server stops reading it (its writes block),
// its memory stays bounded, another client is still answered, and the
// stalled client gets every reply in order once it reads.
TEST(ServerPressure, ClientThatNeverReadsIsStoppedNotBuffered)
{
    signal(SIGPIPE, SIG_IGN);
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int slow = connectUnix(displaySocketPath(server.display()), false);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(rawSetup(slow));
    XcbConn other(server.connect());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(xcbRoundTrip(other.get()));
    long rssBefore = statusKb(server.pid(), "VmRSS");
    ASSERT_GT(rssBefore, 0);

    // GetAtomName(PRIMARY): 8 bytes in, 40 bytes out. Without a bound the
    // server would take all of them and hold 160 MB of replies.
    const size_t maxRequests = 4000000;
    const unsigned char one[8] = {17, 0, 2, 0, 1, 0, 0, 0};
    std::string chunk;
    for (int i = 0; i < 8192; i++)
        chunk.append((const char *)one, sizeof one);
    size_t sent = 0;  // bytes
    bool stalled = false;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (sent < maxRequests * 8 && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {slow, POLLOUT, 0};
        if (poll(&p, 1, 2000) <= 0) {
            stalled = true;  // two seconds without room: the server stopped reading
            break;
        }
        size_t off = sent % chunk.size();
        ssize_t n = send(slow, chunk.data() + off, chunk.size() - off, MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN)
            break;
    }
    ASSERT_TRUE(stalled) << "the server read all " << sent / 8 << " requests";
    EXPECT_LT(sent / 8, (size_t)1000000);

    // The others are still served while the slow one is stopped.
    for (int round = 0; round < 3; round++)
        EXPECT_TRUE(xcbRoundTrip(other.get())) << "round " << round;
    long rssStalled = statusKb(server.pid(), "VmRSS");
    EXPECT_LT(rssStalled - rssBefore, 300L * 1024) << "kB grown while stalled";

    // Reading, and finishing a request cut short: every reply, in order.
    size_t requests = (sent + 7) / 8;
    size_t expected = requests * 40;
    std::string partial((const char *)one + sent % 8, (8 - sent % 8) % 8);
    std::vector<char> buf(1 << 16);
    size_t got = 0;
    size_t index = 0;
    std::string pending;
    bool inOrder = true;
    while (got < expected) {
        struct pollfd p = {slow, short(POLLIN | (partial.empty() ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        if (!partial.empty() && (p.revents & POLLOUT)) {
            ssize_t n = send(slow, partial.data(), partial.size(), MSG_DONTWAIT);
            if (n > 0)
                partial.erase(0, n);
        }
        if (!(p.revents & POLLIN))
            continue;
        ssize_t n = read(slow, buf.data(), buf.size());
        if (n <= 0)
            break;
        got += n;
        pending.append(buf.data(), n);
        size_t at = 0;
        for (; at + 40 <= pending.size(); at += 40, index++) {
            const unsigned char *r = (const unsigned char *)pending.data() + at;
            unsigned seq = r[2] | (r[3] << 8);
            if (inOrder && (r[0] != 1 || seq != ((index + 1) & 0xffff) || r[4] != 2 || r[8] != 7 ||
                            memcmp(r + 32, "PRIMARY", 7) != 0)) {
                ADD_FAILURE() << "reply " << index << " out of order or wrong";
                inOrder = false;
            }
        }
        pending.erase(0, at);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(index, requests);
    EXPECT_TRUE(rawRoundTrip(slow));  // and it is read again
    close(slow);
    EXPECT_TRUE(server.running());
}

namespace {

// Runs Tarn with a pipe on descriptor target (1 or 2) given as -displayfd;
// the other standard descriptors lead to /dev/null. The pipe's read end is
// returned in *readEnd.
pid_t spawnWithStandardDisplayfd(int target, int *readEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::string fdText = std::to_string(target);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int devnull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; fd++)
            dup2(fd == target ? fds[1] : devnull, fd);
        close(fds[0]);
        close(fds[1]);
        close(devnull);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE, SIGALRM})
            ::signal(sig, SIG_DFL);
        // Audit lines go to standard error as clients come and go.
        execl(TARN_BINARY, TARN_BINARY, "-audit", "2", "-displayfd", fdText.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    *readEnd = fds[0];
    return pid;
}

// Everything written to fd until every writer has closed it, or waitMs pass
// in silence.
std::string readToEnd(int fd, int waitMs)
{
    std::string out;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return out + "<no end>";
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, n);
    }
}

}  // namespace

// -displayfd with standard output or standard error: the number and a
// newline are written to it and nothing else, the descriptor is released
// (the harness sees the end), and the server takes clients, whose
// connections never get that number (the audit lines written to standard
// error would go into one).
TEST(ServerPressure, DisplayfdOnStandardDescriptor)
{
    for (int target : {1, 2}) {
        SCOPED_TRACE(target);
        int rd = -1;
        pid_t pid = spawnWithStandardDisplayfd(target, &rd);
        ASSERT_GT(pid, 0);
        std::string text = readToEnd(rd, 30000);
        close(rd);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n') << text;
        // On standard error the display search may report displays in use
        // before the number; the number is the last thing written.
        size_t start = target == 2 ? text.rfind('\n', text.size() - 2) + 1 : 0;
        std::string number = text.substr(start);
        EXPECT_EQ(number.find_first_not_of("0123456789"), number.size() - 1) << text;
        int display = std::atoi(number.c_str());

        // Two clients (the second one's descriptor is the next one free),
        // on raw sockets so that a garbled set-up cannot hang the test.
        for (int i = 0; i < 2; i++) {
            int fd = connectUnix(displaySocketPath(display), false);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(rawSetup(fd)) << "client " << i;
            EXPECT_TRUE(rawRoundTrip(fd)) << "client " << i;
            close(fd);
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << status;
    }
}

// Connections that never finish set-up but send descriptors keep none of
// them, and descriptors held for set-up clients take no number a client
// connection needs: new clients are still admitted.
TEST(ServerPressure, PassedDescriptorsNeverCrowdOutClients)
{
    signal(SIGPIPE, SIG_IGN);
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    std::string path = displaySocketPath(server.display());
    size_t before = descriptorsOf(server.pid()).size();

    // Before set-up: the byte-order byte with 128 descriptors, three times.
    std::vector<int> early;
    for (int i = 0; i < 3; i++) {
        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendWithFds(fd, "l", 1, 128));
        early.push_back(fd);
    }
    // After set-up: a NoOperation request that carries 128 descriptors no
    // request takes, from two clients.
    std::vector<int> held;
    for (int i = 0; i < 2; i++) {
        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawSetup(fd));
        const unsigned char noop[4] = {127, 0, 1, 0};
        ASSERT_TRUE(sendWithFds(fd, noop, sizeof noop, 128));
        ASSERT_TRUE(rawRoundTrip(fd));  // the server has read it
        held.push_back(fd);
    }
    // The early connections' bytes have been read by now too: one more
    // round trip on a new client makes sure the server went round.
    XcbConn c(server.connect());
    ASSERT_NE(c, nullptr) << "a new client was refused";
    EXPECT_TRUE(xcbRoundTrip(c.get()));

    std::vector<int> fds = descriptorsOf(server.pid());
    // The early connections hold nothing: five connections, one xcb client,
    // and the 256 descriptors held for the two set-up clients.
    EXPECT_LE(fds.size(), before + 6 + 256 + 2);
    // Only connections and the server's own descriptors lie below 256.
    EXPECT_LE(countBelow(fds, 256), (int)before + 6 + 2);

    // Many more such clients than descriptor numbers below 256 allow.
    for (int i = 0; i < 3; i++) {
        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawSetup(fd));
        const unsigned char noop[4] = {127, 0, 1, 0};
        ASSERT_TRUE(sendWithFds(fd, noop, sizeof noop, 128));
        ASSERT_TRUE(rawRoundTrip(fd));
        held.push_back(fd);
    }
    XcbConn d(server.connect());
    ASSERT_NE(d, nullptr) << "a new client was refused";
    EXPECT_TRUE(xcbRoundTrip(d.get()));
    for (int fd : early)
        close(fd);
    for (int fd : held)
        close(fd);
    EXPECT_TRUE(server.running());
}

// Accept failing for want of descriptors: the listeners are left alone for
// a while (no spinning), the shortage is logged once, connected clients are
// still served, and the waiting connection gets in once a client leaves.
TEST(ServerPressure, AcceptOutOfDescriptorsPausesListeners)
{
    signal(SIGPIPE, SIG_IGN);
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-lf", "40"}));
    std::string path = displaySocketPath(server.display());
    XcbConn main(server.connect());
    ASSERT_NE(main, nullptr);

    // Clients until one is left waiting in the listener's queue.
    std::vector<int> clients;
    int waiting = -1;
    for (int i = 0; i < 60 && waiting < 0; i++) {
        int fd = connectUnix(path, false);
        ASSERT_GE(fd, 0);
        if (rawSetup(fd, 1500))
            clients.push_back(fd);
        else
            waiting = fd;
    }
    ASSERT_GE(waiting, 0) << "the limit was never reached";
    ASSERT_FALSE(clients.empty());

    // Past at least one retry: little CPU, one log line.
    long ticks = cpuTicks(server.pid());
    std::this_thread::sleep_for(2500ms);
    long used = cpuTicks(server.pid()) - ticks;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used in 2.5 s";
    const std::string line = "EstablishNewConnections: accept failed: Too many open files";
    std::string err = server.stderrText();
    EXPECT_EQ(occurrences(err, line), 1u);
    EXPECT_EQ(occurrences(err, "accept() failed"), 0u);
    EXPECT_TRUE(xcbRoundTrip(main.get()));
    EXPECT_TRUE(rawRoundTrip(clients.back()));

    // A client leaves: the waiting connection's set-up is answered.
    close(clients.back());
    clients.pop_back();
    std::string head = readExactly(waiting, 8, 10000);
    ASSERT_EQ(head.size(), 8u);
    EXPECT_EQ(head[0], 1);
    for (int fd : clients)
        close(fd);
    close(waiting);
    EXPECT_TRUE(server.running());
}

// Requests already read when the client's output passed the bound are
// served once it drains, with nothing more arriving from the client: one
// read brings 512 requests for a 60000-byte atom name (30 MB of replies).
TEST(ServerPressure, BufferedRequestsRunOnceOutputDrains)
{
    signal(SIGPIPE, SIG_IGN);
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int fd = connectUnix(displaySocketPath(server.display()), false);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawSetup(fd));

    const size_t nameLen = 60000;
    std::string intern(8, '\0');
    intern[0] = 16;  // InternAtom
    size_t words = 2 + nameLen / 4;
    intern[2] = char(words & 0xff);
    intern[3] = char(words >> 8);
    intern[4] = char(nameLen & 0xff);
    intern[5] = char(nameLen >> 8);
    intern += std::string(nameLen, 'N');
    ASSERT_EQ(write(fd, intern.data(), intern.size()), (ssize_t)intern.size());
    std::string reply = readExactly(fd, 32, 10000);
    ASSERT_EQ(reply.size(), 32u);
    ASSERT_EQ(reply[0], 1);
    uint32_t atom;
    memcpy(&atom, reply.data() + 8, 4);
    ASSERT_NE(atom, 0u);

    const int count = 512;
    std::string batch;
    for (int i = 0; i < count; i++) {
        unsigned char req[8] = {17, 0, 2, 0};
        memcpy(req + 4, &atom, 4);
        batch.append((const char *)req, sizeof req);
    }
    ASSERT_EQ(write(fd, batch.data(), batch.size()), (ssize_t)batch.size());
    const size_t each = 32 + nameLen;
    std::string all = readExactly(fd, count * each, 10000);
    ASSERT_EQ(all.size(), count * each) << "replies stopped after " << all.size() / each;
    for (int i = 0; i < count; i++) {
        const unsigned char *r = (const unsigned char *)all.data() + i * each;
        ASSERT_EQ(r[0], 1) << "reply " << i;
        ASSERT_EQ(r[2] | (r[3] << 8), i + 2) << "reply " << i;
        ASSERT_EQ(r[8] | (r[9] << 8), (int)nameLen) << "reply " << i;
    }
    close(fd);
    EXPECT_TRUE(server.running());
}
