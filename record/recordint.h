// RECORD's records: recording contexts, the client groups inside them and
// the per-client request vectors that divert recorded requests.
#pragma once

#include <X11/Xproto.h>
#include <X11/extensions/recordproto.h>

#include "dixstruct.h"
#include "set.h"

typedef struct _RecordContextRec *RecordContextPtr;
typedef struct _RecordClientsAndProtocolRec *RecordClientsAndProtocolPtr;

// One extension major-opcode range and the minor opcodes wanted in it.
// Element 0 of a minor-op array holds the count, elements 1..count ranges.
typedef union {
    int count;
    struct {
        short first, last;
        RecordSetPtr pMinOpSet;
    } major;
} RecordMinorOpRec, *RecordMinorOpPtr;

// A client group: which clients of a context are recorded and what of their
// protocol. A client is in at most one group of a context. Made by
// RegisterClients (and CreateContext) in one block with its sets and minor-op
// arrays; freed when its last client leaves it.
typedef struct _RecordClientsAndProtocolRec {
    RecordContextPtr pContext;
    RecordClientsAndProtocolPtr pNextRCAP;
    RecordSetPtr pRequestMajorOpSet;
    RecordMinorOpPtr pRequestMinOpInfo;
    RecordSetPtr pReplyMajorOpSet;
    RecordMinorOpPtr pReplyMinOpInfo;
    RecordSetPtr pDeviceEventSet;
    RecordSetPtr pDeliveredEventSet;
    RecordSetPtr pErrorSet;
    XID *pClientIDs;  // client bases and possibly XRecordFutureClients
    short numClients;
    short sizeClients;
    unsigned int clientStarted : 1;
    unsigned int clientDied : 1;
    unsigned int clientIDsSeparatelyAllocated : 1;
} RecordClientsAndProtocolRec;

#define REPLY_BUF_SIZE 1024

// A recording context: a resource of its creator, freed by FreeContext or
// the creator's close-down. While enabled, pRecordingClient receives the
// recorded stream and sends no requests.
typedef struct _RecordContextRec {
    XID id;
    ClientPtr pRecordingClient;               // null while disabled
    RecordClientsAndProtocolPtr pListOfRCAP;  // newest first
    ClientPtr pBufClient;                     // whose data the buffer holds
    unsigned int continuedReply : 1;
    CARD8 elemHeaders;  // XRecordFromServerTime | XRecordFromClientTime | ...
    CARD8 bufCategory;
    int numBufBytes;
    // Holds a stream reply's 32-byte header at its start whenever it is not
    // empty.
    alignas(8) CARD8 replyBuffer[REPLY_BUF_SIZE];
    int inFlush;
} RecordContextRec;

// A recorded client's own request vector, installed while some enabled
// context records its requests.
typedef struct {
    ProcFunctionPtr *originalVector;
    ProcFunctionPtr recordVector[256];
} RecordClientPrivateRec, *RecordClientPrivatePtr;
