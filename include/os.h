// OS layer interface shared across layers: logging and fatal errors, the
// allocation and formatting helpers, process utilities, the lock file, the
// server clock, OS set-up, signal handling, bus-fault recovery and the
// per-client process identity.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <csignal>
#include <sys/types.h>

#include "misc.h"

struct _Client;
typedef struct _Client *ClientPtr;

// ---- logging (os/log.cpp) -------------------------------------------------

// Class of a log message; each class has its marker (see LogMessageTypeVerbString).
typedef enum {
    X_PROBED,
    X_CONFIG,
    X_DEFAULT,
    X_CMDLINE,
    X_NOTICE,
    X_ERROR,
    X_WARNING,
    X_INFO,
    X_NONE,
    X_NOT_IMPLEMENTED,
    X_DEBUG,
    X_UNKNOWN = -1
} MessageType;

typedef enum {
    XLOG_FLUSH = 0,
    XLOG_SYNC = 1,
    XLOG_VERBOSITY = 2,
    XLOG_FILE_VERBOSITY = 3
} LogParameter;

// Exit codes handed to the device layer when the server is aborted.
typedef enum {
    EXIT_NO_ERROR = 0,
    EXIT_ERR_ABORT = 1,
    EXIT_ERR_CONFIGURE = 2,
    EXIT_ERR_DRIVERS = 3
} ExitCode;

// Length modifiers understood by the signal-safe formatter (bit flags).
enum {
    LMOD_LONG = 0x1,
    LMOD_LONGLONG = 0x2,
    LMOD_SHORT = 0x4,
    LMOD_SIZET = 0x8
};

// Set by code running in a signal handler (nothing in the server sets it).
extern volatile sig_atomic_t inSignalContext;

const char *LogMessageTypeVerbString(MessageType type, int verb);
const char *LogInit(const char *fname, const char *backup);
void LogClose(ExitCode error);
Bool LogSetParameter(LogParameter param, int value);
void LogPrintMarkers(void);

void ErrorF(const char *f, ...) _X_ATTRIBUTE_PRINTF(1, 2);
void VErrorF(const char *f, va_list args) _X_ATTRIBUTE_PRINTF(1, 0);
void LogWrite(int verb, const char *f, ...) _X_ATTRIBUTE_PRINTF(2, 3);
void LogVWrite(int verb, const char *f, va_list args) _X_ATTRIBUTE_PRINTF(2, 0);
void LogMessage(MessageType type, const char *format, ...) _X_ATTRIBUTE_PRINTF(2, 3);
void LogMessageVerb(MessageType type, int verb, const char *format, ...) _X_ATTRIBUTE_PRINTF(3, 4);
void LogVMessageVerb(MessageType type, int verb, const char *format, va_list args)
    _X_ATTRIBUTE_PRINTF(3, 0);
void LogHdrMessageVerb(MessageType type, int verb, const char *msg_format, va_list msg_args,
                       const char *hdr_format, ...) _X_ATTRIBUTE_PRINTF(5, 6);
void LogVHdrMessageVerb(MessageType type, int verb, const char *msg_format, va_list msg_args,
                        const char *hdr_format, va_list hdr_args);
void LogHdrMessage(MessageType type, const char *msg_format, va_list msg_args,
                   const char *hdr_format, ...) _X_ATTRIBUTE_PRINTF(4, 5);

// Signal-safe logging: no allocation, no stdio; formats through pnprintf.
// Only %s %d %i %u %x %p %f %c %% with the l, ll, z and h modifiers.
void ErrorFSigSafe(const char *f, ...);
void VErrorFSigSafe(const char *f, va_list args);
void LogMessageVerbSigSafe(MessageType type, int verb, const char *format, ...);
void LogVMessageVerbSigSafe(MessageType type, int verb, const char *format, va_list args);
int pnprintf(char *string, int size, const char *f, va_list args);

// Broken-invariant report: "BUG: triggered 'if (cond)'", the place, an
// optional message and a backtrace; the caller carries on.
void WarnBrokenInvariant(const char *cond, const char *file, unsigned line, const char *func,
                         const char *msg, ...);
#define BUG_WARN_MSG(cond, ...)                                                                    \
    do {                                                                                           \
        if (cond)                                                                                  \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, __VA_ARGS__);                 \
    } while (0)
#define BUG_WARN(cond)                                                                             \
    do {                                                                                           \
        if (cond)                                                                                  \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, nullptr);                     \
    } while (0)
#define BUG_RETURN(cond)                                                                           \
    do {                                                                                           \
        if (cond) {                                                                                \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, nullptr);                     \
            return;                                                                                \
        }                                                                                          \
    } while (0)
#define BUG_RETURN_VAL(cond, val)                                                                  \
    do {                                                                                           \
        if (cond) {                                                                                \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, nullptr);                     \
            return (val);                                                                          \
        }                                                                                          \
    } while (0)
#define BUG_RETURN_MSG(cond, ...)                                                                  \
    do {                                                                                           \
        if (cond) {                                                                                \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, __VA_ARGS__);                 \
            return;                                                                                \
        }                                                                                          \
    } while (0)
#define BUG_RETURN_VAL_MSG(cond, val, ...)                                                         \
    do {                                                                                           \
        if (cond) {                                                                                \
            WarnBrokenInvariant(#cond, __FILE__, __LINE__, __func__, __VA_ARGS__);                 \
            return (val);                                                                          \
        }                                                                                          \
    } while (0)

[[noreturn]] void FatalError(const char *f, ...) _X_ATTRIBUTE_PRINTF(1, 2);
[[noreturn]] void AbortServer(void);

void AuditF(const char *f, ...) _X_ATTRIBUTE_PRINTF(1, 2);
void VAuditF(const char *f, va_list args) _X_ATTRIBUTE_PRINTF(1, 0);
void FreeAuditTimer(void);

// Prints the current call stack through ErrorFSigSafe.
void corvid_backtrace(void);

int Xasprintf(char **ret, const char *format, ...) _X_ATTRIBUTE_PRINTF(2, 3);
int Xvasprintf(char **ret, const char *format, va_list va) _X_ATTRIBUTE_PRINTF(2, 0);
int XNFasprintf(char **ret, const char *format, ...) _X_ATTRIBUTE_PRINTF(2, 3);
int XNFvasprintf(char **ret, const char *format, va_list va) _X_ATTRIBUTE_PRINTF(2, 0);
char *Xprintf(const char *fmt, ...) _X_ATTRIBUTE_PRINTF(1, 2);
char *Xvprintf(const char *fmt, va_list va) _X_ATTRIBUTE_PRINTF(1, 0);
char *XNFprintf(const char *fmt, ...) _X_ATTRIBUTE_PRINTF(1, 2);
char *XNFvprintf(const char *fmt, va_list va) _X_ATTRIBUTE_PRINTF(1, 0);
int Xscnprintf(char *s, int n, const char *format, ...) _X_ATTRIBUTE_PRINTF(3, 4);
int Xvscnprintf(char *s, int n, const char *format, va_list va) _X_ATTRIBUTE_PRINTF(3, 0);

// ---- utilities (os/utils.cpp) ---------------------------------------------

void LockServer(void);
void UnlockServer(void);

CARD32 GetTimeInMillis(void);
CARD64 GetTimeInMicros(void);

struct timeval;
void AdjustWaitForDelay(struct timeval **waitTime, unsigned long newdelay);

void *Xalloc(unsigned long amount);
void *Xcalloc(unsigned long amount);
void *Xrealloc(void *ptr, unsigned long amount);
void Xfree(void *ptr);
void *XNFalloc(unsigned long amount);
void *XNFcalloc(unsigned long amount);
void *XNFrealloc(void *ptr, unsigned long amount);
char *Xstrdup(const char *s);
char *XNFstrdup(const char *s);

int System(const char *command);
FILE *Popen(const char *command, const char *type);
int Pclose(FILE *iop);
FILE *Fopen(const char *file, const char *type);
int Fclose(FILE *iop);

// Splits str at any of separators into a null-terminated array of heap
// strings; free each entry and the array.
char **xstrtokenize(const char *str, const char *separators);

void FormatInt64(int64_t num, char *string);
void FormatUInt64(uint64_t num, char *string);
void FormatUInt64Hex(uint64_t num, char *string);
void FormatDouble(double dbl, char *string);

int os_move_fd(int fd);

extern "C" size_t strlcpy(char *dst, const char *src, size_t siz);

// Process identity of a client (the client record's clientIds).
typedef struct {
    int pid;        // -1 when unknown
    char *cmdname;  // program path, or null
    char *cmdargs;  // arguments joined by blanks, or null
} ClientIdRec, *ClientIdPtr;

void ReserveClientIds(ClientPtr client);
void ReleaseClientIds(ClientPtr client);
pid_t GetClientPid(ClientPtr client);
const char *GetClientCmdName(ClientPtr client);
const char *GetClientCmdArgs(ClientPtr client);
pid_t DetermineClientPid(ClientPtr client);
void DetermineClientCmd(pid_t pid, const char **cmdname, const char **cmdargs);

// ---- OS set-up, signals and bus faults (os/osinit.cpp, os/busfault.cpp) ----

void OsInit(void);
void OsCleanup(Bool terminating);
void OsVendorInit(void);                                                         // device layer
void OsVendorFatalError(const char *f, va_list args) _X_ATTRIBUTE_PRINTF(1, 0);  // device layer

typedef void (*OsSigHandlerPtr)(int sig);
OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler);
typedef int (*OsSigWrapperPtr)(int sig);
OsSigWrapperPtr OsRegisterSigWrapper(OsSigWrapperPtr newWrap);

void OsBlockSignals(void);
void OsReleaseSignals(void);
int OsBlockSIGIO(void);
void OsReleaseSIGIO(void);
void OsResetSignals(void);
[[noreturn]] void OsAbort(void);

void AutoResetServer(int sig);
void GiveUp(int sig);

void SmartScheduleInit(void);
void SmartScheduleStartTimer(void);
void SmartScheduleStopTimer(void);

typedef void (*busfault_notify_ptr)(void *context);
struct busfault;
Bool busfault_init(void);
struct busfault *busfault_register_mmap(void *addr, size_t size, busfault_notify_ptr notify,
                                        void *context);
void busfault_unregister(struct busfault *busfault);
void busfault_check(void);

// ---- peer credentials (os/access.cpp) -------------------------------------

#define LCC_UID_SET (1 << 0)
#define LCC_GID_SET (1 << 1)
#define LCC_PID_SET (1 << 2)
#define LCC_ZID_SET (1 << 3)

typedef struct {
    int fieldsSet;
    int euid;
    int egid;
    int nSuppGids;
    int *pSuppGids;
    int pid;
    int zoneid;
} LocalClientCredRec;

int GetLocalClientCreds(ClientPtr client, LocalClientCredRec **lccp);
void FreeLocalClientCreds(LocalClientCredRec *lcc);
int LocalClientCred(ClientPtr client, int *pUid, int *pGid);

// ---- host access (os/access.cpp) ------------------------------------------

// XDMCP is in use: local connections are no longer admitted by default.
void AccessUsingXdmcp(void);

// ---- connections (os/connection.cpp) ---------------------------------------

void CloseWellKnownConnections(void);
void InitConnectionLimits(void);
void CreateWellKnownSockets(void);
void ResetWellKnownSockets(void);
void NotifyParentProcess(void);
Bool EstablishNewConnections(ClientPtr clientUnused, void *closure);
void CheckConnections(void);
void CloseDownConnection(ClientPtr client);
void AddGeneralSocket(int fd);
void RemoveGeneralSocket(int fd);
void AddEnabledDevice(int fd);
void RemoveEnabledDevice(int fd);
void IgnoreClient(ClientPtr client);
void AttendClient(ClientPtr client);
int OnlyListenToOneClient(ClientPtr client);
void ListenToAllClients(void);
void MakeClientGrabImpervious(ClientPtr client);
void MakeClientGrabPervious(ClientPtr client);
// Null when the client may connect, else the reason for the refusal.
const char *ClientAuthorized(ClientPtr client, unsigned int proto_n, char *auth_proto,
                             unsigned int string_n, char *auth_string);
XID AuthorizationIDOfClient(ClientPtr client);

// ---- request and reply buffers (os/io.cpp) ----------------------------------

struct _osComm;

// Call data of ReplyCallback: one piece of a reply being written.
typedef struct {
    ClientPtr client;
    const void *replyData;         // the bytes being written
    unsigned long dataLenBytes;    // their length with padding
    unsigned long bytesRemaining;  // of the whole reply after these bytes
    Bool startOfReply;
    unsigned long padBytes;
} ReplyInfoRec;

// Run for every piece of a reply (ReplyInfoRec) and whenever client output
// is flushed (no data). Defined in os/io.cpp.
struct _CallbackList;
extern struct _CallbackList *ReplyCallback;
extern struct _CallbackList *FlushCallback;
// Run with the client (ClientPtr) whose unwritten output has drained below
// the bound past which the server stops reading it.
extern struct _CallbackList *OutputDrainedCallback;
// Whether the client's unwritten output is past that bound.
Bool ClientOutputBound(ClientPtr client);

// Size in bytes of the next whole request (sets requestBuffer and req_len);
// 0 when none is complete yet, -1 when the connection failed.
int ReadRequestFromClient(ClientPtr client);
Bool InsertFakeRequest(ClientPtr client, char *data, int count);
void ResetCurrentRequest(ClientPtr client);
void YieldControlNoInput(int fd);
int ReadFdFromClient(ClientPtr client);
int WriteFdToClient(ClientPtr client, int fd, Bool do_close);
// Writes count bytes and zero padding to a multiple of 4; count, 0 or -1.
int WriteToClient(ClientPtr client, int count, const void *buf);
int FlushClient(ClientPtr who, struct _osComm *oc, const void *extraBuf, int extraCount);
void FlushAllOutput(void);
void FlushIfCriticalOutputPending(void);
void SetCriticalOutputPending(void);
void ResetOsBuffers(void);

// ---- host access (os/access.cpp) --------------------------------------------

struct sockaddr;
Bool ComputeLocalClient(ClientPtr client);
int InvalidHost(struct sockaddr *saddr, int len, ClientPtr client);
void ResetHosts(const char *display);
void DefineSelf(int fd);
void EnableLocalHost(void);
void DisableLocalHost(void);
void AddLocalHosts(void);
// Socket address to host family with the address inside it (-1: unknown).
int ConvertAddr(const struct sockaddr *saddr, int *len, const void **addr);
int CheckAddr(int family, const void *pAddr, unsigned length);
void AugmentSelf(void *from, int len);
// Protocol status; a null client is the server itself.
int AddHost(ClientPtr client, int family, unsigned length, const void *pAddr);
int RemoveHost(ClientPtr client, int family, unsigned length, const void *pAddr);
Bool ForEachHostInFamily(int family, Bool (*func)(unsigned char *addr, short len, void *closure),
                         void *closure);
// The list in wire form (heap, the caller frees it).
int GetHosts(void **data, int *pnHosts, int *pLen, BOOL *pEnabled);
int ChangeAccessControl(ClientPtr client, int fEnabled);
int GetAccessControl(void);
int ProcChangeHosts(ClientPtr client);
int ProcListHosts(ClientPtr client);
int ProcChangeAccessControl(ClientPtr client);

// ---- wait loop and timers (os/waitfor.cpp) ----------------------------------

// Fills pClientsReady (at least MaxClients entries) with the indexes of the
// ready clients of the highest strict priority; 0 when none is returned.
int WaitForSomething(int *pClientsReady);

// An OS timer: allocated by TimerSet and owned by whoever armed it; in the
// sorted list of armed timers while armed.
typedef struct _OsTimerRec *OsTimerPtr;
// Returns the delay in ms after which the timer runs again, 0 to disarm.
typedef CARD32 (*OsTimerCallback)(OsTimerPtr timer, CARD32 time, void *arg);

#define TIMER_FLAG_ABSOLUTE 1  // millis is an absolute time, not a delay
#define TIMER_FLAG_FIRE_OLD 2  // run the armed timer's old callback first

OsTimerPtr TimerSet(OsTimerPtr timer, int flags, CARD32 millis, OsTimerCallback func, void *arg);
void TimerCancel(OsTimerPtr timer);
void TimerFree(OsTimerPtr timer);
Bool TimerForce(OsTimerPtr timer);
void TimerCheck(void);
void TimerInit(void);

void SetScreenSaverTimer(void);
void FreeScreenSaverTimer(void);

// ---- command line (os/cmdline.cpp) ------------------------------------------

void ProcessCommandLine(int argc, char *argv[]);
void UseMsg(void);
void CheckUserParameters(int argc, char **argv, char **envp);
void CheckUserAuthorization(void);
// Authorization data the font library sends to font servers; built once.
int set_font_authorizations(char **authorizations, int *authlen, void *client);

// Device-layer option parser and usage lines (hw/tarn).
int ddxProcessArgument(int argc, char *argv[], int i);
void ddxUseMsg(void);

// ---- XDMCP options (os/xdmcp.cpp) --------------------------------------------

// Returns the index of the first word after the option, or i when argv[i]
// is not an XDMCP option.
int XdmcpOptions(int argc, char **argv, int i);
void XdmcpUseMsg(void);
// The protocol's life with the display.
void XdmcpInit(void);
void XdmcpReset(void);
void XdmcpOpenDisplay(int sock);
void XdmcpCloseDisplay(int sock);

// ---- authorization (os/auth.cpp) ---------------------------------------------

// Remembers the authorization file (-auth).
void InitAuthorization(const char *filename);
// The id of the entry that accepts the offered authorization, or all ones
// with *reason possibly set.
XID CheckAuthorization(unsigned int name_length, const char *name, unsigned int data_length,
                       const char *data, ClientPtr client, const char **reason);
void ResetAuthorization(void);
// Entries made by XDMCP and the security extension; ids are server ids.
int AddAuthorization(unsigned name_length, const char *name, unsigned data_length, char *data);
int RemoveAuthorization(unsigned short name_length, const char *name, unsigned short data_length,
                        const char *data);
// On TRUE *datap points into the entry (not a copy).
Bool AuthorizationFromID(XID id, unsigned short *name_lenp, const char **namep,
                         unsigned short *data_lenp, char **datap);
// A new entry of random data; -1 when no protocol of that name makes them.
XID GenerateAuthorization(unsigned name_length, const char *name, unsigned data_length,
                          const char *data, unsigned *data_length_return, char **data_return);
void RegisterAuthorizations(void);
Bool GenerateRandomData(int len, char *buf);
void XdmAuthenticationInit(const char *cookie, int cookie_len);
extern const char *authorization_file;

// ---- colour names (os/oscolor.cpp) -------------------------------------------

// The 16-bit components of a colour name of the built-in database (length
// bytes, not zero-terminated; case is ignored); FALSE when the name is
// unknown. The screen number is not used.
Bool OsLookupColor(int screen, const char *name, unsigned int len, unsigned short *pred,
                   unsigned short *pgreen, unsigned short *pblue);
