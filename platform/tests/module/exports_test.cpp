// ListExports: a library's exported names read from its file.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/module.h"
#include "platform/process.h"
#include "probe_library.h"

namespace {

using namespace module_test;

// Binary mode keeps the bytes as they are in the file. A path that cannot be opened gives an empty
// vector and no error.
std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating drops the tail of a longer file written before under the same name. The temporary
// stream closes at the end of the statement, so the bytes are on file before ListExports opens the
// path.
void writeFile(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

TEST(ListExports, ListsExactlyTheDefinedExportsSorted) {
  auto names = platform::ListExports(kProbePath);
  ASSERT_TRUE(names.has_value());
  // Not the names the probe imports (LoadLibraryW, GetModuleHandleExW), nor its local ones.
  const std::vector<std::string> expected{"ProbeLoadLibrary", "ProbeOwnModule", "ProbeValue", "_ProbeMultiply$8"};
  // Vector equality checks the order as well as the names: 'P' (0x50) sorts before '_' (0x5F). The
  // decorated name appears as stored in the file, with '$'.
  EXPECT_EQ(*names, expected);
}

TEST(ListExports, FileThatIsNoLibraryHasNone) {
  brenmoor_testing::TempRoot root;
  const std::vector<char> library = readFile(kProbePath);
  // The cases below cut 4 and sizeof(Elf64_Ehdr) bytes from the front, which is valid only if the
  // library is longer than that.
  ASSERT_GT(library.size(), sizeof(Elf64_Ehdr));

  struct Case {
    const char* name;
    std::vector<char> content;
  };
  const std::string text = "not a library";
  // The later cases are prefixes of a real library, so magic and header can be right while what
  // the header points to is cut off.
  const std::vector<Case> cases{
      {"empty", {}},
      {"text", {text.begin(), text.end()}},
      {"magic only", {library.begin(), library.begin() + 4}},
      {"header only", {library.begin(), library.begin() + sizeof(Elf64_Ehdr)}},
      {"half", {library.begin(), library.begin() + library.size() / 2}},
      {"all but the last byte", {library.begin(), library.end() - 1}},
  };
  const std::string path = root.path() + "/broken.zor";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.content.data(), c.content.size());
    EXPECT_FALSE(platform::ListExports(path).has_value());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  }
  EXPECT_FALSE(platform::ListExports(root.path() + "/missing.zor").has_value());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Every byte of the ELF header and of the section headers in turn set to 0xFF: offsets, sizes,
// counts and links that point anywhere. The reader may refuse or list, but never reads outside
// the file.
TEST(ListExports, ChangedHeadersAreReadWithinTheFile) {
  brenmoor_testing::TempRoot root;
  std::vector<char> library = readFile(kProbePath);
  Elf64_Ehdr header;
  std::memcpy(&header, library.data(), sizeof header);
  std::vector<size_t> positions;
  for (size_t i = 0; i < sizeof header; ++i) positions.push_back(i);
  // One position per byte of the section header table: with 30 sections of 64 bytes that is 1920,
  // after the 64 of the ELF header, and the file is rewritten for each.
  for (size_t i = 0; i < size_t{header.e_shnum} * sizeof(Elf64_Shdr); ++i) positions.push_back(header.e_shoff + i);

  const std::string path = root.path() + "/changed.zor";
  for (size_t position : positions) {
    const char original = library[position];
    library[position] = static_cast<char>(0xFF);
    writeFile(path, library.data(), library.size());
    auto names = platform::ListExports(path);
    if (names) {
      // A loose ceiling: the intact probe has four exports, and a damaged count must not grow the
      // list without bound.
      EXPECT_LE(names->size(), 1000u) << "at " << position;
    }
    // Put back before the next round, so that a file differs from the real library in at most one
    // byte.
    library[position] = original;
  }
}

}  // namespace
