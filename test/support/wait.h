// Waiting in tests: poll a condition until it holds, up to a generous
// deadline, so that a loaded machine makes a test slower but never decides
// its outcome. A wait that must see something happen uses these; a fixed
// sleep only ever gives "nothing happened" checks their chance to fail.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tarn::test {

using namespace std::chrono_literals;

// How long a test waits for what must happen. A server under the
// sanitizers on a machine loaded to twice its cores may take seconds for
// what takes a millisecond when idle.
inline constexpr std::chrono::milliseconds kPatience = 30s;
inline constexpr int kPatienceMs = int(kPatience.count());
// How long a server may take to start: a machine busy with many others
// starting beside it (each loading its keymaps, fonts and GL driver) takes
// longer than for any one request.
inline constexpr std::chrono::milliseconds kStartPatience = 60s;

// Polls pred every step until it holds or timeout passes; whether it held
// (it is asked once more at the deadline).
template <class Pred>
bool WaitFor(Pred &&pred, std::chrono::milliseconds timeout = kPatience,
             std::chrono::milliseconds step = 10ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(step);
    }
    return pred();
}

// Waits until fd reports one of events (or an error or hang-up); false
// when timeout passes first. Interrupted polls go on with the time left.
inline bool WaitForDescriptor(int fd, short events, std::chrono::milliseconds timeout = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, left.count() > 0 ? (int)left.count() : 0);
        if (r > 0)
            return true;
        if (r == 0 && left.count() <= 0)
            return false;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace tarn::test
