// SHA-1 digests over libgcrypt, for the layers that name things by their
// contents (glyphs, cached compiled keymaps).
#pragma once

#include <cstddef>

// A new digest context, or null when none can be had.
void *x_sha1_init(void);
// Adds size bytes of data to the context; always 1.
int x_sha1_update(void *ctx, const void *data, int size);
// Writes the 20-byte digest into result and frees the context; always 1.
int x_sha1_final(void *ctx, unsigned char result[20]);
