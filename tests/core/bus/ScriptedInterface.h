/*
 * Stands in for an IEEE-1394 interface so that the code above it can be run against chosen result
 * codes. A test queues codes with Answer, lets the code under test use the object, then reads
 * Calls. The register, configuration, PHY and bus speed overrides go through Log, which records
 * the call and takes the slot's next code; some of them then fill outputs depending on that code.
 * The mutex covers only the queues and the call log, so the valid flag, read value and PHY values
 * must be set before other threads use the object.
 */
#ifndef VANTREL2_TESTS_CORE_BUS_SCRIPTEDINTERFACE_H
#define VANTREL2_TESTS_CORE_BUS_SCRIPTEDINTERFACE_H

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus/IEEE1394Interface.h"

// An interface object whose register, configuration and PHY slots answer scripted codes and
// log their calls, for the mapping of every code to the Error an access gives. It reports the
// interface type it is told and never reaches a device.
class ScriptedInterface : public Vantrel2::IEEE1394Interface {
  public:
    // One record serves all slots, and fields a slot does not use keep their defaults. The
    // overrides fill it by position, so reordering the fields would silently change what is
    // logged.
    struct Call {
        std::string slot;
        uint32_t address = 0;
        uint16_t addressHigh = 0;
        uint32_t count = 0;
        uint32_t value = 0;
        bool broadcast = false;
        // Holds the caller's address for comparison only; the buffer may be gone by the time a
        // test reads the log.
        const void* buffer = nullptr;
        bool unitVersionsGiven = false;
    };

    // The base is built before the members, so m_noRecord is just an address at that point and its
    // value must not be read there.
    explicit ScriptedInterface(Vantrel2::InterfaceType type = Vantrel2::InterfaceIeee1394)
        : IEEE1394Interface(&m_noRecord), m_type(type) {}

    // The next answers of a slot, oldest first; 0 once they are used up.
    void Answer(const std::string& slot, std::vector<HALError> codes) {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // Replaces what is left of an earlier script for this slot instead of adding to it.
        m_answers[slot].assign(codes.begin(), codes.end());
    }
    void SetValid(bool valid) { m_valid = valid; }
    // The value a quadlet or PHY read delivers (PHY: per port and register).
    void SetReadValue(uint32_t value) { m_readValue = value; }
    void SetPhy(uint32_t port, uint32_t reg, uint32_t value) { m_phy[{port, reg}] = value; }
    // Returns a copy made under the lock, so a test can walk it while other threads still log
    // calls.
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // Queued answers stay in place; just the log is emptied.
        m_calls.clear();
    }

    bool HasValidHandle() override { return m_valid; }
    Vantrel2::InterfaceType GetInterfaceType() override { return m_type; }
    HALError ReadRegister(uint32_t address, uint16_t high, uint32_t* value) override {
        const HALError code = Log({"ReadRegister", address, high, 1});
        // A failing code leaves the caller's value untouched.
        if (code == HalOk) {
            *value = m_readValue;
        }
        return code;
    }
    HALError WriteRegister(uint32_t address, uint16_t high, uint32_t value,
                           bool broadcast) override {
        Call call{"WriteRegister", address, high, 1, value};
        call.broadcast = broadcast;
        return Log(call);
    }
    HALError ReadRegisterBlock(uint32_t address, uint16_t high, uint32_t* values,
                               uint32_t count) override {
        Call call{"ReadRegisterBlock", address, high, count};
        // The block's address is logged but its contents are not filled, even on success.
        call.buffer = values;
        return Log(call);
    }
    HALError WriteRegisterBlock(uint32_t address, uint16_t high, const uint32_t* values,
                                uint32_t count) override {
        Call call{"WriteRegisterBlock", address, high, count};
        call.buffer = values;
        return Log(call);
    }
    HALError GetConfigInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t* unitSwVersion,
                           uint32_t* unitSubSwVersion, char*, char*, uint32_t* vendorNameSize,
                           uint32_t* modelNameSize) override {
        Call call{"GetConfigInfo"};
        call.unitVersionsGiven = unitSwVersion != nullptr && unitSubSwVersion != nullptr;
        const HALError code = Log(call);
        // The sizes are written for this code alone. Scripted with a single HalArrayTooSmall, the
        // first call reports 40 and 60, and a retry gets HalOk with no output written.
        if (code == HalArrayTooSmall) {
            *vendorNameSize = 40;
            *modelNameSize = 60;
        }
        return code;
    }
    HALError ReadPhyRegister(uint32_t page, uint32_t port, uint32_t reg, uint32_t* value) override {
        // The log reuses general fields here: address holds the register, addressHigh the page and
        // count the port.
        const HALError code = Log({"ReadPhyRegister", reg, static_cast<uint16_t>(page), port});
        if (code == HalOk) {
            // The page is not part of the key, so a value set for a port and register answers on
            // every page; a pair never set reads as 0.
            const auto found = m_phy.find({port, reg});
            *value = found == m_phy.end() ? 0 : found->second;
        }
        return code;
    }
    HALError GetMaxBusSpeed(uint32_t* speed) override {
        const HALError code = Log({"GetMaxBusSpeed"});
        if (code == HalOk) {
            *speed = 3;
        }
        return code;
    }
    HALError SetAsyncBusSpeed(uint32_t speed) override {
        return Log({"SetAsyncBusSpeed", 0, 0, 0, speed});
    }

  private:
    // Recording the call and taking its code happen under one lock, so the order of the log
    // matches the order in which codes were handed out.
    HALError Log(const Call& call) {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_calls.push_back(call);
        // The slot text must match the name given to Answer exactly. Under any other name the
        // lookup creates an empty queue and the call succeeds.
        std::deque<HALError>& queue = m_answers[call.slot];
        if (queue.empty()) {
            return HalOk;
        }
        const HALError code = queue.front();
        queue.pop_front();
        return code;
    }

    int m_noRecord = 0;
    const Vantrel2::InterfaceType m_type;
    bool m_valid = true;
    uint32_t m_readValue = 0;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_phy;
    mutable std::mutex m_logMutex;
    std::map<std::string, std::deque<HALError>> m_answers;
    std::vector<Call> m_calls;
};

#endif  // VANTREL2_TESTS_CORE_BUS_SCRIPTEDINTERFACE_H
