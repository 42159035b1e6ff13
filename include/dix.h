// DIX core interface shared across layers: start-up, dispatch state,
// scheduling, server time, clients, the server grab, block and wakeup
// handlers, the work queue and client sleep.
#pragma once

#include <sys/select.h>
#include <sys/time.h>

#include <atomic>

#include "misc.h"
#include "callback.h"
#include "os.h"

typedef struct _Client *ClientPtr;
typedef struct _Screen *ScreenPtr;

int dix_main(int argc, char *argv[], char *envp[]);

// ---- generations -----------------------------------------------------------

// 0 before the first generation, 1 during the first.
extern unsigned long serverGeneration;

// ---- dispatch state ---------------------------------------------------------

// Flags that end the dispatcher's loop. They are written from signal
// handlers, hence lock-free atomics (safe to touch from a handler).
#define EXCEPTION_RESET           1  // end this generation and start another
#define EXCEPTION_TERMINATE       2  // end the process after the tear-down
#define EXCEPTION_PRIORITY_CHANGE 4  // end the pass and wait again
extern std::atomic<CARD8> dispatchException;

// The current client's turn ends before its next request.
extern std::atomic<Bool> isItTimeToYield;

// The main loop of one generation.
void Dispatch(void);

// ---- smart scheduler -----------------------------------------------------------

#define SMART_SCHEDULE_DEFAULT_INTERVAL 5   // ms
#define SMART_SCHEDULE_MAX_SLICE        15  // ms
#define SMART_MAX_PRIORITY              20
#define SMART_MIN_PRIORITY              (-20)

// Settings (set by the command line).
extern long SmartScheduleInterval;  // ms per scheduler tick (-schedInterval)
extern long SmartScheduleMaxSlice;  // ms, longest slice (-schedMax)
extern Bool SmartScheduleDisable;   // -dumbSched
// State.
extern long SmartScheduleSlice;              // ms, the current time slice
extern std::atomic<long> SmartScheduleTime;  // scheduler clock, advanced on SIGALRM
extern int SmartScheduleLatencyLimited;      // nesting count
extern int SmartLastIndex[SMART_MAX_PRIORITY - SMART_MIN_PRIORITY + 1];
extern ClientPtr SmartLastClient;

// Picks one of the nready clients whose indexes are in clientReady, updates
// the dynamic priorities, round-robin state and time slice, and returns the
// chosen client's index.
int SmartScheduleClient(int *clientReady, int nready);

void EnableLimitedSchedulingLatency(void);
void DisableLimitedSchedulingLatency(void);

// ---- clients -------------------------------------------------------------------

extern ClientPtr clients[MAXCLIENTS];
extern ClientPtr serverClient;
extern int currentMaxClients;  // one more than the highest slot in use

// Builds the 32-byte error packet and writes it to the client as an event.
void SendErrorToClient(ClientPtr client, unsigned int majorCode, unsigned int minorCode, XID resId,
                       int errorCode);
// The dispatcher closes the client after its current request.
void MarkClientException(ClientPtr client);

// ---- input check and server time ------------------------------------------------

// Input counts as pending while the two integers differ.
void SetInputCheck(int *c0, int *c1);
bool InputCheckPending(void);

typedef struct {
    CARD32 months;
    CARD32 milliseconds;
} TimeStamp;

extern TimeStamp currentTime;

// Time comparison results (dix/lookup.cpp).
#ifndef EARLIER
#define EARLIER  -1
#define SAMETIME 0
#define LATER    1
#endif
int CompareTimeStamps(TimeStamp a, TimeStamp b);
// The server time nearest to now for a client's 32-bit time (0: now).
TimeStamp ClientTimeToServerTime(CARD32 c);

// ---- lookups with access checks, names, save sets (dix/lookup.cpp) -------------

typedef struct _Drawable *DrawablePtr;
typedef struct _Window *WindowPtr;
typedef struct _GC *GCPtr;
typedef struct _Font *FontPtr;

// Drawable type masks: bit n accepts drawables whose type field is n.
#define M_ANY               ((Mask)-1)
#define M_DRAWABLE_WINDOW   ((Mask)1 << 0)
#define M_DRAWABLE_PIXMAP   ((Mask)1 << 1)
#define M_UNDRAWABLE_WINDOW ((Mask)1 << 2)
#define M_WINDOW            (M_DRAWABLE_WINDOW | M_UNDRAWABLE_WINDOW)
#define M_DRAWABLE          (M_DRAWABLE_WINDOW | M_DRAWABLE_PIXMAP)

// Each stores the object on Success and null otherwise.
int dixLookupDrawable(DrawablePtr *pDraw, XID id, ClientPtr client, Mask type_mask,
                      Mask access_mode);
int dixLookupWindow(WindowPtr *pWin, XID id, ClientPtr client, Mask access_mode);
int dixLookupGC(GCPtr *pGC, XID id, ClientPtr client, Mask access_mode);
// A font, or the font of a GC.
int dixLookupFontable(FontPtr *pFont, XID id, ClientPtr client, Mask access_mode);
// The client owning the resource id.
int dixLookupClient(ClientPtr *pClient, XID rid, ClientPtr client, Mask access_mode);

unsigned char ISOLatin1ToLower(unsigned char source);
// Case-insensitive comparison; a length of -1 means up to the zero byte.
int CompareISOLatin1Lowered(const unsigned char *a, int alen, const unsigned char *b, int blen);

// mode SetModeInsert or SetModeDelete.
int AlterSaveSetForClient(ClientPtr client, WindowPtr pWin, unsigned mode, Bool toRoot, Bool map);
void DeleteWindowFromAnySaveSet(WindowPtr pWin);
void UpdateCurrentTime(void);
void UpdateCurrentTimeIf(void);

// ---- server grab -----------------------------------------------------------------

#define SERVER_GRAB_NONE    0
#define SERVER_GRAB_ACTIVE  1
#define SERVER_GRAB_PENDING 2  // granted during the current pass

extern int grabState;
extern ClientPtr grabClient;
// Bit i % 32 of word i / 32 marks client i as waiting for the grab to end.
extern CARD32 grabWaiters[8];

typedef enum {
    SERVER_GRABBED = 0,
    SERVER_UNGRABBED = 1,
    CLIENT_PERVIOUS = 2,
    CLIENT_IMPERVIOUS = 3,
} ServerGrabState;

typedef struct {
    ClientPtr client;
    ServerGrabState grabstate;
} ServerGrabInfoRec;

extern CallbackListPtr ServerGrabCallback;

int ProcGrabServer(ClientPtr client);
int ProcUngrabServer(ClientPtr client);
void UngrabServer(ClientPtr client);

// ---- block and wakeup handlers ------------------------------------------------------

// timeout: the address of the wait's timeout pointer (a null pointer means
// wait forever); a handler may shorten it. readmask: the descriptors the wait
// reads, which handlers may edit.
typedef void (*ServerBlockHandlerProcPtr)(void *blockData, struct timeval **timeout,
                                          fd_set *readmask);
typedef void (*ServerWakeupHandlerProcPtr)(void *blockData, int result, fd_set *readmask);

Bool RegisterBlockAndWakeupHandlers(ServerBlockHandlerProcPtr blockHandler,
                                    ServerWakeupHandlerProcPtr wakeupHandler, void *blockData);
void RemoveBlockAndWakeupHandlers(ServerBlockHandlerProcPtr blockHandler,
                                  ServerWakeupHandlerProcPtr wakeupHandler, void *blockData);
void InitBlockAndWakeupHandlers(void);
void BlockHandler(struct timeval **timeout, fd_set *readmask);
void WakeupHandler(int result, fd_set *readmask);

// ---- work queue ----------------------------------------------------------------------

// Called on every pass of the wait loop until it returns TRUE.
typedef Bool (*WorkProcPtr)(ClientPtr client, void *closure);
Bool QueueWorkProc(WorkProcPtr function, ClientPtr client, void *closure);
void ProcessWorkQueue(void);
void ProcessWorkQueueZombies(void);
bool WorkQueuePending(void);

// ---- client sleep ----------------------------------------------------------------------

typedef Bool (*ClientSleepProcPtr)(ClientPtr client, void *closure);
Bool ClientSleep(ClientPtr client, ClientSleepProcPtr function, void *closure);
Bool ClientSignal(ClientPtr client);
void ClientWakeup(ClientPtr client);
Bool ClientIsAsleep(ClientPtr client);

// Does nothing; the filler of empty operation slots.
void NoopDDA(void);

// ---- screen saver and DPMS settings -------------------------------------------------------

// Live settings, copied from the command-line defaults at every generation.
extern CARD32 ScreenSaverTime;      // ms of idle time before the saver starts, 0: never
extern CARD32 ScreenSaverInterval;  // ms between saver cycles, 0: no cycling
extern int ScreenSaverBlanking;
extern int ScreenSaverAllowExposures;
extern CARD32 DPMSStandbyTime;
extern CARD32 DPMSSuspendTime;
extern CARD32 DPMSOffTime;
extern Bool DPMSEnabled;
extern CARD16 DPMSPowerLevel;  // 0 On, 1 Standby, 2 Suspend, 3 Off
extern Bool DPMSCapableFlag;   // what the device layer answered

// Screen-saver states and modes of dixSaveScreens.
#define SAVER_ON    0
#define SAVER_OFF   1
#define SAVER_FORCE 2
#define SAVER_CYCLE 3

extern int screenIsSaved;          // SAVER_ON while the saver is active, else SAVER_OFF
extern Bool screenSaverSuspended;  // MIT-SCREEN-SAVER suspended the saver

int dixSaveScreens(ClientPtr client, int on, int mode);
void SaveScreens(int on, int mode);  // dixSaveScreens for the server itself
// Covers the screen with a mapped saver window of that kind; FALSE if none.
Bool TileScreenSaver(ScreenPtr pScreen, int kind);
int ProcSetScreenSaver(ClientPtr client);
int ProcGetScreenSaver(ClientPtr client);
int ProcForceScreenSaver(ClientPtr client);

// ---- device layer entry points -------------------------------------------------------------

void ddxGiveUp(ExitCode error);  // termination: release the framebuffers
void AbortDDX(ExitCode error);   // abort: the same, failures only logged
Bool DPMSSupported(void);
int DPMSSet(ClientPtr client, int level);

// The built-in extension table.
void InitExtensions(int argc, char *argv[]);
Bool EnableDisableExtension(const char *name, Bool enable);
void EnableDisableExtensionError(const char *name, Bool enable);

// ---- client records and the connection set-up block ----------------------------------------

// A client for a new connection; null when none can be made.
ClientPtr NextAvailableClient(void *ospriv);
void InitClient(ClientPtr client, int i, void *ospriv);
void CloseDownClient(ClientPtr client);
Bool CreateConnectionBlock(void);
extern char *ConnectionInfo;      // the set-up block, rebuilt every generation
extern int connBlockScreenStart;  // offset of the first screen record in it
// The vendor identity the next block carries.
extern const char *VendorString;
extern CARD32 VendorRelease;
void SetVendorRelease(int release);
void SetVendorString(const char *string);

// ---- event selection and delivery of non-device events (dix/events.cpp) ------------------

typedef struct _xEvent xEvent;
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _GrabRec *GrabPtr;

// Delivers events to the clients that selected them on pWin: structure
// events to the window's StructureNotify and the parent's (and for
// ReparentNotify otherParent's) SubstructureNotify selectors with the event
// window set per recipient, other events by their type's mask. The number
// of deliveries.
int DeliverEvents(WindowPtr pWin, xEvent *xE, int count, WindowPtr otherParent);
// Delivers to every client selecting filter on pWin (creator first); the
// number of clients that got the events. pDev and grab are null for events
// that come from no device.
int DeliverEventsToWindow(DeviceIntPtr pDev, WindowPtr pWin, xEvent *pEvents, int count,
                          Mask filter, GrabPtr grab);
// Offers the events to the first client selecting filter on pWin: 0 when
// that is dontClient, 2 when nobody selects it, 1 when sent or refused by
// the receive hook.
int MaybeDeliverEventsToClient(WindowPtr pWin, xEvent *pEvents, int count, Mask filter,
                               ClientPtr dontClient);
// Writes the events when mask & filter (no test for filter 0); 1 when
// written, 0 for no client, the server client or a closing one.
int TryClientEvents(ClientPtr client, DeviceIntPtr device, xEvent *pEvents, int count, Mask mask,
                    Mask filter, GrabPtr grab);
// The event mask that selects events of type (0 for none).
Mask GetEventFilter(int type);

// Sets the client's core selection on the window.
int EventSelectForWindow(WindowPtr pWin, ClientPtr client, Mask mask);
// Sets the window's do-not-propagate mask.
int EventSuppressForWindow(WindowPtr pWin, ClientPtr client, Mask mask, Bool *checkOptional);
// Recomputes otherEventMasks and deliverableEvents of the window's subtree.
void RecalculateDeliverableEvents(WindowPtr pWin);
// The client's selection on the window, 0 when none.
Mask EventMaskForClient(WindowPtr pWin, ClientPtr client);
// Input state that refers to a window that goes away or is unrealized;
// with freeResources also its selections and do-not-propagate reference.
void DeleteWindowFromAnyEvents(WindowPtr pWin, Bool freeResources);
// Re-evaluates the pointer's window after the tree changed.
void WindowsRestructured(void);
void WindowHasNewCursor(WindowPtr pWin);
void CheckCursorConfinement(WindowPtr pWin);
// GetInputFocus.
int ProcGetInputFocus(ClientPtr client);
