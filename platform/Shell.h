#ifndef VANTREL2_PLATFORM_SHELL_H
#define VANTREL2_PLATFORM_SHELL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr int kShowNormal = 1;
constexpr int kShowMinNoActive = 7;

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
    // Starts a program with an argument vector (the arguments after the program's own name) and
    // waits up to `timeoutMs` for it to end. The program is never looked up on PATH and never
    // run through a command interpreter: it must be an absolute path. 0 with the exit code in
    // *exitCode; 2 when it cannot be started; 258 when it was still running at the end of the
    // wait (it runs on and is reaped when it ends).
    virtual uint32_t RunProgram(const std::string& program,
                                const std::vector<std::string>& arguments, int show,
                                uint32_t timeoutMs, uint32_t* exitCode);
};

std::shared_ptr<Shell> CurrentShell();
// Null restores the system shell. Returns the previous one.
std::shared_ptr<Shell> SetShell(std::shared_ptr<Shell> shell);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SHELL_H
