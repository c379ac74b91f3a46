// Stand-in for the system's fixed limits: the one the project uses, with macOS's value.
#pragma once

// The most descriptors setrlimit lets a process's soft RLIMIT_NOFILE reach.
#define OPEN_MAX 10240
