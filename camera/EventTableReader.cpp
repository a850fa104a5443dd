#include "camera/EventTableReader.h"

#include <vector>

namespace Vantrel2 {

namespace {

constexpr size_t kFieldCount = 8;
constexpr uint64_t kMaxValue = 0xFFFFFFFFull;

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An unsigned 32-bit number at the start of `field` (after leading blanks); what follows its
// digits is ignored, so the last field may carry what is left of the line break. A "0x" not
// followed by a hex digit is the number 0 followed by text, as the C library reads it.
bool ParseNumber(const std::string& field, bool hex, uint64_t* out) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') {
        ++i;
    }
    if (hex && i + 2 < field.size() && field[i] == '0' &&
        (field[i + 1] == 'x' || field[i + 1] == 'X') && DigitValue(field[i + 2], true) >= 0) {
        i += 2;
    }
    const unsigned base = hex ? 16 : 10;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < field.size(); ++i, ++digits) {
        const int digit = DigitValue(field[i], hex);
        if (digit < 0) {
            break;
        }
        value = value * base + static_cast<unsigned>(digit);
        if (value > kMaxValue) {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    *out = value;
    return true;
}

// Reads one line into `line`, keeping at most kMaxLineLength + 1 characters so that a line of
// any length costs bounded memory. False at the end of the input.
bool NextLine(std::istream& in, std::string* line, bool* tooLong) {
    line->clear();
    *tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        return false;
    }
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line->size() <= EventTableReader::kMaxLineLength) {
            line->push_back(static_cast<char>(c));
        } else {
            *tooLong = true;
        }
    }
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    if (line->size() > EventTableReader::kMaxLineLength) {
        *tooLong = true;
    }
    return any;
}

}  // namespace

bool EventTableReader::ParseLine(const std::string& line, std::string* model,
                                 EventTableEntry* entry) {
    if (line.size() > kMaxLineLength || line.empty() || line[0] == '#') {
        return false;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('\t', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        if (end > start) {
            if (fields.size() == kFieldCount) {
                return false;
            }
            fields.push_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    if (fields.size() != kFieldCount) {
        return false;
    }
    EventTableEntry parsed;
    if (!ParseNumber(fields[2], true, &parsed.eventId) ||
        !ParseNumber(fields[3], true, &parsed.selectorRegister) ||
        !ParseNumber(fields[4], false, &parsed.selectorValue) ||
        !ParseNumber(fields[5], true, &parsed.notificationRegister) ||
        !ParseNumber(fields[6], false, &parsed.enableValue) ||
        !ParseNumber(fields[7], false, &parsed.disableValue)) {
        return false;
    }
    parsed.eventName = fields[1];
    *model = fields[0];
    *entry = parsed;
    return true;
}

uint32_t EventTableReader::Read(std::istream& in, const std::string& modelName,
                                EventTableEntry* table, uint32_t capacity) {
    if (table == nullptr) {
        return 0;
    }
    uint32_t filled = 0;
    std::string line;
    std::string model;
    bool tooLong = false;
    while (filled < capacity && NextLine(in, &line, &tooLong)) {
        if (tooLong) {
            continue;
        }
        EventTableEntry entry;
        if (ParseLine(line, &model, &entry) && model == modelName) {
            table[filled++] = entry;
        }
    }
    return filled;
}

}  // namespace Vantrel2
