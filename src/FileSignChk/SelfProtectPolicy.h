// SPDX-License-Identifier: Apache-2.0
// Whether libraries are checked before they are loaded: the system setting
// SelfProtect of the shared configuration store.
#pragma once

namespace ksx_sign {

// True when self-protection is on. Asked on every signed load.
bool IsSelfProtectOn();

// Tests fix the answer: 0 off, 1 on, -1 back to the setting.
void SetSelfProtectForTesting(int nState);

}  // namespace ksx_sign
