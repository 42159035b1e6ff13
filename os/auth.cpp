// Authorization: the authorization file chosen with -auth.
#include "os.h"

// The -auth file name, or none; read when clients are first checked.
const char *authorization_file = nullptr;

void InitAuthorization(const char *filename) { authorization_file = filename; }
