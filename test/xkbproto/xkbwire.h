// A raw keyboard-extension client for tests that need exact bytes: requests
// laid out in either byte order, replies and errors matched to the request
// just sent, the extension's events kept aside, and a decoder of GetMap
// replies that reads every field in the client's byte order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "xkbwire_base.h"

namespace tarn::test {

class XkbWire : public XkbWireBase {
  public:
    using XkbWireBase::XkbWireBase;

    std::deque<Packet> events;

    // The reply or error of the last request; events on the way are kept.
    std::optional<Packet> answer() { return answerKeeping(&events); }

    // True when the last request got no error (checked by a round trip).
    bool noError() { return noErrorKeeping(&events); }

    bool useExtension(uint16_t wantMajor = 1, uint16_t wantMinor = 0)
    {
        if (!request(0, [&](WireWriter &w) { w.u16(wantMajor).u16(wantMinor); }))
            return false;
        auto p = answer();
        return p && p->type == 1 && p->bytes[1];
    }

    // Reads events for up to timeoutMs into the queue.
    void drainEvents(int timeoutMs)
    {
        while (auto p = read(timeoutMs))
            if (p->type != 0 && p->type != 1)
                events.push_back(*p);
    }
};

// Expects an error of the given code with the given errorValue, for the
// last extension request with that minor opcode.
inline void ExpectXkbError(const std::optional<Packet> &p, const XkbWire &w, uint8_t code,
                           uint8_t minor, std::optional<uint32_t> value = std::nullopt)
{
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->type, 0) << "no error";
    EXPECT_EQ(p->code, code);
    EXPECT_EQ(w.u16At(*p, 8), minor);
    EXPECT_EQ(p->bytes[10], w.major);
    if (value) {
        EXPECT_EQ(w.u32At(*p, 4), *value) << std::hex << w.u32At(*p, 4);
    }
}

// A GetMap reply read field by field: `flat` holds every value of the
// header and data in wire order (so two replies can be compared whatever
// their byte order), the rest what the tests look at.
struct MapDump {
    bool ok = false;
    std::vector<uint32_t> flat;
    uint16_t present = 0;
    int minKC = 0, maxKC = 0;
    unsigned nTypes = 0;
    std::vector<unsigned> typeLevels;
    std::map<int, std::vector<uint32_t>> syms;  // key -> keysyms
    std::map<int, unsigned> actionCounts;
    std::map<int, uint8_t> modmap;
    std::map<int, uint8_t> explicitBits;
    std::map<int, uint16_t> vmodmap;
    std::vector<uint8_t> vmods;
};

inline MapDump DecodeGetMap(const Packet &p, bool msb)
{
    MapDump d;
    WireReader r(p.bytes, msb, 8);
    auto v8 = [&]() {
        uint32_t v = r.u8();
        d.flat.push_back(v);
        return v;
    };
    auto v16 = [&]() {
        uint32_t v = r.u16();
        d.flat.push_back(v);
        return v;
    };
    auto v32 = [&]() {
        uint32_t v = r.u32();
        d.flat.push_back(v);
        return v;
    };
    auto pad4 = [&](size_t start) {
        while ((r.offset() - start) % 4)
            r.u8();
    };
    r.u16();
    d.minKC = (int)v8();
    d.maxKC = (int)v8();
    d.present = (uint16_t)v16();
    unsigned firstType = v8(), nTypes = v8();
    v8();  // totalTypes
    unsigned firstSym = v8();
    v16();  // totalSyms
    unsigned nSyms = v8();
    unsigned firstAct = v8();
    v16();  // totalActs
    unsigned nActs = v8();
    v8();  // firstKeyBehavior
    v8();
    unsigned totalBehaviors = v8();
    v8();
    v8();
    unsigned totalExplicit = v8();
    v8();
    v8();
    unsigned totalModMap = v8();
    v8();
    v8();
    unsigned totalVModMap = v8();
    r.u8();
    unsigned virtualMods = v16();
    (void)firstType;
    d.nTypes = nTypes;
    for (unsigned t = 0; t < nTypes; t++) {
        v8();
        v8();
        v16();
        unsigned levels = v8(), entries = v8(), preserve = v8();
        r.u8();
        d.typeLevels.push_back(levels);
        for (unsigned e = 0; e < entries; e++) {
            v8();
            v8();
            v8();
            v8();
            v16();
            r.u16();
        }
        if (preserve)
            for (unsigned e = 0; e < entries; e++) {
                v8();
                v8();
                v16();
            }
    }
    for (unsigned k = 0; k < nSyms; k++) {
        for (int g = 0; g < 4; g++)
            v8();
        v8();
        v8();
        unsigned n = v16();
        auto &list = d.syms[(int)(firstSym + k)];
        for (unsigned s = 0; s < n; s++)
            list.push_back(v32());
    }
    if (nActs) {
        size_t start = r.offset();
        std::vector<unsigned> counts;
        for (unsigned k = 0; k < nActs; k++)
            counts.push_back(v8());
        pad4(start);
        for (unsigned k = 0; k < nActs; k++) {
            d.actionCounts[(int)(firstAct + k)] = counts[k];
            for (unsigned a = 0; a < counts[k] * 8; a++)
                v8();
        }
    }
    for (unsigned b = 0; b < totalBehaviors; b++) {
        v8();
        v8();
        v8();
        r.u8();
    }
    if (virtualMods) {
        size_t start = r.offset();
        for (int i = 0; i < 16; i++)
            if (virtualMods & (1u << i))
                d.vmods.push_back((uint8_t)v8());
        pad4(start);
    }
    {
        size_t start = r.offset();
        for (unsigned i = 0; i < totalExplicit; i++) {
            int key = (int)v8();
            d.explicitBits[key] = (uint8_t)v8();
        }
        pad4(start);
    }
    {
        size_t start = r.offset();
        for (unsigned i = 0; i < totalModMap; i++) {
            int key = (int)v8();
            d.modmap[key] = (uint8_t)v8();
        }
        pad4(start);
    }
    for (unsigned i = 0; i < totalVModMap; i++) {
        int key = (int)v8();
        r.u8();
        d.vmodmap[key] = (uint16_t)v16();
    }
    d.ok = r.ok() && r.offset() == p.bytes.size();
    return d;
}

// Asks for the whole map (every component) of the core keyboard.
inline std::optional<MapDump> GetFullMap(XkbWire &w, uint16_t device = 0x100)
{
    if (!w.request(8, [&](WireWriter &b) {
            b.u16(device).u16(0xff).u16(0);
            for (int i = 0; i < 8; i++)
                b.u8(0);
            b.u16(0);
            for (int i = 0; i < 6; i++)
                b.u8(0);
            b.u16(0);
        }))
        return std::nullopt;
    auto p = w.answer();
    if (!p || p->type != 1)
        return std::nullopt;
    return DecodeGetMap(*p, w.msb());
}

}  // namespace tarn::test
