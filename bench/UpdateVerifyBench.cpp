/*
 * Measures how fast a 100 MiB installer can be checked and downloaded. PackageDigest writes the
 * package file and returns its SHA-256; VerifyPackage depends on that file, so it calls
 * PackageDigest before its loop. DownloadPackage uses GeneratedServer and GeneratedResponse, which
 * stream the installer bytes on demand. It also reports how much the process's peak resident
 * memory grew, read through getrusage.
 */
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "core/crypto/Sha256Stream.h"
#include "tests/tray/update/UpdateTestSupport.h"
#include "tray/update/UpdateCache.h"
#include "tray/update/UpdateClient.h"
#include "tray/update/UpdateErrors.h"

// Verifying a 100 MiB installer (size and SHA-256, read a buffer at a time), and downloading one
// through the update client from an in-memory server, with the process's peak memory reported so
// that a whole-file buffer would show. Compare the verification rate with
// `sha256sum <file>` on the file this benchmark leaves in the temporary folder.
namespace {

using namespace Tovra::Tray;

// This is 104,857,600 bytes, exactly 100 blocks of 1 MiB, so the write and hash loops cover the
// size with no partial block.
constexpr std::int64_t PackageBytes = 100LL * 1024 * 1024;

// The path is fixed in the temporary folder, so each run overwrites the same file and leaves it
// there afterwards.
std::string PackagePath() { return (std::filesystem::temp_directory_path() / "tovra-bench-package.bin").string(); }

const Tovra::Core::Crypto::Sha256Digest& PackageDigest() {
    // The function-local static runs the generator only on the first call. Seeding with 7 gives
    // the same bytes on every run. Each block is hashed as it is written, so the expected digest
    // never needs the file read back.
    static const auto digest = [] {
        std::vector<std::uint8_t> block(1 << 20);
        std::mt19937 random(7);
        Tovra::Core::Crypto::Sha256Stream hash;
        std::ofstream out(PackagePath(), std::ios::binary | std::ios::trunc);
        for (std::int64_t written = 0; written < PackageBytes; written += static_cast<std::int64_t>(block.size())) {
            // mt19937 yields 32-bit values; the cast keeps the low byte of each.
            for (auto& b : block) b = static_cast<std::uint8_t>(random());
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
            hash.Update(block);
        }
        return hash.Finish();
    }();
    return digest;
}

// On Linux, ru_maxrss is the peak resident set in kilobytes. Because it is a peak, it never
// decreases, so differences between two calls show only new highs.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void VerifyPackage(benchmark::State& state) {
    const auto& digest = PackageDigest();
    // The digest comes from the same bytes that were written, so each iteration checks a file that
    // should match in both size and hash.
    for (auto _ : state) UpdateCache::Verify(PackagePath(), PackageBytes, digest, {});
    // Counting 100 MiB per iteration lets the library report throughput for comparison with
    // sha256sum.
    state.SetBytesProcessed(state.iterations() * PackageBytes);
}
// Real time is used because the work is mostly file reads, which CPU time would undercount.
BENCHMARK(VerifyPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A server whose installer body is generated on demand, so only the client could hold it whole.
class GeneratedResponse final : public IHttpResponse {
public:
    // An empty text stands for the installer body of PackageBytes bytes; a non-empty text is
    // served verbatim.
    explicit GeneratedResponse(std::string text) : text_(std::move(text)) {}
    int Status() const override { return 200; }
    std::optional<std::string> Location() const override { return std::nullopt; }
    std::optional<std::int64_t> ContentLength() const override { return Size(); }
    std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token) override {
        // The count is clamped to the bytes remaining, so a 1 MiB buffer with 10 bytes left gets
        // 10. Once offset_ reaches Size() the call returns 0, which signals the end of the body.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(Size() - offset_, static_cast<std::int64_t>(buffer.size())));
        // Installer bytes are all 'x', matching the block that DownloadPackage hashes for its
        // expected checksum.
        for (std::size_t i = 0; i < n; ++i) buffer[i] = text_.empty() ? 'x' : static_cast<std::uint8_t>(text_[offset_ + i]);
        offset_ += static_cast<std::int64_t>(n);
        return n;
    }

private:
    std::int64_t Size() const { return text_.empty() ? PackageBytes : static_cast<std::int64_t>(text_.size()); }
    std::string text_;
    std::int64_t offset_ = 0;
};

class GeneratedServer final : public IHttpClient {
public:
    explicit GeneratedServer(std::string sums) : sums_(std::move(sums)) {}
    // Any URL ending in SHA256SUMS.txt gets the checksum text; every other URL, whatever its host,
    // gets a fresh generated installer body.
    std::unique_ptr<IHttpResponse> Get(const std::string& url, std::stop_token) override {
        return std::make_unique<GeneratedResponse>(url.ends_with("SHA256SUMS.txt") ? sums_ : std::string());
    }

private:
    std::string sums_;
};

void DownloadPackage(benchmark::State& state) {
    const auto& code = UpdateSource::CodeHost();
    const std::string name = "Tovra-Setup-9.9.9-x64.exe";
    Tovra::Core::Crypto::Sha256Stream hash;
    // The hash covers 100 × 1 MiB of 'x', the same bytes GeneratedResponse streams, so a correct
    // download should pass verification.
    const std::vector<std::uint8_t> block(1 << 20, 'x');
    for (std::int64_t i = 0; i < PackageBytes; i += static_cast<std::int64_t>(block.size())) hash.Update(block);
    const std::string sums = Testing::Hex(hash.Finish()) + "  " + name + "\n";
    AvailableUpdate update{.Version = {9, 9, 9},
                           .Installer = {name, PackageBytes, code.AssetBasePrefix + "v9.9.9/" + name},
                           .Checksums = {"SHA256SUMS.txt", static_cast<std::int64_t>(sums.size()),
                                         code.AssetBasePrefix + "v9.9.9/SHA256SUMS.txt"},
                           .Source = code};
    const UpdateCache cache((std::filesystem::temp_directory_path() / "tovra-bench-updates").string());
    // The baseline is taken after the setup hashing, so the counter reflects only the downloads.
    const long before = PeakKiB();
    for (auto _ : state) {
        // Each iteration gets a new server and client, so no state carries over between the three
        // downloads.
        GeneratedServer server(sums);
        UpdateClient client(server);
        benchmark::DoNotOptimize(client.DownloadVerified(update, cache, nullptr, {}));
    }
    state.SetBytesProcessed(state.iterations() * PackageBytes);
    // The peak growth in KiB divided by 1024 gives MiB. A client that held the whole installer in
    // memory would push this towards 100.
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakKiB() - before) / 1024.0;
    // Clearing the cache after the loop keeps the cleanup out of the timed work.
    cache.TryClear();
}
// The iterations are fixed at three because each one moves 100 MiB.
BENCHMARK(DownloadPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
