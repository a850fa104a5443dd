#include "sim/iidc/ConfigRomBuilder.h"

#include <algorithm>
#include <string>

#include "platform/ByteOrder.h"

namespace sim {

namespace {

// A text leaf: header, two descriptor quadlets (text, language 0), the text most significant
// byte first, padded with NULs to a whole quadlet (at least one NUL).
std::vector<uint32_t> TextLeaf(const std::string& text) {
    const size_t textQuadlets = text.size() / 4 + 1;
    std::vector<uint8_t> bytes(4 * textQuadlets, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    std::vector<uint32_t> leaf(3 + textQuadlets, 0);
    leaf[0] = ConfigRomBuilder::Header(static_cast<uint32_t>(2 + textQuadlets));
    for (size_t i = 0; i < textQuadlets; ++i) {
        leaf[3 + i] = platform::LoadBe32(bytes.data() + 4 * i);
    }
    return leaf;
}

}  // namespace

ConfigRom ConfigRomBuilder::Build() const {
    const IidcIdentity& id = m_identity;
    ConfigRom rom;
    std::vector<uint32_t>& q = rom.quadlets;
    q.resize(5);
    q[1] = 0x31333934;  // "1394"
    q[2] = 0xE0008000;  // bus capabilities: IRM, CM, IS capable; max_rec 8
    q[3] = ((id.nodeVendorId & 0xFFFFFF) << 8) | id.chipIdHigh;
    q[4] = id.chipIdLow;

    rom.rootDirectory = q.size();
    const size_t root = rom.rootDirectory;
    q.resize(root + 5);
    rom.unitDirectory = root + 5 + 3;  // after the three-quadlet unique-id leaf
    q[root] = Header(4);
    q[root + 1] = Entry(0x03, id.moduleVendorId);
    q[root + 2] = Entry(0x0C, 0x0083C0);
    q[root + 3] = Entry(0x8D, 2);  // unique-id leaf right after the root directory
    q[root + 4] = Entry(0xD1, static_cast<uint32_t>(rom.unitDirectory - (root + 4)));
    q.push_back(Header(2));
    q.push_back(((id.nodeVendorId & 0xFFFFFF) << 8) | id.chipIdHigh);
    q.push_back(id.chipIdLow);

    const size_t unit = rom.unitDirectory;
    rom.unitDependentDirectory = unit + 5;
    q.resize(unit + 5);
    q[unit] = Header(4);
    q[unit + 1] = Entry(0x12, id.unitSpecId);
    q[unit + 2] = Entry(0x13, id.unitSwVersion);
    q[unit + 3] = Entry(0xD4, static_cast<uint32_t>(rom.unitDependentDirectory - (unit + 3)));
    q[unit + 4] = Entry(0x17, id.modelId);

    const size_t udd = rom.unitDependentDirectory;
    q.resize(udd + 5);
    q[udd] = Header(4);
    q[udd + 1] = Entry(0x40, id.commandBase);
    q[udd + 4] = Entry(0x38, id.unitSubSwVersion);
    const std::vector<uint32_t> vendor = TextLeaf(id.vendorName);
    const std::vector<uint32_t> model = TextLeaf(id.modelName);
    // A missing leaf leaves a null entry (key 0) in its place, so the other keys keep their
    // positions.
    if (m_vendorLeaf) {
        rom.vendorLeaf = q.size();
        q[udd + 2] = Entry(0x81, static_cast<uint32_t>(rom.vendorLeaf - (udd + 2)));
        q.insert(q.end(), vendor.begin(), vendor.end());
    }
    if (m_modelLeaf) {
        rom.modelLeaf = q.size();
        q[udd + 3] = Entry(0x82, static_cast<uint32_t>(rom.modelLeaf - (udd + 3)));
        q.insert(q.end(), model.begin(), model.end());
    }

    const uint32_t crcLength = static_cast<uint32_t>(q.size() - 1 > 255 ? 255 : q.size() - 1);
    q[0] = (4u << 24) | (crcLength << 16);
    return rom;
}

}  // namespace sim
