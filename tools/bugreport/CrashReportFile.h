// SPDX-License-Identifier: Apache-2.0
// Where crash reports go: $XDG_STATE_HOME/orlspeedtest/crashes/ (else
// ~/.local/state/...), folders 0700, each report a new file 0600.
#pragma once

#include <string>

// The folder of the reports for this environment; empty when neither
// XDG_STATE_HOME nor HOME is set.
std::string CrashReportFolder();

// "crash-20261218-224105-4242.txt" for a report written at utcStamp
// ("20261218-224105") about process pid, with "-2", "-3" ... before the
// extension for a name that is taken.
std::string CrashReportFileName(const std::string& utcStamp, unsigned pid, int attempt);

// Writes text into a new file in folder (created as needed). Returns the
// path, or empty with a reason.
std::string WriteCrashReport(const std::string& folder, const std::string& utcStamp,
                             unsigned pid, const std::string& text, std::string* pError);
