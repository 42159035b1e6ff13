// Text through glyph blits: the characters are looked up in the GC's font
// and drawn with the GC's PolyGlyphBlt (transparent) or ImageGlyphBlt
// (over the background), so every layer that wraps the GC sees the blits.
#include "dixfont.h"
#include "gcstruct.h"
#include "mi.h"

namespace {

// Protocol strings carry at most 255 characters.
constexpr int kMaxChars = 255;

unsigned long GlyphsOf(GCPtr pGC, int count, unsigned char *chars, FontEncoding encoding,
                       CharInfoPtr *charinfo)
{
    if (!pGC->font || count <= 0)
        return 0;
    unsigned long n = 0;
    dixGetGlyphs(pGC->font, (unsigned long)(count < kMaxChars ? count : kMaxChars), chars, encoding,
                 &n, charinfo);
    return n;
}

FontEncoding Encoding16(GCPtr pGC)
{
    return pGC->font && pGC->font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
}

int PolyText(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned char *chars,
             FontEncoding encoding)
{
    CharInfoPtr charinfo[kMaxChars];
    unsigned long n = GlyphsOf(pGC, count, chars, encoding, charinfo);
    if (!n)
        return x;
    int w = 0;
    for (unsigned long i = 0; i < n; i++)
        w += charinfo[i]->metrics.characterWidth;
    pGC->ops->PolyGlyphBlt(pDraw, pGC, x, y, (unsigned)n, charinfo, nullptr);
    return x + w;
}

void ImageText(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned char *chars,
               FontEncoding encoding)
{
    CharInfoPtr charinfo[kMaxChars];
    unsigned long n = GlyphsOf(pGC, count, chars, encoding, charinfo);
    if (n)
        pGC->ops->ImageGlyphBlt(pDraw, pGC, x, y, (unsigned)n, charinfo, nullptr);
}

}  // namespace

int miPolyText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars)
{
    return PolyText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char *>(chars), Linear8Bit);
}

int miPolyText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned short *chars)
{
    return PolyText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char *>(chars),
                    Encoding16(pGC));
}

void miImageText8(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars)
{
    ImageText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char *>(chars), Linear8Bit);
}

void miImageText16(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned short *chars)
{
    ImageText(pDraw, pGC, x, y, count, reinterpret_cast<unsigned char *>(chars), Encoding16(pGC));
}
