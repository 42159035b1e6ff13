// Command-line internals shared with the command-line tests.
#pragma once

// The vetting CheckUserParameters applies when the server runs set-user-id
// root: ends the server on an unsafe argument and removes unsafe entries
// from envp in place.
void VetSetuidParameters(int argc, char **argv, char **envp);
