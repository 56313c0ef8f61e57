/*
 * Runs command lines for one session and hands their text to the client on demand. A CMD_START is
 * split into words and run, with the text gathering in output; a CMD_READ says how much the client
 * wants, and flush() answers it once output holds that much or the command is complete. Either
 * event may come first, since both end in flush(). The trace log differs from the other commands
 * in that later reads make it produce more text.
 */
#include "wcmd_exec.h"

#include <cstdlib>
#include <cstring>

#include "bufman.h"
#include "command_events.h"
#include "commandline.h"
#include "kernel.h"
#include "lcommand.h"
#include "memman.h"
#include "modman.h"
#include "packet.h"
#include "pkernel_debug.h"
#include "text_helpers.h"

namespace {

memman_class& WcmdExecClass() {
  // Registered at start-up next to "lcommand", so that the class table lists them together.
  static memman_class* const c =
      memory_manager.add_class("wcmd_exec", sizeof(wcmd_exec), nullptr);
  return *c;
}
[[maybe_unused]] memman_class& registered = WcmdExecClass();

// Base 0 lets the word choose its notation: "16", "0x10" and "020" all give 16, and a word that is
// no number gives 0.
int number_of(const char* word) { return static_cast<int>(std::strtoul(word, nullptr, 0)); }

}  // namespace

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so the creator has to check for it.
void* wcmd_exec::operator new(size_t size) noexcept {
  return WcmdExecClass().alloc(static_cast<int>(size));
}

void wcmd_exec::operator delete(void* memory) { WcmdExecClass().free(memory); }

wcmd_exec::wcmd_exec(lcommand* owner, const char* session_name, bool trace_on)
    : serial(owner->command_server::level, session_name, WcmdExecClass().index_of(this),
             trace_on || owner->command_server::trace != 0, nullptr),
      module(owner),
      output(new packet()) {}

wcmd_exec::~wcmd_exec() { delete output; }

void wcmd_exec::serial_event(serial*, event* e) {
  switch (e->code) {
    case CMD_READ_CODE:
      read_size = static_cast<CMD_READ*>(e)->count;
      // Has to follow the new read_size, which bounds how many trace records are fetched, and
      // precede flush(), which delivers them.
      log_continue();
      flush();
      break;
    case CMD_START_CODE:
      execute(static_cast<CMD_START*>(e)->take_data());
      flush();
      break;
    case MODULE_LOGIN_CODE: {
      const auto* login = static_cast<MODULE_LOGIN*>(e);
      MODULE_LOGIN_RESULT result(module->accepts(login->user != nullptr ? login->user : "",
                                                 login->password != nullptr ? login->password
                                                                            : ""));
      send_user(&result);
      break;
    }
    // A write is only acknowledged; nothing in it reaches the interpreter.
    case CMD_WRITE_CODE: {
      CMD_WRITE_RESULT result;
      send_user(&result);
      break;
    }
    case CMD_CLOSE_CODE: {
      // The session stays until its client closes it at the module's serial.
      CMD_CLOSE_RESULT result;
      send_user(&result);
      break;
    }
    default:
      break;
  }
  e->discard();
}

void wcmd_exec::execute(packet* line) {
  char text[MAX_LINE + 1];
  char* argv[MAX_WORDS];
  int argc = MAX_WORDS;
  // argc goes in as the room in argv and comes back as the number of words. The words are still
  // used after the packet is deleted, so they must lie in text, which lives until run() returns.
  split_args(line, text, sizeof text, argc, argv, false, false);
  delete line;
  if (argc == 0) {
    // An empty line still counts as a finished command, so that a read gets an empty last piece
    // instead of waiting forever.
    complete = 1;
    return;
  }
  run(argc, argv);
}

void wcmd_exec::run(int argc, char** argv) {
  const char* word = argv[0];
  if (str_match("log", word)) {
    // Returns before the common end below because log() sets complete itself, once the trace has
    // run out.
    log();
    return;
  }
  if (std::strcmp(word, "ver") == 0) {
    append(kernel().version());
    append("\r\n");
  } else if (std::strcmp(word, "ser") == 0) {
    append(kernel().mac_text());
    append("\r\n");
  } else if (str_match("mem", word)) {
    cmd_mem(argc - 1, argv + 1);
  } else if (str_match("buf", word)) {
    cmd_buf(argc - 1, argv + 1);
  } else if (str_match("mod", word)) {
    cmd_mod(argc - 1);
  } else if (!commandline::dispatch(argc, argv, output)) {
    reply_error();
  }
  complete = 1;
}

void wcmd_exec::cmd_mem(int argc, char** argv) {
  if (argc == 0) {
    output->join(memory_manager.usage_report());
  } else if (str_match("bottom", argv[0])) {
    // argc counts the words after "mem": "mem bottom wcmd_exec 0" arrives with argc 3, the class
    // in argv[1] and the number in argv[2].
    const bool found =
        argc >= 3 && memory_manager.find_object(argv[1], number_of(argv[2])) != nullptr;
    found ? reply_ok() : reply_error();
  } else if (str_match("info", argv[0]) && argc >= 2) {
    memory_manager.class_report(argv[1], output);
  }
}

void wcmd_exec::cmd_buf(int argc, char** argv) {
  if (argc == 0) {
    output->join(buffer_manager.pool_report());
  } else if (str_match("bottom", argv[0])) {
    const bool found = argc >= 3 && buffer_manager.nth_buffer(number_of(argv[1]),
                                                              number_of(argv[2])) != nullptr;
    found ? reply_ok() : reply_error();
  } else if (str_match("info", argv[0]) && argc >= 2) {
    buffer_manager.list_buffers(number_of(argv[1]), output);
  }
}

void wcmd_exec::cmd_mod(int argc) {
  output->join(modman::instance().print_modules());
  // Any further word resets the CPU figures, after the table has been printed from the old ones.
  if (argc > 0) modman::instance().reset_cpu();
  reply_ok();
}

void wcmd_exec::log() {
  pkernel_debug* trace = pkernel_debug::global();
  if (log_state == 0) {
    log_state = 1;
    if (trace != nullptr) trace->stop_buffer();
  }
  // The buffer is read only as fast as the client fetches: one record at least, then until the
  // pending read can be filled.
  packet* record = nullptr;
  do {
    record = trace != nullptr ? trace->get_record() : nullptr;
    if (record != nullptr) output->join(record);
  } while (record != nullptr && output->length < read_size);
  // A record in hand means the loop stopped because the read can be filled, so log_state stays 1
  // and the next CMD_READ resumes here.
  if (record != nullptr) return;
  append("end of trace\r\n");
  if (trace != nullptr) trace->start_buffer();
  log_state = 0;
  complete = 1;
}

void wcmd_exec::log_continue() {
  if (log_state == 1) log();
}

// With 700 bytes of a complete command and reads of 512, the first read gets 512 and is not last;
// the second gets the remaining 188 and is. Exactly 512 bytes would go out as last at once.
void wcmd_exec::flush() {
  if (read_size == 0) return;
  if (output->length < read_size && complete == 0) return;
  const bool last = output->length <= read_size && complete == 1;
  CMD_READ_RESULT result(output->copy_head(read_size), last);
  output->rem_head(read_size);
  if (last) complete = 0;
  read_size = 0;
  send_user(&result);
}

void wcmd_exec::append(const char* text) {
  output->put_tail(text, static_cast<int>(std::strlen(text)));
}

void wcmd_exec::reply_ok() { append("ok\r\n"); }

void wcmd_exec::reply_error() { append("?\r\n"); }
