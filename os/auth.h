// Authorization protocols of the OS layer: the entry points each protocol
// offers to the protocol table in auth.cpp.
#pragma once

#include "xdmcp.h"

#include "misc.h"

struct _Client;
typedef struct _Client *ClientPtr;

// MIT-MAGIC-COOKIE-1 (mitauth.cpp).
int MitAddCookie(unsigned short data_length, const char *data, XID id);
XID MitCheckCookie(unsigned short data_length, const char *data, ClientPtr client,
                   const char **reason);
int MitResetCookie(void);
XID MitToID(unsigned short data_length, char *data);
int MitFromID(XID id, unsigned short *data_lenp, char **datap);
int MitRemoveCookie(unsigned short data_length, const char *data);
XID MitGenerateCookie(unsigned data_length, const char *data, XID id, unsigned *data_length_return,
                      char **data_return);

// XDM-AUTHORIZATION-1 (xdmauth.cpp).
int XdmAddCookie(unsigned short data_length, const char *data, XID id);
XID XdmCheckCookie(unsigned short data_length, const char *data, ClientPtr client,
                   const char **reason);
int XdmResetCookie(void);
XID XdmToID(unsigned short data_length, char *data);
int XdmFromID(XID id, unsigned short *data_lenp, char **datap);
int XdmRemoveCookie(unsigned short data_length, const char *data);

// SUN-DES-1 (rpcauth.cpp).
int SecureRPCAdd(unsigned short data_length, const char *data, XID id);
XID SecureRPCCheck(unsigned short data_length, const char *data, ClientPtr client,
                   const char **reason);
int SecureRPCReset(void);
XID SecureRPCToID(unsigned short data_length, char *data);
int SecureRPCFromID(XID id, unsigned short *data_lenp, char **datap);
int SecureRPCRemove(unsigned short data_length, const char *data);
void SecureRPCInit(void);
