// UseXFont: the glyphs of an X font, through the server's font code, as GL
// bitmaps in a run of display lists.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "dixaccess.h"
#include "dixfont.h"
#include "dixstruct.h"
#include "glxguard.h"
#include "glxhand.h"

#include <X11/fonts/fontstruct.h>

namespace {

// Bitmaps up to this size are built on the stack.
constexpr int kLocalBitmap = 2048;

// Compiles the glyph as a bitmap into the list being compiled: rows copied
// bottom row first, since GL bitmaps run upward.
int DrawGlyph(FontPtr font, CharInfoPtr glyph)
{
    int width = GLYPHWIDTHPIXELS(glyph);
    int height = GLYPHHEIGHTPIXELS(glyph);
    if (width < 0 || height < 0)
        width = height = 0;
    int rowBytes = (((width + 7) / 8) + 3) & ~3;
    int glyphRowBytes = BYTES_PER_ROW(width, font->glyph);
    int copy = rowBytes < glyphRowBytes ? rowBytes : glyphRowBytes;
    size_t bytes = size_t(rowBytes) * size_t(height);

    GLubyte local[kLocalBitmap];
    GLubyte *bitmap = local;
    if (bytes > sizeof local) {
        bitmap = static_cast<GLubyte *>(malloc(bytes));
        if (!bitmap)
            return BadAlloc;
    }
    if (bytes > 0) {
        std::memset(bitmap, 0, bytes);
        const GLubyte *bits = reinterpret_cast<const GLubyte *>(glyph->bits);
        for (int row = 0; row < height; row++)
            std::memcpy(bitmap + size_t(height - 1 - row) * rowBytes,
                        bits + size_t(row) * glyphRowBytes, copy);
    }
    GL(glBitmap)
    (width, height, -glyph->metrics.leftSideBearing, glyph->metrics.descent,
     glyph->metrics.characterWidth, 0, bitmap);
    if (bitmap != local)
        free(bitmap);
    return Success;
}

}  // namespace

int __glXUseXFont(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    ClientPtr client = cl->client;
    if (int rc = __glXHandExactLength(cl, sz_xGLXUseXFontReq / 4))
        return rc;
    int error;
    __GLXcontext *cx = __glXForceCurrent(cl, __glXHandField(pc, 4, swapped), &error);
    if (!cx)
        return error;
    GLint listIndex = 0;
    GL(glGetIntegerv)(GL_LIST_INDEX, &listIndex);
    if (listIndex != 0) {
        client->errorValue = cx->id;
        return __glXError(GLXBadContextState);
    }
    XID fontId = __glXHandField(pc, 8, swapped);
    uint32_t first = __glXHandField(pc, 12, swapped);
    uint32_t count = __glXHandField(pc, 16, swapped);
    GLuint listBase = __glXHandField(pc, 20, swapped);

    FontPtr font;
    if (int rc = dixLookupFontable(&font, fontId, client, ACCESS_READ))
        return rc;
    // Characters are 16 bits: a run past the last one would only repeat
    // lists of missing glyphs, as many as the client names.
    if (first > 0xFFFF || count > 0x10000 - first) {
        client->errorValue = count;
        return BadValue;
    }

    // The lists count against the share group's, as GenLists' do.
    if (!glxGuardMayAddLists(count))
        return BadAlloc;

    __glXResetUnpack();
    GL(glPixelStorei)(GL_UNPACK_LSB_FIRST, GL_TRUE);

    FontEncoding encoding = font->info.lastRow == 0 ? Linear16Bit : TwoD16Bit;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = first + i;
        unsigned char chars[2] = {static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c & 0xFF)};
        unsigned long found = 0;
        CharInfoPtr glyph = nullptr;
        dixGetGlyphs(font, 1, chars, encoding, &found, &glyph);
        GL(glNewList)(listBase + i, GL_COMPILE);
        int rc = found == 1 && glyph ? DrawGlyph(font, glyph) : Success;
        GL(glEndList)();
        if (rc != Success) {
            glxGuardAddedLists(listBase, i + 1);
            return rc;
        }
    }
    glxGuardAddedLists(listBase, count);
    return Success;
}

int __glXDisp_UseXFont(__GLXclientState *cl, GLbyte *pc) { return __glXUseXFont(cl, pc, false); }

int __glXDispSwap_UseXFont(__GLXclientState *cl, GLbyte *pc) { return __glXUseXFont(cl, pc, true); }
