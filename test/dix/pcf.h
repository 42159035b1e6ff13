// A small reader of compiled bitmap font files (.pcf and .pcf.gz) for the
// text tests: the glyph metrics, the glyph bitmaps and the encoding of each
// character, read straight from the file so that expected pixels do not
// come from the font code under test.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarn::test {

struct PcfGlyph {
    int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
    // rows × (rsb - lsb) pixels, row-major, true where the glyph has ink.
    std::vector<bool> ink;
    bool at(int col, int row) const { return ink[(size_t)row * (size_t)(rsb - lsb) + (size_t)col]; }
};

class PcfFont {
  public:
    // Null when the file cannot be read or is not a font.
    static std::optional<PcfFont> Load(const std::string &path)
    {
        gzFile f = gzopen(path.c_str(), "rb");
        if (!f)
            return std::nullopt;
        std::vector<uint8_t> data;
        uint8_t buf[65536];
        int n;
        while ((n = gzread(f, buf, sizeof(buf))) > 0)
            data.insert(data.end(), buf, buf + n);
        gzclose(f);
        PcfFont font;
        if (!font.Parse(data))
            return std::nullopt;
        return font;
    }

    // The glyph of an 8-bit character, or null when the font has none.
    const PcfGlyph *Glyph(unsigned ch) const
    {
        auto it = encoding_.find(ch);
        if (it == encoding_.end() || it->second >= glyphs_.size())
            return nullptr;
        return &glyphs_[it->second];
    }

  private:
    static constexpr uint32_t kMetrics = 1 << 2, kBitmaps = 1 << 3, kEncodings = 1 << 5;

    struct Reader {
        const std::vector<uint8_t> &d;
        size_t off;
        bool msb = false;
        bool ok = true;
        uint32_t u8()
        {
            if (off >= d.size()) {
                ok = false;
                return 0;
            }
            return d[off++];
        }
        uint32_t u16()
        {
            uint32_t a = u8(), b = u8();
            return msb ? (a << 8 | b) : (b << 8 | a);
        }
        uint32_t u32()
        {
            uint32_t a = u16(), b = u16();
            return msb ? (a << 16 | b) : (b << 16 | a);
        }
    };

    bool Parse(const std::vector<uint8_t> &d)
    {
        Reader h{d, 0};
        if (h.u32() != 0x70636601)
            return false;
        uint32_t count = h.u32();
        std::map<uint32_t, uint32_t> tables;  // type -> offset
        for (uint32_t i = 0; i < count && h.ok; i++) {
            uint32_t type = h.u32();
            h.u32();  // format
            h.u32();  // size
            tables[type] = h.u32();
        }
        if (!h.ok || !tables.count(kMetrics) || !tables.count(kBitmaps) ||
            !tables.count(kEncodings))
            return false;

        Reader m{d, tables[kMetrics]};
        uint32_t fmt = m.u32();
        m.msb = fmt & 4;
        bool compressed = fmt & 0x100;
        uint32_t nmetrics = compressed ? m.u16() : m.u32();
        glyphs_.resize(nmetrics);
        for (PcfGlyph &g : glyphs_) {
            if (compressed) {
                g.lsb = (int)m.u8() - 0x80;
                g.rsb = (int)m.u8() - 0x80;
                g.width = (int)m.u8() - 0x80;
                g.ascent = (int)m.u8() - 0x80;
                g.descent = (int)m.u8() - 0x80;
            } else {
                g.lsb = (int16_t)m.u16();
                g.rsb = (int16_t)m.u16();
                g.width = (int16_t)m.u16();
                g.ascent = (int16_t)m.u16();
                g.descent = (int16_t)m.u16();
                m.u16();  // attributes
            }
        }

        Reader b{d, tables[kBitmaps]};
        fmt = b.u32();
        b.msb = fmt & 4;
        const bool bitMsb = fmt & 8;
        const size_t pad = (size_t)1 << (fmt & 3);
        const size_t unit = (size_t)1 << ((fmt >> 4) & 3);
        uint32_t nbitmaps = b.u32();
        if (nbitmaps != nmetrics)
            return false;
        std::vector<uint32_t> offsets(nbitmaps);
        for (uint32_t &o : offsets)
            o = b.u32();
        uint32_t sizes[4];
        for (uint32_t &s : sizes)
            s = b.u32();
        const size_t base = b.off;
        for (size_t i = 0; i < glyphs_.size() && b.ok; i++) {
            PcfGlyph &g = glyphs_[i];
            int w = g.rsb - g.lsb, rows = g.ascent + g.descent;
            if (w <= 0 || rows <= 0)
                continue;
            size_t rowBytes = ((size_t)w + 8 * pad - 1) / (8 * pad) * pad;
            g.ink.resize((size_t)w * (size_t)rows);
            for (int r = 0; r < rows; r++) {
                for (int c = 0; c < w; c++) {
                    size_t byte = (size_t)c / 8;
                    // Bytes run in the other order inside each unit when
                    // byte and bit order differ.
                    if (b.msb != bitMsb && unit > 1)
                        byte = byte / unit * unit + (unit - 1 - byte % unit);
                    size_t at = base + offsets[i] + (size_t)r * rowBytes + byte;
                    if (at >= d.size())
                        return false;
                    int bit = bitMsb ? 7 - c % 8 : c % 8;
                    g.ink[(size_t)r * (size_t)w + (size_t)c] = (d[at] >> bit) & 1;
                }
            }
        }

        Reader e{d, tables[kEncodings]};
        fmt = e.u32();
        e.msb = fmt & 4;
        uint32_t min2 = e.u16(), max2 = e.u16(), min1 = e.u16(), max1 = e.u16();
        e.u16();  // default char
        for (uint32_t r = min1; r <= max1 && e.ok; r++) {
            for (uint32_t c = min2; c <= max2 && e.ok; c++) {
                uint32_t idx = e.u16();
                if (idx != 0xffff)
                    encoding_[r << 8 | c] = idx;
            }
        }
        return e.ok;
    }

    std::vector<PcfGlyph> glyphs_;
    std::map<unsigned, uint32_t> encoding_;
};

}  // namespace tarn::test
