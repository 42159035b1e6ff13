// Test fixture: runs the built Tarn binary as a child process (see server.h).
#include "server.h"
#include "wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarn::test {

namespace {

std::string makeTempPath(const char *stem)
{
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        return {};
    close(fd);
    return std::string(buf.data());
}

ExitStatus decode(int st)
{
    ExitStatus s;
    if (WIFEXITED(st)) {
        s.exited = true;
        s.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        s.signal = WTERMSIG(st);
    }
    return s;
}

bool pidAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A test that writes to a connection the server closed must see EPIPE, not die.
[[maybe_unused]] const bool sigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TarnServer::TarnServer() { stderrPath_ = makeTempPath("tarn-stderr"); }

std::string TarnServer::reservedDisplay()
{
    if (!reservation_)
        reservation_ = std::make_unique<DisplayReservation>();
    return reservation_->name();
}

TarnServer::~TarnServer()
{
    // A server still running is asked to end, so that it removes its
    // sockets and lock file; one that does not is killed.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);
        if (!wait(5s)) {
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
            // What a killed server leaves on its reserved display goes too.
            if (reservation_ && reservation_->number() >= 0) {
                std::string n = std::to_string(reservation_->number());
                unlink(("/tmp/.X11-unix/X" + n).c_str());
                unlink(("/tmp/.X" + n + "-lock").c_str());
            }
        }
    }
    if (displayfdRead_ >= 0)
        close(displayfdRead_);
    if (!stderrPath_.empty())
        unlink(stderrPath_.c_str());
}

bool TarnServer::spawn(const std::vector<std::string> &args)
{
    std::vector<std::string> argvs{TARN_BINARY};
    argvs.insert(argvs.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argvs)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // A test process that dies takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = open(stderrPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0)
            dup2(fd, 2);
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        // A test runner may have blocked or ignored signals the server relies on.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE, SIGALRM})
            ::signal(sig, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return true;
}

bool TarnServer::startWithDisplayfd(const std::vector<std::string> &args,
                                    std::chrono::milliseconds timeout)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The write end must survive exec; the read end must not.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> all = args;
    all.push_back("-displayfd");
    all.push_back(std::to_string(fds[1]));
    all.push_back(reservedDisplay());
    bool ok = spawn(all);
    close(fds[1]);
    displayfdRead_ = fds[0];
    if (!ok)
        return false;

    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{displayfdRead_, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r > 0) {
            char buf[32];
            ssize_t n = read(displayfdRead_, buf, sizeof buf);
            if (n <= 0)
                return false;  // the server closed it without a number
            text.append(buf, n);
            if (text.find('\n') != std::string::npos) {
                display_ = std::atoi(text.c_str());
                return true;
            }
        } else if (!running()) {
            return false;
        }
    }
    return false;
}

bool TarnServer::waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    bool ended = false;
    const bool held = WaitFor(
        [&] {
            if (pred())
                return true;
            ended = !running();
            return ended;
        },
        timeout);
    return held && (!ended || pred());
}

bool TarnServer::waitForStderr(const std::string &text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return stderrText().find(text) != std::string::npos; }, timeout);
}

bool TarnServer::signal(int sig) { return pid_ > 0 && !status_ && kill(pid_, sig) == 0; }

bool TarnServer::running()
{
    if (pid_ <= 0 || status_)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = decode(st);
        return false;
    }
    return true;
}

std::optional<ExitStatus> TarnServer::wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

std::optional<ExitStatus> TarnServer::stop(std::chrono::milliseconds timeout)
{
    if (running())
        signal(SIGTERM);
    return wait(timeout);
}

std::string TarnServer::stderrText() const { return readFile(stderrPath_); }

xcb_connection_t *TarnServer::connect(int *screen) const
{
    if (display_ < 0)
        return nullptr;
    xcb_connection_t *c = xcb_connect(displayName().c_str(), screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

RunResult runTarn(const std::vector<std::string> &args, std::chrono::milliseconds timeout)
{
    TarnServer server;
    RunResult r;
    if (!server.spawn(args))
        return r;
    r.status = server.wait(timeout);
    r.stderrText = server.stderrText();
    return r;
}

namespace {

// Whether a process listens on the Unix socket at path, read from
// /proc/net/unix rather than by connecting (a connection would wake that
// server and count as a client of its test). True when it cannot be told.
bool SomeoneListens(const std::string &path)
{
    std::ifstream in("/proc/net/unix");
    std::string line;
    if (!in || !std::getline(in, line))
        return true;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name))
            continue;
        constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON
        if (name == path && (std::strtoul(flags.c_str(), nullptr, 16) & kAcceptsConnections))
            return true;
    }
    return false;
}

}  // namespace

bool DisplayLeftBehind(int number)
{
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat sb;
    if (stat(lock.c_str(), &sb) == 0) {
        pid_t owner = std::atoi(readFile(lock).c_str());
        return owner > 0 && !pidAlive(owner);
    }
    return stat(sock.c_str(), &sb) == 0 && !SomeoneListens(sock);
}

// Reservations are files /tmp/tarn-test-display-<N> holding the owner's pid,
// made with O_EXCL; one whose owner is dead is taken over.
DisplayReservation::DisplayReservation()
{
    unsigned start = 200 + (static_cast<unsigned>(getpid()) * 7919u) % 700u;
    for (unsigned i = 0; i < 700 && number_ < 0; i++) {
        int n = 200 + (start - 200 + i) % 700;
        std::string path = "/tmp/tarn-test-display-" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        // Held by some server outside the tests, unless that server is gone.
        struct stat sb;
        const bool occupied = stat(lock.c_str(), &sb) == 0 || stat(sock.c_str(), &sb) == 0;
        if (occupied && !DisplayLeftBehind(n))
            continue;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            // No pid yet: its owner is between creating and writing it.
            pid_t owner = std::atoi(readFile(path).c_str());
            if (owner <= 0 || pidAlive(owner))
                continue;
            unlink(path.c_str());
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                continue;
        }
        std::string pid = std::to_string(getpid());
        (void)!write(fd, pid.data(), pid.size());
        close(fd);
        if (occupied) {
            unlink(lock.c_str());
            unlink(sock.c_str());
        }
        number_ = n;
        path_ = path;
    }
}

DisplayReservation::~DisplayReservation()
{
    if (!path_.empty())
        unlink(path_.c_str());
}

}  // namespace tarn::test
