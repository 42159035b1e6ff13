// Keymap compilation and loading: rules names to component names, keymap
// source to the external compiler, the compiled file (kept in the private
// directory and reused when the same source comes again) to a keymap.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gcrypt.h>

#include "inputstr.h"
#include "opaque.h"
#include "os.h"
#include "xkbrules.h"
#include "xkbsrv.h"

#ifndef TARN_XKB_COMPILER
#define TARN_XKB_COMPILER "xkbcomp"
#endif

const char *XkbCompilerName = TARN_XKB_COMPILER;
const char *XkbPrivateDirectory = "/var/lib/xkb/";
CARD32 xkbDebugFlags = 0;
CARD32 xkbDebugCtrls = 0;

namespace {

constexpr int kPathMax = 4096;
constexpr size_t kKeymapBufSize = 102400;
bool digestReady = false;

// The output directory and whether it is the private one.
const char *outputDirectory(Bool *isPrivate)
{
    if (XkbPrivateDirectory && access(XkbPrivateDirectory, W_OK | X_OK) == 0) {
        *isPrivate = TRUE;
        return XkbPrivateDirectory;
    }
    *isPrivate = FALSE;
    return "/tmp/";
}

// Runs the compiler with a fixed program path and argument vector (no shell
// sees any of it) under the real user and group ids, with the source on its
// standard input. Returns the exit status, or -1 when it could not start;
// *writeFailed tells that the source could not be sent.
int runCompiler(const std::string &program, const std::vector<std::string> &args,
                const char *source, size_t len, bool *writeFailed)
{
    *writeFailed = false;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) < 0)
        return -1;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    OsBlockSignals();
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (dup2(pipefd[0], 0) < 0)
            _exit(127);
        if (setgid(getgid()) == -1 || setuid(getuid()) == -1)
            _exit(127);
        if (program.find('/') != std::string::npos)
            execv(program.c_str(), argv.data());
        else
            execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[0]);
    if (pid < 0) {
        close(pipefd[1]);
        OsReleaseSignals();
        return -1;
    }
    // A compiler that dies early closes the pipe; the server ignores SIGPIPE
    // already, and the failed write is reported.
    void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(pipefd[1], source + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *writeFailed = true;
            break;
        }
        done += n;
    }
    close(pipefd[1]);
    signal(SIGPIPE, oldPipe);
    int status = 0;
    pid_t p;
    while ((p = waitpid(pid, &status, 0)) == -1 && errno == EINTR)
        ;
    OsReleaseSignals();
    if (p == -1)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128;
}

// "server-" and the digest of the source in upper-case hex, or the display
// name when no digest can be made.
std::string compiledName(const char *source)
{
    bool ok = true;
    if (!digestReady) {
        if (!gcry_check_version(nullptr)) {
            ok = false;
        } else {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            digestReady = true;
        }
    }
    unsigned char digest[20];
    if (ok) {
        gcry_md_hd_t md;
        if (gcry_md_open(&md, GCRY_MD_SHA1, 0) != 0) {
            ok = false;
        } else {
            gcry_md_write(md, source, strlen(source));
            memcpy(digest, gcry_md_read(md, GCRY_MD_SHA1), sizeof(digest));
            gcry_md_close(md);
        }
    }
    if (!ok) {
        LogMessage(
            X_ERROR,
            "[xkb] Computing SHA1 of keymap failed, using display name instead as xkm file name\n");
        return std::string("server-") + (display ? display : "");
    }
    std::string name = "server-";
    char hex[3];
    for (unsigned char b : digest) {
        snprintf(hex, sizeof(hex), "%02X", b);
        name += hex;
    }
    return name;
}

}  // namespace

Bool XkbDDXCompileKeymapByNames(XkbDescPtr xkb, XkbComponentNamesPtr names, unsigned want,
                                unsigned need, char *nameRtrn, int nameRtrnLen,
                                Bool *is_private_directory)
{
    std::vector<char> buf(kKeymapBufSize, 0);
    FILE *out = fmemopen(buf.data(), buf.size(), "w");
    if (!out) {
        LogMessage(X_ERROR, "[xkb] Open xkbKeyMapBuf for writing failed\n");
        return FALSE;
    }
    Bool written = XkbWriteXKBKeymapForNames(out, names, xkb, want, need);
    // The source must fit with its terminating NUL; a full buffer means it
    // was cut short.
    bool overflow = fflush(out) != 0 || ftell(out) >= static_cast<long>(buf.size());
    if (fclose(out) != 0 || overflow) {
        LogMessage(X_ERROR,
                   "[xkb] XkbWriteXKBKeymapForNames error, perhaps xkbKeyMapBuf is too small\n");
        return FALSE;
    }
    if (!written) {
        LogMessage(X_ERROR, "[xkb] Generating XKB Keymap failed, giving up compiling keymap\n");
        return FALSE;
    }
    const char *source = buf.data();

    std::string name = compiledName(source);
    Bool isPrivate;
    const char *dir = outputDirectory(&isPrivate);
    if (is_private_directory)
        *is_private_directory = isPrivate;
    if (nameRtrn) {
        if (static_cast<int>(name.size() + 1) > nameRtrnLen) {
            LogMessage(X_ERROR, "[xkb] nameRtrn too small to hold xkmfile name\n");
            return FALSE;
        }
        snprintf(nameRtrn, nameRtrnLen, "%s", name.c_str());
    }
    std::string canonical = std::string(dir) + name + ".xkm";
    if (isPrivate && access(canonical.c_str(), R_OK) == 0) {
        LogMessage(X_INFO, "XKB: reuse xkmfile %s\n", canonical.c_str());
        return TRUE;
    }
    LogMessage(X_INFO, "XKB: generating xkmfile %s\n", canonical.c_str());

    std::string baseFlag;
    if (XkbBaseDirectory)
        baseFlag = std::string("-R") + XkbBaseDirectory;
    std::string binDir = XkbBinDirectory ? XkbBinDirectory : "";
    std::string sep = (binDir.empty() || binDir.back() == '/') ? "" : "/";
    std::string program = binDir + sep + XkbCompilerName;
    int level = xkbDebugFlags < 2 ? 1 : xkbDebugFlags > 10 ? 10 : static_cast<int>(xkbDebugFlags);

    // The compiler writes into a fresh file of ours, created exclusively.
    std::string tmpl = std::string(dir) + "XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        LogMessage(X_ERROR, "[xkb] Can't generate temp xkm file name");
        return FALSE;
    }
    close(fd);
    const std::string &tmpName = tmpl;

    std::string compiler = XkbCompilerName;
    std::vector<std::string> args = {"-w", std::to_string(level)};
    if (!baseFlag.empty())
        args.push_back(baseFlag);
    for (std::string a : {std::string("-xkm"), std::string("-"), std::string("-em1"),
                          "The XKEYBOARD keymap compiler (" + compiler + ") reports:",
                          std::string("-emp"), std::string("> "), std::string("-eml"),
                          "Errors from " + compiler + " are not fatal to the X server", tmpName})
        args.push_back(a);

    bool writeFailed = false;
    int status = runCompiler(program, args, source, strlen(source), &writeFailed);
    if (status < 0 || status == 127) {
        LogMessage(X_ERROR, "XKB: Could not invoke %s\n", XkbCompilerName);
        if (nameRtrn && nameRtrnLen > 0)
            nameRtrn[0] = '\0';
        unlink(tmpName.c_str());
        return FALSE;
    }
    if (writeFailed) {
        LogMessage(X_ERROR, "[xkb] Sending keymap to %s failed\n", XkbCompilerName);
        unlink(tmpName.c_str());
        return FALSE;
    }
    if (status != 0) {
        LogMessage(X_ERROR, "Error compiling keymap (%s)\n", "-");
        if (nameRtrn && nameRtrnLen > 0)
            nameRtrn[0] = '\0';
        unlink(tmpName.c_str());
        return FALSE;
    }
    if (rename(tmpName.c_str(), canonical.c_str()) != 0) {
        LogMessage(X_ERROR, "[xkb] Can't rename %s to %s, error: %s\n", tmpName.c_str(),
                   canonical.c_str(), strerror(errno));
        unlink(tmpName.c_str());
        return FALSE;
    }
    return TRUE;
}

unsigned XkbDDXLoadKeymapByNames(DeviceIntPtr keybd, XkbComponentNamesPtr names, unsigned want,
                                 unsigned need, XkbDescPtr *xkbRtrn, char *nameRtrn,
                                 int nameRtrnLen)
{
    *xkbRtrn = nullptr;
    XkbDescPtr xkb = nullptr;
    if (keybd && keybd->key && keybd->key->xkbInfo)
        xkb = keybd->key->xkbInfo->desc;
    if (!names->keycodes && !names->types && !names->compat && !names->symbols &&
        !names->geometry) {
        LogMessage(X_ERROR, "XKB: No components provided for device %s\n",
                   keybd && keybd->name ? keybd->name : "(unnamed keyboard)");
        return 0;
    }
    Bool isPrivate = FALSE;
    if (!XkbDDXCompileKeymapByNames(xkb, names, want, need, nameRtrn, nameRtrnLen, &isPrivate)) {
        LogMessage(X_ERROR, "XKB: Couldn't compile keymap\n");
        return 0;
    }
    Bool dummy;
    std::string path;
    if (nameRtrn) {
        path = std::string(outputDirectory(&dummy)) + nameRtrn + ".xkm";
        if (path.size() >= static_cast<size_t>(kPathMax))
            path.clear();
    }
    FILE *file = (!nameRtrn || path.empty() || !nameRtrn[0]) ? nullptr : fopen(path.c_str(), "rb");
    if (!file) {
        LogMessage(X_ERROR, "Couldn't open compiled keymap file %s\n", path.c_str());
        return 0;
    }
    unsigned missing = XkmReadFile(file, need, want, xkbRtrn);
    if (!*xkbRtrn) {
        LogMessage(X_ERROR, "Error loading keymap %s\n", path.c_str());
        fclose(file);
        unlink(path.c_str());
        return 0;
    }
    fclose(file);
    if (!isPrivate)
        unlink(path.c_str());
    return (want | need) & ~missing;
}

Bool XkbDDXNamesFromRules(DeviceIntPtr /*keybd*/, const char *rules_name, XkbRF_VarDefsPtr defs,
                          XkbComponentNamesPtr names)
{
    if (!rules_name)
        return FALSE;
    char path[kPathMax];
    int n = snprintf(path, sizeof(path), "%s/rules/%s", XkbBaseDirectory, rules_name);
    if (n < 0 || n >= kPathMax) {
        LogMessage(X_ERROR, "XKB: Rules name is too long\n");
        return FALSE;
    }
    FILE *file = fopen(path, "r");
    if (!file) {
        LogMessage(X_ERROR, "XKB: Couldn't open rules file %s\n", path);
        return FALSE;
    }
    XkbRF_RulesPtr rules = XkbRF_Create();
    if (!rules) {
        LogMessage(X_ERROR, "XKB: Couldn't create rules struct\n");
        fclose(file);
        return FALSE;
    }
    if (!XkbRF_LoadRules(file, rules)) {
        LogMessage(X_ERROR, "XKB: Couldn't parse rules file %s\n", rules_name);
        fclose(file);
        XkbRF_Free(rules, TRUE);
        return FALSE;
    }
    memset(names, 0, sizeof(*names));
    Bool complete = XkbRF_GetComponents(rules, defs, names);
    fclose(file);
    XkbRF_Free(rules, TRUE);
    if (!complete)
        LogMessage(X_ERROR, "XKB: Rules returned no components\n");
    return complete;
}

XkbDescPtr XkbCompileKeymapForDevice(DeviceIntPtr dev, XkbRMLVOSet *rmlvo, int need)
{
    XkbRF_VarDefsRec defs = {rmlvo->model, rmlvo->layout, rmlvo->variant, rmlvo->options};
    XkbComponentNamesRec names = {};
    XkbDescPtr xkb = nullptr;
    if (XkbDDXNamesFromRules(dev, rmlvo->rules, &defs, &names)) {
        char name[kPathMax];
        unsigned loaded =
            XkbDDXLoadKeymapByNames(dev, &names, XkmAllIndicesMask, need, &xkb, name, sizeof(name));
        if (xkb && (loaded & need) != static_cast<unsigned>(need)) {
            SrvXkbFreeKeyboard(xkb, 0, TRUE);
            xkb = nullptr;
        }
    }
    XkbFreeComponentNames(&names, FALSE);
    return xkb;
}

XkbDescPtr XkbCompileKeymap(DeviceIntPtr dev, XkbRMLVOSet *rmlvo)
{
    if (!dev || !rmlvo) {
        LogMessage(X_ERROR, "XKB: No device or RMLVO specified\n");
        return nullptr;
    }
    const int need =
        XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask | XkmVirtualModsMask;
    XkbDescPtr xkb = XkbCompileKeymapForDevice(dev, rmlvo, need);
    if (xkb)
        return xkb;
    LogMessage(X_ERROR, "XKB: Failed to load keymap. Loading default keymap instead.\n");
    XkbRMLVOSet dflts;
    XkbGetRulesDflts(&dflts);
    xkb = XkbCompileKeymapForDevice(dev, &dflts, 0);
    XkbFreeRMLVOSet(&dflts, FALSE);
    return xkb;
}
