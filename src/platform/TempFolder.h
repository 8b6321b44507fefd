// The per-user temporary folder of one program: private to the user, never a
// fixed path that every user shares.
#pragma once

#include <string>

namespace ksx {

// "$XDG_RUNTIME_DIR/<name>/" when that variable holds an absolute path,
// else "$TMPDIR/<name>-<uid>/" (TMPDIR likewise, else "/tmp"). Ends in "/".
// Nothing is created: whoever writes there creates it with mode 0700.
std::wstring GetUserTempFolder(const std::wstring& strName);

}  // namespace ksx
