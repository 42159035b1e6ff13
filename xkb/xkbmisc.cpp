// Keymap helpers derived from the server map: virtual modifiers to real.
#include "xkbsrv.h"

Bool SrvXkbVirtualModsToReal(XkbDescPtr xkb, unsigned virtual_mask, unsigned *mask_rtrn)
{
    if (!xkb || !mask_rtrn || !xkb->server)
        return FALSE;
    if (virtual_mask == 0) {
        *mask_rtrn = 0;
        return TRUE;
    }
    unsigned mask = 0;
    for (int i = 0; i < XkbNumVirtualMods; i++)
        if (virtual_mask & (1u << i))
            mask |= xkb->server->vmods[i];
    *mask_rtrn = mask;
    return TRUE;
}
