// A raw client for the small protocol extensions: it speaks requests byte by
// byte in either byte order, finds extensions by name and reads replies,
// events and errors one packet at a time, so that tests can send what no
// client library would (wrong lengths, unknown minor opcodes, big requests
// over the limit) and check exactly what comes back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "../setup/wire.h"

namespace tarn::test {

// One 32-byte packet from the server and what follows a reply.
struct Packet {
    uint8_t type = 0xff;  // 0 error, 1 reply, else an event
    uint8_t code = 0;     // error code or the byte after type
    uint16_t sequence = 0;
    Bytes bytes;  // the whole packet
};

class ExtWire {
  public:
    // proto and data: the authorization offered at set-up, if any.
    ExtWire(int display, bool msbFirst, const std::string &proto = "", const std::string &data = "")
        : raw_(display), msb_(msbFirst)
    {
        auto answer = raw_.setUp(msbFirst ? 'B' : 'l', 11, 0, proto, data);
        ok_ = answer.has_value() && answer->success;
        if (ok_) {
            base_ = answer->ridBase;
            if (!answer->roots.empty())
                root_ = answer->roots[0].window;
        }
    }

    bool ok() const { return ok_; }
    bool msb() const { return msb_; }
    uint32_t idBase() const { return base_; }
    uint32_t root() const { return root_; }
    uint16_t sequence() const { return seq_; }
    WireWriter writer() const { return WireWriter(msb_); }

    // Sends a request already laid out (its length field included).
    bool send(const Bytes &req)
    {
        seq_++;
        return raw_.send(req);
    }
    bool sendRaw(const Bytes &bytes) { return raw_.send(bytes); }
    void countRequest() { seq_++; }

    // Reads one packet, with the extra data of a reply.
    std::optional<Packet> read(int timeoutMs = 20000)
    {
        Packet p;
        if (!raw_.read(32, p.bytes, timeoutMs))
            return std::nullopt;
        WireReader r(p.bytes, msb_);
        p.type = r.u8();
        p.code = r.u8();
        p.sequence = r.u16();
        // Replies and generic events carry extra data after their 32 bytes.
        if (p.type == 1 || (p.type & 0x7f) == 35) {
            uint32_t extra = r.u32();
            if (extra > (64u << 20) / 4 || (extra && !raw_.read(size_t(extra) * 4, p.bytes)))
                return std::nullopt;
        }
        return p;
    }

    // The major opcode of a named extension (0 when it is not there), and
    // when it is there its first event and first error where asked for.
    uint8_t queryExtension(const std::string &name, uint8_t *firstEvent = nullptr,
                           uint8_t *firstError = nullptr)
    {
        Bytes req = writer()
                        .u8(98)
                        .u8(0)
                        .u16(uint16_t(2 + (name.size() + 3) / 4))
                        .u16(uint16_t(name.size()))
                        .u16(0)
                        .text(name)
                        .take();
        if (!send(req))
            return 0;
        auto p = read();
        if (!p || p->type != 1 || !p->bytes[8])
            return 0;
        if (firstEvent)
            *firstEvent = p->bytes[10];
        if (firstError)
            *firstError = p->bytes[11];
        return p->bytes[9];
    }

    // A GetInputFocus round trip: whether the server still serves us.
    bool roundTrip()
    {
        if (!send(writer().u8(43).u8(0).u16(1).take()))
            return false;
        for (;;) {
            auto p = read();
            if (!p)
                return false;
            if (p->type == 1)
                return p->sequence == seq_;
        }
    }

    uint16_t u16At(const Packet &p, size_t off) const
    {
        WireReader r(p.bytes, msb_, off);
        return r.u16();
    }
    uint32_t u32At(const Packet &p, size_t off) const
    {
        WireReader r(p.bytes, msb_, off);
        return r.u32();
    }

  private:
    RawClient raw_;
    bool msb_;
    bool ok_ = false;
    uint32_t base_ = 0;
    uint32_t root_ = 0;
    uint16_t seq_ = 0;
};

// Checks that p is an error of the given code for the request just sent
// with that major and minor opcode.
inline void ExpectError(const std::optional<Packet> &p, const ExtWire &w, uint8_t code,
                        uint8_t major, uint16_t minor)
{
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->code, code);
    EXPECT_EQ(p->sequence, w.sequence());
    EXPECT_EQ(w.u16At(*p, 8), minor);
    EXPECT_EQ(p->bytes[10], major);
}

}  // namespace tarn::test
