#ifndef VANTREL2_FEATURES_PROPERTYTABLE_H
#define VANTREL2_FEATURES_PROPERTYTABLE_H

#include <cstdint>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// One row of the property table: where a property's registers lie (offsets from the
// command-register base) and what its absolute value means. `scale` turns the camera's
// absolute unit into the unit the library reports (the camera gives shutter in seconds, the
// library milliseconds).
struct PropertyTableEntry {
    uint32_t type;  // a PropertyType
    char name[128];
    uint32_t inquiryRegister;
    uint32_t valueRegister;
    uint32_t absOffsetRegister;
    char unit[64];
    char unitAbbr[8];
    float scale;
};

// The row of `type`, found by type, never by position: the rows follow the register map, not
// the enumeration. False, with a null row, for a type no row carries. The table is constant, so
// any thread may look up at any time.
bool LookupPropertyTableEntry(PropertyType type, const PropertyTableEntry** entry);

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_PROPERTYTABLE_H
