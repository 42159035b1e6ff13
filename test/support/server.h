// Test fixture: runs the built Tarn binary as a child process.
//
// A TarnServer owns one child: it starts it with the given arguments, learns
// when it is ready (through -displayfd, or a caller's predicate), keeps its
// standard error in a temporary file, signals it and reaps it. Every wait is
// bounded. The destructor kills and reaps a child that is still running, so
// a failing test never leaves a server behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "wait.h"

namespace tarn::test {

using namespace std::chrono_literals;

// How a reaped child ended.
struct ExitStatus {
    bool exited = false;  // ended through exit()
    int code = -1;        // exit status when exited
    int signal = 0;       // terminating signal otherwise
};

class DisplayReservation;

class TarnServer {
  public:
    TarnServer();
    ~TarnServer();
    TarnServer(const TarnServer &) = delete;
    TarnServer &operator=(const TarnServer &) = delete;

    // Starts Tarn with args (the binary name is added). Returns false when
    // the child could not be spawned.
    bool spawn(const std::vector<std::string> &args);

    // Starts Tarn with "-displayfd <fd>" and a display of reservedDisplay()
    // added to args, and waits until it writes its display number. Returns
    // false when it exits first or the wait times out.
    bool startWithDisplayfd(const std::vector<std::string> &args = {},
                            std::chrono::milliseconds timeout = kStartPatience);

    // Polls pred until it holds or the child exits or timeout passes.
    bool waitUntil(const std::function<bool()> &pred,
                   std::chrono::milliseconds timeout = kPatience);

    // Waits until standard error contains text.
    bool waitForStderr(const std::string &text, std::chrono::milliseconds timeout = kPatience);

    // Sends sig to the child.
    bool signal(int sig);

    // Waits for the child to end; empty when the timeout passed first.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout = kPatience);

    // Sends SIGTERM and waits for the child.
    std::optional<ExitStatus> stop(std::chrono::milliseconds timeout = kPatience);

    bool running();
    // ":N" of a display reserved for this server's life (made at the first
    // call): servers that report their display through -displayfd are given
    // one, so that no test server takes display 0 or one a user may run.
    std::string reservedDisplay();
    pid_t pid() const { return pid_; }
    int display() const { return display_; }
    std::string displayName() const { return ":" + std::to_string(display_); }
    std::string stderrText() const;

    // Connects to the server's display with libxcb; null on failure.
    xcb_connection_t *connect(int *screen = nullptr) const;

  private:
    std::unique_ptr<DisplayReservation> reservation_;
    pid_t pid_ = -1;
    int display_ = -1;
    int displayfdRead_ = -1;
    std::string stderrPath_;
    std::optional<ExitStatus> status_;
};

// Runs Tarn to completion with args and returns its exit status and
// standard error. The child is killed when it outlives the timeout.
struct RunResult {
    std::optional<ExitStatus> status;
    std::string stderrText;
};
RunResult runTarn(const std::vector<std::string> &args,
                  std::chrono::milliseconds timeout = kPatience);

// A display number that no other test of this run uses, held until the
// object dies. Tests that pick their own display (lock-file tests, say) use it.
class DisplayReservation {
  public:
    DisplayReservation();
    ~DisplayReservation();
    DisplayReservation(const DisplayReservation &) = delete;
    DisplayReservation &operator=(const DisplayReservation &) = delete;
    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }

  private:
    int number_ = -1;
    std::string path_;
};

// Whether display number's lock file or socket was left by a server that is
// gone (killed or crashed, so that it removed neither): the lock names a dead
// process, or, without a lock, nothing listens on the socket (found without
// connecting to it). A reservation takes such a display and removes what was
// left.
bool DisplayLeftBehind(int number);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string &path);

}  // namespace tarn::test
