// Helpers for the access tests: the connection set-up over a raw socket
// (Unix, or TCP from a chosen loopback address), a temporary directory,
// and running X utilities against a test server with a chosen XAUTHORITY.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rawsock.h"

namespace tarn::test {

// A fresh directory, removed with its contents at the end.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-access-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Connects over TCP to 127.0.0.1:port from the given loopback source.
inline int connectTcpFrom(const char *source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in src {};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source, &src.sin_addr);
    struct sockaddr_in dst {};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr *)&src, sizeof src) != 0 ||
        connect(fd, (struct sockaddr *)&dst, sizeof dst) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool readAll(int fd, void *buf, size_t n, int timeoutMs = 20000)
{
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        ssize_t r = recv(fd, static_cast<char *>(buf) + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

inline bool sendAll(int fd, const void *buf, size_t n)
{
    return ::send(fd, buf, n, MSG_NOSIGNAL) == (ssize_t)n;
}

// The answer to a connection set-up: accepted, or refused with a reason.
struct SetupResult {
    bool answered = false;
    bool success = false;
    std::string reason;
};

// Sends a little-endian set-up with the authorization name and data on fd
// and reads the answer; fd stays open (the caller owns it).
inline SetupResult trySetup(int fd, const std::string &proto, const std::string &data,
                            bool msbFirst = false)
{
    SetupResult res;
    std::vector<uint8_t> b = {uint8_t(msbFirst ? 'B' : 'l'), 0};
    auto put16 = [&](size_t v) {
        if (msbFirst)
            b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        if (!msbFirst)
            b.push_back(uint8_t(v >> 8));
    };
    put16(11);
    put16(0);
    put16(proto.size());
    put16(data.size());
    put16(0);
    auto text = [&](const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        while (b.size() % 4)
            b.push_back(0);
    };
    text(proto);
    text(data);
    if (fd < 0 || !sendAll(fd, b.data(), b.size()))
        return res;
    uint8_t head[8];
    if (!readAll(fd, head, 8))
        return res;
    size_t len = size_t(msbFirst ? head[6] << 8 | head[7] : head[6] | head[7] << 8) * 4;
    std::vector<uint8_t> rest(len);
    if (len && !readAll(fd, rest.data(), len))
        return res;
    res.answered = true;
    res.success = head[0] == 1;
    if (head[0] == 0)
        res.reason.assign(rest.begin(), rest.begin() + std::min<size_t>(head[1], rest.size()));
    return res;
}

inline SetupResult setupOn(int fd, const std::string &proto = "", const std::string &data = "")
{
    SetupResult r = trySetup(fd, proto, data);
    if (fd >= 0)
        close(fd);
    return r;
}

// Runs a shell command line; its standard output and error, and its status.
struct CommandResult {
    int status = -1;
    std::string output;
};
inline CommandResult run(const std::string &command)
{
    CommandResult res;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return res;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        res.output.append(buf, n);
    int st = pclose(p);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return res;
}

// A command run against display with XAUTHORITY set to authFile ("" for a
// file that does not exist).
inline CommandResult runX(const std::string &display, const std::string &authFile,
                          const std::string &command)
{
    std::string auth = authFile.empty() ? "/nonexistent-tarn-xauthority" : authFile;
    return run("DISPLAY=" + display + " XAUTHORITY=" + auth + " timeout 20 " + command);
}

// Binary cookie bytes from hex text.
inline std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace tarn::test
