// Outputs: creation, the setters through which the device layer describes
// them, destruction, and the requests GetOutputInfo, SetOutputPrimary and
// GetOutputPrimary.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "randrint.h"
#include "window.h"
#include "windowstr.h"

namespace {

void RemoveFrom(RROutputPtr *list, int *n, RROutputPtr output)
{
    for (int i = 0; i < *n; i++) {
        if (list[i] == output) {
            memmove(list + i, list + i + 1, (*n - i - 1) * sizeof(RROutputPtr));
            (*n)--;
            i--;
        }
    }
}

int RROutputDestroyResource(void *value, XID)
{
    auto *output = static_cast<RROutputPtr>(value);
    ScreenPtr pScreen = output->pScreen;
    if (pScreen) {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
        if (pScrPriv) {
            if (pScrPriv->primaryOutput == output)
                pScrPriv->primaryOutput = nullptr;
            RemoveFrom(pScrPriv->outputs, &pScrPriv->numOutputs, output);
            // CRTCs and other outputs must not keep naming it.
            for (int c = 0; c < pScrPriv->numCrtcs; c++)
                RemoveFrom(pScrPriv->crtcs[c]->outputs, &pScrPriv->crtcs[c]->numOutputs, output);
            for (int o = 0; o < pScrPriv->numOutputs; o++)
                RemoveFrom(pScrPriv->outputs[o]->clones, &pScrPriv->outputs[o]->numClones, output);
            RRResourcesChanged(pScreen);
        }
    }
    for (int m = 0; m < output->numModes; m++)
        RRModeDestroy(output->modes[m]);
    free(output->modes);
    for (int m = 0; m < output->numUserModes; m++)
        RRModeDestroy(output->userModes[m]);
    free(output->userModes);
    free(output->crtcs);
    free(output->clones);
    RRDeleteAllOutputProperties(output);
    free(output);
    return 1;
}

}  // namespace

RROutputPtr RROutputCreate(ScreenPtr pScreen, const char *name, int nameLength, void *devPrivate)
{
    if (!RRInit() || nameLength < 0)
        return nullptr;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    auto *grown = static_cast<RROutputPtr *>(
        realloc(pScrPriv->outputs, (pScrPriv->numOutputs + 1) * sizeof(RROutputPtr)));
    if (!grown)
        return nullptr;
    pScrPriv->outputs = grown;
    auto *output = static_cast<RROutputPtr>(calloc(1, sizeof(RROutputRec) + nameLength + 1));
    if (!output)
        return nullptr;
    output->id = FakeClientID(0);
    output->name = reinterpret_cast<char *>(output + 1);
    memcpy(output->name, name, nameLength);
    output->name[nameLength] = '\0';
    output->nameLength = nameLength;
    output->connection = RR_UnknownConnection;
    output->subpixelOrder = SubPixelUnknown;
    output->devPrivate = devPrivate;
    // Not on the screen's list yet: a failed add frees the record alone.
    if (!AddResource(output->id, RROutputType, output))
        return nullptr;
    output->pScreen = pScreen;
    pScrPriv->outputs[pScrPriv->numOutputs++] = output;
    RRResourcesChanged(pScreen);
    return output;
}

Bool RROutputSetClones(RROutputPtr output, RROutputPtr *clones, int numClones)
{
    if (numClones == output->numClones &&
        (numClones == 0 || memcmp(clones, output->clones, numClones * sizeof(RROutputPtr)) == 0))
        return TRUE;
    RROutputPtr *copy = nullptr;
    if (numClones) {
        copy = static_cast<RROutputPtr *>(malloc(numClones * sizeof(RROutputPtr)));
        if (!copy)
            return FALSE;
        memcpy(copy, clones, numClones * sizeof(RROutputPtr));
    }
    free(output->clones);
    output->clones = copy;
    output->numClones = numClones;
    RROutputChanged(output, TRUE);
    return TRUE;
}

Bool RROutputSetCrtcs(RROutputPtr output, RRCrtcPtr *crtcs, int numCrtcs)
{
    if (numCrtcs == output->numCrtcs &&
        (numCrtcs == 0 || memcmp(crtcs, output->crtcs, numCrtcs * sizeof(RRCrtcPtr)) == 0))
        return TRUE;
    RRCrtcPtr *copy = nullptr;
    if (numCrtcs) {
        copy = static_cast<RRCrtcPtr *>(malloc(numCrtcs * sizeof(RRCrtcPtr)));
        if (!copy)
            return FALSE;
        memcpy(copy, crtcs, numCrtcs * sizeof(RRCrtcPtr));
    }
    free(output->crtcs);
    output->crtcs = copy;
    output->numCrtcs = numCrtcs;
    RROutputChanged(output, TRUE);
    return TRUE;
}

Bool RROutputSetModes(RROutputPtr output, RRModePtr *modes, int numModes, int numPreferred)
{
    if (numModes == output->numModes && numPreferred == output->numPreferred &&
        (numModes == 0 || memcmp(modes, output->modes, numModes * sizeof(RRModePtr)) == 0)) {
        for (int i = 0; i < numModes; i++)
            RRModeDestroy(modes[i]);
        return TRUE;
    }
    RRModePtr *copy = nullptr;
    if (numModes) {
        copy = static_cast<RRModePtr *>(malloc(numModes * sizeof(RRModePtr)));
        if (!copy)
            return FALSE;
        memcpy(copy, modes, numModes * sizeof(RRModePtr));
    }
    for (int i = 0; i < output->numModes; i++)
        RRModeDestroy(output->modes[i]);
    free(output->modes);
    output->modes = copy;
    output->numModes = numModes;
    output->numPreferred = numPreferred;
    RROutputChanged(output, TRUE);
    return TRUE;
}

Bool RROutputSetConnection(RROutputPtr output, CARD8 connection)
{
    if (output->connection != connection) {
        output->connection = connection;
        RROutputChanged(output, TRUE);
    }
    return TRUE;
}

Bool RROutputSetSubpixelOrder(RROutputPtr output, int subpixelOrder)
{
    if (output->subpixelOrder != subpixelOrder) {
        output->subpixelOrder = (CARD8)subpixelOrder;
        RROutputChanged(output, FALSE);
    }
    return TRUE;
}

Bool RROutputSetPhysicalSize(RROutputPtr output, int mmWidth, int mmHeight)
{
    if (output->mmWidth != mmWidth || output->mmHeight != mmHeight) {
        output->mmWidth = mmWidth;
        output->mmHeight = mmHeight;
        RROutputChanged(output, FALSE);
    }
    return TRUE;
}

void RROutputChanged(RROutputPtr output, Bool configChanged)
{
    ScreenPtr pScreen = output->pScreen;
    output->changed = TRUE;
    if (!pScreen)
        return;
    RRSetChanged(pScreen);
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (configChanged && pScrPriv)
        pScrPriv->configChanged = TRUE;
}

void RROutputDestroy(RROutputPtr output) { FreeResource(output->id, RT_NONE); }

Bool RROutputInit(void)
{
    RROutputType = CreateNewResourceType(RROutputDestroyResource, "OUTPUT");
    return RROutputType != 0;
}

void RROutputInitErrorValue(void)
{
    SetResourceTypeErrorValue(RROutputType, RRErrorBase + BadRROutput);
}

// ---- requests -------------------------------------------------------------------

int ProcRRGetOutputInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputInfoReq>(client);
    if (!stuff)
        return BadLength;
    RROutputPtr output;
    if (int rc = RRLookup(client, stuff->output, RROutputType, ACCESS_READ, &output))
        return rc;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(output->pScreen);
    const int nModes = output->numModes + output->numUserModes;
    std::vector<CARD32> ids;
    ids.reserve((size_t)output->numCrtcs + nModes + output->numClones);
    for (int i = 0; i < output->numCrtcs; i++)
        ids.push_back(output->crtcs[i]->id);
    for (int i = 0; i < output->numModes; i++)
        ids.push_back(output->modes[i]->mode.id);
    for (int i = 0; i < output->numUserModes; i++)
        ids.push_back(output->userModes[i]->mode.id);
    for (int i = 0; i < output->numClones; i++)
        ids.push_back(output->clones[i]->id);
    const size_t nameBytes = pad_to_int32(output->nameLength);
    std::vector<uint8_t> name(nameBytes, 0);
    memcpy(name.data(), output->name, output->nameLength);

    xRRGetOutputInfoReply rep{};
    rep.type = X_Reply;
    rep.status = RRSetConfigSuccess;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(bytes_to_int32(sizeof(rep) - 32) + ids.size() + nameBytes / 4);
    rep.timestamp = pScrPriv->lastSetTime.milliseconds;
    rep.crtc = output->crtc ? output->crtc->id : None;
    rep.mmWidth = (CARD32)output->mmWidth;
    rep.mmHeight = (CARD32)output->mmHeight;
    rep.connection = output->connection;
    rep.subpixelOrder = output->subpixelOrder;
    rep.nCrtcs = (CARD16)output->numCrtcs;
    rep.nModes = (CARD16)nModes;
    rep.nPreferred = (CARD16)output->numPreferred;
    rep.nClones = (CARD16)output->numClones;
    rep.nameLength = (CARD16)output->nameLength;
    if (client->swapped) {
        SwapFields(rep.sequenceNumber, rep.length, rep.timestamp, rep.crtc, rep.mmWidth,
                   rep.mmHeight, rep.nCrtcs, rep.nModes, rep.nPreferred, rep.nClones,
                   rep.nameLength);
        SwapLongs(ids.data(), ids.size());
    }
    WriteToClient(client, sizeof(rep), &rep);
    if (!ids.empty())
        WriteToClient(client, (int)(ids.size() * 4), ids.data());
    if (nameBytes)
        WriteToClient(client, (int)nameBytes, name.data());
    return Success;
}

int SProcRRGetOutputInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputInfoReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->configTimestamp);
    return ProcRRGetOutputInfo(client);
}

int ProcRRSetOutputPrimary(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetOutputPrimaryReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pWin->drawable.pScreen;
    RROutputPtr output = nullptr;
    if (stuff->output != None) {
        if (int rc2 = RRLookup(client, stuff->output, RROutputType, ACCESS_READ, &output))
            return rc2;
        if (int rc2 = RequireValue(client, output->pScreen == pScreen, stuff->window, BadMatch))
            return rc2;
    }
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (!pScrPriv || pScrPriv->primaryOutput == output)
        return Success;
    if (pScrPriv->primaryOutput)
        RROutputChanged(pScrPriv->primaryOutput, FALSE);
    pScrPriv->primaryOutput = output;
    if (output)
        RROutputChanged(output, FALSE);
    pScrPriv->layoutChanged = TRUE;
    RRTellChanged(pScreen);
    return Success;
}

int SProcRRSetOutputPrimary(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRSetOutputPrimaryReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window, stuff->output);
    return ProcRRSetOutputPrimary(client);
}

int ProcRRGetOutputPrimary(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputPrimaryReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pWin->drawable.pScreen);
    xRRGetOutputPrimaryReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.output = pScrPriv && pScrPriv->primaryOutput ? pScrPriv->primaryOutput->id : None;
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.output);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcRRGetOutputPrimary(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputPrimaryReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->window);
    return ProcRRGetOutputPrimary(client);
}
