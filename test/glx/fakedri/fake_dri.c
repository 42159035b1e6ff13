/* Stand-in DRI drivers for the driver-loading tests: each variant exports
 * its interface list in one way (or not at all), with the versions the
 * variant names. No entry point is ever called. */
#include <stddef.h>

struct ext {
    const char *name;
    int version;
};

static const struct ext __attribute__((unused)) core = {"DRI_Core", FAKE_CORE_VERSION};
static const struct ext __attribute__((unused)) swrast = {"DRI_SWRast", FAKE_SWRAST_VERSION};
static const struct ext __attribute__((unused)) other = {"DRI_Other", 9};

#if defined(FAKE_ARRAY_ONLY)
/* Only the array symbol. */
const struct ext *__driDriverExtensions[] = {&other, &core, &swrast, NULL};
#elif defined(FAKE_GETTER_NULL)
/* A getter that gives nothing, with the array as fallback. */
const struct ext *__driDriverExtensions[] = {&core, &swrast, NULL};
const struct ext **FAKE_GETTER(void) { return NULL; }
#elif defined(FAKE_GETTER)
static const struct ext __attribute__((unused)) *list[] = {&core, &other, &swrast, NULL};
const struct ext **FAKE_GETTER(void) { return list; }
#else
/* Exports no interface list at all. */
int fake_dri_nothing = 1;
#endif
