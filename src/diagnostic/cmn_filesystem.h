// A small layer of file operations behind one interface, with one process-wide instance that
// a test (or anything else) may replace for the whole process.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace cmn {
namespace filesystem {

struct FileAttributes {
    uint32_t uid;
    uint32_t gid;
    uint16_t mode;  // permission bits passed to mkdir
};

// Every operation hands its paths to the system unchanged and reports only a bool; after false,
// errno holds what the last failing call left there. A non-null cancel flag is set to false when
// the operation starts; another thread that sets it to true stops the copy.
class IFilesystem {
public:
    virtual ~IFilesystem() = default;
    virtual bool readOnly(const std::string& path) const = 0;
    virtual bool fileExists(const std::string& path) const = 0;
    virtual bool moveFile(const std::string& source, const std::string& destination, bool* cancel) const = 0;
    virtual bool copyFile(const std::string& source, const std::string& destination, bool* cancel) const = 0;
    virtual bool removeFile(const std::string& path) const = 0;
    virtual bool chown(const std::string& path, uint32_t uid, uint32_t gid) const = 0;
    virtual bool chmod(const std::string& path, uint16_t mode) const = 0;
    virtual bool createDirectory(const std::string& path, const FileAttributes* attributes) const = 0;
    virtual bool lstat(const std::string& path, struct stat& info) const = 0;
    virtual bool stat(const std::string& path, struct stat& info) const = 0;
};

// The process-wide instance, created on the first call from any thread; throws
// std::system_error when it cannot be created.
IFilesystem* GetFilesystem();

namespace pvt {

// The POSIX implementation.
class Filesystem : public IFilesystem {
public:
    bool readOnly(const std::string& path) const override;
    bool fileExists(const std::string& path) const override;
    bool moveFile(const std::string& source, const std::string& destination, bool* cancel) const override;
    bool copyFile(const std::string& source, const std::string& destination, bool* cancel) const override;
    bool removeFile(const std::string& path) const override;
    bool chown(const std::string& path, uint32_t uid, uint32_t gid) const override;
    bool chmod(const std::string& path, uint16_t mode) const override;
    bool createDirectory(const std::string& path, const FileAttributes* attributes) const override;
    bool lstat(const std::string& path, struct stat& info) const override;
    bool stat(const std::string& path, struct stat& info) const override;
};

// Makes `replacement` the process-wide instance and hands back the previous one. Must not run
// while another thread uses the instance.
std::unique_ptr<IFilesystem> ReplaceFilesystem(std::unique_ptr<IFilesystem> replacement);

}  // namespace pvt
}  // namespace filesystem
}  // namespace cmn
