// Stand-in for the GC layer's ChangeGC and ValidateGC (foreground only).
#include "migcpending.h"

#include <X11/X.h>

#include "pixmapstr.h"

int ChangeGC(ClientPtr, GCPtr pGC, BITS32 mask, ChangeGCVal *pval)
{
    if (mask & GCForeground)
        pGC->fgPixel = pval[0].val;
    pGC->stateChanges |= mask;
    pGC->serialNumber |= 0x80000000;
    if (pGC->funcs && pGC->funcs->ChangeGC)
        pGC->funcs->ChangeGC(pGC, mask);
    return Success;
}

void ValidateGC(DrawablePtr pDraw, GCPtr pGC)
{
    if (pGC->funcs && pGC->funcs->ValidateGC)
        pGC->funcs->ValidateGC(pGC, pGC->stateChanges, pDraw);
    pGC->stateChanges = 0;
    pGC->serialNumber = pDraw->serialNumber;
}
