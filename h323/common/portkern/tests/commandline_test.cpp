// The command registry: the order in which the registered objects are offered a line, and the
// end of an object's registration with its life.
#include "commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A command object that records the lines offered to it and handles its own word.
class Recorder : public commandline {
 public:
  Recorder(std::string word, std::vector<std::string>& offered)
      : word_(std::move(word)), offered_(offered) {}
  bool command(int argc, char** argv, packet*) override {
    offered_.push_back(word_);
    return argc > 0 && word_ == argv[0];
  }

 private:
  std::string word_;
  std::vector<std::string>& offered_;
};

bool Dispatch(const char* word) {
  char* argv[] = {const_cast<char*>(word)};
  return commandline::dispatch(1, argv, nullptr);
}

TEST(CommandRegistry, FirstRegisteredFirstThenTheLatestBackwards) {
  std::vector<std::string> offered;
  Recorder first("first", offered);
  Recorder second("second", offered);
  Recorder third("third", offered);
  EXPECT_FALSE(Dispatch("nobody"));
  EXPECT_EQ(offered, (std::vector<std::string>{"first", "third", "second"}));
  offered.clear();
  EXPECT_TRUE(Dispatch("third"));
  EXPECT_EQ(offered, (std::vector<std::string>{"first", "third"}));
}

TEST(CommandRegistry, DestroyedObjectsAreNoLongerOffered) {
  std::vector<std::string> offered;
  Recorder kept("kept", offered);
  { Recorder gone("gone", offered); }
  EXPECT_FALSE(Dispatch("gone"));
  EXPECT_EQ(offered, std::vector<std::string>{"kept"});
  EXPECT_EQ(commandline::registry().count, 1);
}

TEST(CommandRegistryDeathTest, NoneCannotRegister) {
  EXPECT_DEATH(commandline::do_register(nullptr), "assertion <cm> failed: commandline::do_register");
}

}  // namespace
