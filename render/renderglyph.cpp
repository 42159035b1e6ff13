// RENDER's glyph requests: glyph sets (creation, extra ids, release), the
// upload and removal of glyphs, and CompositeGlyphs8/16/32, whose element
// list may switch glyph sets and move the pen between runs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "picturestr.h"
#include "renderproc.h"
#include "resource.h"
#include "xace.h"

namespace {

int CheckNewId(ClientPtr client, XID id)
{
    if (LegalNewID(id, client))
        return Success;
    client->errorValue = id;
    return BadIDChoice;
}

// Looks id up as a resource of type; on failure errorValue is the id.
template <class T>
int Lookup(T **out, XID id, RESTYPE type, ClientPtr client, Mask access)
{
    void *res = nullptr;
    int rc = dixLookupResourceByType(&res, id, type, client, access);
    if (rc != Success) {
        client->errorValue = id;
        return rc;
    }
    *out = static_cast<T *>(res);
    return Success;
}

int CheckOp(ClientPtr client, CARD8 op)
{
    if (op <= PictOpSaturate || (op >= PictOpDisjointMinimum && op <= PictOpDisjointMaximum) ||
        (op >= PictOpConjointMinimum && op <= PictOpConjointMaximum) ||
        (op >= PictOpBlendMinimum && op <= PictOpBlendMaximum))
        return Success;
    client->errorValue = op;
    return BadValue;
}

// One glyph of an AddGlyphs request while it is checked and built.
struct GlyphNew {
    Glyph id;
    GlyphPtr glyph;
    Bool found;  // an equal glyph existed; this request holds a reference on it
    unsigned char sha1[20];
};

// Releases a glyph this request made and never entered in a set.
void DiscardNewGlyph(GlyphPtr glyph, int fdepth)
{
    glyph->refcnt = 1;
    FreeGlyph(glyph, fdepth);
}

// The glyph's picture on each screen, made from its image bytes.
int RealizeGlyphPictures(GlyphSetPtr glyphSet, GlyphPtr glyph, CARD8 *bits, int stride)
{
    PictFormatPtr format = glyphSet->format;
    const int width = glyph->info.width, height = glyph->info.height, depth = format->depth;
    XID componentAlpha = PICT_FORMAT_A(format->format) != 0 && PICT_FORMAT_RGB(format->format) != 0;
    for (int s = 0; s < screenInfo.numScreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        PixmapPtr pSrcPix =
            GetScratchPixmapHeader(pScreen, width, height, depth, depth, stride, bits);
        if (!pSrcPix)
            return BadAlloc;
        int error = Success;
        PicturePtr pSrc =
            CreatePicture(0, &pSrcPix->drawable, format, 0, nullptr, serverClient, &error);
        if (!pSrc) {
            FreeScratchPixmapHeader(pSrcPix);
            return BadAlloc;
        }
        PixmapPtr pDstPix =
            pScreen->CreatePixmap(pScreen, width, height, depth, CREATE_PIXMAP_USAGE_GLYPH_PICTURE);
        if (!pDstPix) {
            FreePicture(pSrc, 0);
            FreeScratchPixmapHeader(pSrcPix);
            return BadAlloc;
        }
        PicturePtr pDst = CreatePicture(0, &pDstPix->drawable, format, CPComponentAlpha,
                                        &componentAlpha, serverClient, &error);
        pScreen->DestroyPixmap(pDstPix);
        if (!pDst) {
            FreePicture(pSrc, 0);
            FreeScratchPixmapHeader(pSrcPix);
            return BadAlloc;
        }
        SetGlyphPicture(glyph, pScreen, pDst);
        CompositePicture(PictOpSrc, pSrc, nullptr, pDst, 0, 0, 0, 0, 0, 0, (CARD16)width,
                         (CARD16)height);
        FreePicture(pSrc, 0);
        FreeScratchPixmapHeader(pSrcPix);
    }
    return Success;
}

// The glyph id at p of the given size (1, 2 or 4 bytes).
Glyph GlyphIdAt(const CARD8 *p, int size)
{
    switch (size) {
    case 1:
        return *p;
    case 2: {
        CARD16 v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    default: {
        CARD32 v;
        memcpy(&v, p, sizeof(v));
        return v;
    }
    }
}

constexpr int kStackGlyphs = 256;
constexpr int kStackLists = 64;

}  // namespace

int ProcRenderCreateGlyphSet(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderCreateGlyphSetReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->gsid))
        return rc;
    PictFormatPtr format;
    if (int rc = RenderLookupFormat(client, stuff->format, &format))
        return rc;
    const int fdepth = GlyphDepthClass(format->depth);
    if (fdepth < 0 || format->type != PictTypeDirect)
        return BadMatch;
    GlyphSetPtr glyphSet = AllocateGlyphSet(fdepth, format);
    if (!glyphSet)
        return BadAlloc;
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, client, stuff->gsid, GlyphSetType, glyphSet,
                      RESTYPE_NONE, (void *)nullptr, ACCESS_CREATE);
    if (rc != Success) {
        FreeGlyphSet(glyphSet, 0);
        return rc;
    }
    return AddResource(stuff->gsid, GlyphSetType, glyphSet) ? Success : BadAlloc;
}

int ProcRenderReferenceGlyphSet(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderReferenceGlyphSetReq>(client);
    if (!stuff)
        return BadLength;
    if (int rc = CheckNewId(client, stuff->gsid))
        return rc;
    GlyphSetPtr glyphSet;
    if (int rc = Lookup(&glyphSet, stuff->existing, GlyphSetType, client, ACCESS_GET_ATTR))
        return rc;
    glyphSet->refcnt++;
    return AddResource(stuff->gsid, GlyphSetType, glyphSet) ? Success : BadAlloc;
}

int ProcRenderFreeGlyphSet(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRenderFreeGlyphSetReq>(client);
    if (!stuff)
        return BadLength;
    GlyphSetPtr glyphSet;
    if (int rc = Lookup(&glyphSet, stuff->glyphset, GlyphSetType, client, ACCESS_DESTROY))
        return rc;
    FreeResource(stuff->glyphset, RESTYPE_NONE);
    return Success;
}

int ProcRenderAddGlyphs(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderAddGlyphsReq>(client);
    if (!stuff)
        return BadLength;
    GlyphSetPtr glyphSet;
    if (int rc = Lookup(&glyphSet, stuff->glyphset, GlyphSetType, client, ACCESS_ADD))
        return rc;
    const CARD32 nglyphs = stuff->nglyphs;
    if (nglyphs > UINT32_MAX / 40)
        return BadAlloc;
    // The ids and infos must lie inside the request; checked before the
    // scratch entries are allocated, so their size is bounded by the request's.
    const uint64_t bytes = (uint64_t)client->req_len << 2;
    const uint64_t head = sizeof(xRenderAddGlyphsReq);
    if (head + 16ull * nglyphs > bytes)
        return BadLength;

    GlyphNew stackNew[kStackGlyphs];
    GlyphNew *glyphsNew = stackNew;
    if (nglyphs > kStackGlyphs) {
        glyphsNew = static_cast<GlyphNew *>(calloc(nglyphs, sizeof(GlyphNew)));
        if (!glyphsNew)
            return BadAlloc;
    }

    auto *gids = reinterpret_cast<CARD32 *>(stuff + 1);
    auto *gi = reinterpret_cast<xGlyphInfo *>(gids + nglyphs);
    CARD8 *bits = reinterpret_cast<CARD8 *>(gi + nglyphs);
    uint64_t remain = bytes - head - 16ull * nglyphs;
    const int depth = glyphSet->format->depth;
    const int fdepth = glyphSet->fdepth;

    CARD32 made = 0;  // entries of glyphsNew filled so far
    int err = Success;
    for (; made < nglyphs; made++) {
        GlyphNew &gn = glyphsNew[made];
        xGlyphInfo info;
        memcpy(&info, &gi[made], sizeof(info));
        const uint64_t stride = (uint64_t)PixmapBytePad(info.width, depth);
        if (info.height && stride > (4294967295ull - 56) / info.height) {
            err = BadLength;
            break;
        }
        const uint64_t size = stride * info.height;
        if (size > remain) {
            err = BadLength;
            break;
        }
        if ((err = HashGlyph(&info, bits, size, gn.sha1)) != Success)
            break;
        gn.id = gids[made];
        gn.glyph = FindGlyphByHash(gn.sha1, fdepth);
        if (gn.glyph) {
            // Held for the request: an earlier id of it may replace this glyph.
            gn.found = TRUE;
            gn.glyph->refcnt++;
        } else {
            gn.found = FALSE;
            gn.glyph = AllocateGlyph(&info, fdepth);
            if (!gn.glyph) {
                err = BadAlloc;
                break;
            }
            if (info.width && info.height &&
                RealizeGlyphPictures(glyphSet, gn.glyph, bits, (int)stride) != Success) {
                DiscardNewGlyph(gn.glyph, fdepth);
                err = BadAlloc;
                break;
            }
            memcpy(gn.glyph->sha1, gn.sha1, sizeof(gn.sha1));
        }
        const uint64_t padded = (size + 3) & ~3ull;
        bits += padded;
        remain -= padded;
    }
    if (err == Success && remain != 0)
        err = BadLength;
    if (err == Success && !ResizeGlyphSet(glyphSet, nglyphs))
        err = BadAlloc;

    if (err == Success) {
        for (CARD32 i = 0; i < nglyphs; i++)
            AddGlyph(glyphSet, glyphsNew[i].glyph, glyphsNew[i].id);
        for (CARD32 i = 0; i < nglyphs; i++)
            if (glyphsNew[i].found)
                FreeGlyph(glyphsNew[i].glyph, fdepth);
    } else {
        for (CARD32 i = 0; i < made; i++) {
            if (glyphsNew[i].found)
                FreeGlyph(glyphsNew[i].glyph, fdepth);
            else
                DiscardNewGlyph(glyphsNew[i].glyph, fdepth);
        }
    }
    if (glyphsNew != stackNew)
        free(glyphsNew);
    return err;
}

int ProcRenderFreeGlyphs(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderFreeGlyphsReq>(client);
    if (!stuff)
        return BadLength;
    GlyphSetPtr glyphSet;
    if (int rc = Lookup(&glyphSet, stuff->glyphset, GlyphSetType, client, ACCESS_REMOVE))
        return rc;
    const size_t nglyph = client->req_len - bytes_to_int32(sizeof(xRenderFreeGlyphsReq));
    auto *gids = reinterpret_cast<CARD32 *>(stuff + 1);
    for (size_t i = 0; i < nglyph; i++) {
        if (!DeleteGlyph(glyphSet, gids[i])) {
            client->errorValue = gids[i];
            return RenderErrBase + BadGlyph;
        }
    }
    return Success;
}

namespace {

// What the glyphs cost, each cut to the destination's clip: every glyph is
// composited (or added into the mask) over its own box, so glyphs that
// overlap cost their area each time. Without a mask each glyph reads the
// source, which costs taps a pixel; through a mask the source is read once,
// over the glyphs' extents. A 64-bit pen.
uint64_t GlyphsCost(const MiFillBox &clip, int nlist, const GlyphListRec *list,
                    GlyphPtr const *glyphs, bool mask, uint64_t taps)
{
    uint64_t total = 0;
    int64_t x = 0, y = 0;
    int64_t ex1 = INT64_MAX, ey1 = INT64_MAX, ex2 = INT64_MIN, ey2 = INT64_MIN;
    for (int l = 0; l < nlist; l++) {
        x += list[l].xOff;
        y += list[l].yOff;
        for (int n = 0; n < list[l].len; n++) {
            const xGlyphInfo &info = (*glyphs++)->info;
            const int64_t x1 = x - info.x, y1 = y - info.y;
            const int64_t x2 = x1 + info.width, y2 = y1 + info.height;
            miAddClippedArea(total, clip, x1, y1, x2, y2);
            if (x1 < x2 && y1 < y2) {
                ex1 = std::min(ex1, x1);
                ey1 = std::min(ey1, y1);
                ex2 = std::max(ex2, x2);
                ey2 = std::max(ey2, y2);
            }
            x += info.xOff;
            y += info.yOff;
        }
    }
    if (!mask)
        return total * taps;
    uint64_t extents = 0;
    if (ex1 < ex2)
        miAddClippedArea(extents, clip, ex1, ey1, ex2, ey2);
    return total + extents * taps;
}

}  // namespace

int ProcRenderCompositeGlyphs(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRenderCompositeGlyphsReq>(client);
    if (!stuff)
        return BadLength;
    int size;
    switch (stuff->renderReqType) {
    case X_RenderCompositeGlyphs8:
        size = 1;
        break;
    case X_RenderCompositeGlyphs16:
        size = 2;
        break;
    default:
        size = 4;
        break;
    }
    if (int rc = CheckOp(client, stuff->op))
        return rc;
    PicturePtr pSrc, pDst;
    if (int rc = RenderLookupPicture(client, stuff->src, ACCESS_READ, &pSrc))
        return rc;
    if (int rc = RenderLookupPicture(client, stuff->dst, ACCESS_WRITE, &pDst))
        return rc;
    if (!pDst->pDrawable)
        return BadDrawable;
    if (pSrc->pDrawable && pSrc->pDrawable->pScreen != pDst->pDrawable->pScreen)
        return BadMatch;
    PictFormatPtr maskFormat = nullptr;
    if (stuff->maskFormat)
        if (int rc = RenderLookupFormat(client, stuff->maskFormat, &maskFormat))
            return rc;
    GlyphSetPtr glyphSet;
    if (int rc = Lookup(&glyphSet, stuff->glyphset, GlyphSetType, client, ACCESS_USE))
        return rc;

    // The element list as offsets into the bytes after the fixed part; an
    // element is read while its header and one more byte lie inside.
    const CARD8 *const data = reinterpret_cast<const CARD8 *>(stuff + 1);
    const size_t total = ((size_t)client->req_len << 2) - sizeof(xRenderCompositeGlyphsReq);

    // First walk: how many runs and glyphs the elements claim.
    size_t nglyph = 0, nlist = 0;
    for (size_t off = 0; off + sizeof(xGlyphElt) < total;) {
        const CARD8 len = data[off];
        off += sizeof(xGlyphElt);
        if (len == 0xff) {
            off += 4;
        } else {
            nlist++;
            nglyph += len;
            off += ((size_t)len * size + 3) & ~(size_t)3;
        }
    }

    GlyphPtr glyphsLocal[kStackGlyphs];
    GlyphListRec listsLocal[kStackLists];
    GlyphPtr *glyphsBase = glyphsLocal;
    GlyphListPtr listsBase = listsLocal;
    if (nglyph > kStackGlyphs) {
        glyphsBase = static_cast<GlyphPtr *>(malloc(nglyph * sizeof(GlyphPtr)));
        if (!glyphsBase)
            return BadAlloc;
    }
    if (nlist > kStackLists) {
        listsBase = static_cast<GlyphListPtr>(malloc(nlist * sizeof(GlyphListRec)));
        if (!listsBase) {
            if (glyphsBase != glyphsLocal)
                free(glyphsBase);
            return BadAlloc;
        }
    }

    // Second walk: the runs, with the glyphs found in the set current at each.
    GlyphPtr *glyphs = glyphsBase;
    GlyphListPtr list = listsBase;
    int rc = Success;
    size_t off = 0;
    while (off + sizeof(xGlyphElt) < total) {
        xGlyphElt elt;
        memcpy(&elt, data + off, sizeof(elt));
        off += sizeof(xGlyphElt);
        if (elt.len == 0xff) {
            // A set id that ends exactly at the request's end is not looked up.
            if (off + sizeof(CARD32) < total) {
                CARD32 gs;
                memcpy(&gs, data + off, sizeof(gs));
                if ((rc = Lookup(&glyphSet, gs, GlyphSetType, client, ACCESS_USE)) != Success)
                    break;
            }
            off += 4;
            continue;
        }
        list->xOff = elt.deltax;
        list->yOff = elt.deltay;
        list->len = 0;
        list->format = glyphSet->format;
        for (int n = 0; n < elt.len; n++, off += size) {
            if (off + size > total)
                continue;
            if (GlyphPtr glyph = FindGlyph(glyphSet, GlyphIdAt(data + off, size))) {
                *glyphs++ = glyph;
                list->len++;
            }
        }
        const size_t space = (size_t)size * elt.len;
        if (space & 3)
            off += 4 - (space & 3);
        list++;
    }
    if (rc == Success && off > total)
        rc = BadLength;
    // Bounded by the destination, as fills are: the glyphs' area, and what
    // reading the source through its convolution kernel costs.
    if (rc == Success)
        if (const auto clip = PictureClipBox(pDst))
            if (!miFillAreaWithin(*clip, GlyphsCost(*clip, (int)(list - listsBase), listsBase,
                                                    glyphsBase, maskFormat != nullptr,
                                                    PictureSourceTaps(pSrc))))
                rc = BadAlloc;
    if (rc == Success)
        CompositeGlyphs(stuff->op, pSrc, pDst, maskFormat, stuff->xSrc, stuff->ySrc,
                        (int)(list - listsBase), listsBase, glyphsBase);
    if (glyphsBase != glyphsLocal)
        free(glyphsBase);
    if (listsBase != listsLocal)
        free(listsBase);
    return rc;
}
