#ifndef VANTREL2_PLATFORM_SHELL_H
#define VANTREL2_PLATFORM_SHELL_H

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr int kShowNormal = 1;

// Opening a document, an address or a program the way a desktop does. The answer follows the
// old convention: above 32 is success, 32 or below a failure.
//
// This machine's shell never goes through a command interpreter: without parameters, a program
// (a path to an executable, or a name found on PATH) is started directly and anything else is
// handed to "xdg-open" as one argument; with parameters, the file is started as a program with
// the parameters split at blanks into separate arguments. Children are reaped in the background.
// Tests install a recording double instead.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual intptr_t Execute(const std::string& verb, const std::string& file,
                             const std::string& parameters, const std::string& directory, int show);
};

std::shared_ptr<Shell> CurrentShell();
// Null restores the system shell. Returns the previous one.
std::shared_ptr<Shell> SetShell(std::shared_ptr<Shell> shell);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SHELL_H
