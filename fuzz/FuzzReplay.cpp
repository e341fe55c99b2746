// The main of the fuzz targets built without libFuzzer: `fuzz_replay_<libraries> <target>
// paths...` sends every file named on the command line, and every file in every folder named
// there (in name order), once through that target's LLVMFuzzerTestOneInput. So the tests replay
// the seeds and every input a fuzz run found with the same entry point the fuzzer calls. A crash
// or a sanitizer report ends the program there; the name of the input it was on is printed
// before each run. Exit status 1 for an unknown target, or when a path cannot be read or nothing
// at all was run, so that a misnamed folder does not pass as an empty one.
#include "fuzz/FuzzReplay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The whole file in a block of exactly its size, as libFuzzer hands an input over, so that a
// read past its end is caught under AddressSanitizer.
bool ReadInput(const std::filesystem::path& path, std::unique_ptr<uint8_t[]>& bytes, size_t& size) {
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const uintmax_t length = std::filesystem::file_size(path, error);
    if (!file || error || length > SIZE_MAX)
        return false;
    size = static_cast<size_t>(length);
    bytes = std::make_unique<uint8_t[]>(size);
    return static_cast<bool>(
        file.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size)));
}

// The files to run for one argument: the file itself, or a folder's regular files sorted by
// name. False when the path is neither.
bool CollectInputs(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!std::filesystem::is_directory(path, error))
        return false;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_regular_file(error))
            found.push_back(entry.path());
    if (error)
        return false;
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const FuzzTarget* target = nullptr;
    for (size_t i = 0; argc > 1 && i < kFuzzTargetCount; i++)
        if (std::string_view(argv[1]) == kFuzzTargets[i].name)
            target = &kFuzzTargets[i];
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s target file-or-folder...   (targets:", argv[0]);
        for (size_t i = 0; i < kFuzzTargetCount; i++)
            std::fprintf(stderr, " %s", kFuzzTargets[i].name);
        std::fprintf(stderr, ")\n");
        return 1;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; i++) {
        if (!CollectInputs(argv[i], inputs)) {
            std::fprintf(stderr, "%s: not a file or folder\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s %s file-or-folder...   (no inputs found)\n", argv[0],
                     target->name);
        return 1;
    }
    for (const auto& input : inputs) {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        if (!ReadInput(input, bytes, size)) {
            std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", input.c_str(), size);
        std::fflush(stdout);
        target->testOneInput(bytes.get(), size);
    }
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}
