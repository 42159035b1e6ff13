// GetMap and the writer of map replies.
#include "dixrequest.h"
#include "xkbdispatch.h"

int ProcXkbGetMap(ClientPtr client)
{
    if (!RequestSizeMatch<xkbGetMapReq>(client))
        return BadLength;
    return BadImplementation;
}
