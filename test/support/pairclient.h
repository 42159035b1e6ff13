// Client records for tests of the client table: the server's own client,
// clients made over a socket pair as the listener makes one for a new
// connection (the server end becomes the client's connection and is watched
// for input, the other end stays with the test), and closing them all.
#pragma once

#include <sys/socket.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "callback.h"
#include "dix.h"
#include "dixstruct.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"
#include "resource.h"

namespace tarn::test {

// Makes server the server's client record (client 0) with its resources;
// the next client made takes slot 1. FALSE when its resources cannot be
// set up.
inline Bool installServerClient(ClientRec &server)
{
    server = ClientRec{};
    server.closeDownMode = RetainPermanent;
    clients[0] = serverClient = &server;
    if (!InitClientResources(serverClient))
        return FALSE;
    currentMaxClients = 1;
    nextFreeClientID = 1;
    return TRUE;
}

// Closes every client but the server's, frees every resource and callback
// list, and takes the server's client record out of the table.
inline void closeDownAllClients()
{
    for (int i = 1; i < MAXCLIENTS; i++) {
        if (clients[i]) {
            clients[i]->closeDownMode = DestroyAll;
            CloseDownClient(clients[i]);
        }
    }
    FreeAllResources();
    clients[0] = serverClient = nullptr;
    currentMaxClients = 0;
    DeleteCallbackManager();
}

// Opens a socket pair and runs NextAvailableClient on its server end. The
// test's end goes to *peer and onto peers (for the test to close); nullptr
// when no client record is free.
inline ClientPtr connectPairClient(std::vector<int> &peers, int *peer, const char *port = "c")
{
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peers.push_back(sv[1]);
    if (peer)
        *peer = sv[1];
    XtransConnInfo tc = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], port);
    EXPECT_NE(tc, nullptr);
    tc->flags = 0;  // a connection, not a listener
    _XSERVTransSetOption(tc, TRANS_NONBLOCKING, 1);
    auto *oc = static_cast<OsCommPtr>(calloc(1, sizeof(OsCommRec)));
    oc->fd = sv[0];
    oc->trans_conn = tc;
    oc->conn_time = GetTimeInMillis();
    ClientPtr client = NextAvailableClient(oc);
    EXPECT_NE(client, nullptr);
    if (!client) {
        _XSERVTransClose(tc);
        free(oc);
        return nullptr;
    }
    ConnectionTranslation[sv[0]] = client->index;
    FD_SET(sv[0], &AllClients);
    FD_SET(sv[0], &AllSockets);
    return client;
}

}  // namespace tarn::test
