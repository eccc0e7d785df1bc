#pragma once
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/crypto/Sha256.h"
#include "tray/store/UpdateFiles.h"
#include "tray/update/VerifiedPackage.h"

// The updates folder in the data folder: where installers are downloaded, verified and kept until
// they are installed or no longer wanted. File failures are FileError (NotFound, AccessDenied,
// Io); failed checks are UpdateInvalidDataError with the text the user reads.
namespace Tovra::Tray {

class UpdateCache {
public:
    static constexpr std::size_t ReadBufferBytes = 65'536;

    explicit UpdateCache(const UpdateFiles& files) : folder_(files.Folder()) {}
    explicit UpdateCache(std::string folder) : folder_(std::move(folder)) {}
    const std::string& Folder() const noexcept { return folder_; }

    // Empties the folder, creates it, and returns the folder joined with fileName.
    std::string PreparePackage(std::string_view fileName) const;
    // Deletes the folder with everything in it; a missing folder is no failure.
    void Clear() const;
    bool TryClear() const noexcept;
    // Deletes the partial file, then the folder when it is empty; swallows file failures.
    void TryDeletePartAndPruneEmpty(const std::string& partPath) const noexcept;
    // finalPath + "." + 32 random lower-case hexadecimal digits + ".part".
    static std::string NewPartPath(std::string_view finalPath);

    // The installer's digest from a "SHA256SUMS.txt" in the format of sha256sum.
    static Core::Crypto::Sha256Digest ReadChecksum(std::string_view text, std::string_view installerName);
    // The file's size and SHA-256, read a buffer at a time. Throws UpdateCancelled on stop.
    static void Verify(const std::string& path, std::int64_t size, const Core::Crypto::Sha256Digest& digest,
                       std::stop_token stop);
    // Whether a kept package is still exactly what was verified. Never throws.
    static bool TryReverify(const VerifiedPackage& package) noexcept;
    // Whether path names a file directly inside the updates folder (no "..", no other folder).
    bool Contains(std::string_view path) const;

private:
    std::string folder_;
};

// Turns a download into an installer hand-over, clearing the folder whenever no hand-over happens.
namespace UpdateInstallation {
// download: the verified installer's path. stop: whether to give up before installing.
// install: hands the path over. True when it was handed over.
bool Run(const UpdateCache& cache, const std::function<std::string()>& download, const std::function<bool()>& stop,
         const std::function<void(const std::string&)>& install);
}  // namespace UpdateInstallation

// Opens, writes and closes a partial download. Created fresh (truncating), flushed on Close.
class PackageWriter {
public:
    explicit PackageWriter(const std::string& path);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    void Write(std::span<const std::uint8_t> bytes);
    void Close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Moves a verified partial file to its final name, replacing a file of that name.
void MovePackage(const std::string& from, const std::string& to);

}  // namespace Tovra::Tray
