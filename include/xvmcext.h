// XVideo-MotionCompensation's screen model: motion-compensation adaptors
// that extend XVideo adaptors with surface types and subpicture images, and
// the contexts, surfaces and subpictures that clients make on them. A
// device layer registers its adaptors with XvMCScreenInit; the extension
// only exists once some screen did (the virtual screens never do).
#pragma once

#include <X11/X.h>

#include "xvdix.h"

typedef struct {
    int num_xvimages;
    int *xvimage_ids;
} XvMCImageIDList;

typedef struct {
    int surface_type_id;
    int chroma_format;
    int color_description;
    unsigned short max_width;
    unsigned short max_height;
    unsigned short subpicture_max_width;
    unsigned short subpicture_max_height;
    int mc_type;
    int flags;
    XvMCImageIDList *compatible_subpictures;  // may be null
} XvMCSurfaceInfoRec, *XvMCSurfaceInfoPtr;

// A context; refcnt counts its own resource and each surface and
// subpicture made in it. Freed (after the adaptor's DestroyContext) when it
// drops to 0.
typedef struct {
    XID context_id;
    ScreenPtr pScreen;
    int adapt_num;  // index of its adaptor in the screen record
    int surface_type_id;
    unsigned short width;
    unsigned short height;
    CARD32 flags;
    int refcnt;
    void *port_priv;
    void *driver_priv;
} XvMCContextRec, *XvMCContextPtr;

typedef struct {
    XID surface_id;
    int surface_type_id;
    XvMCContextPtr context;
    void *driver_priv;
} XvMCSurfaceRec, *XvMCSurfacePtr;

typedef struct {
    XID subpicture_id;
    int xvimage_id;
    unsigned short width;
    unsigned short height;
    int num_palette_entries;
    int entry_bytes;
    char component_order[4];
    XvMCContextPtr context;
    void *driver_priv;
} XvMCSubpictureRec, *XvMCSubpicturePtr;

typedef int (*XvMCCreateContextProcPtr)(XvPortPtr port, XvMCContextPtr context, int *num_priv,
                                        CARD32 **priv);
typedef void (*XvMCDestroyContextProcPtr)(XvMCContextPtr context);
typedef int (*XvMCCreateSurfaceProcPtr)(XvMCSurfacePtr surface, int *num_priv, CARD32 **priv);
typedef void (*XvMCDestroySurfaceProcPtr)(XvMCSurfacePtr surface);
typedef int (*XvMCCreateSubpictureProcPtr)(XvMCSubpicturePtr subpicture, int *num_priv,
                                           CARD32 **priv);
typedef void (*XvMCDestroySubpictureProcPtr)(XvMCSubpicturePtr subpicture);

// A motion-compensation adaptor, owned by the device layer; the data its
// Create operations hand back (priv, num_priv 32-bit words) is malloc'd and
// freed by the request after the reply.
typedef struct {
    XvAdaptorPtr xv_adaptor;
    int num_surfaces;
    XvMCSurfaceInfoPtr *surfaces;
    int num_subpictures;
    XvImagePtr *subpictures;
    XvMCCreateContextProcPtr CreateContext;
    XvMCDestroyContextProcPtr DestroyContext;
    XvMCCreateSurfaceProcPtr CreateSurface;
    XvMCDestroySurfaceProcPtr DestroySurface;
    XvMCCreateSubpictureProcPtr CreateSubpicture;
    XvMCDestroySubpictureProcPtr DestroySubpicture;
} XvMCAdaptorRec, *XvMCAdaptorPtr;

extern RESTYPE XvMCRTContext;
extern RESTYPE XvMCRTSurface;
extern RESTYPE XvMCRTSubpicture;

void XvMCExtensionInit(void);
// For a device layer: registers num motion-compensation adaptors for the
// screen (Success or BadAlloc).
int XvMCScreenInit(ScreenPtr pScreen, int num, XvMCAdaptorPtr adapt);
// Fills the screen's direct-rendering driver name and bus id (each cut to
// 47 characters) and version; Success, or BadMatch without a record.
int hlydXvMCRegisterDRInfo(ScreenPtr pScreen, const char *name, const char *busID, int major,
                           int minor, int patchLevel);
// The subpicture image with that id of the motion-compensation adaptor
// that extends the port's adaptor, or null.
XvImagePtr XvMCFindXvImage(XvPortPtr pPort, CARD32 id);
