// The module class "recorder" for the module manager's tests: "start recorder <name> <level>
// [/notify]" makes a module whose serial records what it gets (the journal shows the order
// across modules); with /notify it asks for the shut-down's reset passes. Its command accepts
// the word "ok" alone.
#pragma once

#include "module.h"
#include "recording_serial.h"

namespace sdk_testing {

class RecordingModule : public module {
 public:
  RecordingModule(module_class* kind, const char* name, kernel_level* level);

  serial* get_serial() override { return &serial_; }
  bool command(int argc, char** argv) override;

  RecordingSerial& recorder() { return serial_; }

 private:
  RecordingSerial serial_;
};

class RecordingModuleClass : public module_class {
 public:
  // Registered with the module manager on first use.
  static RecordingModuleClass& instance();

  module* create(int argc, char** argv) override;

 private:
  RecordingModuleClass() : module_class("recorder") {}
};

}  // namespace sdk_testing
