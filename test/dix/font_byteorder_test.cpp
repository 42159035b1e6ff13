// Font, text and cursor requests from clients of both byte orders: each
// step decoded by an LSB-first and an MSB-first raw client against its own
// server must read the same (QueryFont with properties and char infos,
// QueryTextExtents, ListFonts, the ListFontsWithInfo series, Get/SetFontPath
// with its error value, glyph cursors and their character fields, and
// PolyText whose font ids inside the items are always most significant
// byte first).
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>

#include <sstream>
#include <string>
#include <vector>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XPacket;
using tarn::test::XWire;

using Transcript = std::vector<std::string>;

std::string CharInfo(const XPacket &p, size_t off)
{
    std::ostringstream s;
    s << (int16_t)p.u16(off) << ',' << (int16_t)p.u16(off + 2) << ',' << (int16_t)p.u16(off + 4)
      << ',' << (int16_t)p.u16(off + 6) << ',' << (int16_t)p.u16(off + 8) << ',' << p.u16(off + 10);
    return s.str();
}

// The fixed part of a QueryFont or ListFontsWithInfo reply, and what follows.
std::string FontInfo(const XPacket &p, bool charInfos)
{
    std::ostringstream s;
    s << "min " << CharInfo(p, 8) << " max " << CharInfo(p, 24) << " cols " << p.u16(40) << '-'
      << p.u16(42) << " default " << p.u16(44) << " props " << p.u16(46) << " dir " << (int)p.u8(48)
      << " rows " << (int)p.u8(49) << '-' << (int)p.u8(50) << " all " << (int)p.u8(51) << " asc "
      << (int16_t)p.u16(52) << " desc " << (int16_t)p.u16(54);
    size_t nprops = p.u16(46);
    for (size_t i = 0; i < nprops; i++)
        s << " p" << p.u32(60 + 8 * i) << '=' << p.u32(64 + 8 * i);
    if (charInfos) {
        uint32_t n = p.u32(56);
        s << " infos " << n;
        for (uint32_t i = 0; i < n; i += 37)
            s << ' ' << CharInfo(p, 60 + 8 * nprops + 12 * i);
    } else {
        s << " hint " << p.u32(56);
    }
    return s.str();
}

Transcript RunFontSteps(char order)
{
    SCOPED_TRACE(std::string("byte order ") + order);
    Transcript t;
    TarnServer server;
    EXPECT_TRUE(server.startWithDisplayfd({"-screen", "0", "64x32x16"}));
    XWire c;
    EXPECT_TRUE(c.open(server.display(), order));

    uint32_t fid = c.newId();
    std::string fixed = "fixed";
    uint16_t seq =
        c.request(X_OpenFont).u32(fid).u16((uint16_t)fixed.size()).pad(2).text(fixed).send();
    t.push_back("open " + std::to_string(c.errorOf(seq)));

    seq = c.request(X_QueryFont).u32(fid).send();
    auto q = c.answer(seq);
    EXPECT_TRUE(q && q->isReply());
    if (q) {
        EXPECT_EQ(q->bytes.size(), 32 + 4 * (size_t)q->u32(4));
        t.push_back(FontInfo(*q, true));
    }

    // "Hi" as two-byte characters with the odd-length flag: only "H" counts.
    seq = c.request(X_QueryTextExtents, 1).u32(fid).u8(0).u8('H').u8(0).u8('i').send();
    auto e = c.answer(seq);
    if (e)
        t.push_back("extents " + std::to_string(e->u8(1)) + ' ' +
                    std::to_string((int16_t)e->u16(8)) + ' ' + std::to_string((int16_t)e->u16(10)) +
                    ' ' + std::to_string((int32_t)e->u32(16)) + ' ' +
                    std::to_string((int32_t)e->u32(24)));

    std::string pattern = "*-fixed-medium-r-normal--13-*";
    seq = c.request(X_ListFonts).u16(50).u16((uint16_t)pattern.size()).text(pattern).send();
    auto l = c.answer(seq);
    if (l) {
        std::string line = "list " + std::to_string(l->u16(8));
        std::vector<uint8_t> d = l->data();
        for (size_t off = 0; off < d.size() && d[off];) {
            line += ' ' + std::string(d.begin() + off + 1, d.begin() + off + 1 + d[off]);
            off += 1 + d[off];
        }
        t.push_back(line);
    }

    seq = c.request(X_ListFontsWithInfo).u16(3).u16((uint16_t)pattern.size()).text(pattern).send();
    for (int i = 0; i < 10; i++) {
        auto r = c.answer(seq);
        if (!r)
            break;
        if (r->u8(1) == 0) {
            t.push_back("info end " + std::to_string(r->u32(4)));
            break;
        }
        std::vector<uint8_t> d = r->data();
        size_t nameAt = 28 + 8 * (size_t)r->u16(46);
        t.push_back("info " + FontInfo(*r, false) + " name " +
                    std::string(d.begin() + nameAt, d.begin() + nameAt + r->u8(1)));
    }

    seq = c.request(X_GetFontPath).send();
    auto fp = c.answer(seq);
    if (fp)
        t.push_back("path " + std::to_string(fp->u16(8)));
    std::string bad = "/nonexistent";
    seq = c.request(X_SetFontPath)
              .u16(2)
              .pad(2)
              .u8(9)
              .text("built-ins")
              .u8((uint8_t)bad.size())
              .text(bad)
              .send();
    uint32_t value = 0;
    int err = c.errorOf(seq, &value);
    t.push_back("setpath " + std::to_string(err) + ' ' + std::to_string(value));

    uint32_t cursorFont = c.newId();
    std::string cursor = "cursor";
    c.request(X_OpenFont).u32(cursorFont).u16((uint16_t)cursor.size()).pad(2).text(cursor).send();
    uint32_t cid = c.newId();
    seq = c.request(X_CreateGlyphCursor)
              .u32(cid)
              .u32(cursorFont)
              .u32(cursorFont)
              .u16(0x300)
              .u16(1)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0xffff)
              .u16(0xffff)
              .u16(0xffff)
              .send();
    err = c.errorOf(seq, &value);
    t.push_back("glyph cursor " + std::to_string(err) + ' ' + std::to_string(value));
    seq = c.request(X_CreateGlyphCursor)
              .u32(cid)
              .u32(cursorFont)
              .u32(cursorFont)
              .u16(68)
              .u16(69)
              .u16(1)
              .u16(2)
              .u16(3)
              .u16(4)
              .u16(5)
              .u16(6)
              .send();
    t.push_back("glyph cursor " + std::to_string(c.errorOf(seq)));
    seq = c.request(X_RecolorCursor).u32(cid).u16(9).u16(8).u16(7).u16(6).u16(5).u16(4).send();
    t.push_back("recolor " + std::to_string(c.errorOf(seq)));

    // PolyText8 on a pixmap: a font change to an id that names no font,
    // its bytes most significant first in either order.
    uint32_t pix = c.newId(), gc = c.newId();
    c.request(X_CreatePixmap, 16).u32(pix).u32(c.root()).u16(32).u16(16).send();
    c.request(X_CreateGC).u32(gc).u32(pix).u32(GCFont).u32(fid).send();
    uint32_t missing = fid + 99;
    seq = c.request(X_PolyText8)
              .u32(pix)
              .u32(gc)
              .u16(2)
              .u16(12)
              .u8(2)
              .u8(0)
              .text("ok")
              .u8(255)
              .u8((uint8_t)(missing >> 24))
              .u8((uint8_t)(missing >> 16))
              .u8((uint8_t)(missing >> 8))
              .u8((uint8_t)missing)
              .send();
    err = c.errorOf(seq, &value);
    t.push_back("polytext " + std::to_string(err) + ' ' + std::to_string(value));
    seq = c.request(X_PolyText8)
              .u32(pix)
              .u32(gc)
              .u16(2)
              .u16(12)
              .u8(255)
              .u8((uint8_t)(fid >> 24))
              .u8((uint8_t)(fid >> 16))
              .u8((uint8_t)(fid >> 8))
              .u8((uint8_t)fid)
              .u8(2)
              .u8(0)
              .text("ok")
              .send();
    t.push_back("polytext " + std::to_string(c.errorOf(seq)));
    return t;
}

TEST(FontByteOrderTest, BothOrdersReadTheSame)
{
    Transcript lsb = RunFontSteps('l');
    Transcript msb = RunFontSteps('B');
    ASSERT_GE(lsb.size(), 12u);
    ASSERT_EQ(lsb.size(), msb.size());
    for (size_t i = 0; i < lsb.size(); i++)
        EXPECT_EQ(lsb[i], msb[i]) << "step " << i;
    // What the steps must say in either order.
    EXPECT_EQ(lsb[0], "open 0");
    EXPECT_NE(lsb[1].find("props 23"), std::string::npos) << lsb[1];
    EXPECT_EQ(lsb[2], "extents 0 11 2 6 5");  // one 6-pixel cell
    EXPECT_NE(lsb[3].find("-misc-fixed-medium-r-normal--13-"), std::string::npos) << lsb[3];
    bool ended = false;
    for (const std::string &s : lsb)
        ended |= s == "info end 7";
    EXPECT_TRUE(ended);
    auto has = [&](const std::string &s) {
        for (const std::string &x : lsb)
            if (x == s)
                return true;
        return false;
    };
    EXPECT_TRUE(has("setpath 2 1"));         // BadValue at element 1
    EXPECT_TRUE(has("glyph cursor 2 768"));  // BadValue naming character 0x300
    EXPECT_TRUE(has("glyph cursor 0"));
    EXPECT_TRUE(has("recolor 0"));
    EXPECT_TRUE(has("polytext 7 0"));  // BadFont
    EXPECT_TRUE(has("polytext 0"));
}

}  // namespace
