// SPDX-License-Identifier: Apache-2.0
// How a front end ends when memory (or another resource) ran out where no
// result can carry it, on one of the measurement's threads: the temporary
// download files go, the cause is said on standard error with its name,
// and the process ends with the front end's status for a run that could
// not go on. Nothing here allocates but the files' clean-up.
#pragma once

namespace SpeedRunEnd {

// Sets the program's name and exit status for EndOnResourceFailure.
void SetResourceFailureExit(const char* pszProgram, int nExitStatus);

// The handler ksx::SetResourceFailureHandler takes.
[[noreturn]] void EndOnResourceFailure(int nError);

}  // namespace SpeedRunEnd
