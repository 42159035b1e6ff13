// Indexed formats: the colormap of each colour-indexed or gray-indexed
// format, the colour cube and gray ramp allocated on dynamic visuals by the
// colormap policy, the list of pixel values with their colours, and the
// reverse table from colour to nearest pixel.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colormap.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "mipict.h"

namespace {

VisualPtr VisualOf(ScreenPtr pScreen, VisualID vid)
{
    for (int v = 0; v < pScreen->numVisuals; v++)
        if (pScreen->visuals[v].vid == vid)
            return &pScreen->visuals[v];
    return nullptr;
}

// Cells each policy needs free.
int CellsNeeded(int policy)
{
    switch (policy) {
    case PictureCmapPolicyColor:
        return 71;
    case PictureCmapPolicyGray:
        return 11;
    default:
        return 0;
    }
}

CARD16 Level(int i, int n) { return (CARD16)(((long)i * 65535 + (n - 1) / 2) / (n - 1)); }

bool AllocLevel(ColormapPtr pmap, CARD16 r, CARD16 g, CARD16 b, bool *used)
{
    unsigned short red = r, green = g, blue = b;
    Pixel pixel = 0;
    if (AllocColor(pmap, &red, &green, &blue, &pixel, 0) != Success)
        return false;
    if (pixel < 256)
        used[pixel] = true;
    return true;
}

bool AllocCube(ColormapPtr pmap, int cube, int gray, bool *used)
{
    if (cube > 1)
        for (int r = 0; r < cube; r++)
            for (int g = 0; g < cube; g++)
                for (int b = 0; b < cube; b++)
                    if (!AllocLevel(pmap, Level(r, cube), Level(g, cube), Level(b, cube), used))
                        return false;
    if (gray > 1)
        for (int i = 0; i < gray; i++) {
            CARD16 v = Level(i, gray);
            if (!AllocLevel(pmap, v, v, v, used))
                return false;
        }
    return true;
}

// The reverse tables map every colour (15 bits, or a 15-bit gray level) to the
// first entry at the least squared distance. Instead of searching every entry
// for every cell, the cells are taken in blocks: an entry whose nearest
// distance to a block exceeds the least farthest distance of any entry cannot
// be nearest (nor tie) anywhere in it, so each cell searches only the few
// entries left, in entry order. The result is the same as the full search.

// Squared distance range from coordinate v to the cells lo..hi of one axis.
void AxisRange(int v, int lo, int hi, long &near, long &far)
{
    long n = v < lo ? lo - v : (v > hi ? v - hi : 0);
    long f = std::max(std::labs((long)v - lo), std::labs((long)v - hi));
    near = n * n;
    far = f * f;
}

void FillColorTable(CARD8 *ent, const Pixel *pixels, const int (*rgb5)[3], int num)
{
    constexpr int kBlock = 4;
    int cand[256];
    for (int r0 = 0; r0 < 32; r0 += kBlock)
        for (int g0 = 0; g0 < 32; g0 += kBlock)
            for (int b0 = 0; b0 < 32; b0 += kBlock) {
                const int lo[3] = {r0, g0, b0};
                long nearest[256];
                long bound = -1;
                for (int i = 0; i < num; i++) {
                    long nsum = 0, fsum = 0;
                    for (int a = 0; a < 3; a++) {
                        long n, f;
                        AxisRange(rgb5[i][a], lo[a], lo[a] + kBlock - 1, n, f);
                        nsum += n;
                        fsum += f;
                    }
                    nearest[i] = nsum;
                    if (bound < 0 || fsum < bound)
                        bound = fsum;
                }
                int ncand = 0;
                for (int i = 0; i < num; i++)
                    if (nearest[i] <= bound)
                        cand[ncand++] = i;
                for (int r = r0; r < r0 + kBlock; r++)
                    for (int g = g0; g < g0 + kBlock; g++)
                        for (int b = b0; b < b0 + kBlock; b++) {
                            long best = -1;
                            CARD8 pick = 0;
                            for (int c = 0; c < ncand; c++) {
                                const int *e = rgb5[cand[c]];
                                long dr = r - e[0], dg = g - e[1], db = b - e[2];
                                long d = dr * dr + dg * dg + db * db;
                                if (best < 0 || d < best) {
                                    best = d;
                                    pick = (CARD8)pixels[cand[c]];
                                }
                            }
                            ent[r << 10 | g << 5 | b] = pick;
                        }
            }
}

void FillGrayTable(CARD8 *ent, const Pixel *pixels, const int *level, int num)
{
    constexpr int kBlock = 64;
    int cand[256];
    for (int l0 = 0; l0 < 32768; l0 += kBlock) {
        long nearest[256];
        long bound = -1;
        for (int i = 0; i < num; i++) {
            long f;
            AxisRange(level[i], l0, l0 + kBlock - 1, nearest[i], f);
            if (bound < 0 || f < bound)
                bound = f;
        }
        int ncand = 0;
        for (int i = 0; i < num; i++)
            if (nearest[i] <= bound)
                cand[ncand++] = i;
        for (int l = l0; l < l0 + kBlock; l++) {
            long best = -1;
            CARD8 pick = 0;
            for (int c = 0; c < ncand; c++) {
                long d = l - level[cand[c]];
                d *= d;
                if (best < 0 || d < best) {
                    best = d;
                    pick = (CARD8)pixels[cand[c]];
                }
            }
            ent[l] = pick;
        }
    }
}

}  // namespace

Bool PictureInitIndexedFormat(ScreenPtr pScreen, PictFormatPtr format)
{
    if (format->type != PictTypeIndexed || format->index.pColormap)
        return TRUE;
    PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
    if (!ps)
        return FALSE;
    if (format->index.vid == pScreen->rootVisual) {
        void *value = nullptr;
        if (dixLookupResourceByType(&value, pScreen->defColormap, RT_COLORMAP, serverClient,
                                    ACCESS_GET_ATTR) != Success)
            return FALSE;
        format->index.pColormap = static_cast<ColormapPtr>(value);
    } else {
        VisualPtr pVisual = VisualOf(pScreen, format->index.vid);
        if (!pVisual)
            return FALSE;
        ColormapPtr pmap = nullptr;
        if (CreateColormap(FakeClientID(0), pScreen, pVisual, &pmap, AllocNone, 0) != Success)
            return FALSE;
        format->index.pColormap = pmap;
    }
    return ps->InitIndexed(pScreen, format);
}

Bool miInitIndexed(ScreenPtr pScreen, PictFormatPtr pFormat)
{
    ColormapPtr pmap = pFormat->index.pColormap;
    if (!pmap)
        return FALSE;
    VisualPtr pVisual = pmap->pVisual;
    int entries = pVisual->ColormapEntries;
    if (entries > 256 || entries < 1)
        return FALSE;

    bool used[256] = {};
    int c_class = pVisual->c_class;
    if (c_class == GrayScale || c_class == PseudoColor) {
        int policy;
        if (pmap->mid != pScreen->defColormap) {
            policy = PictureCmapPolicyAll;
        } else {
            policy = PictureCmapPolicy;
            if (policy == PictureCmapPolicyDefault) {
                if (c_class == PseudoColor && entries == 256)
                    policy = PictureCmapPolicyColor;
                else if (entries >= 64)
                    policy = PictureCmapPolicyGray;
                else
                    policy = PictureCmapPolicyMono;
            }
        }
        while (policy == PictureCmapPolicyColor || policy == PictureCmapPolicyGray) {
            if (pmap->freeRed >= CellsNeeded(policy))
                break;
            policy--;
        }
        int cube = 0, gray = 0;
        switch (policy) {
        case PictureCmapPolicyColor:
            cube = 4;
            gray = 13;
            break;
        case PictureCmapPolicyGray:
            gray = 13;
            break;
        case PictureCmapPolicyMono:
            gray = 2;
            break;
        default:  // all
            if (c_class == PseudoColor) {
                cube = 1;
                while ((cube + 1) * (cube + 1) * (cube + 1) < entries)
                    cube++;
            }
            if (cube > 1)
                gray = ((entries - cube * cube * cube) / (cube - 1) + 1) * (cube - 1) + 1;
            else
                gray = entries;
            break;
        }
        if (!AllocCube(pmap, cube, gray, used))
            return FALSE;
    } else {
        for (int p = 0; p < entries; p++)
            used[p] = true;
    }

    int num = 0;
    Pixel pixels[256];
    for (int p = 0; p < 256; p++)
        if (used[p])
            pixels[num++] = (Pixel)p;

    auto *pIndexed = static_cast<miIndexedPtr>(calloc(1, sizeof(miIndexedRec)));
    auto *values = static_cast<xIndexValue *>(calloc((size_t)(num ? num : 1), sizeof(xIndexValue)));
    auto *rgb = static_cast<xrgb *>(calloc((size_t)(num ? num : 1), sizeof(xrgb)));
    if (!pIndexed || !values || !rgb) {
        free(pIndexed);
        free(values);
        free(rgb);
        return FALSE;
    }
    QueryColors(pmap, num, pixels, rgb, serverClient);
    for (int i = 0; i < num; i++) {
        values[i].pixel = (CARD32)pixels[i];
        values[i].red = rgb[i].red;
        values[i].green = rgb[i].green;
        values[i].blue = rgb[i].blue;
        values[i].alpha = 0xffff;
        pIndexed->rgba[pixels[i]] = 0xff000000u | (CARD32)(rgb[i].red >> 8) << 16 |
                                    (CARD32)(rgb[i].green >> 8) << 8 | (CARD32)(rgb[i].blue >> 8);
    }
    free(rgb);

    if (c_class == StaticGray || c_class == GrayScale) {
        pIndexed->color = FALSE;
        int level[256];
        for (int i = 0; i < num; i++)
            level[i] = (int)((pIndexed->rgba[pixels[i]] & 0xff) * 257 / 2);
        FillGrayTable(pIndexed->ent, pixels, level, num);
    } else {
        pIndexed->color = TRUE;
        int rgb5[256][3];
        for (int i = 0; i < num; i++) {
            CARD32 v = pIndexed->rgba[pixels[i]];
            rgb5[i][0] = (int)((v >> 19) & 0x1f);
            rgb5[i][1] = (int)((v >> 11) & 0x1f);
            rgb5[i][2] = (int)((v >> 3) & 0x1f);
        }
        FillColorTable(pIndexed->ent, pixels, rgb5, num);
    }
    pFormat->index.nvalues = num;
    pFormat->index.pValues = values;
    pFormat->index.devPrivate = pIndexed;
    return TRUE;
}

void miCloseIndexed(ScreenPtr, PictFormatPtr pFormat)
{
    free(pFormat->index.devPrivate);
    pFormat->index.devPrivate = nullptr;
    free(pFormat->index.pValues);
    pFormat->index.pValues = nullptr;
    pFormat->index.nvalues = 0;
}

void miUpdateIndexed(ScreenPtr, PictFormatPtr pFormat, int ndef, xColorItem *pdef)
{
    auto *pIndexed = static_cast<miIndexedPtr>(pFormat->index.devPrivate);
    if (!pIndexed)
        return;
    for (int i = 0; i < ndef; i++)
        pIndexed->rgba[pdef[i].pixel & 0xff] = 0xff000000u | (CARD32)(pdef[i].red >> 8) << 16 |
                                               (CARD32)(pdef[i].green >> 8) << 8 |
                                               (CARD32)(pdef[i].blue >> 8);
}

void PictureStoreColors(ColormapPtr pColormap, int ndef, xColorItem *pdef)
{
    ScreenPtr pScreen = pColormap->pScreen;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    pScreen->StoreColors = ps->StoreColors;
    pScreen->StoreColors(pColormap, ndef, pdef);
    ps->StoreColors = pScreen->StoreColors;
    pScreen->StoreColors = PictureStoreColors;
    if (pColormap->c_class == PseudoColor || pColormap->c_class == GrayScale) {
        for (int n = 0; n < ps->nformats; n++)
            if (ps->formats[n].type == PictTypeIndexed &&
                ps->formats[n].index.pColormap == pColormap) {
                ps->UpdateIndexed(pScreen, &ps->formats[n], ndef, pdef);
                break;
            }
    }
}
