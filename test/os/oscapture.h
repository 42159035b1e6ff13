// Helpers for the OS-layer unit tests: capture what a piece of code writes
// to descriptor 2, and run code in a forked child (for paths that end the
// process) collecting its exit status and standard error.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

#include "child.h"
#include "rawsock.h"
#include "server.h"
#include "wait.h"

namespace oscore_test {

using tarn::test::captureStderr;
using tarn::test::ChildResult;
using tarn::test::readAll;
using tarn::test::runInChild;

// Whether the server on display n takes a connection and answers the
// connection set-up (with any reply, or by closing): it then runs its main
// loop, with every signal handler in place.
inline bool answersSetup(int n)
{
    int fd = tarn::test::connectDisplay(n);
    if (fd < 0)
        return false;
    bool ok = false;
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (write(fd, setup, sizeof setup) == ssize_t(sizeof setup)) {
        // A loaded machine may take seconds to answer; a server that took
        // the connection answers in the end or closes it.
        if (tarn::test::WaitForDescriptor(fd, POLLIN)) {
            char byte;
            ok = read(fd, &byte, 1) >= 0;
        }
    }
    close(fd);
    return ok;
}

// Waits until a server started on display number n is serving.
inline bool waitServing(tarn::test::TarnServer &server, int n)
{
    return server.waitUntil([&] { return answersSetup(n); });
}

}  // namespace oscore_test
