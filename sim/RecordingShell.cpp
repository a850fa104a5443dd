/*
 * Stores each shell request in arrival order and returns the scripted answer without starting a
 * process. One mutex guards both the calls and the answers, so a test can script or inspect while
 * other threads issue requests.
 */
#include "sim/RecordingShell.h"

namespace sim {

intptr_t RecordingShell::Execute(const std::string& verb, const std::string& file,
                                 const std::string& parameters, const std::string& directory,
                                 int show) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{verb, file, parameters, directory, show, {}, 0});
    return m_answer;
}

// The call is recorded whatever the outcome, with verb, parameters and directory left empty. The
// exit code is written only when the scripted result is 0; otherwise the caller's variable keeps
// its value.
uint32_t RecordingShell::RunProgram(const std::string& program,
                                    const std::vector<std::string>& arguments, int show,
                                    uint32_t timeoutMs, uint32_t* exitCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Call call;
    call.file = program;
    call.show = show;
    call.arguments = arguments;
    call.timeoutMs = timeoutMs;
    m_calls.push_back(call);
    if (m_programResult == 0 && exitCode != nullptr) {
        *exitCode = m_exitCode;
    }
    return m_programResult;
}

void RecordingShell::SetProgramOutcome(uint32_t result, uint32_t exitCode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_programResult = result;
    m_exitCode = exitCode;
}

void RecordingShell::SetAnswer(intptr_t answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

// Returns a copy, so later requests do not change what the test is looking at.
std::vector<RecordingShell::Call> RecordingShell::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

}  // namespace sim
