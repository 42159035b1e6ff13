// Authorization: the table of built-in protocols, the -auth file (read with
// libXau and again whenever it grows newer), and the entry points through
// which connections, XDMCP and the security extension reach the protocols.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include <X11/Xauth.h>

#include "auth.h"
#include "os.h"
#include "resource.h"
#include "xdmcp.h"

// The -auth file name, or none; read when clients are first checked.
const char *authorization_file = nullptr;

namespace {

typedef int (*AuthAddCFunc)(unsigned short, const char *, XID);
typedef XID (*AuthCheckFunc)(unsigned short, const char *, ClientPtr, const char **);
typedef int (*AuthRstCFunc)(void);
typedef XID (*AuthToIDFunc)(unsigned short, char *);
typedef int (*AuthFromIDFunc)(XID, unsigned short *, char **);
typedef int (*AuthRemCFunc)(unsigned short, const char *);
typedef XID (*AuthGenCFunc)(unsigned, const char *, XID, unsigned *, char **);

struct protocol {
    unsigned short name_length;
    const char *name;
    AuthAddCFunc Add;
    AuthCheckFunc Check;
    AuthRstCFunc Reset;
    AuthToIDFunc ToID;
    AuthFromIDFunc FromID;
    AuthRemCFunc Remove;
    AuthGenCFunc Generate;
};

const protocol protocols[] = {
    {18, "MIT-MAGIC-COOKIE-1", MitAddCookie, MitCheckCookie, MitResetCookie, MitToID, MitFromID,
     MitRemoveCookie, MitGenerateCookie},
    {19, "XDM-AUTHORIZATION-1", XdmAddCookie, XdmCheckCookie, XdmResetCookie, XdmToID, XdmFromID,
     XdmRemoveCookie, nullptr},
    {9, "SUN-DES-1", SecureRPCAdd, SecureRPCCheck, SecureRPCReset, SecureRPCToID, SecureRPCFromID,
     SecureRPCRemove, nullptr},
};

Bool ShouldLoadAuth = TRUE;
// The file's last seen modification time, to the nanosecond: a rewrite
// within the same second as the last read is a change too.
struct timespec lastModified = {0, 0};
Bool loadedEntries = FALSE;  // some read of the file found entries

bool nameIs(const protocol &p, unsigned int length, const char *name)
{
    return p.name_length == length && memcmp(p.name, name, length) == 0;
}

// Reads the file's entries into the protocols; the count of entries added,
// or -1 when the file cannot be opened.
int LoadAuthorization(void)
{
    if (!authorization_file)
        return 0;
    FILE *f = Fopen(authorization_file, "r");
    if (!f)
        return -1;
    int count = 0;
    while (Xauth *auth = XauReadAuth(f)) {
        for (const protocol &p : protocols) {
            if (p.Add && nameIs(p, auth->name_length, auth->name)) {
                if (p.Add(auth->data_length, auth->data, FakeClientID(0)))
                    count++;
                break;
            }
        }
        // The entry holds the secret: clear it before it goes back to the heap.
        if (auth->data)
            memset(auth->data, 0, auth->data_length);
        XauDisposeAuth(auth);
    }
    Fclose(f);
    return count;
}

}  // namespace

void InitAuthorization(const char *filename) { authorization_file = filename; }

XID CheckAuthorization(unsigned int name_length, const char *name, unsigned int data_length,
                       const char *data, ClientPtr client, const char **reason)
{
    struct stat buf;
    if (authorization_file && stat(authorization_file, &buf) == 0) {
        if (buf.st_mtim.tv_sec > lastModified.tv_sec ||
            (buf.st_mtim.tv_sec == lastModified.tv_sec &&
             buf.st_mtim.tv_nsec > lastModified.tv_nsec)) {
            lastModified = buf.st_mtim;
            ShouldLoadAuth = TRUE;
        }
    } else if (lastModified.tv_sec != 0 || lastModified.tv_nsec != 0) {
        lastModified = {0, 0};
        ShouldLoadAuth = TRUE;
    }
    if (ShouldLoadAuth) {
        ShouldLoadAuth = FALSE;
        int count = LoadAuthorization();
        if (count > 0) {
            DisableLocalHost();
            loadedEntries = TRUE;
        } else if (count == 0 || !loadedEntries) {
            EnableLocalHost();
        }
    }
    if (name_length == 0) {
        *reason = "No protocol specified\n";
        return (XID)~0L;
    }
    for (const protocol &p : protocols) {
        if (nameIs(p, name_length, name)) {
            // The set-up's data length is 16 bits on the wire.
            return p.Check((unsigned short)data_length, data, client, reason);
        }
    }
    *reason = "Protocol not supported by server\n";
    return (XID)~0L;
}

void ResetAuthorization(void)
{
    for (const protocol &p : protocols)
        p.Reset();
    ShouldLoadAuth = TRUE;
}

int AddAuthorization(unsigned name_length, const char *name, unsigned data_length, char *data)
{
    for (const protocol &p : protocols)
        if (nameIs(p, name_length, name) && p.Add)
            return p.Add((unsigned short)data_length, data, FakeClientID(0));
    return 0;
}

int RemoveAuthorization(unsigned short name_length, const char *name, unsigned short data_length,
                        const char *data)
{
    for (const protocol &p : protocols)
        if (nameIs(p, name_length, name) && p.Remove)
            return p.Remove(data_length, data);
    return 0;
}

Bool AuthorizationFromID(XID id, unsigned short *name_lenp, const char **namep,
                         unsigned short *data_lenp, char **datap)
{
    for (const protocol &p : protocols) {
        if (p.FromID && p.FromID(id, data_lenp, datap)) {
            *name_lenp = p.name_length;
            *namep = p.name;
            return TRUE;
        }
    }
    return FALSE;
}

XID GenerateAuthorization(unsigned name_length, const char *name, unsigned data_length,
                          const char *data, unsigned *data_length_return, char **data_return)
{
    for (const protocol &p : protocols)
        if (nameIs(p, name_length, name) && p.Generate)
            return p.Generate(data_length, data, FakeClientID(0), data_length_return, data_return);
    return (XID)-1;
}

void RegisterAuthorizations(void)
{
    XdmcpRegisterAuthorizations();
    for (const protocol &p : protocols)
        XdmcpRegisterAuthorization(p.name, p.name_length);
}

Bool GenerateRandomData(int len, char *buf)
{
    // Read without stdio so that no copy of the bytes stays in a buffer.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    int got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, (size_t)(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int)n;
    }
    close(fd);
    return got == len;
}
