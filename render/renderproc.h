// The RENDER extension's request handlers, its handler table and error
// base, and the set-up of its forms under the XINERAMA layer.
#pragma once

#include <X11/extensions/render.h>
#include <X11/extensions/renderproto.h>

#include <cstdint>
#include <optional>

#include "dixstruct.h"
#include "mi/mifillcost.h"
#include "picturestr.h"

// The extension's first error code (0 before registration and after the
// XINERAMA reset).
extern int RenderErrBase;

using RenderProc = int (*)(ClientPtr client);

// The native handlers by minor opcode. Swapped requests reach them through
// this table after their swapper, so that the XINERAMA forms installed here
// serve both byte orders.
extern RenderProc ProcRenderVector[RenderNumberRequests];

// Lookups shared by the handlers: the id as a PICTURE with the access mode
// (BadPicture or the access hook's error, errorValue the id), and as a
// PICTFORMAT for reading (BadPictFormat).
int RenderLookupPicture(ClientPtr client, XID id, Mask access, PicturePtr *pPicture);
int RenderLookupFormat(ClientPtr client, XID id, PictFormatPtr *pFormat);

// The destination's composite clip extents, in the picture's coordinates;
// nullopt when it has none.
std::optional<MiFillBox> PictureClipBox(PicturePtr pDst);

int ProcRenderQueryVersion(ClientPtr client);
int ProcRenderQueryPictFormats(ClientPtr client);
int ProcRenderQueryPictIndexValues(ClientPtr client);
int ProcRenderQueryDithers(ClientPtr client);
int ProcRenderCreatePicture(ClientPtr client);
int ProcRenderChangePicture(ClientPtr client);
int ProcRenderSetPictureClipRectangles(ClientPtr client);
int ProcRenderFreePicture(ClientPtr client);
int ProcRenderComposite(ClientPtr client);
int ProcRenderScale(ClientPtr client);
int ProcRenderTrapezoids(ClientPtr client);
int ProcRenderTriangles(ClientPtr client);
int ProcRenderTriStrip(ClientPtr client);
int ProcRenderTriFan(ClientPtr client);
int ProcRenderColorTrapezoids(ClientPtr client);
int ProcRenderColorTriangles(ClientPtr client);
int ProcRenderTransform(ClientPtr client);
int ProcRenderCreateGlyphSet(ClientPtr client);
int ProcRenderReferenceGlyphSet(ClientPtr client);
int ProcRenderFreeGlyphSet(ClientPtr client);
int ProcRenderAddGlyphs(ClientPtr client);
int ProcRenderAddGlyphsFromPicture(ClientPtr client);
int ProcRenderFreeGlyphs(ClientPtr client);
// CompositeGlyphs8, 16 and 32: the glyph id size follows the minor opcode.
int ProcRenderCompositeGlyphs(ClientPtr client);
int ProcRenderFillRectangles(ClientPtr client);
int ProcRenderCreateCursor(ClientPtr client);
int ProcRenderSetPictureTransform(ClientPtr client);
int ProcRenderQueryFilters(ClientPtr client);
int ProcRenderSetPictureFilter(ClientPtr client);
int ProcRenderCreateAnimCursor(ClientPtr client);
int ProcRenderAddTraps(ClientPtr client);
int ProcRenderCreateSolidFill(ClientPtr client);
int ProcRenderCreateLinearGradient(ClientPtr client);
int ProcRenderCreateRadialGradient(ClientPtr client);
int ProcRenderCreateConicalGradient(ClientPtr client);

// Under XINERAMA: called by the layer's set-up (saves the handlers and
// installs the fan-out forms) and by its reset (puts them back).
void PanoramiXRenderInit(void);
void PanoramiXRenderReset(void);
