// A raw keyboard-extension client for the compatibility-map, indicator,
// names, geometry and keymap-by-name tests: it finds the extension, says
// UseExtension, lays requests out in either byte order and returns the
// reply or error of the request just sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../Xext/wire_ext.h"

namespace tarn::test {

class XkbRaw : public ExtWire {
  public:
    XkbRaw(int display, bool msbFirst) : ExtWire(display, msbFirst)
    {
        if (!ok())
            return;
        Bytes req = writer().u8(98).u8(0).u16(5).u16(9).u16(0).text("XKEYBOARD").take();
        if (!send(req))
            return;
        auto p = read();
        if (!p || p->type != 1 || !p->bytes[8])
            return;
        major = p->bytes[9];
        errorBase = p->bytes[11];
        request(0, [](WireWriter &w) { w.u16(1).u16(0); });
        auto use = answer();
        ready = use && use->type == 1 && use->code == 1;
    }

    uint8_t major = 0, errorBase = 0;
    bool ready = false;

    // Sends request minor with the body after the 4-byte header (padded to
    // 4 bytes); lengthAdjust changes the length field only.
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

    // The reply or error of the last request (events are skipped).
    std::optional<Packet> answer()
    {
        for (;;) {
            auto p = read();
            if (!p)
                return std::nullopt;
            if ((p->type == 0 || p->type == 1) && p->sequence == sequence())
                return p;
        }
    }

    // The answer of one request.
    std::optional<Packet> call(uint8_t minor, const std::function<void(WireWriter &)> &body)
    {
        if (!request(minor, body))
            return std::nullopt;
        return answer();
    }

    // True when the request just sent got no error (a round trip follows).
    bool noErrorAfter()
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
        }
    }

    WireReader readerAt(const Packet &p, size_t off) const
    {
        return WireReader(p.bytes, msb(), off);
    }
};

}  // namespace tarn::test
