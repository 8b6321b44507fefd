// SPDX-License-Identifier: Apache-2.0
#include "ksxbase/ErrnoText.h"

#include <cerrno>
#include <cstring>

namespace ksx {

std::string DescribeErrno(int error) {
    const char* name = ::strerrorname_np(error);
    const char* text = ::strerrordesc_np(error);
    if (name == nullptr || text == nullptr)
        return "error " + std::to_string(error);
    return std::string(text) + " (" + name + ")";
}

bool IsResourceErrno(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN;
}

}  // namespace ksx
