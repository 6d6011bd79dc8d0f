#pragma once
// A data folder of a test's own: a fresh folder under the temporary directory becomes the
// kit's data path root for the object's lifetime; then the previous root comes back and the
// folder goes, with everything the test left in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "ofFileUtils.h"

class TempDataFolder {
public:
    // prefix names the folder, so that one left by a crashed run shows whose it was.
    explicit TempDataFolder(const std::string& prefix) : previousRoot_(ofGetDataPathRoot()) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        ofSetDataPathRoot(path_.string());
    }
    ~TempDataFolder() {
        if (!ok()) return;
        ofSetDataPathRoot(previousRoot_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    // False when no folder could be made; the data path root is then unchanged.
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // A file below the folder, written and read byte for byte.
    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string previousRoot_;
    std::filesystem::path path_;
};
