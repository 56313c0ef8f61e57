/*
 * Turns a start line into an lcommand module, then opens sessions for clients and checks their
 * logins. create parses the options and hands the credentials to the constructor, which keeps its
 * own copies, cut to the maximum length. open_session makes a wcmd_exec that answers to the given
 * client and id, and serial_event deletes it when a SERIAL_CLOSE names it.
 */
#include "lcommand.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "event.h"
#include "kernel.h"
#include "memman.h"
#include "text_helpers.h"
#include "wcmd_exec.h"

namespace {

memman_class& LcommandClass() {
  static memman_class* const c = memory_manager.add_class("lcommand", sizeof(lcommand), nullptr);
  return *c;
}

lcommand_class the_class;

void copy_credential(char* destination, const char* source) {
  // strncpy fills the rest with zeros, which accepts needs because it compares the whole width,
  // not just the text.
  std::strncpy(destination, source, lcommand::MAX_CREDENTIAL);
  destination[lcommand::MAX_CREDENTIAL] = '\0';
}

}  // namespace

void lcommand_anchor() {}

void* command_server::get_interface(uint16_t kind) {
  // The pointer is to the command_server part, which need not lie at the start of an lcommand, so
  // the caller must cast it back to command_server.
  return kind == COMMAND_INTERFACE ? this : nullptr;
}

void* lcommand::operator new(size_t size) { return LcommandClass().alloc(static_cast<int>(size)); }

void lcommand::operator delete(void* memory) { LcommandClass().free(memory); }

lcommand::lcommand(module_class* kind, const char* instance, kernel_level* level,
                   const char* user_name, const char* user_password, bool trace_on)
    : module(kind, instance),
      command_server(level, "COMMAND", LcommandClass().index_of(this), trace_on, this) {
  copy_credential(user, user_name);
  copy_credential(password, user_password);
}

serial* lcommand::open_session(serial* client, uint32_t id, const char* session_name,
                               bool trace_on) {
  auto* session = new wcmd_exec(this, session_name, trace_on);
  if (session == nullptr) return nullptr;
  session->set_user(client, id);
  return session;
}

void lcommand::serial_event(serial*, event* e) {
  if (e->code == SERIAL_CLOSE_CODE) {
    delete static_cast<wcmd_exec*>(static_cast<SERIAL_CLOSE*>(e)->reference);
  }
  e->discard();
}

bool lcommand::accepts(const char* typed_user, const char* typed_password) const {
  // Both sides padded to the same width, so that the compare's time says nothing of where the
  // texts differ or how long the configured password is.
  char typed[MAX_CREDENTIAL + 1] = {};
  const size_t typed_length = std::strlen(typed_password);
  std::memcpy(typed, typed_password, std::min(typed_length, sizeof typed - 1));
  char configured[MAX_CREDENTIAL + 1] = {};
  std::memcpy(configured, password, sizeof configured - 1);
  const bool same_password = CRYPTO_memcmp(typed, configured, sizeof typed) == 0;
  OPENSSL_cleanse(typed, sizeof typed);
  OPENSSL_cleanse(configured, sizeof configured);
  // A 16-character password whose first 15 match a configured one of 15 compares equal after the
  // cut above, so the typed length is checked too.
  return user[0] != '\0' && password[0] != '\0' && typed_length <= MAX_CREDENTIAL &&
         str_match(user, typed_user) && same_password;
}

// "admin,secret" stops at 5 and gives "admin" and "secret". A 20-character name stops at 15, finds
// no comma there and leaves the password empty, so accepts refuses every login.
void split_user_word(const char* word, char* user_name, char* user_password) {
  size_t taken = 0;
  while (word[taken] != '\0' && word[taken] != ',' && taken < lcommand::MAX_CREDENTIAL) ++taken;
  std::memcpy(user_name, word, taken);
  user_name[taken] = '\0';
  user_password[0] = '\0';
  if (word[taken] == ',') copy_credential(user_password, word + taken + 1);
}

auto lcommand_class::create(int argc, char** argv) -> module* {
  if (argc < 1) return nullptr;
  bool trace = false;
  char user[lcommand::MAX_CREDENTIAL + 1] = "";
  char password[lcommand::MAX_CREDENTIAL + 1] = "";
  for (int i = 2; i < argc; ++i) {
    if (str_match("/trace", argv[i])) {
      trace = true;
    } else if (str_match("/user", argv[i]) && i + 1 < argc) {
      split_user_word(argv[++i], user, password);
    } else if (str_match("/name", argv[i]) && i + 1 < argc) {
      // The word is skipped so that it is not taken for an option: "/name /trace" does not turn
      // tracing on.
      ++i;
    }
  }
  kernel_level* level = kernel().configured_level(argc > 1 ? argv[1] : nullptr);
  auto* created =
      level != nullptr ? new lcommand(this, argv[0], level, user, password, trace) : nullptr;
  OPENSSL_cleanse(password, sizeof password);
  return created;
}
