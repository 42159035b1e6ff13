// A client record over a socket pair for handler and swapper tests: the
// server end is a real connection record, so replies go through
// WriteToClient to the socket, and the test reads what a client would get
// from the other end. Also small helpers to build wire bytes in either
// byte order.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dixstruct.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"

namespace tarn::test {

class WireClient {
  public:
    explicit WireClient(bool swapped = false)
    {
        signal(SIGPIPE, SIG_IGN);
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer_ = sv[1];
        fcntl(peer_, F_SETFL, O_NONBLOCK);
        XtransConnInfo tc = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "wire");
        EXPECT_NE(tc, nullptr);
        tc->flags = 0;  // a connection, not a listener
        _XSERVTransSetOption(tc, TRANS_NONBLOCKING, 1);
        comm_.fd = sv[0];
        comm_.trans_conn = tc;
        rec_.osPrivate = &comm_;
        rec_.index = 1;
        rec_.clientAsMask = 1 << CLIENTOFFSET;
        rec_.clientState = ClientStateRunning;
        rec_.swapped = swapped;
        rec_.sequence = 0x1234;
    }
    ~WireClient()
    {
        FreeOsBuffers(&comm_);
        if (comm_.trans_conn)
            _XSERVTransClose(comm_.trans_conn);
        close(peer_);
    }
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    ClientPtr client() { return &rec_; }

    // Makes bytes the current request (they must outlive its handling).
    void SetRequest(std::vector<uint8_t> &bytes)
    {
        rec_.requestBuffer = bytes.data();
        rec_.req_len = (CARD32)(bytes.size() / 4);
        rec_.majorOp = bytes.empty() ? 0 : bytes[0];
    }

    // Everything written to the client so far.
    std::vector<uint8_t> Received()
    {
        std::vector<uint8_t> out;
        uint8_t buf[4096];
        for (;;) {
            ssize_t n = recv(peer_, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

  private:
    int peer_ = -1;
    OsCommRec comm_{};
    ClientRec rec_{};
};

// Wire byte builders: values in the byte order a client uses (msb: most
// significant byte first).
class Bytes {
  public:
    explicit Bytes(bool msb) : msb_(msb) {}
    Bytes &u8(unsigned v)
    {
        b_.push_back((uint8_t)v);
        return *this;
    }
    Bytes &u16(unsigned v)
    {
        if (msb_) {
            b_.push_back((uint8_t)(v >> 8));
            b_.push_back((uint8_t)v);
        } else {
            b_.push_back((uint8_t)v);
            b_.push_back((uint8_t)(v >> 8));
        }
        return *this;
    }
    Bytes &u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b_.push_back((uint8_t)(msb_ ? v >> (24 - 8 * i) : v >> (8 * i)));
        return *this;
    }
    Bytes &raw(const void *p, size_t n)
    {
        auto *c = static_cast<const uint8_t *>(p);
        b_.insert(b_.end(), c, c + n);
        return *this;
    }
    Bytes &pad(size_t n)
    {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    // Zero bytes up to a multiple of 4.
    Bytes &align()
    {
        while (b_.size() % 4)
            b_.push_back(0);
        return *this;
    }
    // Writes the request length (in words, of the bytes so far) at bytes 2-3.
    Bytes &setLength()
    {
        size_t words = b_.size() / 4;
        b_[2] = (uint8_t)(msb_ ? words >> 8 : words);
        b_[3] = (uint8_t)(msb_ ? words : words >> 8);
        return *this;
    }
    std::vector<uint8_t> &get() { return b_; }
    size_t size() const { return b_.size(); }

  private:
    bool msb_;
    std::vector<uint8_t> b_;
};

// The byte order of clients that the server swaps for: the opposite of ours.
inline bool OtherOrderIsMsb()
{
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t *>(&one) == 1;
}

}  // namespace tarn::test
