#ifndef VANTREL2_FEATURES_LUT_H
#define VANTREL2_FEATURES_LUT_H

#include <cstdint>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

// The camera's output look-up table: its shape, on and off, the active bank, and the entries of
// one channel of one bank. Cameras expose the table through one of two register families, told
// apart by OPT_FUNCTION_INQ: the location family (LUT_LO_CRTL and LUT_HI_INQ, one block with
// the channels interleaved) and the bank family (a register block found through the offset at
// 0x490, each bank's channels one after another, a quadlet per entry).
//
// The family is learnt once per binding: a new SetHardwareInterface or ClearHardwareInterface,
// a reconnect included, makes the next operation ask the camera again. A failed read of
// OPT_FUNCTION_INQ counts as "no table" until then. Nothing else lasts between calls; the
// read-modify-write sequences (EnableLUT, SetActiveLUTBank, SetLUTChannel on the location
// family) are not atomic against other callers of the same camera. No write broadcasts.
class Lut : public IOBase {
  public:
    enum LUTKind : uint32_t {
        LUTKindUnknown = 0,
        LUTKindLocation = 1,
        LUTKindBank = 2,
        LUTKindUnavailable = 3,  // OPT_FUNCTION_INQ could not be read
    };

    Lut();
    ~Lut() override;

    // A camera without a table is success with `supported` false. Until a success path sets
    // them, `numBanks` and `inputBitDepth` keep what the caller put there.
    Error GetLUTInfo(LUTData* data);
    // No write when the table already is in the requested state. A location-family table
    // without a channel field is always on and refuses to be switched off.
    Error EnableLUT(bool on);
    // 0 on the location family, which has the one bank.
    Error GetActiveLUTBank(unsigned int* bank);
    // Nothing to select on the location family: success without effect.
    Error SetActiveLUTBank(unsigned int bank);
    // Banks above 15 have no status bits and are neither readable nor writable.
    Error GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported);
    // `sizeEntries` is the number of elements `entries` holds; at most the table's number of
    // entries are read or written.
    Error GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        unsigned int* entries);
    // On the location family the other channels' bytes of the shared block are written back as
    // the camera held them.
    Error SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        const unsigned int* entries);

  private:
    LUTKind GetLUTKind();
    // The offset of the family's LUT register from the command base, 0 when the camera has
    // none. Fails only when the bank family's offset register cannot be read.
    Error GetLUTRegisterAddress(LUTKind kind, uint32_t* address);
    static void ClearLUTData(LUTData* data);
    // GetLUTInfo on a fresh record for the operations other than GetLUTInfo: failure wrapped in
    // `failureText`, a camera without a table refused.
    Error QueryLUT(const char* failureText, LUTData* data);
    // The checks a channel transfer makes, in order, before any data moves: the table's shape,
    // the bank's direction, the channel, the bank and the caller's array.
    Error CheckChannelTransfer(bool write, unsigned int bank, unsigned int channel,
                               unsigned int sizeEntries, LUTData* data);

    Error ReadLUTChannelByBank(unsigned int bank, const LUTData* data, unsigned int channel,
                               uint32_t* entries);
    Error WriteLUTChannelByBank(unsigned int bank, const LUTData* data, unsigned int channel,
                                const uint32_t* entries);
    // The block address of the bank's channel.
    Error BankChannelAddress(unsigned int bank, const LUTData* data, unsigned int channel,
                             uint32_t* addressLow, uint32_t* quadlets);
    Error ReadLUTChannelByLocation(LUTData data, unsigned int channel, uint32_t* entries);
    Error WriteLUTChannelByLocation(LUTData data, unsigned int channel, const uint32_t* entries);

    // Guards the cached family only, and is never held across a register access: a leaf below
    // nothing (IOBase's binding mutex is taken and released before it, never inside it).
    platform::Mutex m_kindMutex;
    LUTKind m_kind GUARDED_BY(m_kindMutex) = LUTKindUnknown;
    // The binding generation m_kind was learnt on.
    uint64_t m_kindGeneration GUARDED_BY(m_kindMutex) = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_LUT_H
