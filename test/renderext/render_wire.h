// Raw-socket fixture for RENDER: a server, a connection in the byte order
// of the test parameter, RENDER's opcode and error base, and helpers that
// build its requests.
#pragma once

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/extensions/render.h>

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "xwire_fixture.h"

namespace tarn::test {

class RenderWireFixture : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(ServerArgs()));
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        const std::string name = "RENDER";
        uint16_t seq = w_.request(98).u16((uint16_t)name.size()).u16(0).text(name).send();
        auto p = w_.answer(seq);
        ASSERT_TRUE(p && p->isReply() && p->u8(8));
        op_ = p->u8(9);
        errBase_ = p->u8(11);
    }
    virtual std::vector<std::string> ServerArgs() { return {}; }

    bool Swapped() const { return w_.msb() != (std::endian::native == std::endian::big); }

    // QueryVersion's reply as (major, minor), or (-1, error code).
    std::pair<int64_t, int64_t> QueryVersion(uint32_t major, uint32_t minor)
    {
        uint16_t seq = w_.request(op_, 0).u32(major).u32(minor).send();
        auto p = w_.answer(seq);
        if (!p)
            return {-2, -2};
        if (p->isError())
            return {-1, p->errorCode()};
        return {p->u32(8), p->u32(12)};
    }

    // Formats found in QueryPictFormats' reply.
    struct FormatIds {
        uint32_t argb32 = 0, rgb24 = 0, a8 = 0, a1 = 0;
    };
    FormatIds FindFormats()
    {
        FormatIds ids;
        uint16_t seq = w_.request(op_, 1).send();
        auto p = w_.answer(seq);
        if (!p || !p->isReply())
            return ids;
        for (uint32_t i = 0; i < p->u32(8); i++) {
            const size_t o = 32 + 28 * i;
            if (p->u8(o + 4) != PictTypeDirect)
                continue;
            const uint8_t depth = p->u8(o + 5);
            const uint16_t red = p->u16(o + 8), redMask = p->u16(o + 10);
            const uint16_t alpha = p->u16(o + 20), alphaMask = p->u16(o + 22);
            if (depth == 32 && red == 16 && redMask == 0xff && alpha == 24 && alphaMask == 0xff)
                ids.argb32 = p->u32(o);
            if (depth == 24 && red == 16 && redMask == 0xff && alphaMask == 0)
                ids.rgb24 = p->u32(o);
            if (depth == 8 && redMask == 0 && alphaMask == 0xff)
                ids.a8 = p->u32(o);
            if (depth == 1 && redMask == 0 && alphaMask == 1)
                ids.a1 = p->u32(o);
        }
        return ids;
    }

    uint32_t CreatePixmap(uint8_t depth, uint16_t width, uint16_t height)
    {
        uint32_t id = w_.newId();
        w_.request(53, depth).u32(id).u32(w_.root()).u16(width).u16(height).send();
        return id;
    }

    // CreatePicture's sequence number; values follow the mask's bits.
    uint16_t CreatePicture(uint32_t pid, uint32_t drawable, uint32_t format, uint32_t mask = 0,
                           std::vector<uint32_t> values = {})
    {
        auto r = w_.request(op_, 4).u32(pid).u32(drawable).u32(format).u32(mask);
        for (uint32_t v : values)
            r.u32(v);
        return r.send();
    }

    // A new picture of a new pixmap, its pixels cleared to 0.
    uint32_t PixmapPicture(uint8_t depth, uint32_t format, uint16_t width, uint16_t height,
                           uint32_t *pixmap = nullptr)
    {
        uint32_t pix = CreatePixmap(depth, width, height);
        uint32_t pid = w_.newId();
        CreatePicture(pid, pix, format);
        FillRect(PictOpSrc, pid, {0, 0, 0, 0}, 0, 0, width, height);
        if (pixmap)
            *pixmap = pix;
        return pid;
    }

    struct Color {
        uint16_t red, green, blue, alpha;
    };
    uint16_t FillRect(uint8_t op, uint32_t dst, Color c, int16_t x, int16_t y, uint16_t width,
                      uint16_t height)
    {
        return w_.request(op_, 26)
            .u8(op)
            .pad(3)
            .u32(dst)
            .u16(c.red)
            .u16(c.green)
            .u16(c.blue)
            .u16(c.alpha)
            .u16((uint16_t)x)
            .u16((uint16_t)y)
            .u16(width)
            .u16(height)
            .send();
    }

    uint16_t SolidFill(uint32_t pid, Color c)
    {
        return w_.request(op_, 33).u32(pid).u16(c.red).u16(c.green).u16(c.blue).u16(c.alpha).send();
    }

    uint16_t Composite(uint8_t op, uint32_t src, uint32_t mask, uint32_t dst, int16_t xSrc,
                       int16_t ySrc, int16_t xMask, int16_t yMask, int16_t xDst, int16_t yDst,
                       uint16_t width, uint16_t height)
    {
        return w_.request(op_, 8)
            .u8(op)
            .pad(3)
            .u32(src)
            .u32(mask)
            .u32(dst)
            .u16((uint16_t)xSrc)
            .u16((uint16_t)ySrc)
            .u16((uint16_t)xMask)
            .u16((uint16_t)yMask)
            .u16((uint16_t)xDst)
            .u16((uint16_t)yDst)
            .u16(width)
            .u16(height)
            .send();
    }

    // The 32-bit pixels of a rectangle of a depth-24 or depth-32 drawable,
    // by core GetImage (which sends them in the server's image byte order),
    // row after row.
    std::vector<uint32_t> Pixels(uint32_t drawable, int16_t x, int16_t y, uint16_t width,
                                 uint16_t height)
    {
        uint16_t seq = w_.request(73, 2)
                           .u32(drawable)
                           .u16((uint16_t)x)
                           .u16((uint16_t)y)
                           .u16(width)
                           .u16(height)
                           .u32(0xffffffff)
                           .send();
        auto p = w_.answer(seq);
        std::vector<uint32_t> px;
        if (!p || !p->isReply())
            return px;
        // Image data comes in the server's image byte order.
        const XPacket image{p->bytes,
                            w_.setupBlock().size() > 22 && w_.setupBlock()[22] == MSBFirst};
        for (size_t i = 0; i < (size_t)width * height; i++)
            px.push_back(image.u32(32 + 4 * i));
        return px;
    }
    uint32_t Pixel(uint32_t drawable, int16_t x, int16_t y)
    {
        auto px = Pixels(drawable, x, y, 1, 1);
        return px.empty() ? 0xdeadbeef : px[0];
    }

    uint8_t op_ = 0;
    uint8_t errBase_ = 0;
};

}  // namespace tarn::test
