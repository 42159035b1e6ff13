// DIX core interface shared across layers: start-up, dispatch state, clients.
#pragma once

#include "misc.h"

int dix_main(int argc, char *argv[], char *envp[]);
