#ifndef VANTREL2_SIM_RECORDINGSHELL_H
#define VANTREL2_SIM_RECORDINGSHELL_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace sim {

// A shell that starts nothing: it records every request and answers what the test scripted
// (42, success, unless told otherwise). A ScopedShell installs one.
class RecordingShell : public platform::Shell {
  public:
    struct Call {
        std::string verb;
        std::string file;
        std::string parameters;
        std::string directory;
        int show = 0;
    };

    intptr_t Execute(const std::string& verb, const std::string& file,
                     const std::string& parameters, const std::string& directory,
                     int show) override;

    void SetAnswer(intptr_t answer);
    std::vector<Call> Calls() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    intptr_t m_answer = 42;
};

// Puts the previous shell back when it goes away.
class ScopedShell {
  public:
    ScopedShell()
        : shell(std::make_shared<RecordingShell>()), m_previous(platform::SetShell(shell)) {}
    ~ScopedShell() { platform::SetShell(m_previous); }
    ScopedShell(const ScopedShell&) = delete;
    ScopedShell& operator=(const ScopedShell&) = delete;

    const std::shared_ptr<RecordingShell> shell;

  private:
    std::shared_ptr<platform::Shell> m_previous;
};

}  // namespace sim

#endif  // VANTREL2_SIM_RECORDINGSHELL_H
