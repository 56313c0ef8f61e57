// The kernel object: the kernel mutex, the timer thread and the kernel's view of the platform
// (clock, calendar, version and vendor texts, MAC text, GUIDs, start and shut-down).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idebug.h"
#include "kernel.h"
#include "modman.h"
#include "module_events.h"
#include "mutex.h"
#include "pldeadlines.h"
#include "plhost.h"
#include "plkernel.h"
#include "timer_thread.h"

namespace {

// VERSION, RELEASE and BUILD_ID are fixed parts of both version texts. RELEASE ends in a space of
// its own, so two spaces follow it there.
constexpr const char* VERSION = "5.01";
constexpr const char* RELEASE = "sr2-hotfix ";
constexpr const char* BUILD_ID = "05-5102";
// Precision of the %.*s in set_product: a longer text is cut to its first 14 characters.
constexpr int PRODUCT_KEEP = 14;
constexpr int BUILD_KEEP = 18;
// Shutdown counts these down, so the modules see pass 3, 2, 1 and then 0.
constexpr uint16_t RESET_PASSES = 4;
// Slept after each pass: four passes make shutdown take at least about 800 ms.
constexpr int RESET_PAUSE_MS = 200;

// The parts of the kernel that cannot be constant-initialised: the kernel itself must be there
// for every static initialiser of the stack, these only once something starts or locks it.
struct kernel_runtime {
  V323Oreda::Mutex mutex{"kernel"};
  TimerThread timer_thread;
};

// Built on the first call, so a static initialiser in another unit that locks the kernel still
// gets a finished mutex.
kernel_runtime& runtime() {
  static kernel_runtime parts;
  return parts;
}

// The static text buffers of the getters: read with the kernel mutex held.
char long_version_text[FORMAT_BUFFER_SIZE];
char short_version_text[FORMAT_BUFFER_SIZE];
char product_text[FORMAT_BUFFER_SIZE];
// Six octets and five dashes take 17 characters and the terminator. Both letter cases share this
// buffer, so the next formatted answer overwrites the last one.
char mac_buffer[24];

// Common end of the text getters: the length is optional for the caller, and a null length_out is
// skipped.
const char* answer(const char* text, int length, int* length_out) {
  if (length_out != nullptr) *length_out = length;
  return text;
}

const char* answer(const char* text, int* length_out) {
  return answer(text, static_cast<int>(std::strlen(text)), length_out);
}

// The location passed on is the one in this function, so the text itself has to name the caller.
void report(const char* text) {
  error_print(error_location(__FILE__, __LINE__, false, false), "%s", text);
}

}  // namespace

Kernel::~Kernel() {
  // The slots own heap copies made by set_text; passing null frees each one and leaves it null.
  for (char** text : {&vendor_name_text, &vendor_url_text, &product_name_text, &vendor_id_text,
                      &mac_lower_text, &mac_upper_text}) {
    set_text(*text, nullptr);
  }
}

V323Oreda::Mutex& Kernel::mutex() { return runtime().mutex; }

void Kernel::start() {
  kernel_runtime& parts = runtime();
  parts.timer_thread.start(this, "TimerThread");
  // The first tick waits for the mutex until every level has run once.
  parts.mutex.enter(__FILE__, __LINE__);
  init();
  parts.mutex.leave();
}

// When stopping, tick() is left out, but idle() and clear_level_times() still run, all under one
// hold of the kernel mutex.
void Kernel::timer_tick(bool stopping) {
  V323Oreda::Mutex& lock = mutex();
  lock.enter(__FILE__, __LINE__);
  if (!stopping) tick();
  idle();
  clear_level_times();
  lock.leave();
}

// Order matters: the reset passes need a running timer thread, MODULE_STOP follows them, and only
// then is the thread ended and the deadlines stopped.
void Kernel::shutdown() {
  kernel_runtime& parts = runtime();
  modman& manager = modman::instance();
  // The test comes before the decrement, so the body sees 3 down to 0 and the unsigned wrap after
  // the last test is never used.
  for (uint16_t pass = RESET_PASSES; pass-- > 0;) {
    // Held for one pass only: timer_tick needs the same mutex and could not run during the pause
    // otherwise.
    parts.mutex.enter(__FILE__, __LINE__);
    manager.reset_notify(pass);
    parts.mutex.leave();
    // The timer thread delivers what the modules queued in answer meanwhile.
    pl_sleep_ms(RESET_PAUSE_MS);
  }
  parts.mutex.enter(__FILE__, __LINE__);
  MODULE_STOP stop;
  // False means last started first, so a module gets its stop before those started earlier.
  manager.broadcast(&stop, false);
  // Released before the wait below: a tick blocked on this mutex could never finish, and the wait
  // would not end.
  parts.mutex.leave();
  if (parts.timer_thread.state() == V323Oreda::Thread::running) parts.timer_thread.Thread::stop();
  parts.timer_thread.wait();
  deadlines::instance().stop();
}

int32_t Kernel::random() { return pl_random(); }
uint32_t Kernel::clock() { return pl_clock(); }
uint32_t Kernel::reserved_5() { return 0; }
void Kernel::reserved_6(uintptr_t, uintptr_t) {}
void Kernel::reserved_7(uintptr_t, uintptr_t) {}
int32_t Kernel::time_of_day() { return pl_time(); }
void Kernel::utc_time(std::tm* record) { pl_utc_time(record); }
void Kernel::reserved_10(uintptr_t) {}
void Kernel::reserved_11(uintptr_t) {}

bool Kernel::set_timezone(uintptr_t) {
  report("Kernel::set_timezone NYI");
  return false;
}

uint32_t Kernel::reserved_13() { return 0; }

void Kernel::local_time(std::tm* record) {
  const std::time_t now = std::time(nullptr);
  // On failure the record is zeroed, so the caller never reads fields that were not set.
  if (localtime_r(&now, record) == nullptr) *record = std::tm{};
}

void Kernel::reserved_15(uintptr_t) {}
uint32_t Kernel::reserved_16() { return 0; }
void Kernel::reserved_17(uintptr_t) {}
uint16_t Kernel::reserved_18() { return 1; }
uint32_t Kernel::reserved_19() { return 10; }

// The text is built once and kept; a length of 0 marks it as not built, and the setters use that
// to force a new build.
const char* Kernel::version(int* length) {
  if (long_version_length == 0) {
    long_version_length =
        std::snprintf(long_version_text, sizeof long_version_text, "V%s %s %s [%s]%s", VERSION,
                      RELEASE, product(), BUILD_ID, product_field);
    // The long length is already set here, so short_version() does not call back and the mutual
    // calls end after one round.
    if (short_version_length == 0) short_version();
  }
  return answer(long_version_text, long_version_length, length);
}

const char* Kernel::short_version(int* length) {
  if (short_version_length == 0) {
    // After set_product("Gate") this gives "V5.01 sr2-hotfix  [05-5102] Gate"; the space before
    // the last word comes from product_field.
    short_version_length =
        std::snprintf(short_version_text, sizeof short_version_text, "V%s %s [%s]%s", VERSION,
                      RELEASE, BUILD_ID, product_field);
    if (long_version_length == 0) version();
  }
  return answer(short_version_text, short_version_length, length);
}

uint32_t Kernel::reserved_22() { return 0; }
uint32_t Kernel::reserved_23() { return 0; }
const char* Kernel::reserved_24(int* length) { return answer("", 0, length); }
uint16_t Kernel::reserved_25() { return 0; }

const char* Kernel::product(int* length) {
  if (product_length == 0) {
    const char* name = product_name_text != nullptr ? product_name_text : "morvaselkin H323";
    // With the name "Box" and set_build("7") the text is "Box (7)".
    product_length = std::snprintf(product_text, sizeof product_text, "%s%s", name, build_suffix);
  }
  return answer(product_text, product_length, length);
}

// Nothing is cached here: the configured text, or the built-in one when none is set, is measured
// on each call.
const char* Kernel::vendor_name(int* length) {
  return answer(vendor_name_text != nullptr ? vendor_name_text : "morvaselkin", length);
}

const char* Kernel::vendor_url(int* length) {
  return answer(vendor_url_text != nullptr ? vendor_url_text : "http://www.morvaselkin.example",
                length);
}

const char* Kernel::reserved_29(int* length) { return answer("none", 4, length); }
const char* Kernel::reserved_30(int* length) { return answer("none", 4, length); }

const char* Kernel::vendor_id(int* length) {
  return answer(vendor_id_text != nullptr ? vendor_id_text : "ROZI", length);
}

const char* Kernel::copyright(int* length) { return answer("(c) morvaselkin 1998-201", length); }

const char* Kernel::language(int* length) { return answer("EN", 2, length); }
bool Kernel::reserved_34(uintptr_t, uintptr_t) { return false; }
bool Kernel::reserved_35(uintptr_t, uintptr_t) { return false; }
void Kernel::on_release() {}

const char* Kernel::mac_text(int* length) { return mac_form(mac_lower_text, false, length); }

const char* Kernel::mac_text_upper(int* length) { return mac_form(mac_upper_text, true, length); }

const char* Kernel::mac_form(char* configured, bool upper, int* length) {
  // A configured text is returned as it was set; upper affects only the address read from the
  // host.
  if (configured != nullptr) return answer(configured, length);
  const pl_mac host = pl_mac_address();
  const uint8_t* mac = host.octet;
  // The precision pads each octet to two digits: 0x0a becomes "0a" or "0A".
  const int n =
      std::snprintf(mac_buffer, sizeof mac_buffer,
                    upper ? "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X" : "%.2x-%.2x-%.2x-%.2x-%.2x-%.2x",
                    mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return answer(mac_buffer, n, length);
}

bool Kernel::reset_source(uintptr_t) {
  report("Kernel::reset_source NYI");
  return false;
}

// The caller gets no status: a false answer from the platform shows only as a reported line.
void Kernel::create_guid(uint8_t guid[16]) {
  if (!pl_create_guid(guid)) report("non-uniq GUID created");
}

// Does not return. The reports come first because abort ends the process without running static
// destructors or exit handlers.
void Kernel::halt() {
  report("kernel halted");
  report("H323DEBUG: abort called in Kernel::halt");
  std::abort();
}

// Stores a leading space and the cut text; null leaves just the space. The product text does not
// contain this field, so product_length stays valid.
void Kernel::set_product(const char* text) {
  std::snprintf(product_field, sizeof product_field, " %.*s", PRODUCT_KEEP,
                text != nullptr ? text : "");
  long_version_length = 0;
  short_version_length = 0;
}

void Kernel::set_build(const char* text) {
  // The brackets are written in any case: null gives " ()".
  std::snprintf(build_suffix, sizeof build_suffix, " (%.*s)", BUILD_KEEP,
                text != nullptr ? text : "");
  product_length = 0;
  // The long version text holds the product text: it is built again with the new suffix.
  long_version_length = 0;
  short_version_length = 0;
}

// Null removes the configured name, and product() goes back to its built-in one.
void Kernel::set_product_name(const char* text) {
  set_text(product_name_text, text);
  product_length = 0;
  long_version_length = 0;
  short_version_length = 0;
}

void Kernel::set_text(char*& slot, const char* text) {
  // The old copy is freed before text is read, so text must not point into it.
  std::free(slot);
  // A failed strdup also leaves null, and the getters then answer their built-in text.
  slot = text != nullptr ? strdup(text) : nullptr;
}
