// The 1.0 view of a screen: the device poll that queries run first, the
// conversion of registered 1.0 sizes into modes, the size list of one
// output, and the requests GetScreenInfo and SetScreenConfig.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "randrint.h"
#include "render/picturestr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// Adds the mode of one 1.0 size and rate to the output.
RRModePtr AddMode10(RROutputPtr output, RRScreenSizePtr size, int refresh)
{
    ScreenPtr pScreen = output->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    char name[100];
    snprintf(name, sizeof(name), "%dx%d", size->width, size->height);
    xRRModeInfo modeInfo{};
    modeInfo.width = (CARD16)size->width;
    modeInfo.height = (CARD16)size->height;
    modeInfo.hTotal = (CARD16)size->width;
    modeInfo.vTotal = (CARD16)size->height;
    modeInfo.dotClock = (CARD32)size->width * (CARD32)size->height * (CARD32)refresh;
    modeInfo.nameLength = (CARD16)strlen(name);
    RRModePtr mode = RRModeGet(&modeInfo, name);
    if (!mode)
        return nullptr;
    for (int i = 0; i < output->numModes; i++) {
        if (output->modes[i] == mode) {
            RRModeDestroy(mode);
            return mode;
        }
    }
    auto *grown = static_cast<RRModePtr *>(
        realloc(output->modes, (output->numModes + 1) * sizeof(RRModePtr)));
    if (!grown) {
        RRModeDestroy(mode);
        return nullptr;
    }
    output->modes = grown;
    output->modes[output->numModes++] = mode;
    output->changed = TRUE;
    pScrPriv->changed = TRUE;
    pScrPriv->configChanged = TRUE;
    return mode;
}

void ConvertSizes(ScreenPtr pScreen, Rotation rotations)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (pScrPriv->numOutputs == 0 && pScrPriv->numCrtcs == 0) {
        RRCrtcPtr crtc = RRCrtcCreate(pScreen, nullptr);
        if (!crtc)
            return;
        RROutputPtr output = RROutputCreate(pScreen, "default", 7, nullptr);
        if (!output)
            return;
        RROutputSetCrtcs(output, &crtc, 1);
        RROutputSetConnection(output, RR_Connected);
        RROutputSetSubpixelOrder(output, PictureGetSubpixelOrder(pScreen));
    }
    if (pScrPriv->numOutputs == 0 || pScrPriv->numCrtcs == 0)
        return;
    RROutputPtr output = pScrPriv->outputs[0];
    RRCrtcPtr crtc = pScrPriv->crtcs[0];
    if (rotations != crtc->rotations) {
        crtc->rotations = rotations;
        crtc->changed = TRUE;
        pScrPriv->changed = TRUE;
    }
    RRModePtr current = nullptr;
    for (int i = 0; i < pScrPriv->nSizes; i++) {
        RRScreenSizePtr size = &pScrPriv->pSizes[i];
        if (size->nRates == 0) {
            RRModePtr mode = AddMode10(output, size, 0);
            if (i == pScrPriv->size)
                current = mode;
        }
        for (int r = 0; r < size->nRates; r++) {
            RRModePtr mode = AddMode10(output, size, size->pRates[r].rate);
            if (i == pScrPriv->size && size->pRates[r].rate == pScrPriv->rate)
                current = mode;
        }
        free(size->pRates);
    }
    free(pScrPriv->pSizes);
    pScrPriv->pSizes = nullptr;
    pScrPriv->nSizes = 0;

    int minWidth = 32767, minHeight = 32767, maxWidth = 0, maxHeight = 0;
    for (int i = 0; i < output->numModes + output->numUserModes; i++) {
        RRModePtr mode =
            i < output->numModes ? output->modes[i] : output->userModes[i - output->numModes];
        minWidth = std::min(minWidth, (int)mode->mode.width);
        minHeight = std::min(minHeight, (int)mode->mode.height);
        maxWidth = std::max(maxWidth, (int)mode->mode.width);
        maxHeight = std::max(maxHeight, (int)mode->mode.height);
    }
    RRScreenSetSizeRange(pScreen, (CARD16)minWidth, (CARD16)minHeight, (CARD16)maxWidth,
                         (CARD16)maxHeight);
    if (current)
        RRCrtcNotify(crtc, current, 0, 0, pScrPriv->rotation, nullptr, 1, &output);
}

}  // namespace

Bool RRGetInfo(ScreenPtr pScreen, Bool force_query)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!force_query && (pScrPriv->numCrtcs || pScrPriv->numOutputs))
        return TRUE;
    for (int i = 0; i < pScrPriv->numOutputs; i++)
        pScrPriv->outputs[i]->changed = FALSE;
    for (int i = 0; i < pScrPriv->numCrtcs; i++)
        pScrPriv->crtcs[i]->changed = FALSE;
    pScrPriv->changed = FALSE;
    pScrPriv->configChanged = FALSE;
    Rotation rotations = 0;
    if (!pScrPriv->rrGetInfo || !pScrPriv->rrGetInfo(pScreen, &rotations))
        return FALSE;
    if (pScrPriv->nSizes)
        ConvertSizes(pScreen, rotations);
    RRTellChanged(pScreen);
    return TRUE;
}

RRScreenSizePtr RRRegisterSize(ScreenPtr pScreen, short width, short height, short mmWidth,
                               short mmHeight)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return nullptr;
    for (int i = 0; i < pScrPriv->nSizes; i++) {
        RRScreenSizePtr s = &pScrPriv->pSizes[i];
        if (s->width == width && s->height == height && s->mmWidth == mmWidth &&
            s->mmHeight == mmHeight)
            return s;
    }
    auto *grown = static_cast<RRScreenSizePtr>(
        realloc(pScrPriv->pSizes, (pScrPriv->nSizes + 1) * sizeof(RRScreenSize)));
    if (!grown)
        return nullptr;
    pScrPriv->pSizes = grown;
    RRScreenSizePtr s = &grown[pScrPriv->nSizes++];
    *s = RRScreenSize{0, width, height, mmWidth, mmHeight, 0, nullptr};
    return s;
}

Bool RRRegisterRate(ScreenPtr pScreen, RRScreenSizePtr pSize, int rate)
{
    if (!rrGetScrPriv(pScreen))
        return FALSE;
    for (int i = 0; i < pSize->nRates; i++) {
        if (pSize->pRates[i].rate == rate)
            return TRUE;
    }
    auto *grown = static_cast<RRScreenRatePtr>(
        realloc(pSize->pRates, (pSize->nRates + 1) * sizeof(RRScreenRate)));
    if (!grown)
        return FALSE;
    pSize->pRates = grown;
    grown[pSize->nRates++] = RRScreenRate{(CARD16)rate, nullptr};
    return TRUE;
}

void RRSetCurrentConfig(ScreenPtr pScreen, Rotation rotation, int rate, RRScreenSizePtr pSize)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv)
        return;
    pScrPriv->rotation = rotation;
    pScrPriv->rate = rate;
    pScrPriv->size = pSize ? (int)(pSize - pScrPriv->pSizes) : 0;
}

Rotation RRGetRotation(ScreenPtr pScreen)
{
    RROutputPtr output = RRFirstOutput(pScreen);
    if (!output || !output->crtc)
        return RR_Rotate_0;
    return output->crtc->rotation;
}

RR10DataPtr RR10GetData(ScreenPtr pScreen, RROutputPtr output)
{
    const int total = output->numModes + output->numUserModes;
    const size_t bytes = sizeof(RR10DataRec) + (size_t)total * sizeof(RRScreenSize) +
                         (size_t)total * sizeof(RRScreenRate) + (size_t)total;
    auto *data = static_cast<RR10DataPtr>(calloc(1, bytes));
    if (!data)
        return nullptr;
    auto *sizes = reinterpret_cast<RRScreenSizePtr>(data + 1);
    auto *refresh = reinterpret_cast<RRScreenRatePtr>(sizes + total);
    auto *used = reinterpret_cast<uint8_t *>(refresh + total);
    data->sizes = sizes;
    auto modeAt = [&](int i) {
        return i < output->numModes ? output->modes[i] : output->userModes[i - output->numModes];
    };
    RRModePtr current = output->crtc ? output->crtc->mode : nullptr;
    for (int i = 0; i < total; i++) {
        if (used[i])
            continue;
        RRModePtr mode = modeAt(i);
        RRScreenSizePtr size = &sizes[data->nsize];
        size->id = data->nsize;
        size->width = (short)mode->mode.width;
        size->height = (short)mode->mode.height;
        if (output->mmWidth && output->mmHeight) {
            size->mmWidth = (short)output->mmWidth;
            size->mmHeight = (short)output->mmHeight;
        } else {
            size->mmWidth = (short)pScreen->mmWidth;
            size->mmHeight = (short)pScreen->mmHeight;
        }
        size->nRates = 0;
        size->pRates = &refresh[data->nrefresh];
        data->nsize++;
        for (int j = i; j < total; j++) {
            RRModePtr m = modeAt(j);
            if (m->mode.width != mode->mode.width || m->mode.height != mode->mode.height)
                continue;
            used[j] = 1;
            const CARD16 rate = RRVerticalRefresh(&m->mode);
            bool known = false;
            for (int k = 0; k < size->nRates; k++)
                known = known || size->pRates[k].rate == rate;
            if (!known) {
                size->pRates[size->nRates++] = RRScreenRate{rate, m};
                data->nrefresh++;
            }
            if (m == current) {
                data->size = size->id;
                data->refresh = rate;
            }
        }
    }
    return data;
}

// ---- requests -------------------------------------------------------------------

int ProcRRGetScreenInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenInfoReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (pScrPriv && !RRGetInfo(pScreen, TRUE))
        return BadAlloc;
    RROutputPtr output = pScrPriv ? RRFirstOutput(pScreen) : nullptr;

    xRRGetScreenInfoReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.root = pScreen->root->drawable.id;
    std::vector<CARD16> extra;
    if (!output) {
        rep.setOfRotations = RR_Rotate_0;
        rep.timestamp = currentTime.milliseconds;
        rep.configTimestamp = currentTime.milliseconds;
        rep.rotation = RR_Rotate_0;
    } else {
        RR10DataPtr data = RR10GetData(pScreen, output);
        if (!data)
            return BadAlloc;
        RRCrtcPtr crtc = output->crtc;
        const bool rates = RRClientKnowsRates(client);
        rep.setOfRotations = (BYTE)crtc->rotations;
        rep.timestamp = pScrPriv->lastSetTime.milliseconds;
        rep.configTimestamp = pScrPriv->lastConfigTime.milliseconds;
        rep.rotation = crtc->rotation;
        rep.nSizes = (CARD16)data->nsize;
        rep.sizeID = (SizeID)data->size;
        rep.rate = data->refresh;
        rep.nrateEnts = (CARD16)(data->nrefresh + data->nsize);
        for (int i = 0; i < data->nsize; i++) {
            RRScreenSizePtr s = &data->sizes[i];
            extra.push_back((CARD16)s->width);
            extra.push_back((CARD16)s->height);
            extra.push_back((CARD16)s->mmWidth);
            extra.push_back((CARD16)s->mmHeight);
        }
        if (rates) {
            for (int i = 0; i < data->nsize; i++) {
                RRScreenSizePtr s = &data->sizes[i];
                extra.push_back((CARD16)s->nRates);
                for (int r = 0; r < s->nRates; r++)
                    extra.push_back(s->pRates[r].rate);
            }
        }
        free(data);
    }
    const size_t bytes = extra.size() * 2;
    extra.resize(pad_to_int32(bytes) / 2, 0);
    rep.length = (CARD32)bytes_to_int32(bytes);
    if (client->swapped) {
        SwapFields(rep.sequenceNumber, rep.length, rep.root, rep.timestamp, rep.configTimestamp,
                   rep.nSizes, rep.sizeID, rep.rotation, rep.rate, rep.nrateEnts);
        SwapShorts(extra.data(), extra.size());
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (!extra.empty())
        WriteToClient(client, (int)(extra.size() * 2), extra.data());
    return Success;
}

int SProcRRGetScreenInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetScreenInfoReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window);
    return ProcRRGetScreenInfo(client);
}

namespace {

bool SingleRotation(Rotation rotation)
{
    switch (rotation & 0xf) {
    case RR_Rotate_0:
    case RR_Rotate_90:
    case RR_Rotate_180:
    case RR_Rotate_270:
        return true;
    default:
        return false;
    }
}

// The body of SetScreenConfig after the length check; the status of the
// reply or an X error.
int SetScreenConfig(ClientPtr client, ScreenPtr pScreen, xRRSetScreenConfigReq *stuff, bool hasRate,
                    TimeStamp time, CARD8 *status)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!RRGetInfo(pScreen, FALSE))
        return BadAlloc;
    RROutputPtr output = RRFirstOutput(pScreen);
    if (!output) {
        *status = RRSetConfigFailed;
        return Success;
    }
    RRCrtcPtr crtc = output->crtc;
    if (stuff->configTimestamp != pScrPriv->lastConfigTime.milliseconds) {
        *status = RRSetConfigInvalidConfigTime;
        return Success;
    }
    RR10DataPtr data = RR10GetData(pScreen, output);
    if (!data)
        return BadAlloc;
    // The data holds the mode pointers; free it on every way out.
    struct Free {
        RR10DataPtr d;
        ~Free() { free(d); }
    } owner{data};
    if (int rc = RequireValue(client, stuff->sizeID < data->nsize, stuff->sizeID))
        return rc;
    RRScreenSizePtr size = &data->sizes[stuff->sizeID];
    const Rotation rotation = stuff->rotation;
    if (int rc = RequireValue(client, SingleRotation(rotation), rotation))
        return rc;
    if (int rc = RequireValue(client, (rotation & ~crtc->rotations) == 0, rotation, BadMatch))
        return rc;
    RRModePtr mode = size->nRates ? size->pRates[0].mode : nullptr;
    if (hasRate && stuff->rate) {
        mode = nullptr;
        for (int i = 0; i < size->nRates; i++) {
            if (size->pRates[i].rate == stuff->rate)
                mode = size->pRates[i].mode;
        }
        if (int rc = RequireValue(client, mode != nullptr, stuff->rate))
            return rc;
    }
    if (!mode) {
        *status = RRSetConfigFailed;
        return Success;
    }
    if (CompareTimeStamps(time, pScrPriv->lastSetTime) < 0) {
        *status = RRSetConfigInvalidTime;
        return Success;
    }
    if (int rc = RequireValue(client,
                              pScrPriv->minWidth <= mode->mode.width &&
                                  mode->mode.width <= pScrPriv->maxWidth,
                              mode->mode.width))
        return rc;
    if (int rc = RequireValue(client,
                              pScrPriv->minHeight <= mode->mode.height &&
                                  mode->mode.height <= pScrPriv->maxHeight,
                              mode->mode.height))
        return rc;
    int width = mode->mode.width, height = mode->mode.height;
    if (rotation & (RR_Rotate_90 | RR_Rotate_270))
        std::swap(width, height);
    if (width != pScreen->width || height != pScreen->height) {
        for (int c = 0; c < pScrPriv->numCrtcs; c++) {
            if (!RRCrtcSet(pScrPriv->crtcs[c], nullptr, 0, 0, RR_Rotate_0, 0, nullptr)) {
                *status = RRSetConfigFailed;
                return Success;
            }
        }
        if (!RRScreenSizeSet(pScreen, (CARD16)width, (CARD16)height, pScreen->mmWidth,
                             pScreen->mmHeight)) {
            *status = RRSetConfigFailed;
            return Success;
        }
    }
    if (!RRCrtcSet(crtc, mode, 0, 0, rotation, 1, &output)) {
        *status = RRSetConfigFailed;
        return Success;
    }
    pScrPriv->lastSetTime = time;
    *status = RRSetConfigSuccess;
    return Success;
}

}  // namespace

int ProcRRSetScreenConfig(ClientPtr client)
{
    UpdateCurrentTime();
    const bool hasRate = RRClientKnowsRates(client);
    auto *stuff = static_cast<xRRSetScreenConfigReq *>(client->requestBuffer);
    const size_t size = hasRate ? sizeof(xRRSetScreenConfigReq) : sizeof(xRR1_0SetScreenConfigReq);
    if (client->req_len != bytes_to_int32(size))
        return BadLength;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, 0, ACCESS_WRITE);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pDraw->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    const TimeStamp time = ClientTimeToServerTime(stuff->timestamp);
    CARD8 status = RRSetConfigFailed;
    if (pScrPriv) {
        rc = SetScreenConfig(client, pScreen, stuff, hasRate, time, &status);
        if (rc != Success)
            return rc;
    }
    xRRSetScreenConfigReply rep{};
    rep.type = X_Reply;
    rep.status = status;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.newTimestamp = pScrPriv ? pScrPriv->lastSetTime.milliseconds : 0;
    rep.newConfigTimestamp = pScrPriv ? pScrPriv->lastConfigTime.milliseconds : 0;
    rep.root = pScreen->root->drawable.id;
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.newTimestamp, rep.newConfigTimestamp, rep.root);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcRRSetScreenConfig(ClientPtr client)
{
    const bool hasRate = RRClientKnowsRates(client);
    auto *stuff = static_cast<xRRSetScreenConfigReq *>(client->requestBuffer);
    const size_t size = hasRate ? sizeof(xRRSetScreenConfigReq) : sizeof(xRR1_0SetScreenConfigReq);
    if (client->req_len != bytes_to_int32(size))
        return BadLength;
    SwapFields(stuff->length, stuff->drawable, stuff->timestamp, stuff->configTimestamp,
               stuff->sizeID, stuff->rotation);
    if (hasRate)
        SwapField(stuff->rate);
    return ProcRRSetScreenConfig(client);
}
