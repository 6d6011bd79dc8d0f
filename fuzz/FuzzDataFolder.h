#pragma once
// A data folder of the fuzzer's own: made once per process, set as the kit's data path, and
// removed when the process ends (a crash leaves it behind in the temporary folder, named for
// the fuzzer).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzCheck.h"
#include "ofFileUtils.h"

class FuzzDataFolder {
public:
    // With a folder of that name inside, where one is given.
    explicit FuzzDataFolder(const std::string& prefix, const char* subfolder = nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        if (subfolder != nullptr) std::filesystem::create_directories(root_ / subfolder);
        ofSetDataPathRoot(root_.string());
    }
    ~FuzzDataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    FuzzDataFolder(const FuzzDataFolder&) = delete;
    FuzzDataFolder& operator=(const FuzzDataFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The input as the whole content of a file in the folder.
    void write(const std::filesystem::path& file, const uint8_t* data, size_t size) const {
        std::ofstream out(root_ / file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(out.good());
    }
    std::string read(const std::filesystem::path& file) const {
        std::ifstream in(root_ / file, std::ios::binary);
        FUZZ_CHECK(in.good());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root_;
};
