#include "module.h"

#include <cstring>

#include "modman.h"
#include "packet.h"
#include "text_helpers.h"

namespace {

constexpr int LINE_SIZE = 2048;
constexpr int MAX_WORDS = 256;

// Takes the rest of an over-long line off the text, up to and including its line feed.
void skip_rest_of_line(packet* text) {
  char piece[256];
  for (int seen; (seen = text->look_head(piece, sizeof piece)) > 0;) {
    const void* feed = std::memchr(piece, '\n', static_cast<size_t>(seen));
    if (feed != nullptr) {
      text->rem_head(static_cast<int>(static_cast<const char*>(feed) - piece) + 1);
      return;
    }
    text->rem_head(seen);
  }
}

// The next line of the text (its line feed taken off too) into line; false when none is left.
// A line longer than the buffer keeps its start; its rest is not read as a line of its own.
bool take_line(packet* text, char (&line)[LINE_SIZE + 1]) {
  if (text->length <= 0) return false;
  const int seen = text->look_head(line, LINE_SIZE);
  const void* feed = std::memchr(line, '\n', static_cast<size_t>(seen));
  const int length =
      feed != nullptr ? static_cast<int>(static_cast<const char*>(feed) - line) : seen;
  line[length] = '\0';
  if (feed != nullptr) {
    text->rem_head(length + 1);
  } else {
    skip_rest_of_line(text);
  }
  return true;
}

}  // namespace

module_class::module_class(const char* class_name) : name(class_name) {
  modman::instance().add_class(this);
}

module_class::~module_class() = default;

bool module_class::update(int argc, char** argv, module* target) { return false; }

module::module(module_class* kind_, const char* instance_name) : kind(kind_), name{} {
  if (instance_name != nullptr) std::strncpy(name, instance_name, MAX_NAME);
}

module::~module() {
  // The idle tasks' module parts (no class) were never in the manager's list.
  if (kind != nullptr) modman::instance().forget(this);
}

bool module::command(int argc, char** argv) { return false; }

bool module::configure(packet* text) {
  bool failed = false;
  char line[LINE_SIZE + 1];
  while (text != nullptr && take_line(text, line)) {
    char* words[MAX_WORDS];
    int count = MAX_WORDS;
    split_args(line, static_cast<int>(std::strlen(line)), count, words, false, false);
    if (count < 2) continue;
    if (std::strcmp(words[0], "start") == 0) {
      if (kind == nullptr || !kind->update(count - 2, words + 2, this)) failed = true;
    } else if (std::strcmp(words[0], "cmd") == 0) {
      if (!command(count - 2, words + 2)) failed = true;
    }
  }
  delete text;
  return failed;
}
