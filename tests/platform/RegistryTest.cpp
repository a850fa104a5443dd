/*
 * Checks the registry calls and the text file that keeps their data. The first tests go through
 * RegistryKey for names, sizes, access rights, enumeration and the two views of Software; later
 * ones use several processes, a missing store and a store file damaged by hand. Every test runs in
 * its own IsolatedState, so it starts from a fresh store, and values are mostly read back by path
 * through ReadDword instead of through the handle that wrote them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/StateDirectory.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"

using namespace platform;

namespace {

// The state is built before each test body and destroyed after it, so no key carries over.
class RegistryTest : public ::testing::Test {
  protected:
    sim::IsolatedState state;
};

// Folds every kind of failure into the fallback, so a missing key, a missing value and a value of
// the wrong length all read as 0xDEADBEEF. A test that stores that number could not tell success
// from failure.
uint32_t ReadDword(RegistryHive hive, const std::string& path, uint32_t access,
                   const std::string& name, uint32_t fallback = 0xDEADBEEF) {
    uint32_t value = fallback;
    return ReadRegistryDword(hive, path, access, name, &value) ? value : fallback;
}

// Gives -1 for a child ended by a signal, which keeps a crash apart from the exit codes the
// children choose.
int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(RegistryTest, ValuesAndKeysIgnoreLetterCase) {
    RegistryKey key;
    bool created = false;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Maker\\Product",
                                  kKeyAllAccess, &key, &created),
              kErrorSuccess);
    EXPECT_TRUE(created);
    ASSERT_EQ(key.SetDword("SomeValue", 42), kErrorSuccess);
    ASSERT_EQ(key.SetString("Name", "camera"), kErrorSuccess);

    // Besides the changed case, the backslash at the end of the path is ignored.
    EXPECT_EQ(
        ReadDword(RegistryHive::LocalMachine, "SOFTWARE\\maker\\PRODUCT\\", kKeyRead, "somevalue"),
        42u);

    RegistryKey again;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "software\\MAKER\\product",
                                  kKeyAllAccess, &again, &created),
              kErrorSuccess);
    // The path differs only in case, so the existing key is opened and the flag is set back to
    // false.
    EXPECT_FALSE(created);

    char text[16] = {};
    // Goes in as the buffer's capacity and comes back as the bytes stored, with the terminating
    // NUL: 6 letters and 1 make 7.
    uint32_t size = sizeof(text);
    uint32_t type = 0;
    ASSERT_EQ(again.QueryValue("NAME", &type, text, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(text, "camera");
}

TEST_F(RegistryTest, QueryReportsSizesAbsenceAndAccess) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\A", kKeyAllAccess, &key),
              kErrorSuccess);
    ASSERT_EQ(key.SetString("Text", "0123456789"), kErrorSuccess);

    uint32_t size = 0;
    // Without a buffer the call only reports the size needed, here 10 digits and the NUL.
    EXPECT_EQ(key.QueryValue("Text", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, 11u);

    char small[4];
    size = sizeof(small);
    // A buffer that is too small gets an error and the full size of 11, so a caller can allocate
    // that much and ask again.
    EXPECT_EQ(key.QueryValue("Text", nullptr, small, &size), kErrorMoreData);
    EXPECT_EQ(size, 11u);

    // The previous call left 11 here, more than the buffer holds, so the capacity has to be set
    // again.
    size = sizeof(small);
    EXPECT_EQ(key.QueryValue("Missing", nullptr, small, &size), kErrorFileNotFound);
    EXPECT_EQ(key.DeleteValue("Missing"), kErrorFileNotFound);

    RegistryKey absent;
    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, "Software\\B", kKeyRead, &absent),
              kErrorFileNotFound);
    EXPECT_FALSE(absent.IsOpen());

    RegistryKey readOnly;
    ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, "Software\\A", kKeyRead, &readOnly),
              kErrorSuccess);
    // The rights belong to the handle: the same key accepts writes through the one opened with
    // kKeyAllAccess.
    EXPECT_EQ(readOnly.SetDword("X", 1), kErrorAccessDenied);

    // A key deleted under an open handle answers so instead of recreating itself.
    RegistryKey parent;
    ASSERT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, "Software", kKeyAllAccess, &parent),
              kErrorSuccess);
    // Removes Software\A, which the first handle still has open.
    ASSERT_EQ(parent.DeleteSubkeyTree("a"), kErrorSuccess);
    EXPECT_EQ(key.SetDword("X", 1), kErrorKeyDeleted);
}

TEST_F(RegistryTest, SubkeysEnumerateInNameOrderUntilNoMoreItems) {
    // Created out of order, so the sorted result below cannot come from insertion order. Creating
    // the deepest key also makes the missing ones above it, and the Parameters keys must not turn
    // up when their grandparent is enumerated.
    for (const char* name : {"0002", "0000", "0001"}) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine,
                                      std::string("SYSTEM\\Class\\") + name + "\\Parameters",
                                      kKeyAllAccess, &key),
                  kErrorSuccess);
    }
    RegistryKey classKey;
    ASSERT_EQ(
        RegistryKey::Open(RegistryHive::LocalMachine, "system\\class", kKeyAllAccess, &classKey),
        kErrorSuccess);
    char name[260];
    std::string seen;
    uint32_t index = 0;
    for (;; ++index) {
        // Set anew in each round because the call replaces the capacity with the length of the
        // name.
        uint32_t size = sizeof(name);
        uint32_t result = classKey.EnumSubkey(index, name, &size);
        if (result != kErrorSuccess) {
            EXPECT_EQ(result, kErrorNoMoreItems);
            break;
        }
        // Counts the characters without the NUL, unlike the size QueryValue gives for a string.
        EXPECT_EQ(size, 4u);
        seen += std::string(name) + ",";
    }
    EXPECT_EQ(seen, "0000,0001,0002,");

    // Four characters need a buffer of five with the NUL, so a capacity of 4 is one short.
    uint32_t tiny = 4;
    EXPECT_EQ(classKey.EnumSubkey(0, name, &tiny), kErrorMoreData);
}

TEST_F(RegistryTest, SoftwareHasTwoViewsAndOwnIsThe32BitOne) {
    RegistryKey own;
    // No view is named, which means the 32-bit one. The key created below with kKeyWow64_64Key has
    // the same path but is a separate key, so each value is visible in one view only.
    ASSERT_EQ(
        RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Maker", kKeyAllAccess, &own),
        kErrorSuccess);
    ASSERT_EQ(own.SetDword("Only32", 1), kErrorSuccess);
    RegistryKey wide;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Maker",
                                  kKeyAllAccess | kKeyWow64_64Key, &wide),
              kErrorSuccess);
    ASSERT_EQ(wide.SetDword("Only64", 2), kErrorSuccess);

    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "Only32"), 1u);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead | kKeyWow64_32Key,
                        "Only32"),
              1u);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead | kKeyWow64_64Key,
                        "Only32"),
              0xDEADBEEFu);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "Only64"),
              0xDEADBEEFu);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead | kKeyWow64_64Key,
                        "Only64"),
              2u);

    // Keys outside Software are the same in both views.
    RegistryKey system;
    ASSERT_EQ(
        RegistryKey::Create(RegistryHive::LocalMachine, "SYSTEM\\Shared", kKeyAllAccess, &system),
        kErrorSuccess);
    // Written without a view flag and read through the 64-bit view.
    ASSERT_EQ(system.SetDword("Both", 3), kErrorSuccess);
    EXPECT_EQ(
        ReadDword(RegistryHive::LocalMachine, "SYSTEM\\Shared", kKeyRead | kKeyWow64_64Key, "Both"),
        3u);
}

TEST_F(RegistryTest, DwordReaderIgnoresTypeAndRejectsLongValues) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\T", kKeyAllAccess, &key),
              kErrorSuccess);
    // Four bytes, lowest first, so 7, 0, 0, 0 reads as 7 even though the type is binary. The
    // eight-byte value is refused instead of being cut to its first four bytes, which would also
    // give 7.
    const uint8_t four[4] = {7, 0, 0, 0};
    const uint8_t eight[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(key.SetValue("Binary", kRegBinary, four, 4), kErrorSuccess);
    ASSERT_EQ(key.SetValue("Long", kRegBinary, eight, 8), kErrorSuccess);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\T", kKeyRead, "Binary"), 7u);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\T", kKeyRead, "Long"), 0xDEADBEEFu);
}

TEST_F(RegistryTest, ValuesSurviveTheWritingProcessAndNoUpdateIsLost) {
    constexpr int kPerChild = 25;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        // Both children write to the same store at once, while the parent touches it only after
        // they have ended.
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            RegistryKey key;
            // Either child may come first, so the key may be new or already there, and both count
            // as success.
            if (RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Shared", kKeyAllAccess,
                                    &key) != kErrorSuccess) {
                _exit(1);
            }
            for (int i = 0; i < kPerChild; ++i) {
                // The names never collide: c0_0 to c0_24 and c1_0 to c1_24. All 50 must be present
                // at the end, so a writer that saved an outdated copy of the store over the
                // other's work would be noticed.
                const std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
                if (key.SetDword(name, static_cast<uint32_t>(i)) != kErrorSuccess) {
                    _exit(2);
                }
            }
            // Leaves at once, without running the test framework's own shutdown in the child.
            _exit(0);
        }
    }
    for (pid_t pid : children) {
        EXPECT_EQ(WaitChild(pid), 0);
    }
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kPerChild; ++i) {
            const std::string name = "c" + std::to_string(child) + "_" + std::to_string(i);
            EXPECT_EQ(ReadDword(RegistryHive::CurrentUser, "Software\\Shared", kKeyRead, name),
                      static_cast<uint32_t>(i))
                << name;
        }
    }
}

TEST_F(RegistryTest, ReadersLeaveNoTraceWhereNoStoreExists) {
    const std::string nowhere = state.Directory() + "/not-yet";
    // Points the registry at a directory that does not exist, so whatever appears there was made
    // by the calls below.
    platform::SetStateDirectory(nowhere);
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\A", kKeyRead, "X"), 0xDEADBEEFu);
    RegistryKey key;
    // Software opens even without a store on disk, so the basic keys do not depend on the file.
    EXPECT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, "Software", kKeyRead, &key),
              kErrorSuccess);
    // A non-zero result means that the path is still absent after the failed read and the
    // successful open.
    EXPECT_NE(access(nowhere.c_str(), F_OK), 0);
    // The first write makes the store.
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\A", kKeyAllAccess, &key),
              kErrorSuccess);
    EXPECT_EQ(key.SetDword("X", 3), kErrorSuccess);
    EXPECT_EQ(ReadDword(RegistryHive::CurrentUser, "Software\\A", kKeyRead, "X"), 3u);
    EXPECT_EQ(access((nowhere + "/registry/registry.txt").c_str(), F_OK), 0);
    // Returns to the fixture's directory before the fixture is torn down.
    platform::SetStateDirectory(state.Directory());
}

TEST_F(RegistryTest, FreshStoreNamesTheProcessor) {
    RegistryKey key;
    // Nothing has created this key in the test; it is part of what a new store offers.
    ASSERT_EQ(
        RegistryKey::Open(RegistryHive::LocalMachine,
                          "Hardware\\Description\\System\\CentralProcessor\\0", kKeyRead, &key),
        kErrorSuccess);
    uint32_t size = 0;
    EXPECT_EQ(key.QueryValue("ProcessorNameString", nullptr, nullptr, &size), kErrorSuccess);
    // A size of 1 would be an empty string with just its NUL.
    EXPECT_GT(size, 1u);
}

namespace {

std::string StoreFile() {
    return StateDirectory() + "/registry/registry.txt";
}

// Binary mode keeps every byte, which the comparison with the damaged copy relies on. A file that
// cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file, again in binary so that CRLF and odd bytes arrive as written. The
// stream closes on return, so the text is on file before the registry reads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The good store of the damage table: four values under two keys.
std::string WriteGoodStore() {
    RegistryKey maker;
    RegistryKey other;
    EXPECT_EQ(
        RegistryKey::Create(RegistryHive::LocalMachine, "Software\\Maker", kKeyAllAccess, &maker),
        kErrorSuccess);
    EXPECT_EQ(maker.SetDword("A", 1), kErrorSuccess);
    EXPECT_EQ(maker.SetDword("B", 2), kErrorSuccess);
    EXPECT_EQ(
        RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Other", kKeyAllAccess, &other),
        kErrorSuccess);
    EXPECT_EQ(other.SetDword("C", 3), kErrorSuccess);
    // Its name is empty, so the tests also cover a value line without ordinary name text.
    EXPECT_EQ(other.SetDword("", 4), kErrorSuccess);  // the key's default value
    return ReadText(StoreFile());
}

// The search goes on behind the inserted text. Replacing "\n" by "\r\n" would otherwise find its
// own new line feed again and never end. The text searched for must not be empty.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

}  // namespace

// A damaged store costs only what is damaged: every line that parses is still read, and the next
// write rewrites the store from what parsed (keeping the damaged file beside it).
TEST_F(RegistryTest, DamagedStoreKeepsEveryGoodLineAndTheNextWriteRepairsIt) {
    const std::string good = WriteGoodStore();
    // Start of the first key line for the current user. Garbage put in at this point has the Maker
    // values before it and the Other values after it, so both sides must survive.
    const size_t cOffset = good.find("K HKCU");
    ASSERT_NE(cOffset, std::string::npos);
    // The last field says whether the next write should leave a .damaged copy. CRLF line ends are
    // read as valid, so that case expects none.
    const struct {
        const char* name;
        std::string text;
        bool damaged;
    } cases[] = {
        {"a garbage line appended", good + "garbage \x01\xff line\n", true},
        {"CRLF line ends", Replace(good, "\n", "\r\n"), false},
        {"a cut last line", good + "V 4 D x0400", true},
        {"garbage in the middle", good.substr(0, cOffset) + "V four E x05\n" + good.substr(cOffset),
         true},
        {"a key name holding NUL, with a value",
         good + "K HKLM32\\Software\\Maker%00X\nV 4 A x09000000\n", true},
        {"odd hex, bad escape, extra field",
         good + "V 4 F x0\nV 4 G%G x01\nK HKCU\\Software\\Other extra\nV 4 A x09000000\n", true},
        {"no header", good.substr(good.find('\n') + 1), true},
        {"a key path with an empty step", good + "K \\HKCU\nK HKCU\\\\X\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copy left by the case before, since its mere presence is checked below.
        std::remove((StoreFile() + ".damaged").c_str());
        WriteText(StoreFile(), c.text);
        // Guards against values landing under the wrong key. In the case with %00, a name cut off
        // at the NUL would become Software\Maker, and the value line after it would turn A from 1
        // into 9.
        EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "A"), 1u);
        EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "B"), 2u);
        EXPECT_EQ(ReadDword(RegistryHive::CurrentUser, "Software\\Other", kKeyRead, "C"), 3u);
        EXPECT_EQ(ReadDword(RegistryHive::CurrentUser, "Software\\Other", kKeyRead, ""), 4u);

        RegistryKey key;
        ASSERT_EQ(
            RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Other", kKeyAllAccess, &key),
            kErrorSuccess);
        // This write is what replaces the damaged file; the reads above leave it as it was.
        ASSERT_EQ(key.SetDword("New", 9), kErrorSuccess);
        RegistryStore::Tree tree;
        // Parse returns true when it meets damage, so false means that the rewritten store is
        // whole.
        EXPECT_FALSE(RegistryStore::Parse(ReadText(StoreFile()), &tree));
        EXPECT_EQ(ReadDword(RegistryHive::CurrentUser, "Software\\Other", kKeyRead, "New"), 9u);
        EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "A"), 1u);
        EXPECT_EQ(access((StoreFile() + ".damaged").c_str(), F_OK) == 0, c.damaged);
        if (c.damaged) {
            // The copy must hold the exact bytes from before the repair, including the lines that
            // could not be read.
            EXPECT_EQ(ReadText(StoreFile() + ".damaged"), c.text);
        }
        ASSERT_EQ(key.DeleteValue("New"), kErrorSuccess);
    }

    // Cut at any point, a store keeps the values whose lines are whole and takes writes again.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        WriteText(StoreFile(), good.substr(0, length));
        const size_t bEnd = good.find('\n', good.find("V 4 B"));
        // bEnd is the offset of the line feed that closes B's line, so the line is whole only if
        // the cut keeps that byte. With the line feed at offset 100, a length of 100 loses B and
        // 101 keeps it.
        const uint32_t expectedB = length > bEnd ? 2u : 0xDEADBEEFu;
        EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "B"),
                  expectedB);
        RegistryKey key;
        ASSERT_EQ(
            RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Other", kKeyAllAccess, &key),
            kErrorSuccess);
        // Must succeed after each cut, even where the key itself was lost and Create had to make
        // it again.
        EXPECT_EQ(key.SetDword("C", 3), kErrorSuccess);
    }
}

// Anything but a regular file at the store's path (a FIFO would block every open) is refused
// at once, by readers and writers alike.
TEST_F(RegistryTest, AStoreThatIsNoRegularFileIsRefusedWithoutBlocking) {
    // Writing a real store first makes sure that its directory exists. The file then has to go,
    // because mkfifo fails on a name already in use.
    WriteGoodStore();
    ASSERT_EQ(std::remove(StoreFile().c_str()), 0);
    ASSERT_EQ(::mkfifo(StoreFile().c_str(), 0600), 0);
    // Nobody has the FIFO open for writing, so a plain blocking open would hang the test here
    // instead of returning the fallback.
    EXPECT_EQ(ReadDword(RegistryHive::LocalMachine, "Software\\Maker", kKeyRead, "A"), 0xDEADBEEFu);
    RegistryKey key;
    // Creating a key needs the store as well, and it must fail rather than put a new file in the
    // FIFO's place.
    EXPECT_NE(
        RegistryKey::Create(RegistryHive::CurrentUser, "Software\\Other", kKeyAllAccess, &key),
        kErrorSuccess);
}
