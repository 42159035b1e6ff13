// What XVideo's request files share: the reply builder that swaps for
// byte-swapped clients and pads, and the one-line request checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <X11/X.h>

#include "byteorder.h"
#include "dixstruct.h"
#include "os.h"
#include "xvdix.h"

namespace xv {

// A failed check ends the request: the status, with errorValue set.
inline int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// Builds one reply: a 32-byte header (type, a data byte, sequence number,
// length) and whatever follows, every 16- and 32-bit value written in the
// client's byte order. Send() fills in the length from the size.
class Reply {
  public:
    explicit Reply(ClientPtr client, uint8_t data = 0) : client_(client)
    {
        u8(X_Reply).u8(data).u16((uint16_t)client->sequence).u32(0);
    }
    Reply &u8(unsigned v)
    {
        b_.push_back((uint8_t)v);
        return *this;
    }
    Reply &u16(unsigned v)
    {
        uint16_t x = SwapIf16(client_->swapped, (uint16_t)v);
        return raw(&x, 2);
    }
    Reply &u32(uint32_t v)
    {
        uint32_t x = SwapIf32(client_->swapped, v);
        return raw(&x, 4);
    }
    Reply &raw(const void *p, size_t n)
    {
        auto *c = static_cast<const uint8_t *>(p);
        b_.insert(b_.end(), c, c + n);
        return *this;
    }
    Reply &zeros(size_t n)
    {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    // Zeros up to a multiple of 4.
    Reply &pad()
    {
        b_.resize((b_.size() + 3) & ~size_t(3), 0);
        return *this;
    }
    // Text of n bytes, padded to 4 bytes.
    Reply &text(const char *s, size_t n)
    {
        if (n)
            raw(s, n);
        return pad();
    }
    size_t size() const { return b_.size(); }
    // Completes the 32-byte header and writes the reply.
    void Send()
    {
        if (b_.size() < 32)
            b_.resize(32, 0);
        pad();
        uint32_t len = SwapIf32(client_->swapped, (uint32_t)((b_.size() - 32) / 4));
        memcpy(&b_[4], &len, 4);
        WriteToClient(client_, (int)b_.size(), b_.data());
    }

  private:
    ClientPtr client_;
    std::vector<uint8_t> b_;
};

// One 128-byte image format description.
inline void WriteImageFormat(Reply &r, const XvImageRec &im)
{
    r.u32((uint32_t)im.id).u8((unsigned)im.type).u8((unsigned)im.byte_order).u16(0);
    r.raw(im.guid, 16);
    r.u8((unsigned)im.bits_per_pixel).u8((unsigned)im.num_planes).u16(0);
    r.u8((unsigned)im.depth).u8(0).u16(0);
    r.u32(im.red_mask).u32(im.green_mask).u32(im.blue_mask);
    r.u8((unsigned)im.format).u8(0).u16(0);
    r.u32(im.y_sample_bits).u32(im.u_sample_bits).u32(im.v_sample_bits);
    r.u32(im.horz_y_period).u32(im.horz_u_period).u32(im.horz_v_period);
    r.u32(im.vert_y_period).u32(im.vert_u_period).u32(im.vert_v_period);
    r.raw(im.component_order, 32);
    r.u8((unsigned)im.scanline_order).u8(0).u16(0).u32(0).u32(0);
}

}  // namespace xv
