#pragma once
// Data-folder paths, files and directory listings.
#include <string>
#include <vector>

// Resolves a path inside the data folder ("data" beside the executable). A leading
// separator does not leave the data folder; a path already inside it is kept.
std::string ofToDataPath(const std::string& path, bool absolute = false);
// Points the data folder elsewhere (tests use a temporary folder).
void ofSetDataPathRoot(const std::string& root);
std::string ofGetDataPathRoot();

// Writes the whole text beside the (already resolved) target and renames it over the target,
// so the target holds the old content or the new one, never a part. On failure `reason` says why.
bool ofReplaceFileContent(const std::string& path, const std::string& text, std::string& reason);

class ofFilePath {
public:
    // The executable's folder, with a trailing separator.
    static std::string getCurrentExeDir();
    static std::string join(const std::string& a, const std::string& b);
    static std::string getFileName(const std::string& path);
    static std::string getBaseName(const std::string& path);
    static std::string getFileExt(const std::string& path);
    static std::string getEnclosingDirectory(const std::string& path);
    static std::string addTrailingSlash(const std::string& path);
    static std::string removeTrailingSlash(const std::string& path);
};

class ofFile {
public:
    ofFile() = default;
    explicit ofFile(const std::string& path);

    const std::string& path() const { return path_; }
    std::string getFileName() const;
    std::string getBaseName() const;
    std::string getExtension() const;
    std::string getAbsolutePath() const;
    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;

    static bool doesFileExist(const std::string& path, bool relativeToData = true);

private:
    std::string path_;
};

// A folder's entries, in byte order of their names so that positions stay the same from
// one run to the next.
class ofDirectory {
public:
    ofDirectory() = default;
    explicit ofDirectory(const std::string& path);

    void open(const std::string& path);
    // Keeps only entries with this extension (any letter case); may be called several times.
    void allowExt(const std::string& extension);
    // Lists the folder (the opened one, or the one given); returns the number of entries.
    size_t listDir(const std::string& path);
    size_t listDir();

    size_t size() const { return files_.size(); }
    std::string getPath(size_t i) const;
    std::string getName(size_t i) const;
    const ofFile& getFile(size_t i) const { return files_.at(i); }
    const std::vector<ofFile>& getFiles() const { return files_; }
    const std::string& path() const { return path_; }
    bool exists() const;

    static bool doesDirectoryExist(const std::string& path, bool relativeToData = true);
    static bool createDirectory(const std::string& path, bool relativeToData = true, bool recursive = false);

private:
    std::string path_;
    std::vector<std::string> extensions_;
    std::vector<ofFile> files_;
};
