// Texts of system error codes, for FormatMessage.
#include <algorithm>
#include <cstring>

#include "platform/diag.h"
#include "platform/text.h"

namespace platform {

namespace {

// `code` is signed while lookups come in as a DWORD, so findText casts it before it compares. The
// texts carry no line ending; messageFor adds it.
struct ErrorText {
  LONG code;
  const char* text;
};

// Sorted by code.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_MR_MID_NOT_FOUND, "The system cannot find message text for this message number."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, "The registry is corrupted."},
    {ERROR_REGISTRY_IO_FAILED, "An I/O operation initiated by the registry failed unrecoverably."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_KEY_HAS_CHILDREN, "Cannot create a symbolic link in a registry key that already has subkeys or values."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
};

// Binary search, so the table must stay in ascending order of the codes as unsigned values; an
// entry out of place can make itself or its neighbours unfindable. Returns nullptr for a code the
// table does not hold.
const char* findText(DWORD code) {
  auto it = std::lower_bound(std::begin(kErrorTexts), std::end(kErrorTexts), code,
                             [](const ErrorText& e, DWORD c) { return static_cast<DWORD>(e.code) < c; });
  // lower_bound stops at the first entry not below `code`, which need not be a match: 7 lands on
  // ERROR_NOT_ENOUGH_MEMORY (8) and gives nullptr. A code above the last entry gives the end,
  // which must be ruled out before `it` is read.
  return (it != std::end(kErrorTexts) && static_cast<DWORD>(it->code) == code) ? it->text : nullptr;
}

// Common part of both forms: the text with Windows' "\r\n" ending, or empty.
std::u16string messageFor(DWORD flags, DWORD messageId) {
  // Without this flag the caller wants a message from a string or a module.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only system texts are kept here
    return {};
  }
  // No entry in the table has an empty text, so an empty result can only mean an unknown code.
  std::u16string text = SystemErrorText(messageId);
  if (text.empty()) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return {};
  }
  // The ending counts in the length the caller gets: "Access is denied." has 17 characters and is
  // returned as 19.
  return text + u"\r\n";
}

// Hands the text over in one of two ways: in memory allocated here, or in the caller's buffer.
// `size` and the result count characters, not bytes, and the result leaves out the terminator. 0
// means failure.
template <typename Char>
DWORD deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  // messageFor has already set the last error for an empty text, so it is left as it is.
  if (text.empty()) return 0;
  DWORD length = static_cast<DWORD>(text.size());
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // The buffer argument is really a pointer to the pointer that receives the allocation.
    auto* out = reinterpret_cast<Char**>(buffer);
    // Checked before allocating, since there would be nowhere to store the new pointer.
    if (!out) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // In this mode `size` is a minimum, not a limit: a text of 19 characters with size 0 gets room
    // for 20, with size 100 room for 101. LPTR zero-fills the memory, so the terminator is there
    // without being written. The caller owns the block and releases it with LocalFree.
    auto* mem = static_cast<Char*>(LocalAlloc(LPTR, (std::max<DWORD>(length, size) + 1) * sizeof(Char)));
    if (!mem) return 0;
    std::memcpy(mem, text.data(), length * sizeof(Char));
    *out = mem;
    return length;
  }
  // The terminator needs room too: 19 characters fit a size of 20 but not of 19. A buffer that is
  // too small is left untouched; no shortened text is written.
  if (!buffer || size < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.data(), length * sizeof(Char));
  buffer[length] = 0;
  return length;
}

}  // namespace

// An unknown code gives an empty string, and it is left to messageFor to turn that into an error.
std::u16string SystemErrorText(DWORD code) {
  const char* text = findText(code);
  return text ? AnsiToWide(text) : std::u16string();
}

// The source, language and argument parameters are ignored, so no inserts are replaced. Of the
// flags, just FORMAT_MESSAGE_FROM_SYSTEM and FORMAT_MESSAGE_ALLOCATE_BUFFER have an effect.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  return deliver<char16_t>(flags, messageFor(flags, messageId), buffer, size);
}

// Converts before deliver measures the text, so that the size check and the returned length count
// narrow characters.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
  std::u16string text = messageFor(flags, messageId);
  return deliver<char>(flags, WideToAnsi(text), buffer, size);
}

}  // namespace platform
