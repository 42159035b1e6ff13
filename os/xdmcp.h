// XDMCP module of the OS layer: its states and the settings that the
// command-line options (-query, -broadcast, -multicast, -indirect, -port,
// -from, -once, -class, -cookie, -displayID) choose.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

// IPv6 makes Xdmcp.h offer the multicast states.
#ifndef IPv6
#define IPv6 1
#endif
// The library carries the DES wrapping.
#ifndef HASXDMAUTH
#define HASXDMAUTH 1
#endif
#include <X11/Xdmcp.h>

#include "misc.h"

// The states (xdmcp_states) and protocol constants come from Xdmcp.h.

// The state the protocol starts in (and returns to at each reset); XDM_OFF
// when no XDMCP option was given.
extern xdmcp_states XDM_INIT_STATE;

extern int xdm_udp_port;  // manager port for the host options that follow -port

// The manager of -query / -indirect: every resolved address, the one in use
// and a copy of it.
extern struct addrinfo *mgrAddrFirst;
extern struct addrinfo *mgrAddr;
extern struct sockaddr_storage ManagerAddress;
extern int ManagerAddressLen;

// The local address of -from.
extern struct sockaddr_storage FromAddress;
extern int FromAddressLen;
extern const char *xdm_from;

extern Bool OneSession;                  // -once
extern const char *defaultDisplayClass;  // -class, "MIT-unspecified"
extern const char *xdmAuthCookie;        // -cookie, none by default
extern ARRAY8 ManufacturerDisplayID;     // -displayID, empty by default

// One -multicast group: all its resolved addresses and the hop count.
struct multicastinfo {
    struct multicastinfo *next;
    struct addrinfo *ai;
    int hops;
};
extern struct multicastinfo *mcastlist;

// Registration by the host list and the authorization code.
void XdmcpRegisterConnection(int type, const char *address, int addrlen);
void XdmcpRegisterBroadcastAddress(const struct sockaddr_in *addr);
typedef Bool (*ValidatorFunc)(ARRAY8Ptr Auth, ARRAY8Ptr Data, xdmOpCode packet_type);
typedef Bool (*GeneratorFunc)(ARRAY8Ptr Auth, ARRAY8Ptr Data, xdmOpCode packet_type);
typedef Bool (*AddAuthorFunc)(int name_len, const char *name, int data_len, char *data);
void XdmcpRegisterAuthentication(const char *name, int namelen, const char *data, int datalen,
                                 ValidatorFunc Validator, GeneratorFunc Generator,
                                 AddAuthorFunc AddAuth);
void XdmcpRegisterAuthorizations(void);
void XdmcpRegisterAuthorization(const char *name, int namelen);
