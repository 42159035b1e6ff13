// Picture formats and the screen's picture record, pictures over drawables
// and source pictures (solid fills and gradients) with their attributes,
// clips, transforms, validation and release, and the compositing entry
// points that reach each screen's picture operations.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "animcur.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "mipict.h"
#include "picturestr.h"
#include "window.h"
#include "xace.h"

DevPrivateKeyRec PictureScreenPrivateKeyRec;
DevPrivateKeyRec PictureWindowPrivateKeyRec;
RESTYPE PictureType;
RESTYPE PictFormatType;
RESTYPE GlyphSetType;
int PictureCmapPolicy = PictureCmapPolicyDefault;

namespace {

unsigned long PictureGeneration;

void SetPictureScreen(ScreenPtr pScreen, PictureScreenPtr ps)
{
    dixSetPrivate(&pScreen->devPrivates, &PictureScreenPrivateKeyRec, ps);
}

VisualPtr VisualOf(ScreenPtr pScreen, VisualID vid)
{
    for (int v = 0; v < pScreen->numVisuals; v++)
        if (pScreen->visuals[v].vid == vid)
            return &pScreen->visuals[v];
    return nullptr;
}

CARD16 ChannelMask(int bits) { return (CARD16)((1u << bits) - 1); }

Mask LowBit(Mask m) { return m & (~m + 1); }

// ---- screen wraps ------------------------------------------------------------------------

Bool PictureCloseScreen(ScreenPtr pScreen)
{
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    pScreen->CloseScreen = ps->CloseScreen;
    Bool ret = pScreen->CloseScreen(pScreen);
    PictureResetFilters(pScreen);
    for (int n = 0; n < ps->nformats; n++)
        if (ps->formats[n].type == PictTypeIndexed && ps->CloseIndexed)
            ps->CloseIndexed(pScreen, &ps->formats[n]);
    GlyphUninit(pScreen);
    SetPictureScreen(pScreen, nullptr);
    free(ps->formats);
    free(ps);
    return ret;
}

}  // namespace

// ---- formats ----------------------------------------------------------------------------

PictFormatPtr PictureCreateDefaultFormats(ScreenPtr pScreen, int *nformatp)
{
    struct Candidate {
        CARD32 code;
        int depth;
    };
    // 7 required formats, one per visual, at most 10 per depth.
    size_t cap = 7 + (size_t)pScreen->numVisuals + 10 * (size_t)pScreen->numDepths;
    auto *list = static_cast<Candidate *>(calloc(cap, sizeof(Candidate)));
    if (!list)
        return nullptr;
    int n = 0;
    auto add = [&](CARD32 code, int depth) {
        for (int i = 0; i < n; i++)
            if (list[i].code == code && list[i].depth == depth)
                return;
        list[n++] = {code, depth};
    };
    list[n++] = {PICT_a1, 1};
    list[n++] = {(CARD32)BitsPerPixel(8) << 24 | 0x18000, 8};
    list[n++] = {(CARD32)BitsPerPixel(4) << 24 | 0x14000, 4};
    list[n++] = {0x20028888, 32};
    list[n++] = {0x20020888, 32};
    list[n++] = {0x20088888, 32};
    list[n++] = {0x20080888, 32};

    for (int v = 0; v < pScreen->numVisuals; v++) {
        VisualPtr pVisual = &pScreen->visuals[v];
        int depth = 0;
        for (int d = 0; d < pScreen->numDepths && !depth; d++)
            for (int i = 0; i < pScreen->allowedDepths[d].numVids; i++)
                if (pScreen->allowedDepths[d].vids[i] == pVisual->vid) {
                    depth = pScreen->allowedDepths[d].depth;
                    break;
                }
        if (!depth)
            continue;
        CARD32 bpp = (CARD32)BitsPerPixel(depth);
        switch (pVisual->c_class) {
        case StaticGray:
        case GrayScale:
            add(bpp << 24 | PICT_TYPE_GRAY << 16 | (CARD32)v, depth);
            break;
        case StaticColor:
        case PseudoColor:
            add(bpp << 24 | PICT_TYPE_COLOR << 16 | (CARD32)v, depth);
            break;
        case TrueColor:
        case DirectColor: {
            int r = std::popcount(pVisual->redMask);
            int g = std::popcount(pVisual->greenMask);
            int b = std::popcount(pVisual->blueMask);
            int type;
            if (pVisual->offsetBlue == 0 && pVisual->offsetGreen == b &&
                pVisual->offsetRed == b + g)
                type = PICT_TYPE_ARGB;
            else if (pVisual->offsetRed == 0 && pVisual->offsetGreen == r &&
                     pVisual->offsetBlue == r + g)
                type = PICT_TYPE_ABGR;
            else if (pVisual->offsetRed == pVisual->offsetGreen - r &&
                     pVisual->offsetGreen == pVisual->offsetBlue - g &&
                     pVisual->offsetBlue == (int)bpp - b)
                type = PICT_TYPE_BGRA;
            else
                break;
            add(bpp << 24 | (CARD32)type << 16 | (CARD32)r << 8 | (CARD32)g << 4 | (CARD32)b,
                depth);
            break;
        }
        default:
            break;
        }
    }

    for (int d = 0; d < pScreen->numDepths; d++) {
        int depth = pScreen->allowedDepths[d].depth;
        switch (BitsPerPixel(depth)) {
        case 16:
            if (depth >= 12) {
                add(0x10020444, depth);
                add(0x10030444, depth);
            }
            if (depth >= 15) {
                add(0x10020555, depth);
                add(0x10030555, depth);
            }
            if (depth >= 16) {
                for (CARD32 c :
                     {0x10021555u, 0x10031555u, 0x10020565u, 0x10030565u, 0x10024444u, 0x10034444u})
                    add(c, depth);
            }
            break;
        case 24:
            if (depth >= 24) {
                add(0x18020888, depth);
                add(0x18030888, depth);
            }
            break;
        case 32:
            if (depth >= 24) {
                add(0x20020888, depth);
                add(0x20030888, depth);
            }
            if (depth >= 30) {
                for (CARD32 c : {0x20022aaau, 0x20020aaau, 0x20032aaau, 0x20030aaau})
                    add(c, depth);
            }
            break;
        default:
            break;
        }
    }

    auto *formats = static_cast<PictFormatPtr>(calloc((size_t)n, sizeof(PictFormatRec)));
    if (!formats) {
        free(list);
        return nullptr;
    }
    for (int f = 0; f < n; f++) {
        PictFormatPtr pf = &formats[f];
        CARD32 code = list[f].code;
        int a = PICT_FORMAT_A(code), r = PICT_FORMAT_R(code), g = PICT_FORMAT_G(code),
            b = PICT_FORMAT_B(code), bpp = PICT_FORMAT_BPP(code);
        pf->id = FakeClientID(0);
        pf->depth = (unsigned char)list[f].depth;
        pf->format = code;
        switch (PICT_FORMAT_TYPE(code)) {
        case PICT_TYPE_A:
            pf->type = PictTypeDirect;
            pf->direct.alphaMask = ChannelMask(a);
            break;
        case PICT_TYPE_ARGB:
        case PICT_TYPE_ABGR:
            pf->type = PictTypeDirect;
            pf->direct.alphaMask = ChannelMask(a);
            if (pf->direct.alphaMask)
                pf->direct.alpha = (CARD16)(r + g + b);
            pf->direct.redMask = ChannelMask(r);
            pf->direct.greenMask = ChannelMask(g);
            pf->direct.blueMask = ChannelMask(b);
            if (PICT_FORMAT_TYPE(code) == PICT_TYPE_ARGB) {
                pf->direct.red = (CARD16)(g + b);
                pf->direct.green = (CARD16)b;
                pf->direct.blue = 0;
            } else {
                pf->direct.blue = (CARD16)(r + g);
                pf->direct.green = (CARD16)r;
                pf->direct.red = 0;
            }
            break;
        case PICT_TYPE_BGRA:
            pf->type = PictTypeDirect;
            pf->direct.blue = (CARD16)(bpp - b);
            pf->direct.green = (CARD16)(pf->direct.blue - g);
            pf->direct.red = (CARD16)(pf->direct.green - r);
            pf->direct.alpha = 0;
            pf->direct.alphaMask = ChannelMask(a);
            pf->direct.redMask = ChannelMask(r);
            pf->direct.greenMask = ChannelMask(g);
            pf->direct.blueMask = ChannelMask(b);
            break;
        case PICT_TYPE_COLOR:
        case PICT_TYPE_GRAY:
            pf->type = PictTypeIndexed;
            pf->index.vid = pScreen->visuals[code & 0xffff].vid;
            break;
        default:
            break;
        }
    }
    free(list);
    *nformatp = n;
    return formats;
}

namespace {

// The code a registered format keeps: from its channel layout, without the
// bits-per-pixel byte and the visual index.
CARD32 StoredCode(ScreenPtr pScreen, const PictFormatRec &f)
{
    if (f.type == PictTypeIndexed) {
        VisualPtr pVisual = VisualOf(pScreen, f.index.vid);
        bool color =
            pVisual && (pVisual->c_class == StaticColor || pVisual->c_class == PseudoColor);
        return (CARD32)(color ? PICT_TYPE_COLOR : PICT_TYPE_GRAY) << 16;
    }
    const DirectFormatRec &d = f.direct;
    int type;
    if (!d.redMask && !d.greenMask && !d.blueMask)
        type = PICT_TYPE_A;
    else if (d.red > d.blue)
        type = PICT_TYPE_ARGB;
    else if (d.red != 0)
        type = PICT_TYPE_BGRA;
    else
        type = PICT_TYPE_ABGR;
    return PICT_FORMAT(0, type, std::popcount(d.alphaMask), std::popcount(d.redMask),
                       std::popcount(d.greenMask), std::popcount(d.blueMask));
}

}  // namespace

Bool PictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats)
{
    if (PictureGeneration != serverGeneration) {
        PictureType = CreateNewResourceType(FreePicture, "PICTURE");
        if (!PictureType)
            return FALSE;
        SetResourceTypeSizeFunc(PictureType, GetPictureBytes);
        PictFormatType = CreateNewResourceType(FreePictFormat, "PICTFORMAT");
        if (!PictFormatType)
            return FALSE;
        GlyphSetType = CreateNewResourceType(FreeGlyphSet, "GLYPHSET");
        if (!GlyphSetType)
            return FALSE;
        PictureGeneration = serverGeneration;
    }
    if (!dixRegisterPrivateKey(&PictureScreenPrivateKeyRec, PRIVATE_SCREEN, 0) ||
        !dixRegisterPrivateKey(&PictureWindowPrivateKeyRec, PRIVATE_WINDOW, 0))
        return FALSE;
    if (!formats) {
        formats = PictureCreateDefaultFormats(pScreen, &nformats);
        if (!formats)
            return FALSE;
    }
    for (int n = 0; n < nformats; n++) {
        if (!AddResource(formats[n].id, PictFormatType, &formats[n])) {
            for (int i = 0; i < n; i++)
                FreeResource(formats[i].id, RT_NONE);
            free(formats);
            return FALSE;
        }
        formats[n].format = StoredCode(pScreen, formats[n]);
    }
    auto *ps = static_cast<PictureScreenPtr>(calloc(1, sizeof(PictureScreenRec)));
    if (!ps) {
        free(formats);
        return FALSE;
    }
    SetPictureScreen(pScreen, ps);
    ps->formats = formats;
    ps->fallback = formats;
    ps->nformats = nformats;
    ps->subpixel = SubPixelUnknown;
    ps->CloseScreen = pScreen->CloseScreen;
    ps->DestroyWindow = pScreen->DestroyWindow;
    ps->StoreColors = pScreen->StoreColors;
    pScreen->CloseScreen = PictureCloseScreen;
    pScreen->DestroyWindow = PictureDestroyWindow;
    pScreen->StoreColors = PictureStoreColors;
    if (!PictureSetDefaultFilters(pScreen)) {
        PictureResetFilters(pScreen);
        pScreen->CloseScreen = ps->CloseScreen;
        pScreen->DestroyWindow = ps->DestroyWindow;
        pScreen->StoreColors = ps->StoreColors;
        SetPictureScreen(pScreen, nullptr);
        free(formats);
        free(ps);
        return FALSE;
    }
    return TRUE;
}

Bool PictureFinishInit(void)
{
    for (int s = 0; s < screenInfo.numScreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
        if (!ps)
            return FALSE;
        for (int n = 0; n < ps->nformats; n++)
            if (!PictureInitIndexedFormat(pScreen, &ps->formats[n]))
                return FALSE;
        // Without its layer a screen refuses animated cursors; nothing else fails.
        AnimCurInit(pScreen);
    }
    return TRUE;
}

Bool PictureSetSubpixelOrder(ScreenPtr pScreen, int subpixel)
{
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    if (!ps)
        return FALSE;
    ps->subpixel = subpixel;
    return TRUE;
}

int PictureGetSubpixelOrder(ScreenPtr pScreen)
{
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    return ps ? ps->subpixel : SubPixelUnknown;
}

PictFormatPtr PictureMatchVisual(ScreenPtr pScreen, int depth, VisualPtr pVisual)
{
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    if (!ps || !pVisual)
        return nullptr;
    int type;
    switch (pVisual->c_class) {
    case StaticGray:
    case GrayScale:
    case StaticColor:
    case PseudoColor:
        type = PictTypeIndexed;
        break;
    case TrueColor:
    case DirectColor:
        type = PictTypeDirect;
        break;
    default:
        return nullptr;
    }
    for (int n = 0; n < ps->nformats; n++) {
        PictFormatPtr f = &ps->formats[n];
        if (f->depth != depth || f->type != type)
            continue;
        if (type == PictTypeIndexed) {
            if (f->index.vid == pVisual->vid)
                return f;
        } else if (((unsigned long)f->direct.redMask << f->direct.red) == pVisual->redMask &&
                   ((unsigned long)f->direct.greenMask << f->direct.green) == pVisual->greenMask &&
                   ((unsigned long)f->direct.blueMask << f->direct.blue) == pVisual->blueMask) {
            return f;
        }
    }
    return nullptr;
}

PictFormatPtr PictureWindowFormat(WindowPtr pWindow)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    return PictureMatchVisual(pScreen, pWindow->drawable.depth,
                              VisualOf(pScreen, wVisual(pWindow)));
}

PictFormatPtr PictureMatchFormat(ScreenPtr pScreen, int depth, CARD32 format)
{
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    if (!ps)
        return nullptr;
    for (int n = 0; n < ps->nformats; n++)
        if (ps->formats[n].depth == depth && ps->formats[n].format == (format & 0xffffff))
            return &ps->formats[n];
    return nullptr;
}

int PictureParseCmapPolicy(const char *name)
{
    static constexpr const char *names[] = {"default", "mono", "gray", "color", "all"};
    for (int i = 0; i < 5; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    return PictureCmapPolicyInvalid;
}

int FreePictFormat(void *, XID) { return Success; }

// ---- pictures ----------------------------------------------------------------------------

namespace {

void SetPictureToDefaults(PicturePtr pPicture)
{
    pPicture->refcnt = 1;
    pPicture->repeat = 0;
    pPicture->graphicsExposures = FALSE;
    pPicture->subWindowMode = ClipByChildren;
    pPicture->polyEdge = PolyEdgeSharp;
    pPicture->polyMode = PolyModePrecise;
    pPicture->freeCompClip = FALSE;
    pPicture->clientClipType = CT_NONE;
    pPicture->componentAlpha = FALSE;
    pPicture->repeatType = RepeatNone;
    pPicture->alphaMap = nullptr;
    pPicture->alphaOrigin = {0, 0};
    pPicture->clipOrigin = {0, 0};
    pPicture->clientClip = nullptr;
    pPicture->transform = nullptr;
    pPicture->pSourcePict = nullptr;
    pPicture->filter_params = nullptr;
    pPicture->filter_nparams = 0;
    int id = PictureGetFilterId(FilterNearest, -1, TRUE);
    pPicture->filter = id < 0 ? 0 : (unsigned)id;
    pPicture->serialNumber = PICT_CHANGE_BIT;
    pPicture->stateChanges = CPStateBits;
    pPicture->pCompositeClip = nullptr;
}

}  // namespace

PicturePtr CreatePicture(XID pid, DrawablePtr pDrawable, PictFormatPtr pFormat, Mask vmask,
                         XID *vlist, ClientPtr client, int *error)
{
    ScreenPtr pScreen = pDrawable->pScreen;
    // A format of another depth would make the renderer read the pixels
    // with the wrong size; refused here as well as by the requests.
    if (!pFormat || pFormat->depth != pDrawable->depth) {
        *error = BadMatch;
        return nullptr;
    }
    PicturePtr pPicture = dixAllocateScreenObjectWithPrivates(pScreen, PictureRec, PRIVATE_PICTURE);
    if (!pPicture) {
        *error = BadAlloc;
        return nullptr;
    }
    pPicture->id = pid;
    pPicture->pDrawable = pDrawable;
    pPicture->pFormat = pFormat;
    pPicture->format = pFormat->format | (CARD32)pDrawable->bitsPerPixel << 24;

    *error = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, pid, PictureType, pPicture, RT_PIXMAP,
                      pDrawable, ACCESS_CREATE | ACCESS_SET_ATTR);
    if (*error != Success) {
        dixFreeObjectWithPrivates(pPicture, PRIVATE_PICTURE);
        return nullptr;
    }

    if (pDrawable->type == DRAWABLE_PIXMAP) {
        reinterpret_cast<PixmapPtr>(pDrawable)->refcnt++;
        pPicture->pNext = nullptr;
    } else {
        auto *pWin = reinterpret_cast<WindowPtr>(pDrawable);
        pPicture->pNext = GetPictureWindow(pWin);
        SetPictureWindow(pWin, pPicture);
    }
    SetPictureToDefaults(pPicture);

    *error = Success;
    if (vmask)
        *error = ChangePicture(pPicture, vmask, vlist, nullptr, client);
    if (*error == Success)
        *error = GetPictureScreen(pScreen)->CreatePicture(pPicture);
    if (*error != Success) {
        FreePicture(pPicture, 0);
        return nullptr;
    }
    return pPicture;
}

namespace {

// Nested alpha maps have no effect on drawing; a chain is only followed this
// far when an alpha map is given, so the check costs little.
constexpr int kAlphaMapChainLimit = 16;

// Whether pFrom may become pPicture's alpha map: not when pPicture can be
// reached from pFrom through alpha maps (a loop of references that nothing
// ever frees), nor when pFrom's own chain is longer than the limit.
bool AlphaMapAllowed(PicturePtr pFrom, PicturePtr pPicture)
{
    int links = 0;
    for (PicturePtr p = pFrom; p; p = p->alphaMap) {
        if (p == pPicture || ++links > kAlphaMapChainLimit)
            return false;
    }
    return true;
}

}  // namespace

int ChangePicture(PicturePtr pPicture, Mask vmask, XID *vlist, DevUnion *ulist, ClientPtr client)
{
    ScreenPtr pScreen = pPicture->pDrawable ? pPicture->pDrawable->pScreen : nullptr;
    PictureScreenPtr ps = pScreen ? GetPictureScreen(pScreen) : nullptr;
    int error = Success;
    Mask maskQ = vmask;
    auto next = [&]() -> unsigned long {
        if (vlist)
            return *vlist++;
        return (ulist++)->uval;
    };
    // A value the attribute takes, or BadValue with it in errorValue.
    auto accept = [&](bool ok, unsigned long v) {
        if (!ok) {
            client->errorValue = (XID)v;
            error = BadValue;
        }
        return ok;
    };

    pPicture->serialNumber |= PICT_CHANGE_BIT;
    while (vmask && error == Success) {
        Mask bit = LowBit(vmask);
        vmask &= ~bit;
        pPicture->stateChanges |= bit & CPStateBits;
        switch (bit) {
        case CPRepeat: {
            unsigned long v = next();
            if (accept(v <= RepeatReflect, v)) {
                pPicture->repeatType = (unsigned)v;
                pPicture->repeat = v != RepeatNone;
            }
            break;
        }
        case CPAlphaMap: {
            PicturePtr pAlpha = nullptr;
            if (vlist) {
                XID pid = (XID)next();
                if (pid != None) {
                    void *value;
                    error = dixLookupResourceByType(&value, pid, PictureType, client, ACCESS_READ);
                    if (error != Success) {
                        client->errorValue = pid;
                        break;
                    }
                    pAlpha = static_cast<PicturePtr>(value);
                    if (!pAlpha->pDrawable || pAlpha->pDrawable->type != DRAWABLE_PIXMAP ||
                        !AlphaMapAllowed(pAlpha, pPicture)) {
                        client->errorValue = pid;
                        error = BadMatch;
                        break;
                    }
                }
            } else {
                pAlpha = static_cast<PicturePtr>((ulist++)->ptr);
                if (pAlpha && !AlphaMapAllowed(pAlpha, pPicture)) {
                    error = BadMatch;
                    break;
                }
            }
            if (pAlpha && pAlpha->pDrawable && pAlpha->pDrawable->type == DRAWABLE_PIXMAP)
                pAlpha->refcnt++;
            if (pPicture->alphaMap)
                FreePicture(pPicture->alphaMap, 0);
            pPicture->alphaMap = pAlpha;
            break;
        }
        case CPAlphaXOrigin:
            pPicture->alphaOrigin.x = (INT16)next();
            break;
        case CPAlphaYOrigin:
            pPicture->alphaOrigin.y = (INT16)next();
            break;
        case CPClipXOrigin:
            pPicture->clipOrigin.x = (INT16)next();
            break;
        case CPClipYOrigin:
            pPicture->clipOrigin.y = (INT16)next();
            break;
        case CPClipMask: {
            if (!pPicture->pDrawable)
                return BadDrawable;
            PixmapPtr pPixmap = nullptr;
            int clipType;
            if (vlist) {
                XID pid = (XID)next();
                if (pid == None) {
                    clipType = CT_NONE;
                } else {
                    void *value;
                    error = dixLookupResourceByType(&value, pid, RT_PIXMAP, client, ACCESS_READ);
                    if (error != Success) {
                        client->errorValue = pid;
                        break;
                    }
                    pPixmap = static_cast<PixmapPtr>(value);
                    clipType = CT_PIXMAP;
                }
            } else {
                pPixmap = static_cast<PixmapPtr>((ulist++)->ptr);
                clipType = pPixmap ? CT_PIXMAP : CT_NONE;
            }
            if (pPixmap) {
                if (pPixmap->drawable.depth != 1 || pPixmap->drawable.pScreen != pScreen) {
                    client->errorValue = pPixmap->drawable.id;
                    error = BadMatch;
                    break;
                }
                pPixmap->refcnt++;
            }
            error = ps->ChangePictureClip(pPicture, clipType, pPixmap, 0);
            break;
        }
        case CPGraphicsExposure: {
            unsigned long v = next();
            if (accept(v <= xTrue, v))
                pPicture->graphicsExposures = (unsigned)v;
            break;
        }
        case CPSubwindowMode: {
            unsigned long v = next();
            if (accept(v == ClipByChildren || v == IncludeInferiors, v))
                pPicture->subWindowMode = (unsigned)v;
            break;
        }
        case CPPolyEdge: {
            unsigned long v = next();
            if (accept(v == PolyEdgeSharp || v == PolyEdgeSmooth, v))
                pPicture->polyEdge = (unsigned)v;
            break;
        }
        case CPPolyMode: {
            unsigned long v = next();
            if (accept(v == PolyModePrecise || v == PolyModeImprecise, v))
                pPicture->polyMode = (unsigned)v;
            break;
        }
        case CPDither:
            (void)next();
            break;
        case CPComponentAlpha: {
            unsigned long v = next();
            if (accept(v <= xTrue, v))
                pPicture->componentAlpha = (unsigned)v;
            break;
        }
        default:
            client->errorValue = (XID)maskQ;
            error = BadValue;
            break;
        }
    }
    if (ps)
        ps->ChangePicture(pPicture, maskQ);
    return error;
}

namespace {

PicturePtr CreateSourcePicture(XID pid)
{
    PicturePtr pPicture = dixAllocateScreenObjectWithPrivates(nullptr, PictureRec, PRIVATE_PICTURE);
    if (!pPicture)
        return nullptr;
    pPicture->pDrawable = nullptr;
    pPicture->pFormat = nullptr;
    pPicture->pNext = nullptr;
    pPicture->format = PICT_a8r8g8b8;
    pPicture->id = pid;
    SetPictureToDefaults(pPicture);
    return pPicture;
}

int InitGradient(PictGradient *gradient, int nStops, xFixed *stopPoints, xRenderColor *stopColors)
{
    if (nStops < 2)
        return BadValue;
    xFixed dpos = -1;
    for (int i = 0; i < nStops; i++) {
        if (stopPoints[i] < dpos || stopPoints[i] > (1 << 16))
            return BadValue;
        dpos = stopPoints[i];
    }
    gradient->stops =
        static_cast<PictGradientStopPtr>(calloc((size_t)nStops, sizeof(PictGradientStop)));
    if (!gradient->stops)
        return BadAlloc;
    gradient->nstops = nStops;
    for (int i = 0; i < nStops; i++) {
        gradient->stops[i].x = stopPoints[i];
        gradient->stops[i].color = stopColors[i];
    }
    return Success;
}

// A gradient picture of the given type; the caller fills the geometry.
PicturePtr CreateGradientPicture(XID pid, unsigned type, int nStops, xFixed *stops,
                                 xRenderColor *colors, int *error)
{
    if (nStops < 2) {
        *error = BadValue;
        return nullptr;
    }
    PicturePtr pPicture = CreateSourcePicture(pid);
    if (!pPicture) {
        *error = BadAlloc;
        return nullptr;
    }
    pPicture->pSourcePict = static_cast<SourcePictPtr>(calloc(1, sizeof(SourcePict)));
    if (!pPicture->pSourcePict) {
        *error = BadAlloc;
        FreePicture(pPicture, 0);
        return nullptr;
    }
    pPicture->pSourcePict->type = type;
    *error = InitGradient(&pPicture->pSourcePict->gradient, nStops, stops, colors);
    if (*error != Success) {
        FreePicture(pPicture, 0);
        return nullptr;
    }
    return pPicture;
}

}  // namespace

PicturePtr CreateSolidPicture(XID pid, xRenderColor *color, int *error)
{
    PicturePtr pPicture = CreateSourcePicture(pid);
    if (!pPicture) {
        *error = BadAlloc;
        return nullptr;
    }
    pPicture->pSourcePict = static_cast<SourcePictPtr>(calloc(1, sizeof(SourcePict)));
    if (!pPicture->pSourcePict) {
        *error = BadAlloc;
        FreePicture(pPicture, 0);
        return nullptr;
    }
    pPicture->pSourcePict->type = SourcePictTypeSolidFill;
    pPicture->pSourcePict->solidFill.color =
        (CARD32)(color->alpha >> 8) << 24 | (CARD32)(color->red >> 8) << 16 |
        (CARD32)(color->green >> 8) << 8 | (CARD32)(color->blue >> 8);
    *error = Success;
    return pPicture;
}

PicturePtr CreateLinearGradientPicture(XID pid, xPointFixed *p1, xPointFixed *p2, int nStops,
                                       xFixed *stops, xRenderColor *colors, int *error)
{
    PicturePtr pPicture =
        CreateGradientPicture(pid, SourcePictTypeLinear, nStops, stops, colors, error);
    if (pPicture) {
        pPicture->pSourcePict->linear.p1 = *p1;
        pPicture->pSourcePict->linear.p2 = *p2;
    }
    return pPicture;
}

PicturePtr CreateRadialGradientPicture(XID pid, xPointFixed *inner, xPointFixed *outer,
                                       xFixed innerRadius, xFixed outerRadius, int nStops,
                                       xFixed *stops, xRenderColor *colors, int *error)
{
    PicturePtr pPicture =
        CreateGradientPicture(pid, SourcePictTypeRadial, nStops, stops, colors, error);
    if (pPicture) {
        PictRadialGradient &r = pPicture->pSourcePict->radial;
        r.c1 = {inner->x, inner->y, innerRadius};
        r.c2 = {outer->x, outer->y, outerRadius};
    }
    return pPicture;
}

PicturePtr CreateConicalGradientPicture(XID pid, xPointFixed *center, xFixed angle, int nStops,
                                        xFixed *stops, xRenderColor *colors, int *error)
{
    PicturePtr pPicture =
        CreateGradientPicture(pid, SourcePictTypeConical, nStops, stops, colors, error);
    if (pPicture) {
        pPicture->pSourcePict->conical.center = *center;
        pPicture->pSourcePict->conical.angle = angle;
    }
    return pPicture;
}

namespace {

int SetClip(PicturePtr pPicture, int xOrigin, int yOrigin, int type, RegionPtr clip)
{
    PictureScreenPtr ps = GetPictureScreen(pPicture->pDrawable->pScreen);
    int result = ps->ChangePictureClip(pPicture, type, clip, 0);
    if (result == Success) {
        pPicture->clipOrigin.x = (short)xOrigin;
        pPicture->clipOrigin.y = (short)yOrigin;
        pPicture->stateChanges |= CPClipXOrigin | CPClipYOrigin | CPClipMask;
        pPicture->serialNumber |= PICT_CHANGE_BIT;
    }
    return result;
}

}  // namespace

int SetPictureClipRects(PicturePtr pPicture, int xOrigin, int yOrigin, int nRect, xRectangle *rects)
{
    if (!pPicture->pDrawable)
        return BadDrawable;
    // On a pixmap only what lies on it can clip: the rectangles (relative to
    // the clip origin) are clipped to it first, so that the region's cost
    // follows the pixmap. A window may grow, and its clip then counts beyond
    // today's size, so there only the region layer's box budget bounds it.
    // A clip that cannot be built is refused and the old one kept.
    const DrawablePtr d = pPicture->pDrawable;
    auto clampCoord = [](int v) { return (short)std::clamp(v, -32768, 32767); };
    const BoxRec bounds =
        d->type == DRAWABLE_PIXMAP
            ? BoxRec{clampCoord(-xOrigin), clampCoord(-yOrigin),
                     clampCoord((int)d->width - xOrigin), clampCoord((int)d->height - yOrigin)}
            : BoxRec{-32768, -32768, 32767, 32767};
    RegionPtr clip = RegionFromRectsWithin(nRect, rects, CT_UNSORTED, bounds);
    if (!clip)
        return BadAlloc;
    if (RegionNar(clip)) {
        RegionDestroy(clip);
        return BadAlloc;
    }
    int result = SetClip(pPicture, xOrigin, yOrigin, CT_REGION, clip);
    if (result != Success)
        RegionDestroy(clip);
    return result;
}

int SetPictureClipRegion(PicturePtr pPicture, int xOrigin, int yOrigin, RegionPtr pRegion)
{
    if (!pPicture->pDrawable)
        return BadDrawable;
    RegionPtr clip = nullptr;
    int type = CT_NONE;
    if (pRegion) {
        clip = RegionCreate(nullptr, RegionNumRects(pRegion));
        if (!clip)
            return BadAlloc;
        if (!RegionCopy(clip, pRegion)) {
            RegionDestroy(clip);
            return BadAlloc;
        }
        type = CT_REGION;
    }
    int result = SetClip(pPicture, xOrigin, yOrigin, type, clip);
    if (result != Success && clip)
        RegionDestroy(clip);
    return result;
}

namespace {

// A scale of the identity (equal non-zero diagonal, nothing else) maps
// homogeneous points onto themselves.
bool TransformIsIdentity(const PictTransform *t)
{
    const auto &m = t->matrix;
    return m[0][0] == m[1][1] && m[0][0] == m[2][2] && m[0][0] != 0 && m[0][1] == 0 &&
           m[0][2] == 0 && m[1][0] == 0 && m[1][2] == 0 && m[2][0] == 0 && m[2][1] == 0;
}

}  // namespace

int SetPictureTransform(PicturePtr pPicture, PictTransform *transform)
{
    if (transform && TransformIsIdentity(transform))
        transform = nullptr;
    if (transform) {
        // A matrix without an inverse is stored too: it maps the destination
        // onto a line of the source, or (with no homogeneous scale left)
        // onto nothing, which the renderer draws as nothing.
        if (!pPicture->transform) {
            pPicture->transform = static_cast<PictTransform *>(malloc(sizeof(PictTransform)));
            if (!pPicture->transform)
                return BadAlloc;
        }
        *pPicture->transform = *transform;
    } else {
        free(pPicture->transform);
        pPicture->transform = nullptr;
    }
    pPicture->serialNumber |= PICT_CHANGE_BIT;
    if (pPicture->pDrawable)
        return GetPictureScreen(pPicture->pDrawable->pScreen)
            ->ChangePictureTransform(pPicture, pPicture->transform);
    return Success;
}

namespace {

void ValidateOnePicture(PicturePtr pPicture)
{
    if (pPicture->pDrawable && pPicture->serialNumber != pPicture->pDrawable->serialNumber) {
        PictureScreenPtr ps = GetPictureScreen(pPicture->pDrawable->pScreen);
        ps->ValidatePicture(pPicture, pPicture->stateChanges);
        pPicture->stateChanges = 0;
        pPicture->serialNumber = pPicture->pDrawable->serialNumber;
    }
}

}  // namespace

void ValidatePicture(PicturePtr pPicture)
{
    ValidateOnePicture(pPicture);
    if (pPicture->alphaMap)
        ValidateOnePicture(pPicture->alphaMap);
}

namespace {

// Frees a picture whose last reference went, apart from its alpha map.
void ReleasePicture(PicturePtr pPicture)
{
    free(pPicture->transform);
    free(pPicture->filter_params);
    if (pPicture->pSourcePict) {
        if (pPicture->pSourcePict->type != SourcePictTypeSolidFill)
            free(pPicture->pSourcePict->gradient.stops);
        free(pPicture->pSourcePict);
    }
    if (DrawablePtr pDrawable = pPicture->pDrawable) {
        ScreenPtr pScreen = pDrawable->pScreen;
        PictureScreenPtr ps = GetPictureScreen(pScreen);
        ps->DestroyPicture(pPicture);
        ps->DestroyPictureClip(pPicture);
        if (pDrawable->type == DRAWABLE_WINDOW) {
            auto *pWin = reinterpret_cast<WindowPtr>(pDrawable);
            PicturePtr *pPrev = nullptr;
            for (PicturePtr *p = (PicturePtr *)dixLookupPrivateAddr(&pWin->devPrivates,
                                                                    &PictureWindowPrivateKeyRec);
                 *p; p = &(*p)->pNext)
                if (*p == pPicture) {
                    pPrev = p;
                    break;
                }
            if (pPrev)
                *pPrev = pPicture->pNext;
        } else if (pDrawable->type == DRAWABLE_PIXMAP) {
            pScreen->DestroyPixmap(reinterpret_cast<PixmapPtr>(pDrawable));
        }
    }
    dixFreeObjectWithPrivates(pPicture, PRIVATE_PICTURE);
}

}  // namespace

// Releases one reference. A chain of alpha maps is let go of in a loop, not
// by recursion, so a client's long chain cannot exhaust the stack.
int FreePicture(void *value, XID)
{
    for (auto *pPicture = static_cast<PicturePtr>(value); pPicture;) {
        if (--pPicture->refcnt != 0)
            break;
        PicturePtr next = pPicture->alphaMap;
        pPicture->alphaMap = nullptr;
        ReleasePicture(pPicture);
        pPicture = next;
    }
    return Success;
}

Bool PictureDestroyWindow(WindowPtr pWindow)
{
    ScreenPtr pScreen = pWindow->drawable.pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    PicturePtr pPicture;
    while ((pPicture = GetPictureWindow(pWindow))) {
        SetPictureWindow(pWindow, pPicture->pNext);
        // Already off the list: FreePicture's unlinking finds nothing.
        pPicture->pNext = nullptr;
        if (pPicture->id)
            FreeResourceByType(pPicture->id, PictureType, TRUE);
        FreePicture(pPicture, pPicture->id);
    }
    pScreen->DestroyWindow = ps->DestroyWindow;
    Bool ret = pScreen->DestroyWindow ? pScreen->DestroyWindow(pWindow) : TRUE;
    ps->DestroyWindow = pScreen->DestroyWindow;
    pScreen->DestroyWindow = PictureDestroyWindow;
    return ret;
}

void CopyPicture(PicturePtr pSrc, Mask mask, PicturePtr pDst)
{
    pDst->serialNumber |= PICT_CHANGE_BIT;
    pDst->stateChanges |= mask & CPStateBits;
    PictureScreenPtr ps = pSrc->pDrawable ? GetPictureScreen(pSrc->pDrawable->pScreen) : nullptr;
    PictureScreenPtr dps = pDst->pDrawable ? GetPictureScreen(pDst->pDrawable->pScreen) : nullptr;
    Mask m = mask;
    while (m) {
        Mask bit = LowBit(m);
        m &= ~bit;
        switch (bit) {
        case CPRepeat:
            pDst->repeat = pSrc->repeat;
            pDst->repeatType = pSrc->repeatType;
            break;
        case CPAlphaMap:
            if (pSrc->alphaMap && !AlphaMapAllowed(pSrc->alphaMap, pDst))
                break;
            if (pSrc->alphaMap && pSrc->alphaMap->pDrawable &&
                pSrc->alphaMap->pDrawable->type == DRAWABLE_PIXMAP)
                pSrc->alphaMap->refcnt++;
            if (pDst->alphaMap)
                FreePicture(pDst->alphaMap, 0);
            pDst->alphaMap = pSrc->alphaMap;
            break;
        case CPAlphaXOrigin:
            pDst->alphaOrigin.x = pSrc->alphaOrigin.x;
            break;
        case CPAlphaYOrigin:
            pDst->alphaOrigin.y = pSrc->alphaOrigin.y;
            break;
        case CPClipXOrigin:
            pDst->clipOrigin.x = pSrc->clipOrigin.x;
            break;
        case CPClipYOrigin:
            pDst->clipOrigin.y = pSrc->clipOrigin.y;
            break;
        case CPClipMask:
            if (!dps)
                break;
            if (pSrc->clientClipType == CT_REGION && pSrc->clientClip) {
                RegionPtr clip = RegionCreate(nullptr, 0);
                if (clip && RegionCopy(clip, pSrc->clientClip)) {
                    if (dps->ChangePictureClip(pDst, CT_REGION, clip, 0) != Success)
                        RegionDestroy(clip);
                } else if (clip) {
                    RegionDestroy(clip);
                }
            } else {
                dps->ChangePictureClip(pDst, CT_NONE, nullptr, 0);
            }
            break;
        case CPGraphicsExposure:
            pDst->graphicsExposures = pSrc->graphicsExposures;
            break;
        case CPPolyEdge:
            pDst->polyEdge = pSrc->polyEdge;
            break;
        case CPPolyMode:
            pDst->polyMode = pSrc->polyMode;
            break;
        case CPComponentAlpha:
            pDst->componentAlpha = pSrc->componentAlpha;
            break;
        default:
            break;
        }
    }
    if (ps)
        ps->ChangePicture(pDst, mask);
}

void GetPictureBytes(void *value, XID, ResourceSizePtr size)
{
    auto *pPicture = static_cast<PicturePtr>(value);
    size->resourceSize = 0;
    size->pixmapRefSize = 0;
    size->refCnt = pPicture->refcnt > 0 ? (unsigned long long)pPicture->refcnt : 0;
    if (pPicture->pDrawable && pPicture->pDrawable->type == DRAWABLE_PIXMAP) {
        SizeType pixmapSizeFunc = GetResourceTypeSizeFunc(RT_PIXMAP);
        ResourceSizeRec pixmapSize = {0, 0, 0};
        pixmapSizeFunc(pPicture->pDrawable, pPicture->pDrawable->id, &pixmapSize);
        size->pixmapRefSize += pixmapSize.pixmapRefSize;
    }
}

// ---- compositing entry points ------------------------------------------------------------
//
// Each one draws onto a picture with a drawable; a source picture as the
// destination draws nothing.

namespace {

bool NoAlpha(PicturePtr p)
{
    int type = PICT_FORMAT_TYPE(p->format);
    return (type == PICT_TYPE_ARGB || type == PICT_TYPE_ABGR || type == PICT_TYPE_BGRA ||
            type == PICT_TYPE_RGBA) &&
           PICT_FORMAT_A(p->format) == 0 && !p->alphaMap;
}

CARD8 ReduceCompositeOp(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                        INT16 ySrc, CARD16 width, CARD16 height)
{
    bool srcOpaque =
        pSrc->pDrawable && NoAlpha(pSrc) && !pMask &&
        (pSrc->repeatType != RepeatNone ||
         (!pSrc->transform && xSrc >= 0 && ySrc >= 0 && xSrc + width <= pSrc->pDrawable->width &&
          ySrc + height <= pSrc->pDrawable->height));
    if (srcOpaque) {
        switch (op) {
        case PictOpOver:
            op = PictOpSrc;
            break;
        case PictOpInReverse:
            op = PictOpDst;
            break;
        case PictOpOutReverse:
            op = PictOpClear;
            break;
        case PictOpAtop:
            op = PictOpIn;
            break;
        case PictOpAtopReverse:
            op = PictOpOverReverse;
            break;
        case PictOpXor:
            op = PictOpOut;
            break;
        default:
            break;
        }
    }
    if (NoAlpha(pDst)) {
        switch (op) {
        case PictOpOverReverse:
            op = PictOpDst;
            break;
        case PictOpIn:
            op = PictOpSrc;
            break;
        case PictOpOut:
            op = PictOpClear;
            break;
        case PictOpAtop:
            op = PictOpOver;
            break;
        case PictOpXor:
            op = PictOpOutReverse;
            break;
        default:
            break;
        }
    }
    switch (op) {
    case PictOpDisjointClear:
    case PictOpConjointClear:
        op = PictOpClear;
        break;
    case PictOpDisjointSrc:
    case PictOpConjointSrc:
        op = PictOpSrc;
        break;
    case PictOpDisjointDst:
    case PictOpConjointDst:
        op = PictOpDst;
        break;
    default:
        break;
    }
    return op;
}

}  // namespace

void CompositePicture(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                      INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                      CARD16 height)
{
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    if (pMask)
        ValidatePicture(pMask);
    ValidatePicture(pDst);
    op = ReduceCompositeOp(op, pSrc, pMask, pDst, xSrc, ySrc, width, height);
    if (op == PictOpDst)
        return;
    ps->Composite(op, pSrc, pMask, pDst, xSrc, ySrc, xMask, yMask, xDst, yDst, width, height);
}

void CompositeGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                     INT16 xSrc, INT16 ySrc, int nlist, GlyphListPtr lists, GlyphPtr *glyphs)
{
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    ValidatePicture(pDst);
    ps->Glyphs(op, pSrc, pDst, maskFormat, xSrc, ySrc, nlist, lists, glyphs);
}

void CompositeRects(CARD8 op, PicturePtr pDst, xRenderColor *color, int nRect, xRectangle *rects)
{
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pDst);
    ps->CompositeRects(op, pDst, color, nRect, rects);
}

void CompositeTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                         INT16 xSrc, INT16 ySrc, int ntrap, xTrapezoid *traps)
{
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    ValidatePicture(pDst);
    ps->Trapezoids(op, pSrc, pDst, maskFormat, xSrc, ySrc, ntrap, traps);
}

void CompositeTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                        INT16 xSrc, INT16 ySrc, int ntriangles, xTriangle *triangles)
{
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    ValidatePicture(pDst);
    ps->Triangles(op, pSrc, pDst, maskFormat, xSrc, ySrc, ntriangles, triangles);
}

void CompositeTriStrip(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                       INT16 xSrc, INT16 ySrc, int npoints, xPointFixed *points)
{
    if (npoints < 3)
        return;
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    ValidatePicture(pDst);
    ps->TriStrip(op, pSrc, pDst, maskFormat, xSrc, ySrc, npoints, points);
}

void CompositeTriFan(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                     INT16 xSrc, INT16 ySrc, int npoints, xPointFixed *points)
{
    if (npoints < 3)
        return;
    if (!pDst->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pDst->pDrawable->pScreen);
    ValidatePicture(pSrc);
    ValidatePicture(pDst);
    ps->TriFan(op, pSrc, pDst, maskFormat, xSrc, ySrc, npoints, points);
}

void AddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps)
{
    if (!pPicture->pDrawable)
        return;
    PictureScreenPtr ps = GetPictureScreen(pPicture->pDrawable->pScreen);
    ValidatePicture(pPicture);
    ps->AddTraps(pPicture, xOff, yOff, ntrap, traps);
}
