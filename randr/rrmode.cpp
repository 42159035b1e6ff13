// RANDR modes: the server-wide counted mode list, the modes a screen
// reports, and the requests that make, destroy, add and delete user modes.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "randrint.h"
#include "window.h"
#include "windowstr.h"

namespace {

// Every live mode of every screen, in creation order.
RRModePtr *modes;
int num_modes;

bool SameMode(const xRRModeInfo *a, const char *aName, const RRModeRec *b)
{
    const xRRModeInfo *m = &b->mode;
    return a->width == m->width && a->height == m->height && a->dotClock == m->dotClock &&
           a->hSyncStart == m->hSyncStart && a->hSyncEnd == m->hSyncEnd && a->hTotal == m->hTotal &&
           a->hSkew == m->hSkew && a->vSyncStart == m->vSyncStart && a->vSyncEnd == m->vSyncEnd &&
           a->vTotal == m->vTotal && a->nameLength == m->nameLength &&
           a->modeFlags == m->modeFlags && memcmp(aName, b->name, a->nameLength) == 0;
}

// Removes the mode from the global list, keeping the order of the rest.
void RemoveMode(RRModePtr mode)
{
    for (int i = 0; i < num_modes; i++) {
        if (modes[i] == mode) {
            memmove(modes + i, modes + i + 1, (num_modes - i - 1) * sizeof(RRModePtr));
            num_modes--;
            if (num_modes == 0) {
                free(modes);
                modes = nullptr;
            }
            return;
        }
    }
}

int RRModeDestroyResource(void *value, XID)
{
    RRModeDestroy(static_cast<RRModePtr>(value));
    return 1;
}

bool ListHasMode(RRModePtr *list, int n, RRModePtr mode)
{
    for (int i = 0; i < n; i++) {
        if (list[i] == mode)
            return true;
    }
    return false;
}

}  // namespace

RRModePtr RRModeCreate(xRRModeInfo *modeInfo, const char *name, ScreenPtr userScreen)
{
    if (!RRInit())
        return nullptr;
    auto *mode = static_cast<RRModePtr>(malloc(sizeof(RRModeRec) + modeInfo->nameLength + 1));
    if (!mode)
        return nullptr;
    mode->refcnt = 1;
    mode->mode = *modeInfo;
    mode->name = reinterpret_cast<char *>(mode + 1);
    memcpy(mode->name, name, modeInfo->nameLength);
    mode->name[modeInfo->nameLength] = '\0';
    mode->userScreen = userScreen;

    auto *grown = static_cast<RRModePtr *>(realloc(modes, (num_modes + 1) * sizeof(RRModePtr)));
    if (!grown) {
        free(mode);
        return nullptr;
    }
    modes = grown;
    mode->mode.id = FakeClientID(0);
    // On failure the delete function drops the only reference; the mode is
    // on no list yet.
    if (!AddResource(mode->mode.id, RRModeType, mode))
        return nullptr;
    modes[num_modes++] = mode;
    mode->refcnt++;
    return mode;
}

RRModePtr RRModeGet(xRRModeInfo *modeInfo, const char *name)
{
    for (int i = 0; i < num_modes; i++) {
        if (SameMode(modeInfo, name, modes[i])) {
            modes[i]->refcnt++;
            return modes[i];
        }
    }
    return RRModeCreate(modeInfo, name, nullptr);
}

void RRModeDestroy(RRModePtr mode)
{
    if (--mode->refcnt > 0)
        return;
    RemoveMode(mode);
    free(mode);
}

Bool RRModeInit(void)
{
    RRModeType = CreateNewResourceType(RRModeDestroyResource, "MODE");
    return RRModeType != 0;
}

void RRModeInitErrorValue(void) { SetResourceTypeErrorValue(RRModeType, RRErrorBase + BadRRMode); }

RRModePtr *RRModesForScreen(ScreenPtr pScreen, int *num_ret)
{
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    // Every mode the screen can report is on the global list.
    auto *screen_modes =
        static_cast<RRModePtr *>(malloc((num_modes ? num_modes : 1) * sizeof(RRModePtr)));
    if (!screen_modes)
        return nullptr;
    int n = 0;
    std::unordered_set<RRModePtr> seen;
    auto add = [&](RRModePtr mode) {
        if (mode && n < num_modes && seen.insert(mode).second)
            screen_modes[n++] = mode;
    };
    for (int o = 0; o < pScrPriv->numOutputs; o++) {
        RROutputPtr output = pScrPriv->outputs[o];
        for (int m = 0; m < output->numModes; m++)
            add(output->modes[m]);
        for (int m = 0; m < output->numUserModes; m++)
            add(output->userModes[m]);
    }
    for (int c = 0; c < pScrPriv->numCrtcs; c++)
        add(pScrPriv->crtcs[c]->mode);
    for (int m = 0; m < num_modes; m++) {
        if (modes[m]->userScreen == pScreen)
            add(modes[m]);
    }
    *num_ret = n;
    return screen_modes;
}

namespace {

// Whether the screen's mode list, with the mode of the given name length
// added (when it is not listed yet), still fits the 16-bit count and name
// total of GetScreenResources.
bool ScreenModesFit(ScreenPtr pScreen, RRModePtr mode, int nameLength)
{
    int n = 0;
    RRModePtr *list = RRModesForScreen(pScreen, &n);
    if (!list)
        return false;
    long names = 0;
    bool listed = false;
    for (int i = 0; i < n; i++) {
        names += list[i]->mode.nameLength;
        listed = listed || list[i] == mode;
    }
    free(list);
    if (listed)
        return true;
    return n + 1 <= 0xffff && names + nameLength <= 0xffff;
}

}  // namespace

int RROutputAddUserMode(RROutputPtr output, RRModePtr mode)
{
    ScreenPtr pScreen = output->pScreen;
    rrScrPrivPtr pScrPriv = rrGetScrPriv(pScreen);
    if (ListHasMode(output->modes, output->numModes, mode) ||
        ListHasMode(output->userModes, output->numUserModes, mode))
        return Success;
    if (pScrPriv->rrOutputValidateMode && !pScrPriv->rrOutputValidateMode(pScreen, output, mode))
        return BadMatch;
    if (!ScreenModesFit(pScreen, mode, mode->mode.nameLength))
        return BadAlloc;
    auto *grown = static_cast<RRModePtr *>(
        realloc(output->userModes, (output->numUserModes + 1) * sizeof(RRModePtr)));
    if (!grown)
        return BadAlloc;
    output->userModes = grown;
    output->userModes[output->numUserModes++] = mode;
    mode->refcnt++;
    RROutputChanged(output, TRUE);
    RRTellChanged(pScreen);
    return Success;
}

int RROutputDeleteUserMode(RROutputPtr output, RRModePtr mode)
{
    int i = 0;
    while (i < output->numUserModes && output->userModes[i] != mode)
        i++;
    if (i == output->numUserModes)
        return BadAccess;
    if (output->crtc && output->crtc->mode == mode)
        return BadMatch;
    memmove(output->userModes + i, output->userModes + i + 1,
            (output->numUserModes - i - 1) * sizeof(RRModePtr));
    output->numUserModes--;
    RRModeDestroy(mode);
    return Success;
}

// ---- requests -------------------------------------------------------------------

int ProcRRCreateMode(ClientPtr client)
{
    auto *stuff = static_cast<xRRCreateModeReq *>(client->requestBuffer);
    if (client->req_len <= bytes_to_int32(sizeof(xRRCreateModeReq)) - 1)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    xRRModeInfo *modeInfo = &stuff->modeInfo;
    const uint64_t units = (uint64_t)client->req_len - bytes_to_int32(sizeof(xRRCreateModeReq));
    if (units < bytes_to_int32(modeInfo->nameLength))
        return BadLength;
    const char *name = reinterpret_cast<const char *>(stuff + 1);
    for (int i = 0; i < num_modes; i++) {
        if (modes[i]->mode.nameLength == modeInfo->nameLength &&
            memcmp(modes[i]->name, name, modeInfo->nameLength) == 0)
            return BadName;
    }
    // The screen's list must still fit GetScreenResources.
    if (rrGetScrPriv(pWin->drawable.pScreen) &&
        !ScreenModesFit(pWin->drawable.pScreen, nullptr, modeInfo->nameLength))
        return BadAlloc;
    RRModePtr mode = RRModeCreate(modeInfo, name, pWin->drawable.pScreen);
    if (!mode)
        return BadAlloc;
    xRRCreateModeReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.mode = mode->mode.id;
    if (client->swapped)
        SwapFields(rep.sequenceNumber, rep.mode);
    WriteToClient(client, sizeof(rep), &rep);
    RRModeDestroy(mode);
    return Success;
}

int SProcRRCreateMode(ClientPtr client)
{
    auto *stuff = static_cast<xRRCreateModeReq *>(client->requestBuffer);
    if (client->req_len <= bytes_to_int32(sizeof(xRRCreateModeReq)) - 1)
        return BadLength;
    xRRModeInfo *m = &stuff->modeInfo;
    SwapFields(stuff->length, stuff->window, m->id, m->width, m->height, m->dotClock, m->hSyncStart,
               m->hSyncEnd, m->hTotal, m->hSkew, m->vSyncStart, m->vSyncEnd, m->vTotal,
               m->nameLength, m->modeFlags);
    return ProcRRCreateMode(client);
}

int ProcRRDestroyMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDestroyModeReq>(client);
    if (!stuff)
        return BadLength;
    RRModePtr mode;
    if (int rc = RRLookup(client, stuff->mode, RRModeType, ACCESS_DESTROY, &mode))
        return rc;
    if (int rc = RequireValue(client, mode->userScreen != nullptr, stuff->mode, BadMatch))
        return rc;
    if (int rc = RequireValue(client, mode->refcnt <= 1, stuff->mode, BadAccess))
        return rc;
    FreeResource(stuff->mode, RT_NONE);
    return Success;
}

int SProcRRDestroyMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDestroyModeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->mode);
    return ProcRRDestroyMode(client);
}

namespace {

// The output and mode of AddOutputMode and DeleteOutputMode.
int LookupOutputMode(ClientPtr client, RROutputPtr *output, RRModePtr *mode)
{
    auto *stuff = static_cast<xRRAddOutputModeReq *>(client->requestBuffer);
    if (int rc = RRLookup(client, stuff->output, RROutputType, ACCESS_READ, output))
        return rc;
    return RRLookup(client, stuff->mode, RRModeType, ACCESS_USE, mode);
}

}  // namespace

int ProcRRAddOutputMode(ClientPtr client)
{
    if (!RequestSizeMatch<xRRAddOutputModeReq>(client))
        return BadLength;
    RROutputPtr output;
    RRModePtr mode;
    if (int rc = LookupOutputMode(client, &output, &mode))
        return rc;
    return RROutputAddUserMode(output, mode);
}

int SProcRRAddOutputMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRAddOutputModeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->mode);
    return ProcRRAddOutputMode(client);
}

int ProcRRDeleteOutputMode(ClientPtr client)
{
    if (!RequestSizeMatch<xRRDeleteOutputModeReq>(client))
        return BadLength;
    RROutputPtr output;
    RRModePtr mode;
    if (int rc = LookupOutputMode(client, &output, &mode))
        return rc;
    return RROutputDeleteUserMode(output, mode);
}

int SProcRRDeleteOutputMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDeleteOutputModeReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->mode);
    return ProcRRDeleteOutputMode(client);
}
