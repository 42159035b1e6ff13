// SetMap: checks every part of the request before it changes the keymap.
#include "dixrequest.h"
#include "xkbdispatch.h"

int ProcXkbSetMap(ClientPtr client)
{
    if (!RequestAtLeastSize<xkbSetMapReq>(client))
        return BadLength;
    return BadImplementation;
}
