// XVideo's screen model: per-screen records, video adaptors with their
// ports, encodings, formats, attributes and images, port grabs and the two
// notification lists, and the generic operations (Xvdi*) that the requests
// call. A device layer that has video adaptors calls XvScreenInit for its
// screen and fills the record's adaptors and operations; the virtual
// screens register none, so every screen's record slot stays null.
#pragma once

#include <X11/X.h>

#include "dix.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

typedef struct {
    INT32 numerator;
    INT32 denominator;
} XvRationalRec, *XvRationalPtr;

// An encoding (a video standard a port can take); owned by its adaptor.
typedef struct {
    XID id;
    ScreenPtr pScreen;
    char *name;
    unsigned short width, height;
    XvRationalRec rate;
} XvEncodingRec, *XvEncodingPtr;

// A depth and visual that an adaptor can show video in.
typedef struct {
    CARD8 depth;
    VisualID visual;
} XvFormatRec, *XvFormatPtr;

typedef struct {
    int flags;  // XvGettable, XvSettable
    int min_value;
    int max_value;
    char *name;
} XvAttributeRec, *XvAttributePtr;

// An image format that PutImage takes (also an XvMC subpicture format).
typedef struct {
    int id;
    int type;  // XvRGB, XvYUV
    int byte_order;
    char guid[16];
    int bits_per_pixel;
    int format;  // XvPacked, XvPlanar
    int num_planes;
    int depth;
    unsigned int red_mask, green_mask, blue_mask;
    unsigned int y_sample_bits, u_sample_bits, v_sample_bits;
    unsigned int horz_y_period, horz_u_period, horz_v_period;
    unsigned int vert_y_period, vert_u_period, vert_v_period;
    char component_order[32];
    int scanline_order;
} XvImageRec, *XvImagePtr;

// A port's grab: id is the "XvRTGrab" resource (in the grabbing client's
// id space) whose value is this record, so the grab goes with the client.
typedef struct {
    XID id;
    ClientPtr client;  // null: not grabbed
} XvGrabRec, *XvGrabPtr;

// One client's wish for VideoNotify on a drawable. The entries form the
// drawable's list, stored as "XvRTVideoNotifyList" under the drawable's id
// (the value is the first entry); each entry with a client also has an
// "XvRTVideoNotify" resource in that client's space. An entry whose client
// is null is free and is reused.
typedef struct _XvVideoNotifyRec {
    struct _XvVideoNotifyRec *next;
    ClientPtr client;
    XID id;
    unsigned long mask;
} XvVideoNotifyRec, *XvVideoNotifyPtr;

// One client's wish for PortNotify on a port; the list hangs off the port
// and each entry with a client has an "XvRTPortNotify" resource.
typedef struct _XvPortNotifyRec {
    struct _XvPortNotifyRec *next;
    ClientPtr client;
    XID id;
} XvPortNotifyRec, *XvPortNotifyPtr;

typedef struct _XvAdaptorRec *XvAdaptorPtr;

// A port of an adaptor; its id is base_id + its index and it is an
// "XvRTPort" resource of the server made by the device layer.
typedef struct _XvPortRec {
    XID id;
    XvAdaptorPtr pAdaptor;
    XvPortNotifyPtr pNotify;
    DrawablePtr pDraw;  // where it shows video; null when idle
    ClientPtr client;   // who started it
    XvGrabRec grab;
    TimeStamp time;  // last change
    void *devPriv;
} XvPortRec, *XvPortPtr;

// A video adaptor of a screen, owned by the device layer that made it.
typedef struct _XvAdaptorRec {
    XID base_id;
    unsigned char type;  // XvInputMask, XvOutputMask, XvVideoMask, XvStillMask, XvImageMask
    char *name;
    int nEncodings;
    XvEncodingPtr pEncodings;
    int nFormats;
    XvFormatPtr pFormats;
    int nAttributes;
    XvAttributePtr pAttributes;
    int nImages;
    XvImagePtr pImages;
    int nPorts;
    XvPortPtr pPorts;
    ScreenPtr pScreen;
    int (*ddAllocatePort)(unsigned long id, XvPortPtr port, XvPortPtr *portp);
    int (*ddFreePort)(XvPortPtr port);
    int (*ddPutVideo)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                      INT16, CARD16, CARD16);
    int (*ddPutStill)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                      INT16, CARD16, CARD16);
    int (*ddGetVideo)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                      INT16, CARD16, CARD16);
    int (*ddGetStill)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                      INT16, CARD16, CARD16);
    int (*ddStopVideo)(ClientPtr, XvPortPtr, DrawablePtr);
    int (*ddSetPortAttribute)(ClientPtr, XvPortPtr, Atom, INT32);
    int (*ddGetPortAttribute)(ClientPtr, XvPortPtr, Atom, INT32 *);
    int (*ddQueryBestSize)(ClientPtr, XvPortPtr, CARD8 motion, CARD16 vid_w, CARD16 vid_h,
                           CARD16 drw_w, CARD16 drw_h, unsigned int *p_w, unsigned int *p_h);
    int (*ddPutImage)(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16 src_x, INT16 src_y,
                      CARD16 src_w, CARD16 src_h, INT16 drw_x, INT16 drw_y, CARD16 drw_w,
                      CARD16 drw_h, XvImagePtr image, unsigned char *data, Bool sync, CARD16 width,
                      CARD16 height);
    // The byte size of one image of width x height (which it may adjust),
    // with num_planes offsets and pitches filled when those are given.
    int (*ddQueryImageAttributes)(ClientPtr, XvPortPtr, XvImagePtr, CARD16 *width, CARD16 *height,
                                  int *offsets, int *pitches);
    void *devPriv;
} XvAdaptorRec;

// A screen's XVideo record, made by XvScreenInit and freed at screen close.
typedef struct {
    int version, revision;
    int nAdaptors;
    XvAdaptorPtr pAdaptors;
    DestroyWindowProcPtr DestroyWindow;
    DestroyPixmapProcPtr DestroyPixmap;
    CloseScreenProcPtr CloseScreen;
    Bool (*ddCloseScreen)(ScreenPtr);
    // Refreshes the adaptor list when a client asks for it.
    int (*ddQueryAdaptors)(ScreenPtr, XvAdaptorPtr *, int *);
    void *devPriv;
} XvScreenRec, *XvScreenPtr;

extern int XvReqCode;
extern int XvEventBase;
extern int XvErrorBase;
extern RESTYPE XvRTPort;
extern RESTYPE XvRTPortNotify;
extern RESTYPE XvRTVideoNotify;
extern RESTYPE XvRTVideoNotifyList;
extern RESTYPE XvRTGrab;
extern RESTYPE XvRTEncoding;

// The screen's record, or null on a screen without XVideo.
XvScreenPtr XvGetScreen(ScreenPtr pScreen);

void XvExtensionInit(void);
// For a device layer with adaptors: makes the screen's record (Success or
// BadAlloc) and wraps the screen's DestroyWindow, DestroyPixmap, CloseScreen.
int XvScreenInit(ScreenPtr pScreen);
DevPrivateKey XvGetScreenKey(void);
unsigned long XvGetRTPort(void);

// The generic operations the requests call.
int XvdiSendPortNotify(XvPortPtr pPort, Atom attribute, INT32 value);
int XvdiVideoStopped(XvPortPtr pPort, int reason);
int XvdiPutVideo(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16);
int XvdiPutStill(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16);
int XvdiGetVideo(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16);
int XvdiGetStill(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16);
int XvdiPutImage(ClientPtr, DrawablePtr, XvPortPtr, GCPtr, INT16, INT16, CARD16, CARD16, INT16,
                 INT16, CARD16, CARD16, XvImagePtr, unsigned char *data, Bool sync, CARD16 width,
                 CARD16 height);
int XvdiSelectVideoNotify(ClientPtr, DrawablePtr, BOOL onoff);
int XvdiSelectPortNotify(ClientPtr, XvPortPtr, BOOL onoff);
int XvdiSetPortAttribute(ClientPtr, XvPortPtr, Atom, INT32);
int XvdiGetPortAttribute(ClientPtr, XvPortPtr, Atom, INT32 *);
int XvdiStopVideo(ClientPtr, XvPortPtr, DrawablePtr);
int XvdiPreemptVideo(ClientPtr, XvPortPtr, DrawablePtr);
int XvdiMatchPort(XvPortPtr, DrawablePtr);
int XvdiGrabPort(ClientPtr, XvPortPtr, Time, int *result);
int XvdiUngrabPort(ClientPtr, XvPortPtr, Time);

// The request layer (Xext/xvdisp.cpp).
int ProcXvDispatch(ClientPtr client);
int SProcXvDispatch(ClientPtr client);
// Puts the single-screen handlers back (at close-down, after XINERAMA
// replaced six of them).
void XvResetProcVector(void);
// Run by the XINERAMA layer when it builds the connection block.
void XineramifyXv(void);
