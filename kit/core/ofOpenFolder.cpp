#include "ofOpenFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ofLog.h"
#include "ofProcess.h"

namespace {

const char* const openerName = "xdg-open";

// The folders of PATH, or the system's default search path when PATH is not set. Relative
// entries (an empty one means the working directory) are left out: what they would find
// depends on where the program happened to be started.
std::vector<std::string> searchFolders() {
    std::string path;
    if (const char* value = std::getenv("PATH")) {
        path = value;
    } else {
        size_t length = confstr(_CS_PATH, nullptr, 0);
        if (length > 0) {
            std::vector<char> text(length);
            confstr(_CS_PATH, text.data(), length);
            path = text.data();
        }
    }
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders;
}

// The first executable file of that name in the search folders, or empty.
std::string findProgram(const std::string& name) {
    for (const std::string& folder : searchFolders()) {
        std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

bool fail(const std::string& text, std::string* errorText) {
    ofLogError("ofOpenFolder") << text;
    if (errorText) *errorText = text;
    return false;
}

}  // namespace

bool ofOpenFolder(const std::string& absolutePath, std::string* errorText) {
    if (absolutePath.empty() || absolutePath[0] != '/')
        return fail("cannot open \"" + absolutePath + "\": not an absolute path", errorText);
    struct stat info;
    if (stat(absolutePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail("cannot open \"" + absolutePath + "\": no such folder", errorText);
    std::string opener = findProgram(openerName);
    if (opener.empty())
        return fail("cannot open \"" + absolutePath + "\": no " + openerName + " found on PATH", errorText);

    auto process = std::make_unique<ofProcess>();
    // The opener hands the folder to a file browser that stays open after we end.
    process->setEndsWithParent(false);
    int error = process->start(opener, {absolutePath});
    if (error != 0)
        return fail("cannot open \"" + absolutePath + "\": " + opener + ": " + std::strerror(error), errorText);
    // The opener may take its time (it can start the browser itself): wait for it elsewhere.
    std::thread([waiting = std::move(process)] { waiting->wait(); }).detach();
    return true;
}
