// Bell, GetState, LatchLockState, GetControls and SetControls.
#include "dixrequest.h"
#include "xkbdispatch.h"

int ProcXkbBell(ClientPtr client)
{
    if (!RequestSizeMatch<xkbBellReq>(client))
        return BadLength;
    return BadImplementation;
}
int ProcXkbGetState(ClientPtr client)
{
    if (!RequestSizeMatch<xkbGetStateReq>(client))
        return BadLength;
    return BadImplementation;
}
int ProcXkbLatchLockState(ClientPtr client)
{
    if (!RequestSizeMatch<xkbLatchLockStateReq>(client))
        return BadLength;
    return BadImplementation;
}
int ProcXkbGetControls(ClientPtr client)
{
    if (!RequestSizeMatch<xkbGetControlsReq>(client))
        return BadLength;
    return BadImplementation;
}
int ProcXkbSetControls(ClientPtr client)
{
    if (!RequestSizeMatch<xkbSetControlsReq>(client))
        return BadLength;
    return BadImplementation;
}
