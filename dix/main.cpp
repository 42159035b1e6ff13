// Server start-up and the per-generation life of the server.
#include "dix.h"

int dix_main(int, char *[], char *[]) { return 0; }
