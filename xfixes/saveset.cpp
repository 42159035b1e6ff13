// XFIXES ChangeSaveSet: the core save set with the choice of where a saved
// window goes and whether it is mapped when its client closes.
#include "window.h"
#include "windowstr.h"
#include "xfixesint.h"

int ProcXFixesChangeSaveSet(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXFixesChangeSaveSetReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_MANAGE))
        return rc;
    if (CLIENT_ID(pWin->drawable.id) == client->index)
        return BadMatch;
    if (int rc = RequireValue(client, stuff->mode <= SetModeDelete, stuff->mode))
        return rc;
    if (int rc = RequireValue(client, stuff->target <= SaveSetRoot, stuff->target))
        return rc;
    if (int rc = RequireValue(client, stuff->map <= SaveSetUnmap, stuff->map))
        return rc;
    return AlterSaveSetForClient(client, pWin, stuff->mode, stuff->target == SaveSetRoot,
                                 stuff->map == SaveSetMap);
}
