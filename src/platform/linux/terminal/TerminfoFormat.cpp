#include "platform/linux/terminal/TerminfoFormat.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarvole {
namespace {

constexpr int kParameters = 9;

class Machine {
 public:
  Machine(const char* cap, int first, int second) : cap_(cap) {
    params_[0] = first;
    params_[1] = second;
    // An old entry without %p takes its numbers from the stack, first one on top.
    if (std::strstr(cap, "%p") == nullptr) {
      for (int k = Pops() - 1; k >= 0; --k) Push(params_[static_cast<std::size_t>(k)]);
    }
  }

  std::string Run() {
    for (const char* p = cap_; *p != '\0'; ++p) {
      if (*p != '%') {
        out_ += *p;
        continue;
      }
      ++p;
      if (*p == '\0') break;
      p = Step(p);
      if (*p == '\0') break;
    }
    return out_;
  }

 private:
  // How many numbers a string without %p pops: one a conversion.
  int Pops() const {
    int count = 0;
    for (const char* p = cap_; *p != '\0'; ++p) {
      if (*p != '%') continue;
      ++p;
      if (*p == '\0') break;
      if (std::strchr("doxXcs", *p) != nullptr) ++count;
    }
    return count > kParameters ? kParameters : count;
  }

  // As the library's stack: what does not fit is dropped, and an empty one gives 0.
  void Push(int value) {
    if (depth_ < stack_.size()) stack_[depth_++] = value;
  }
  int Pop() { return depth_ > 0 ? stack_[--depth_] : 0; }

  // Past the part of a conditional that is not taken: to the %e or %; of
  // this level (elseToo), or to its %; only.
  static const char* SkipTo(const char* p, bool elseToo) {
    int depth = 0;
    for (; *p != '\0'; ++p) {
      if (*p != '%') continue;
      ++p;
      if (*p == '\0') return p - 1;
      if (*p == '?') ++depth;
      if (*p == ';') {
        if (depth == 0) return p;
        --depth;
      }
      if (*p == 'e' && elseToo && depth == 0) return p;
    }
    return p - 1;
  }

  // A printf conversion: [:][flags][width][.precision] then d o x X s c.
  const char* Conversion(const char* p) {
    // The usual plain %d, without printf.
    if (*p == 'd') {
      std::array<char, 16> text{};
      const auto end = std::to_chars(text.data(), text.data() + text.size(), Pop()).ptr;
      out_.append(text.data(), end);
      return p;
    }
    std::string format = "%";
    if (*p == ':') ++p;
    while (*p == '-' || *p == '+' || *p == '#' || *p == ' ') format += *p++;
    while (std::isdigit(static_cast<unsigned char>(*p))) format += *p++;
    if (*p == '.') {
      format += *p++;
      while (std::isdigit(static_cast<unsigned char>(*p))) format += *p++;
    }
    const char kind = *p;
    // Not a conversion after all: left out, as the library leaves it.
    if (kind == '\0') return p - 1;
    if (std::strchr("doxXs", kind) == nullptr) return p;
    std::array<char, 64> text{};
    // A number stands where a string would: the console passes numbers only.
    format += kind == 's' ? 'd' : kind;
    std::snprintf(text.data(), text.size(), format.c_str(), Pop());
    out_ += text.data();
    return p;
  }

  // Sums and products wrap, as the machine's own arithmetic would.
  static int Wrapped(unsigned value) { return static_cast<int>(value); }

  int Binary(char op) {
    const int y = Pop();
    const int x = Pop();
    const auto ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
    const bool divisible = y != 0 && !(y == -1 && x == std::numeric_limits<int>::min());
    switch (op) {
      case '+': return Wrapped(ux + uy);
      case '-': return Wrapped(ux - uy);
      case '*': return Wrapped(ux * uy);
      case '/': return divisible ? x / y : 0;
      case 'm': return divisible ? x % y : 0;
      case '&': return x & y;
      case '|': return x | y;
      case '^': return x ^ y;
      case '=': return x == y;
      case '>': return x > y;
      case '<': return x < y;
      case 'A': return x && y;
      case 'O': return x || y;
      default: return 0;
    }
  }

  const char* Step(const char* p) {
    switch (*p) {
      case '%': out_ += '%'; return p;
      case 'c': out_ += static_cast<char>(Pop()); return p;
      case 'l': Pop(); Push(0); return p;
      case 'p':
        if (p[1] >= '1' && p[1] <= '9') Push(params_[static_cast<std::size_t>(p[1] - '1')]);
        return p[1] != '\0' ? p + 1 : p;
      case 'P':
      case 'g': return Variable(p);
      case '\'':
        if (p[1] == '\0') return p;
        Push(static_cast<unsigned char>(p[1]));
        return p[2] == '\'' ? p + 2 : p + 1;
      case '{': {
        unsigned value = 0;
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + static_cast<unsigned>(*p++ - '0');
        Push(Wrapped(value));
        return *p == '}' ? p : p - 1;
      }
      case 'i': ++params_[0]; ++params_[1]; return p;
      case '!': Push(!Pop()); return p;
      case '~': Push(~Pop()); return p;
      case '?': return p;
      case 't': return Pop() != 0 ? p : SkipTo(p + 1, true);
      case 'e': return SkipTo(p + 1, false);
      case ';': return p;
      default: break;
    }
    if (std::strchr("+-*/m&|^=><AO", *p) != nullptr) {
      Push(Binary(*p));
      return p;
    }
    return Conversion(p);
  }

  const char* Variable(const char* p) {
    const char name = p[1];
    int* slot = nullptr;
    if (name >= 'a' && name <= 'z') slot = &dynamic_[static_cast<std::size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') slot = &fixed_[static_cast<std::size_t>(name - 'A')];
    if (slot == nullptr) return name != '\0' ? p + 1 : p;
    if (*p == 'P') {
      *slot = Pop();
    } else {
      Push(*slot);
    }
    return p + 1;
  }

  const char* cap_;
  std::array<int, kParameters> params_{};
  std::array<int, 26> dynamic_{};
  std::array<int, 26> fixed_{};
  std::array<int, 20> stack_{};
  std::size_t depth_ = 0;
  std::string out_;
};

}  // namespace

std::string TerminfoFormat(const char* cap, int first, int second) {
  if (cap == nullptr) return {};
  return Machine(cap, first, second).Run();
}

std::string TerminfoWithoutPadding(std::string_view cap) {
  std::string out;
  for (std::size_t k = 0; k < cap.size(); ++k) {
    const bool mark = cap[k] == '$' && k + 1 < cap.size() && cap[k + 1] == '<';
    const std::size_t from = k + 2;
    const bool delay = mark && from < cap.size() &&
                       (std::isdigit(static_cast<unsigned char>(cap[from])) || cap[from] == '.') &&
                       cap.find('>', from) != std::string_view::npos;
    if (!delay) {
      out += cap[k];
      continue;
    }
    // The delay, its tenths, its * and /, then the '>' (or whatever stands there).
    std::size_t at = from;
    while (at < cap.size() && std::isdigit(static_cast<unsigned char>(cap[at]))) ++at;
    if (at < cap.size() && cap[at] == '.') {
      ++at;
      while (at < cap.size() && std::isdigit(static_cast<unsigned char>(cap[at]))) ++at;
    }
    while (at < cap.size() && (cap[at] == '*' || cap[at] == '/')) ++at;
    k = at;
  }
  return out;
}

}  // namespace tarvole
