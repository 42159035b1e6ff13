// Visual set-up and the generic colormap operations of a screen with one
// hardware colormap: the pending per-depth visual requests, the depth and
// visual arrays built from them with the choice of the root depth and the
// default visual, the default colormap, the fixed cells of static
// colormaps, colour rounding, DirectColor expansion and the bookkeeping of
// the one installed colormap.
#include <cstdint>
#include <cstdlib>

#include "colormapst.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "mi/micmap.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "window.h"

DevPrivateKeyRec micmapScrPrivateKeyRec;

namespace {

// One pending request: which classes to make at a depth.
struct miVisuals {
    miVisuals *next;
    int depth;
    int bitsPerRGB;
    int visuals;  // class mask
    int count;    // classes in the mask
    int preferredCVC;
    Pixel redMask, greenMask, blueMask;
};

miVisuals *pendingVisuals = nullptr;

// Classes in the order their visuals are made at each depth.
constexpr int classOrder[] = {PseudoColor, GrayScale,   StaticColor,
                              TrueColor,   DirectColor, StaticGray};

int LowestBit(unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; }

// The low `bits` bits set (all 32 for 32 bits or more).
Pixel LowBits(int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 32)
        return 0xffffffffu;
    return (Pixel)((1u << bits) - 1);
}

// Rounding parameters of a visual's colour resolution.
struct Resolution {
    unsigned lim;    // largest value of a channel
    unsigned shift;  // from 16-bit colour values down to the visual's bits
};

Resolution ResolutionOf(VisualPtr pVisual)
{
    int bits = pVisual->bitsPerRGBValue;
    if (bits < 0)
        bits = 0;
    if (bits > 16)
        bits = 16;
    return {(1u << bits) - 1, 16u - (unsigned)bits};
}

// ((((v * 65535) / div) >> shift) * 65535) / lim, 0 where a divisor is 0.
unsigned short Scale(unsigned v, unsigned div, const Resolution &r)
{
    if (!div || !r.lim)
        return 0;
    return (unsigned short)(((((v * 65535u) / div) >> r.shift) * 65535u) / r.lim);
}

unsigned short Round(unsigned short c, const Resolution &r)
{
    if (!r.lim)
        return 0;
    return (unsigned short)((((unsigned)c >> r.shift) * 65535u) / r.lim);
}

void FreePendingVisuals()
{
    while (pendingVisuals) {
        miVisuals *next = pendingVisuals->next;
        free(pendingVisuals);
        pendingVisuals = next;
    }
}

void FreeDepths(DepthPtr depths, int n)
{
    for (int i = 0; i < n; i++)
        free(depths[i].vids);
    free(depths);
}

bool RegisterInstalledKey()
{
    return dixRegisterPrivateKey(&micmapScrPrivateKeyRec, PRIVATE_SCREEN, 0);
}

}  // namespace

// ---- visual requests ------------------------------------------------------------------

Bool miSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, int preferredCVC,
                              Pixel redMask, Pixel greenMask, Pixel blueMask)
{
    auto *req = static_cast<miVisuals *>(malloc(sizeof(miVisuals)));
    if (!req)
        return FALSE;
    if (!redMask || !greenMask || !blueMask) {
        int r = (depth + 2) / 3;
        int g = (depth - r + 1) / 2;
        int b = depth - r - g;
        redMask = LowBits(r);
        greenMask = LowBits(g) << r;
        blueMask = LowBits(b) << (r + g);
    }
    req->next = nullptr;
    req->depth = depth;
    req->bitsPerRGB = bitsPerRGB;
    req->visuals = visuals;
    req->count = __builtin_popcount((unsigned)visuals);
    req->preferredCVC = preferredCVC;
    req->redMask = redMask;
    req->greenMask = greenMask;
    req->blueMask = blueMask;

    miVisuals **tail = &pendingVisuals;
    while (*tail)
        tail = &(*tail)->next;
    *tail = req;
    return TRUE;
}

Bool miSetVisualTypes(int depth, int visuals, int bitsPerRGB, int preferredCVC)
{
    return miSetVisualTypesAndMasks(depth, visuals, bitsPerRGB, preferredCVC, 0, 0, 0);
}

Bool miSetPixmapDepths(void)
{
    for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
        int depth = screenInfo.formats[f].depth;
        bool listed = false;
        for (miVisuals *v = pendingVisuals; v; v = v->next)
            if (v->depth == depth)
                listed = true;
        if (!listed && !miSetVisualTypes(depth, 0, 0, -1))
            return FALSE;
    }
    return TRUE;
}

void miClearVisualTypes(void) { FreePendingVisuals(); }

int miGetDefaultVisualMask(int depth)
{
    if (depth > 10)
        return LARGE_VISUALS;
    if (depth >= 6)
        return ALL_VISUALS;
    if (depth == 1)
        return StaticGrayMask;
    return StaticGrayMask | GrayScaleMask | StaticColorMask | PseudoColorMask;
}

Bool miInitVisuals(VisualPtr *visualp, DepthPtr *depthp, int *nvisualp, int *ndepthp,
                   int *rootDepthp, VisualID *defaultVisp, unsigned long sizes, int bitsPerRGB,
                   int preferredVis)
{
    if (!pendingVisuals) {
        for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
            const PixmapFormatRec &format = screenInfo.formats[f];
            int bpp = format.bitsPerPixel;
            bool supported = bpp >= 1 && bpp <= 64 && (sizes & (1ul << (bpp - 1)));
            int mask = supported ? miGetDefaultVisualMask(format.depth) : 0;
            if (!miSetVisualTypes(format.depth, mask, bitsPerRGB, -1)) {
                FreePendingVisuals();
                return FALSE;
            }
        }
    }

    int ndepth = 0, nvisual = 0;
    for (miVisuals *v = pendingVisuals; v; v = v->next) {
        ndepth++;
        nvisual += v->count;
    }

    // A screen without depths or visuals has no default visual to offer.
    auto *visuals = static_cast<VisualPtr>(calloc(nvisual ? nvisual : 1, sizeof(VisualRec)));
    auto *depths = static_cast<DepthPtr>(calloc(ndepth ? ndepth : 1, sizeof(DepthRec)));
    auto *preferredCVCs = static_cast<int *>(calloc(ndepth ? ndepth : 1, sizeof(int)));
    if (!visuals || !depths || !preferredCVCs) {
        free(visuals);
        free(depths);
        free(preferredCVCs);
        FreePendingVisuals();
        return FALSE;
    }

    VisualPtr visual = visuals;
    int d = 0;
    while (pendingVisuals) {
        miVisuals *req = pendingVisuals;
        DepthPtr depth = &depths[d];
        depth->depth = (unsigned char)req->depth;
        depth->numVids = (short)req->count;
        depth->vids = nullptr;
        if (req->count) {
            depth->vids = static_cast<VisualID *>(malloc(sizeof(VisualID) * req->count));
            if (!depth->vids) {
                FreeDepths(depths, d);
                free(visuals);
                free(preferredCVCs);
                FreePendingVisuals();
                return FALSE;
            }
        }
        preferredCVCs[d] = req->preferredCVC;

        int vid = 0;
        for (int c : classOrder) {
            if (!(req->visuals & (1 << c)))
                continue;
            visual->c_class = (short)c;
            visual->bitsPerRGBValue = (short)req->bitsPerRGB;
            visual->nplanes = (short)req->depth;
            visual->vid = depth->vids[vid++] = FakeClientID(0);
            if (c == TrueColor || c == DirectColor)
                visual->ColormapEntries = (short)(1u << ((req->depth + 2) / 3));
            else
                visual->ColormapEntries = (short)(req->depth < 32 ? 1u << req->depth : 0u);
            if (c == TrueColor || c == DirectColor || c == StaticColor) {
                visual->redMask = req->redMask;
                visual->greenMask = req->greenMask;
                visual->blueMask = req->blueMask;
                visual->offsetRed = LowestBit(req->redMask);
                visual->offsetGreen = LowestBit(req->greenMask);
                visual->offsetBlue = LowestBit(req->blueMask);
            } else {
                visual->redMask = visual->greenMask = visual->blueMask = 0;
                visual->offsetRed = visual->offsetGreen = visual->offsetBlue = 0;
            }
            visual++;
        }
        pendingVisuals = req->next;
        free(req);
        d++;
    }

    // The default visual.
    bool globalPreference = defaultColorVisualClass >= 0 || preferredVis >= 0;
    int preferred = defaultColorVisualClass >= 0 ? defaultColorVisualClass : preferredVis;
    int start = 0;
    if (!globalPreference) {
        for (int i = 0; i < ndepth; i++) {
            if (preferredCVCs[i] >= 0) {
                start = i;
                break;
            }
        }
    }
    int chosenDepth = -1;
    VisualID chosenVisual = 0;
    for (int i = start; i < ndepth && chosenDepth < 0; i++) {
        if (*rootDepthp && *rootDepthp != depths[i].depth)
            continue;
        int wanted = globalPreference ? preferred : preferredCVCs[i];
        for (int j = 0; j < depths[i].numVids && chosenDepth < 0; j++) {
            for (int k = 0; k < nvisual; k++) {
                if (visuals[k].vid != depths[i].vids[j])
                    continue;
                if (wanted < 0 || visuals[k].c_class == wanted) {
                    chosenDepth = i;
                    chosenVisual = visuals[k].vid;
                }
                break;
            }
        }
    }
    if (chosenDepth < 0 && ndepth > 0 && depths[0].numVids > 0) {
        chosenDepth = 0;
        chosenVisual = depths[0].vids[0];
    }
    free(preferredCVCs);
    if (chosenDepth < 0) {
        FreeDepths(depths, ndepth);
        free(visuals);
        return FALSE;
    }

    *visualp = visuals;
    *depthp = depths;
    *nvisualp = nvisual;
    *ndepthp = ndepth;
    *rootDepthp = depths[chosenDepth].depth;
    *defaultVisp = chosenVisual;
    return TRUE;
}

// ---- colormap operations ---------------------------------------------------------------

Bool miCreateDefColormap(ScreenPtr pScreen)
{
    if (!RegisterInstalledKey())
        return FALSE;

    VisualPtr pVisual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++) {
        if (pScreen->visuals[i].vid == pScreen->rootVisual) {
            pVisual = &pScreen->visuals[i];
            break;
        }
    }
    if (!pVisual)
        return FALSE;

    bool staticClass = !(pVisual->c_class & DynamicClass);
    int alloc = (pScreen->rootDepth != 1 && staticClass) ? AllocAll : AllocNone;
    ColormapPtr cmap;
    if (CreateColormap(pScreen->defColormap, pScreen, pVisual, &cmap, alloc, 0) != Success)
        return FALSE;

    if (pScreen->rootDepth > 1) {
        unsigned short wr = 0xffff, wg = 0xffff, wb = 0xffff;
        unsigned short br = 0, bg = 0, bb = 0;
        Pixel wp = pScreen->whitePixel, bp = pScreen->blackPixel;
        if (AllocColor(cmap, &wr, &wg, &wb, &wp, 0) != Success ||
            AllocColor(cmap, &br, &bg, &bb, &bp, 0) != Success)
            return FALSE;
        pScreen->whitePixel = wp;
        pScreen->blackPixel = bp;
    }
    pScreen->InstallColormap(cmap);
    return TRUE;
}

Bool miInitializeColormap(ColormapPtr pmap)
{
    VisualPtr pVisual = pmap->pVisual;
    Resolution r = ResolutionOf(pVisual);
    unsigned maxent = (unsigned)pVisual->ColormapEntries - 1;

    switch (pVisual->c_class) {
    case TrueColor: {
        unsigned limr = (unsigned)(pVisual->redMask >> pVisual->offsetRed);
        unsigned limg = (unsigned)(pVisual->greenMask >> pVisual->offsetGreen);
        unsigned limb = (unsigned)(pVisual->blueMask >> pVisual->offsetBlue);
        for (unsigned i = 0; i <= maxent; i++) {
            pmap->red[i].co.local.red = Scale(i, limr, r);
            pmap->green[i].co.local.green = Scale(i, limg, r);
            pmap->blue[i].co.local.blue = Scale(i, limb, r);
        }
        break;
    }
    case StaticColor: {
        unsigned limr = (unsigned)(pVisual->redMask >> pVisual->offsetRed);
        unsigned limg = (unsigned)(pVisual->greenMask >> pVisual->offsetGreen);
        unsigned limb = (unsigned)(pVisual->blueMask >> pVisual->offsetBlue);
        for (unsigned i = 0; i <= maxent; i++) {
            LOCO &c = pmap->red[i].co.local;
            c.red = Scale((unsigned)((i & pVisual->redMask) >> pVisual->offsetRed), limr, r);
            c.green = Scale((unsigned)((i & pVisual->greenMask) >> pVisual->offsetGreen), limg, r);
            c.blue = Scale((unsigned)((i & pVisual->blueMask) >> pVisual->offsetBlue), limb, r);
        }
        break;
    }
    case StaticGray:
        for (unsigned i = 0; i <= maxent; i++) {
            LOCO &c = pmap->red[i].co.local;
            c.red = c.green = c.blue = Scale(i, maxent, r);
        }
        break;
    default:
        break;
    }
    return TRUE;
}

void miResolveColor(unsigned short *pred, unsigned short *pgreen, unsigned short *pblue,
                    VisualPtr pVisual)
{
    Resolution r = ResolutionOf(pVisual);
    if (pVisual->c_class == StaticGray || pVisual->c_class == GrayScale) {
        unsigned gray = (30u * *pred + 59u * *pgreen + 11u * *pblue) / 100u;
        *pred = *pgreen = *pblue = Round((unsigned short)gray, r);
    } else {
        *pred = Round(*pred, r);
        *pgreen = Round(*pgreen, r);
        *pblue = Round(*pblue, r);
    }
}

int miExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs)
{
    VisualPtr v = pmap->pVisual;
    const unsigned long redMask = v->redMask, greenMask = v->greenMask, blueMask = v->blueMask;
    const unsigned long stepr = 1ul << v->offsetRed, stepg = 1ul << v->offsetGreen,
                        stepb = 1ul << v->offsetBlue;
    int nresult = 0;

    auto add = [&](unsigned long pixel, CARD8 flag) {
        int i = 0;
        while (i < nresult && outdefs[i].pixel != pixel)
            i++;
        if (i == nresult) {
            outdefs[i].pixel = (CARD32)pixel;
            outdefs[i].flags = 0;
            nresult++;
        }
        outdefs[i].flags |= flag;
        outdefs[i].red = pmap->red[(pixel & redMask) >> v->offsetRed].co.local.red;
        outdefs[i].green = pmap->green[(pixel & greenMask) >> v->offsetGreen].co.local.green;
        outdefs[i].blue = pmap->blue[(pixel & blueMask) >> v->offsetBlue].co.local.blue;
    };

    for (int n = 0; n < ndef; n++) {
        const xColorItem &in = indefs[n];
        if (in.flags & DoRed) {
            unsigned long red = in.pixel & redMask;
            for (unsigned long g = 0; g <= greenMask; g += stepg)
                for (unsigned long b = 0; b <= blueMask; b += stepb)
                    add(red | g | b, DoRed);
        }
        if (in.flags & DoGreen) {
            unsigned long green = in.pixel & greenMask;
            for (unsigned long rr = 0; rr <= redMask; rr += stepr)
                for (unsigned long b = 0; b <= blueMask; b += stepb)
                    add(rr | green | b, DoGreen);
        }
        if (in.flags & DoBlue) {
            unsigned long blue = in.pixel & blueMask;
            for (unsigned long rr = 0; rr <= redMask; rr += stepr)
                for (unsigned long g = 0; g <= greenMask; g += stepg)
                    add(rr | g | blue, DoBlue);
        }
    }
    return nresult;
}

void miInstallColormap(ColormapPtr pmap)
{
    ScreenPtr pScreen = pmap->pScreen;
    if (!RegisterInstalledKey())
        return;
    ColormapPtr installed = miInstalledColormap(pScreen);
    if (pmap == installed)
        return;
    if (installed)
        WalkTree(pScreen, TellLostMap, &installed->mid);
    dixSetPrivate(&pScreen->devPrivates, &micmapScrPrivateKeyRec, pmap);
    WalkTree(pScreen, TellGainedMap, &pmap->mid);
}

void miUninstallColormap(ColormapPtr pmap)
{
    ScreenPtr pScreen = pmap->pScreen;
    if (pmap != miInstalledColormap(pScreen) || pmap->mid == pScreen->defColormap)
        return;
    void *def = nullptr;
    if (dixLookupResourceByType(&def, pScreen->defColormap, RESTYPE_COLORMAP, serverClient,
                                ACCESS_USE) == Success)
        pScreen->InstallColormap(static_cast<ColormapPtr>(def));
}

int miListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps)
{
    ColormapPtr installed = miInstalledColormap(pScreen);
    if (!installed)
        return 0;
    pmaps[0] = installed->mid;
    return 1;
}
