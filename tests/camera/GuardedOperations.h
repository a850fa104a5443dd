/*
 * Builds a list of named calls, each of which runs one method of a camera it is given and returns
 * that method's Error unchanged. A test can walk the list, compare the errors and report the name
 * of the call that differs. Building the list runs no camera method; that happens when run is
 * invoked. The arguments live in function-local statics, so they outlast the call that built the
 * list and are shared by every list in the program, while the vector itself is new each time.
 */
#ifndef VANTREL2_TESTS_CAMERA_GUARDEDOPERATIONS_H
#define VANTREL2_TESTS_CAMERA_GUARDEDOPERATIONS_H

#include <functional>
#include <vector>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "camera/IidcCameraInternal.h"

namespace cameratest {

using namespace Vantrel2;

using Operation = std::function<Error(IidcCameraInternal&)>;

// Pairs a call with a label, so that a loop over the list can say which camera method gave an
// unexpected error.
struct NamedOperation {
    const char* name;
    // Takes the camera by reference at the time of the call, so the same entry can be run against
    // several cameras or against one camera in different states.
    Operation run;
};

// Every operation that asks for the connection, with harmless arguments.
inline std::vector<NamedOperation> GuardedOperations() {
    // Static for two reasons: the lambdas can name these variables without capturing them, and the
    // pointers they pass remain valid after this function has returned. What one operation writes
    // here is still there for the next one. GetPropertyInfo and GetTriggerDelayInfo share this
    // record.
    static PropertyInfo propertyInfo;
    // Shared by the get and set calls for both the property and the trigger delay, so a set after
    // a successful get may send what the get left here.
    static Property property;
    static TriggerModeInfo triggerInfo;
    static TriggerMode trigger;
    static StrobeInfo strobeInfo;
    static StrobeControl strobe;
    static LUTData lut;
    static bool flagA = false, flagB = false;
    static unsigned int number = 0;
    // Four elements, the largest count that the LUT and register block calls below pass; raising a
    // count there means enlarging this array first.
    static unsigned int entries[4] = {};
    static VideoMode mode;
    static FrameRate rate;
    static Format7Info format7Info;
    static Format7ImageSettings format7;
    static Format7PacketInfo packetInfo;
    static float percentage = 0;
    return {
        {"GetPropertyInfo", [](IidcCameraInternal& c) { return c.GetPropertyInfo(&propertyInfo); }},
        {"GetProperty", [](IidcCameraInternal& c) { return c.GetProperty(&property); }},
        {"SetProperty", [](IidcCameraInternal& c) { return c.SetProperty(&property); }},
        {"GetTriggerDelayInfo",
         [](IidcCameraInternal& c) { return c.GetTriggerDelayInfo(&propertyInfo); }},
        {"GetTriggerDelay", [](IidcCameraInternal& c) { return c.GetTriggerDelay(&property); }},
        {"SetTriggerDelay", [](IidcCameraInternal& c) { return c.SetTriggerDelay(&property); }},
        {"GetTriggerModeInfo",
         [](IidcCameraInternal& c) { return c.GetTriggerModeInfo(&triggerInfo); }},
        {"GetTriggerMode", [](IidcCameraInternal& c) { return c.GetTriggerMode(&trigger); }},
        {"SetTriggerMode", [](IidcCameraInternal& c) { return c.SetTriggerMode(&trigger); }},
        {"FireSoftwareTrigger", [](IidcCameraInternal& c) { return c.FireSoftwareTrigger(); }},
        {"GetStrobeInfo", [](IidcCameraInternal& c) { return c.GetStrobeInfo(&strobeInfo); }},
        {"GetStrobe", [](IidcCameraInternal& c) { return c.GetStrobe(&strobe); }},
        {"SetStrobe", [](IidcCameraInternal& c) { return c.SetStrobe(&strobe); }},
        {"GetLUTInfo", [](IidcCameraInternal& c) { return c.GetLUTInfo(&lut); }},
        {"GetLUTBankInfo",
         [](IidcCameraInternal& c) { return c.GetLUTBankInfo(0, &flagA, &flagB); }},
        {"GetActiveLUTBank", [](IidcCameraInternal& c) { return c.GetActiveLUTBank(&number); }},
        {"SetActiveLUTBank", [](IidcCameraInternal& c) { return c.SetActiveLUTBank(0); }},
        {"EnableLUT", [](IidcCameraInternal& c) { return c.EnableLUT(false); }},
        {"GetLUTChannel", [](IidcCameraInternal& c) { return c.GetLUTChannel(0, 0, 4, entries); }},
        {"SetLUTChannel", [](IidcCameraInternal& c) { return c.SetLUTChannel(0, 0, 4, entries); }},
        {"GetMemoryChannel", [](IidcCameraInternal& c) { return c.GetMemoryChannel(&number); }},
        {"SaveToMemoryChannel", [](IidcCameraInternal& c) { return c.SaveToMemoryChannel(1); }},
        {"RestoreFromMemoryChannel",
         [](IidcCameraInternal& c) { return c.RestoreFromMemoryChannel(0); }},
        {"GetMemoryChannelInfo",
         [](IidcCameraInternal& c) { return c.GetMemoryChannelInfo(&number); }},
        {"ReadRegister", [](IidcCameraInternal& c) { return c.ReadRegister(0x600, &number); }},
        {"WriteRegister", [](IidcCameraInternal& c) { return c.WriteRegister(0x1F80, 1); }},
        {"ReadRegisterBlock",
         [](IidcCameraInternal& c) { return c.ReadRegisterBlock(0xFFFF, 0xF0F00600, entries, 4); }},
        {"WriteRegisterBlock",
         [](IidcCameraInternal& c) {
             // Sends one element, entries[0], whose content depends on whether an earlier
             // GetLUTChannel or ReadRegisterBlock wrote to it.
             return c.WriteRegisterBlock(0xFFFF, 0xF0F01F80, entries, 1);
         }},
        {"GetVideoModeAndFrameRateInfo",
         [](IidcCameraInternal& c) {
             return c.GetVideoModeAndFrameRateInfo(VideoMode640x480Mono8, FrameRate30, &flagA);
         }},
        {"GetVideoModeAndFrameRate",
         [](IidcCameraInternal& c) { return c.GetVideoModeAndFrameRate(&mode, &rate); }},
        {"SetVideoModeAndFrameRate",
         [](IidcCameraInternal& c) {
             return c.SetVideoModeAndFrameRate(VideoMode640x480Mono8, FrameRate30);
         }},
        {"GetFormat7Info",
         [](IidcCameraInternal& c) { return c.GetFormat7Info(&format7Info, &flagA); }},
        {"ValidateFormat7Settings",
         [](IidcCameraInternal& c) {
             return c.ValidateFormat7Settings(&format7, &flagA, &packetInfo);
         }},
        {"GetFormat7Configuration",
         [](IidcCameraInternal& c) {
             // Passes the same format7 record that the two set operations after it send, so the
             // running order can change their input.
             return c.GetFormat7Configuration(&format7, &number, &percentage);
         }},
        {"SetFormat7Configuration",
         [](IidcCameraInternal& c) { return c.SetFormat7Configuration(&format7, 1024u); }},
        {"SetFormat7ConfigurationPercent",
         [](IidcCameraInternal& c) { return c.SetFormat7ConfigurationPercent(&format7, 100.0f); }},
        {"SetCallback", [](IidcCameraInternal& c) { return c.SetCallback(nullptr, nullptr); }},
        {"SetUserBuffers",
         [](IidcCameraInternal& c) {
             // Static so that the memory still exists if the camera holds on to the pointer after
             // this lambda ends. Its 64 bytes are exactly 32 times 2, the two numbers passed on
             // the next line.
             static unsigned char memory[64];
             return c.SetUserBuffers(memory, 32, 2);
         }},
        {"RetrieveBuffer",
         [](IidcCameraInternal& c) {
             Image image;
             return c.RetrieveBuffer(&image);
         }},
        {"WaitForBufferEvent",
         [](IidcCameraInternal& c) {
             Image image;
             return c.WaitForBufferEvent(&image, 0);
         }},
        {"StopCapture", [](IidcCameraInternal& c) { return c.StopCapture(); }},
        {"GetCameraInfo",
         [](IidcCameraInternal& c) {
             Vantrel2::CameraInfo info;
             return c.GetCameraInfo(&info);
         }},
    };
}

}  // namespace cameratest

#endif  // VANTREL2_TESTS_CAMERA_GUARDEDOPERATIONS_H
