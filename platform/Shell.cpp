#include "platform/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/ServiceSlot.h"

extern char** environ;

namespace platform {

namespace {

constexpr intptr_t kStarted = 42;
constexpr intptr_t kFileNotFound = 2;
constexpr intptr_t kNoAssociation = 31;

ServiceSlot<Shell> g_shell;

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
    return Spawn({"xdg-open", file}, directory);
}

std::shared_ptr<Shell> CurrentShell() {
    return g_shell.Current();
}

std::shared_ptr<Shell> SetShell(std::shared_ptr<Shell> shell) {
    return g_shell.Replace(std::move(shell));
}

}  // namespace platform
