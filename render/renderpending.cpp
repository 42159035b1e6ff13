// Placeholders until the glyph and cursor handlers replace this file.
#include "renderproc.h"

int ProcRenderCreateGlyphSet(ClientPtr) { return BadImplementation; }
int ProcRenderReferenceGlyphSet(ClientPtr) { return BadImplementation; }
int ProcRenderFreeGlyphSet(ClientPtr) { return BadImplementation; }
int ProcRenderAddGlyphs(ClientPtr) { return BadImplementation; }
int ProcRenderFreeGlyphs(ClientPtr) { return BadImplementation; }
int ProcRenderCompositeGlyphs(ClientPtr) { return BadImplementation; }
int ProcRenderCreateCursor(ClientPtr) { return BadImplementation; }
int ProcRenderCreateAnimCursor(ClientPtr) { return BadImplementation; }
