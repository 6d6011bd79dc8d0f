/*
 * Resolves application file names against a data root, takes file names and paths apart, lists
 * folders and replaces files whole. The root is set through ofSetDataPathRoot or, on first read,
 * falls back to the executable's folder plus data/; a mutex guards it. ofFile, ofDirectory and the
 * existence checks all pass paths through ofToDataPath, which keeps an already resolved path
 * unchanged. ofReplaceFileContent writes to a temporary file in the target's folder, flushes it to
 * disk and renames it over the target.
 */
#include "ofFileUtils.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "ofLog.h"
#include "ofUtils.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Empty until the root is either set or first read; ofGetDataPathRoot then fills in the default.
std::mutex dataRootMutex;  // guards dataRoot
std::string dataRoot;

// For example, with /opt/app/bin/demo running, the default root is /opt/app/bin/data/.
std::string defaultDataRoot() { return ofFilePath::getCurrentExeDir() + "data/"; }

// Loops because write may take only part of the buffer, and retries when a signal interrupts it;
// any other error returns false with errno left set for the caller.
bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// The root always ends in a slash unless it is empty, and an empty root falls back to the default
// on the next read.
void ofSetDataPathRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(dataRootMutex);
    dataRoot = ofFilePath::addTrailingSlash(root);
}

std::string ofGetDataPathRoot() {
    std::lock_guard<std::mutex> lock(dataRootMutex);
    // Filled under the lock, so concurrent first readers all get the same default.
    if (dataRoot.empty()) dataRoot = defaultDataRoot();
    return dataRoot;
}

// The absolute flag is ignored: the result is always the root joined with path.
std::string ofToDataPath(const std::string& path, bool /*absolute*/) {
    std::string root = ofGetDataPathRoot();
    // Already resolved: keep it, so that resolving twice changes nothing.
    if (path.compare(0, root.size(), root) == 0) return path;
    // The root named without its trailing slash also counts as resolved.
    if (path + "/" == root) return path;
    size_t start = path.find_first_not_of('/');
    // An empty path, or one made only of slashes, names the root itself.
    if (start == std::string::npos) return root;
    // A leading slash does not escape the root: "/img/a.png" becomes the root plus "img/a.png".
    return root + path.substr(start);
}

std::string ofFilePath::getCurrentExeDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the working directory stands in.
    if (ec) return addTrailingSlash(fs::current_path().string());
    return addTrailingSlash(exe.parent_path().string());
}

// For example, ("data/", "/a.txt") gives "data/a.txt", and ("data", "/") gives "data/".
std::string ofFilePath::join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    size_t start = b.find_first_not_of('/');
    std::string tail = start == std::string::npos ? std::string() : b.substr(start);
    return removeTrailingSlash(a) + "/" + tail;
}

std::string ofFilePath::getFileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string ofFilePath::getBaseName(const std::string& path) { return fs::path(path).stem().string(); }

// What follows the last dot of the file name. A name that begins with its only dot has one
// too: ".csv", the map saved under an empty name, is a CSV file.
std::string ofFilePath::getFileExt(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz", and "README" gives an empty string.
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ofFilePath::getEnclosingDirectory(const std::string& path) {
    // "a/b/" gives "a/"; a bare "file" has an empty parent and gives an empty string.
    return addTrailingSlash(fs::path(removeTrailingSlash(path)).parent_path().string());
}

std::string ofFilePath::addTrailingSlash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string ofFilePath::removeTrailingSlash(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

ofFile::ofFile(const std::string& path) : path_(path) {}

std::string ofFile::getFileName() const { return ofFilePath::getFileName(path_); }
std::string ofFile::getBaseName() const { return ofFilePath::getBaseName(path_); }
std::string ofFile::getExtension() const { return ofFilePath::getFileExt(path_); }
// Resolved against the data root, so the result is absolute only when the root is.
std::string ofFile::getAbsolutePath() const { return ofToDataPath(path_, true); }

bool ofFile::exists() const {
    std::error_code ec;
    return fs::exists(ofToDataPath(path_), ec);
}
bool ofFile::isFile() const {
    std::error_code ec;
    return fs::is_regular_file(ofToDataPath(path_), ec);
}
bool ofFile::isDirectory() const {
    std::error_code ec;
    return fs::is_directory(ofToDataPath(path_), ec);
}

bool ofFile::doesFileExist(const std::string& path, bool relativeToData) {
    std::error_code ec;
    return fs::exists(relativeToData ? ofToDataPath(path) : path, ec);
}

ofDirectory::ofDirectory(const std::string& path) { open(path); }

// Only the listing is cleared; the allowed extensions stay for the next listDir.
void ofDirectory::open(const std::string& path) {
    path_ = path;
    files_.clear();
}

void ofDirectory::allowExt(const std::string& extension) {
    std::string ext = extension;
    // ".PNG" and "png" are stored alike as "png", so matching ignores case and the dot.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    extensions_.push_back(ofToLower(ext));
}

size_t ofDirectory::listDir(const std::string& path) {
    open(path);
    return listDir();
}

size_t ofDirectory::listDir() {
    files_.clear();
    std::error_code ec;
    const std::string folder = ofToDataPath(path_);
    // The entries are read from the resolved folder, but the listed paths are joined onto path_ as
    // given, so they are resolved again when used.
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        // A missing or unreadable folder lists nothing; the operator is told which one.
        ofLogError("ofDirectory") << "listDir(): cannot list \"" << folder << "\": " << ec.message();
        return 0;
    }
    std::vector<std::string> names;
    // An error during iteration keeps the names already read and reports where listing stopped.
    for (; it != end; it.increment(ec)) {
        if (ec) {
            ofLogError("ofDirectory") << "listDir(): listing \"" << folder << "\" stopped: " << ec.message();
            break;
        }
        std::string name = it->path().filename().string();
        if (!extensions_.empty()) {
            std::string ext = ofToLower(ofFilePath::getFileExt(name));
            if (std::find(extensions_.begin(), extensions_.end(), ext) == extensions_.end()) continue;
        }
        names.push_back(name);
    }
    // Sorting by bytes puts "B.png" before "a.png".
    std::sort(names.begin(), names.end());  // byte order
    for (const auto& name : names) files_.emplace_back(ofFilePath::join(path_, name));
    return files_.size();
}

// at throws std::out_of_range for an index past the last listDir's count.
std::string ofDirectory::getPath(size_t i) const { return files_.at(i).path(); }
std::string ofDirectory::getName(size_t i) const { return files_.at(i).getFileName(); }

bool ofDirectory::exists() const { return doesDirectoryExist(path_); }

bool ofDirectory::doesDirectoryExist(const std::string& path, bool relativeToData) {
    std::error_code ec;
    return fs::is_directory(relativeToData ? ofToDataPath(path) : path, ec);
}

bool ofDirectory::createDirectory(const std::string& path, bool relativeToData, bool recursive) {
    std::error_code ec;
    std::string p = relativeToData ? ofToDataPath(path) : path;
    // True also when the folder already existed, so calling it again is not a failure.
    if (recursive) return fs::create_directories(p, ec) || fs::is_directory(p, ec);
    return fs::create_directory(p, ec) || fs::is_directory(p, ec);
}

// Writes the whole text beside the target and renames it over the target: the target holds
// either the old content or the new one, never a part of it. A target that may not be written
// stays refused, as a plain write would refuse it.
bool ofReplaceFileContent(const std::string& path, const std::string& text, std::string& reason) {
    struct stat targetStat {};
    // When the target does not exist, the replacement is created with the temporary file's
    // permissions.
    const bool targetExists = ::stat(path.c_str(), &targetStat) == 0;
    if (targetExists) {
        if (S_ISDIR(targetStat.st_mode)) {
            reason = "it is a folder";
            return false;
        }
        // An existing target the process may not write is refused here, with the errno text as the
        // reason.
        if (::access(path.c_str(), W_OK) != 0) {
            reason = std::strerror(errno);
            return false;
        }
    }

    // The temporary file has a short name of its own in the target's folder: the target's
    // name plus a suffix would pass the file system's name limit before the target does.
    // Hidden, and with no extension that a folder listing filters for.
    static std::atomic<unsigned> counter{0};
    const fs::path folder = fs::path(path).parent_path();
    std::string tempPath;
    int fd = -1;
    // O_EXCL makes a name already taken fail with EEXIST, so the next counter value is tried, up
    // to 100 times; any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string tempName = ".replacing-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        tempPath = folder.empty() ? tempName : (folder / tempName).string();
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The replacement keeps the target's permission bits, since the rename puts the temporary
    // file's mode in its place.
    if (targetExists) {
        ::fchmod(fd, targetStat.st_mode & 07777);
    }
    // fsync before the rename, so the name never points at data not yet on disk.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok) {
        reason = std::strerror(errno);
    }
    // A close error is reported only when nothing failed before, so the first reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    // No temporary file is left behind on any failure after it was created.
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Make the rename itself survive a power cut.
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The result does not depend on this flush: the rename has already put the new content in
    // place.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
