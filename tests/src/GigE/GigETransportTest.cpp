/*
 * Checks the transport helpers on bare records: byte order, request ids, settings, serial number
 * parsing and time-out parameters. Only the last test opens sockets, to show that a record can
 * still receive after a time-out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GigETestCamera.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"
#include "src/GigE/gige_entry.h"
#include "src/shared/HalSettings.h"

namespace {

TEST(GigETransport, ReverseBytes) {
    uint8_t two[] = {0x12, 0x34};
    gige_reverse_bytes(two, 2);
    EXPECT_EQ(two[0], 0x34);
    uint8_t four[] = {1, 2, 3, 4};
    gige_reverse_bytes(four, 4);
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    uint8_t odd[] = {1, 2, 3};
    gige_reverse_bytes(odd, 3);
    EXPECT_EQ(std::vector<uint8_t>(odd, odd + 3), (std::vector<uint8_t>{3, 2, 1}));
    // There is nothing to compare here: the null call passes by returning.
    gige_reverse_bytes(nullptr, 4);
}

TEST(GigETransport, RequestIdsSkipZero) {
    GigECameraInfo camera;
    EXPECT_EQ(gige_next_request_id(&camera), 1);
    // The counter holds the last id given out. After 65535 a 16-bit id would wrap to 0, which is
    // skipped, so the next ids are 1 and 2.
    camera.requestCounter = 65535;
    EXPECT_EQ(gige_next_request_id(&camera), 1);
    EXPECT_EQ(gige_next_request_id(&camera), 2);
    AdapterCameraInfo adapter;
    // A new adapter record starts at 2, where a new camera record starts at 1.
    EXPECT_EQ(gige_next_request_id(&adapter), 2);
    // A null record gives 0, which the skip keeps from being an id in use.
    EXPECT_EQ(gige_next_request_id(nullptr), 0);
}

TEST(GigETransport, RecordSettingsFromTheRegistry) {
    sim::IsolatedState state;
    // A failed ASSERT in here leaves only the lambda: the test is marked as failed but carries on.
    auto set = [](const char* name, uint32_t value) {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                                kHalProductKey, platform::kKeyAllAccess, &key),
                  platform::kErrorSuccess);
        ASSERT_EQ(key.SetDword(name, value), platform::kErrorSuccess);
    };
    {
        // Nothing has been written yet, so this record shows the defaults.
        GigECameraInfo absent;
        EXPECT_EQ(absent.timeoutMs.load(), 100u);
        EXPECT_EQ(absent.retries.load(), 3u);
        EXPECT_EQ(absent.kind, static_cast<uint32_t>(kGigEKindSocket));
    }
    // Microseconds are cut to whole milliseconds: 2000999 gives 2000. 500 would become 0, so the
    // default of 100 applies instead. A retry count of 0 is a valid setting and is kept.
    struct Case {
        uint32_t timeoutUs;
        uint32_t retries;
        uint32_t timeoutMs;
    } cases[] = {{50000, 0, 50}, {500, 7, 100}, {2000999, 1, 2000}};
    for (const Case& c : cases) {
        set("GigEAsyncTimeout", c.timeoutUs);
        set("GigENumberOfRetries", c.retries);
        // The record has to be created after the values are written, since it takes them up on
        // construction.
        GigECameraInfo camera;
        EXPECT_EQ(camera.timeoutMs.load(), c.timeoutMs) << c.timeoutUs;
        EXPECT_EQ(camera.retries.load(), c.retries);
    }
    // The last case left 2000999 in the registry, yet the adapter record has 20 ms: it does not
    // follow that setting.
    EXPECT_EQ(AdapterCameraInfo().timeoutMs.load(), 20u);
}

TEST(GigETransport, SerialNumberText) {
    // Digits are read up to the first other character, so text that starts with a letter gives 0.
    // A number too large for 32 bits also gives 0 rather than a truncated value.
    EXPECT_EQ(hal::gige_parse_serial_number("9021345", 16), 9021345u);
    EXPECT_EQ(hal::gige_parse_serial_number("A9021345", 16), 0u);
    EXPECT_EQ(hal::gige_parse_serial_number("123abc", 16), 123u);
    // A full field without a terminator is read within the field only.
    const char field[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                            '9', '0', '1', '2', '3', '4', '5', '6'};
    EXPECT_EQ(hal::gige_parse_serial_number(field, 4), 1234u);
    EXPECT_EQ(hal::gige_parse_serial_number(field, 16), 0u);  // beyond 32 bits
}

TEST(GigETransport, AsyncParameters) {
    GigECameraInfo camera;
    // Unlike the registry path, which falls back to the default, a value below one millisecond is
    // raised to 1 ms here.
    EXPECT_EQ(HAL_GigESetAsyncParameters(&camera, 999, 5), HalOk);
    uint32_t timeoutUs = 0;
    uint32_t retries = 0;
    ASSERT_EQ(HAL_GigEGetAsyncParameters(&camera, &timeoutUs, &retries), HalOk);
    EXPECT_EQ(timeoutUs, 1000u);  // never a 0-ms time-out
    EXPECT_EQ(retries, 5u);
    // The time-out is held in whole milliseconds, so 50999 reads back as 50000.
    EXPECT_EQ(HAL_GigESetAsyncParameters(&camera, 50999, 0), HalOk);
    ASSERT_EQ(HAL_GigEGetAsyncParameters(&camera, &timeoutUs, &retries), HalOk);
    EXPECT_EQ(timeoutUs, 50000u);
    EXPECT_EQ(retries, 0u);
    EXPECT_EQ(HAL_GigEGetAsyncParameters(&camera, nullptr, &retries), HalInvalidArgument);
    EXPECT_EQ(HAL_GigESetAsyncParameters(nullptr, 1000, 1), HalInvalidArgument);
    EXPECT_EQ(gige_get_timeout(nullptr), 0u);
    gige_set_timeout(nullptr, 5);
}

TEST(GigETransport, AReceiveTimeOutLeavesAFreshSocketOnTheSameAddress) {
    VT2_REQUIRE_SOCKETS();
    sockaddr_in nobody{};
    nobody.sin_family = AF_INET;
    nobody.sin_addr.s_addr = vt2test::Loopback(9);
    nobody.sin_port = htons(3956);
    auto record = vt2test::MakeCameraRecord(nobody, true, 20);
    ASSERT_NE(record, nullptr);
    const sockaddr_in before = record->socket->LocalAddress();
    uint8_t buffer[598];
    // The starting value of 99 shows that the call itself sets the count to 0 on a time-out.
    uint32_t received = 99;
    EXPECT_EQ(gige_recv_packet(record.get(), buffer, sizeof buffer, &received), HalTimeout);
    EXPECT_EQ(received, 0u);
    const sockaddr_in after = record->socket->LocalAddress();
    EXPECT_EQ(after.sin_addr.s_addr, before.sin_addr.s_addr);
    EXPECT_EQ(after.sin_port, before.sin_port);
    EXPECT_EQ(record->localAddress.sin_port, before.sin_port);

    // The fresh socket receives.
    platform::UdpSocket peer;
    // The peer takes the address the record has for its camera, and opens only now so that the
    // first receive found nobody there.
    ASSERT_TRUE(peer.Open(vt2test::Loopback(9), 3956, 1));
    const uint8_t hello[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(peer.SendTo(after, hello, sizeof hello), 5);
    // Five bytes are fewer than a GVCP header, yet they are delivered as they came: this call does
    // not judge the content.
    ASSERT_EQ(hal::gige_recv_ack(record.get(), buffer, sizeof buffer, &received), HalOk);
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(buffer[4], 5);
}

}  // namespace
