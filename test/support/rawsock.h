// Raw client sockets for tests that speak bytes to a server directly: a Unix
// socket on a path or in the abstract namespace, a display's Unix socket,
// and TCP on the loopback address of either family.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace tarn::test {

// Connects a stream socket to the Unix socket at path (in the abstract
// namespace when abstract is set); the descriptor, or -1.
inline int connectUnix(const std::string &path, bool abstract, int flags = 0)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | flags, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    size_t off = abstract ? 1 : 0;
    if (off + path.size() > sizeof sa.sun_path) {
        close(fd);
        return -1;
    }
    memcpy(sa.sun_path + off, path.data(), path.size());
    socklen_t len = socklen_t(offsetof(struct sockaddr_un, sun_path) + off + path.size());
    if (connect(fd, (struct sockaddr *)&sa, len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The path of display n's Unix socket.
inline std::string displaySocketPath(int display)
{
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

// Connects to display n's Unix socket (close-on-exec); the descriptor, or -1.
inline int connectDisplay(int display)
{
    return connectUnix(displaySocketPath(display), false, SOCK_CLOEXEC);
}

// Connects to port on the loopback address of family (AF_INET or AF_INET6);
// the descriptor, or -1.
inline int connectTcp(int family, int port)
{
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int rc;
    if (family == AF_INET) {
        struct sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(fd, (struct sockaddr *)&sa, sizeof sa);
    } else {
        struct sockaddr_in6 sa {};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        sa.sin6_addr = in6addr_loopback;
        rc = connect(fd, (struct sockaddr *)&sa, sizeof sa);
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace tarn::test
