// Checking that a copy is a signed release before it updates itself, and at every start: a bundle
// of 100 MB in 2,000 files, its manifest signed, read again with the page cache warm. The whole
// check (every file hashed, the tree walked without following links, the signature verified)
// should stay under 0.2 s; SHA-256 alone does about 1.5 GB/s on the development machines.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/update_trust.h"
#include "platform/crypto/ed25519.h"

namespace {

using namespace orva;
namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileSize = 50 * 1024 + 512;  // 2,000 of them: about 100 MB

// The bundle, made once for every run of the benchmark.
struct LargeBundle {
  LargeBundle() {
    fs::create_directories(bundle);
    std::ofstream(bundle / "Info.json")
        << R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host",
              "CFBundleShortVersionString": "1.0", "CFBundleVersion": "57",
              "ORVAProtocolVersion": "10"})";
    std::mt19937_64 random(57);
    std::string contents(kFileSize, '\0');
    for (int folder = 0; folder < kFolders; ++folder) {
      const auto dir = bundle / "resources" / ("part" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        for (std::size_t at = 0; at + 8 <= contents.size(); at += 8) {
          const auto word = random();
          std::memcpy(contents.data() + at, &word, 8);
        }
        std::ofstream(dir / ("file" + std::to_string(file) + ".bin"), std::ios::binary) << contents;
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    fs::permissions(bundle, fs::perms(0755));
    if (BundleSigner::sign(bundle, key.privateKey)) std::abort();
  }

  ~LargeBundle() { fs::remove_all(scratch); }

  fs::path scratch = [] {
    std::string name = (fs::temp_directory_path() / "orva-bundle-bench.XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    return fs::path(name);
  }();
  fs::path bundle = scratch / "orva-host";
  Ed25519::KeyPair key = Ed25519::generate();
};

const LargeBundle& largeBundle() {
  static const LargeBundle made;
  return made;
}

void BM_VerifyBundle(benchmark::State& state) {
  const auto& made = largeBundle();
  const BundleTrust checker({.pinned = {made.key.publicKey}});
  // The first check brings every file into the page cache.
  if (checker.trustProblem(made.bundle, UpdateTrust::developerID())) {
    state.SkipWithError("the bundle does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(checker.trustProblem(made.bundle, UpdateTrust::developerID()));
  }
  state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder *
                          static_cast<std::int64_t>(kFileSize));
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_VerifyBundle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
