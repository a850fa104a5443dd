#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERCAMERAS_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERCAMERAS_H

#include <cstdint>
#include <vector>

#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/shared/HALError.h"

// The bus and camera records of the adapter-driver path: one bus record per adapter that
// opens, one camera record per camera that answers discovery on an adapter, each with an
// adapter handle and a control channel of its own.
HALError SarventGetBuses(std::vector<AdapterCameraInfo*>* list);
// Cameras whose adapter or channel does not open are left out; the others are listed.
HALError SarventGetCameras(std::vector<AdapterCameraInfo*>* list);
// Writes the list into `records` from `count` on; 23 when the array fills first.
HALError SarventMergeRecords(const std::vector<AdapterCameraInfo*>& list, void** records,
                             uint32_t capacity, uint32_t count);
// The adapter whose index follows the name's last blank, opened for use; null when none.
void* SarventOpenAdapterByName(const std::string& name);
HALError SarventCloseAdapter(void* adapter);
// Closes the record's channel and adapter and frees the record.
HALError SarventCloseCamera(AdapterCameraInfo* record);

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERCAMERAS_H
