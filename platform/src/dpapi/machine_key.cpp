/*
 * Loads the machine key from its file, creating the file on first use, and derives an id that
 * tells which key sealed a blob. The constructor drives it all: it reads the file, creates one if
 * it is missing, and then reads again, so that processes racing to create it end up with the same
 * key. A file that exists but fails a check is refused, never replaced. On failure the object is
 * left invalid, its key bytes wiped, and the reason goes to the debugger output.
 */
#include "machine_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/diag.h"
#include "platform/files.h"
#include "platform/text.h"

namespace platform::dpapi_detail {

namespace {

using KeyBytes = std::array<uint8_t, kMachineKeySize>;

// Missing alone leads to a new key. Refused is kept apart because replacing an existing key would
// make the blobs sealed under it unreadable.
enum class KeyFile { Read, Missing, Refused };

std::string machineKeyPath() { return BrenmoorRoot() + "/machine.key"; }

// Reads errno, so it must be called before another call can change it.
std::string systemReason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Keeps the permission bits alone: a regular file's mode 0100644 becomes "644".
std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

// A read may return less than asked or be interrupted by a signal, so it loops until `size` bytes
// are in. End of file before that is a failure.
bool readAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Continues after a partial write from where it stopped.
bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Owns the descriptor and closes it once; a copy would close it again, by when the number might
// belong to another file. A negative value from a failed open is held but not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

KeyFile readKeyFile(const std::string& path, KeyBytes& key, std::string& reason) {
  // O_NOFOLLOW makes a symbolic link at the path fail to open, which counts as Refused. The checks
  // below use the descriptor, so they apply to the very file that is read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return KeyFile::Missing;
    reason = systemReason("cannot open");
    return KeyFile::Refused;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    reason = systemReason("cannot stat");
    return KeyFile::Refused;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Any permission bit for group or others is enough: 0640 is refused, 0600 passes.
    reason = "open to other users (mode " + octalMode(st.st_mode) + ")";
  } else if (st.st_size != static_cast<off_t>(kMachineKeySize)) {
    reason = "size " + std::to_string(st.st_size) + ", not " + std::to_string(kMachineKeySize);
  } else if (!readAll(fd.get(), key.data(), key.size())) {
    reason = systemReason("cannot read");
  } else {
    return KeyFile::Read;
  }
  return KeyFile::Refused;
}

// Syncing the folder makes the new directory entry, not just the file's content, survive a system
// crash.
bool syncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Writes a new key beside the key file and links it into place unless another process has
// linked its own first. True when a key file now exists.
bool createKeyFile(const std::string& path, std::string& reason) {
  if (!EnsureParentDirectory(path)) {
    reason = systemReason("cannot create its folder");
    return false;
  }
  // mkostemp replaces the X's in place, so `temporary` then holds the real name for link and
  // unlink. Being in the same folder keeps it on the same file system, as a hard link requires.
  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (fd.get() < 0) {
    reason = systemReason("cannot create a temporary file");
    return false;
  }
  KeyBytes key;
  bool linked = false;
  // The link comes after the full write and the fsync, so no reader can find a partial key at the
  // path. Unlike rename, link fails if the path exists, so the first key stays.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    reason = "no random bytes for a new key";
  else if (!writeAll(fd.get(), key.data(), key.size()) || ::fsync(fd.get()) != 0)
    reason = systemReason("cannot write a new key");
  else if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
    reason = systemReason("cannot link the new key into place");
  else
    linked = true;  // ours, or one that another process linked first
  // Reached on success and failure alike. Removing the temporary name leaves a linked key in place
  // under its own.
  OPENSSL_cleanse(key.data(), key.size());
  ::unlink(temporary.c_str());
  if (linked) syncFolder(std::filesystem::path(path).parent_path().string());
  return linked;
}

// The id is a hash of the key under a label of its own, so it tells nothing of the key.
bool computeKeyId(const KeyBytes& key, KeyId& id) {
  // Changing the label changes the id of every key, and CryptUnprotectData would then refuse
  // existing blobs.
  static constexpr char kLabel[] = "brenmoor machine key id";
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, kLabel, sizeof kLabel - 1) == 1 &&
            EVP_DigestUpdate(ctx, key.data(), key.size()) == 1 && EVP_DigestFinal_ex(ctx, digest, &digestSize) == 1;
  EVP_MD_CTX_free(ctx);
  // The id is the start of the 32-byte digest, so KeyId must not be larger than that.
  if (ok) std::memcpy(id.data(), digest, id.size());
  return ok;
}

}  // namespace

MachineKey::MachineKey() {
  const std::string path = machineKeyPath();
  std::string reason = "missing";
  KeyFile state = readKeyFile(path, bytes_, reason);
  // The file is read back even when this process made it: another process's key may have won, and
  // `bytes_` must hold the one on disk.
  if (state == KeyFile::Missing && createKeyFile(path, reason)) state = readKeyFile(path, bytes_, reason);
  valid_ = state == KeyFile::Read && computeKeyId(bytes_, id_);
  if (state == KeyFile::Read && !valid_) reason = "cannot compute its id";
  if (!valid_) {
    // A failed read may have left part of the key here.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    OutputDebugStringW(Utf8ToWide("machine key " + path + " refused: " + reason + "\n").c_str());
  }
}

MachineKey::~MachineKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

}  // namespace platform::dpapi_detail
