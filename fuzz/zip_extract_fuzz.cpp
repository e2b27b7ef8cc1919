// Zip archives of any content, unpacked into a folder beside a canary: extracting gives success or
// a refusal, never a crash, and never writes outside its folder or leaves there a special file, a
// mode other than a bundle's, or a link that leads out. The first byte picks raw archive bytes or
// an archive written from entries the rest of the input describes, which reaches names with "..",
// absolute names and links far sooner than mutated bytes do.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/zip_extractor.h"
#include "platform/check.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string text() {
    const std::size_t length = std::min<std::size_t>(byte() % 48, size);
    std::string out(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return out;
  }
};

struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Entries described by the input: a kind, a name, a link's target or a file's contents, a mode.
std::string archiveFromDescription(Reader input) {
  std::string zip(1 << 16, '\0');
  std::size_t used = 0;
  std::unique_ptr<archive, WriteFree> writer(archive_write_new());
  archive_write_set_format_zip(writer.get());
  archive_write_open_memory(writer.get(), zip.data(), zip.size(), &used);
  for (int count = 0; input.size > 0 && count < 16; ++count) {
    const auto kind = input.byte() % 3;
    const auto name = input.text();
    const auto body = input.text();
    const unsigned mode = (input.byte() << 4 | input.byte()) & 07777;
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_perm(entry.get(), mode);
    if (kind == 0) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(body.size()));
    } else if (kind == 1) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), body.c_str());
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) continue;
    if (kind == 0) archive_write_data(writer.get(), body.data(), body.size());
  }
  archive_write_close(writer.get());
  zip.resize(used);
  return zip;
}

// A scratch folder for one input, removed after it: the archive, the output folder and a
// canary beside it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "orva-zip-fuzz-XXXXXX").string();
    orva::check(::mkdtemp(pattern.data()) != nullptr, "a scratch folder");
    path_ = pattern;
    fs::create_directories(path_ / "canary");
    std::ofstream(path_ / "canary" / "secret") << "the canary";
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool isUnder(const fs::path& path, const fs::path& top) {
  const auto relative = path.lexically_relative(top);
  return !relative.empty() && *relative.begin() != "..";
}

// Where the link leads by its text, and on disk with every link on the way followed (links that
// stay inside one by one may lead out together); a loop of links leads nowhere.
bool staysInside(const fs::path& link, const fs::path& top) {
  const auto target = fs::read_symlink(link);
  if (target.is_absolute() || !isUnder((link.parent_path() / target).lexically_normal(), top)) {
    return false;
  }
  std::error_code error;
  const auto followed = fs::weakly_canonical(link, error);
  return error || isUnder(followed, fs::canonical(top));
}

void checkOutput(const fs::path& out) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(out, error), end; !error && it != end;
       it.increment(error)) {
    struct stat status {};
    orva::check(::lstat(it->path().c_str(), &status) == 0, "an entry that can be read");
    const auto mode = status.st_mode & 07777;
    if (S_ISREG(status.st_mode)) {
      orva::check(mode == 0755 || mode == 0644, "a file of a bundle's mode");
    } else if (S_ISDIR(status.st_mode)) {
      orva::check(mode == 0755, "a folder of a bundle's mode");
    } else {
      orva::check(S_ISLNK(status.st_mode), "no special file");
      orva::check(staysInside(it->path(), out), "a link that stays inside");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string zip = data[0] % 2 == 0
                              ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                              : archiveFromDescription({data + 1, size - 1});
  const Scratch scratch;
  const auto file = scratch.path() / "test.zip";
  const auto out = scratch.path() / "out";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << zip;
  fs::create_directory(out);

  (void)orva::ZipExtractor::extract(file, out, {200, 4 << 20});

  checkOutput(out);
  std::size_t besideOut = 0;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    (void)entry;
    ++besideOut;
  }
  orva::check(besideOut == 3, "nothing new beside the output folder");
  std::ifstream canary(scratch.path() / "canary" / "secret");
  std::string text((std::istreambuf_iterator<char>(canary)), std::istreambuf_iterator<char>());
  orva::check(text == "the canary", "the canary untouched");
  orva::check(
      fs::directory_iterator(scratch.path() / "canary") != fs::directory_iterator() &&
          std::next(fs::directory_iterator(scratch.path() / "canary")) == fs::directory_iterator(),
      "nothing new in the canary folder");
  return 0;
}
