#include "sim/RecordingShell.h"

namespace sim {

intptr_t RecordingShell::Execute(const std::string& verb, const std::string& file,
                                 const std::string& parameters, const std::string& directory,
                                 int show) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(Call{verb, file, parameters, directory, show});
    return m_answer;
}

void RecordingShell::SetAnswer(intptr_t answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

std::vector<RecordingShell::Call> RecordingShell::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

}  // namespace sim
