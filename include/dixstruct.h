// The client record and what hangs off it.
//
// A client record is made by NextAvailableClient when the connection layer
// accepts a socket (the server's own client, slot 0, once per process), is
// allocated together with its private storage, sits in clients[index] while
// it lives, and is freed by CloseDownClient once it is destroyed. A retained
// client (RetainPermanent/RetainTemporary) keeps its record and resources
// after its connection closes, until KillClient or the end of the generation.
#pragma once

#include <X11/Xproto.h>

#include "dix.h"
#include "os.h"

typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Private PrivateRec;
struct _Window;

// States of a client record (clientState).
enum ClientState {
    ClientStateInitial = 0,   // record made, connection set-up running
    ClientStateRunning = 1,   // set-up block sent
    ClientStateRetained = 2,  // connection closed, resources kept
    ClientStateGone = 3,      // record being destroyed
};
// Close-down modes (closeDownMode) are the protocol's DestroyAll 0,
// RetainPermanent 1, RetainTemporary 2 from <X11/X.h>.

// One window in a client's save set.
typedef struct _SaveSetElt {
    struct _Window *windowPtr;
    Bool toRoot;  // reparent to the root, not the nearest ancestor
    Bool map;     // map it when the client goes
} SaveSetElt;

// Swaps list data of the current reply for a byte-swapped client.
typedef void (*ReplySwapPtr)(ClientPtr client, int size, void *data);

typedef int (*ProcFunctionPtr)(ClientPtr client);

// Request tables indexed by major opcode (dix/tables.cpp): handlers for
// clients of the server's byte order, swapping handlers for the others, and
// the table of a client whose connection is being set up (slots 1 and 2).
extern ProcFunctionPtr ProcVector[256];
extern ProcFunctionPtr SwappedProcVector[256];
extern ProcFunctionPtr InitialVector[256];
// Unused opcodes: BadRequest.
int ProcBadRequest(ClientPtr client);
int ProcNoOperation(ClientPtr client);
// The two steps of connection set-up.
int ProcInitialConnection(ClientPtr client);
int ProcEstablishConnection(ClientPtr client);
int ProcKillClient(ClientPtr client);
int ProcChangeCloseDownMode(ClientPtr client);
// Pixmap requests (dix/pixmap.cpp).
int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);
// Drawing requests (dix/drawing.cpp).
int ProcClearToBackground(ClientPtr client);
int ProcCopyArea(ClientPtr client);
int ProcCopyPlane(ClientPtr client);
int ProcPolyPoint(ClientPtr client);
int ProcPolyLine(ClientPtr client);
int ProcPolySegment(ClientPtr client);
int ProcPolyRectangle(ClientPtr client);
int ProcPolyArc(ClientPtr client);
int ProcFillPoly(ClientPtr client);
int ProcPolyFillRectangle(ClientPtr client);
int ProcPolyFillArc(ClientPtr client);
int ProcPutImage(ClientPtr client);
int ProcGetImage(ClientPtr client);
int ProcPolyText(ClientPtr client);
int ProcImageText8(ClientPtr client);
int ProcImageText16(ClientPtr client);

typedef struct _Client {
    void *requestBuffer;  // the current request's bytes
    void *osPrivate;      // connection record; null for the server client
    Mask clientAsMask;    // index << CLIENTOFFSET
    short index;          // slot in clients[]
    unsigned char majorOp, minorOp;
    unsigned int swapped : 1;       // byte order differs from the server's
    unsigned int local : 1;         // connected from this machine
    unsigned int big_requests : 1;  // BIG-REQUESTS enabled
    unsigned int clientGone : 1;    // connection closed
    unsigned int closeDownMode : 2;
    unsigned int clientState : 2;
    signed char smart_priority;  // dynamic scheduling priority
    short noClientException;     // non-zero: close after the current request
    int priority;                // strict priority
    ReplySwapPtr pSwapReplyFunc;
    XID errorValue;   // bad value reported with an error
    int sequence;     // requests received
    int ignoreCount;  // nesting of IgnoreClient
    int numSaved;
    SaveSetElt *saveSet;
    ProcFunctionPtr *requestVector;
    CARD32 req_len;  // current request length in 4-byte units
    unsigned int replyBytesRemaining;
    PrivateRec *devPrivates;
    CARD16 xkbClientFlags;
    CARD16 mapNotifyMask;
    CARD16 newKeyboardNotifyMask;
    CARD16 vMajor, vMinor;
    KeyCode minKC, maxKC;
    int smart_start_tick;
    int smart_stop_tick;
    int smart_check_tick;
    DeviceIntPtr clientPtr;  // pointer device for core requests
    ClientIdPtr clientIds;   // process id and command name
    int req_fds;             // descriptors the current request still takes
} ClientRec;

// Client-slot counters kept with the records.
extern int nextFreeClientID;  // lowest slot that may be free
extern int nClients;          // clients that completed set-up and are not closed

// Data of ClientStateCallback: the client whose state changed and, when it
// just became Running, the set-up prefix and block it was sent.
typedef struct {
    ClientPtr client;
    xConnSetupPrefix *prefix;
    xConnSetup *setup;
} NewClientInfoRec;

extern CallbackListPtr ClientStateCallback;

// The success prefix sent before the connection block (ConnectionInfo).
extern xConnSetupPrefix connSetupPrefix;
