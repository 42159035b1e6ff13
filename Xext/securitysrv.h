// SECURITY: the records of trusted and untrusted clients and of the
// authorizations the extension generates.
#pragma once

#include "callback.h"
#include "misc.h"
#include "os.h"

typedef struct _OtherClients *OtherClientsPtr;

#define SECURITY_TRUSTED   0
#define SECURITY_UNTRUSTED 1

// Per-client private: set up when the client record is made, filled from
// the authorization once the client runs. Lives as long as the client record.
typedef struct {
    unsigned haveState : 1;   // the record has been set up
    unsigned live : 1;        // the client holds a reference on its authorization
    unsigned trustLevel : 2;  // SECURITY_TRUSTED or SECURITY_UNTRUSTED
    XID authId;               // the authorization the client connected with, or None
} SecurityStateRec;

// One generated authorization, a resource of the server client stored under
// the id the OS layer gave the authorization. It dies on revocation, on
// expiry or with the server's resources; its death removes the
// authorization from the OS layer and closes the clients that used it.
typedef struct {
    XID id;
    CARD32 timeout;  // seconds; 0: never expires
    unsigned trustLevel;
    XID group;                     // application group, None by default
    unsigned refcnt;               // clients connected with it now
    CARD32 secondsRemaining;       // timeout still to wait after the current timer run
    OsTimerPtr timer;              // owned; armed only while no client uses it
    OtherClientsPtr eventClients;  // clients to tell of revocation; each
                                   // entry is also their "SecurityEventClient"
                                   // resource, which unlinks it when freed
} SecurityAuthorizationRec, *SecurityAuthorizationPtr;

// Call data of SecurityValidateGroupCallback: a callback sets valid to
// accept the group of a new authorization.
typedef struct {
    XID group;
    Bool valid;
} SecurityValidateGroupInfoRec;

extern CallbackListPtr SecurityValidateGroupCallback;
