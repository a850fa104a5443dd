#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Reads every #include of the product and checks it against the floors the code is built on.
// A layer may include its own files and anything below it, skipping floors downward; an edge
// upward or sideways fails, and so does a product file in a folder no layer owns.

namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;              // the longest matching folder decides a file's layer
    std::vector<const char*> below;  // the layers directly beneath; those beneath them follow
};

// clang-format off
const std::vector<Layer> kLayers = {
    {"include",            {}},
    {"platform",           {}},
    {"encoder",            {"platform"}},
    {"src/shared",         {"platform"}},
    {"src",                {"src/shared"}},
    {"src/1394",           {"src"}},
    {"src/u3v",            {"src"}},
    // USB cameras speak USB3 Vision through src/u3v, and USB 2 IIDC cameras stream through
    // the isochronous stream and bus services that src/1394 owns.
    {"src/usb",            {"src/u3v", "src/1394"}},
    {"src/GigE/transport", {"src"}},
    {"src/gvcp",           {"src/GigE/transport"}},
    {"src/GigE",           {"src/gvcp"}},
    // The value layer includes nothing above it: Image's conversion, saving and statistics are
    // defined on the imaging side, and the link joins them.
    {"core",               {"include", "platform"}},
    {"core/bus",           {"core", "src/1394", "src/usb", "src/GigE"}},
    {"features",           {"core/bus"}},
    {"camera",             {"features"}},
    {"demosaic",           {"core", "platform"}},
    {"imaging/primitives", {"platform"}},
    {"imaging/codec",      {"core", "platform"}},
    {"imaging",            {"imaging/primitives", "imaging/codec", "demosaic", "encoder", "core"}},
    // The simulated machine speaks the product's wire formats and stands where the drivers do;
    // no layer lists it, so nothing in the product includes it.
    {"sim",                {"src/1394", "src/usb", "src/GigE"}},
};
// clang-format on

// Edges that break the floors today and are being mended on other branches. Each entry is one
// exact include; when its branch lands the include is gone and the test asks for the entry to
// go too, until the list is empty.
const std::set<std::pair<std::string, std::string>> kPendingExceptions = {};

const std::vector<std::string> kProductFolders = {"include",  "platform", "src",      "core",
                                                  "features", "camera",   "demosaic", "imaging",
                                                  "encoder",  "sim"};

// Where a quoted include is looked for, as the build's include path has it.
const std::vector<std::string> kIncludeRoots = {"", "include", "encoder"};

fs::path SourceRoot() {
    return fs::path(VT2_SOURCE_DIR);
}

std::string Relative(const fs::path& path) {
    return fs::relative(path, SourceRoot()).lexically_normal().generic_string();
}

bool IsSourceFile(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cpp", ".inc"};
    return kExtensions.count(path.extension().string()) != 0;
}

const Layer* LayerOf(const std::string& file) {
    const Layer* best = nullptr;
    size_t bestLength = 0;
    for (const Layer& layer : kLayers) {
        const std::string folder = layer.folder;
        if (file.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() > bestLength) {
            best = &layer;
            bestLength = folder.size();
        }
    }
    return best;
}

const Layer* FindLayer(const std::string& folder) {
    for (const Layer& layer : kLayers) {
        if (folder == layer.folder) {
            return &layer;
        }
    }
    return nullptr;
}

std::set<std::string> Reachable(const Layer& from) {
    std::set<std::string> reached;
    std::vector<const Layer*> work = {&from};
    while (!work.empty()) {
        const Layer* layer = work.back();
        work.pop_back();
        if (!reached.insert(layer->folder).second) {
            continue;
        }
        for (const char* below : layer->below) {
            const Layer* next = FindLayer(below);
            if (next != nullptr) {
                work.push_back(next);
            }
        }
    }
    return reached;
}

struct Include {
    std::string file;
    int line;
    std::string name;
    bool quoted;
};

std::vector<Include> ReadIncludes(const fs::path& path) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::ifstream in(path);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        std::smatch match;
        if (std::regex_search(text, match, kInclude)) {
            found.push_back({Relative(path), number, match[2].str(), match[1].str() == "\""});
        }
    }
    return found;
}

std::vector<fs::path> FilesUnder(const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    for (const std::string& folder : folders) {
        const fs::path top = SourceRoot() / folder;
        if (!fs::is_directory(top)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
            if (entry.is_regular_file() && IsSourceFile(entry.path())) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The product file an include names, or empty for a header of the system or another library.
std::string Resolve(const Include& include) {
    std::vector<fs::path> candidates;
    if (include.quoted) {
        candidates.push_back((SourceRoot() / include.file).parent_path() / include.name);
        for (const std::string& root : kIncludeRoots) {
            candidates.push_back(SourceRoot() / root / include.name);
        }
    } else if (include.name.rfind("vantrel2/", 0) == 0) {
        candidates.push_back(SourceRoot() / "include" / include.name);
    }
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate)) {
            return Relative(candidate);
        }
    }
    return std::string();
}

std::string Where(const Include& include) {
    return include.file + ":" + std::to_string(include.line) + ": #include " +
           (include.quoted ? "\"" : "<") + include.name + (include.quoted ? "\"" : ">");
}

TEST(Layering, EveryIncludeOfTheProductPointsDownward) {
    std::vector<std::string> faults;
    std::set<std::pair<std::string, std::string>> pendingSeen;
    size_t includes = 0;
    for (const fs::path& path : FilesUnder(kProductFolders)) {
        const std::string file = Relative(path);
        const Layer* from = LayerOf(file);
        if (from == nullptr) {
            faults.push_back(file + ": in a folder that no layer owns");
            continue;
        }
        const std::set<std::string> allowed = Reachable(*from);
        for (const Include& include : ReadIncludes(path)) {
            const std::string target = Resolve(include);
            if (target.empty()) {
                if (include.quoted) {
                    faults.push_back(Where(include) + ": names no file on the include path");
                }
                continue;
            }
            ++includes;
            const Layer* to = LayerOf(target);
            if (to != nullptr && allowed.count(to->folder) != 0) {
                continue;
            }
            if (kPendingExceptions.count({file, target}) != 0) {
                pendingSeen.insert({file, target});
                continue;
            }
            faults.push_back(Where(include) + ": " + from->folder + " may not include " +
                             (to != nullptr ? to->folder : target));
        }
    }
    for (const auto& pending : kPendingExceptions) {
        if (pendingSeen.count(pending) == 0) {
            faults.push_back("pending exception " + pending.first + " -> " + pending.second +
                             " no longer occurs: remove it from kPendingExceptions");
        }
    }
    // A reader that found nothing would pass every tree.
    EXPECT_GT(includes, 500u);
    std::ostringstream report;
    for (const std::string& fault : faults) {
        report << fault << "\n";
    }
    EXPECT_TRUE(faults.empty()) << report.str();
}

// Every layer the table names below another exists in the table, so a typo cannot silently
// cut a floor out of the closure.
TEST(Layering, TheTableNamesOnlyLayersItHolds) {
    for (const Layer& layer : kLayers) {
        for (const char* below : layer.below) {
            EXPECT_NE(FindLayer(below), nullptr) << layer.folder << " lists " << below;
        }
    }
}

// Outside include/ the public API is included as the API, never by bare name.
TEST(Layering, ThePublicApiIsIncludedAsVantrel2Name) {
    std::vector<std::string> faults;
    std::vector<std::string> folders = kProductFolders;
    folders.insert(folders.end(), {"tests", "bench", "examples"});
    for (const fs::path& path : FilesUnder(folders)) {
        if (Relative(path).rfind("include/", 0) == 0) {
            continue;
        }
        for (const Include& include : ReadIncludes(path)) {
            if (!include.quoted) {
                continue;
            }
            const std::string target = Resolve(include);
            if (target.rfind("include/vantrel2/", 0) == 0 ||
                fs::is_regular_file(SourceRoot() / "include/vantrel2" / include.name)) {
                faults.push_back(Where(include));
            }
        }
    }
    std::ostringstream report;
    for (const std::string& fault : faults) {
        report << fault << ": write #include <vantrel2/...>\n";
    }
    EXPECT_TRUE(faults.empty()) << report.str();
}

// The example programs are what an application writes: after building their simulated machine
// (sim/) they reach the library through its public headers only, also in the steps they share
// (examples/*.h, checked here too). The demo and the simulator program in the folders below are
// tools and may look inside.
TEST(Layering, TheExamplesIncludeThePublicApiAndTheSimulatedMachineOnly) {
    std::vector<std::string> faults;
    size_t examples = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(SourceRoot() / "examples")) {
        if (!entry.is_regular_file() || !IsSourceFile(entry.path())) {
            continue;
        }
        ++examples;
        for (const Include& include : ReadIncludes(entry.path())) {
            const std::string target = Resolve(include);
            if (target.empty() && !include.quoted) {
                continue;  // the system's and other libraries' headers
            }
            const bool sharedStep = target.rfind("examples/", 0) == 0 &&
                                    target.find('/', sizeof("examples/") - 1) == std::string::npos;
            if (target.rfind("include/vantrel2/", 0) == 0 || target.rfind("sim/", 0) == 0 ||
                sharedStep) {
                continue;
            }
            faults.push_back(Where(include) + ": an example includes only <vantrel2/...>, sim/ " +
                             "and its own shared steps");
        }
    }
    EXPECT_GE(examples, 3u);
    std::ostringstream report;
    for (const std::string& fault : faults) {
        report << fault << "\n";
    }
    EXPECT_TRUE(faults.empty()) << report.str();
}

}  // namespace
