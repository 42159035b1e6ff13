// What the raw keyboard-extension test clients share: finding the
// extension, laying its requests out in either byte order and matching the
// reply or error of the request just sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "../Xext/wire_ext.h"

namespace tarn::test {

class XkbWireBase : public ExtWire {
  public:
    XkbWireBase(int display, bool msbFirst) : ExtWire(display, msbFirst)
    {
        if (!ok())
            return;
        Bytes req = writer().u8(98).u8(0).u16(5).u16(9).u16(0).text("XKEYBOARD").take();
        if (!send(req))
            return;
        auto p = read();
        if (p && p->type == 1 && p->bytes[8]) {
            major = p->bytes[9];
            eventBase = p->bytes[10];
            errorBase = p->bytes[11];
        }
    }

    uint8_t major = 0, eventBase = 0, errorBase = 0;

    // Sends an extension request: the body is everything after the 4-byte
    // header, padded here to 4 bytes; lengthAdjust changes the length field
    // only.
    bool request(uint8_t minor, const std::function<void(WireWriter &)> &body, int lengthAdjust = 0)
    {
        WireWriter w = writer();
        body(w);
        Bytes b = w.take();
        while (b.size() % 4)
            b.push_back(0);
        Bytes req =
            writer().u8(major).u8(minor).u16(uint16_t(1 + b.size() / 4 + lengthAdjust)).take();
        req.insert(req.end(), b.begin(), b.end());
        return send(req);
    }

  protected:
    // The reply or error of the last request; events on the way go to
    // `events` when it is given, else are skipped.
    std::optional<Packet> answerKeeping(std::deque<Packet> *events)
    {
        for (;;) {
            auto p = read();
            if (!p)
                return std::nullopt;
            if ((p->type == 0 || p->type == 1) && p->sequence == sequence())
                return p;
            if (events && p->type != 0 && p->type != 1)
                events->push_back(*p);
        }
    }

    // True when the last request got no error (checked by a round trip);
    // events on the way are treated as in answerKeeping.
    bool noErrorKeeping(std::deque<Packet> *events)
    {
        uint16_t mine = sequence();
        if (!send(writer().u8(43).u8(0).u16(1).take()))
            return false;
        for (;;) {
            auto p = read();
            if (!p)
                return false;
            if (p->type == 0 && p->sequence == mine)
                return false;
            if (p->type == 1 && p->sequence == sequence())
                return true;
            if (events && p->type != 0 && p->type != 1)
                events->push_back(*p);
        }
    }
};

}  // namespace tarn::test
