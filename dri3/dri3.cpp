// DRI3 registration and the screen records: the extension is offered
// whenever the XINERAMA layer is off, and each screen gets a record holding
// its hooks (none on this server's screens).
#include "dri3priv.h"

#include <cstdlib>

#include <X11/X.h>
#include <X11/extensions/dri3proto.h>

#include "extension.h"
#include "extinit.h"
#include "opaque.h"
#include "os.h"
#include "pixmapstr.h"

DevPrivateKeyRec dri3_screen_private_key;
int dri3_request;

namespace {

Bool dri3_close_screen(ScreenPtr screen)
{
    dri3_screen_priv_ptr ds = dri3_screen_priv(screen);
    screen->CloseScreen = ds->CloseScreen;
    dixSetPrivate(&screen->devPrivates, &dri3_screen_private_key, nullptr);
    free(ds);
    return screen->CloseScreen(screen);
}

}  // namespace

Bool dri3_screen_init(ScreenPtr screen, const dri3_screen_info_rec *info)
{
    if (!dixRegisterPrivateKey(&dri3_screen_private_key, PRIVATE_SCREEN, 0))
        return FALSE;
    if (dri3_screen_priv(screen))
        return TRUE;
    auto *ds = static_cast<dri3_screen_priv_ptr>(calloc(1, sizeof(dri3_screen_priv_rec)));
    if (!ds)
        return FALSE;
    ds->CloseScreen = screen->CloseScreen;
    screen->CloseScreen = dri3_close_screen;
    ds->info = info;
    dixSetPrivate(&screen->devPrivates, &dri3_screen_private_key, ds);
    return TRUE;
}

int dri3_open(ClientPtr, ScreenPtr screen, RRProviderPtr provider, int *fd)
{
    const dri3_screen_info_rec *info = dri3_screen_priv(screen)->info;
    if (!info || !info->open)
        return BadMatch;
    return info->open(screen, provider, fd);
}

int dri3_pixmap_from_fd(PixmapPtr *ppixmap, ScreenPtr screen, int fd, CARD16 width, CARD16 height,
                        CARD16 stride, CARD8 depth, CARD8 bpp)
{
    const dri3_screen_info_rec *info = dri3_screen_priv(screen)->info;
    if (!info || !info->pixmap_from_fd)
        return BadImplementation;
    PixmapPtr pixmap = info->pixmap_from_fd(screen, fd, width, height, stride, depth, bpp);
    if (!pixmap)
        return BadAlloc;
    *ppixmap = pixmap;
    return Success;
}

int dri3_fd_from_pixmap(int *pfd, PixmapPtr pixmap, CARD16 *stride, CARD32 *size)
{
    ScreenPtr screen = pixmap->drawable.pScreen;
    const dri3_screen_info_rec *info = dri3_screen_priv(screen)->info;
    if (!info || !info->fd_from_pixmap)
        return BadImplementation;
    int fd = info->fd_from_pixmap(screen, pixmap, stride, size);
    if (fd < 0)
        return BadAlloc;
    *pfd = fd;
    return Success;
}

void dri3_extension_init(void)
{
    if (!noPanoramiXExtension)
        return;
    ExtensionEntry *ext =
        AddExtension(DRI3_NAME, DRI3NumberEvents, DRI3NumberErrors, proc_dri3_dispatch,
                     sproc_dri3_dispatch, nullptr, StandardMinorOpcode);
    if (!ext)
        FatalError("Cannot initialize DRI3 extension");
    dri3_request = ext->base;
    for (int i = 0; i < screenInfo.numScreens; i++)
        if (!dri3_screen_init(screenInfo.screens[i], nullptr))
            FatalError("Cannot initialize DRI3 extension");
}
