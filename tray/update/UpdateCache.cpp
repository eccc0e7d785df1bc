/*
 * Manages the files of an update download. PreparePackage empties and recreates the updates folder
 * and names the installer's final path, and NewPartPath gives a random partial name beside it.
 * PackageWriter fills that partial file, Verify checks its size and SHA-256 against the digest
 * ReadChecksum took from the checksum list, and MovePackage renames it into place. Contains and
 * TryReverify let a later step confirm that a kept installer still lies in the folder unchanged,
 * and UpdateInstallation::Run clears the folder on every path that ends without a hand-over. Paths
 * are passed as UTF-8 strings and become filesystem paths only through PathOf.
 */
#include "tray/update/UpdateCache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "core/crypto/Sha256Stream.h"
#include "tray/store/FileSystem.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateText.h"

namespace Tovra::Tray {
namespace fs = std::filesystem;

namespace {

// Building the path from char8_t makes the bytes count as UTF-8 rather than as the narrow system
// encoding.
fs::path PathOf(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Missing file maps to NotFound, permission denied to AccessDenied, and anything else to Io. The
// numeric error code is kept in the FileError.
[[noreturn]] void ThrowFileError(const std::error_code& code, const std::string& what) {
    const auto kind = code == std::errc::no_such_file_or_directory ? FileErrorKind::NotFound
                      : code == std::errc::permission_denied       ? FileErrorKind::AccessDenied
                                                                   : FileErrorKind::Io;
    throw FileError(kind, what + "：" + code.message(), code.value());
}

// -1 marks a character that is not hexadecimal. ReadChecksum checks every digit with this before
// it combines pairs.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The line's two fields split at the first run of white space; none for fewer than two.
std::optional<std::pair<std::string_view, std::string_view>> SplitFields(std::string_view line) {
    // Example: "  abc  *setup.exe " is trimmed to "abc  *setup.exe", the first white space is at
    // index 3, and the pair is ("abc", "*setup.exe"). The second field keeps inner spaces, so a
    // file name with spaces stays whole.
    line = UpdateText::Trim(line);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (const auto n = UpdateText::WhiteSpaceAt(line, i)) {
            const auto rest = UpdateText::Trim(line.substr(i + n));
            if (rest.empty()) return std::nullopt;
            return std::pair{line.substr(0, i), rest};
        }
    }
    return std::nullopt;
}

std::ifstream OpenForReading(const std::string& path) {
    std::error_code code;
    // A missing path and a directory at that path both end here. When the check set no error code,
    // the error is reported as not found.
    if (!fs::is_regular_file(PathOf(path), code)) {
        ThrowFileError(code ? code : std::make_error_code(std::errc::no_such_file_or_directory), "无法打开安装包");
    }
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) ThrowFileError(std::make_error_code(std::errc::io_error), "无法打开安装包");
    return in;
}

// Reads ReadBufferBytes at a time and checks stop before each read, so a stop takes effect within
// one buffer. The bytes of a short last read are hashed before eof ends the loop. A failed read
// without eof throws Io.
Core::Crypto::Sha256Digest HashFile(std::ifstream& in, std::stop_token stop) {
    Core::Crypto::Sha256Stream hash;
    std::vector<std::uint8_t> buffer(UpdateCache::ReadBufferBytes);
    for (;;) {
        if (stop.stop_requested()) throw UpdateCancelled();
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) hash.Update(std::span(buffer.data(), static_cast<std::size_t>(got)));
        if (in.eof()) break;
        if (!in) ThrowFileError(std::make_error_code(std::errc::io_error), "读取安装包失败");
    }
    return hash.Finish();
}

std::int64_t SizeOf(const std::string& path) {
    std::error_code code;
    const auto size = fs::file_size(PathOf(path), code);
    if (code) ThrowFileError(code, "无法读取安装包大小");
    return static_cast<std::int64_t>(size);
}

}  // namespace

// Clearing first deletes any earlier installer or partial file before the new download starts.
std::string UpdateCache::PreparePackage(std::string_view fileName) const {
    Clear();
    std::error_code code;
    fs::create_directories(PathOf(folder_), code);
    if (code) ThrowFileError(code, "无法创建更新目录");
    return JoinPath(folder_, fileName);
}

void UpdateCache::Clear() const {
    std::error_code code;
    fs::remove_all(PathOf(folder_), code);
    // A missing folder is not an error, so clearing twice is harmless.
    if (code && code != std::errc::no_such_file_or_directory) ThrowFileError(code, "无法清理更新目录");
}

bool UpdateCache::TryClear() const noexcept {
    try {
        Clear();
        return true;
    } catch (...) {
        return false;
    }
}

void UpdateCache::TryDeletePartAndPruneEmpty(const std::string& partPath) const noexcept {
    std::error_code code;
    fs::remove(PathOf(partPath), code);
    // The folder is removed only if it exists, is empty and neither check set an error, so any
    // remaining file keeps it. The error from the first remove is overwritten and ignored.
    if (fs::is_directory(PathOf(folder_), code) && fs::is_empty(PathOf(folder_), code) && !code) {
        fs::remove(PathOf(folder_), code);
    }
}

// Each of eight random_device draws gives its low four nibbles, lowest first, for 32 hex digits. A
// fresh name per download keeps the partial files of separate attempts apart.
std::string UpdateCache::NewPartPath(std::string_view finalPath) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::random_device random;
    std::string id;
    for (int i = 0; i < 8; ++i) {
        auto word = random();
        for (int j = 0; j < 4; ++j, word >>= 4) id += Digits[word & 0xF];
    }
    return std::string(finalPath) + "." + id + ".part";
}

// Every leading byte-order mark is skipped, not only one. Lines are split at "\n", and each line's
// first field is the digest and the rest is the file name.
Core::Crypto::Sha256Digest UpdateCache::ReadChecksum(std::string_view text, std::string_view installerName) {
    static constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    while (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
    std::optional<std::string_view> found;
    std::size_t start = 0;
    // The <= bound lets a last line with no newline be read. start is then pushed past the end to
    // stop the loop.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        const auto fields = SplitFields(line);
        if (!fields) continue;
        // A leading "*" (sha256sum's binary-mode marker) is dropped before the name is compared.
        auto name = fields->second;
        while (name.starts_with('*')) name.remove_prefix(1);
        if (name != installerName) continue;
        const auto digest = fields->first;
        const bool valid = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) { return HexValue(c) >= 0; });
        // A line naming the installer with a malformed digest fails at once. A second line naming
        // it fails even if both digests agree. Lines for other files are never checked.
        if (found || !valid) throw UpdateInvalidDataError("SHA256SUMS.txt 中的安装包校验值无效或重复。");
        found = digest;
    }
    if (!found) throw UpdateInvalidDataError("SHA256SUMS.txt 缺少安装包校验值。");
    Core::Crypto::Sha256Digest bytes{};
    // Each byte comes from two hex digits, high digit first: "a1" gives 10*16+1 = 161.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(HexValue((*found)[2 * i]) * 16 + HexValue((*found)[2 * i + 1]));
    }
    return bytes;
}

void UpdateCache::Verify(const std::string& path, std::int64_t size, const Core::Crypto::Sha256Digest& digest,
                         std::stop_token stop) {
    // The file is opened before its size is read. A size mismatch throws before any hashing.
    auto in = OpenForReading(path);
    if (SizeOf(path) != size) throw UpdateInvalidDataError("安装包大小与发行记录不符。");
    if (HashFile(in, stop) != digest) throw UpdateInvalidDataError("安装包的 SHA-256 校验失败。");
}

// A default stop_token can never be stopped, so false comes only from a size or content mismatch
// or a file failure.
bool UpdateCache::TryReverify(const VerifiedPackage& package) noexcept {
    try {
        Verify(package.Path, package.Size, package.Sha256, {});
        return true;
    } catch (...) {
        return false;
    }
}

bool UpdateCache::Contains(std::string_view path) const {
    // Compared as written, after making both absolute and normal: an installer elsewhere, or a
    // name that climbs out with "..", is not ours to start.
    std::error_code code;
    const auto folder = fs::weakly_canonical(PathOf(folder_), code);
    if (code) return false;
    const auto file = fs::weakly_canonical(PathOf(path), code);
    if (code || !file.has_filename()) return false;
    return file.parent_path() == folder;
}

// handedOver is set only after install returns, so an install that throws still clears the folder.
// A stop reported after the download clears it and returns false. After a successful hand-over the
// folder is left as it is for the installer.
bool UpdateInstallation::Run(const UpdateCache& cache, const std::function<std::string()>& download,
                             const std::function<bool()>& stop, const std::function<void(const std::string&)>& install) {
    bool handedOver = false;
    try {
        const auto path = download();
        if (!stop()) {
            install(path);
            handedOver = true;
        }
    } catch (...) {
        // TryClear never throws, so the original exception is the one rethrown.
        cache.TryClear();
        throw;
    }
    if (!handedOver) cache.TryClear();
    return handedOver;
}

struct PackageWriter::State {
    std::ofstream Out;
    std::string Path;
};

// Opened with trunc, so a leftover file of the same name is overwritten. Any open failure is
// reported as Io, whatever its cause.
PackageWriter::PackageWriter(const std::string& path) : state_(std::make_unique<State>()) {
    state_->Path = path;
    state_->Out.open(PathOf(path), std::ios::binary | std::ios::trunc);
    if (!state_->Out) ThrowFileError(std::make_error_code(std::errc::io_error), "无法创建安装包下载文件");
}

PackageWriter::~PackageWriter() = default;

void PackageWriter::Write(std::span<const std::uint8_t> bytes) {
    state_->Out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!state_->Out) ThrowFileError(std::make_error_code(std::errc::io_error), "写入安装包下载文件失败");
}

// The stream state is read after flush and the fail bit again after close, so a failed flush and a
// failed close both throw. The destructor only closes, so Close must be called for buffered write
// errors to surface.
void PackageWriter::Close() {
    state_->Out.flush();
    const bool good = static_cast<bool>(state_->Out);
    state_->Out.close();
    if (!good || state_->Out.fail()) ThrowFileError(std::make_error_code(std::errc::io_error), "写入安装包下载文件失败");
}

void MovePackage(const std::string& from, const std::string& to) {
    std::error_code code;
    // The error keeps its code, so a denied rename becomes AccessDenied rather than Io.
    fs::rename(PathOf(from), PathOf(to), code);
    if (code) ThrowFileError(code, "无法保存安装包");
}

}  // namespace Tovra::Tray
