// The fuzzer's client connections: raw sockets that do the set-up by hand in
// either byte order, never block (output waits in a buffer while the server
// does not read, and input is read and dropped as it comes), and can make a
// GetInputFocus round trip with a bound on the wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::fuzz {

// Byte-order aware building of wire data.
struct Wire {
    bool msb = false;
    void put8(std::vector<uint8_t> &b, uint32_t v) const { b.push_back((uint8_t)v); }
    void put16(std::vector<uint8_t> &b, uint32_t v) const
    {
        if (msb) {
            b.push_back((uint8_t)(v >> 8));
            b.push_back((uint8_t)v);
        } else {
            b.push_back((uint8_t)v);
            b.push_back((uint8_t)(v >> 8));
        }
    }
    void put32(std::vector<uint8_t> &b, uint32_t v) const
    {
        if (msb) {
            put16(b, v >> 16);
            put16(b, v & 0xffff);
        } else {
            put16(b, v & 0xffff);
            put16(b, v >> 16);
        }
    }
    void set16(std::vector<uint8_t> &b, size_t o, uint32_t v) const
    {
        b[o] = msb ? (uint8_t)(v >> 8) : (uint8_t)v;
        b[o + 1] = msb ? (uint8_t)v : (uint8_t)(v >> 8);
    }
    void set32(std::vector<uint8_t> &b, size_t o, uint32_t v) const
    {
        set16(b, o, msb ? v >> 16 : v & 0xffff);
        set16(b, o + 2, msb ? v & 0xffff : v >> 16);
    }
    uint32_t get16(const uint8_t *p) const { return msb ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8); }
    uint32_t get32(const uint8_t *p) const
    {
        return msb ? get16(p) << 16 | get16(p + 2) : get16(p) | get16(p + 2) << 16;
    }
};

struct VisualInfo {
    uint32_t id = 0;
    uint8_t depth = 0;
    uint8_t cls = 0;
};

struct ScreenInfo {
    uint32_t root = 0;
    uint32_t colormap = 0;
    uint32_t visual = 0;
    uint8_t depth = 0;
    uint16_t width = 0, height = 0;
    std::vector<VisualInfo> visuals;  // every depth's visuals
};

class RawClient {
  public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // Connects to display and does the set-up in order ('l' or 'B');
    // false when the server refused it or did not answer within timeoutMs.
    // The clients in others are read meanwhile (a server stuck writing to
    // them would not answer).
    bool open(int display, char order, int timeoutMs, std::vector<RawClient *> others = {});
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Bytes the server has sent on this connection so far.
    uint64_t received() const { return received_; }

    // Queues bytes and writes what the socket takes; counts requests sent.
    void send(const std::vector<uint8_t> &bytes, unsigned requests);
    // Reads whatever the server sent and writes queued output. False when
    // the server closed the connection.
    bool pump();
    // Sends GetInputFocus and waits (pumping every client in all) for its
    // reply; false after timeoutMs or when the connection closed.
    bool roundTrip(int timeoutMs, std::vector<RawClient *> all);
    // The same in two steps, for waiting on several clients at once:
    // sends GetInputFocus, then reports (after reading) whether it came back.
    void beginRoundTrip();
    bool roundTripDone();
    // Set when open() failed because the server answered with a refusal.
    bool refused() const { return refused_; }
    size_t pending() const { return out_.size() - outDone_; }

    char order() const { return wire_.msb ? 'B' : 'l'; }
    const Wire &wire() const { return wire_; }
    uint32_t ridBase() const { return ridBase_; }
    uint32_t ridMask() const { return ridMask_; }
    uint32_t maxRequestWords() const { return maxRequest_; }
    const std::vector<ScreenInfo> &screens() const { return screens_; }
    const std::vector<uint8_t> &pixmapDepths() const { return pixmapDepths_; }
    // Sequence number of the last request sent.
    uint16_t lastSequence() const { return sent_; }
    // Whether the round trip begun last has come back (or none is pending).
    bool roundTripPending() const { return waitFor_ >= 0; }
    // Whether the round trip begun last is still unanswered.
    bool awaiting() const { return fd_ >= 0 && waitFor_ >= 0 && !gotReply_ && !gotError_; }
    bool bigRequests = false;

    // Sends a request and waits for its reply (body after the 32-byte
    // header included); empty on an error, a close or a timeout.
    std::vector<uint8_t> request(const std::vector<uint8_t> &bytes, int timeoutMs);

  private:
    bool parseSetup(const std::vector<uint8_t> &rest);
    // Takes complete packets off the input; notes replies by sequence.
    void scan();

    int fd_ = -1;
    bool refused_ = false;
    Wire wire_;
    uint32_t ridBase_ = 0, ridMask_ = 0, maxRequest_ = 0;
    std::vector<ScreenInfo> screens_;
    std::vector<uint8_t> pixmapDepths_;
    std::vector<uint8_t> out_;
    size_t outDone_ = 0;
    std::vector<uint8_t> in_;
    uint64_t received_ = 0;
    uint16_t sent_ = 0;      // sequence number of the last request sent
    int waitFor_ = -1;       // sequence whose reply is awaited
    bool gotReply_ = false;  // it came
    bool gotError_ = false;  // an error came for it instead
    std::vector<uint8_t> reply_;
};

// Hex text of bytes, and back (false on a malformed string).
std::string toHex(const std::vector<uint8_t> &b);
bool fromHex(const std::string &s, std::vector<uint8_t> &out);

}  // namespace tarn::fuzz
