// Server generations: start-up to termination with -pogo, running until
// SIGTERM, and SIGHUP resets that start a new generation while the process,
// its lock file and its listening socket stay.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "child.h"
#include "rawsock.h"
#include "server.h"
#include "wait.h"

#include "dixstruct.h"
#include "os.h"
#include "scrnintstr.h"

namespace {

using namespace tarn::test;

bool PathExists(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0;
}

std::string LockPath(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }

// Whether a server on the display answers a connection set-up: it is then
// inside its dispatcher, past the start-up (its signal handlers are in
// place). A socket that merely accepts may still belong to a server that is
// starting.
bool Serving(int display)
{
    int fd = tarn::test::connectDisplay(display);
    if (fd < 0)
        return false;
    bool ok = false;
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (write(fd, prefix, sizeof prefix) == (ssize_t)sizeof prefix) {
        unsigned char answer;
        ok = tarn::test::WaitForDescriptor(fd, POLLIN) && read(fd, &answer, 1) == 1;
    }
    close(fd);
    return ok;
}

TEST(GenerationTest, PogoInitialisesThenExitsCleanly)
{
    DisplayReservation display;
    ASSERT_GE(display.number(), 0);
    RunResult r = runTarn({display.name(), "-pogo"});
    ASSERT_TRUE(r.status);
    EXPECT_TRUE(r.status->exited);
    EXPECT_EQ(r.status->code, 0);
    EXPECT_EQ(r.stderrText.find("Fatal"), std::string::npos) << r.stderrText;
    // Termination removes the lock file and the listening socket.
    EXPECT_FALSE(PathExists(LockPath(display.number())));
    EXPECT_FALSE(PathExists(displaySocketPath(display.number())));
}

TEST(GenerationTest, RunsUntilTerminated)
{
    DisplayReservation display;
    ASSERT_GE(display.number(), 0);
    TarnServer server;
    ASSERT_TRUE(server.spawn({display.name()}));
    ASSERT_TRUE(server.waitUntil([&] { return Serving(display.number()); }));
    EXPECT_EQ(std::atoi(readFile(LockPath(display.number())).c_str()), server.pid());
    EXPECT_TRUE(server.running());

    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(PathExists(LockPath(display.number())));
    EXPECT_FALSE(PathExists(displaySocketPath(display.number())));
}

TEST(GenerationTest, HangUpResetsAndKeepsServing)
{
    DisplayReservation display;
    ASSERT_GE(display.number(), 0);
    TarnServer server;
    ASSERT_TRUE(server.spawn({display.name()}));
    ASSERT_TRUE(server.waitUntil([&] { return Serving(display.number()); }));
    std::string lock = readFile(LockPath(display.number()));

    for (int reset = 0; reset < 3; reset++) {
        ASSERT_TRUE(server.signal(SIGHUP));
        // The listeners are kept across the reset, and so is the lock file.
        EXPECT_TRUE(server.waitUntil([&] { return Serving(display.number()); }));
        EXPECT_TRUE(server.running());
        EXPECT_EQ(readFile(LockPath(display.number())), lock);
    }

    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(server.stderrText().find("Fatal"), std::string::npos) << server.stderrText();
}

TEST(GenerationTest, DisplayfdReportsTheDisplay)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    EXPECT_GE(server.display(), 0);
    EXPECT_TRUE(server.running());
    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// Runs the server's main in this program: a reset requested by SIGHUP
// starts generation 2, and SIGTERM then ends the server's life in that one.
// It runs in a forked child, since the server takes over the process (it
// closes standard input and output and installs its signal handlers).
TEST(GenerationTest, ResetStartsTheNextGenerationInProcess)
{
    DisplayReservation display;
    ASSERT_GE(display.number(), 0);
    std::string name = display.name();

    ChildResult r = runInChild([&] {
        char arg0[] = "Tarn";
        char *argv[] = {arg0, name.data(), nullptr};
        char *envp[] = {nullptr};

        // The handlers that OsInit installs, in place before the first signal.
        OsSignal(SIGHUP, AutoResetServer);
        OsSignal(SIGTERM, GiveUp);

        std::atomic<bool> done{false};
        std::atomic<bool> sawSecondGeneration{false};
        std::thread signaller([&] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGHUP);
            sigaddset(&set, SIGTERM);
            sigaddset(&set, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);

            kill(getpid(), SIGHUP);
            for (int i = 0; i < 3000 && !done; i++) {
                if (__atomic_load_n(&serverGeneration, __ATOMIC_RELAXED) >= 2) {
                    sawSecondGeneration = true;
                    break;
                }
                usleep(10000);
            }
            // Repeated, in case one lands just before the wait starts.
            while (!done) {
                kill(getpid(), SIGTERM);
                usleep(100000);
            }
        });

        int rc = dix_main(2, argv, envp);
        done = true;
        signaller.join();

        bool bad = false;
        auto check = [&](bool ok, const char *what) {
            if (!ok) {
                fprintf(stderr, "check failed: %s\n", what);
                bad = true;
            }
        };
        check(rc == 0, "dix_main returned 0");
        check(sawSecondGeneration, "generation 2 started");
        check(serverGeneration == 2, "ended in generation 2");
        check(serverClient != nullptr && clients[0] == serverClient, "server client kept");
        check(serverClient && serverClient->index == 0, "server client in slot 0");
        check(serverClient && serverClient->closeDownMode == RetainPermanent,
              "server client retained");
        check(serverClient && serverClient->devPrivates == nullptr,
              "server client's privates released at tear-down");
        check(screenInfo.numScreens == 0, "screens closed");
        check((dispatchException & EXCEPTION_RESET) == 0, "no reset pending");
        fflush(stderr);
        _exit(bad ? 1 : 0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(LockPath(display.number())));
    EXPECT_FALSE(PathExists(displaySocketPath(display.number())));
}

}  // namespace
