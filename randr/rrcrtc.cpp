// CRTCs: creation, the device's reports (RRCrtcNotify), configuration
// (RRCrtcSet) with the contiguity of the enabled CRTCs, gamma storage, and
// the requests GetCrtcInfo, SetCrtcConfig, GetPanning, SetPanning and the
// gamma requests.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "randrint.h"

namespace {

int RRCrtcDestroyResource(void *value, XID)
{
    auto *crtc = static_cast<RRCrtcPtr>(value);
    ScreenPtr pScreen = crtc->pScreen;
    if (pScreen) {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        if (pScrPriv) {
            for (int i = 0; i < pScrPriv->numCrtcs; i++) {
                if (pScrPriv->crtcs[i] == crtc) {
                    memmove(pScrPriv->crtcs + i, pScrPriv->crtcs + i + 1,
                            (pScrPriv->numCrtcs - i - 1) * sizeof(RRCrtcPtr));
                    pScrPriv->numCrtcs--;
                    break;
                }
            }
            if (pScrPriv->pointerCrtc == crtc)
                pScrPriv->pointerCrtc = nullptr;
            RRResourcesChanged(pScreen);
        }
    }
    // Outputs driven by this CRTC or able to be must not keep naming it.
    if (pScreen && rrGetScrPriv(pScreen)) {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        for (int o = 0; o < pScrPriv->numOutputs; o++) {
            RROutputPtr output = pScrPriv->outputs[o];
            if (output->crtc == crtc)
                output->crtc = nullptr;
            for (int c = 0; c < output->numCrtcs; c++) {
                if (output->crtcs[c] == crtc) {
                    memmove(output->crtcs + c, output->crtcs + c + 1,
                            (output->numCrtcs - c - 1) * sizeof(RRCrtcPtr));
                    output->numCrtcs--;
                    c--;
                }
            }
        }
    }
    free(crtc->gammaRed);
    if (crtc->mode)
        RRModeDestroy(crtc->mode);
    free(crtc->outputs);
    RRTransformFini(&crtc->client_pending_transform);
    RRTransformFini(&crtc->client_current_transform);
    free(crtc);
    return 1;
}

bool BoundsTouch(RRCrtcPtr a, RRCrtcPtr b)
{
    int al, ar, at, ab, bl, br, bt, bb;
    RRCrtcBounds(a, &al, &ar, &at, &ab);
    RRCrtcBounds(b, &bl, &br, &bt, &bb);
    return std::max(al, bl) <= std::min(ar, br) && std::max(at, bt) <= std::min(ab, bb);
}

void MarkReachable(rrScrPrivPtr pScrPriv, std::vector<bool> &reachable, int i)
{
    // Iterative flood fill over the adjacency of enabled CRTCs.
    std::vector<int> stack{i};
    reachable[i] = true;
    while (!stack.empty()) {
        int cur = stack.back();
        stack.pop_back();
        for (int j = 0; j < pScrPriv->numCrtcs; j++) {
            if (reachable[j] || !pScrPriv->crtcs[j]->mode)
                continue;
            if (BoundsTouch(pScrPriv->crtcs[cur], pScrPriv->crtcs[j])) {
                reachable[j] = true;
                stack.push_back(j);
            }
        }
    }
}

void ComputeContiguity(ScreenPtr pScreen)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    std::vector<bool> reachable((size_t)pScrPriv->numCrtcs, false);
    int first = -1;
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        if (pScrPriv->crtcs[i]->mode) {
            first = i;
            break;
        }
    }
    pScrPriv->discontiguous = FALSE;
    if (first < 0)
        return;
    MarkReachable(pScrPriv, reachable, first);
    for (int i = 0; i < pScrPriv->numCrtcs; i++) {
        if (pScrPriv->crtcs[i]->mode && !reachable[i])
            pScrPriv->discontiguous = TRUE;
    }
}

bool HasOutput(RROutputPtr *list, int n, RROutputPtr output)
{
    for (int i = 0; i < n; i++) {
        if (list[i] == output)
            return true;
    }
    return false;
}

// RRCrtcSet through the 1.0 device hook.
Bool CrtcSet10(RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation, int numOutputs,
               RROutputPtr *outputs)
{
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!mode) {
        RRCrtcNotify(crtc, nullptr, x, y, rotation, nullptr, 0, nullptr);
        return TRUE;
    }
    RRScreenSize size;
    RRScreenRate rate;
    size.id = 0;
    size.width = (short)mode->mode.width;
    size.height = (short)mode->mode.height;
    if (numOutputs > 0 && outputs[0]->mmWidth && outputs[0]->mmHeight) {
        size.mmWidth = (short)outputs[0]->mmWidth;
        size.mmHeight = (short)outputs[0]->mmHeight;
    } else {
        size.mmWidth = (short)pScreen->mmWidth;
        size.mmHeight = (short)pScreen->mmHeight;
    }
    size.nRates = 1;
    rate.rate = RRVerticalRefresh(&mode->mode);
    rate.mode = mode;
    size.pRates = &rate;
    Bool ret = pScrPriv->rrSetConfig(pScreen, rotation, rate.rate, &size);
    if (ret) {
        RRCrtcNotify(crtc, mode, x, y, rotation, nullptr, 1, outputs);
        RRScreenSizeNotify(pScreen);
    }
    return ret;
}

}  // namespace

RRCrtcPtr RRCrtcCreate(ScreenPtr pScreen, void *devPrivate)
{
    if (!RRInit())
        return nullptr;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    auto *grown = static_cast<RRCrtcPtr *>(
        realloc(pScrPriv->crtcs, (pScrPriv->numCrtcs + 1) * sizeof(RRCrtcPtr)));
    if (!grown)
        return nullptr;
    pScrPriv->crtcs = grown;
    auto *crtc = static_cast<RRCrtcPtr>(calloc(1, sizeof(RRCrtcRec)));
    if (!crtc)
        return nullptr;
    crtc->id = FakeClientID(0);
    crtc->pScreen = pScreen;
    crtc->rotation = RR_Rotate_0;
    crtc->rotations = RR_Rotate_0;
    crtc->devPrivate = devPrivate;
    RRTransformInit(&crtc->client_pending_transform);
    RRTransformInit(&crtc->client_current_transform);
    pixman_transform_init_identity(&crtc->transform);
    pixman_f_transform_init_identity(&crtc->f_transform);
    pixman_f_transform_init_identity(&crtc->f_inverse);
    // The record is not yet on the list: if adding fails, the delete
    // function frees it and finds nothing to unlink.
    crtc->pScreen = nullptr;
    if (!AddResource(crtc->id, RRCrtcType, crtc))
        return nullptr;
    crtc->pScreen = pScreen;
    pScrPriv->crtcs[pScrPriv->numCrtcs++] = crtc;
    RRResourcesChanged(pScreen);
    return crtc;
}

void RRCrtcSetRotations(RRCrtcPtr crtc, Rotation rotations) { crtc->rotations = rotations; }

void RRCrtcSetTransformSupport(RRCrtcPtr crtc, Bool transforms) { crtc->transforms = transforms; }

void RRCrtcChanged(RRCrtcPtr crtc, Bool layoutChanged)
{
    ScreenPtr pScreen = crtc->pScreen;
    crtc->changed = TRUE;
    if (pScreen) {
        RRSetChanged(pScreen);
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        if (layoutChanged && pScrPriv)
            pScrPriv->layoutChanged = TRUE;
    }
}

Bool RRCrtcNotify(RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation,
                  RRTransformPtr transform, int numOutputs, RROutputPtr *outputs)
{
    for (int i = 0; i < numOutputs; i++) {
        if (!HasOutput(crtc->outputs, crtc->numOutputs, outputs[i])) {
            outputs[i]->crtc = crtc;
            RROutputChanged(outputs[i], FALSE);
            RRCrtcChanged(crtc, FALSE);
        }
    }
    for (int j = 0; j < crtc->numOutputs; j++) {
        RROutputPtr output = crtc->outputs[j];
        if (!HasOutput(outputs, numOutputs, output)) {
            if (output->crtc == crtc)
                output->crtc = nullptr;
            RROutputChanged(output, FALSE);
            RRCrtcChanged(crtc, FALSE);
        }
    }
    if (numOutputs != crtc->numOutputs) {
        RROutputPtr *newOutputs = nullptr;
        if (numOutputs) {
            newOutputs = static_cast<RROutputPtr *>(
                realloc(crtc->outputs, (size_t)numOutputs * sizeof(RROutputPtr)));
            if (!newOutputs)
                return FALSE;
        } else {
            free(crtc->outputs);
        }
        crtc->outputs = newOutputs;
        crtc->numOutputs = numOutputs;
    }
    if (numOutputs)
        memmove(crtc->outputs, outputs, (size_t)numOutputs * sizeof(RROutputPtr));
    if (mode != crtc->mode) {
        if (crtc->mode)
            RRModeDestroy(crtc->mode);
        crtc->mode = mode;
        if (mode)
            mode->refcnt++;
        RRCrtcChanged(crtc, TRUE);
    }
    if (x != crtc->x) {
        crtc->x = x;
        RRCrtcChanged(crtc, TRUE);
    }
    if (y != crtc->y) {
        crtc->y = y;
        RRCrtcChanged(crtc, TRUE);
    }
    if (rotation != crtc->rotation) {
        crtc->rotation = rotation;
        RRCrtcChanged(crtc, TRUE);
    }
    if (!RRTransformEqual(transform, &crtc->client_current_transform)) {
        RRTransformCopy(&crtc->client_current_transform, transform);
        RRCrtcChanged(crtc, TRUE);
    }
    if (crtc->changed && mode) {
        RRTransformCompute(x, y, mode->mode.width, mode->mode.height, rotation,
                           &crtc->client_current_transform, &crtc->transform, &crtc->f_transform,
                           &crtc->f_inverse);
    }
    return TRUE;
}

Bool RRCrtcSet(RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation, int numOutputs,
               RROutputPtr *outputs)
{
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    bool same = crtc->mode == mode && crtc->x == x && crtc->y == y && crtc->rotation == rotation &&
                crtc->numOutputs == numOutputs &&
                (numOutputs == 0 ||
                 memcmp(crtc->outputs, outputs, (size_t)numOutputs * sizeof(RROutputPtr)) == 0);
    if (same) {
        for (int o = 0; o < pScrPriv->numOutputs; o++) {
            RROutputPtr output = pScrPriv->outputs[o];
            if (output->crtc == crtc && output->pendingProperties)
                same = false;
        }
    }
    if (same && !RRCrtcPendingTransform(crtc))
        return TRUE;

    Bool ret = FALSE;
    if (pScrPriv->rrCrtcSet)
        ret = pScrPriv->rrCrtcSet(pScreen, crtc, mode, x, y, rotation, numOutputs, outputs);
    else if (pScrPriv->rrSetConfig)
        ret = CrtcSet10(crtc, mode, x, y, rotation, numOutputs, outputs);
    if (ret) {
        RRTellChanged(pScreen);
        for (int o = 0; o < numOutputs; o++)
            RRPostPendingProperties(outputs[o]);
    }
    ComputeContiguity(pScreen);
    return ret;
}

void RRCrtcDestroy(RRCrtcPtr crtc) { FreeResource(crtc->id, RT_NONE); }

Bool RRCrtcInit(void)
{
    RRCrtcType = CreateNewResourceType(RRCrtcDestroyResource, "CRTC");
    return RRCrtcType != 0;
}

void RRCrtcInitErrorValue(void) { SetResourceTypeErrorValue(RRCrtcType, RRErrorBase + BadRRCrtc); }

void RRCrtcBounds(RRCrtcPtr crtc, int *left, int *right, int *top, int *bottom)
{
    *left = crtc->x;
    *top = crtc->y;
    int w = 0, h = 0;
    if (crtc->mode) {
        switch (crtc->rotation & 0xf) {
        case RR_Rotate_0:
        case RR_Rotate_180:
            w = crtc->mode->mode.width;
            h = crtc->mode->mode.height;
            break;
        case RR_Rotate_90:
        case RR_Rotate_270:
            w = crtc->mode->mode.height;
            h = crtc->mode->mode.width;
            break;
        default:
            break;
        }
    }
    *right = crtc->x + w;
    *bottom = crtc->y + h;
}

// ---- gamma ----------------------------------------------------------------------

Bool RRCrtcGammaSetSize(RRCrtcPtr crtc, int size)
{
    if (size == crtc->gammaSize)
        return TRUE;
    CARD16 *gamma = nullptr;
    if (size > 0) {
        gamma = static_cast<CARD16 *>(malloc((size_t)size * 3 * sizeof(CARD16)));
        if (!gamma)
            return FALSE;
    }
    free(crtc->gammaRed);
    crtc->gammaRed = gamma;
    crtc->gammaGreen = gamma ? gamma + size : nullptr;
    crtc->gammaBlue = gamma ? gamma + 2 * size : nullptr;
    crtc->gammaSize = size > 0 ? size : 0;
    return TRUE;
}

Bool RRCrtcGammaSet(RRCrtcPtr crtc, CARD16 *red, CARD16 *green, CARD16 *blue)
{
    const size_t n = (size_t)crtc->gammaSize * sizeof(CARD16);
    if (n) {
        memcpy(crtc->gammaRed, red, n);
        memcpy(crtc->gammaGreen, green, n);
        memcpy(crtc->gammaBlue, blue, n);
    }
    rrScrPrivPtr pScrPriv = rrGetScrPriv(crtc->pScreen);
    if (pScrPriv && pScrPriv->rrCrtcSetGamma)
        return pScrPriv->rrCrtcSetGamma(crtc->pScreen, crtc);
    return TRUE;
}

Bool RRCrtcGammaGet(RRCrtcPtr crtc)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(crtc->pScreen);
    if (pScrPriv && pScrPriv->rrCrtcGetGamma)
        return pScrPriv->rrCrtcGetGamma(crtc->pScreen, crtc);
    return TRUE;
}

Bool RRCrtcGammaNotify(RRCrtcPtr) { return TRUE; }

// ---- requests -------------------------------------------------------------------

int ProcRRGetCrtcInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcInfoReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);

    int nPossible = 0;
    for (int o = 0; o < pScrPriv->numOutputs; o++) {
        for (int c = 0; c < pScrPriv->outputs[o]->numCrtcs; c++)
            nPossible += pScrPriv->outputs[o]->crtcs[c] == crtc;
    }
    const size_t n = (size_t)crtc->numOutputs + (size_t)nPossible;
    std::vector<CARD32> ids;
    ids.reserve(n);
    for (int i = 0; i < crtc->numOutputs; i++)
        ids.push_back(crtc->outputs[i]->id);
    for (int o = 0; o < pScrPriv->numOutputs; o++) {
        for (int c = 0; c < pScrPriv->outputs[o]->numCrtcs; c++) {
            if (pScrPriv->outputs[o]->crtcs[c] == crtc)
                ids.push_back(pScrPriv->outputs[o]->id);
        }
    }

    xRRGetCrtcInfoReply rep{};
    rep.type = X_Reply;
    rep.status = RRSetConfigSuccess;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)n;
    rep.timestamp = pScrPriv->lastSetTime.milliseconds;
    BoxRec panned{}, tracking{};
    INT16 border[4] = {0, 0, 0, 0};
    if (pScrPriv->rrGetPanning &&
        pScrPriv->rrGetPanning(pScreen, crtc, &panned, &tracking, border) &&
        panned.x2 > panned.x1 && panned.y2 > panned.y1) {
        rep.x = panned.x1;
        rep.y = panned.y1;
        rep.width = (CARD16)(panned.x2 - panned.x1);
        rep.height = (CARD16)(panned.y2 - panned.y1);
    } else {
        int width, height;
        RRCrtcGetScanoutSize(crtc, &width, &height);
        rep.x = (INT16)crtc->x;
        rep.y = (INT16)crtc->y;
        rep.width = (CARD16)width;
        rep.height = (CARD16)height;
    }
    rep.mode = crtc->mode ? crtc->mode->mode.id : None;
    rep.rotation = crtc->rotation;
    rep.rotations = crtc->rotations;
    rep.nOutput = (CARD16)crtc->numOutputs;
    rep.nPossibleOutput = (CARD16)nPossible;
    if (client->swapped) {
        SwapFields(rep.sequenceNumber, rep.length, rep.timestamp, rep.x, rep.y, rep.width,
                   rep.height, rep.mode, rep.rotation, rep.rotations, rep.nOutput,
                   rep.nPossibleOutput);
        SwapLongs(ids.data(), ids.size());
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (!ids.empty())
        WriteToClient(client, (int)(ids.size() * 4), ids.data());
    return Success;
}

int SProcRRGetCrtcInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcInfoReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc, stuff->configTimestamp);
    return ProcRRGetCrtcInfo(client);
}

namespace {

bool ModeOfOutput(RROutputPtr output, RRModePtr mode)
{
    for (int i = 0; i < output->numModes + output->numUserModes; i++) {
        RRModePtr m =
            i < output->numModes ? output->modes[i] : output->userModes[i - output->numModes];
        if (m == mode)
            return true;
    }
    return false;
}

bool CrtcOfOutput(RROutputPtr output, RRCrtcPtr crtc)
{
    for (int i = 0; i < output->numCrtcs; i++) {
        if (output->crtcs[i] == crtc)
            return true;
    }
    return false;
}

bool CloneOf(RROutputPtr output, RROutputPtr clone)
{
    for (int i = 0; i < output->numClones; i++) {
        if (output->clones[i] == clone)
            return true;
    }
    return false;
}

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

// The checks of SetCrtcConfig before the configuration is asked for, in
// their order; the outputs are filled in.
int CheckCrtcConfig(ClientPtr client, xRRSetCrtcConfigReq *stuff, RRCrtcPtr *crtc_out,
                    RRModePtr *mode_out, std::vector<RROutputPtr> &outputs)
{
    const size_t numOutputs = client->req_len - bytes_to_int32(sizeof(xRRSetCrtcConfigReq));
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_SET_ATTR, &crtc))
        return rc;
    RRModePtr mode = nullptr;
    if (stuff->mode == None) {
        if (numOutputs > 0)
            return BadMatch;
    } else {
        if (int rc = RRLookup(client, stuff->mode, RRModeType, ACCESS_SET_ATTR, &mode))
            return rc;
        if (numOutputs == 0)
            return BadMatch;
    }
    auto *ids = reinterpret_cast<CARD32 *>(stuff + 1);
    outputs.reserve(numOutputs);
    for (size_t i = 0; i < numOutputs; i++) {
        RROutputPtr output;
        if (int rc = RRLookup(client, ids[i], RROutputType, ACCESS_SET_ATTR, &output))
            return rc;
        if (!CrtcOfOutput(output, crtc) || !ModeOfOutput(output, mode))
            return BadMatch;
        outputs.push_back(output);
    }
    for (size_t i = 0; i < numOutputs; i++) {
        for (size_t j = 0; j < numOutputs; j++) {
            if (i != j && !CloneOf(outputs[i], outputs[j]))
                return BadMatch;
        }
    }
    if (int rc = RequireValue(client, SingleRotation(stuff->rotation), stuff->rotation))
        return rc;
    if (mode) {
        if (int rc = RequireValue(client, (stuff->rotation & ~crtc->rotations) == 0,
                                  stuff->rotation, BadMatch))
            return rc;
        // The CRTC must show only the screen. Unlike a device that scales
        // in hardware, a screen of this server has nothing beyond its size,
        // so the check holds for CRTCs with transforms too.
        ScreenPtr pScreen = crtc->pScreen;
        if (rrGetScrPriv(pScreen)->rrScreenSetSize) {
            PictTransform transform;
            int width, height;
            RRTransformCompute(stuff->x, stuff->y, mode->mode.width, mode->mode.height,
                               stuff->rotation, &crtc->client_pending_transform, &transform,
                               nullptr, nullptr);
            RRModeGetScanoutSize(mode, &transform, &width, &height);
            if (int rc = RequireValue(client, stuff->x + width <= pScreen->width, stuff->x))
                return rc;
            if (int rc = RequireValue(client, stuff->y + height <= pScreen->height, stuff->y))
                return rc;
        }
    }
    *crtc_out = crtc;
    *mode_out = mode;
    return Success;
}

}  // namespace

// The reply of a request that sets a CRTC's configuration: its status and
// the screen's time of the last successful set.
template <typename Reply>
static int SendSetReply(ClientPtr client, CARD8 status, TimeStamp lastSet)
{
    Reply rep{};
    rep.type = X_Reply;
    rep.status = status;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.newTimestamp = lastSet.milliseconds;
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.newTimestamp);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcRRSetCrtcConfig(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcConfigReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    RRModePtr mode;
    std::vector<RROutputPtr> outputs;
    if (int rc = CheckCrtcConfig(client, stuff, &crtc, &mode, outputs))
        return rc;
    const TimeStamp time = ClientTimeToServerTime(stuff->timestamp);
    rrScrPrivPtr pScrPriv = rrGetScrPriv(crtc->pScreen);
    CARD8 status = RRSetConfigFailed;
    if (RRCrtcSet(crtc, mode, stuff->x, stuff->y, stuff->rotation, (int)outputs.size(),
                  outputs.data())) {
        status = RRSetConfigSuccess;
        pScrPriv->lastSetTime = time;
    }
    return SendSetReply<xRRSetCrtcConfigReply>(client, status, pScrPriv->lastSetTime);
}

int SProcRRSetCrtcConfig(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcConfigReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc, stuff->timestamp, stuff->configTimestamp, stuff->x,
               stuff->y, stuff->mode, stuff->rotation);
    SwapLongs(reinterpret_cast<CARD32 *>(stuff + 1),
              client->req_len - bytes_to_int32(sizeof(xRRSetCrtcConfigReq)));
    return ProcRRSetCrtcConfig(client);
}

int ProcRRGetPanning(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetPanningReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    xRRGetPanningReply rep{};
    rep.type = X_Reply;
    rep.status = RRSetConfigSuccess;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 1;
    rep.timestamp = pScrPriv->lastSetTime.milliseconds;
    BoxRec total{}, tracking{};
    INT16 border[4] = {0, 0, 0, 0};
    if (pScrPriv->rrGetPanning &&
        pScrPriv->rrGetPanning(pScreen, crtc, &total, &tracking, border)) {
        rep.left = total.x1;
        rep.top = total.y1;
        rep.width = (CARD16)(total.x2 - total.x1);
        rep.height = (CARD16)(total.y2 - total.y1);
        rep.track_left = tracking.x1;
        rep.track_top = tracking.y1;
        rep.track_width = (CARD16)(tracking.x2 - tracking.x1);
        rep.track_height = (CARD16)(tracking.y2 - tracking.y1);
        rep.border_left = border[0];
        rep.border_top = border[1];
        rep.border_right = border[2];
        rep.border_bottom = border[3];
    }
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.length, rep.timestamp, rep.left, rep.top, rep.width,
                   rep.height, rep.track_left, rep.track_top, rep.track_width, rep.track_height,
                   rep.border_left, rep.border_top, rep.border_right, rep.border_bottom);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcRRGetPanning(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetPanningReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc);
    return ProcRRGetPanning(client);
}

int ProcRRSetPanning(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetPanningReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    const TimeStamp time = ClientTimeToServerTime(stuff->timestamp);
    ScreenPtr pScreen = crtc->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    // Without panning (every CRTC of this server) the CRTC is the error.
    if (int rc = RequireValue(client, pScrPriv->rrGetPanning && pScrPriv->rrSetPanning, stuff->crtc,
                              RRErrorBase + BadRRCrtc))
        return rc;
    BoxRec total{(INT16)stuff->left, (INT16)stuff->top, (INT16)(stuff->left + stuff->width),
                 (INT16)(stuff->top + stuff->height)};
    BoxRec tracking{(INT16)stuff->track_left, (INT16)stuff->track_top,
                    (INT16)(stuff->track_left + stuff->track_width),
                    (INT16)(stuff->track_top + stuff->track_height)};
    INT16 border[4] = {stuff->border_left, stuff->border_top, stuff->border_right,
                       stuff->border_bottom};
    if (!pScrPriv->rrSetPanning(pScreen, crtc, &total, &tracking, border))
        return BadMatch;
    pScrPriv->lastSetTime = time;
    return SendSetReply<xRRSetPanningReply>(client, RRSetConfigSuccess, pScrPriv->lastSetTime);
}

int SProcRRSetPanning(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetPanningReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc, stuff->timestamp, stuff->left, stuff->top, stuff->width,
               stuff->height, stuff->track_left, stuff->track_top, stuff->track_width,
               stuff->track_height, stuff->border_left, stuff->border_top, stuff->border_right,
               stuff->border_bottom);
    return ProcRRSetPanning(client);
}

int ProcRRGetCrtcGammaSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcGammaSizeReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    if (int rc = RequireValue(client, RRCrtcGammaGet(crtc), stuff->crtc, RRErrorBase + BadRRCrtc))
        return rc;
    xRRGetCrtcGammaSizeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.size = (CARD16)crtc->gammaSize;
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.size);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcRRGetCrtcGammaSize(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcGammaSizeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc);
    return ProcRRGetCrtcGammaSize(client);
}

int ProcRRGetCrtcGamma(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcGammaReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    if (int rc = RequireValue(client, RRCrtcGammaGet(crtc), stuff->crtc, RRErrorBase + BadRRCrtc))
        return rc;
    const size_t len = (size_t)crtc->gammaSize * 3 * sizeof(CARD16);
    std::vector<CARD16> ramps((len + 3) / 2, 0);
    if (len)
        memcpy(ramps.data(), crtc->gammaRed, len);
    xRRGetCrtcGammaReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)bytes_to_int32(len);
    rep.size = (CARD16)crtc->gammaSize;
    if (client->swapped) {
        SwapFields(rep.sequenceNumber, rep.length, rep.size);
        SwapShorts(ramps.data(), (size_t)crtc->gammaSize * 3);
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (len)
        WriteToClient(client, (int)pad_to_int32(len), ramps.data());
    return Success;
}

int SProcRRGetCrtcGamma(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetCrtcGammaReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc);
    return ProcRRGetCrtcGamma(client);
}

int ProcRRSetCrtcGamma(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcGammaReq>(client);
    if (!stuff)
        return BadLength;
    RRCrtcPtr crtc;
    if (int rc = RRLookup(client, stuff->crtc, RRCrtcType, ACCESS_READ, &crtc))
        return rc;
    const uint64_t words = client->req_len - bytes_to_int32(sizeof(xRRSetCrtcGammaReq));
    if (words < (3 * (uint64_t)stuff->size + 1) / 2)
        return BadLength;
    if (int rc = RequireValue(client, stuff->size == crtc->gammaSize, stuff->size, BadMatch))
        return rc;
    auto *red = reinterpret_cast<CARD16 *>(stuff + 1);
    RRCrtcGammaSet(crtc, red, red + crtc->gammaSize, red + 2 * crtc->gammaSize);
    return Success;
}

int SProcRRSetCrtcGamma(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRSetCrtcGammaReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->crtc, stuff->size);
    SwapShorts(reinterpret_cast<CARD16 *>(stuff + 1),
               2 * ((size_t)client->req_len - bytes_to_int32(sizeof(xRRSetCrtcGammaReq))));
    return ProcRRSetCrtcGamma(client);
}
