// A raw client connection for malformed-input tests: the set-up handshake
// done in either byte order, and requests built and replies read in it.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <vector>

#include "rawsock.h"

namespace tarn::test {

// A raw connection that has done the set-up handshake in the given byte order.
class RawConnection {
  public:
    // readTimeoutSec > 0: reads give up after that many seconds.
    RawConnection(int display, char order, int readTimeoutSec = 0) : msb_(order == 'B')
    {
        fd_ = connectDisplay(display);
        if (fd_ < 0)
            return;
        if (readTimeoutSec > 0) {
            timeval tv = {readTimeoutSec, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        }
        std::vector<uint8_t> setup = {(uint8_t)order, 0};
        Put16(setup, 11);
        for (int i = 0; i < 4; i++)
            Put16(setup, 0);
        std::vector<uint8_t> head, rest;
        if (!Send(setup) || !Read(8, head) || head[0] != 1 || !Read(4u * Get16(head, 6), rest))
            return;
        ridBase_ = Get32(rest, 4);
        ok_ = true;
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    ~RawConnection() { Close(); }
    // Disconnects at once.
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool ok() const { return ok_; }
    uint32_t ridBase() const { return ridBase_; }
    // The word that goes out as the 16-bit values first, then second.
    uint32_t Pair(uint16_t first, uint16_t second) const
    {
        return msb_ ? (uint32_t)first << 16 | second : first | (uint32_t)second << 16;
    }

    void Put16(std::vector<uint8_t> &b, uint16_t v) const
    {
        b.push_back(msb_ ? (uint8_t)(v >> 8) : (uint8_t)v);
        b.push_back(msb_ ? (uint8_t)v : (uint8_t)(v >> 8));
    }
    void Put32(std::vector<uint8_t> &b, uint32_t v) const
    {
        Put16(b, msb_ ? (uint16_t)(v >> 16) : (uint16_t)v);
        Put16(b, msb_ ? (uint16_t)v : (uint16_t)(v >> 16));
    }
    uint16_t Get16(const std::vector<uint8_t> &b, size_t o) const
    {
        return msb_ ? (uint16_t)(b[o] << 8 | b[o + 1]) : (uint16_t)(b[o] | b[o + 1] << 8);
    }
    uint32_t Get32(const std::vector<uint8_t> &b, size_t o) const
    {
        return msb_ ? (uint32_t)Get16(b, o) << 16 | Get16(b, o + 2)
                    : Get16(b, o) | (uint32_t)Get16(b, o + 2) << 16;
    }
    bool Send(const std::vector<uint8_t> &b)
    {
        return write(fd_, b.data(), b.size()) == (ssize_t)b.size();
    }
    bool Read(size_t n, std::vector<uint8_t> &out)
    {
        out.resize(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = read(fd_, out.data() + got, n - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            got += (size_t)r;
        }
        return true;
    }
    // A request: opcode, data byte, then the words after the length.
    std::vector<uint8_t> Request(uint8_t opcode, uint8_t data, std::vector<uint32_t> words,
                                 std::vector<uint8_t> tail = {}) const
    {
        std::vector<uint8_t> req = {opcode, data};
        Put16(req, (uint16_t)(1 + words.size() + (tail.size() + 3) / 4));
        for (uint32_t w : words)
            Put32(req, w);
        req.insert(req.end(), tail.begin(), tail.end());
        while (req.size() % 4)
            req.push_back(0);
        return req;
    }

  private:
    int fd_ = -1;
    bool msb_;
    bool ok_ = false;
    uint32_t ridBase_ = 0;
};

}  // namespace tarn::test
