// The colour-name database compiled into the server: every name of the X11
// colour database with its 8-bit values, looked up without regard to case.
#include <cstring>
#include <strings.h>

#include "os.h"

namespace {

struct BuiltinColor {
    unsigned char red, green, blue;
    unsigned short name;  // offset into BuiltinColorNames
};

#include "oscolor_table.h"

constexpr int kNumColors = int(sizeof BuiltinColors / sizeof BuiltinColors[0]);

}  // namespace

Bool OsLookupColor(int, const char *name, unsigned int len, unsigned short *pred,
                   unsigned short *pgreen, unsigned short *pblue)
{
    int low = 0, high = kNumColors - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        const BuiltinColor &c = BuiltinColors[mid];
        const char *entry = BuiltinColorNames + c.name;
        int r = strncasecmp(entry, name, len);
        // A table name that only starts with the given name is greater.
        if (r == 0 && strlen(entry) == len) {
            *pred = (unsigned short)(c.red * 257);
            *pgreen = (unsigned short)(c.green * 257);
            *pblue = (unsigned short)(c.blue * 257);
            return TRUE;
        }
        if (r < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return FALSE;
}
