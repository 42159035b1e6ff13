// DPMS: the display power-management timeouts, power management switched on
// and off, a forced power level and the current state. The state is the
// DIX's (shared with the screen-saver timer); the device layer performs the
// level changes.
#include <X11/Xproto.h>
#include <X11/X.h>
#include <X11/extensions/dpmsproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "os.h"

namespace {

int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// Every DPMS reply is 32 bytes with no data; the fields that need it are
// swapped by the caller.
template <class Reply>
void WriteDPMSReply(ClientPtr client, Reply &rep)
{
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = 0;
    WriteToClient(client, sizeof(rep), &rep);
}

int ProcDPMSGetVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSGetVersionReq>(client))
        return BadLength;
    xDPMSGetVersionReply rep{};
    rep.majorVersion = SwapIf16(client->swapped, 1);
    rep.minorVersion = SwapIf16(client->swapped, 1);
    WriteDPMSReply(client, rep);
    return Success;
}

int ProcDPMSCapable(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSCapableReq>(client))
        return BadLength;
    xDPMSCapableReply rep{};
    rep.capable = DPMSCapableFlag ? xTrue : xFalse;
    WriteDPMSReply(client, rep);
    return Success;
}

int ProcDPMSGetTimeouts(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSGetTimeoutsReq>(client))
        return BadLength;
    xDPMSGetTimeoutsReply rep{};
    rep.standby = SwapIf16(client->swapped, (CARD16)(DPMSStandbyTime / 1000));
    rep.suspend = SwapIf16(client->swapped, (CARD16)(DPMSSuspendTime / 1000));
    rep.off = SwapIf16(client->swapped, (CARD16)(DPMSOffTime / 1000));
    WriteDPMSReply(client, rep);
    return Success;
}

int ProcDPMSSetTimeouts(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDPMSSetTimeoutsReq>(client);
    if (!stuff)
        return BadLength;
    // Each step comes no earlier than the one before it; standby is not
    // compared with off.
    if (int rc = RequireValue(client, !stuff->off || stuff->off >= stuff->suspend, stuff->off))
        return rc;
    if (int rc = RequireValue(client, !stuff->suspend || stuff->suspend >= stuff->standby,
                              stuff->suspend))
        return rc;
    DPMSStandbyTime = (CARD32)stuff->standby * 1000;
    DPMSSuspendTime = (CARD32)stuff->suspend * 1000;
    DPMSOffTime = (CARD32)stuff->off * 1000;
    SetScreenSaverTimer();
    return Success;
}

int ProcDPMSEnable(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSEnableReq>(client))
        return BadLength;
    if (DPMSCapableFlag) {
        Bool was = DPMSEnabled;
        DPMSEnabled = TRUE;
        if (!was)
            SetScreenSaverTimer();
    }
    return Success;
}

int ProcDPMSDisable(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSDisableReq>(client))
        return BadLength;
    DPMSSet(client, DPMSModeOn);
    DPMSEnabled = FALSE;
    return Success;
}

int ProcDPMSForceLevel(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDPMSForceLevelReq>(client);
    if (!stuff)
        return BadLength;
    if (!DPMSEnabled)
        return BadMatch;
    if (int rc = RequireValue(client, stuff->level <= DPMSModeOff, stuff->level))
        return rc;
    DPMSSet(client, stuff->level);
    return Success;
}

int ProcDPMSInfo(ClientPtr client)
{
    if (!RequestSizeMatch<xDPMSInfoReq>(client))
        return BadLength;
    xDPMSInfoReply rep{};
    rep.power_level = SwapIf16(client->swapped, DPMSPowerLevel);
    rep.state = DPMSEnabled ? xTrue : xFalse;
    WriteDPMSReply(client, rep);
    return Success;
}

int ProcDPMSDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_DPMSGetVersion:
        return ProcDPMSGetVersion(client);
    case X_DPMSCapable:
        return ProcDPMSCapable(client);
    case X_DPMSGetTimeouts:
        return ProcDPMSGetTimeouts(client);
    case X_DPMSSetTimeouts:
        return ProcDPMSSetTimeouts(client);
    case X_DPMSEnable:
        return ProcDPMSEnable(client);
    case X_DPMSDisable:
        return ProcDPMSDisable(client);
    case X_DPMSForceLevel:
        return ProcDPMSForceLevel(client);
    case X_DPMSInfo:
        return ProcDPMSInfo(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks it, swaps the fields and runs the native
// handler.
int SProcDPMSDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_DPMSGetVersion: {
        auto *stuff = RequestSizeMatch<xDPMSGetVersionReq>(client);
        if (!stuff)
            return BadLength;
        stuff->majorVersion = ByteSwap16(stuff->majorVersion);
        stuff->minorVersion = ByteSwap16(stuff->minorVersion);
        break;
    }
    case X_DPMSSetTimeouts: {
        auto *stuff = RequestSizeMatch<xDPMSSetTimeoutsReq>(client);
        if (!stuff)
            return BadLength;
        stuff->standby = ByteSwap16(stuff->standby);
        stuff->suspend = ByteSwap16(stuff->suspend);
        stuff->off = ByteSwap16(stuff->off);
        break;
    }
    case X_DPMSForceLevel: {
        auto *stuff = RequestSizeMatch<xDPMSForceLevelReq>(client);
        if (!stuff)
            return BadLength;
        stuff->level = ByteSwap16(stuff->level);
        break;
    }
    default:
        // The others carry no fields; their handlers check the length.
        break;
    }
    return ProcDPMSDispatch(client);
}

}  // namespace

void DPMSExtensionInit(void)
{
    AddExtension(DPMSExtensionName, 0, 0, ProcDPMSDispatch, SProcDPMSDispatch, nullptr,
                 StandardMinorOpcode);
}
