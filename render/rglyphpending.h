// Declarations of the glyph and cursor request handlers until the
// extension's dispatch declares them.
#pragma once

#include "dixstruct.h"

extern int RenderErrBase;

int ProcRenderCreateGlyphSet(ClientPtr client);
int ProcRenderReferenceGlyphSet(ClientPtr client);
int ProcRenderFreeGlyphSet(ClientPtr client);
int ProcRenderAddGlyphs(ClientPtr client);
int ProcRenderFreeGlyphs(ClientPtr client);
int ProcRenderCompositeGlyphs(ClientPtr client);
int ProcRenderCreateCursor(ClientPtr client);
int ProcRenderCreateAnimCursor(ClientPtr client);
