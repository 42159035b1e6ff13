// DRI3 internals: the screen record and the operations the requests reach
// the screen's hooks through.
#pragma once

#include "dixstruct.h"
#include "dri3.h"
#include "privates.h"

// One per screen under dri3_screen_private_key, made by dri3_screen_init and
// freed when the screen closes. Only CloseScreen is wrapped; the other two
// slots are kept for screen implementations that would need them.
typedef struct dri3_screen_priv {
    CloseScreenProcPtr CloseScreen;
    ConfigNotifyProcPtr ConfigNotify;
    DestroyWindowProcPtr DestroyWindow;
    const dri3_screen_info_rec *info;
} dri3_screen_priv_rec, *dri3_screen_priv_ptr;

extern DevPrivateKeyRec dri3_screen_private_key;
extern int dri3_request;

inline dri3_screen_priv_ptr dri3_screen_priv(ScreenPtr screen)
{
    return static_cast<dri3_screen_priv_ptr>(
        dixLookupPrivate(&screen->devPrivates, &dri3_screen_private_key));
}

int dri3_open(ClientPtr client, ScreenPtr screen, RRProviderPtr provider, int *fd);
int dri3_pixmap_from_fd(PixmapPtr *ppixmap, ScreenPtr screen, int fd, CARD16 width, CARD16 height,
                        CARD16 stride, CARD8 depth, CARD8 bpp);
int dri3_fd_from_pixmap(int *pfd, PixmapPtr pixmap, CARD16 *stride, CARD32 *size);

int proc_dri3_dispatch(ClientPtr client);
int sproc_dri3_dispatch(ClientPtr client);
