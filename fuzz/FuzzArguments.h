#pragma once
// Raw fuzzer bytes as a program's argv: the pieces between 00h bytes are the
// arguments, as execve would hand them over (an argument can never hold 00h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvole::fuzzing {

class FuzzArguments {
 public:
  FuzzArguments(const std::uint8_t* data, std::size_t size) {
    words_.emplace_back("tarvole");
    words_.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        words_.emplace_back();
      } else {
        words_.back().push_back(static_cast<char>(data[i]));
      }
    }
    for (auto& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }

  int Count() const { return static_cast<int>(words_.size()); }
  char** Vector() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// A broken promise of the code under test: stop here so the fuzzer keeps the input.
inline void Require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace tarvole::fuzzing
