// The screen's size range and resizing, the connection block's copy of the
// size, and the requests GetScreenSizeRange, SetScreenSize,
// GetScreenResources and GetScreenResourcesCurrent.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inputstr.h"
#include "randrint.h"
#include "window.h"
#include "windowstr.h"

void RRScreenSetSizeRange(ScreenPtr pScreen, CARD16 minWidth, CARD16 minHeight, CARD16 maxWidth,
                          CARD16 maxHeight)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return;
    if (pScrPriv->minWidth == minWidth && pScrPriv->minHeight == minHeight &&
        pScrPriv->maxWidth == maxWidth && pScrPriv->maxHeight == maxHeight)
        return;
    pScrPriv->minWidth = minWidth;
    pScrPriv->minHeight = minHeight;
    pScrPriv->maxWidth = maxWidth;
    pScrPriv->maxHeight = maxHeight;
    RRSetChanged(pScreen);
    pScrPriv->configChanged = TRUE;
}

Bool RRScreenSizeSet(ScreenPtr pScreen, CARD16 width, CARD16 height, CARD32 mmWidth,
                     CARD32 mmHeight)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (pScrPriv->rrScreenSetSize)
        return pScrPriv->rrScreenSetSize(pScreen, width, height, mmWidth, mmHeight);
    return pScrPriv->rrSetConfig != nullptr;
}

namespace {

// Writes the screen's new size into the connection block that new clients
// receive.
void PatchConnectionBlock(ScreenPtr pScreen)
{
    if (!ConnectionInfo)
        return;
    char *p = ConnectionInfo + connBlockScreenStart;
    for (int i = 0; i < pScreen->myNum; i++) {
        auto *root = reinterpret_cast<xWindowRoot *>(p);
        const int nDepths = root->nDepths;
        p += sizeof(xWindowRoot);
        for (int d = 0; d < nDepths; d++) {
            auto *depth = reinterpret_cast<xDepth *>(p);
            p += sizeof(xDepth) + (size_t)depth->nVisuals * sizeof(xVisualType);
        }
    }
    auto *root = reinterpret_cast<xWindowRoot *>(p);
    root->pixWidth = pScreen->width;
    root->pixHeight = pScreen->height;
    root->mmWidth = pScreen->mmWidth;
    root->mmHeight = pScreen->mmHeight;
}

}  // namespace

void RRScreenSizeNotify(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (pScreen->width == pScrPriv->width && pScreen->height == pScrPriv->height &&
        pScreen->mmWidth == pScrPriv->mmWidth && pScreen->mmHeight == pScrPriv->mmHeight)
        return;
    pScrPriv->width = pScreen->width;
    pScrPriv->height = pScreen->height;
    pScrPriv->mmWidth = pScreen->mmWidth;
    pScrPriv->mmHeight = pScreen->mmHeight;
    RRSetChanged(pScreen);
    RRTellChanged(pScreen);
    RRSendConfigNotify(pScreen);
    PatchConnectionBlock(pScreen);
    RRPointerScreenConfigured(pScreen);
    ScreenRestructured(pScreen);
}

// ---- requests -------------------------------------------------------------------

int ProcRRGetScreenSizeRange(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenSizeRangeReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    xRRGetScreenSizeRangeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (pScrPriv) {
        if (!RRGetInfo(pScreen, FALSE))
            return BadAlloc;
        rep.minWidth = pScrPriv->minWidth;
        rep.minHeight = pScrPriv->minHeight;
        rep.maxWidth = pScrPriv->maxWidth;
        rep.maxHeight = pScrPriv->maxHeight;
    } else {
        rep.minWidth = rep.maxWidth = pScreen->width;
        rep.minHeight = rep.maxHeight = pScreen->height;
    }
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.minWidth, rep.minHeight, rep.maxWidth, rep.maxHeight);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcRRGetScreenSizeRange(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenSizeRangeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window);
    return ProcRRGetScreenSizeRange(client);
}

int ProcRRSetScreenSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetScreenSizeReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return BadMatch;
    if (int rc2 = RequireValue(
            client, pScrPriv->minWidth <= stuff->width && stuff->width <= pScrPriv->maxWidth,
            stuff->width))
        return rc2;
    if (int rc2 = RequireValue(
            client, pScrPriv->minHeight <= stuff->height && stuff->height <= pScrPriv->maxHeight,
            stuff->height))
        return rc2;
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        RRCrtcPtr crtc = pScrPriv->crtcs[i];
        RRModePtr mode = crtc->mode;
        if (!mode)
            continue;
        int w = mode->mode.width, h = mode->mode.height;
        if (crtc->rotation == RR_Rotate_90 || crtc->rotation == RR_Rotate_270)
            std::swap(w, h);
        if (crtc->x + w > stuff->width || crtc->y + h > stuff->height)
            return BadMatch;
    }
    if (int rc2 = RequireValue(
            client, stuff->widthInMillimeters != 0 && stuff->heightInMillimeters != 0, 0))
        return rc2;
    if (!RRScreenSizeSet(pScreen, stuff->width, stuff->height, stuff->widthInMillimeters,
                         stuff->heightInMillimeters))
        return BadMatch;
    return Success;
}

int SProcRRSetScreenSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetScreenSizeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window, stuff->width, stuff->height, stuff->widthInMillimeters,
               stuff->heightInMillimeters);
    return ProcRRSetScreenSize(client);
}

namespace {

int ScreenResources(ClientPtr client, Bool query)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenResourcesReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);

    xRRGetScreenResourcesReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    std::vector<CARD32> ids;
    std::vector<xRRModeInfo> infos;
    std::vector<uint8_t> names;
    if (pScrPriv) {
        if (query && !RRGetInfo(pScreen, TRUE))
            return BadAlloc;
        int num_modes = 0;
        RRModePtr *modes = RRModesForScreen(pScreen, &num_modes);
        if (!modes)
            return BadAlloc;
        rep.timestamp = pScrPriv->lastSetTime.milliseconds;
        rep.configTimestamp = pScrPriv->lastConfigTime.milliseconds;
        // The primary output's CRTC comes first.
        RRCrtcPtr first = pScrPriv->primaryOutput ? pScrPriv->primaryOutput->crtc : nullptr;
        if (first)
            ids.push_back(first->id);
        for (int i = 0; i < pScrPriv->numCrtcs; i++) {
            if (pScrPriv->crtcs[i] != first)
                ids.push_back(pScrPriv->crtcs[i]->id);
        }
        for (int i = 0; i < pScrPriv->numOutputs; i++)
            ids.push_back(pScrPriv->outputs[i]->id);
        for (int i = 0; i < num_modes; i++) {
            xRRModeInfo info = modes[i]->mode;
            names.insert(names.end(), modes[i]->name, modes[i]->name + info.nameLength);
            if (client->swapped)
                SwapFields(info.id, info.width, info.height, info.dotClock, info.hSyncStart,
                           info.hSyncEnd, info.hTotal, info.hSkew, info.vSyncStart, info.vSyncEnd,
                           info.vTotal, info.nameLength, info.modeFlags);
            infos.push_back(info);
        }
        free(modes);
        // The counts are 16-bit fields; CreateMode and AddOutputMode keep
        // the lists within them.
        rep.nCrtcs = (CARD16)pScrPriv->numCrtcs;
        rep.nOutputs = (CARD16)pScrPriv->numOutputs;
        rep.nModes = (CARD16)num_modes;
        rep.nbytesNames = (CARD16)names.size();
    } else {
        rep.timestamp = currentTime.milliseconds;
        rep.configTimestamp = currentTime.milliseconds;
    }
    names.resize(pad_to_int32(names.size()), 0);
    rep.length = (CARD32)(ids.size() + infos.size() * 8 + names.size() / 4);
    if (client->swapped) {
        SwapFields(rep.sequenceNumber, rep.length, rep.timestamp, rep.configTimestamp, rep.nCrtcs,
                   rep.nOutputs, rep.nModes, rep.nbytesNames);
        SwapLongs(ids.data(), ids.size());
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (!ids.empty())
        WriteToClient(client, (int)(ids.size() * 4), ids.data());
    if (!infos.empty())
        WriteToClient(client, (int)(infos.size() * sizeof(xRRModeInfo)), infos.data());
    if (!names.empty())
        WriteToClient(client, (int)names.size(), names.data());
    return Success;
}

}  // namespace

int ProcRRGetScreenResources(ClientPtr client) { return ScreenResources(client, TRUE); }

int ProcRRGetScreenResourcesCurrent(ClientPtr client) { return ScreenResources(client, FALSE); }

int SProcRRGetScreenResources(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenResourcesReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window);
    return RRCallNative(client);
}
