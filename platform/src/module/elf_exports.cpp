// ListExports: the names in a library file's dynamic symbol table that it defines for others.
//
// The file is read, not loaded, so that a library can be checked without running its
// initialisers. Every offset and size in the file is checked against the file before use.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/process.h"

namespace platform {

namespace {

// A read-only mapping of a whole file.
class MappedFile {
 public:
  // A directory or an empty file still counts as opened but leaves `bytes_` empty, which lets
  // ListExports tell a bad file from one that could not be opened. The mapping outlives the
  // descriptor, so that is closed at once.
  explicit MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    opened_ = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) bytes_ = {static_cast<const std::byte*>(p), static_cast<size_t>(st.st_size)};
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (!bytes_.empty()) ::munmap(const_cast<std::byte*>(bytes_.data()), bytes_.size());
  }
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool opened() const { return opened_; }
  std::span<const std::byte> bytes() const { return bytes_; }

 private:
  bool opened_ = false;
  std::span<const std::byte> bytes_;
};

// Bounds-checked reads of records from an ELF image.
class ElfImage {
 public:
  explicit ElfImage(std::span<const std::byte> bytes) : bytes_(bytes) {}

  template <typename T>
  std::optional<T> read(uint64_t offset) const {
    if (!contains(offset, sizeof(T))) return std::nullopt;
    T value;
    // Offsets come from the file and may be misaligned for T, so the record is copied out rather
    // than read through a cast pointer.
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }

  // Subtracting after the first test avoids the wrap that offset + size could have. With 100
  // bytes, offset 96 and size 8 fail because only 4 remain.
  bool contains(uint64_t offset, uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }

  // The NUL-terminated text at that offset of a string table section.
  std::optional<std::string> text(const Elf64_Shdr& table, uint64_t index) const {
    // The table must come from section() and have file contents, so that its range is already
    // known to lie in the file. The search for the NUL stops at the table's end, not the file's.
    if (index >= table.sh_size) return std::nullopt;
    const char* begin = reinterpret_cast<const char*>(bytes_.data() + table.sh_offset + index);
    const void* end = std::memchr(begin, '\0', table.sh_size - index);
    if (end == nullptr) return std::nullopt;
    return std::string(begin, static_cast<const char*>(end));
  }

 private:
  std::span<const std::byte> bytes_;
};

// Accepts 64-bit little-endian shared objects and executables. The entry size must equal
// Elf64_Shdr because section() steps through the table by that size.
bool isNativeLibraryHeader(const Elf64_Ehdr& header) {
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == ELFDATA2LSB && (header.e_type == ET_DYN || header.e_type == ET_EXEC) &&
         header.e_shentsize == sizeof(Elf64_Shdr);
}

// SHT_NOBITS sections occupy no file space, so their range is not checked; test the type before
// reading a section's contents. The index must be below the checked section count, apart from
// section 0, which is read to obtain that count.
std::optional<Elf64_Shdr> section(const ElfImage& image, const Elf64_Ehdr& header, uint64_t index) {
  auto shdr = image.read<Elf64_Shdr>(header.e_shoff + index * sizeof(Elf64_Shdr));
  if (!shdr || (shdr->sh_type != SHT_NOBITS && !image.contains(shdr->sh_offset, shdr->sh_size)))
    return std::nullopt;
  return shdr;
}

bool isExport(const Elf64_Sym& symbol) {
  const unsigned bind = ELF64_ST_BIND(symbol.st_info);
  const unsigned type = ELF64_ST_TYPE(symbol.st_info);
  const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
  // Undefined symbols are imports, and absolute ones belong to no section. Hidden and internal
  // symbols cannot be bound from other objects, so they are left out as well.
  return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx != SHN_ABS &&
         (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) && type != STT_SECTION &&
         type != STT_FILE && (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

std::optional<std::vector<std::string>> exportsOf(const ElfImage& image) {
  auto header = image.read<Elf64_Ehdr>(0);
  if (!header || !isNativeLibraryHeader(*header)) return std::nullopt;
  uint64_t sectionCount = header->e_shnum;
  if (sectionCount == 0 && header->e_shoff != 0) {  // more sections than fit: count in section 0
    auto first = section(image, *header, 0);
    if (!first) return std::nullopt;
    sectionCount = first->sh_size;
  }
  // The division test comes first so that the product in the next test cannot wrap. Once both
  // pass, every index in the loop gives a header inside the file.
  if (header->e_shoff == 0 || sectionCount > UINT64_MAX / sizeof(Elf64_Shdr) ||
      !image.contains(header->e_shoff, sectionCount * sizeof(Elf64_Shdr)))
    return std::nullopt;

  std::vector<std::string> names;
  for (uint64_t i = 0; i < sectionCount; ++i) {
    auto symbols = section(image, *header, i);
    if (!symbols) return std::nullopt;
    if (symbols->sh_type != SHT_DYNSYM) continue;
    // A dynamic symbol table names its string table by section index in sh_link; an index out of
    // range ends as a failure on the next line.
    auto strings = symbols->sh_link < sectionCount ? section(image, *header, symbols->sh_link) : std::nullopt;
    if (symbols->sh_entsize != sizeof(Elf64_Sym) || !strings || strings->sh_type != SHT_STRTAB) return std::nullopt;
    // Entry 0 is the reserved null symbol. A table of 72 bytes has three 24-byte entries, so 1 and
    // 2 are examined.
    for (uint64_t s = 1; s < symbols->sh_size / sizeof(Elf64_Sym); ++s) {
      auto symbol = image.read<Elf64_Sym>(symbols->sh_offset + s * sizeof(Elf64_Sym));
      if (!symbol) return std::nullopt;
      if (!isExport(*symbol)) continue;
      auto name = image.text(*strings, symbol->st_name);
      // One unreadable name fails the whole listing, so a caller does not mistake a partial list
      // for a full one.
      if (!name) return std::nullopt;
      names.push_back(std::move(*name));
    }
  }
  // Several versions of a symbol can share a name. Sorting puts equal names side by side, which
  // unique needs to remove them.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> ListExports(const std::string& nativePath) {
  MappedFile file(nativePath);
  // The names are copies, so they survive the unmapping of `file`. A valid image without dynamic
  // symbols gives an empty list, not nullopt.
  auto names = exportsOf(ElfImage(file.bytes()));
  if (!names) SetLastError(file.opened() ? ERROR_BAD_FORMAT : ERROR_FILE_NOT_FOUND);
  return names;
}

}  // namespace platform
