// Shared fixture for the benchmarks that time a running server as a client
// sees it: one Tarn child (TARN_BINARY) on a display it picks itself, with
// one libxcb connection; killed and reaped on destruction.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include <xcb/xcb.h>

#include "shell.h"

namespace bench {

using tarn::test::CommandOutput;

// The rate of x11perf's last result line ("N reps @ T msec (R/sec): label",
// R right-aligned, so perhaps after spaces) whose label contains label, in
// operations per second; 0 when none.
inline double X11perfRate(const std::string &out, const std::string &label)
{
    const std::regex line(R"(reps @ +[0-9.]+ msec \( *([0-9.]+)/sec\): (.*))");
    double rate = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        if ((*it)[2].str().find(label) != std::string::npos)
            rate = std::stod((*it)[1].str());
    return rate;
}

class Server {
  public:
    Server()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(TARN_BINARY, TARN_BINARY, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0)
            return;
        display_ = ":" + std::to_string(atoi(buf));
        conn_ = xcb_connect(display_.c_str(), nullptr);
    }
    ~Server()
    {
        if (conn_)
            xcb_disconnect(conn_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
    pid_t pid() const { return pid_; }
    // A round trip: everything sent before it has been handled.
    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t *conn_ = nullptr;
    std::string display_;  // ":N", for further connections

  private:
    pid_t pid_ = -1;
};

}  // namespace bench
