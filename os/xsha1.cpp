// SHA-1 digests through libgcrypt; the library is initialised on first use.
#include <cstring>

#include <gcrypt.h>

#include "xsha1.h"

void *x_sha1_init(void)
{
    static bool initialized = false;
    if (!initialized) {
        if (!gcry_check_version(nullptr))
            return nullptr;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        initialized = true;
    }
    gcry_md_hd_t h;
    if (gcry_md_open(&h, GCRY_MD_SHA1, 0) != 0)
        return nullptr;
    return h;
}

int x_sha1_update(void *ctx, const void *data, int size)
{
    gcry_md_write(static_cast<gcry_md_hd_t>(ctx), data, size_t(size));
    return 1;
}

int x_sha1_final(void *ctx, unsigned char result[20])
{
    auto h = static_cast<gcry_md_hd_t>(ctx);
    memcpy(result, gcry_md_read(h, GCRY_MD_SHA1), 20);
    gcry_md_close(h);
    return 1;
}
