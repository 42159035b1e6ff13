// Fonts and the font path over the font library: the table of path-element
// types the library registers, the current path, opening (with aliases and
// sleep while an element works) and closing fonts, the default font,
// QueryFont and QueryTextExtents, the functions the library calls back, and
// the requests OpenFont, CloseFont, QueryFont, QueryTextExtents, SetFontPath
// and GetFontPath.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "atom.h"
#include "dixfont.h"
#include "dixfontint.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "xace.h"

// The authorization data offered to font servers (OS layer).
int set_font_authorizations(char **authorizations, int *authlen, void *client);

FontPtr defaultFont = nullptr;

namespace {

constexpr unsigned kMaxFontNameLength = 256;
constexpr int kAliasBudget = 20;

// The element types in registration order; an element's `type` indexes it.
xfont2_fpe_funcs_rec *fpe_functions = nullptr;
int num_fpe_types = 0;

FontPathElementPtr *font_path_elements = nullptr;
int num_fpes = 0;

xfont2_pattern_cache_ptr patternCache = nullptr;

// Elements that want wake-ups from the font-server handlers.
FontPathElementPtr *slept_fpes = nullptr;
int num_slept_fpes = 0;
int size_slept_fpes = 0;

unsigned char *font_path_string = nullptr;  // reused by GetFontPath
size_t font_path_string_size = 0;

int fs_handlers_installed = 0;
unsigned long last_server_gen = 0;
FontBlockHandlerProcPtr fs_block_handler = nullptr;

// Descriptors of font-server connections and their handlers.
struct FsFd {
    int fd;
    FontFdHandlerProcPtr handler;
    void *data;
};
std::vector<FsFd> fsFds;

// The open-font closure: the open as requested and how far it got.
struct OFclosure {
    ClientPtr client;
    short current_fpe;
    short num_fpes;
    FontPathElementPtr *fpe_list;
    Mask flags;
    char *origFontName;
    int origFontNameLen;
    XID fontid;
    char *fontname;
    int fnamelen;
    FontPtr non_cachable_font;
};

// What every open asks of the library: the screens' byte and bit order,
// rows padded to 32 bits, 8-bit scanline units, minimal image rectangles.
fsBitmapFormat FontFormat()
{
    fsBitmapFormat format =
        BitmapFormatScanlinePad32 | BitmapFormatScanlineUnit8 | BitmapFormatImageRectMin;
    if (screenInfo.imageByteOrder == MSBFirst)
        format |= BitmapFormatByteOrderMSB;
    if (screenInfo.bitmapBitOrder == MSBFirst)
        format |= BitmapFormatBitOrderMSB;
    return format;
}

constexpr fsBitmapFormatMask kFontFormatMask =
    BitmapFormatMaskByte | BitmapFormatMaskBit | BitmapFormatMaskImageRectangle |
    BitmapFormatMaskScanLinePad | BitmapFormatMaskScanLineUnit;

const xfont2_fpe_funcs_rec &TypeOf(FontPathElementPtr fpe) { return fpe_functions[fpe->type]; }

void UseFPE(FontPathElementPtr fpe) { fpe->refcount++; }

void FreeFPE(FontPathElementPtr fpe)
{
    if (--fpe->refcount > 0)
        return;
    if (fpe->type >= 0 && fpe->type < num_fpe_types)
        TypeOf(fpe).free_fpe(fpe);
    free(const_cast<char *>(fpe->name));
    free(fpe);
}

// Releases a list of elements; with force every element goes, however
// many references it had.
void FreeFontPath(FontPathElementPtr *list, int n, bool force)
{
    for (int i = 0; i < n; i++) {
        if (force) {
            int found = 0;
            for (int j = i; j < n; j++)
                if (list[j] == list[i])
                    found++;
            list[i]->refcount = found;
        }
        FreeFPE(list[i]);
    }
    free(list);
}

FontPathElementPtr FindFPEInList(FontPathElementPtr *list, int n, const char *name, int len)
{
    for (int i = 0; i < n; i++)
        if (list[i]->name_length == len && !memcmp(list[i]->name, name, (size_t)len))
            return list[i];
    return nullptr;
}

int DetermineFPEType(const char *pathname)
{
    for (int i = 0; i < num_fpe_types; i++)
        if (fpe_functions[i].name_check(pathname))
            return i;
    return -1;
}

// Sets the path from count length-prefixed names. With persist, elements
// that fail are dropped with a message; without, the first failure leaves
// the old path and *bad is its index.
int SetFontPathElements(int npaths, const unsigned char *paths, int *bad, bool persist)
{
    auto *fplist = static_cast<FontPathElementPtr *>(
        malloc(sizeof(FontPathElementPtr) * (npaths ? npaths : 1)));
    if (!fplist) {
        *bad = 0;
        return BadAlloc;
    }
    for (int i = 0; i < num_fpe_types; i++)
        if (fpe_functions[i].set_path_hook)
            fpe_functions[i].set_path_hook();

    int valid = 0;
    int err = Successful;
    int i = 0;
    for (; i < npaths; i++) {
        int len = *paths++;
        const char *cp = reinterpret_cast<const char *>(paths);
        paths += len;
        if (len == 0) {
            if (persist) {
                ErrorF("[dix] Removing empty element from the valid list of fontpaths\n");
                continue;
            }
            err = BadValue;
            break;
        }
        // An element of the current path is reused when it can reset.
        FontPathElementPtr fpe = FindFPEInList(font_path_elements, num_fpes, cp, len);
        if (fpe) {
            err = TypeOf(fpe).reset_fpe(fpe);
            if (err == Successful) {
                ReplaceOutlineInfoFunctions(fpe);
                UseFPE(fpe);
                fplist[valid++] = fpe;
                continue;
            }
            fpe = nullptr;
        }
        fpe = static_cast<FontPathElementPtr>(calloc(1, sizeof(FontPathElementRec)));
        char *name = fpe ? static_cast<char *>(malloc((size_t)len + 1)) : nullptr;
        if (!name) {
            free(fpe);
            err = BadAlloc;
            break;
        }
        memcpy(name, cp, (size_t)len);
        name[len] = '\0';
        fpe->name = name;
        fpe->name_length = len;
        fpe->refcount = 1;
        fpe->type = DetermineFPEType(name);
        err = fpe->type < 0 ? BadValue : TypeOf(fpe).init_fpe(fpe);
        if (err != Successful) {
            if (persist)
                ErrorF("[dix] Could not init font path element %s, removing from list!\n", name);
            free(name);
            free(fpe);
            if (persist)
                continue;
            break;
        }
        ReplaceOutlineInfoFunctions(fpe);
        fplist[valid++] = fpe;
    }
    if (i < npaths) {
        *bad = i;
        while (--valid >= 0)
            FreeFPE(fplist[valid]);
        free(fplist);
        return FontToXError(err);
    }
    FreeFontPath(font_path_elements, num_fpes, false);
    font_path_elements = fplist;
    num_fpes = valid;
    if (patternCache)
        xfont2_empty_font_pattern_cache(patternCache);
    return Success;
}

void FreeOFclosure(OFclosure *c)
{
    for (int i = 0; i < c->num_fpes; i++)
        FreeFPE(c->fpe_list[i]);
    free(c->fpe_list);
    free(c->fontname);
    free(c->origFontName);
    free(c);
}

// Runs the open from where it stopped; TRUE when the work procedure that
// called it is done (the open finished or waits again).
Bool doOpenFont(ClientPtr client, void *data)
{
    auto *c = static_cast<OFclosure *>(data);
    FontPtr pfont = nullptr;
    char *alias = nullptr;
    int err = Successful;

    if (client->clientGone) {
        // The element it waits on drops what it holds for it (types
        // without font-server work have no client_died).
        if (c->current_fpe < c->num_fpes) {
            FontPathElementPtr fpe = c->fpe_list[c->current_fpe];
            if (TypeOf(fpe).client_died)
                TypeOf(fpe).client_died(client, fpe);
        }
        err = Successful;
        goto bail;
    }
    {
        int aliascount = kAliasBudget;
        while (c->current_fpe < c->num_fpes) {
            FontPathElementPtr fpe = c->fpe_list[c->current_fpe];
            err = TypeOf(fpe).open_font(client, fpe, c->flags, c->fontname, c->fnamelen,
                                        FontFormat(), kFontFormatMask, c->fontid, &pfont, &alias,
                                        c->non_cachable_font && c->non_cachable_font->fpe == fpe
                                            ? c->non_cachable_font
                                            : nullptr);
            if (err == FontNameAlias && alias) {
                size_t newlen = strlen(alias);
                char *newname = static_cast<char *>(malloc(newlen ? newlen : 1));
                if (!newname) {
                    err = AllocError;
                    break;
                }
                memcpy(newname, alias, newlen);
                free(c->fontname);
                c->fontname = newname;
                c->fnamelen = (int)newlen;
                c->current_fpe = 0;
                if (--aliascount <= 0) {
                    err = BadImplementation;
                    break;
                }
                continue;
            }
            if (err == BadFontName) {
                c->current_fpe++;
                continue;
            }
            if (err == Suspended) {
                if (ClientIsAsleep(client) || ClientSleep(client, doOpenFont, c))
                    return TRUE;
                // No sleep record could be made: the open fails instead of
                // leaving the client waiting for nothing.
                err = AllocError;
            }
            break;
        }
    }
    if (err != Successful)
        goto bail;
    if (!pfont) {
        err = BadFontName;
        goto bail;
    }
    // A font the library describes impossibly is refused.
    if (pfont->info.firstCol > pfont->info.lastCol || pfont->info.firstRow > pfont->info.lastRow ||
        pfont->info.lastCol - pfont->info.firstCol > 255) {
        // One nobody holds yet goes back to its element.
        if (pfont->refcnt == 0) {
            FontPathElementPtr fpe = pfont->fpe ? pfont->fpe : c->fpe_list[c->current_fpe];
            TypeOf(fpe).close_font(fpe, pfont);
        }
        err = AllocError;
        goto bail;
    }
    if (!pfont->fpe)
        pfont->fpe = c->fpe_list[c->current_fpe];
    pfont->refcnt++;
    if (pfont->refcnt == 1) {
        UseFPE(pfont->fpe);
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScr = screenInfo.screens[i];
            if (pScr->RealizeFont && !pScr->RealizeFont(pScr, pfont)) {
                CloseFont(pfont, 0);
                err = AllocError;
                goto bail;
            }
        }
    }
    if (!AddResource(c->fontid, RESTYPE_FONT, pfont)) {
        err = AllocError;
        goto bail;
    }
    if (patternCache && pfont != c->non_cachable_font)
        xfont2_cache_font_pattern(patternCache, c->origFontName, c->origFontNameLen, pfont);
bail:
    if (err != Successful && client != serverClient)
        SendErrorToClient(client, X_OpenFont, 0, c->fontid, FontToXError(err));
    ClientWakeup(client);
    FreeOFclosure(c);
    return TRUE;
}

// ---- functions the font library calls ----------------------------------------------------

void QueueFontWakeup(FontPathElementPtr fpe)
{
    for (int i = 0; i < num_slept_fpes; i++)
        if (slept_fpes[i] == fpe)
            return;
    if (num_slept_fpes == size_slept_fpes) {
        auto *grown = static_cast<FontPathElementPtr *>(
            realloc(slept_fpes, sizeof(FontPathElementPtr) * (size_t)(size_slept_fpes + 4)));
        if (!grown)
            return;
        slept_fpes = grown;
        size_slept_fpes += 4;
    }
    slept_fpes[num_slept_fpes++] = fpe;
}

void RemoveFontWakeup(FontPathElementPtr fpe)
{
    for (int i = 0; i < num_slept_fpes; i++) {
        if (slept_fpes[i] == fpe) {
            for (int j = i; j < num_slept_fpes - 1; j++)
                slept_fpes[j] = slept_fpes[j + 1];
            num_slept_fpes--;
            return;
        }
    }
}

void FontBlockHandler(void *, struct timeval **timeout, fd_set *)
{
    if (fs_block_handler)
        fs_block_handler(timeout);
}

void FontWakeup(void *, int count, fd_set *readmask)
{
    if (count < 0)
        return;
    // Handlers may add or remove descriptors: walk a copy.
    std::vector<FsFd> ready;
    for (const FsFd &f : fsFds)
        if (readmask && f.fd >= 0 && f.fd < FD_SETSIZE && FD_ISSET(f.fd, readmask))
            ready.push_back(f);
    for (const FsFd &f : ready)
        f.handler(f.fd, f.data);
    for (int i = 0; i < num_slept_fpes; i++) {
        FontPathElementPtr fpe = slept_fpes[i];
        TypeOf(fpe).wakeup_fpe(fpe);
    }
}

int init_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr block_handler)
{
    if (serverGeneration > last_server_gen) {
        last_server_gen = serverGeneration;
        fs_handlers_installed = 0;
    }
    if (fs_handlers_installed == 0) {
        fs_block_handler = block_handler;
        if (!RegisterBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr))
            return AllocError;
        fs_handlers_installed++;
    }
    QueueFontWakeup(fpe);
    return Successful;
}

void remove_fs_handlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr, Bool all)
{
    if (all && --fs_handlers_installed == 0)
        RemoveBlockAndWakeupHandlers(FontBlockHandler, FontWakeup, nullptr);
    RemoveFontWakeup(fpe);
}

int add_fs_fd(int fd, FontFdHandlerProcPtr handler, void *data)
{
    fsFds.push_back({fd, handler, data});
    AddGeneralSocket(fd);
    return TRUE;
}

void remove_fs_fd(int fd)
{
    for (size_t i = 0; i < fsFds.size(); i++) {
        if (fsFds[i].fd == fd) {
            fsFds.erase(fsFds.begin() + (long)i);
            break;
        }
    }
    RemoveGeneralSocket(fd);
}

void adjust_fs_wait_for_delay(void *wt, unsigned long newdelay)
{
    AdjustWaitForDelay(static_cast<struct timeval **>(wt), newdelay);
}

Font GetNewFontClientID(void) { return FakeClientID(0); }

int StoreFontClientFont(FontPtr pfont, Font id) { return AddResource(id, RESTYPE_NONE, pfont); }

void DeleteFontClientID(Font id) { FreeResource(id, RESTYPE_NONE); }

FontPtr find_old_font(XID id)
{
    void *pFont = nullptr;
    dixLookupResourceByType(&pFont, id, RESTYPE_NONE, serverClient, ACCESS_READ);
    return static_cast<FontPtr>(pFont);
}

int client_auth_generation(ClientPtr) { return 0; }

int GetDefaultPointSize(void) { return 120; }

uint32_t GetTimeInMillisForFonts(void) { return GetTimeInMillis(); }

void *GetServerClient(void) { return serverClient; }

unsigned long GetServerGeneration(void) { return serverGeneration; }

int ValidAtomForFonts(Atom atom) { return ValidAtom(atom); }

Atom MakeAtomForFonts(const char *string, unsigned len, int makeit)
{
    return MakeAtom(string, len, makeit);
}

const xfont2_client_funcs_rec kFontClientFuncs = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = client_auth_generation,
    .client_signal = ClientSignal,
    .delete_font_client_id = DeleteFontClientID,
    .verrorf = VErrorF,
    .find_old_font = find_old_font,
    .get_client_resolutions = GetClientResolutions,
    .get_default_point_size = GetDefaultPointSize,
    .get_new_font_client_id = GetNewFontClientID,
    .get_time_in_millis = GetTimeInMillisForFonts,
    .init_fs_handlers = init_fs_handlers,
    .register_fpe_funcs = RegisterFPEFunctions,
    .remove_fs_handlers = remove_fs_handlers,
    .get_server_client = GetServerClient,
    .set_font_authorizations = set_font_authorizations,
    .store_font_client_font = StoreFontClientFont,
    .make_atom = MakeAtomForFonts,
    .valid_atom = ValidAtomForFonts,
    .name_for_atom = NameForAtom,
    .get_server_generation = GetServerGeneration,
    .add_fs_fd = add_fs_fd,
    .remove_fs_fd = remove_fs_fd,
    .adjust_fs_wait_for_delay = adjust_fs_wait_for_delay,
};

}  // namespace

int RegisterFPEFunctions(const xfont2_fpe_funcs_rec *funcs)
{
    auto *grown = static_cast<xfont2_fpe_funcs_rec *>(
        realloc(fpe_functions, sizeof(xfont2_fpe_funcs_rec) * (size_t)(num_fpe_types + 1)));
    if (!grown)
        return -1;
    fpe_functions = grown;
    fpe_functions[num_fpe_types] = *funcs;
    return num_fpe_types++;
}

int FontToXError(int err)
{
    switch (err) {
    case Successful:
        return Success;
    case AllocError:
        return BadAlloc;
    case BadFontName:
        return BadName;
    case BadFontPath:
    case BadCharRange:
    case BadFontFormat:
        return BadValue;
    default:
        return err;
    }
}

const xfont2_fpe_funcs_rec &FontTypeOf(FontPathElementPtr fpe) { return TypeOf(fpe); }

FontPathElementPtr *CopyFontPath(int *count)
{
    auto *list = static_cast<FontPathElementPtr *>(
        malloc(sizeof(FontPathElementPtr) * (size_t)(num_fpes ? num_fpes : 1)));
    if (!list)
        return nullptr;
    for (int i = 0; i < num_fpes; i++) {
        list[i] = font_path_elements[i];
        UseFPE(list[i]);
    }
    *count = num_fpes;
    return list;
}

void ReleaseFontPathCopy(FontPathElementPtr *list, int count) { FreeFontPath(list, count, false); }

FontResolutionPtr GetClientResolutions(int *num)
{
    static FontResolutionRec res;
    ScreenPtr pScreen = screenInfo.numScreens > 0 ? screenInfo.screens[0] : nullptr;
    auto dpi = [](int pixels, int mm) {
        return mm > 0 && (int)(pixels * 25.4 / mm) >= 88 ? 100 : 75;
    };
    res.x_resolution = (unsigned short)(pScreen ? dpi(pScreen->width, pScreen->mmWidth) : 75);
    res.y_resolution = (unsigned short)(pScreen ? dpi(pScreen->height, pScreen->mmHeight) : 75);
    res.point_size = 120;
    *num = 1;
    return &res;
}

// ---- generations ------------------------------------------------------------------------

void InitGlyphCaching(void) { xfont2_init_glyph_caching(); }

// The font library resets its private index itself when InitFonts starts
// it; there is nothing to do before.
void ResetFontPrivateIndex(void) {}

void InitFonts(void)
{
    patternCache = xfont2_make_font_pattern_cache();
    xfont2_init(&kFontClientFuncs);
}

void FreeFonts(void)
{
    if (patternCache) {
        xfont2_free_font_pattern_cache(patternCache);
        patternCache = nullptr;
    }
    FreeFontPath(font_path_elements, num_fpes, true);
    font_path_elements = nullptr;
    num_fpes = 0;
    free(fpe_functions);
    fpe_functions = nullptr;
    num_fpe_types = 0;
    free(slept_fpes);
    slept_fpes = nullptr;
    num_slept_fpes = size_slept_fpes = 0;
    free(font_path_string);
    font_path_string = nullptr;
    font_path_string_size = 0;
}

void DeleteClientFontStuff(ClientPtr client)
{
    for (int i = 0; i < num_fpes; i++) {
        FontPathElementPtr fpe = font_path_elements[i];
        if (TypeOf(fpe).client_died)
            TypeOf(fpe).client_died(client, fpe);
    }
}

// ---- the path -------------------------------------------------------------------------------

int SetDefaultFontPath(const char *path)
{
    // "built-ins" counts only as a whole element.
    static const char kBuiltins[] = "built-ins";
    const size_t blen = sizeof(kBuiltins) - 1;
    bool found = false;
    for (const char *p = path; (p = strstr(p, kBuiltins)); p++) {
        bool starts = p == path || p[-1] == ',';
        bool ends = p[blen] == ',' || p[blen] == '\0';
        if (starts && ends) {
            found = true;
            break;
        }
    }
    char *text = found ? strdup(path) : Xprintf("%s%sbuilt-ins", path, *path ? "," : "");
    if (!text)
        return BadAlloc;

    // Length-prefixed names; an element longer than a length byte can say
    // is dropped with a message, the others are kept.
    size_t len = strlen(text);
    auto *names = static_cast<unsigned char *>(malloc(len + 2));
    if (!names) {
        free(text);
        return BadAlloc;
    }
    int count = 0;
    unsigned char *out = names;
    for (char *start = text;;) {
        char *end = strchr(start, ',');
        size_t n = end ? (size_t)(end - start) : strlen(start);
        if (n > 255) {
            ErrorF("[dix] Removing overlong element from the valid list of fontpaths\n");
        } else {
            *out++ = (unsigned char)n;
            memcpy(out, start, n);
            out += n;
            count++;
        }
        if (!end)
            break;
        start = end + 1;
    }
    int bad;
    int err = SetFontPathElements(count, names, &bad, true);
    free(names);
    free(text);
    return err;
}

int SetFontPath(ClientPtr client, int npaths, unsigned char *paths)
{
    int err = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_MANAGE);
    if (err != Success)
        return err;
    if (npaths == 0) {
        if (SetDefaultFontPath(defaultFontPath) != Success)
            return BadValue;
        return Success;
    }
    int bad = 0;
    err = SetFontPathElements(npaths, paths, &bad, false);
    client->errorValue = (XID)bad;
    return err;
}

int GetFontPath(ClientPtr client, int *count, int *length, unsigned char **result)
{
    int err = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_GET_ATTR);
    if (err != Success)
        return err;
    size_t len = 0;
    for (int i = 0; i < num_fpes; i++)
        len += (size_t)font_path_elements[i]->name_length + 1;
    if (len > font_path_string_size) {
        auto *grown = static_cast<unsigned char *>(realloc(font_path_string, len));
        if (!grown) {
            free(font_path_string);
            font_path_string = nullptr;
            font_path_string_size = 0;
            return BadAlloc;
        }
        font_path_string = grown;
        font_path_string_size = len;
    }
    unsigned char *c = font_path_string;
    *length = 0;
    for (int i = 0; i < num_fpes; i++) {
        FontPathElementPtr fpe = font_path_elements[i];
        *c++ = (unsigned char)fpe->name_length;
        *length += fpe->name_length;
        memcpy(c, fpe->name, (size_t)fpe->name_length);
        c += fpe->name_length;
    }
    *count = num_fpes;
    *result = font_path_string;
    return Success;
}

// ---- fonts --------------------------------------------------------------------------------

int OpenFont(ClientPtr client, XID fid, Mask flags, unsigned lenfname, const char *pfontname)
{
    if (lenfname == 0 || lenfname > kMaxFontNameLength)
        return BadName;
    if (RequestedFontScale(pfontname, lenfname) > kMaxFontScale)
        return BadName;
    FontPtr cached = nullptr;
    if (patternCache) {
        cached = xfont2_find_cached_font_pattern(patternCache, pfontname, (int)lenfname);
        if (cached && cached->info.cachable) {
            // AddResource gives the reference back through CloseFont when
            // it fails.
            cached->refcnt++;
            if (!AddResource(fid, RESTYPE_FONT, cached))
                return BadAlloc;
            return Success;
        }
    }
    auto *c = static_cast<OFclosure *>(calloc(1, sizeof(OFclosure)));
    if (!c)
        return BadAlloc;
    c->fontname = static_cast<char *>(malloc(lenfname));
    c->origFontName = static_cast<char *>(malloc(lenfname));
    c->fpe_list = static_cast<FontPathElementPtr *>(
        malloc(sizeof(FontPathElementPtr) * (size_t)(num_fpes ? num_fpes : 1)));
    if (!c->fontname || !c->origFontName || !c->fpe_list) {
        free(c->fontname);
        free(c->origFontName);
        free(c->fpe_list);
        free(c);
        return BadAlloc;
    }
    memcpy(c->fontname, pfontname, lenfname);
    memcpy(c->origFontName, pfontname, lenfname);
    c->fnamelen = c->origFontNameLen = (int)lenfname;
    // The open keeps its own referenced copy of the path: a path change
    // while it sleeps does not affect it.
    for (int i = 0; i < num_fpes; i++) {
        c->fpe_list[i] = font_path_elements[i];
        UseFPE(c->fpe_list[i]);
    }
    c->client = client;
    c->fontid = fid;
    c->current_fpe = 0;
    c->num_fpes = (short)num_fpes;
    c->flags = flags;
    c->non_cachable_font = cached;
    doOpenFont(client, c);
    return Success;
}

int CloseFont(void *value, XID)
{
    auto pfont = static_cast<FontPtr>(value);
    if (!pfont)
        return Success;
    if (--pfont->refcnt != 0)
        return Success;
    if (patternCache)
        xfont2_remove_cached_font_pattern(patternCache, pfont);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScr = screenInfo.screens[i];
        if (pScr->UnrealizeFont)
            pScr->UnrealizeFont(pScr, pfont);
    }
    if (pfont == defaultFont)
        defaultFont = nullptr;
    FontPathElementPtr fpe = pfont->fpe;
    TypeOf(fpe).close_font(fpe, pfont);
    FreeFPE(fpe);
    return Success;
}

Bool SetDefaultFont(const char *defaultfontname)
{
    XID fid = FakeClientID(0);
    int err = OpenFont(serverClient, fid, FONT_OPEN_FLAGS_ALL, (unsigned)strlen(defaultfontname),
                       defaultfontname);
    if (err != Success)
        return FALSE;
    void *pf = nullptr;
    err = dixLookupResourceByType(&pf, fid, RESTYPE_FONT, serverClient, ACCESS_READ);
    if (err != Success)
        return FALSE;
    defaultFont = static_cast<FontPtr>(pf);
    return TRUE;
}

void QueryFont(FontPtr pFont, xQueryFontReply *pReply, int nProtoCCIStructs)
{
    const FontInfoRec &info = pFont->info;
    pReply->minBounds = info.ink_minbounds;
    pReply->maxBounds = info.ink_maxbounds;
    pReply->minCharOrByte2 = info.firstCol;
    pReply->defaultChar = info.defaultCh;
    pReply->maxCharOrByte2 = info.lastCol;
    pReply->drawDirection = (CARD8)info.drawDirection;
    pReply->allCharsExist = info.allExist;
    pReply->minByte1 = (CARD8)info.firstRow;
    pReply->maxByte1 = (CARD8)info.lastRow;
    pReply->fontAscent = info.fontAscent;
    pReply->fontDescent = info.fontDescent;
    pReply->nFontProps = (CARD16)info.nprops;
    pReply->nCharInfos = (CARD32)nProtoCCIStructs;

    auto *pxfp = reinterpret_cast<xFontProp *>(pReply + 1);
    for (int i = 0; i < info.nprops; i++, pxfp++) {
        pxfp->name = (CARD32)info.props[i].name;
        pxfp->value = (CARD32)info.props[i].value;
    }

    auto *prCI = reinterpret_cast<xCharInfo *>(pxfp);
    int ncols = info.lastCol - info.firstCol + 1;
    std::vector<unsigned char> chars((size_t)ncols * 2);
    std::vector<xCharInfo *> charInfos((size_t)ncols);
    int ninfos = 0;
    for (int r = info.firstRow; ninfos < nProtoCCIStructs && r <= info.lastRow; r++) {
        size_t i = 0;
        for (int col = info.firstCol; col <= info.lastCol; col++) {
            chars[i++] = (unsigned char)r;
            chars[i++] = (unsigned char)col;
        }
        unsigned long count = 0;
        pFont->get_metrics(pFont, (unsigned long)ncols, chars.data(), TwoD16Bit, &count,
                           charInfos.data());
        for (unsigned long k = 0; k < count && ninfos < nProtoCCIStructs; k++, ninfos++)
            *prCI++ = *charInfos[k];
    }
}

int dixGetGlyphs(FontPtr font, unsigned long count, unsigned char *chars, FontEncoding fontEncoding,
                 unsigned long *glyphcount, CharInfoPtr *glyphs)
{
    return font->get_glyphs(font, count, chars, fontEncoding, glyphcount, glyphs);
}

// ---- requests -------------------------------------------------------------------------------

int ProcOpenFont(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xOpenFontReq>(client);
    if (!stuff || !RequestFixedSize<xOpenFontReq>(client, stuff->nbytes))
        return BadLength;
    client->errorValue = stuff->fid;
    if (!LegalNewID(stuff->fid, client))
        return BadIDChoice;
    return OpenFont(client, stuff->fid, 0, stuff->nbytes, reinterpret_cast<char *>(stuff + 1));
}

int ProcCloseFont(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    void *pFont = nullptr;
    int rc = dixLookupResourceByType(&pFont, stuff->id, RESTYPE_FONT, client, ACCESS_DESTROY);
    if (rc != Success) {
        client->errorValue = stuff->id;
        return rc;
    }
    FreeResource(stuff->id, RESTYPE_NONE);
    return Success;
}

int ProcQueryFont(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    FontPtr pFont = nullptr;
    int rc = dixLookupFontable(&pFont, stuff->id, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!pFont)
        return BadFont;

    const FontInfoRec &info = pFont->info;
    const xCharInfo &pmin = info.ink_minbounds, &pmax = info.ink_maxbounds;
    int n = 0;
    if (pmax.rightSideBearing != pmin.rightSideBearing ||
        pmax.leftSideBearing != pmin.leftSideBearing || pmax.descent != pmin.descent ||
        pmax.ascent != pmin.ascent || pmax.characterWidth != pmin.characterWidth)
        n = (info.lastRow - info.firstRow + 1) * (info.lastCol - info.firstCol + 1);

    size_t rlength = sizeof(xQueryFontReply) + (size_t)info.nprops * sizeof(xFontProp) +
                     (size_t)n * sizeof(xCharInfo);
    auto *reply = static_cast<xQueryFontReply *>(calloc(1, rlength));
    if (!reply)
        return BadAlloc;
    reply->type = X_Reply;
    reply->length = (CARD32)bytes_to_int32(rlength - sizeof(xGenericReply));
    reply->sequenceNumber = (CARD16)client->sequence;
    QueryFont(pFont, reply, n);
    WriteReplyToClient(client, (int)rlength, reply);
    free(reply);
    return Success;
}

int ProcQueryTextExtents(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xQueryTextExtentsReq>(client);
    if (!stuff)
        return BadLength;
    FontPtr pFont = nullptr;
    int rc = dixLookupFontable(&pFont, stuff->fid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!pFont)
        return BadFont;
    unsigned long length = (client->req_len - bytes_to_int32(sizeof(xQueryTextExtentsReq))) << 1;
    if (stuff->oddLength) {
        if (length == 0)
            return BadLength;
        length--;
    }
    ExtentInfoRec info;
    if (!xfont2_query_text_extents(pFont, length, reinterpret_cast<unsigned char *>(stuff + 1),
                                   &info))
        return BadAlloc;
    xQueryTextExtentsReply reply = {};
    reply.type = X_Reply;
    reply.drawDirection = (CARD8)info.drawDirection;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.fontAscent = (INT16)info.fontAscent;
    reply.fontDescent = (INT16)info.fontDescent;
    reply.overallAscent = (INT16)info.overallAscent;
    reply.overallDescent = (INT16)info.overallDescent;
    reply.overallWidth = info.overallWidth;
    reply.overallLeft = info.overallLeft;
    reply.overallRight = info.overallRight;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcSetFontPath(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetFontPathReq>(client);
    if (!stuff)
        return BadLength;
    // Every name needs its length byte and its bytes; less than 4 bytes
    // (the padding) may be left over.
    std::span<uint8_t> data = RequestData<xSetFontPathReq>(client);
    size_t left = data.size();
    const uint8_t *p = data.data();
    for (unsigned n = stuff->nFonts; n > 0; n--) {
        if (left == 0 || (size_t)*p + 1 > left)
            return BadLength;
        left -= (size_t)*p + 1;
        p += *p + 1;
    }
    if (left >= 4)
        return BadLength;
    return SetFontPath(client, stuff->nFonts, data.data());
}

int ProcGetFontPath(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    int count = 0, length = 0;
    unsigned char *bufferStart = nullptr;
    int rc = GetFontPath(client, &count, &length, &bufferStart);
    if (rc != Success)
        return rc;
    xGetFontPathReply reply = {};
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)bytes_to_int32((size_t)length + (size_t)count);
    reply.nPaths = (CARD16)count;
    WriteReplyToClient(client, sizeof(xGetFontPathReply), &reply);
    if (length || count)
        WriteToClient(client, length + count, bufferStart);
    return Success;
}
