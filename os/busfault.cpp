// Recovery from bus errors in registered shared mappings: when a mapping's
// backing store goes away (a truncated file, a removed segment), the SIGBUS
// handler puts zero-filled anonymous pages in its place so that the faulting
// access succeeds, and the wait loop later tells the mapping's owner.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "os.h"

// One registered mapping; owned by whoever registered it (it is freed by
// busfault_unregister). It stays registered, marked invalid, after a bus
// error replaced its pages.
struct busfault {
    busfault *next;  // the list is newest first
    void *addr;
    size_t size;
    volatile sig_atomic_t valid;  // FALSE once a bus error replaced the mapping
    busfault_notify_ptr notify;
    void *context;
};

namespace {

busfault *busfaults = nullptr;
volatile sig_atomic_t busfaulted = FALSE;
struct sigaction previous_busfault_sigaction;

void busfault_sigaction(int sig, siginfo_t *info, void *param)
{
    const uintptr_t fault = uintptr_t(info ? info->si_addr : nullptr);

    // Only a fault the kernel raised carries an address; a SIGBUS sent by a
    // process (kill, si_code <= 0) is never recovered.
    busfault *found = nullptr;
    for (busfault *b = (info && info->si_code > 0) ? busfaults : nullptr; b; b = b->next) {
        if (fault - uintptr_t(b->addr) < b->size) {
            found = b;
            break;
        }
    }

    if (found && found->valid) {
        found->valid = FALSE;
        busfaulted = TRUE;
        void *new_addr = mmap(found->addr, found->size, PROT_READ | PROT_WRITE,
                              MAP_ANONYMOUS | MAP_PRIVATE | MAP_FIXED, -1, 0);
        if (new_addr != MAP_FAILED)
            return;  // the access is retried on the zero pages
    }

    // Not ours to recover: hand it to the handler we replaced.
    if (previous_busfault_sigaction.sa_flags & SA_SIGINFO) {
        if (previous_busfault_sigaction.sa_sigaction) {
            previous_busfault_sigaction.sa_sigaction(sig, info, param);
            return;
        }
    } else if (previous_busfault_sigaction.sa_handler != SIG_DFL &&
               previous_busfault_sigaction.sa_handler != SIG_IGN) {
        previous_busfault_sigaction.sa_handler(sig);
        return;
    }
    FatalError("bus error");
}

}  // namespace

Bool busfault_init(void)
{
    struct sigaction act = {}, old = {};
    act.sa_sigaction = busfault_sigaction;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    if (sigaction(SIGBUS, &act, &old) < 0)
        return FALSE;
    // Called again, keep the handler saved the first time rather than
    // chaining to ourselves.
    if (!((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == busfault_sigaction))
        previous_busfault_sigaction = old;
    return TRUE;
}

struct busfault *busfault_register_mmap(void *addr, size_t size, busfault_notify_ptr notify,
                                        void *context)
{
    auto *b = static_cast<busfault *>(calloc(1, sizeof(busfault)));
    if (!b)
        return nullptr;
    b->addr = addr;
    b->size = size;
    b->notify = notify;
    b->context = context;
    b->valid = TRUE;
    b->next = busfaults;
    busfaults = b;
    return b;
}

void busfault_unregister(struct busfault *busfault)
{
    if (!busfault)
        return;
    for (struct busfault **link = &busfaults; *link; link = &(*link)->next) {
        if (*link == busfault) {
            *link = busfault->next;
            break;
        }
    }
    free(busfault);
}

void busfault_check(void)
{
    if (!busfaulted)
        return;
    busfaulted = FALSE;
    // An owner may unregister (and free) its record from its notify.
    for (busfault *b = busfaults, *next; b; b = next) {
        next = b->next;
        if (!b->valid)
            b->notify(b->context);
    }
}
