#ifndef VANTREL2_PLATFORM_STATEDIRECTORY_H
#define VANTREL2_PLATFORM_STATEDIRECTORY_H

#include <string>

namespace platform {

// Where the machine-wide state of this user lives (the registry store, the files the lower
// layers name with Windows paths): VANTREL2_STATE_DIR, else $XDG_STATE_HOME/vantrel2, else
// ~/.local/state/vantrel2. Whoever writes there first creates it; readers never do.
std::string StateDirectory();

// Replaces the state directory for this process (and the children it forks); an empty path
// goes back to the environment. Tests give every case a directory of its own.
void SetStateDirectory(const std::string& path);

// The prefix of every machine-wide named object (shared memory, named mutexes):
// VANTREL2_OBJECT_PREFIX, else empty. Parallel test processes use distinct prefixes.
std::string ObjectNamePrefix();

// Replaces the prefix for this process; ResetObjectNamePrefix goes back to the environment.
void SetObjectNamePrefix(const std::string& prefix);
void ResetObjectNamePrefix();

// mkdir -p; true when the directory exists afterwards.
bool MakeDirectories(const std::string& path);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_STATEDIRECTORY_H
