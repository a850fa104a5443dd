/*
 * Checks how Windows paths turn into paths below the state directory, and two basics of the
 * platform layer: file times and the per-thread last error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/StateDirectory.h"
#include "platform/WindowsPaths.h"
#include "sim/IsolatedState.h"

using namespace platform;

TEST(PathsTest, WindowsPathsMapIntoTheStateDirectory) {
    sim::IsolatedState state;
    const std::string dir = state.Directory();
    // Drive C is the state directory itself, other drives get a drive_ folder. This file name
    // comes out in one fixed spelling whatever case was asked for.
    EXPECT_EQ(MapWindowsPath("C:\\vt2IpConfig.ini"), dir + "/vt2IpConfig.ini");
    EXPECT_EQ(MapWindowsPath("c:\\VT2IPCONFIG.INI"), dir + "/vt2IpConfig.ini");
    EXPECT_EQ(MapWindowsPath("D:\\Program Files\\x.txt"), dir + "/drive_d/Program Files/x.txt");
    EXPECT_EQ(MapWindowsPath("relative\\name"), "relative/name");
    EXPECT_EQ(SystemDirectory(), dir + "/system32");

    // Driver files are found whatever the case of the name asked for.
    ASSERT_TRUE(MakeDirectories(SystemDirectory() + "/drivers"));
    std::ofstream(SystemDirectory() + "/drivers/hvncam.sys") << "x";
    EXPECT_EQ(DriverFilePath("HVNCam.sys"), dir + "/system32/drivers/hvncam.sys");
    // With no match on disk the name is kept as given.
    EXPECT_EQ(DriverFilePath("absent.sys"), dir + "/system32/drivers/absent.sys");
}

// File times count 100 ns steps: 13,222,310,400 seconds from 1601 to 2020, times 10,000,000, give
// the bound below.
TEST(ClockTest, FileTimeCountsFrom1601AndLastErrorIsPerThread) {
    // 2020-01-01 as a file time; any machine running this is later.
    EXPECT_GT(FileTimeNow(), 132223104000000000ULL);
    const CalendarDate today = UtcDate();
    EXPECT_GE(today.year, 2020);

    SetLastError(31);
    // Starts at 1 so that the 0 checked later must come from the thread.
    uint32_t seenByOther = 1;
    std::thread other([&] {
        seenByOther = LastError();
        SetLastError(5);
    });
    other.join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(LastError(), 31u);
}
