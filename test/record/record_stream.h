// Reading a recorded stream in tests: the stream replies a recording
// client receives, split into their elements (requests from a client;
// events, errors and replies from the server), in the recording client's
// byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::test {

constexpr uint8_t kFromServer = 0, kFromClient = 1, kClientStarted = 2, kClientDied = 3,
                  kStartOfData = 4, kEndOfData = 5;

// One element of a stream reply.
struct RecordedElement {
    uint8_t category = 0;
    uint32_t idBase = 0;         // of the stream reply that carried it
    uint32_t time = 0;           // element header, when the context asks for it
    uint32_t sequence = 0;       // element header, when the context asks for it
    std::vector<uint8_t> bytes;  // the request, event, error or reply

    uint8_t type() const { return bytes.empty() ? 0xff : bytes[0]; }
};

// Byte-order aware reads of the stream's data.
struct StreamOrder {
    bool msb = false;
    uint16_t u16(const uint8_t *p) const
    {
        return msb ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t u32(const uint8_t *p) const
    {
        return msb ? uint32_t(u16(p)) << 16 | u16(p + 2) : uint32_t(u16(p + 2)) << 16 | u16(p);
    }
};

// Splits the data of one stream reply (after its 32-byte header). recorded
// is the byte order of the recorded client's data (requests come in the
// client's order; server data in the recording client's), headers that of
// the element headers. flags: the context's element-header flags. Returns
// false when the data does not split into whole elements.
inline bool SplitStreamData(uint8_t category, uint32_t idBase, uint8_t flags,
                            const std::vector<uint8_t> &data, StreamOrder dataOrder,
                            StreamOrder headerOrder, std::vector<RecordedElement> &out)
{
    size_t off = 0;
    if (category == kStartOfData || category == kEndOfData || category == kClientDied) {
        RecordedElement e;
        e.category = category;
        e.idBase = idBase;
        if (category == kClientDied && (flags & 4)) {
            if (data.size() < 4)
                return false;
            e.sequence = headerOrder.u32(data.data());
            off = 4;
        }
        out.push_back(e);
        return off == data.size();
    }
    while (off < data.size()) {
        RecordedElement e;
        e.category = category;
        e.idBase = idBase;
        if ((category == kFromClient && (flags & 2)) || (category == kFromServer && (flags & 1))) {
            if (off + 4 > data.size())
                return false;
            e.time = headerOrder.u32(&data[off]);
            off += 4;
        }
        if (category == kFromClient && (flags & 4)) {
            if (off + 4 > data.size())
                return false;
            e.sequence = headerOrder.u32(&data[off]);
            off += 4;
        }
        size_t len;
        if (category == kFromClient) {
            if (off + 4 > data.size())
                return false;
            len = size_t(dataOrder.u16(&data[off + 2])) * 4;
            if (len == 0) {
                if (off + 8 > data.size())
                    return false;
                len = size_t(dataOrder.u32(&data[off + 4])) * 4;
            }
        } else if (category == kClientStarted) {
            if (off + 8 > data.size())
                return false;
            len = 8 + size_t(dataOrder.u16(&data[off + 6])) * 4;
        } else {
            if (off + 32 > data.size())
                return false;
            len = 32;
            if (data[off] == 1 || (data[off] & 0x7f) == 35)
                len += size_t(dataOrder.u32(&data[off + 4])) * 4;
        }
        if (len < 4 || off + len > data.size())
            return false;
        e.bytes.assign(data.begin() + off, data.begin() + off + len);
        off += len;
        out.push_back(std::move(e));
    }
    return true;
}

}  // namespace tarn::test
