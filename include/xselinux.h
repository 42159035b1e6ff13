// The SELinux extension's wire records (version 1.1, alias "Flask"): the
// requests that read and set security contexts and their replies. Contexts
// travel as strings whose NUL is part of the counted length in replies.
#pragma once

#include <X11/Xmd.h>

#define SELINUX_EXTENSION_NAME  "SELinux"
#define SELINUX_EXTENSION_ALIAS "Flask"
#define SELINUX_MAJOR_VERSION   1
#define SELINUX_MINOR_VERSION   1

#define X_SELinuxQueryVersion              0
#define X_SELinuxSetDeviceCreateContext    1
#define X_SELinuxGetDeviceCreateContext    2
#define X_SELinuxSetDeviceContext          3
#define X_SELinuxGetDeviceContext          4
#define X_SELinuxSetDrawableCreateContext  5
#define X_SELinuxGetDrawableCreateContext  6
#define X_SELinuxGetDrawableContext        7
#define X_SELinuxSetPropertyCreateContext  8
#define X_SELinuxGetPropertyCreateContext  9
#define X_SELinuxSetPropertyUseContext     10
#define X_SELinuxGetPropertyUseContext     11
#define X_SELinuxGetPropertyContext        12
#define X_SELinuxGetPropertyDataContext    13
#define X_SELinuxListProperties            14
#define X_SELinuxSetSelectionCreateContext 15
#define X_SELinuxGetSelectionCreateContext 16
#define X_SELinuxSetSelectionUseContext    17
#define X_SELinuxGetSelectionUseContext    18
#define X_SELinuxGetSelectionContext       19
#define X_SELinuxGetSelectionDataContext   20
#define X_SELinuxListSelections            21
#define X_SELinuxGetClientContext          22
#define X_SELinuxLastRequest               22

typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
    CARD8 client_major;
    CARD8 client_minor;
    CARD16 pad;
} SELinuxQueryVersionReq;
#define sz_SELinuxQueryVersionReq 8

typedef struct {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD16 server_major;
    CARD16 server_minor;
    CARD32 pad2, pad3, pad4, pad5, pad6;
} SELinuxQueryVersionReply;
#define sz_SELinuxQueryVersionReply 32

// Set...CreateContext and Set...UseContext: the context follows.
typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
    CARD32 context_len;
} SELinuxSetCreateContextReq;
#define sz_SELinuxSetCreateContextReq 8

// SetDeviceContext: the context follows.
typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
    CARD32 id;
    CARD32 context_len;
} SELinuxSetContextReq;
#define sz_SELinuxSetContextReq 12

// Get...CreateContext, Get...UseContext and ListSelections.
typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
} SELinuxGetCreateContextReq;
#define sz_SELinuxGetCreateContextReq 4

// GetDeviceContext, GetDrawableContext, ListProperties, the selection
// context requests and GetClientContext: one id (device, drawable, window,
// selection atom or resource).
typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
    CARD32 id;
} SELinuxGetContextReq;
#define sz_SELinuxGetContextReq 8

typedef struct {
    CARD8 reqType;
    CARD8 SELinuxReqType;
    CARD16 length;
    CARD32 window;
    CARD32 property;
} SELinuxGetPropertyContextReq;
#define sz_SELinuxGetPropertyContextReq 12

// The answer to every Get...Context request: context_len bytes (the NUL
// included) follow, padded to 4.
typedef struct {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 context_len;
    CARD32 pad2, pad3, pad4, pad5, pad6;
} SELinuxGetContextReply;
#define sz_SELinuxGetContextReply 32

// ListProperties and ListSelections: count items follow, each {name,
// object context bytes, data context bytes} and the two padded contexts.
typedef struct {
    CARD8 type;
    CARD8 pad1;
    CARD16 sequenceNumber;
    CARD32 length;
    CARD32 count;
    CARD32 pad2, pad3, pad4, pad5, pad6;
} SELinuxListItemsReply;
#define sz_SELinuxListItemsReply 32
