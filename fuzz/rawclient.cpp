// The fuzzer's raw client connections (see rawclient.h).
#include "rawclient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "rawsock.h"

namespace tarn::fuzz {

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return d > 0 ? (int)d : 0;
}

}  // namespace

RawClient::~RawClient() { close(); }

void RawClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
    outDone_ = 0;
    in_.clear();
    waitFor_ = -1;
}

bool RawClient::open(int display, char order, int timeoutMs, std::vector<RawClient *> others)
{
    close();
    refused_ = false;
    wire_.msb = order == 'B';
    bigRequests = false;
    sent_ = 0;
    fd_ = test::connectDisplay(display);
    if (fd_ < 0)
        return false;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    std::vector<uint8_t> setup = {(uint8_t)order, 0};
    wire_.put16(setup, 11);
    wire_.put16(setup, 0);
    wire_.put16(setup, 0);
    wire_.put16(setup, 0);
    wire_.put16(setup, 0);
    out_ = setup;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        for (RawClient *c : others)
            if (c != this)
                c->pump();
        if (!pump())
            break;
        if (in_.size() >= 8) {
            size_t total = 8 + 4 * (size_t)wire_.get16(&in_[6]);
            if (in_[0] != 1) {
                refused_ = true;
                close();
                return false;
            }
            if (in_.size() >= total) {
                std::vector<uint8_t> rest(in_.begin() + 8, in_.begin() + total);
                in_.erase(in_.begin(), in_.begin() + total);
                if (!parseSetup(rest)) {
                    close();
                    return false;
                }
                return true;
            }
        }
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, std::min(msLeft(deadline), others.empty() ? 50 : 5));
    }
    close();
    return false;
}

bool RawClient::parseSetup(const std::vector<uint8_t> &r)
{
    if (r.size() < 32)
        return false;
    ridBase_ = wire_.get32(&r[4]);
    ridMask_ = wire_.get32(&r[8]);
    size_t vendorLen = wire_.get16(&r[16]);
    maxRequest_ = wire_.get16(&r[18]);
    unsigned nscreens = r[20], nformats = r[21];
    size_t o = 32 + ((vendorLen + 3) & ~size_t(3));
    pixmapDepths_.clear();
    for (unsigned f = 0; f < nformats && o + 8 <= r.size(); f++, o += 8)
        pixmapDepths_.push_back(r[o]);
    screens_.clear();
    for (unsigned s = 0; s < nscreens; s++) {
        if (o + 40 > r.size())
            return false;
        ScreenInfo si;
        si.root = wire_.get32(&r[o]);
        si.colormap = wire_.get32(&r[o + 4]);
        si.width = (uint16_t)wire_.get16(&r[o + 20]);
        si.height = (uint16_t)wire_.get16(&r[o + 22]);
        si.visual = wire_.get32(&r[o + 32]);
        si.depth = r[o + 38];
        unsigned ndepths = r[o + 39];
        o += 40;
        for (unsigned d = 0; d < ndepths; d++) {
            if (o + 8 > r.size())
                return false;
            uint8_t depth = r[o];
            size_t nvis = wire_.get16(&r[o + 2]);
            o += 8;
            if (o + 24 * nvis > r.size())
                return false;
            for (size_t v = 0; v < nvis; v++, o += 24)
                si.visuals.push_back({wire_.get32(&r[o]), depth, r[o + 4]});
        }
        screens_.push_back(si);
    }
    return !screens_.empty();
}

void RawClient::send(const std::vector<uint8_t> &bytes, unsigned requests)
{
    if (fd_ < 0)
        return;
    if (outDone_ > 0 && outDone_ == out_.size()) {
        out_.clear();
        outDone_ = 0;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    sent_ = (uint16_t)(sent_ + requests);
    pump();
}

bool RawClient::pump()
{
    if (fd_ < 0)
        return false;
    while (outDone_ < out_.size()) {
        ssize_t n = ::send(fd_, out_.data() + outDone_, out_.size() - outDone_, MSG_NOSIGNAL);
        if (n > 0) {
            outDone_ += (size_t)n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        close();
        return false;
    }
    if (outDone_ == out_.size()) {
        out_.clear();
        outDone_ = 0;
    } else if (outDone_ > (1u << 20)) {
        out_.erase(out_.begin(), out_.begin() + (ptrdiff_t)outDone_);
        outDone_ = 0;
    }
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            received_ += (uint64_t)n;
            in_.insert(in_.end(), buf, buf + n);
            if (in_.size() > (1u << 16))
                scan();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        close();
        return false;
    }
    if (waitFor_ >= 0 && !in_.empty())
        scan();
    return true;
}

void RawClient::scan()
{
    size_t o = 0;
    while (in_.size() - o >= 32) {
        const uint8_t *p = &in_[o];
        size_t len = 32;
        if (p[0] == 1 || (p[0] & 0x7f) == 35)
            len += 4 * (size_t)wire_.get32(p + 4);
        if (in_.size() - o < len)
            break;
        if (waitFor_ >= 0 && wire_.get16(p + 2) == (uint32_t)waitFor_) {
            if (p[0] == 1) {
                gotReply_ = true;
                reply_.assign(p, p + len);
            } else if (p[0] == 0) {
                gotError_ = true;
            }
        }
        o += len;
    }
    in_.erase(in_.begin(), in_.begin() + (ptrdiff_t)o);
}

std::vector<uint8_t> RawClient::request(const std::vector<uint8_t> &bytes, int timeoutMs)
{
    if (fd_ < 0)
        return {};
    send(bytes, 1);
    waitFor_ = sent_;
    gotReply_ = gotError_ = false;
    reply_.clear();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!pump())
            return {};
        scan();
        if (gotReply_ || gotError_)
            break;
        int left = msLeft(deadline);
        if (left == 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, std::min(left, 20));
    }
    waitFor_ = -1;
    return gotReply_ ? reply_ : std::vector<uint8_t>{};
}

void RawClient::beginRoundTrip()
{
    if (fd_ < 0)
        return;
    std::vector<uint8_t> req;
    wire_.put8(req, 43);  // GetInputFocus
    wire_.put8(req, 0);
    wire_.put16(req, 1);
    send(req, 1);
    waitFor_ = sent_;
    gotReply_ = gotError_ = false;
}

bool RawClient::roundTripDone()
{
    if (fd_ < 0 || !pump())
        return false;
    scan();
    if (gotReply_ || gotError_) {
        waitFor_ = -1;
        return true;
    }
    return false;
}

bool RawClient::roundTrip(int timeoutMs, std::vector<RawClient *> all)
{
    if (fd_ < 0)
        return false;
    beginRoundTrip();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (RawClient *c : all)
            if (c != this)
                c->pump();
        if (!pump())
            return false;
        scan();
        if (gotReply_ || gotError_)
            break;
        int left = msLeft(deadline);
        if (left == 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, std::min(left, 10));
    }
    waitFor_ = -1;
    return gotReply_ || gotError_;
}

std::string toHex(const std::vector<uint8_t> &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 2);
    for (uint8_t c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

bool fromHex(const std::string &s, std::vector<uint8_t> &out)
{
    out.clear();
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    int hi = -1;
    for (char c : s) {
        if (c == ' ')
            continue;
        int v = val(c);
        if (v < 0)
            return false;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back((uint8_t)(hi << 4 | v));
            hi = -1;
        }
    }
    return hi < 0;
}

}  // namespace tarn::fuzz
