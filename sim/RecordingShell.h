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
        // Programs started with RunProgram: their argument vector and the wait's bound.
        std::vector<std::string> arguments;
        uint32_t timeoutMs = 0;
    };

    intptr_t Execute(const std::string& verb, const std::string& file,
                     const std::string& parameters, const std::string& directory,
                     int show) override;
    uint32_t RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        int show, uint32_t timeoutMs, uint32_t* exitCode) override;

    void SetAnswer(intptr_t answer);
    // What RunProgram answers (0, started and ended) and the exit code it reports.
    void SetProgramOutcome(uint32_t result, uint32_t exitCode);
    std::vector<Call> Calls() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    intptr_t m_answer = 42;
    uint32_t m_programResult = 0;
    uint32_t m_exitCode = 0;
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
