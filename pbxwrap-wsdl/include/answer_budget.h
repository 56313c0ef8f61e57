// What reading one SOAP answer may cost in memory.
//
// The answer comes from the PBX and is not trusted: a few megabytes of empty elements, or one
// value that a thousand references name, must not make the library hold a hundred times that.
// Everything the reader keeps for an answer (its element tree, the values decoded from it) is
// taken from one budget, a fixed multiple of the answer's size; a reading that would go past it
// is refused as a garbled answer.
#pragma once

#include <algorithm>
#include <cstddef>

namespace pbxsoap {

class AnswerBudget {
 public:
  // A well-formed answer of the PBX takes about three times its size (tree and values); the floor
  // leaves small answers room whatever their shape.
  static constexpr size_t kBytesPerAnswerByte = 6;
  static constexpr size_t kFloorBytes = size_t{1} << 20;
  // Offsets into the tree's stores are 32-bit: no budget reaches past them.
  static constexpr size_t kMaxBytes = size_t{1} << 31;

  explicit AnswerBudget(size_t limit) : limit_(std::min(limit, kMaxBytes)) {}
  static AnswerBudget ForAnswer(size_t answerBytes) {
    return AnswerBudget(std::min(answerBytes, kMaxBytes) * kBytesPerAnswerByte + kFloorBytes);
  }

  // Takes `bytes` from what is left; false, taking nothing, when that much is not left.
  bool Take(size_t bytes) {
    if (bytes > limit_ - held_) {
      exhausted_ = true;
      return false;
    }
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return true;
  }
  void GiveBack(size_t bytes) { held_ -= std::min(bytes, held_); }

  size_t Limit() const { return limit_; }
  size_t Left() const { return limit_ - held_; }
  size_t Held() const { return held_; }
  size_t Peak() const { return peak_; }
  // Whether a Take was refused: the reading failed for its cost, not for its content.
  bool Exhausted() const { return exhausted_; }

 private:
  size_t limit_;
  size_t held_ = 0;
  size_t peak_ = 0;
  bool exhausted_ = false;
};

}  // namespace pbxsoap
