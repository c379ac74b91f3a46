// A stand-in for macOS's POSIX_SPAWN_CLOEXEC_DEFAULT, laid over the system's <spawn.h>, so that
// ChildProcess's macOS code builds and runs on Linux. Test use only; written here from the
// documented interface.
//
// With the flag set, the child gets only the descriptors that the file actions name (as the
// target of a dup2 or an open, or by a close); every other one is closed, the standard three
// included. The file-action and attribute types and calls below are this stand-in's own, under
// the system's names, so that it sees which descriptors the actions name; each forwards to the
// system's call.
#pragma once

#include_next <spawn.h>
#include <sys/types.h>

enum : short { POSIX_SPAWN_CLOEXEC_DEFAULT = 0x4000 };

struct TamrixStandinSpawnActionList;

struct TamrixStandinSpawnFileActions {
  TamrixStandinSpawnActionList* list;
};

struct TamrixStandinSpawnAttributes {
  posix_spawnattr_t system;
  short flags;
};

int tamrix_standin_spawn_file_actions_init(TamrixStandinSpawnFileActions* actions);
int tamrix_standin_spawn_file_actions_destroy(TamrixStandinSpawnFileActions* actions);
int tamrix_standin_spawn_file_actions_adddup2(TamrixStandinSpawnFileActions* actions, int fd,
                                              int new_fd);
int tamrix_standin_spawn_file_actions_addopen(TamrixStandinSpawnFileActions* actions, int fd,
                                              const char* path, int flags, mode_t mode);
int tamrix_standin_spawn_file_actions_addclose(TamrixStandinSpawnFileActions* actions, int fd);

int tamrix_standin_spawnattr_init(TamrixStandinSpawnAttributes* attributes);
int tamrix_standin_spawnattr_destroy(TamrixStandinSpawnAttributes* attributes);
int tamrix_standin_spawnattr_setflags(TamrixStandinSpawnAttributes* attributes, short flags);
int tamrix_standin_spawnattr_getflags(const TamrixStandinSpawnAttributes* attributes, short* flags);
int tamrix_standin_spawnattr_setsigmask(TamrixStandinSpawnAttributes* attributes,
                                        const sigset_t* mask);
int tamrix_standin_spawnattr_setsigdefault(TamrixStandinSpawnAttributes* attributes,
                                           const sigset_t* signals);

int tamrix_standin_spawn(pid_t* pid, const char* path, const TamrixStandinSpawnFileActions* actions,
                         const TamrixStandinSpawnAttributes* attributes, char* const argv[],
                         char* const envp[]);
int tamrix_standin_spawnp(pid_t* pid, const char* file,
                          const TamrixStandinSpawnFileActions* actions,
                          const TamrixStandinSpawnAttributes* attributes, char* const argv[],
                          char* const envp[]);

// The stand-in's own file, which calls the system's functions, leaves the names alone.
#ifndef TAMRIX_STANDIN_SPAWN_IMPLEMENTATION
#define posix_spawn_file_actions_t TamrixStandinSpawnFileActions
#define posix_spawnattr_t TamrixStandinSpawnAttributes
#define posix_spawn_file_actions_init tamrix_standin_spawn_file_actions_init
#define posix_spawn_file_actions_destroy tamrix_standin_spawn_file_actions_destroy
#define posix_spawn_file_actions_adddup2 tamrix_standin_spawn_file_actions_adddup2
#define posix_spawn_file_actions_addopen tamrix_standin_spawn_file_actions_addopen
#define posix_spawn_file_actions_addclose tamrix_standin_spawn_file_actions_addclose
#define posix_spawnattr_init tamrix_standin_spawnattr_init
#define posix_spawnattr_destroy tamrix_standin_spawnattr_destroy
#define posix_spawnattr_setflags tamrix_standin_spawnattr_setflags
#define posix_spawnattr_getflags tamrix_standin_spawnattr_getflags
#define posix_spawnattr_setsigmask tamrix_standin_spawnattr_setsigmask
#define posix_spawnattr_setsigdefault tamrix_standin_spawnattr_setsigdefault
#define posix_spawn tamrix_standin_spawn
#define posix_spawnp tamrix_standin_spawnp
#endif
