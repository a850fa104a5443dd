#ifndef VANTREL2_SRC_SHARED_PROCESSORIDLESTATE_H
#define VANTREL2_SRC_SHARED_PROCESSORIDLESTATE_H

#include <cstdint>

// The processor idle-state guard: whether the active power scheme allows deep idle states
// (0 unknown, 1 allowed, 2 disabled), and the change between allowed (mode 1) and disabled
// (mode 2), for the three families of power interfaces, chosen by the system's version.

uint32_t GetProcessorIdleState();
// True when the change was verified; modes other than 1 and 2 change nothing and answer false.
bool SetProcessorIdleState(uint32_t mode);

uint32_t GetIdleStateXP();
uint32_t GetIdleStateVista();
uint32_t GetIdleStateWin7();
bool SetIdleStateXP(uint32_t mode);
bool SetIdleStateVista(uint32_t mode);
bool SetIdleStateWin7(uint32_t mode);

// True only when every run-time power function is offered.
bool LoadPowerSettingFunctions();

#endif  // VANTREL2_SRC_SHARED_PROCESSORIDLESTATE_H
