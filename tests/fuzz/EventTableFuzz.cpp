// The events table reader over arbitrary file contents: whatever it takes must be a row of the
// asked model within the table's bounds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "camera/EventTableReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kCapacity = 128;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The first line's model, so the rows of the input are taken rather than skipped.
    const std::string model = text.substr(0, text.find_first_of("\t\n"));
    std::istringstream in(text);
    std::vector<Vantrel2::EventTableEntry> table(kCapacity);
    const uint32_t count = Vantrel2::EventTableReader::Read(in, model, table.data(), kCapacity);
    if (count > kCapacity) {
        __builtin_trap();
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Vantrel2::EventTableEntry& entry = table[i];
        if (entry.eventName.empty() || entry.eventName.size() > 511 ||
            entry.eventId > 0xFFFFFFFFu || entry.selectorRegister > 0xFFFFFFFFu ||
            entry.selectorValue > 0xFFFFFFFFu || entry.notificationRegister > 0xFFFFFFFFu ||
            entry.enableValue > 0xFFFFFFFFu || entry.disableValue > 0xFFFFFFFFu ||
            entry.eventName.find('\t') != std::string::npos ||
            entry.eventName.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
