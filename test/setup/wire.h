// Helpers for connection set-up tests: a raw socket client that speaks the
// set-up exchange byte by byte in either byte order, and a parser of the
// set-up answer that records every field and whether all padding is zero.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "rawsock.h"

namespace tarn::test {

using Bytes = std::vector<uint8_t>;

// Appends integers in a chosen byte order.
class WireWriter {
  public:
    explicit WireWriter(bool msbFirst) : msb_(msbFirst) {}
    WireWriter &u8(uint8_t v)
    {
        out_.push_back(v);
        return *this;
    }
    WireWriter &u16(uint16_t v)
    {
        if (msb_)
            return u8(uint8_t(v >> 8)).u8(uint8_t(v));
        return u8(uint8_t(v)).u8(uint8_t(v >> 8));
    }
    WireWriter &u32(uint32_t v)
    {
        if (msb_)
            return u16(uint16_t(v >> 16)).u16(uint16_t(v));
        return u16(uint16_t(v)).u16(uint16_t(v >> 16));
    }
    WireWriter &text(const std::string &s, bool pad = true)
    {
        out_.insert(out_.end(), s.begin(), s.end());
        while (pad && out_.size() % 4)
            out_.push_back(0);
        return *this;
    }
    Bytes take() { return std::move(out_); }

  private:
    bool msb_;
    Bytes out_;
};

// Reads integers in a chosen byte order; ok() turns false once a read runs
// past the end, and every later read gives 0.
class WireReader {
  public:
    WireReader(const Bytes &b, bool msbFirst, size_t off = 0) : b_(b), msb_(msbFirst), off_(off) {}
    uint8_t u8()
    {
        if (off_ + 1 > b_.size()) {
            ok_ = false;
            return 0;
        }
        return b_[off_++];
    }
    uint16_t u16()
    {
        uint16_t a = u8(), b = u8();
        return msb_ ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
    }
    uint32_t u32()
    {
        uint32_t a = u16(), b = u16();
        return msb_ ? (a << 16 | b) : (b << 16 | a);
    }
    // Skips n bytes that must all be zero.
    void pad(size_t n)
    {
        for (size_t i = 0; i < n; i++)
            if (u8() != 0)
                padZero_ = false;
    }
    std::string text(size_t n)
    {
        if (off_ + n > b_.size()) {
            ok_ = false;
            return {};
        }
        std::string s(b_.begin() + off_, b_.begin() + off_ + n);
        off_ += n;
        return s;
    }
    bool ok() const { return ok_; }
    bool padZero() const { return padZero_; }
    size_t offset() const { return off_; }

  private:
    const Bytes &b_;
    bool msb_;
    size_t off_;
    bool ok_ = true;
    bool padZero_ = true;
};

// The client's 12-byte prefix and its authorization name and data.
inline Bytes ClientPrefix(char byteOrder, uint16_t major = 11, uint16_t minor = 0,
                          const std::string &proto = "", const std::string &data = "")
{
    WireWriter w(byteOrder == 'B' || byteOrder == 'R');
    w.u8(uint8_t(byteOrder)).u8(0).u16(major).u16(minor);
    w.u16(uint16_t(proto.size())).u16(uint16_t(data.size())).u16(0);
    w.text(proto).text(data);
    return w.take();
}

struct VisualInfo {
    uint32_t id;
    uint8_t cls, bitsPerRGB;
    uint16_t entries;
    uint32_t red, green, blue;
    bool operator==(const VisualInfo &) const = default;
};
struct DepthInfo {
    uint8_t depth;
    std::vector<VisualInfo> visuals;
    bool operator==(const DepthInfo &) const = default;
};
struct RootInfo {
    uint32_t window, colormap, white, black, inputMask;
    uint16_t width, height, mmWidth, mmHeight, minMaps, maxMaps;
    uint32_t rootVisual;
    uint8_t backingStore, saveUnders, rootDepth;
    std::vector<DepthInfo> depths;
    bool operator==(const RootInfo &) const = default;
};
struct FormatInfo {
    uint8_t depth, bpp, pad;
    bool operator==(const FormatInfo &) const = default;
};

// Everything the server sent in answer to a connection request.
struct SetupAnswer {
    uint8_t success = 0;
    uint8_t lengthReason = 0;
    uint16_t major = 0, minor = 0, length = 0;
    std::string reason;  // refusals: the reason text (without padding)
    // Success only:
    uint32_t release = 0, ridBase = 0, ridMask = 0, motionBufferSize = 0;
    uint16_t maxRequestSize = 0;
    uint8_t imageByteOrder = 0, bitmapBitOrder = 0, scanlineUnit = 0, scanlinePad = 0;
    uint8_t minKeyCode = 0, maxKeyCode = 0;
    std::string vendor;
    std::vector<FormatInfo> formats;
    std::vector<RootInfo> roots;
    bool padZero = true;       // every padding byte was zero
    bool exactLength = false;  // the block ended where its length said
};

// Parses a complete answer (prefix and the length * 4 bytes after it).
inline std::optional<SetupAnswer> ParseSetupAnswer(const Bytes &b, bool msbFirst)
{
    SetupAnswer a;
    WireReader r(b, msbFirst);
    a.success = r.u8();
    a.lengthReason = r.u8();
    a.major = r.u16();
    a.minor = r.u16();
    a.length = r.u16();
    if (!r.ok() || b.size() != 8 + size_t(a.length) * 4)
        return std::nullopt;
    if (a.success != 1) {
        a.reason = r.text(a.lengthReason);
        r.pad(size_t(a.length) * 4 - a.lengthReason);
        a.padZero = r.padZero();
        a.exactLength = r.ok() && r.offset() == b.size();
        return r.ok() ? std::optional(a) : std::nullopt;
    }
    a.release = r.u32();
    a.ridBase = r.u32();
    a.ridMask = r.u32();
    a.motionBufferSize = r.u32();
    uint16_t vendorLen = r.u16();
    a.maxRequestSize = r.u16();
    uint8_t numRoots = r.u8();
    uint8_t numFormats = r.u8();
    a.imageByteOrder = r.u8();
    a.bitmapBitOrder = r.u8();
    a.scanlineUnit = r.u8();
    a.scanlinePad = r.u8();
    a.minKeyCode = r.u8();
    a.maxKeyCode = r.u8();
    r.pad(4);
    a.vendor = r.text(vendorLen);
    r.pad((4 - vendorLen % 4) % 4);
    for (int i = 0; i < numFormats; i++) {
        FormatInfo f;
        f.depth = r.u8();
        f.bpp = r.u8();
        f.pad = r.u8();
        r.pad(5);
        a.formats.push_back(f);
    }
    for (int i = 0; i < numRoots && r.ok(); i++) {
        RootInfo root;
        root.window = r.u32();
        root.colormap = r.u32();
        root.white = r.u32();
        root.black = r.u32();
        root.inputMask = r.u32();
        root.width = r.u16();
        root.height = r.u16();
        root.mmWidth = r.u16();
        root.mmHeight = r.u16();
        root.minMaps = r.u16();
        root.maxMaps = r.u16();
        root.rootVisual = r.u32();
        root.backingStore = r.u8();
        root.saveUnders = r.u8();
        root.rootDepth = r.u8();
        uint8_t nDepths = r.u8();
        for (int d = 0; d < nDepths && r.ok(); d++) {
            DepthInfo depth;
            depth.depth = r.u8();
            r.pad(1);
            uint16_t nVisuals = r.u16();
            r.pad(4);
            for (int v = 0; v < nVisuals && r.ok(); v++) {
                VisualInfo vis;
                vis.id = r.u32();
                vis.cls = r.u8();
                vis.bitsPerRGB = r.u8();
                vis.entries = r.u16();
                vis.red = r.u32();
                vis.green = r.u32();
                vis.blue = r.u32();
                r.pad(4);
                depth.visuals.push_back(vis);
            }
            root.depths.push_back(depth);
        }
        a.roots.push_back(root);
    }
    if (!r.ok())
        return std::nullopt;
    a.padZero = r.padZero();
    a.exactLength = r.offset() == b.size();
    return a;
}

// A client on a raw Unix socket. Every wait is bounded, so a server that
// stops answering fails the test instead of hanging it.
class RawClient {
  public:
    explicit RawClient(int display) { fd_ = tarn::test::connectDisplay(display); }
    ~RawClient() { closeNow(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(const Bytes &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads exactly n bytes; false when the connection ends or nothing
    // arrives for timeoutMs.
    bool read(size_t n, Bytes &out, int timeoutMs = 20000)
    {
        size_t start = out.size();
        out.resize(start + n);
        size_t got = 0;
        while (got < n) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) {
                out.resize(start + got);
                return false;
            }
            ssize_t r = recv(fd_, out.data() + start + got, n - got, 0);
            if (r <= 0) {
                out.resize(start + got);
                return false;
            }
            got += size_t(r);
        }
        return true;
    }

    // Whether the server closes the connection, collecting what it sent
    // before that into *rest.
    bool closedByServer(Bytes *rest = nullptr, int timeoutMs = 20000)
    {
        uint8_t buf[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return false;
            ssize_t r = recv(fd_, buf, sizeof(buf), 0);
            if (r == 0)
                return true;
            if (r < 0)
                return errno == ECONNRESET;
            if (rest)
                rest->insert(rest->end(), buf, buf + r);
        }
    }

    // Reads a whole set-up answer: the 8-byte prefix and what it announces.
    std::optional<Bytes> readSetupAnswer(bool msbFirst)
    {
        Bytes b;
        if (!read(8, b))
            return std::nullopt;
        WireReader r(b, msbFirst, 6);
        uint16_t length = r.u16();
        if (!read(size_t(length) * 4, b))
            return std::nullopt;
        return b;
    }

    // Sends a prefix (with an authorization, when given) and parses the answer.
    std::optional<SetupAnswer> setUp(char byteOrder, uint16_t major = 11, uint16_t minor = 0,
                                     const std::string &proto = "", const std::string &data = "")
    {
        if (!send(ClientPrefix(byteOrder, major, minor, proto, data)))
            return std::nullopt;
        bool msb = byteOrder == 'B' || byteOrder == 'R';
        auto b = readSetupAnswer(msb);
        if (!b)
            return std::nullopt;
        return ParseSetupAnswer(*b, msb);
    }

    void closeNow()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace tarn::test
