/*
 * Starts programs through posix_spawn, either without waiting (Execute) or with a bounded wait
 * (RunProgram). Execute picks the argument vector and leaves the start to Spawn; RunProgram starts
 * its own child because it needs the exit status. Both hand the child to a detached thread that
 * calls waitpid, so an ended child does not stay a zombie and the caller has nothing to collect.
 * The instance in use is held by g_shell.
 */
#include "platform/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/ServiceSlot.h"

extern char** environ;

namespace platform {

namespace {

constexpr intptr_t kStarted = 42;
constexpr intptr_t kFileNotFound = 2;
// Answers a start failure other than ENOENT; like kFileNotFound it lies below the success limit of
// 32.
constexpr intptr_t kNoAssociation = 31;

ServiceSlot<Shell> g_shell;

// Directories carry execute permission too, hence the regular-file test.
bool IsExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsProgram(const std::string& file) {
    if (file.find('/') != std::string::npos) {
        return IsExecutable(file);
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr || file.empty()) {
        return false;
    }
    std::string directories = path;
    size_t start = 0;
    // With "/bin:/usr/bin" (13 characters) start goes 0, 5, 14, and the loop ends after the second
    // entry. Empty entries are skipped.
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) {
            end = directories.size();
        }
        const std::string directory = directories.substr(start, end - start);
        if (!directory.empty() && IsExecutable(directory + "/" + file)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// argv borrows the strings of `arguments`, which outlive the spawn call. The directory change
// happens in the child alone, and posix_spawnp looks up argv[0] on PATH when it has no slash.
intptr_t Spawn(const std::vector<std::string>& arguments, const std::string& directory) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    pid_t child = 0;
    const int result = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return result == ENOENT ? kFileNotFound : kNoAssociation;
    }
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return kStarted;
}

}  // namespace

intptr_t Shell::Execute(const std::string& /*verb*/, const std::string& file,
                        const std::string& parameters, const std::string& directory, int /*show*/) {
    if (file.empty()) {
        return kFileNotFound;
    }
    // Parameters, even blanks alone, make `file` a program to start, without asking IsProgram.
    // Runs of blanks give no empty arguments, and quotes are ordinary characters: "-n  5" becomes
    // "-n" and "5".
    if (!parameters.empty()) {
        std::vector<std::string> arguments{file};
        std::string word;
        for (char c : parameters) {
            if (c == ' ' || c == '\t') {
                if (!word.empty()) {
                    arguments.push_back(word);
                }
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) {
            arguments.push_back(word);
        }
        return Spawn(arguments, directory);
    }
    if (IsProgram(file)) {
        return Spawn({file}, directory);
    }
    // The answer tells whether xdg-open started, not whether it could open the file.
    return Spawn({"xdg-open", file}, directory);
}

uint32_t Shell::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                           int /*show*/, uint32_t timeoutMs, uint32_t* exitCode) {
    if (program.empty() || program[0] != '/' || !IsExecutable(program)) {
        return kFileNotFound;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return kFileNotFound;
    }
    // The reaper owns the outcome, so a wait that gives up leaves nothing behind.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        int status = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([child, outcome] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->status = status;
        outcome->done = true;
        outcome->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(outcome->mutex);
    // The predicate covers a child that ended before the wait began, whose notification nobody
    // heard, and spurious wake-ups. The wait releases the mutex, which lets the thread store the
    // status.
    if (!outcome->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return outcome->done; })) {
        return 258;
    }
    // An exit code of 3 is passed on as 3; a child killed by a signal still answers 0, with
    // 0xFFFFFFFF as its code. On a timeout *exitCode is left untouched.
    if (exitCode != nullptr) {
        *exitCode = WIFEXITED(outcome->status) ? static_cast<uint32_t>(WEXITSTATUS(outcome->status))
                                               : 0xFFFFFFFF;
    }
    return 0;
}

std::shared_ptr<Shell> CurrentShell() {
    return g_shell.Current();
}

std::shared_ptr<Shell> SetShell(std::shared_ptr<Shell> shell) {
    return g_shell.Replace(std::move(shell));
}

}  // namespace platform
