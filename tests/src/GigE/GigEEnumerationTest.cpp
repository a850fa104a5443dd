/*
 * Tests which cameras the socket enumeration lists, of what kind, and under which settings.
 * HAL_GigEGetCameras gathers the maker's own, standard GigE Vision and older-protocol cameras,
 * drops those that are hidden, answer more than once or can't be reached, and returns a record for
 * each of the rest. List calls it and keeps the records, At finds one by the last byte of its
 * address, and FreeAll gives them back. Product settings and a configuration file narrow or widen
 * the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "GigESimNetwork.h"
#include "platform/WindowsPaths.h"
#include "sim/World.h"
#include "sim/gige/GigESimFilterDriver.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEConfigInfo.h"
#include "src/GigE/GigEDiscovery.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;

// Goes through the GigERecord base because that is the pointer type behind the handle; a direct
// cast from void would skip any adjustment. It is meant for socket cameras only, since nothing
// here checks the type.
GigECameraInfo* Record(void* handle) {
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(handle));
}

class GigEEnumeration : public vt2test::GigESimNetwork {
  protected:
    void TearDown() override {
        // The records go back while the simulated network still stands, since the base class ends
        // it in the next step.
        FreeAll();
        GigESimNetwork::TearDown();
    }
    // The cameras listed, by the last byte of their address.
    std::vector<int> List() {
        FreeAll();
        // The records of the previous call have just been freed, so pointers obtained from At
        // before this call must not be used after it.
        records.assign(128, nullptr);
        uint32_t count = 128;
        EXPECT_EQ(HAL_GigEGetCameras(records.data(), &count), HalOk);
        records.resize(count);
        std::vector<int> found;
        for (void* record : records) {
            found.push_back(ntohl(Record(record)->cameraAddress.sin_addr.s_addr) & 0xFF);
        }
        // Cameras may answer in any order, so the result is sorted to compare with a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }
    GigECameraInfo* At(int last) {
        for (void* record : records) {
            if ((ntohl(Record(record)->cameraAddress.sin_addr.s_addr) & 0xFF) == unsigned(last)) {
                return Record(record);
            }
        }
        // Null means that the camera is not in the last list. Tests check the list first and then
        // use the result without another test.
        return nullptr;
    }
    void FreeAll() {
        for (void* record : records) {
            EXPECT_EQ(HAL_GigEFreeCamera(record), HalOk);
        }
        // Emptying the list keeps TearDown from freeing the same records again after a test that
        // has already done so.
        records.clear();
    }
    std::vector<void*> records;
};

TEST_F(GigEEnumeration, MakerAndStandardCamerasWithTheirKindsSerialsAndAnswers) {
    AddCamera(Maker(2, "1001"));
    AddCamera(Standard(3, "2002"));
    AddCamera(Standard(4, "3003abc"));
    AddCamera(Legacy(5));
    ASSERT_EQ(List(), (std::vector<int>{2, 3, 4, 5}));

    // Without a GigE filter driver the maker's cameras are kind 2 and say why.
    GigECameraInfo* maker = At(2);
    EXPECT_EQ(maker->kind, kGigEKindSocketNoFilterDriver);
    EXPECT_TRUE(maker->gigEVisionCamera);
    EXPECT_EQ(maker->serialNumber, 1001u);
    std::string message;
    EXPECT_EQ(HAL_GigECheckDriverCompatibility(maker, 0, message), HalIncompatibleDriver);
    EXPECT_FALSE(message.empty());

    for (int last : {3, 4}) {
        GigECameraInfo* standard = At(last);
        EXPECT_EQ(standard->kind, kGigEKindSocket);
        EXPECT_TRUE(standard->gigEVisionCamera);
        // The message is written only when there is something to report, so text that was there
        // before must survive a good answer.
        std::string untouched = "x";
        EXPECT_EQ(HAL_GigECheckDriverCompatibility(standard, 0, untouched), HalOk);
        EXPECT_EQ(untouched, "x");
        uint32_t host = 0;
        uint32_t port = 0;
        EXPECT_EQ(HAL_GigEGetHostIPAddress(standard, &host), HalOk);
        EXPECT_EQ(HAL_GigEGetHostPort(standard, &port), HalOk);
        EXPECT_EQ(host, 0x7F000001u);
        // Each record has a socket of its own, and the port reported is the one that socket is
        // bound to.
        EXPECT_EQ(port, ntohs(standard->socket->LocalAddress().sin_port));
    }
    EXPECT_EQ(At(3)->serialNumber, 2002u);
    // The serial number is text on the camera, and the digits before the first other character
    // count: "3003abc" gives 3003.
    EXPECT_EQ(At(4)->serialNumber, 3003u);

    // The older-protocol camera: legacy, driver type 9, no host address or port.
    GigECameraInfo* legacy = At(5);
    bool isLegacy = false;
    uint32_t value = 1;
    EXPECT_EQ(HAL_GigEIsLegacyCamera(legacy, &isLegacy), HalOk);
    EXPECT_TRUE(isLegacy);
    EXPECT_EQ(HAL_GigEGetDriverType(legacy, &value), HalOk);
    EXPECT_EQ(value, 9u);
    // The variable still holds 9 from the driver type, so reading 0 shows that the call really
    // writes it.
    EXPECT_EQ(HAL_GigEGetHostIPAddress(legacy, &value), HalOk);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(HAL_GigEGetCameraIPAddress(legacy, &value), HalOk);
    EXPECT_EQ(value, 0x7F000005u);
    EXPECT_EQ(HAL_GigEGetPCIeBusSpeed(legacy, &value), HalNotSupported);
    // Its identity comes from its configuration ROM over the older protocol.
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
    char vendor[64] = {};
    char model[64] = {};
    uint32_t vendorSize = 64, modelSize = 64;
    ASSERT_EQ(HAL_GigEGetConfigInfo(legacy, &base, &vendorId, &chipId, &sw, &subSw, vendor, model,
                                    &vendorSize, &modelSize),
              HalOk);
    EXPECT_STREQ(vendor, "Halvorn");
    EXPECT_STREQ(model, "Simulated GigE Vision camera");
    EXPECT_EQ(base, 0xF00000u);

    // Each record reaches its camera through its own socket.
    uint32_t heartbeat = 0;
    EXPECT_EQ(HAL_GvcpReadReg(At(3), 0x0938, &heartbeat), HalOk);
    EXPECT_EQ(heartbeat, 3000u);
}

// The device path is there in both cases, so the kind depends on the handshake and not on the
// driver merely being present. Each List makes new records and so runs the check again.
TEST_F(GigEEnumeration, MakerCamerasAreKindOneOnlyWithAFilterDriverThatPassesTheHandshake) {
    AddCamera(Maker(2, "1001"));
    sim::World world;
    auto driver =
        world.MakeDriver<sim::GigESimFilterDriver>(sim::GigESimFilterDriver::Flavour::kLwf);
    ASSERT_TRUE(world.AddDevicePath(hal::kFilterDriverLwfPath, driver));
    const struct {
        sim::HandshakeMode mode;
        uint32_t kind;
    } cases[] = {
        {sim::HandshakeMode::Accept, kGigEKindSocket},
        {sim::HandshakeMode::WrongAnswer, kGigEKindSocketNoFilterDriver},
    };
    for (const auto& c : cases) {
        driver->Handshake().SetMode(c.mode);
        ASSERT_EQ(List(), (std::vector<int>{2}));
        EXPECT_EQ(At(2)->kind, c.kind);
    }
}

TEST_F(GigEEnumeration, AnAddressThatAnswersTwiceIsNeverListedAndOtherRepliesLoseNothing) {
    // Two answers remove an address, and a third must not bring it back. Cameras 2 and 3 cover
    // these cases; 4 gets a stray reply for another address first and must not suffer for it, and
    // 5 answers normally.
    sim::GigESimCamera& twice = AddCamera(Maker(2, "1"));
    sim::GigESimCamera& thrice = AddCamera(Maker(3, "2"));
    sim::GigESimCamera& otherAddressFirst = AddCamera(Maker(4, "3"));
    AddCamera(Maker(5, "4"));
    GigESimFaultRule rule;
    // Limits the rule to the older protocol at this one address, so other requests to the camera
    // go on unharmed.
    rule.legacyOnly = true;
    rule.address = 0xF0000400;
    rule.fault = GigESimFault::kDuplicate;
    twice.Faults().Add(rule);
    rule.fault = GigESimFault::kStrayThenAck;  // two more answers from the same address
    rule.repeat = 2;
    thrice.Faults().Add(rule);
    rule.fault = GigESimFault::kWrongIdFirst;  // a reply for another address first
    otherAddressFirst.Faults().Add(rule);
    EXPECT_EQ(List(), (std::vector<int>{4, 5}));
}

TEST_F(GigEEnumeration, HiddenUpdaterAndTessalCameras) {
    sim::GigESimCamera::Identity updater = Maker(2, "77");
    updater.manufacturerInfo = "fw 00C0DE123402_Updater";
    AddCamera(updater);
    AddCamera(Maker(3, "5")).SetRegister(0xF3000100, 1);  // hidden, and not brought back
    AddCamera(Legacy(4)).SetRegister(0xF3000000, 0xCAFEBABE);
    AddCamera(Legacy(5)).SetRegister(0xF3000000, 0x12345678);
    sim::GigESimCamera& silent = AddCamera(Legacy(6));
    GigESimFaultRule rule;
    rule.legacyOnly = true;
    rule.address = 0xF3000000;
    rule.fault = GigESimFault::kSilence;
    // The silence has no count to run out, so retries get no answer either.
    rule.times = -1;
    silent.Faults().Add(rule);

    // Camera 4 has the value that marks the hidden family and 6 can't be asked, so both are left
    // out, while 5 has another value and stays. An unanswered question counts against a camera
    // here.
    ASSERT_EQ(List(), (std::vector<int>{2, 5}));
    EXPECT_TRUE(HAL_GigEIsUpdaterMode(At(2)));
    EXPECT_EQ(At(2)->serialNumber, 77u);
    EXPECT_FALSE(HAL_GigEIsUpdaterMode(At(5)));

    SetProduct("EnableTessalEnumeration", 1);
    // The setting brings back 4 and 6, but not 3, whose register hides it regardless.
    ASSERT_EQ(List(), (std::vector<int>{2, 4, 5, 6}));
}

TEST_F(GigEEnumeration, StandardCamerasNeedAnInterfaceThatReachesThem) {
    AddCamera(Standard(2, "1"));
    AddCamera(Standard(3, "2"));
    sim::GigESimCamera::Identity elsewhere = Standard(4, "3");
    elsewhere.ip = 0x0A000005;  // says 10.0.0.5: no interface of this host reaches it
    elsewhere.subnetMask = 0xFFFFFF00;
    AddCamera(elsewhere, 4);
    EXPECT_EQ(List(), (std::vector<int>{2, 3}));
}

TEST_F(GigEEnumeration, TheIpConfigurationFileNamesTheOnlyInterfaceUsed) {
    AddCamera(Maker(2, "1"));
    AddCamera(Standard(3, "2"));
    std::ofstream(platform::IpConfigFilePath()) << "10.9.9.9\n";
    // No interface of the host has this address, and the code must not fall back to using all of
    // them. Opening the buses directly gives the same answer, none with HalOk.
    EXPECT_TRUE(List().empty());
    GigECameraInfo* buses[4] = {};
    uint32_t count = 4;
    EXPECT_EQ(gige_open_socket_buses(buses, &count), HalOk);
    EXPECT_EQ(count, 0u);

    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before List reads it. Opening it replaces the old contents, and the words after the address
    // are ignored.
    std::ofstream(platform::IpConfigFilePath()) << "127.0.0.1 other words\n";
    EXPECT_EQ(List(), (std::vector<int>{2, 3}));
}

TEST_F(GigEEnumeration, DisabledEnumerationAndNullArguments) {
    AddCamera(Maker(2, "1"));
    EXPECT_EQ(HAL_GigEGetCameras(nullptr, nullptr), HalInvalidArgument);
    // Turning enumeration off is not an error: List still expects HalOk, and discovery also
    // answers HalOk with a count of 0.
    SetProduct("DisableGigEEnumeration", 1);
    EXPECT_TRUE(List().empty());
    HALDiscoveryAck acks[2];
    uint32_t count = 2;
    EXPECT_EQ(HAL_GvcpDiscovery(acks, &count), HalOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(HAL_GigEFreeCamera(nullptr), HalInvalidArgument);
    std::string message;
    // A null record is a bad handle here, while freeing null above is a bad argument. Callers that
    // compare codes depend on the difference.
    EXPECT_EQ(HAL_GigECheckDriverCompatibility(nullptr, 0, message), HalInvalidHandle);
    EXPECT_FALSE(HAL_GigEIsUpdaterMode(nullptr));
}

}  // namespace
