// Verifying a 256 MiB artifact held in memory — its SHA-512 for the release
// policy, the BLAKE2b prehash and the minisign signature checks — against
// `sha512sum` over the same bytes (from a file in memory-backed storage).
// Compare the bytes_per_second figures; all are wall-clock times. On a busy
// machine wall-clock times say more about the scheduler than about the code, so
// each run also reports cpu_path_bytes_per_second: the bytes over the CPU time
// of the longest thread (our two hashing threads; the sha512sum process), which
// is what the wall-clock time comes to when each thread has a core of its own.
//
//   VerifyArtifact        what the updater does with a downloaded artifact
//   VerifyOneThread       the same hashing one after the other, for reference
//   Sha512sumTool         the sha512sum process, start to end
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "update/verify/artifact_digest.hpp"
#include "update/verify/minisign.hpp"

extern char** environ;

namespace duvovu {
namespace {

constexpr std::size_t kArtifactBytes = std::size_t{256} << 20;
constexpr const char* kVersion = "0.3.0";

struct SignedArtifact {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kArtifactBytes);
  MinisignPublicKey key;
  MinisignSignature signature;

  // A release signed as minisign signs one: Ed25519 over the BLAKE2b-512 of
  // the file, and a global signature over that signature and the comment.
  SignedArtifact() {
    [[maybe_unused]] int ready = sodium_init();
    randombytes_buf(bytes.data(), bytes.size());
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(key.key.data(), secret);
    randombytes_buf(key.key_id.data(), key.key_id.size());
    signature.algorithm = {'E', 'D'};
    signature.key_id = key.key_id;
    Blake2b512 prehash;
    crypto_generichash(prehash.data(), prehash.size(), bytes.data(), bytes.size(), nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, prehash.data(), prehash.size(), secret);
    signature.trusted_comment = std::string("file:setup.exe version:") + kVersion;
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    crypto_sign_detached(signature.global_signature.data(), nullptr, global.data(), global.size(), secret);
    sodium_memzero(secret, sizeof secret);
  }
};

const SignedArtifact& artifact() {
  static const SignedArtifact signed_artifact;
  return signed_artifact;
}

ArtifactDigests two_threads(std::span<const std::uint8_t> bytes) { return digest_artifact(bytes); }

ArtifactDigests one_thread(std::span<const std::uint8_t> bytes) { return {sha512_of(bytes), blake2b_of(bytes)}; }

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(benchmark::State& state, double cpu_path) {
  const auto bytes = static_cast<double>(state.iterations() * kArtifactBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["cpu_path_bytes_per_second"] = benchmark::Counter(bytes / cpu_path);
}

template <ArtifactDigests (*Digest)(std::span<const std::uint8_t>)>
void Verify(benchmark::State& state) {
  const auto& release = artifact();
  double cpu_path = 0;
  for (auto _ : state) {
    const double process_before = cpu_seconds(RUSAGE_SELF), thread_before = cpu_seconds(RUSAGE_THREAD);
    auto digests = Digest(release.bytes);
    auto verified = verify_release_signature(release.key, release.signature, digests.blake2b, kVersion);
    if (!verified) state.SkipWithError(verified.error().c_str());
    benchmark::DoNotOptimize(sha512_text(digests));
    const double own = cpu_seconds(RUSAGE_THREAD) - thread_before;
    const double others = cpu_seconds(RUSAGE_SELF) - process_before - own;
    cpu_path += std::max(own, others);
  }
  report(state, cpu_path);
}

void Sha512sumTool(benchmark::State& state) {
  const auto& release = artifact();
  std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  auto file = folder / ("duvovu-bench-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(release.bytes.data()), static_cast<std::streamsize>(release.bytes.size()));
  std::string path = file.string();
  char program[] = "/usr/bin/sha512sum";
  char* argv[] = {program, path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  double cpu_path = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    if (::posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0 ||
        ::wait4(pid, &status, 0, &usage) != pid || status != 0)
      state.SkipWithError("sha512sum failed");
    cpu_path += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(file);
  report(state, cpu_path);
}

BENCHMARK(Verify<two_threads>)->Name("VerifyArtifact")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Verify<one_thread>)->Name("VerifyOneThread")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Sha512sumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace duvovu

BENCHMARK_MAIN();
