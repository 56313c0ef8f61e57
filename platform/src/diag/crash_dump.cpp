// The dump writer: an ELF core of the calling process, written with system calls only (no
// allocation, no lock), so that a fatal-signal handler can run it.
//
// Contents: one PT_NOTE (NT_PRSTATUS and NT_FPREGSET for the crashing thread, NT_PRPSINFO,
// NT_AUXV) and one PT_LOAD per mapping. A mapping's bytes are written when the process has
// written to it (writable, anonymous, or copied-on-write pages of a file) and it is readable and
// not marked do-not-dump; the rest (program text, libraries) gdb reads from the files.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/crash.h"
#include "platform/handles.h"
#include "platform/process.h"

namespace platform {

namespace {

// ---- a reader of /proc files without allocation --------------------------------------------

class LineReader {
 public:
  // A failed open is only recorded: Ok() then says false and Next() reports the end at once.
  explicit LineReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~LineReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_fd >= 0; }
  // The next line without its end (cut at the line buffer's size); false at the end.
  bool Next(const char** line, size_t* length) {
    // Hands out a line that is already buffered, and otherwise moves the rest to the front, reads
    // more and searches again. The returned pointer leads into m_buffer, has no terminating null
    // and holds only until the next call.
    for (;;) {
      char* end = static_cast<char*>(std::memchr(m_buffer + m_start, '\n', m_filled - m_start));
      if (end) {
        *line = m_buffer + m_start;
        *length = static_cast<size_t>(end - (m_buffer + m_start));
        m_start = static_cast<size_t>(end - m_buffer) + 1;
        return true;
      }
      // The remainder of such a line comes back as a line of its own on the next call.
      if (m_start == 0 && m_filled == sizeof m_buffer) {  // a line longer than the buffer: cut it
        *line = m_buffer;
        *length = m_filled;
        m_start = m_filled;
        return true;
      }
      // Makes room behind the unfinished line. Source and target may overlap, so memcpy would not
      // do.
      std::memmove(m_buffer, m_buffer + m_start, m_filled - m_start);
      m_filled -= m_start;
      m_start = 0;
      ssize_t got = m_fd >= 0 ? ::read(m_fd, m_buffer + m_filled, sizeof m_buffer - m_filled) : 0;
      if (got < 0 && errno == EINTR) continue;
      // A read error is treated like the end of the file: an unterminated last line is still
      // handed out, and the call after that returns false.
      if (got <= 0) {
        if (m_filled == 0) return false;
        *line = m_buffer;
        *length = m_filled;
        m_start = m_filled = 0;
        return true;
      }
      m_filled += static_cast<size_t>(got);
    }
  }

 private:
  int m_fd;
  // Part of the object, so a reader on the stack costs a little over 4 KiB of it.
  char m_buffer[4096];
  // The bytes from m_start up to m_filled have been read but not handed out yet.
  size_t m_start = 0, m_filled = 0;
};

// The length is tested first because the line has no terminating null to stop a comparison.
bool StartsWith(const char* line, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

// Leaves p on the first character that is not a digit, so the caller can go on from there: "7f3a-"
// gives 0x7f3a with p at '-'. Only lowercase letters count, as /proc writes them.
uintptr_t ParseHex(const char*& p, const char* end) {
  uintptr_t value = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<uintptr_t>(digit);
  }
  return value;
}

// The unit is ignored, and a line without a colon or a number gives 0.
uint64_t ParseDecimalField(const char* line, size_t length) {  // "Name:   123 kB"
  const char* p = static_cast<const char*>(std::memchr(line, ':', length));
  const char* end = line + length;
  uint64_t value = 0;
  if (!p) return 0;
  for (++p; p < end && *p == ' '; ++p) {
  }
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value;
}

// Matches between spaces or the line's ends only, so "dd" is not found inside a longer word.
bool HasWord(const char* line, size_t length, const char* word) {  // in "VmFlags: rd wr dd"
  const size_t n = std::strlen(word);
  for (size_t i = 0; i + n <= length; ++i)
    if (std::memcmp(line + i, word, n) == 0 && (i == 0 || line[i - 1] == ' ') &&
        (i + n == length || line[i + n] == ' '))
      return true;
  return false;
}

// ---- the process's mappings ----------------------------------------------------------------

struct Mapping {
  // end is exclusive: the size is end - start.
  uintptr_t start, end;
  uintptr_t fileOffset;
  // Kept in the ELF program header's own bits, so WriteCore copies them over unchanged.
  uint32_t flags;  // PF_R, PF_W, PF_X
  bool hasFile;
  bool special;    // [vvar], [vsyscall]: never read
  bool dontDump;
  uint64_t anonymousKb, rssKb, swapKb;
  // Bytes of the mapping the dump carries, from its start.
  size_t ContentSize(size_t page) const {
    // WriteCore calls this once for the header and again for the data, and both must get the same
    // answer. It therefore depends only on the stored record and never looks at the live mapping.
    if (!(flags & PF_R) || special || dontDump) return 0;
    if (rssKb == 0 && swapKb == 0) return 0;  // never touched: zeros, left as a hole
    if ((flags & PF_W) || !hasFile || anonymousKb > 0) return end - start;
    // The head of a file's first mapping: gdb finds the program's headers there and places the
    // program and its libraries by them.
    return fileOffset == 0 ? page : 0;
  }
};

// Static storage, since nothing may be allocated here. Mappings beyond this number are left out of
// the dump.
constexpr size_t kMaxMappings = 8192;
Mapping g_mappings[kMaxMappings];
size_t g_mappingCount;

void ParseMappingHeader(const char* line, size_t length, Mapping& m) {
  const char* p = line;
  const char* end = line + length;
  m = Mapping{};
  m.start = ParseHex(p, end);
  ++p;  // '-'
  m.end = ParseHex(p, end);
  ++p;  // ' '
  // Four permission characters and a space, so that p then stands on the file offset.
  if (end - p >= 5) {
    m.flags = (p[0] == 'r' ? PF_R : 0) | (p[1] == 'w' ? PF_W : 0) | (p[2] == 'x' ? PF_X : 0);
    p += 5;
    m.fileOffset = ParseHex(p, end);
  }
  // The path is the sixth field; it is there only for file mappings and the named areas.
  int field = 0;
  // Starts again from the head of the line and skips five fields: range, permissions, offset,
  // device and inode. Without a path q ends up at the end of the line, and hasFile and special
  // stay false.
  const char* q = line;
  while (q < end && field < 5) {
    while (q < end && *q != ' ') ++q;
    while (q < end && *q == ' ') ++q;
    ++field;
  }
  if (q < end) {
    // Names such as [heap] and [stack] do not start with a slash and so count as having no file.
    m.hasFile = *q == '/';
    m.special = (end - q >= 6 && std::memcmp(q, "[vvar]", 6) == 0) ||
                (end - q >= 10 && std::memcmp(q, "[vsyscall]", 10) == 0);
  }
}

bool IsMappingHeader(const char* line, size_t length) {
  // "start-end perms ..." : hex digits up to the first '-'
  size_t i = 0;
  while (i < length && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'))) ++i;
  // Attribute lines such as "Rss:" or "Anonymous:" start with a capital, which is not accepted as
  // a digit, so i is 0 and they are told apart from headers.
  return i > 0 && i < length && line[i] == '-';
}

bool ReadMappings() {
  LineReader reader("/proc/self/smaps");
  if (!reader.Ok()) return false;
  g_mappingCount = 0;
  Mapping* current = nullptr;
  const char* line;
  size_t length;
  while (reader.Next(&line, &length)) {
    if (IsMappingHeader(line, length)) {
      // Once the table is full current becomes null, so that the attribute lines of a surplus
      // mapping are skipped instead of overwriting those of the last stored one.
      current = g_mappingCount < kMaxMappings ? &g_mappings[g_mappingCount++] : nullptr;
      if (current) ParseMappingHeader(line, length, *current);
    } else if (!current) {
      continue;
    } else if (StartsWith(line, length, "Rss:")) {
      current->rssKb = ParseDecimalField(line, length);
    } else if (StartsWith(line, length, "Anonymous:")) {
      current->anonymousKb = ParseDecimalField(line, length);
    } else if (StartsWith(line, length, "Swap:")) {
      current->swapKb = ParseDecimalField(line, length);
    } else if (StartsWith(line, length, "VmFlags:")) {
      // "dd" is the kernel's mark for MADV_DONTDUMP. This is how the memory functions at the end
      // of the file keep their pages out of the dump.
      current->dontDump = HasWord(line, length, "dd");
    }
  }
  return g_mappingCount > 0;
}

// ---- writing -------------------------------------------------------------------------------

// Raw system calls: a sanitizer's wrappers would check (and refuse) the memory being copied.
ssize_t RawWrite(int fd, const void* data, size_t size) {
  // syscall() returns -1 and sets errno as the usual wrapper does, so callers test the result in
  // the same way.
  return ::syscall(SYS_write, fd, data, size);
}
ssize_t RawPwrite(int fd, const void* data, size_t size, off_t offset) {
  return ::syscall(SYS_pwrite64, fd, data, size, offset);
}

// Goes on after a short write and writes at the file's current position, unlike WriteMemory, which
// names its offsets and leaves that position alone.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = RawWrite(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too; otherwise the loop could spin for ever.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies a range of the process's own memory; pages that cannot be read become a hole (zeros).
bool WriteMemory(int fd, off_t offset, uintptr_t start, uintptr_t end) {
  constexpr size_t kChunk = 1 << 20;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (uintptr_t at = start; at < end;) {
    size_t chunk = end - at < kChunk ? end - at : kChunk;
    // Anything but a full chunk falls through to the page loop, which starts again at the same
    // address and offset, so bytes that were already written are merely written twice.
    if (RawPwrite(fd, reinterpret_cast<const void*>(at), chunk, offset) == static_cast<ssize_t>(chunk)) {
      at += chunk;
      offset += static_cast<off_t>(chunk);
      continue;
    }
    if (errno == ENOSPC || errno == EIO) return false;
    // Page by page: the kernel refuses (EFAULT) a page it cannot read.
    for (uintptr_t pageEnd = at + chunk; at < pageEnd; at += page, offset += static_cast<off_t>(page)) {
      // The offset moves on whether or not the page was written, so the pages after an unreadable
      // one keep their right place in the file.
      ssize_t n = RawPwrite(fd, reinterpret_cast<const void*>(at), page, offset);
      if (n < 0 && (errno == ENOSPC || errno == EIO)) return false;
    }
  }
  return true;
}

// ---- notes ---------------------------------------------------------------------------------

constexpr size_t kNoteBufferSize = 16384;
unsigned char g_notes[kNoteBufferSize];
size_t g_notesSize;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

void AddNote(uint32_t type, const void* desc, size_t descSize) {
  static const char kName[] = "CORE";
  // The name counts 5 bytes with its null and takes 8. A 10-byte descriptor thus needs 12 + 8 + 12
  // = 32 bytes.
  const size_t need = sizeof(Elf64_Nhdr) + Align4(sizeof kName) + Align4(descSize);
  // A note that does not fit is dropped whole, so the buffer never ends in half a note.
  if (g_notesSize + need > kNoteBufferSize) return;
  // The header carries the unpadded sizes; a reader of the core does the rounding itself.
  Elf64_Nhdr header{sizeof kName, static_cast<Elf64_Word>(descSize), type};
  unsigned char* p = g_notes + g_notesSize;
  // Clears the padding as well, so that no bytes of an earlier dump remain in it.
  std::memset(p, 0, need);
  std::memcpy(p, &header, sizeof header);
  std::memcpy(p + sizeof header, kName, sizeof kName);
  std::memcpy(p + sizeof header + Align4(sizeof kName), desc, descSize);
  g_notesSize += need;
}

// Returns the number of bytes read, 0 if the file cannot be opened. It adds no terminating null:
// callers that want a string pass one byte less than a zeroed field holds.
size_t ReadWholeFile(const char* path, void* buffer, size_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t total = 0;
  while (total < size) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  return total;
}

// ucontext's general registers in the order of the kernel's user_regs_struct.
void FillRegisters(const CONTEXT& context, elf_gregset_t& regs) {
  const auto* uc = reinterpret_cast<const ucontext_t*>(context.MachineState);
  const greg_t* g = uc->uc_mcontext.gregs;
  // Fills slots 0 to 16. The -1 in slot 15 is orig_rax and tells a debugger that no interrupted
  // system call is to be restarted.
  const greg_t order[] = {g[REG_R15], g[REG_R14], g[REG_R13], g[REG_R12], g[REG_RBP], g[REG_RBX],
                          g[REG_R11], g[REG_R10], g[REG_R9],  g[REG_R8],  g[REG_RAX], g[REG_RCX],
                          g[REG_RDX], g[REG_RSI], g[REG_RDI], -1,         g[REG_RIP]};
  for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) regs[i] = static_cast<elf_greg_t>(order[i]);
  // This one register packs several selectors; cs is the low 16 bits.
  const auto csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  regs[17] = (csgsfs & 0xFFFF) ? (csgsfs & 0xFFFF) : 0x33;  // cs
  regs[18] = static_cast<elf_greg_t>(g[REG_EFL]);
  regs[19] = static_cast<elf_greg_t>(g[REG_RSP]);
  regs[20] = 0x2b;  // ss
  // Debuggers find thread-local variables through it. The slots after this one keep the zeros that
  // AddThreadNotes put there.
  regs[21] = context.ThreadPointer;  // fs_base
}

void AddThreadNotes(const CONTEXT& context) {
  elf_prstatus status;
  std::memset(&status, 0, sizeof status);
  status.pr_info.si_signo = context.Signal;
  status.pr_cursig = static_cast<short>(context.Signal);
  status.pr_pid = static_cast<pid_t>(context.ThreadId);
  status.pr_ppid = ::getppid();
  status.pr_pgrp = ::getpgrp();
  status.pr_sid = ::getsid(0);
  FillRegisters(context, status.pr_reg);
  const auto* uc = reinterpret_cast<const ucontext_t*>(context.MachineState);
  // The context may come without floating-point state; the flag then says so and the second note
  // is left out.
  status.pr_fpvalid = uc->uc_mcontext.fpregs != nullptr;
  // Must come before the floating-point note, since readers assign that one to the thread of the
  // preceding NT_PRSTATUS.
  AddNote(NT_PRSTATUS, &status, sizeof status);
  if (uc->uc_mcontext.fpregs) AddNote(NT_FPREGSET, uc->uc_mcontext.fpregs, sizeof(elf_fpregset_t));
}

void AddProcessNotes() {
  elf_prpsinfo info;
  std::memset(&info, 0, sizeof info);
  info.pr_state = 'R';
  info.pr_sname = 'R';
  info.pr_pid = ::getpid();
  info.pr_ppid = ::getppid();
  info.pr_pgrp = ::getpgrp();
  info.pr_sid = ::getsid(0);
  info.pr_uid = ::getuid();
  info.pr_gid = ::getgid();
  size_t n = ReadWholeFile("/proc/self/comm", info.pr_fname, sizeof info.pr_fname - 1);
  // The kernel ends the name with a newline, which does not belong to it.
  if (n > 0 && info.pr_fname[n - 1] == '\n') info.pr_fname[n - 1] = 0;
  n = ReadWholeFile("/proc/self/cmdline", info.pr_psargs, sizeof info.pr_psargs - 1);
  // Arguments are separated by nulls. The last byte is left alone as it normally ends the string:
  // the four bytes of "a", null, "b", null become "a b" and its null.
  for (size_t i = 0; i + 1 < n; ++i)
    if (info.pr_psargs[i] == 0) info.pr_psargs[i] = ' ';
  AddNote(NT_PRPSINFO, &info, sizeof info);

  // Static to spare the stack, which may be a small one in a signal handler.
  static unsigned char auxv[4096];
  size_t auxvSize = ReadWholeFile("/proc/self/auxv", auxv, sizeof auxv);
  if (auxvSize > 0) AddNote(NT_AUXV, auxv, auxvSize);
}

// ---- the core file -------------------------------------------------------------------------

size_t PageAlign(size_t n) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages 1 gives 4096, 4096 stays as it is and 4097 gives 8192.
  return (n + page - 1) / page * page;
}

bool WriteCore(int fd, const CONTEXT& context) {
  // The notes and the mapping table are built before anything is written, because every offset in
  // the headers depends on their sizes. The reset is needed as the buffer outlives a dump.
  g_notesSize = 0;
  AddThreadNotes(context);
  AddProcessNotes();
  if (!ReadMappings()) return false;

  const size_t headerCount = 1 + g_mappingCount;
  // File order is ELF header, program headers, notes, padding, memory. With 99 mappings there are
  // 100 program headers, so the notes start at 64 + 100 * 56 = 5664.
  const size_t notesOffset = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
  Elf64_Ehdr header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_ident[EI_OSABI] = ELFOSABI_NONE;
  header.e_type = ET_CORE;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = static_cast<Elf64_Half>(headerCount < PN_XNUM ? headerCount : PN_XNUM);
  // kMaxMappings keeps the count at 8193 or less, so this matters only if that limit is raised to
  // the 16-bit field's range.
  if (headerCount >= PN_XNUM) return false;  // more mappings than one ELF header can name
  if (!WriteAll(fd, &header, sizeof header)) return false;

  Elf64_Phdr note{};
  note.p_type = PT_NOTE;
  note.p_offset = notesOffset;
  note.p_filesz = g_notesSize;
  if (!WriteAll(fd, &note, sizeof note)) return false;

  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Memory starts on a page boundary: notes of 2000 bytes at 5664 end at 7664, so with 4096-byte
  // pages the data begins at 8192.
  size_t dataOffset = PageAlign(notesOffset + g_notesSize);
  for (size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_flags = m.flags;
    load.p_vaddr = m.start;
    load.p_memsz = m.end - m.start;
    load.p_align = page;
    load.p_offset = dataOffset;
    // May be less than p_memsz, even 0; the segment then still records the address range while its
    // bytes are absent from the file.
    load.p_filesz = m.ContentSize(page);
    dataOffset += load.p_filesz;
    if (!WriteAll(fd, &load, sizeof load)) return false;
  }
  // Lands at notesOffset only because the headers were written one after another from position 0,
  // so the descriptor must be at the start of its file.
  if (!WriteAll(fd, g_notes, g_notesSize)) return false;

  // Repeats the start value and the order of the header loop. A change to one loop has to be made
  // in the other too, or the headers point at the wrong bytes.
  off_t offset = static_cast<off_t>(PageAlign(notesOffset + g_notesSize));
  for (size_t i = 0; i < g_mappingCount; ++i) {
    const Mapping& m = g_mappings[i];
    const size_t size = m.ContentSize(page);
    if (size == 0) continue;
    if (!WriteMemory(fd, offset, m.start, m.start + size)) return false;
    offset += static_cast<off_t>(size);
  }
  // The last segment may end in a hole: the file must still reach its end.
  return ::ftruncate(fd, offset) == 0;
}

// One dump at a time: the buffers above are shared.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;

}  // namespace

// Never opens an existing file or follows a link in the last part of the path. Mode 0600 leaves
// the file to its owner, since it will hold the process's memory. The caller closes it with
// CloseDumpFile.
DUMPFILE CreateDumpFile(LPCSTR nativePath) {
  int fd = ::open(nativePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) return fd;
  switch (errno) {
    case EEXIST: SetLastError(ERROR_FILE_EXISTS); break;
    case ENOENT:
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP: SetLastError(ERROR_ACCESS_DENIED); break;
    default: SetLastError(ERROR_GEN_FAILURE); break;
  }
  return INVALID_DUMPFILE;
}

void CloseDumpFile(DUMPFILE file) {
  if (file >= 0) ::close(file);
}

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, DUMPFILE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PVOID userStreamParam, PVOID callbackParam) {
  // Only the calling process can be dumped, and only in the plain form without user streams or
  // callbacks.
  if (process != GetCurrentProcess() || processId != GetCurrentProcessId() || file < 0 || userStreamParam ||
      callbackParam || dumpType != MiniDumpNormal) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CONTEXT own;
  const CONTEXT* context = nullptr;
  if (exceptionParam && exceptionParam->ExceptionPointers && exceptionParam->ExceptionPointers->ContextRecord)
    context = exceptionParam->ExceptionPointers->ContextRecord;
  // Without a crash context the caller's own state is used. It is captured in this function rather
  // than in a helper, so the frame it describes is still live while the stack is being copied.
  if (!context) {
    RtlCaptureContext(&own);
    context = &own;
  }
  // Fails at once instead of waiting: a signal handler that interrupted the dumping thread would
  // otherwise wait for itself.
  if (g_writing.test_and_set()) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  const bool written = WriteCore(file, *context);
  g_writing.clear();
  // Covers each failure of WriteCore, including an unreadable mapping list. The partly written
  // file is left for the caller to deal with.
  if (!written) SetLastError(ERROR_WRITE_FAULT);
  return written ? TRUE : FALSE;
}

// ---- memory kept out of dumps --------------------------------------------------------------

LPVOID AllocateExcludedFromDumps(SIZE_T bytes) {
  // Takes whole pages, at least one, because the exclusion works by page and no other data should
  // share them.
  const size_t size = PageAlign(bytes ? bytes : 1);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ::madvise(p, size, MADV_DONTDUMP);
  return p;
}

void FreeExcludedFromDumps(LPVOID memory, SIZE_T bytes) {
  if (!memory) return;
  // Must come to the size that was mapped, so pass the same byte count as for the allocation.
  const size_t size = PageAlign(bytes ? bytes : 1);
  // Wipes the contents before the pages go back; unlike memset, the compiler may not drop this
  // call as a dead store.
  explicit_bzero(memory, size);
  ::munmap(memory, size);
}

BOOL ExcludeFromDumps(LPVOID memory, SIZE_T bytes) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds outwards to whole pages, so neighbouring data on the first and last page is left out of
  // dumps too. With 4096-byte pages, 0x1000 bytes at 0x5010 cover 0x5000 to 0x7000.
  const uintptr_t start = reinterpret_cast<uintptr_t>(memory) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes + page - 1) & ~(page - 1);
  if (!memory || ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform
