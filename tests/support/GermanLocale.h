// SPDX-License-Identifier: Apache-2.0
// A locale whose decimal separator is a comma, for the tests of text that
// must keep its point whatever the user's locale.
#pragma once

#include <string>

namespace ksxtest {

// Sets LC_ALL to de_DE.UTF-8 for its lifetime: the system's, or one made
// for the test process from the system's locale sources (LOCPATH); the
// locale before it comes back at the end.
class ScopedGermanLocale {
public:
    ScopedGermanLocale();
    ~ScopedGermanLocale();
    ScopedGermanLocale(const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator=(const ScopedGermanLocale&) = delete;

    // Whether the locale is in force and prints 1.5 as "1,5"; false when
    // there is none and none can be made.
    bool Active() const { return m_bActive; }

private:
    std::string m_strOld;
    bool m_bActive = false;
};

}  // namespace ksxtest
