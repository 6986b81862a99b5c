#pragma once
// Terminfo's parameter language for the capabilities the console sends with
// numbers in them (cup, cuu, setaf...), and the padding marks left out.
#include <string>
#include <string_view>

namespace tarvole {

// A capability string with its parameters put in, as terminfo's tparm does
// (the %-language: %p %d %c %s %i %{} %'' %P %g %? %t %e %; and its
// arithmetic), and what the terminal is sent of it: the padding marks $<..>
// left out, as the terminfo library leaves them out at no known speed.
std::string TerminfoFormat(const char* cap, int first = 0, int second = 0);
std::string TerminfoWithoutPadding(std::string_view cap);

}  // namespace tarvole
