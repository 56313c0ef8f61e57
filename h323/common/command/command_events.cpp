/*
 * Prints the names of the command interpreter's events and manages the texts the login events own.
 * The CMD events share one printer, which picks the format by code and casts the untyped fields to
 * the type belonging to that code, so code and field type must match. A login event holds copies
 * of its texts until discard gives back those the receiver has not taken over.
 */
#include "command_events.h"

#include <openssl/crypto.h>

#include <cstring>

#include "bufman.h"
#include "trace_format.h"

namespace {

// "CMD_COMPLETE" belongs to the block as well, but nothing here makes such an event.
constexpr event_code_name kNames[] = {
    {CMD_START_CODE, "CMD_START"},
    {CMD_READ_CODE, "CMD_READ"},
    {CMD_READ_RESULT_CODE, "CMD_READ_RESULT"},
    {CMD_WRITE_CODE, "CMD_WRITE"},
    {CMD_WRITE_RESULT_CODE, "CMD_WRITE_RESULT"},
    {CMD_CLOSE_CODE, "CMD_CLOSE"},
    {CMD_CLOSE_RESULT_CODE, "CMD_CLOSE_RESULT"},
};

void release_text(char*& text) {
  // Clearing the pointer keeps a second discard from freeing the same buffer again.
  buffer_manager.free(text);
  text = nullptr;
}

// A freed buffer keeps its bytes until it is reused, and the buffer reports list them: a
// password is wiped before its buffer goes back.
void wipe_and_release(char*& text) {
  // A plain memset just before the free could be optimised away, OPENSSL_cleanse is not; strlen
  // needs the null check, as a receiver may have taken the text over.
  if (text != nullptr) OPENSSL_cleanse(text, std::strlen(text));
  buffer_manager.free(text);
  text = nullptr;
}

}  // namespace

const char* cmd_event_name(uint32_t code) { return name_of_code(kNames, code); }

int print_cmd_event(char* buffer, int size, uint32_t code, const void* fields) {
  if (buffer == nullptr || size <= 0) return 0;
  switch (code) {
    case CMD_READ_CODE:
      return str_nprintf(buffer, size, "CMD_READ(%i)",
                         static_cast<const cmd_count_fields*>(fields)->count);
    case CMD_READ_RESULT_CODE:
      return str_nprintf(buffer, size, "CMD_READ_RESULT(complete=%i)",
                         static_cast<const cmd_packet_complete_fields*>(fields)->complete);
    case CMD_WRITE_CODE:
      return str_nprintf(buffer, size, "CMD_WRITE(complete=%i)",
                         static_cast<const cmd_packet_complete_fields*>(fields)->complete);
    // The other codes print their name alone, CMD_START too although it carries a packet.
    default:
      return print_event_name(buffer, size, cmd_event_name(code));
  }
}

MODULE_LOGIN::MODULE_LOGIN(const char* typed_user, const char* typed_password, uint32_t word_value,
                           uint8_t flag_value)
    : event_of(MODULE_LOGIN_CODE,
               module_login_fields{buffer_manager.strdup(typed_user),
                                   buffer_manager.strdup(typed_password), word_value,
                                   flag_value}) {}

int MODULE_LOGIN::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, module_event_name(MODULE_LOGIN_CODE));
}

void MODULE_LOGIN::discard() {
  release_text(user);
  wipe_and_release(password);
}

int MODULE_LOGIN_RESULT::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, module_event_name(MODULE_LOGIN_RESULT_CODE));
}

void MODULE_LOGIN_RESULT::discard() { release_text(text); }
