// A small X client over a raw socket that speaks either byte order: it
// completes the connection set-up as an LSB-first ('l') or MSB-first ('B')
// client, builds requests field by field in its own order, and reads
// replies, errors and events back, decoding them in that order. Protocol
// tests run through it once per byte order and compare what they saw.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rawsock.h"
#include "wait.h"

namespace tarn::test {

// One packet from the server: a reply (with its extra data), an error or an
// event, in the byte order of the client that read it.
struct XPacket {
    std::vector<uint8_t> bytes;
    bool msb = false;

    uint8_t type() const { return bytes.empty() ? 0xff : bytes[0]; }
    bool isReply() const { return type() == 1; }
    bool isError() const { return type() == 0; }
    bool isEvent() const { return type() > 1 && type() != 0xff; }
    uint8_t u8(size_t off) const { return off < bytes.size() ? bytes[off] : 0; }
    uint16_t u16(size_t off) const
    {
        uint16_t a = u8(off), b = u8(off + 1);
        return msb ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    }
    uint32_t u32(size_t off) const
    {
        uint32_t a = u16(off), b = u16(off + 2);
        return msb ? (a << 16 | b) : (b << 16 | a);
    }
    uint16_t sequence() const { return u16(2); }
    // Errors: the code, the bad value and the major opcode.
    uint8_t errorCode() const { return u8(1); }
    uint32_t badValue() const { return u32(4); }
    uint8_t majorOpcode() const { return u8(10); }
    // Reply data after the 32-byte header.
    std::vector<uint8_t> data() const
    {
        if (bytes.size() <= 32)
            return {};
        return {bytes.begin() + 32, bytes.end()};
    }
};

class XWire {
  public:
    XWire() = default;
    ~XWire() { close(); }
    XWire(const XWire &) = delete;
    XWire &operator=(const XWire &) = delete;

    // Connects to the display's Unix socket and completes set-up as a
    // client of byte order order ('l' or 'B'). FALSE when refused or broken.
    bool open(int display, char order)
    {
        msb_ = order == 'B';
        fd_ = connectDisplay(display);
        if (fd_ < 0)
            return false;
        std::vector<uint8_t> prefix;
        Put8(prefix, (uint8_t)order);
        Put8(prefix, 0);
        Put16(prefix, 11);
        Put16(prefix, 0);
        Put16(prefix, 0);
        Put16(prefix, 0);
        Put16(prefix, 0);
        if (!writeAll(prefix))
            return false;
        std::vector<uint8_t> head;
        if (!readExactly(8, head) || head[0] != 1)
            return false;
        XPacket h{head, msb_};
        if (!readExactly(size_t(h.u16(6)) * 4, setup_))
            return false;
        XPacket s{setup_, msb_};
        release_ = s.u32(0);
        ridBase_ = s.u32(4);
        ridMask_ = s.u32(8);
        maxRequest_ = s.u16(18);
        size_t vendorLen = s.u16(16);
        size_t nFormats = s.u8(21);
        size_t rootOff = 32 + ((vendorLen + 3) & ~size_t(3)) + 8 * nFormats;
        root_ = s.u32(rootOff);
        return true;
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool msb() const { return msb_; }
    uint32_t root() const { return root_; }
    uint32_t release() const { return release_; }
    uint32_t ridBase() const { return ridBase_; }
    uint32_t ridMask() const { return ridMask_; }
    uint16_t maxRequestLength() const { return maxRequest_; }
    // The set-up block after the 8-byte prefix, as sent.
    const std::vector<uint8_t> &setupBlock() const { return setup_; }
    // Decodes a set-up block field in this client's order.
    XPacket setupAsPacket() const { return XPacket{setup_, msb_}; }
    uint32_t newId() { return ridBase_ | (nextId_++ & ridMask_); }
    uint16_t sequence() const { return seq_; }

    // A request under construction: the opcode, the data byte and the
    // length, then fields in the client's order; send() fills in the length
    // (unless a wrong one was forced) and writes it.
    class Request {
      public:
        Request(XWire &c, uint8_t opcode, uint8_t data) : c_(&c) { b_ = {opcode, data, 0, 0}; }
        Request &u8(uint8_t v)
        {
            b_.push_back(v);
            return *this;
        }
        Request &u16(uint16_t v)
        {
            c_->Put16(b_, v);
            return *this;
        }
        Request &u32(uint32_t v)
        {
            c_->Put32(b_, v);
            return *this;
        }
        Request &bytes(const void *p, size_t n)
        {
            auto *s = static_cast<const uint8_t *>(p);
            b_.insert(b_.end(), s, s + n);
            return *this;
        }
        Request &text(const std::string &s) { return bytes(s.data(), s.size()); }
        Request &pad(size_t n)
        {
            b_.insert(b_.end(), n, 0);
            return *this;
        }
        // Sends the request with this length in words instead of its own.
        Request &lengthWords(uint16_t words)
        {
            forced_ = words;
            return *this;
        }
        // Writes the request; its sequence number.
        uint16_t send()
        {
            while (b_.size() % 4)
                b_.push_back(0);
            uint16_t words = forced_ ? *forced_ : uint16_t(b_.size() / 4);
            std::vector<uint8_t> len;
            c_->Put16(len, words);
            b_[2] = len[0];
            b_[3] = len[1];
            c_->writeAll(b_);
            return ++c_->seq_;
        }

      private:
        XWire *c_;
        std::vector<uint8_t> b_;
        std::optional<uint16_t> forced_;
    };
    Request request(uint8_t opcode, uint8_t data = 0) { return Request(*this, opcode, data); }

    // The reply or error for the request of sequence seq; events that come
    // first are kept for nextEvent. Empty on timeout or a closed connection.
    std::optional<XPacket> answer(uint16_t seq, int timeoutMs = kPatienceMs)
    {
        for (;;) {
            auto p = readPacket(timeoutMs);
            if (!p)
                return std::nullopt;
            if (p->isEvent()) {
                events_.push_back(*p);
                continue;
            }
            if (p->sequence() == seq)
                return p;
        }
    }
    // The error of a request without a reply, or nullopt when it succeeded:
    // a round trip after it proves that no error came.
    std::optional<XPacket> check(uint16_t seq)
    {
        uint16_t sync = syncRequest();
        for (;;) {
            auto p = readPacket(kPatienceMs);
            if (!p) {
                broken_ = true;
                return std::nullopt;
            }
            if (p->isEvent()) {
                events_.push_back(*p);
                continue;
            }
            if (p->isError() && p->sequence() == seq)
                error_ = p;
            if (p->sequence() == sync) {
                auto e = error_;
                error_.reset();
                return e;
            }
        }
    }
    // Error code of a request without a reply: 0 when it succeeded, -1 when
    // the connection broke.
    int errorOf(uint16_t seq, uint32_t *value = nullptr)
    {
        auto e = check(seq);
        if (broken_)
            return -1;
        if (!e)
            return 0;
        if (value)
            *value = e->badValue();
        return e->errorCode();
    }
    // The next event (queued or read within timeoutMs); empty when none came.
    std::optional<XPacket> nextEvent(int timeoutMs = kPatienceMs)
    {
        if (!events_.empty()) {
            XPacket p = events_.front();
            events_.pop_front();
            return p;
        }
        for (;;) {
            auto p = readPacket(timeoutMs);
            if (!p)
                return std::nullopt;
            if (p->isEvent())
                return p;
        }
    }
    // Whether an event is waiting after a round trip.
    bool eventPending()
    {
        check(syncRequest());
        return !events_.empty();
    }
    // A request with a reply that changes nothing (InternAtom of PRIMARY,
    // only if it exists); its sequence number.
    uint16_t syncRequest()
    {
        return request(16 /* InternAtom */, 1).u16(7).pad(2).text("PRIMARY").send();
    }
    bool broken() const { return broken_; }
    // Events read and kept while waiting for answers.
    size_t queuedEvents() const { return events_.size(); }

    // ---- common requests ----
    uint32_t internAtom(const std::string &name, bool onlyIfExists = false)
    {
        uint16_t seq =
            request(16, onlyIfExists).u16(uint16_t(name.size())).pad(2).text(name).send();
        auto r = answer(seq);
        return r && r->isReply() ? r->u32(8) : 0xffffffff;
    }

  private:
    void Put8(std::vector<uint8_t> &b, uint8_t v) { b.push_back(v); }
    void Put16(std::vector<uint8_t> &b, uint16_t v)
    {
        if (msb_) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    }
    void Put32(std::vector<uint8_t> &b, uint32_t v)
    {
        if (msb_) {
            Put16(b, uint16_t(v >> 16));
            Put16(b, uint16_t(v));
        } else {
            Put16(b, uint16_t(v));
            Put16(b, uint16_t(v >> 16));
        }
    }

    bool writeAll(const std::vector<uint8_t> &b)
    {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                broken_ = true;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    bool readExactly(size_t n, std::vector<uint8_t> &out, int timeoutMs = kPatienceMs)
    {
        out.resize(n);
        size_t done = 0;
        while (done < n) {
            struct pollfd p = {fd_, POLLIN, 0};
            int r = poll(&p, 1, timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                broken_ = true;
                return false;
            }
            done += size_t(got);
        }
        return true;
    }

    std::optional<XPacket> readPacket(int timeoutMs)
    {
        if (fd_ < 0)
            return std::nullopt;
        std::vector<uint8_t> head;
        if (!readExactly(32, head, timeoutMs))
            return std::nullopt;
        XPacket p{head, msb_};
        if (p.isReply()) {
            std::vector<uint8_t> extra;
            if (!readExactly(size_t(p.u32(4)) * 4, extra))
                return std::nullopt;
            p.bytes.insert(p.bytes.end(), extra.begin(), extra.end());
        }
        return p;
    }

    int fd_ = -1;
    bool msb_ = false;
    bool broken_ = false;
    uint16_t seq_ = 0;
    uint32_t nextId_ = 1;
    uint32_t root_ = 0, release_ = 0, ridBase_ = 0, ridMask_ = 0;
    uint16_t maxRequest_ = 0;
    std::vector<uint8_t> setup_;
    std::deque<XPacket> events_;
    std::optional<XPacket> error_;
};

}  // namespace tarn::test
