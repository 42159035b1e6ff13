// The RANDR screen record and its objects: modes, CRTCs, outputs, providers
// and their properties, with the operations through which the device layer
// describes a screen's display configuration and reports what it did.
//
// Every object carries a server-made id (FakeClientID(0)) and is a resource
// of its own type, so it outlives the clients that caused it; it dies when
// its resource is freed (screen close, server reset) or, for a mode, with its
// last reference. Changes are marked on the objects and the screen record
// first and announced to clients by RRTellChanged.
#pragma once

#include <X11/X.h>
#include <X11/extensions/randr.h>
#include <X11/extensions/randrproto.h>
#include <X11/extensions/render.h>
#include <pixman.h>

#include "dix.h"
#include "dixstruct.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

typedef XID RRMode;
typedef XID RROutput;
typedef XID RRCrtc;
typedef XID RRProvider;

typedef pixman_transform PictTransform, *PictTransformPtr;
typedef INT32 xFixed;  // 16.16 fixed point
typedef struct _PictFilter *PictFilterPtr;

typedef struct _rrMode *RRModePtr;
typedef struct _rrCrtc *RRCrtcPtr;
typedef struct _rrOutput *RROutputPtr;
typedef struct _rrProvider *RRProviderPtr;
typedef struct _rrScrPriv *rrScrPrivPtr;

// A mode: display timings with a name, global to the server and shared by
// screens, outputs and CRTCs. Counted: the MODE resource holds one
// reference, each CRTC showing it and each output listing it one more; the
// record is freed with the last (RRModeDestroy). The name lives in the same
// allocation, right after the record.
typedef struct _rrMode {
    int refcnt;
    xRRModeInfo mode;
    char *name;            // nameLength bytes and a NUL
    ScreenPtr userScreen;  // screen of a client-made mode; null for device modes
} RRModeRec;

// One value of a property: owned data of size units of format bits.
typedef struct _rrPropertyValue {
    Atom type;
    short format;  // 8, 16 or 32; 0 while empty
    long size;     // units
    void *data;
} RRPropertyValueRec, *RRPropertyValuePtr;

// A property of an output or a provider, linked newest first from its
// owner; owned by the owner and destroyed with it.
typedef struct _rrProperty {
    struct _rrProperty *next;
    Atom propertyName;
    Bool is_pending;
    Bool range;
    Bool immutable;
    int num_valid;
    INT32 *valid_values;
    RRPropertyValueRec current;
    RRPropertyValueRec pending;
} RRPropertyRec, *RRPropertyPtr;

// A client transform of a CRTC with its RENDER filter. The parameter copy
// is owned by the record.
typedef struct _rrTransform {
    PictTransform transform;
    struct pixman_f_transform f_transform;
    struct pixman_f_transform f_inverse;
    PictFilterPtr filter;
    xFixed *params;
    int nparams;
    int width;
    int height;
} RRTransformRec, *RRTransformPtr;

// A scan-out engine of a screen. Made by the device layer (RRCrtcCreate),
// owned by its CRTC resource, listed in its screen's record until the
// resource is freed.
typedef struct _rrCrtc {
    RRCrtc id;
    ScreenPtr pScreen;
    RRModePtr mode;  // counted reference; null while off
    int x, y;
    Rotation rotation;
    Rotation rotations;
    Bool changed;
    int numOutputs;
    RROutputPtr *outputs;  // owned copy
    int gammaSize;
    CARD16 *gammaRed;  // one allocation: red, then green, then blue
    CARD16 *gammaBlue;
    CARD16 *gammaGreen;
    void *devPrivate;
    Bool transforms;
    RRTransformRec client_pending_transform;
    RRTransformRec client_current_transform;
    PictTransform transform;
    struct pixman_f_transform f_transform;
    struct pixman_f_transform f_inverse;
    PixmapPtr scanout_pixmap;
} RRCrtcRec;

// A connector of a screen. Made by the device layer (RROutputCreate),
// owned by its OUTPUT resource; its arrays, mode references and properties
// go with it. The name lives in the same allocation.
typedef struct _rrOutput {
    RROutput id;
    ScreenPtr pScreen;
    char *name;
    int nameLength;
    CARD8 connection;
    CARD8 subpixelOrder;
    int mmWidth;
    int mmHeight;
    RRCrtcPtr crtc;
    int numCrtcs;
    RRCrtcPtr *crtcs;
    int numClones;
    RROutputPtr *clones;
    int numModes;
    int numPreferred;
    RRModePtr *modes;
    int numUserModes;
    RRModePtr *userModes;
    Bool changed;
    RRPropertyPtr properties;
    Bool pendingProperties;
    void *devPrivate;
} RROutputRec;

// A rendering or display device behind a screen, at most one per screen,
// owned by its Provider resource. The name lives in the same allocation.
typedef struct _rrProvider {
    RRProvider id;
    ScreenPtr pScreen;
    uint32_t capabilities;
    char *name;
    int nameLength;
    RRPropertyPtr properties;
    Bool pendingProperties;
    Bool changed;
    struct _rrProvider *offload_sink;
    struct _rrProvider *output_source;
} RRProviderRec;

// 1.0 state: a size with its refresh rates.
typedef struct _rrRefresh {
    CARD16 rate;
    RRModePtr mode;
} RRScreenRate, *RRScreenRatePtr;

typedef struct _rrScreenSize {
    int id;
    short width, height;
    short mmWidth, mmHeight;
    int nRates;
    RRScreenRatePtr pRates;
} RRScreenSize, *RRScreenSizePtr;

// The 1.0 view of one output (RR10GetData); one allocation, the caller
// frees it.
typedef struct _RR10Data {
    RRScreenSizePtr sizes;
    int nsize;
    int nrefresh;
    int size;
    CARD16 refresh;
} RR10DataRec, *RR10DataPtr;

typedef Bool (*RRSetConfigProcPtr)(ScreenPtr pScreen, Rotation rotation, int rate,
                                   RRScreenSizePtr pSize);
typedef Bool (*RRGetInfoProcPtr)(ScreenPtr pScreen, Rotation *rotations);
typedef Bool (*RRScreenSetSizeProcPtr)(ScreenPtr pScreen, CARD16 width, CARD16 height,
                                       CARD32 mmWidth, CARD32 mmHeight);
typedef Bool (*RRCrtcSetProcPtr)(ScreenPtr pScreen, RRCrtcPtr crtc, RRModePtr mode, int x, int y,
                                 Rotation rotation, int numOutputs, RROutputPtr *outputs);
typedef Bool (*RRCrtcSetGammaProcPtr)(ScreenPtr pScreen, RRCrtcPtr crtc);
typedef Bool (*RRCrtcGetGammaProcPtr)(ScreenPtr pScreen, RRCrtcPtr crtc);
typedef Bool (*RROutputSetPropertyProcPtr)(ScreenPtr pScreen, RROutputPtr output, Atom property,
                                           RRPropertyValuePtr value);
typedef Bool (*RROutputValidateModeProcPtr)(ScreenPtr pScreen, RROutputPtr output, RRModePtr mode);
typedef void (*RRModeDestroyProcPtr)(ScreenPtr pScreen, RRModePtr mode);
typedef Bool (*RROutputGetPropertyProcPtr)(ScreenPtr pScreen, RROutputPtr output, Atom property);
typedef Bool (*RRGetPanningProcPtr)(ScreenPtr pScreen, RRCrtcPtr crtc, BoxPtr totalArea,
                                    BoxPtr trackingArea, INT16 *border);
typedef Bool (*RRSetPanningProcPtr)(ScreenPtr pScreen, RRCrtcPtr crtc, BoxPtr totalArea,
                                    BoxPtr trackingArea, INT16 *border);
typedef Bool (*RRCrtcSetScanoutPixmapProcPtr)(RRCrtcPtr crtc, PixmapPtr pixmap);
typedef Bool (*RRProviderSetOutputSourceProcPtr)(ScreenPtr pScreen, RRProviderPtr provider,
                                                 RRProviderPtr output_source);
typedef Bool (*RRProviderSetOffloadSinkProcPtr)(ScreenPtr pScreen, RRProviderPtr provider,
                                                RRProviderPtr offload_sink);
typedef Bool (*RRProviderGetPropertyProcPtr)(ScreenPtr pScreen, RRProviderPtr provider,
                                             Atom property);
typedef Bool (*RRProviderSetPropertyProcPtr)(ScreenPtr pScreen, RRProviderPtr provider,
                                             Atom property, RRPropertyValuePtr value);
typedef void (*RRProviderDestroyProcPtr)(ScreenPtr pScreen, RRProviderPtr provider);
typedef Bool (*RRCloseScreenProcPtr)(ScreenPtr pScreen);

// A screen's RANDR record, allocated by RRScreenInit and freed when the
// screen closes; the device layer fills the hooks it supplies.
typedef struct _rrScrPriv {
    RRSetConfigProcPtr rrSetConfig;
    RRGetInfoProcPtr rrGetInfo;
    RRScreenSetSizeProcPtr rrScreenSetSize;
    RRCrtcSetProcPtr rrCrtcSet;
    RRCrtcSetGammaProcPtr rrCrtcSetGamma;
    RRCrtcGetGammaProcPtr rrCrtcGetGamma;
    RROutputSetPropertyProcPtr rrOutputSetProperty;
    RROutputValidateModeProcPtr rrOutputValidateMode;
    RRModeDestroyProcPtr rrModeDestroy;
    RROutputGetPropertyProcPtr rrOutputGetProperty;
    RRGetPanningProcPtr rrGetPanning;
    RRSetPanningProcPtr rrSetPanning;
    RRCrtcSetScanoutPixmapProcPtr rrCrtcSetScanoutPixmap;
    RRProviderSetOutputSourceProcPtr rrProviderSetOutputSource;
    RRProviderSetOffloadSinkProcPtr rrProviderSetOffloadSink;
    RRProviderGetPropertyProcPtr rrProviderGetProperty;
    RRProviderSetPropertyProcPtr rrProviderSetProperty;

    TimeStamp lastSetTime;
    TimeStamp lastConfigTime;
    RRCloseScreenProcPtr CloseScreen;

    Bool changed;
    Bool configChanged;
    Bool layoutChanged;
    Bool resourcesChanged;

    CARD16 minWidth, minHeight;
    CARD16 maxWidth, maxHeight;
    CARD16 width, height;
    CARD16 mmWidth, mmHeight;

    int numOutputs;
    RROutputPtr *outputs;
    RROutputPtr primaryOutput;
    int numCrtcs;
    RRCrtcPtr *crtcs;
    RRCrtcPtr pointerCrtc;

    Rotation rotations;
    CARD16 reqWidth, reqHeight;
    int nSizes;
    RRScreenSizePtr pSizes;
    Rotation rotation;
    int rate;
    int size;

    Bool discontiguous;
    RRProviderPtr provider;
    RRProviderDestroyProcPtr rrProviderDestroy;
} rrScrPrivRec;

extern DevPrivateKeyRec rrPrivKeyRec;
inline rrScrPrivPtr rrGetScrPriv(ScreenPtr pScreen)
{
    return static_cast<rrScrPrivPtr>(dixLookupPrivate(&pScreen->devPrivates, &rrPrivKeyRec));
}
inline void rrSetScrPriv(ScreenPtr pScreen, rrScrPrivPtr priv)
{
    dixSetPrivate(&pScreen->devPrivates, &rrPrivKeyRec, priv);
}

extern int RREventBase, RRErrorBase;
extern RESTYPE RRClientType, RREventType;
extern RESTYPE RRModeType, RRCrtcType, RROutputType, RRProviderType;
extern int RRNScreens;

// ---- registration, notification (randr.cpp) -----------------------------------

Bool RRInit(void);
Bool RRScreenInit(ScreenPtr pScreen);
void RRExtensionInit(void);
void RRSetChanged(ScreenPtr pScreen);
void RRResourcesChanged(ScreenPtr pScreen);
void RRTellChanged(ScreenPtr pScreen);
RROutputPtr RRFirstOutput(ScreenPtr pScreen);
CARD16 RRVerticalRefresh(xRRModeInfo *mode);
Bool RRClientKnowsRates(ClientPtr client);
void RRDeliverCrtcEvent(ClientPtr client, WindowPtr pWin, RRCrtcPtr crtc);
void RRDeliverOutputEvent(ClientPtr client, WindowPtr pWin, RROutputPtr output);
void RRDeliverProviderEvent(ClientPtr client, WindowPtr pWin, RRProviderPtr provider);
void RRSendConfigNotify(ScreenPtr pScreen);

// ---- modes (rrmode.cpp) ---------------------------------------------------------

RRModePtr RRModeGet(xRRModeInfo *modeInfo, const char *name);
RRModePtr RRModeCreate(xRRModeInfo *modeInfo, const char *name, ScreenPtr userScreen);
void RRModeDestroy(RRModePtr mode);
Bool RRModeInit(void);
void RRModeInitErrorValue(void);
RRModePtr *RRModesForScreen(ScreenPtr pScreen, int *num_ret);
int RROutputAddUserMode(RROutputPtr output, RRModePtr mode);
int RROutputDeleteUserMode(RROutputPtr output, RRModePtr mode);

// ---- CRTCs (rrcrtc.cpp) ---------------------------------------------------------

RRCrtcPtr RRCrtcCreate(ScreenPtr pScreen, void *devPrivate);
void RRCrtcSetRotations(RRCrtcPtr crtc, Rotation rotations);
void RRCrtcSetTransformSupport(RRCrtcPtr crtc, Bool transforms);
Bool RRCrtcNotify(RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation,
                  RRTransformPtr transform, int numOutputs, RROutputPtr *outputs);
void RRCrtcChanged(RRCrtcPtr crtc, Bool layoutChanged);
Bool RRCrtcSet(RRCrtcPtr crtc, RRModePtr mode, int x, int y, Rotation rotation, int numOutputs,
               RROutputPtr *outputs);
void RRCrtcDestroy(RRCrtcPtr crtc);
Bool RRCrtcInit(void);
void RRCrtcInitErrorValue(void);
// The CRTC's bounds on the screen from its mode size and rotation.
void RRCrtcBounds(RRCrtcPtr crtc, int *left, int *right, int *top, int *bottom);

// ---- gamma and transforms (rrtransform.cpp, rrcrtc.cpp) ------------------------

void RRTransformInit(RRTransformPtr transform);
void RRTransformFini(RRTransformPtr transform);
Bool RRTransformSetFilter(RRTransformPtr dst, PictFilterPtr filter, xFixed *params, int nparams,
                          int width, int height);
Bool RRTransformCopy(RRTransformPtr dst, RRTransformPtr src);
Bool RRTransformEqual(RRTransformPtr a, RRTransformPtr b);
Bool RRTransformCompute(int x, int y, int width, int height, Rotation rotation,
                        RRTransformPtr rr_transform, PictTransformPtr transform,
                        struct pixman_f_transform *fTransform, struct pixman_f_transform *fInverse);
RRTransformPtr RRCrtcGetTransform(RRCrtcPtr crtc);
Bool RRCrtcPendingTransform(RRCrtcPtr crtc);
int RRCrtcTransformSet(RRCrtcPtr crtc, PictTransformPtr transform,
                       struct pixman_f_transform *f_transform, struct pixman_f_transform *f_inverse,
                       char *filter_name, int filter_len, xFixed *params, int nparams);
void RRModeGetScanoutSize(RRModePtr mode, PictTransformPtr transform, int *width, int *height);
void RRCrtcGetScanoutSize(RRCrtcPtr crtc, int *width, int *height);
Bool RRCrtcGammaSetSize(RRCrtcPtr crtc, int size);
Bool RRCrtcGammaSet(RRCrtcPtr crtc, CARD16 *red, CARD16 *green, CARD16 *blue);
Bool RRCrtcGammaGet(RRCrtcPtr crtc);
Bool RRCrtcGammaNotify(RRCrtcPtr crtc);

// ---- pointer confinement (rrpointer.cpp) ----------------------------------------

void RRConstrainCursorHarder(DeviceIntPtr pDev, ScreenPtr pScreen, int mode, int *x, int *y);
Bool RRCrtcContainsPosition(RRCrtcPtr crtc, int x, int y);
void RRPointerToNearestCrtc(DeviceIntPtr pDev, ScreenPtr pScreen, int x, int y, RRCrtcPtr skip);
void RRPointerScreenConfigured(ScreenPtr pScreen);
void RRPointerMoved(ScreenPtr pScreen, int x, int y);
Bool RRReplaceScanoutPixmap(DrawablePtr pDrawable, PixmapPtr pPixmap, Bool enable);

// ---- outputs (rroutput.cpp) -----------------------------------------------------

RROutputPtr RROutputCreate(ScreenPtr pScreen, const char *name, int nameLength, void *devPrivate);
Bool RROutputSetClones(RROutputPtr output, RROutputPtr *clones, int numClones);
Bool RROutputSetCrtcs(RROutputPtr output, RRCrtcPtr *crtcs, int numCrtcs);
Bool RROutputSetModes(RROutputPtr output, RRModePtr *modes, int numModes, int numPreferred);
Bool RROutputSetConnection(RROutputPtr output, CARD8 connection);
Bool RROutputSetSubpixelOrder(RROutputPtr output, int subpixelOrder);
Bool RROutputSetPhysicalSize(RROutputPtr output, int mmWidth, int mmHeight);
void RROutputChanged(RROutputPtr output, Bool configChanged);
void RROutputDestroy(RROutputPtr output);
Bool RROutputInit(void);
void RROutputInitErrorValue(void);

// ---- output and provider properties (property code) -----------------------------

RRPropertyPtr RRCreateOutputProperty(Atom property);
void RRDestroyOutputProperty(RRPropertyPtr prop);
RRPropertyPtr RRQueryOutputProperty(RROutputPtr output, Atom property);
int RRConfigureOutputProperty(RROutputPtr output, Atom property, Bool pending, Bool range,
                              Bool immutable, int num_values, INT32 *values);
int RRChangeOutputProperty(RROutputPtr output, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool sendevent, Bool pending);
RRPropertyValuePtr RRGetOutputProperty(RROutputPtr output, Atom property, Bool pending);
void RRDeleteOutputProperty(RROutputPtr output, Atom property);
void RRDeleteAllOutputProperties(RROutputPtr output);
Bool RRPostPendingProperties(RROutputPtr output);

RRPropertyPtr RRQueryProviderProperty(RRProviderPtr provider, Atom property);
int RRConfigureProviderProperty(RRProviderPtr provider, Atom property, Bool pending, Bool range,
                                Bool immutable, int num_values, INT32 *values);
int RRChangeProviderProperty(RRProviderPtr provider, Atom property, Atom type, int format, int mode,
                             unsigned long len, const void *value, Bool sendevent, Bool pending);
RRPropertyValuePtr RRGetProviderProperty(RRProviderPtr provider, Atom property, Bool pending);
void RRDeleteProviderProperty(RRProviderPtr provider, Atom property);
void RRDeleteAllProviderProperties(RRProviderPtr provider);
Bool RRPostProviderPendingProperties(RRProviderPtr provider);

// ---- providers (provider code) --------------------------------------------------

RRProviderPtr RRProviderCreate(ScreenPtr pScreen, const char *name, int nameLength);
void RRProviderSetCapabilities(RRProviderPtr provider, uint32_t capabilities);
void RRProviderDestroy(RRProviderPtr provider);
Bool RRProviderLookup(XID id, RRProviderPtr *provider_p);
Bool RRProviderInit(void);
void RRProviderInitErrorValue(void);

// ---- single-screen XINERAMA answer ----------------------------------------------

void RRXineramaExtensionInit(void);

// ---- screen size, resources and 1.0 (rrscreen.cpp, rrinfo.cpp) ------------------

void RRScreenSetSizeRange(ScreenPtr pScreen, CARD16 minWidth, CARD16 minHeight, CARD16 maxWidth,
                          CARD16 maxHeight);
Bool RRScreenSizeSet(ScreenPtr pScreen, CARD16 width, CARD16 height, CARD32 mmWidth,
                     CARD32 mmHeight);
void RRScreenSizeNotify(ScreenPtr pScreen);
Bool RRGetInfo(ScreenPtr pScreen, Bool force_query);
RRScreenSizePtr RRRegisterSize(ScreenPtr pScreen, short width, short height, short mmWidth,
                               short mmHeight);
Bool RRRegisterRate(ScreenPtr pScreen, RRScreenSizePtr pSize, int rate);
void RRSetCurrentConfig(ScreenPtr pScreen, Rotation rotation, int rate, RRScreenSizePtr pSize);
Rotation RRGetRotation(ScreenPtr pScreen);
RR10DataPtr RR10GetData(ScreenPtr pScreen, RROutputPtr output);
