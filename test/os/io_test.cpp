// Request and reply buffer tests over socket pairs: framing of requests
// that arrive a byte at a time, several at once, as big requests, too long
// or with absurd lengths, descriptors passed with requests, clients that
// vanish; output padding, write-blocked clients whose output is kept and
// resumed, postponed flushes, write failures and reply callbacks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include "callback.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "os/osdep.h"
#include "os/waitfor.h"
#include "os/xstrans.h"

namespace {

// One client connection over a socket pair: the server end wrapped in a
// transport record, the client record, and the test's end (peer).
struct Conn {
    int peer = -1;
    int fd = -1;
    OsCommRec oc{};
    ClientRec client{};
};

class IoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        InitConnectionLimits();
        FD_ZERO(&AllClients);
        FD_ZERO(&ClientsWithInput);
        FD_ZERO(&ClientsWriteBlocked);
        FD_ZERO(&OutputPending);
        AnyClientsWriteBlocked = NewOutputPending = CriticalOutputPending = FALSE;
    }

    void TearDown() override
    {
        for (auto &c : conns_) {
            FD_CLR(c->fd, &AllClients);
            FD_CLR(c->fd, &ClientsWithInput);
            FD_CLR(c->fd, &ClientsWriteBlocked);
            FD_CLR(c->fd, &OutputPending);
            FD_CLR(c->fd, &IgnoredClientsWithInput);
            ConnectionTranslation[c->fd] = 0;
            clients[c->client.index] = nullptr;
            FreeOsBuffers(&c->oc);
            if (c->oc.trans_conn)
                _XSERVTransClose(c->oc.trans_conn);
            if (c->peer >= 0)
                close(c->peer);
        }
        conns_.clear();
        AnyClientsWriteBlocked = NewOutputPending = CriticalOutputPending = FALSE;
        ResetOsBuffers();
    }

    Conn &make(int index)
    {
        auto c = std::make_unique<Conn>();
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        c->fd = sv[0];
        c->peer = sv[1];
        XtransConnInfo tc = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "io");
        EXPECT_NE(tc, nullptr);
        tc->flags = 0;  // a connection, not a listener
        _XSERVTransSetOption(tc, TRANS_NONBLOCKING, 1);
        c->oc.fd = sv[0];
        c->oc.trans_conn = tc;
        c->client.osPrivate = &c->oc;
        c->client.index = (short)index;
        c->client.clientState = ClientStateRunning;
        clients[index] = &c->client;
        ConnectionTranslation[sv[0]] = index;
        FD_SET(sv[0], &AllClients);
        conns_.push_back(std::move(c));
        return *conns_.back();
    }

    // The next request (its size), reading as data arrive; 0 when nothing
    // complete comes within the wait.
    int next(Conn &c, int waitMs = 2000)
    {
        for (;;) {
            int r = ReadRequestFromClient(&c.client);
            if (r != 0)
                return r;
            if (FD_ISSET(c.fd, &ClientsWithInput))
                continue;
            struct pollfd p = {c.fd, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                return 0;
        }
    }

    std::vector<std::unique_ptr<Conn>> conns_;
};

void put16(std::vector<unsigned char> &b, size_t at, unsigned v, bool msb)
{
    b[at] = msb ? v >> 8 : v & 0xff;
    b[at + 1] = msb ? v & 0xff : v >> 8;
}

void put32(std::vector<unsigned char> &b, size_t at, uint32_t v, bool msb)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = msb ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff;
}

// A core request: opcode, data byte, 16-bit length in words, then payload
// bytes that count up from seed.
std::vector<unsigned char> request(int opcode, unsigned words, bool msb = false, int seed = 0)
{
    std::vector<unsigned char> b(words ? words * 4 : 4);
    b[0] = (unsigned char)opcode;
    b[1] = 0x5a;
    put16(b, 2, words, msb);
    for (size_t i = 4; i < b.size(); i++)
        b[i] = (unsigned char)(seed + i);
    return b;
}

// The header of a big request announcing words in all.
std::vector<unsigned char> bigHeader(int opcode, uint32_t words, bool msb)
{
    std::vector<unsigned char> b(8);
    b[0] = (unsigned char)opcode;
    b[1] = 0x11;
    put16(b, 2, 0, msb);
    put32(b, 4, words, msb);
    return b;
}

void writeAll(int fd, const void *data, size_t len)
{
    const char *p = (const char *)data;
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n <= 0)
            return;
        p += n;
        len -= n;
    }
}

void writeAll(int fd, const std::vector<unsigned char> &b) { writeAll(fd, b.data(), b.size()); }

TEST_F(IoTest, RequestFedOneBytePerWrite)
{
    Conn &c = make(5);
    auto req = request(98, 3);
    for (size_t i = 0; i + 1 < req.size(); i++) {
        writeAll(c.peer, &req[i], 1);
        EXPECT_EQ(ReadRequestFromClient(&c.client), 0) << "after byte " << i;
        EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWithInput));
    }
    writeAll(c.peer, &req.back(), 1);
    ASSERT_EQ(ReadRequestFromClient(&c.client), 12);
    EXPECT_EQ(c.client.req_len, 3u);
    EXPECT_EQ(0, memcmp(c.client.requestBuffer, req.data(), 12));
    EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWithInput));
    EXPECT_EQ(ReadRequestFromClient(&c.client), 0);
}

TEST_F(IoTest, TwoRequestsInOneWrite)
{
    Conn &c = make(5);
    auto a = request(10, 2), b = request(11, 3);
    std::vector<unsigned char> both(a);
    both.insert(both.end(), b.begin(), b.end());
    writeAll(c.peer, both);

    ASSERT_EQ(next(c), 8);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 10);
    // The second one is already complete: the client stays ready.
    EXPECT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(&c.client), 12);
    EXPECT_EQ(0, memcmp(c.client.requestBuffer, b.data(), 12));
    EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWithInput));
    EXPECT_EQ(ReadRequestFromClient(&c.client), 0);
}

// Without the smart scheduler a client's turn ends every ten requests,
// and when it has no further complete request.
TEST_F(IoTest, DumbSchedulerTurnsOfTen)
{
    Conn &c = make(5);
    std::vector<unsigned char> all;
    for (int i = 0; i < 25; i++) {
        auto r = request(40 + i, 1);
        all.insert(all.end(), r.begin(), r.end());
    }
    writeAll(c.peer, all);
    struct pollfd p = {c.fd, POLLIN, 0};
    poll(&p, 1, 2000);
    Bool saved = SmartScheduleDisable;
    SmartScheduleDisable = TRUE;
    std::vector<int> turns;
    int served = 0;
    for (int turn = 0; turn < 5 && served < 25; turn++) {
        isItTimeToYield = FALSE;
        int n = 0;
        while (!isItTimeToYield && ReadRequestFromClient(&c.client) > 0)
            n++;
        served += n;
        turns.push_back(n);
    }
    SmartScheduleDisable = saved;
    EXPECT_EQ(turns, (std::vector<int>{10, 10, 5}));
}

// A header of length 0 from a client without big requests is a bare
// 4-byte request (which no handler accepts) and keeps the stream in step.
TEST_F(IoTest, ZeroLengthRequestIsBareHeader)
{
    Conn &c = make(5);
    auto a = request(12, 0), b = request(13, 1);
    std::vector<unsigned char> both(a);
    both.insert(both.end(), b.begin(), b.end());
    writeAll(c.peer, both);
    ASSERT_EQ(next(c), 4);
    EXPECT_EQ(c.client.req_len, 0u);
    EXPECT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(&c.client), 4);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 13);
    EXPECT_EQ(c.client.req_len, 1u);
}

// Big requests in both byte orders: handed out with an ordinary header in
// front of the data and the length less the extra word.
TEST_F(IoTest, BigRequestIsFolded)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        Conn &c = make(msb ? 7 : 6);
        c.client.big_requests = 1;
        c.client.swapped = msb;  // the test host is LSB first
        const uint32_t words = 100000;
        std::vector<unsigned char> data = bigHeader(77, words, msb);
        data.resize(words * 4);
        for (size_t i = 8; i < data.size(); i++)
            data[i] = (unsigned char)(i * 7);
        auto tail = request(78, 2, msb);
        data.insert(data.end(), tail.begin(), tail.end());
        int peer = c.peer;
        std::thread writer([&] { writeAll(peer, data); });

        ASSERT_EQ(next(c), (int)(words * 4));
        EXPECT_EQ(c.client.req_len, words - 1);
        const unsigned char *req = (const unsigned char *)c.client.requestBuffer;
        EXPECT_EQ(req[0], 77);
        EXPECT_EQ(req[1], 0x11);
        EXPECT_EQ(req[2], 0);
        EXPECT_EQ(req[3], 0);
        EXPECT_EQ(0, memcmp(req + 4, data.data() + 8, words * 4 - 8));

        ASSERT_EQ(next(c), 8);
        EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 78);
        EXPECT_EQ(c.client.req_len, 2u);
        writer.join();
    }
}

// A request longer than the limit: its size is reported with its own
// opcodes at hand, its bytes are skipped without holding them, and the
// request after it is served normally.
TEST_F(IoTest, OverLongRequestIsSkipped)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        Conn &c = make(msb ? 9 : 8);
        c.client.big_requests = 1;
        c.client.swapped = msb;
        const uint32_t words = 4194304;  // one more than the default limit
        ASSERT_GT((unsigned long)words, maxBigRequestSize);
        std::vector<unsigned char> head = bigHeader(140, words, msb);
        head[1] = 3;  // the minor opcode
        auto tail = request(127, 1, msb);
        int peer = c.peer;
        std::thread writer([&] {
            writeAll(peer, head);
            std::vector<unsigned char> chunk(65536, 0xee);
            size_t left = (size_t)words * 4 - 8;
            while (left > 0) {
                size_t n = std::min(left, chunk.size());
                writeAll(peer, chunk.data(), n);
                left -= n;
            }
            writeAll(peer, tail);
        });

        int r = next(c);
        ASSERT_GT((unsigned long)r, maxBigRequestSize * 4);
        EXPECT_EQ(r, (int)(words * 4));
        const unsigned char *req = (const unsigned char *)c.client.requestBuffer;
        EXPECT_EQ(req[0], 140);
        EXPECT_EQ(req[1], 3);

        int after;
        int reads = 0;
        size_t biggest = 0;
        do {
            after = ReadRequestFromClient(&c.client);
            if (c.oc.input)
                biggest = std::max(biggest, (size_t)c.oc.input->size);
            if (after == 0) {
                struct pollfd p = {c.fd, POLLIN, 0};
                if (!FD_ISSET(c.fd, &ClientsWithInput) && poll(&p, 1, 5000) <= 0)
                    break;
            }
        } while (after == 0 && ++reads < 1000000);
        ASSERT_EQ(after, 4);
        EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 127);
        EXPECT_LE(biggest, (size_t)BUFWATERMARK);  // never held in memory
        writer.join();
    }
}

// Lengths no client should send: a 32-bit length of 0 or 1 (less than the
// big header itself) and one of 2^32 - 1 words.
TEST_F(IoTest, AbsurdLengths)
{
    {
        Conn &c = make(5);
        c.client.big_requests = 1;
        for (uint32_t words : {0u, 1u}) {
            SCOPED_TRACE(words);
            writeAll(c.peer, bigHeader(60, words, false));
            writeAll(c.peer, request(61, 1));
            ASSERT_EQ(next(c), 8);
            EXPECT_EQ(c.client.req_len, 0u);  // no handler accepts it
            EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 60);
            ASSERT_EQ(next(c), 4);
            EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 61);
        }
    }
    {
        Conn &c = make(6);
        c.client.big_requests = 1;
        writeAll(c.peer, bigHeader(62, 0xffffffffu, false));
        writeAll(c.peer, std::vector<unsigned char>(100, 1));
        int r = next(c);
        EXPECT_GT((unsigned long)r, maxBigRequestSize * 4);
        EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 62);
        shutdown(c.peer, SHUT_WR);
        int last;
        do {
            last = next(c, 1000);
        } while (last == 0 && FD_ISSET(c.fd, &ClientsWithInput));
        EXPECT_EQ(last, -1);
    }
}

TEST_F(IoTest, ClientVanishesMidRequest)
{
    Conn &c = make(5);
    auto req = request(20, 5);
    writeAll(c.peer, req.data(), 9);
    EXPECT_EQ(ReadRequestFromClient(&c.client), 0);
    close(c.peer);
    c.peer = -1;
    EXPECT_EQ(ReadRequestFromClient(&c.client), -1);
}

bool sameFile(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

void sendFds(int sock, const std::vector<unsigned char> &data, const std::vector<int> &fds)
{
    struct iovec iov = {const_cast<unsigned char *>(data.data()), data.size()};
    char cbuf[CMSG_SPACE(8 * sizeof(int))];
    memset(cbuf, 0, sizeof cbuf);
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    struct cmsghdr *h = CMSG_FIRSTHDR(&msg);
    h->cmsg_level = SOL_SOCKET;
    h->cmsg_type = SCM_RIGHTS;
    h->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    memcpy(CMSG_DATA(h), fds.data(), fds.size() * sizeof(int));
    ASSERT_EQ(sendmsg(sock, &msg, 0), (ssize_t)data.size());
}

// Descriptors come out in the order they were sent, each request taking
// what it asks for; those a request was given but did not take are closed
// before the next request.
TEST_F(IoTest, DescriptorsPassedWithRequestsInOrder)
{
    Conn &c = make(5);
    int p[4][2];
    for (auto &pp : p)
        ASSERT_EQ(pipe(pp), 0);
    sendFds(c.peer, request(30, 1), {p[0][0]});
    sendFds(c.peer, request(31, 2), {p[1][0], p[2][0]});
    sendFds(c.peer, request(32, 1), {p[3][0]});
    writeAll(c.peer, request(33, 1));

    ASSERT_EQ(next(c), 4);
    c.client.req_fds = 1;
    int fd = ReadFdFromClient(&c.client);
    EXPECT_TRUE(sameFile(fd, p[0][0]));
    EXPECT_GE(fd, MAXCLIENTS);  // held above every client connection's number
    close(fd);

    ASSERT_EQ(next(c), 8);
    c.client.req_fds = 2;
    int f1 = ReadFdFromClient(&c.client);
    int f2 = ReadFdFromClient(&c.client);
    EXPECT_TRUE(sameFile(f1, p[1][0]));
    EXPECT_TRUE(sameFile(f2, p[2][0]));
    close(f1);
    close(f2);
    EXPECT_EQ(c.client.req_fds, 0);
    EXPECT_EQ(ReadFdFromClient(&c.client), -1);  // none asked for

    ASSERT_EQ(next(c), 4);
    ASSERT_NE(c.oc.trans_conn->recv_fds, nullptr);
    int untaken = c.oc.trans_conn->recv_fds->fd;
    c.client.req_fds = 1;  // the handler asked for one and never took it
    ASSERT_EQ(next(c), 4);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 33);
    EXPECT_EQ(fcntl(untaken, F_GETFD), -1);
    EXPECT_EQ(c.oc.trans_conn->recv_fds, nullptr);
    for (auto &pp : p) {
        close(pp[0]);
        close(pp[1]);
    }
}

// The first request of a connection is put in front of what the client
// sends; a request reset is handed out again, big requests included.
TEST_F(IoTest, FakeRequestAndResetCurrentRequest)
{
    Conn &c = make(5);
    xReq fake = {1, 0, 4};
    ASSERT_TRUE(InsertFakeRequest(&c.client, (char *)&fake, sizeof fake));
    EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWithInput));  // the prefix is not there yet
    std::vector<unsigned char> prefix = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    writeAll(c.peer, prefix);
    ASSERT_EQ(next(c), 16);
    const unsigned char *req = (const unsigned char *)c.client.requestBuffer;
    EXPECT_EQ(req[0], 1);
    EXPECT_EQ(req[4], 'l');
    ((unsigned char *)c.client.requestBuffer)[0] = 2;
    ResetCurrentRequest(&c.client);
    EXPECT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(&c.client), 16);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 2);

    c.client.big_requests = 1;
    std::vector<unsigned char> big = bigHeader(90, 5, false);
    big.resize(20, 0x42);
    auto tail = request(91, 1);
    big.insert(big.end(), tail.begin(), tail.end());
    writeAll(c.peer, big);
    ASSERT_EQ(next(c), 20);
    EXPECT_EQ(c.client.req_len, 4u);
    ResetCurrentRequest(&c.client);
    ASSERT_EQ(ReadRequestFromClient(&c.client), 20);
    EXPECT_EQ(c.client.req_len, 4u);
    req = (const unsigned char *)c.client.requestBuffer;
    EXPECT_EQ(req[0], 90);
    EXPECT_EQ(req[4], 0x42);
    ASSERT_EQ(ReadRequestFromClient(&c.client), 4);  // still in step
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 91);
}

// Reads everything the peer can get now.
std::string drain(int peer)
{
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, n);
    return out;
}

TEST_F(IoTest, WritesArePaddedToFourBytes)
{
    Conn &c = make(5);
    const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(WriteToClient(&c.client, 10, data), 10);
    std::string got = drain(c.peer);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(0, memcmp(got.data(), data, 10));
    EXPECT_EQ(got[10], 0);
    EXPECT_EQ(got[11], 0);
    EXPECT_EQ(c.oc.output, nullptr);  // nothing kept once written
    EXPECT_EQ(WriteToClient(&c.client, 0, data), 0);
    c.client.clientGone = 1;
    EXPECT_EQ(WriteToClient(&c.client, 4, data), 0);
    c.client.clientGone = 0;
}

// Fills the client's socket: the rest is kept, the client is marked
// write-blocked, and every byte arrives in order once it reads again.
TEST_F(IoTest, PeerThatStopsReading)
{
    Conn &c = make(5);
    int small = 4096;
    setsockopt(c.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(c.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

    std::string sent;
    int counter = 0;
    auto chunk = [&](int len) {
        std::string s(len, '\0');
        for (auto &ch : s)
            ch = (char)(counter++ * 13);
        return s;
    };
    // Odd sizes so that padding lands inside the kept bytes.
    while (!FD_ISSET(c.fd, &ClientsWriteBlocked) && sent.size() < (1u << 24)) {
        std::string s = chunk(4093);
        ASSERT_EQ(WriteToClient(&c.client, (int)s.size(), s.data()), (int)s.size());
        sent += s + std::string(3, '\0');
    }
    ASSERT_TRUE(FD_ISSET(c.fd, &ClientsWriteBlocked));
    EXPECT_TRUE(AnyClientsWriteBlocked);
    ASSERT_NE(c.oc.output, nullptr);
    // More output while blocked: small pieces join the buffer, big ones grow it.
    for (int len : {5, 100, 70001, 3}) {
        std::string s = chunk(len);
        ASSERT_EQ(WriteToClient(&c.client, len, s.data()), len);
        sent += s + std::string((4 - len % 4) % 4, '\0');
    }
    EXPECT_TRUE(FD_ISSET(c.fd, &OutputPending) || c.oc.output->count > 70000);
    EXPECT_GT(c.oc.output->size, 70000);

    // The wait loop's part: flush whenever the socket is writable.
    std::string got;
    for (int rounds = 0; got.size() < sent.size() && rounds < 100000; rounds++) {
        got += drain(c.peer);
        struct pollfd p = {c.fd, POLLOUT, 0};
        if (c.oc.output && poll(&p, 1, 10) > 0) {
            ASSERT_GE(FlushClient(&c.client, &c.oc, nullptr, 0), 0);
        }
    }
    got += drain(c.peer);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWriteBlocked));
    EXPECT_FALSE(AnyClientsWriteBlocked);
    EXPECT_EQ(c.oc.output, nullptr);
    EXPECT_EQ(c.client.noClientException, 0);
}

// One client that does not read never holds up output to another.
TEST_F(IoTest, BlockedClientDoesNotStallOthers)
{
    Conn &a = make(5);
    Conn &b = make(6);
    std::string big(1 << 20, 'a');
    EXPECT_EQ(WriteToClient(&a.client, (int)big.size(), big.data()), (int)big.size());
    EXPECT_TRUE(FD_ISSET(a.fd, &ClientsWriteBlocked));
    EXPECT_EQ(WriteToClient(&b.client, 8, "8 bytes!"), 8);
    EXPECT_EQ(drain(b.peer), "8 bytes!");
    EXPECT_FALSE(FD_ISSET(b.fd, &ClientsWriteBlocked));
}

// Output kept for a client that still has a complete request buffered is
// flushed only after that client's requests are served.
TEST_F(IoTest, FlushAllOutputPostponesClientsWithInput)
{
    Conn &a = make(5);
    int small = 4096;
    setsockopt(a.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string big(200000, 'z');
    WriteToClient(&a.client, (int)big.size(), big.data());
    ASSERT_TRUE(FD_ISSET(a.fd, &ClientsWriteBlocked));
    std::string got = drain(a.peer);

    // As the wait loop does when the socket became writable.
    FD_CLR(a.fd, &ClientsWriteBlocked);
    AnyClientsWriteBlocked = FALSE;
    FD_SET(a.fd, &OutputPending);
    NewOutputPending = TRUE;
    FD_SET(a.fd, &ClientsWithInput);
    int before = a.oc.output->count;
    FlushAllOutput();
    EXPECT_EQ(a.oc.output->count, before);
    EXPECT_TRUE(FD_ISSET(a.fd, &OutputPending));
    EXPECT_TRUE(NewOutputPending);

    FD_CLR(a.fd, &ClientsWithInput);
    FlushAllOutput();
    EXPECT_TRUE(a.oc.output == nullptr || a.oc.output->count < before);
    for (int i = 0; i < 10000 && got.size() < big.size(); i++) {
        got += drain(a.peer);
        if (a.oc.output)
            FlushClient(&a.client, &a.oc, nullptr, 0);
    }
    EXPECT_EQ(got.size(), big.size());
}

// A write to a connection whose peer is gone aborts it: the socket is
// closed, the client is marked for closing, later writes do nothing harmful.
TEST_F(IoTest, WriteFailureAbortsConnection)
{
    Conn &c = make(5);
    close(c.peer);
    c.peer = -1;
    EXPECT_EQ(WriteToClient(&c.client, 4, "abcd"), -1);
    EXPECT_NE(c.client.noClientException, 0);
    EXPECT_EQ(c.oc.trans_conn, nullptr);
    EXPECT_EQ(WriteToClient(&c.client, 4, "abcd"), -1);
    EXPECT_EQ(ReadRequestFromClient(&c.client), -1);
}

struct ReplySeen {
    bool start;
    unsigned long remaining;
    unsigned long len;
};

void recordReply(CallbackListPtr *, void *data, void *callData)
{
    auto *seen = (std::vector<ReplySeen> *)data;
    auto *info = (ReplyInfoRec *)callData;
    seen->push_back({info->startOfReply != 0, info->bytesRemaining, info->dataLenBytes});
}

TEST_F(IoTest, ReplyCallbackFollowsReplies)
{
    Conn &c = make(5);
    std::vector<ReplySeen> seen;
    ASSERT_TRUE(AddCallback(&ReplyCallback, recordReply, &seen));
    xGenericReply rep{};
    rep.type = X_Reply;
    rep.length = 3;  // 12 more bytes
    WriteToClient(&c.client, sizeof rep, &rep);
    WriteToClient(&c.client, 10, "0123456789");
    xError err{};
    err.type = X_Error;
    WriteToClient(&c.client, sizeof err, &err);  // not a reply
    DeleteCallbackList(&ReplyCallback);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].start);
    EXPECT_EQ(seen[0].remaining, 12u);
    EXPECT_FALSE(seen[1].start);
    EXPECT_EQ(seen[1].remaining, 0u);
    EXPECT_EQ(seen[1].len, 12u);
    EXPECT_EQ(drain(c.peer).size(), 32u + 12u + 32u);
}

}  // namespace

namespace {

// The input buffer's performance rules: a buffer that grew for a big
// request shrinks back to the usual size once its data are gone, an idle
// client's empty buffer is taken back by the next read of another client
// (kept for reuse when small, freed when large), so no idle client holds a
// large buffer.
TEST_F(IoTest, InputBufferShrinksAndIsLent)
{
    Conn &a = make(5);
    Conn &b = make(6);
    const unsigned words = 25000;  // a 100000-byte request
    auto big = request(50, words);
    int peer = a.peer;
    std::thread writer([&] { writeAll(peer, big); });
    ASSERT_EQ(next(a), (int)(words * 4));
    writer.join();
    ASSERT_NE(a.oc.input, nullptr);
    EXPECT_GE(a.oc.input->size, (int)(words * 4));

    // The next request is small: the buffer shrinks back.
    writeAll(a.peer, request(51, 2));
    ASSERT_EQ(next(a), 8);
    EXPECT_EQ(a.oc.input->size, BUFSIZE);
    EXPECT_EQ(((unsigned char *)a.client.requestBuffer)[0], 51);

    // a is idle with an empty small buffer: b's first read takes it over.
    ConnectionInputPtr lent = a.oc.input;
    writeAll(b.peer, request(52, 1));
    ASSERT_EQ(next(b), 4);
    EXPECT_EQ(a.oc.input, nullptr);
    EXPECT_EQ(b.oc.input, lent);

    // b now holds a large buffer and goes idle: a's next read frees it
    // rather than keeping it, and a gets a buffer of the usual size.
    std::thread writer2([&] { writeAll(b.peer, big); });
    ASSERT_EQ(next(b), (int)(words * 4));
    writer2.join();
    ASSERT_GT(b.oc.input->size, BUFWATERMARK);
    EXPECT_EQ(ReadRequestFromClient(&a.client), 0);  // nothing there yet
    EXPECT_EQ(b.oc.input, nullptr);
    ASSERT_NE(a.oc.input, nullptr);
    EXPECT_EQ(a.oc.input->size, BUFSIZE);
    writeAll(a.peer, request(53, 1));
    ASSERT_EQ(next(a), 4);
    EXPECT_EQ(((unsigned char *)a.client.requestBuffer)[0], 53);
}

CARD32 spareClockNow = 0;
CARD32 SpareClock() { return spareClockNow; }

// The room a big request took is kept for a second after the buffer shrank,
// so a client alternating big and small requests reuses it; then it is
// freed, as it is by a reset.
TEST_F(IoTest, ShrunkRoomIsReusedThenFreed)
{
    TimerSetClock(SpareClock);
    spareClockNow = 5000;
    Conn &a = make(5);
    const unsigned words = 25000;  // a 100000-byte request
    auto big = request(50, words);
    auto sendBig = [&] {
        std::thread writer([&] { writeAll(a.peer, big); });
        EXPECT_EQ(next(a), (int)(words * 4));
        writer.join();
    };
    sendBig();
    char *room = a.oc.input->buffer;
    writeAll(a.peer, request(51, 2));
    ASSERT_EQ(next(a), 8);
    EXPECT_EQ(a.oc.input->size, BUFSIZE);
    EXPECT_GE(SpareInputSize(), (int)(words * 4));
    EXPECT_EQ(((unsigned char *)a.client.requestBuffer)[0], 51);

    // The next big request lands in the kept room, whole.
    sendBig();
    EXPECT_EQ(a.oc.input->buffer, room);
    EXPECT_EQ(SpareInputSize(), 0);
    EXPECT_EQ(memcmp(a.client.requestBuffer, big.data(), big.size()), 0);

    // Shrunk again; a second later the kept room is freed.
    writeAll(a.peer, request(52, 1));
    ASSERT_EQ(next(a), 4);
    EXPECT_GT(SpareInputSize(), 0);
    spareClockNow += 999;
    TimerCheck();
    EXPECT_GT(SpareInputSize(), 0);
    spareClockNow += 1;
    TimerCheck();
    EXPECT_EQ(SpareInputSize(), 0);

    // A reset frees it at once.
    sendBig();
    writeAll(a.peer, request(53, 1));
    ASSERT_EQ(next(a), 4);
    EXPECT_GT(SpareInputSize(), 0);
    ResetOsBuffers();
    EXPECT_EQ(SpareInputSize(), 0);
    TimerSetClock(nullptr);
}

// A connection that has not finished set-up keeps no descriptor it is
// passed: they are closed as they arrive.
TEST_F(IoTest, DescriptorsBeforeSetupAreClosed)
{
    Conn &c = make(5);
    c.client.clientState = ClientStateInitial;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    sendFds(c.peer, request(1, 1), {p[1], p[1]});
    close(p[1]);
    ASSERT_EQ(next(c), 4);
    EXPECT_EQ(c.oc.trans_conn->recv_fds, nullptr);
    // No copy of the write end is left: the read end sees its end.
    struct pollfd pf = {p[0], POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 0), 1);
    EXPECT_TRUE(pf.revents & POLLHUP);
    close(p[0]);
}

// Unwritten output past the bound stops the client's requests from being
// read (it leaves the sets the wait loop reads); once the output drains
// below the bound it is read again, with the requests it already sent.
TEST_F(IoTest, OutputBoundStopsAndResumesReading)
{
    Conn &c = make(5);
    FD_SET(c.fd, &AllSockets);
    writeAll(c.peer, request(60, 1));
    writeAll(c.peer, request(61, 1));
    ASSERT_EQ(next(c), 4);
    ASSERT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));

    std::string chunk(65536, 'o');
    while (!c.oc.output || c.oc.output->count < OUTPUT_BOUND)
        ASSERT_EQ(WriteToClient(&c.client, (int)chunk.size(), chunk.data()), (int)chunk.size());
    EXPECT_TRUE(c.oc.output_bound);
    EXPECT_EQ(c.client.ignoreCount, 1);
    EXPECT_FALSE(FD_ISSET(c.fd, &AllClients));
    EXPECT_FALSE(FD_ISSET(c.fd, &AllSockets));
    EXPECT_FALSE(FD_ISSET(c.fd, &ClientsWithInput));
    EXPECT_TRUE(isItTimeToYield);

    // More output while stopped changes nothing.
    WriteToClient(&c.client, 4, "more");
    EXPECT_EQ(c.client.ignoreCount, 1);

    // The peer reads: output drains, the client is read again and its
    // buffered request is ready without new bytes.
    size_t got = 0;
    for (int i = 0; i < 100000 && c.oc.output_bound; i++) {
        got += drain(c.peer).size();
        FlushClient(&c.client, &c.oc, nullptr, 0);
    }
    EXPECT_FALSE(c.oc.output_bound);
    EXPECT_EQ(c.client.ignoreCount, 0);
    EXPECT_TRUE(FD_ISSET(c.fd, &AllClients));
    EXPECT_TRUE(FD_ISSET(c.fd, &ClientsWithInput));
    ASSERT_EQ(ReadRequestFromClient(&c.client), 4);
    EXPECT_EQ(((unsigned char *)c.client.requestBuffer)[0], 61);
    FD_CLR(c.fd, &AllSockets);
    isItTimeToYield = FALSE;
}

}  // namespace
