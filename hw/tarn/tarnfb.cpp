// XWD framebuffer storage of the virtual screens: each screen is one XWD
// version 7 image (header, window name, colour entries, pixels) in heap
// memory, a System V shared-memory segment or a memory-mapped file, kept
// current as the renderer draws and as colormaps are installed; the file
// synchronisation handler and the release at exit.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>

#include "byteorder.h"
#include "dix.h"
#include "opaque.h"
#include "os.h"
#include "tarn.h"

namespace {

constexpr int nameFieldSize = 60;
constexpr int headerSize = sz_XWDheader + nameFieldSize;  // 160
constexpr int zeroChunk = 65536;

// Header words and colour entries are big-endian whatever the host.
CARD32 bigEndian32(CARD32 v) { return needswap ? htonl(v) : v; }
CARD16 bigEndian16(CARD16 v) { return needswap ? htons(v) : v; }

// Permissions of a new segment: those of a new framebuffer file (0666 less
// the process umask), so that other users cannot write into the screen.
int segmentMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~static_cast<int>(mask);
}

bool writeAll(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += n;
        len -= size_t(n);
    }
    return true;
}

// perror(what) and "what path failed, error" with the error of the failed
// call: perror may itself change errno.
void reportFailure(const char *what, const char *path)
{
    int err = errno;
    perror(what);
    ErrorF("%s %s failed, %s", what, path, strerror(err));
}

// Removes the framebuffer file at the record's path, but only while that
// path still names the file the record's descriptor holds.
bool removeOwnFramebufferFile(const tarnScreenInfo &pvfb)
{
    struct stat ours, now;
    if (pvfb.mmap_fd < 0 || fstat(pvfb.mmap_fd, &ours) != 0)
        return false;
    if (lstat(pvfb.mmap_file, &now) != 0 || now.st_dev != ours.st_dev ||
        now.st_ino != ours.st_ino) {
        ErrorF("%s is no longer the framebuffer file, not removed\n", pvfb.mmap_file);
        return false;
    }
    if (unlink(pvfb.mmap_file) == -1) {
        reportFailure("unlink", pvfb.mmap_file);
        return false;
    }
    return true;
}

// Undoes a framebuffer file that was opened but could not become the image.
void discardFramebufferFile(tarnScreenInfoPtr pvfb)
{
    removeOwnFramebufferFile(*pvfb);
    close(pvfb->mmap_fd);
    pvfb->mmap_fd = -1;
}

}  // namespace

void tarnSetLineGeometry(tarnScreenInfoPtr pvfb)
{
    pvfb->bitsPerPixel = tarnBitsPerPixel(pvfb->depth);
    long long bits = (long long)pvfb->width * pvfb->bitsPerPixel;
    pvfb->paddedBytesWidth = static_cast<int>((bits + 31) / 32 * 4);
    if (pvfb->bitsPerPixel == 1)
        pvfb->paddedWidth = pvfb->paddedBytesWidth * 8;
    else
        pvfb->paddedWidth = pvfb->paddedBytesWidth / (pvfb->bitsPerPixel / 8);
}

int tarnColorEntries(int depth)
{
    if (depth <= 10)
        return 1 << depth;
    return 1 << ((depth + 2) / 3);
}

void tarnAllocateMmappedFramebuffer(tarnScreenInfoPtr pvfb, int screen)
{
    static const char zeros[zeroChunk] = {};

    pvfb->pXWDHeader = nullptr;
    pvfb->mmap_fd = -1;
    int len = snprintf(pvfb->mmap_file, sizeof pvfb->mmap_file, "%s/Tarn_screen%d", pfbdir, screen);
    if (len < 0 || size_t(len) >= sizeof pvfb->mmap_file) {
        // Cut short, the name would be another file's.
        ErrorF("framebuffer path of screen %d is too long (at most %zu bytes) in %s\n", screen,
               sizeof pvfb->mmap_file - 1, pfbdir);
        pvfb->mmap_file[0] = '\0';
        return;
    }

    // The directory may be writable by others: a link planted at the path is
    // not followed, and only a regular file of ours with no other name is
    // used (an existing one is not truncated). O_NONBLOCK keeps a planted
    // FIFO from stalling the open.
    int fd = open(pvfb->mmap_file, O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        reportFailure("open", pvfb->mmap_file);
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reportFailure("fstat", pvfb->mmap_file);
        close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        ErrorF("%s is not a framebuffer file of this server, not used\n", pvfb->mmap_file);
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    pvfb->mmap_fd = fd;

    // Zero the image area without truncating what an earlier run left. A
    // file-size limit makes the write fail rather than end the server, so
    // that the failure is reported and the file removed.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    bool zeroed = true;
    for (int written = 0; zeroed && written < pvfb->sizeInBytes;) {
        int chunk =
            pvfb->sizeInBytes - written < zeroChunk ? pvfb->sizeInBytes - written : zeroChunk;
        zeroed = writeAll(fd, zeros, size_t(chunk));
        written += chunk;
    }
    int writeErr = errno;
    sigaction(SIGXFSZ, &previous, nullptr);
    if (!zeroed) {
        errno = writeErr;
        reportFailure("write", pvfb->mmap_file);
        discardFramebufferFile(pvfb);
        return;
    }

    void *map = mmap(nullptr, size_t(pvfb->sizeInBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        reportFailure("mmap", pvfb->mmap_file);
        discardFramebufferFile(pvfb);
        return;
    }

    if (!RegisterBlockAndWakeupHandlers(tarnBlockHandler, tarnWakeupHandler, nullptr)) {
        munmap(map, size_t(pvfb->sizeInBytes));
        discardFramebufferFile(pvfb);
        return;
    }
    pvfb->pXWDHeader = static_cast<XWDFileHeader *>(map);
}

Bool tarnCreateFramebuffer(tarnScreenInfoPtr pvfb, int screen)
{
    pvfb->ncolors = tarnColorEntries(pvfb->depth);
    // The image size is a signed 32-bit count; a screen whose image does not
    // fit is refused rather than built short.
    long long size = (long long)headerSize + 12LL * pvfb->ncolors +
                     (long long)pvfb->paddedBytesWidth * pvfb->height;
    if (size > INT_MAX) {
        ErrorF("Screen %d of %dx%d at depth %d is too large for its framebuffer\n", screen,
               pvfb->width, pvfb->height, pvfb->depth);
        return FALSE;
    }
    pvfb->sizeInBytes = static_cast<int>(size);
    pvfb->pXWDHeader = nullptr;

    switch (fbmemtype) {
    case NORMAL_MEMORY_FB:
        pvfb->pXWDHeader = static_cast<XWDFileHeader *>(calloc(1, size_t(pvfb->sizeInBytes)));
        break;
    case SHARED_MEMORY_FB: {
        pvfb->shmid = shmget(IPC_PRIVATE, size_t(pvfb->sizeInBytes), IPC_CREAT | segmentMode());
        if (pvfb->shmid < 0) {
            int err = errno;
            perror("shmget");
            ErrorF("shmget %d bytes failed, %s", pvfb->sizeInBytes, strerror(err));
            return FALSE;
        }
        void *addr = shmat(pvfb->shmid, nullptr, 0);
        if (addr == reinterpret_cast<void *>(-1)) {
            int err = errno;
            perror("shmat");
            ErrorF("shmat failed, %s", strerror(err));
            // Its id was never announced, so nobody could ever find or
            // remove the segment: it goes now.
            shmctl(pvfb->shmid, IPC_RMID, nullptr);
            return FALSE;
        }
        pvfb->pXWDHeader = static_cast<XWDFileHeader *>(addr);
        ErrorF("screen %d shmid %d\n", screen, pvfb->shmid);
        break;
    }
    case MMAPPED_FILE_FB:
        tarnAllocateMmappedFramebuffer(pvfb, screen);
        break;
    }

    if (!pvfb->pXWDHeader)
        return FALSE;
    char *image = reinterpret_cast<char *>(pvfb->pXWDHeader);
    pvfb->pXWDCmap = reinterpret_cast<XWDColor *>(image + headerSize);
    pvfb->pfbMemory = image + headerSize + 12 * pvfb->ncolors;
    return TRUE;
}

void tarnBlockHandler(void *, struct timeval **, fd_set *)
{
    for (int s = 0; s < tarnNumScreens; s++) {
        tarnScreenInfo &pvfb = tarnScreens[s];
        if (!pvfb.pXWDHeader)
            continue;
        if (msync(pvfb.pXWDHeader, size_t(pvfb.sizeInBytes), MS_ASYNC) != 0) {
            int err = errno;
            perror("msync");
            ErrorF("msync failed, %s", strerror(err));
        }
    }
}

void tarnWakeupHandler(void *, int, fd_set *) {}

void tarnWriteXWDFileHeader(tarnScreenInfoPtr pvfb, int screen)
{
    needswap = !HostIsMSBFirst;

    XWDFileHeader *h = pvfb->pXWDHeader;
    h->header_size = bigEndian32(headerSize);
    h->file_version = bigEndian32(XWD_FILE_VERSION);
    h->pixmap_format = bigEndian32(ZPixmap);
    h->pixmap_depth = bigEndian32(CARD32(pvfb->depth));
    h->pixmap_width = bigEndian32(CARD32(pvfb->width));
    h->pixmap_height = bigEndian32(CARD32(pvfb->height));
    h->xoffset = bigEndian32(0);
    h->byte_order = bigEndian32(LSBFirst);
    h->bitmap_unit = bigEndian32(32);
    h->bitmap_bit_order = bigEndian32(LSBFirst);
    h->bitmap_pad = bigEndian32(32);
    h->bits_per_pixel = bigEndian32(CARD32(pvfb->bitsPerPixel));
    h->bytes_per_line = bigEndian32(CARD32(pvfb->paddedBytesWidth));
    h->ncolors = bigEndian32(CARD32(pvfb->ncolors));
    h->window_width = bigEndian32(CARD32(pvfb->width));
    h->window_height = bigEndian32(CARD32(pvfb->height));
    h->window_x = bigEndian32(0);
    h->window_y = bigEndian32(0);
    h->window_bdrwidth = bigEndian32(0);

    char host[nameFieldSize];
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    host[sizeof host - 1] = '\0';
    // "Tarn <host>:<display>.<screen>", cut to the field with its NUL.
    std::string full = std::string("Tarn ") + host + ":" + display + "." + std::to_string(screen);
    size_t len = std::min(full.size(), size_t(nameFieldSize - 1));
    char *name = reinterpret_cast<char *>(h) + sz_XWDheader;
    memcpy(name, full.data(), len);
    name[len] = '\0';

    for (int i = 0; i < pvfb->ncolors; i++)
        pvfb->pXWDCmap[i].pixel = bigEndian32(CARD32(i));
}

void tarnWriteXWDVisual(tarnScreenInfoPtr pvfb, const VisualRec &visual)
{
    XWDFileHeader *h = pvfb->pXWDHeader;
    h->visual_class = bigEndian32(CARD32(visual.c_class));
    h->red_mask = bigEndian32(CARD32(visual.redMask));
    h->green_mask = bigEndian32(CARD32(visual.greenMask));
    h->blue_mask = bigEndian32(CARD32(visual.blueMask));
    h->bits_per_rgb = bigEndian32(CARD32(visual.bitsPerRGBValue));
    h->colormap_entries = bigEndian32(CARD32(visual.ColormapEntries));
}

void tarnWriteXWDColor(tarnScreenInfoPtr pvfb, const xColorItem &item)
{
    // The DIX core has checked the pixel against the colormap's size; the
    // entry count is checked again so that no item can write past the table.
    if (item.pixel >= CARD32(pvfb->ncolors))
        return;
    XWDColor &entry = pvfb->pXWDCmap[item.pixel];
    if (item.flags & DoRed)
        entry.red = bigEndian16(item.red);
    if (item.flags & DoGreen)
        entry.green = bigEndian16(item.green);
    if (item.flags & DoBlue)
        entry.blue = bigEndian16(item.blue);
}

void tarnReleaseFramebuffers(void)
{
    for (int s = 0; s < tarnNumScreens; s++) {
        tarnScreenInfo &pvfb = tarnScreens[s];
        if (!pvfb.pXWDHeader)
            continue;  // this screen never got its storage
        switch (fbmemtype) {
        case SHARED_MEMORY_FB:
            if (shmdt(pvfb.pXWDHeader) == -1) {
                int err = errno;
                perror("shmdt");
                ErrorF("shmdt failed, %s", strerror(err));
            }
            break;
        case MMAPPED_FILE_FB:
            removeOwnFramebufferFile(pvfb);
            break;
        case NORMAL_MEMORY_FB:
            free(pvfb.pXWDHeader);
            break;
        }
        // Released once: a later abort finds nothing left to release.
        pvfb.pXWDHeader = nullptr;
        pvfb.pXWDCmap = nullptr;
        pvfb.pfbMemory = nullptr;
    }
}
