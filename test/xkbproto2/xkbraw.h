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

#include "../xkbproto/xkbwire_base.h"

namespace tarn::test {

class XkbRaw : public XkbWireBase {
  public:
    XkbRaw(int display, bool msbFirst) : XkbWireBase(display, msbFirst)
    {
        if (!major)
            return;
        request(0, [](WireWriter &w) { w.u16(1).u16(0); });
        auto use = answer();
        ready = use && use->type == 1 && use->code == 1;
    }

    bool ready = false;

    // The reply or error of the last request (events are skipped).
    std::optional<Packet> answer() { return answerKeeping(nullptr); }

    // The answer of one request.
    std::optional<Packet> call(uint8_t minor, const std::function<void(WireWriter &)> &body)
    {
        if (!request(minor, body))
            return std::nullopt;
        return answer();
    }

    // True when the request just sent got no error (a round trip follows).
    bool noErrorAfter() { return noErrorKeeping(nullptr); }

    WireReader readerAt(const Packet &p, size_t off) const
    {
        return WireReader(p.bytes, msb(), off);
    }
};

}  // namespace tarn::test
