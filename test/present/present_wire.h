// A raw client in either byte order for the Present and DRI3 wire tests:
// requests laid out byte by byte (descriptors may ride along), packets read
// one at a time with their extra data, the errors checked exactly.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../setup/wire.h"
#include "rawsock.h"

namespace tarn::test {

class PWire {
  public:
    PWire(int display, bool msb) : msb_(msb)
    {
        fd_ = connectDisplay(display);
        Bytes setup =
            WireWriter(msb).u8(msb ? 'B' : 'l').u8(0).u16(11).u16(0).u16(0).u16(0).u16(0).take();
        Bytes head, rest;
        if (fd_ < 0 || !send(setup) || !read(8, head) || head[0] != 1)
            return;
        if (!read(4 * (size_t)u16(head, 6), rest))
            return;
        base_ = u32(rest, 4);
        mask_ = u32(rest, 8);
        size_t vendor = u16(rest, 16), formats = rest[21];
        size_t rootOff = 32 + ((vendor + 3) & ~size_t(3)) + 8 * formats;
        root_ = u32(rest, rootOff);
        ok_ = true;
    }
    ~PWire()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    bool msb() const { return msb_; }
    uint32_t root() const { return root_; }
    uint32_t newId() { return base_ | (next_++ & mask_); }
    uint16_t sequence() const { return seq_; }
    WireWriter W() const { return WireWriter(msb_); }

    uint16_t u16(const Bytes &b, size_t o) const
    {
        return msb_ ? (uint16_t)(b[o] << 8 | b[o + 1]) : (uint16_t)(b[o] | b[o + 1] << 8);
    }
    uint32_t u32(const Bytes &b, size_t o) const
    {
        return msb_ ? (uint32_t)u16(b, o) << 16 | u16(b, o + 2)
                    : u16(b, o) | (uint32_t)u16(b, o + 2) << 16;
    }
    uint64_t u64(const Bytes &b, size_t o) const
    {
        return msb_ ? (uint64_t)u32(b, o) << 32 | u32(b, o + 4)
                    : u32(b, o) | (uint64_t)u32(b, o + 4) << 32;
    }

    // Sends one request (its length field already right) with a descriptor
    // attached (-1: none).
    bool send(const Bytes &b, int passFd = -1)
    {
        iovec iov{const_cast<uint8_t *>(b.data()), b.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))];
        if (passFd >= 0) {
            msg.msg_control = ctl;
            msg.msg_controllen = sizeof ctl;
            cmsghdr *h = CMSG_FIRSTHDR(&msg);
            h->cmsg_level = SOL_SOCKET;
            h->cmsg_type = SCM_RIGHTS;
            h->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(h), &passFd, sizeof(int));
        }
        return sendmsg(fd_, &msg, MSG_NOSIGNAL) == (ssize_t)b.size();
    }
    bool request(const Bytes &b, int passFd = -1)
    {
        seq_++;
        return send(b, passFd);
    }
    bool read(size_t n, Bytes &out, int timeoutMs = 20000)
    {
        size_t start = out.size();
        out.resize(start + n);
        for (size_t got = 0; got < n;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            ssize_t r = recv(fd_, out.data() + start + got, n - got, 0);
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return true;
    }
    // One packet: 32 bytes and the extra data of a reply or generic event.
    std::optional<Bytes> packet(int timeoutMs = 20000)
    {
        Bytes b;
        if (!read(32, b, timeoutMs))
            return std::nullopt;
        if ((b[0] == 1 || (b[0] & 0x7f) == 35) && u32(b, 4) && !read(4 * (size_t)u32(b, 4), b))
            return std::nullopt;
        return b;
    }
    uint8_t queryExtension(const std::string &name, uint8_t *firstError = nullptr)
    {
        Bytes req = W().u8(98)
                        .u8(0)
                        .u16(uint16_t(2 + (name.size() + 3) / 4))
                        .u16(uint16_t(name.size()))
                        .u16(0)
                        .text(name)
                        .take();
        if (!request(req))
            return 0;
        auto p = packet();
        if (!p || (*p)[0] != 1 || !(*p)[8])
            return 0;
        if (firstError)
            *firstError = (*p)[11];
        return (*p)[9];
    }
    // A GetInputFocus round trip; the events before its reply are kept.
    bool roundTrip()
    {
        if (!request(W().u8(43).u8(0).u16(1).take()))
            return false;
        for (;;) {
            auto p = packet();
            if (!p)
                return false;
            if ((*p)[0] == 1 && u16(*p, 2) == seq_)
                return true;
            if ((*p)[0] > 1)
                events.push_back(*p);
        }
    }
    std::vector<Bytes> events;

  private:
    int fd_ = -1;
    bool msb_;
    bool ok_ = false;
    uint32_t base_ = 0, mask_ = 0, root_ = 0, next_ = 1;
    uint16_t seq_ = 0;
};

// The answer to the request just sent is the error code with the bad value
// (when given), for that major and minor opcode; the server still serves the client.
inline void ExpectWireError(PWire &w, uint8_t code, std::optional<uint32_t> badValue, uint8_t major,
                            uint8_t minor, const std::string &what)
{
    auto p = w.packet();
    ASSERT_TRUE(p) << what;
    EXPECT_EQ((*p)[0], 0) << what;
    EXPECT_EQ((*p)[1], code) << what;
    EXPECT_EQ(w.u16(*p, 2), w.sequence()) << what;
    if (badValue) {
        EXPECT_EQ(w.u32(*p, 4), *badValue) << what;
    }
    EXPECT_EQ(w.u16(*p, 8), minor) << what;
    EXPECT_EQ((*p)[10], major) << what;
    EXPECT_TRUE(w.roundTrip()) << what;
}

}  // namespace tarn::test
