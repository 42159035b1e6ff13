// Process entry point of the Tarn display server.
#include "dix.h"

int main(int argc, char *argv[], char *envp[]) { return dix_main(argc, argv, envp); }
