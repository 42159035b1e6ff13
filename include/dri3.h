// DRI3: the per-screen hooks through which a screen would open its display
// device and exchange buffers as descriptors. No screen of this server
// supplies them, so every request but QueryVersion is refused.
#pragma once

#include "misc.h"
#include "pixmap.h"
#include "scrnintstr.h"

typedef struct _rrProvider *RRProviderPtr;

#define DRI3_SCREEN_INFO_VERSION 0

// What a screen implementation may supply; the server's screens pass null.
// Owned by the screen implementation and kept for the screen's life.
typedef struct dri3_screen_info {
    uint32_t version;
    // Opens the device for a client: Success and *fd, or an error.
    int (*open)(ScreenPtr screen, RRProviderPtr provider, int *fd);
    // A pixmap over the buffer behind fd, or null; fd stays the caller's.
    PixmapPtr (*pixmap_from_fd)(ScreenPtr screen, int fd, CARD16 width, CARD16 height,
                                CARD16 stride, CARD8 depth, CARD8 bpp);
    // A new descriptor of the pixmap's buffer, or negative.
    int (*fd_from_pixmap)(ScreenPtr screen, PixmapPtr pixmap, CARD16 *stride, CARD32 *size);
} dri3_screen_info_rec, *dri3_screen_info_ptr;

// Gives the screen its DRI3 record with these hooks (null: none). FALSE
// when the private key or the record cannot be had.
Bool dri3_screen_init(ScreenPtr screen, const dri3_screen_info_rec *info);
