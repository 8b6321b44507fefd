// SPDX-License-Identifier: Apache-2.0
// Opening an address in the user's web browser.
#pragma once

#include <string>
#include <vector>

namespace utils {

// Starts the user's browser on address and returns at once: 0 when a browser
// was started, -1 (errno set) when none could be. The browser is $BROWSER,
// a list of commands separated by ':' tried in order (a "%s" in a command
// stands for the address, otherwise it comes last), or xdg-open when
// $BROWSER is unset or empty. Commands are started directly from an argument
// vector, never through a shell, in a session of their own so that they
// outlive the program; the address is one argument whatever it holds. They
// inherit no descriptor beyond standard output and error, and a helper
// thread reaps them when they end. Addresses that begin with '-' (which a
// browser would read as an option) or hold control characters are refused.
int OpenUrlWithBrowser(const wchar_t* address);

}  // namespace utils

namespace ksx {

// The argument vectors OpenUrlWithBrowser tries, in order, for a value of
// $BROWSER (null when unset).
std::vector<std::vector<std::string>> BrowserCommands(const char* browserVar,
                                                      const std::string& address);

}  // namespace ksx
