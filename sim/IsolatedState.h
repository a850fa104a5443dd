#ifndef VANTREL2_SIM_ISOLATEDSTATE_H
#define VANTREL2_SIM_ISOLATEDSTATE_H

#include <string>

namespace sim {

// Gives the process a state directory and a named-object prefix of its own for its lifetime
// (a fresh temporary directory, a prefix made from the process id and a counter), so test
// processes that run side by side never share a registry or a named object. Restores the
// previous settings and removes the directory at the end. Both are also put in the environment
// (VANTREL2_STATE_DIR, VANTREL2_OBJECT_PREFIX), so forked children and programs the test starts
// share them. Make it before any thread starts.
class IsolatedState {
  public:
    IsolatedState();
    ~IsolatedState();
    IsolatedState(const IsolatedState&) = delete;
    IsolatedState& operator=(const IsolatedState&) = delete;

    const std::string& Directory() const { return m_directory; }
    const std::string& Prefix() const { return m_prefix; }

  private:
    std::string m_directory;
    std::string m_prefix;
    // What the environment held before ("\0" for unset).
    std::string m_savedStateDir;
    std::string m_savedPrefix;
};

}  // namespace sim

#endif  // VANTREL2_SIM_ISOLATEDSTATE_H
