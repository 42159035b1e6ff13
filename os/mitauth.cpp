// MIT-MAGIC-COOKIE-1: a shared secret compared byte for byte. Entries come
// from the -auth file, from XDMCP and from cookies the server generates.
#include <cstdlib>
#include <cstring>

#include "auth.h"
#include "os.h"

namespace {

// One cookie; the list owns its entries and their data.
struct MitAuth {
    MitAuth *next;
    unsigned short len;
    char *data;
    XID id;
};

MitAuth *mit_auth = nullptr;  // newest first
char cookie[16];              // the last generated cookie

void freeEntry(MitAuth *auth)
{
    memset(auth->data, 0, auth->len);
    free(auth->data);
    free(auth);
}

}  // namespace

int MitAddCookie(unsigned short data_length, const char *data, XID id)
{
    auto *entry = static_cast<MitAuth *>(malloc(sizeof(MitAuth)));
    if (!entry)
        return 0;
    entry->data = static_cast<char *>(malloc(data_length ? data_length : 1));
    if (!entry->data) {
        free(entry);
        return 0;
    }
    memcpy(entry->data, data, data_length);
    entry->len = data_length;
    entry->id = id;
    entry->next = mit_auth;
    mit_auth = entry;
    return 1;
}

XID MitCheckCookie(unsigned short data_length, const char *data, ClientPtr, const char **reason)
{
    for (MitAuth *auth = mit_auth; auth; auth = auth->next)
        if (data_length == auth->len && memcmp(data, auth->data, data_length) == 0)
            return auth->id;
    *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    return (XID)-1;
}

int MitResetCookie(void)
{
    while (MitAuth *auth = mit_auth) {
        mit_auth = auth->next;
        freeEntry(auth);
    }
    return 0;
}

XID MitToID(unsigned short data_length, char *data)
{
    for (MitAuth *auth = mit_auth; auth; auth = auth->next)
        if (data_length == auth->len && memcmp(data, auth->data, data_length) == 0)
            return auth->id;
    return (XID)-1;
}

int MitFromID(XID id, unsigned short *data_lenp, char **datap)
{
    for (MitAuth *auth = mit_auth; auth; auth = auth->next) {
        if (id == auth->id) {
            *data_lenp = auth->len;
            *datap = auth->data;
            return 1;
        }
    }
    return 0;
}

int MitRemoveCookie(unsigned short data_length, const char *data)
{
    for (MitAuth **prev = &mit_auth; *prev; prev = &(*prev)->next) {
        MitAuth *auth = *prev;
        if (data_length == auth->len && memcmp(data, auth->data, data_length) == 0) {
            *prev = auth->next;
            freeEntry(auth);
            return 1;
        }
    }
    return 0;
}

XID MitGenerateCookie(unsigned data_length, const char *data, XID id, unsigned *data_length_return,
                      char **data_return)
{
    for (unsigned i = 0; i < data_length; i++)
        cookie[i % sizeof(cookie)] += data[i];
    // A cookie whose random bytes could not be read is not handed out.
    if (!GenerateRandomData(sizeof(cookie), cookie))
        return (XID)-1;
    if (!MitAddCookie(sizeof(cookie), cookie, id))
        return (XID)-1;
    *data_length_return = sizeof(cookie);
    *data_return = cookie;
    return id;
}
