// The spawn stand-in: file actions kept as a list, replayed into the system's at each spawn,
// with closing actions added for POSIX_SPAWN_CLOEXEC_DEFAULT.
#define TAMRIX_STANDIN_SPAWN_IMPLEMENTATION
#include <errno.h>
#include <spawn.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

// Records file actions so that a spawn can both repeat them to the system and learn which child
// descriptors they name. The adding calls append to a heap-held list in call order, and `spawn`
// has `replay` turn that list into a temporary system object, launches the program and destroys
// the object. The list is only read on the way, so one set of actions can serve several spawns.
// Errors come back as return values, as in the posix_spawn family.
struct TamrixStandinSpawnAction {
  enum Kind { kDup2, kOpen, kClose } kind;
  int fd;  // The descriptor the action names in the child.
  // The descriptor that kDup2 copies from; the other kinds leave it at -1.
  int source = -1;
  // An own copy, used by kOpen, so the caller's string need not outlive the adding call.
  std::string path;
  int flags = 0;
  mode_t mode = 0;
};

// Owned by the handle's raw pointer: copying the handle shares the list, and it must be destroyed
// through one copy only.
struct TamrixStandinSpawnActionList {
  std::vector<TamrixStandinSpawnAction> actions;
};

namespace {

// Gives EBADF for a negative target and for a handle whose list is null, as after destroy. A
// failed call leaves the list as it was.
int add(TamrixStandinSpawnFileActions* actions, TamrixStandinSpawnAction action) {
  if (actions == nullptr || actions->list == nullptr || action.fd < 0) return EBADF;
  try {
    actions->list->actions.push_back(std::move(action));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

// The system's file actions for `actions` (which may be null), closing at the end every other
// descriptor when `only_named`. Returns 0 or the errno value; `system` is initialised either way.
int replay(const TamrixStandinSpawnFileActions* actions, bool only_named,
           posix_spawn_file_actions_t* system) {
  if (const int failed = posix_spawn_file_actions_init(system)) return failed;
  // Ordered, so that the highest named descriptor is the last element.
  std::set<int> named;
  if (actions != nullptr && actions->list != nullptr) {
    for (const TamrixStandinSpawnAction& action : actions->list->actions) {
      int failed = 0;
      switch (action.kind) {
        case TamrixStandinSpawnAction::kDup2:
          failed = posix_spawn_file_actions_adddup2(system, action.source, action.fd);
          break;
        case TamrixStandinSpawnAction::kOpen:
          failed = posix_spawn_file_actions_addopen(system, action.fd, action.path.c_str(),
                                                    action.flags, action.mode);
          break;
        case TamrixStandinSpawnAction::kClose:
          failed = posix_spawn_file_actions_addclose(system, action.fd);
          break;
      }
      if (failed != 0) return failed;
      // Only the target counts as named. After a dup2 of 3 onto 1, descriptor 3 is closed in the
      // child unless another action names it.
      named.insert(action.fd);
    }
  }
  if (!only_named) return 0;
  // After the caller's actions, so that they may still read from any descriptor. A close of a
  // descriptor that is not open is no error to glibc's spawn.
  const int highest = named.empty() ? -1 : *named.rbegin();
  // Closes the gaps below the highest named descriptor. With 0, 1 and 5 named, this adds closes
  // for 2, 3 and 4, and the closefrom below starts at 6. With nothing named, `highest` is -1, the
  // loop does not run and closefrom starts at 0.
  for (int fd = 0; fd < highest; ++fd) {
    if (named.count(fd) != 0) continue;
    if (const int failed = posix_spawn_file_actions_addclose(system, fd)) return failed;
  }
  return posix_spawn_file_actions_addclosefrom_np(system, highest + 1);
}

// `search` chooses posix_spawnp's PATH lookup. Null attributes mean no flags, so descriptors then
// follow the system's usual inheritance.
int spawn(bool search, pid_t* pid, const char* program,
          const TamrixStandinSpawnFileActions* actions,
          const TamrixStandinSpawnAttributes* attributes, char* const argv[], char* const envp[]) {
  const bool only_named =
      attributes != nullptr && (attributes->flags & POSIX_SPAWN_CLOEXEC_DEFAULT) != 0;
  posix_spawn_file_actions_t system;
  int failed = replay(actions, only_named, &system);
  if (failed == 0) {
    const posix_spawnattr_t* system_attributes =
        attributes != nullptr ? &attributes->system : nullptr;
    failed = search ? ::posix_spawnp(pid, program, &system, system_attributes, argv, envp)
                    : ::posix_spawn(pid, program, &system, system_attributes, argv, envp);
  }
  // Reached when `replay` stopped halfway too, so the actions already added are freed.
  posix_spawn_file_actions_destroy(&system);
  return failed;
}

}  // namespace

int tamrix_standin_spawn_file_actions_init(TamrixStandinSpawnFileActions* actions) {
  // Without exceptions, a failed allocation leaves the list null, which `add` refuses and destroy
  // accepts.
  actions->list = new (std::nothrow) TamrixStandinSpawnActionList;
  return actions->list != nullptr ? 0 : ENOMEM;
}

int tamrix_standin_spawn_file_actions_destroy(TamrixStandinSpawnFileActions* actions) {
  delete actions->list;
  // Makes a second destroy harmless and a later adding call fail with EBADF.
  actions->list = nullptr;
  return 0;
}

int tamrix_standin_spawn_file_actions_adddup2(TamrixStandinSpawnFileActions* actions, int fd,
                                              int new_fd) {
  // `add` checks only the target, so the source is checked here. The arguments change places in
  // the record: a dup2 of 3 onto 1 is stored with `fd` 1 and `source` 3.
  if (fd < 0) return EBADF;
  return add(actions, {TamrixStandinSpawnAction::kDup2, new_fd, fd, {}, 0, 0});
}

int tamrix_standin_spawn_file_actions_addopen(TamrixStandinSpawnFileActions* actions, int fd,
                                              const char* path, int flags, mode_t mode) {
  // The copy of `path` is made before `add` is entered, so its own handler would not catch a
  // failed allocation here.
  try {
    return add(actions, {TamrixStandinSpawnAction::kOpen, fd, -1, path, flags, mode});
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

int tamrix_standin_spawn_file_actions_addclose(TamrixStandinSpawnFileActions* actions, int fd) {
  return add(actions, {TamrixStandinSpawnAction::kClose, fd, -1, {}, 0, 0});
}

int tamrix_standin_spawnattr_init(TamrixStandinSpawnAttributes* attributes) {
  attributes->flags = 0;
  return posix_spawnattr_init(&attributes->system);
}

int tamrix_standin_spawnattr_destroy(TamrixStandinSpawnAttributes* attributes) {
  return posix_spawnattr_destroy(&attributes->system);
}

// glibc refuses flags it does not know, so it is given the others only.
int tamrix_standin_spawnattr_setflags(TamrixStandinSpawnAttributes* attributes, short flags) {
  const int failed = posix_spawnattr_setflags(
      &attributes->system, static_cast<short>(flags & ~POSIX_SPAWN_CLOEXEC_DEFAULT));
  // Stored whole, and only once the system has accepted the rest, so the two records agree. For
  // 0x4008, glibc gets 0x0008 and this field keeps 0x4008.
  if (failed == 0) attributes->flags = flags;
  return failed;
}

int tamrix_standin_spawnattr_getflags(const TamrixStandinSpawnAttributes* attributes,
                                      short* flags) {
  const int failed = posix_spawnattr_getflags(&attributes->system, flags);
  if (failed == 0) {
    *flags = static_cast<short>(*flags | (attributes->flags & POSIX_SPAWN_CLOEXEC_DEFAULT));
  }
  return failed;
}

// The mask takes effect only if POSIX_SPAWN_SETSIGMASK is among the flags, just as the default
// signals below need POSIX_SPAWN_SETSIGDEF.
int tamrix_standin_spawnattr_setsigmask(TamrixStandinSpawnAttributes* attributes,
                                        const sigset_t* mask) {
  return posix_spawnattr_setsigmask(&attributes->system, mask);
}

int tamrix_standin_spawnattr_setsigdefault(TamrixStandinSpawnAttributes* attributes,
                                           const sigset_t* signals) {
  return posix_spawnattr_setsigdefault(&attributes->system, signals);
}

int tamrix_standin_spawn(pid_t* pid, const char* path, const TamrixStandinSpawnFileActions* actions,
                         const TamrixStandinSpawnAttributes* attributes, char* const argv[],
                         char* const envp[]) {
  return spawn(false, pid, path, actions, attributes, argv, envp);
}

int tamrix_standin_spawnp(pid_t* pid, const char* file,
                          const TamrixStandinSpawnFileActions* actions,
                          const TamrixStandinSpawnAttributes* attributes, char* const argv[],
                          char* const envp[]) {
  return spawn(true, pid, file, actions, attributes, argv, envp);
}
