// SPDX-License-Identifier: Apache-2.0
// An errno value in words a message can carry, with its name, so that a
// resource failure reads as what it is ("Too many open files (EMFILE)").
#pragma once

#include <string>

namespace ksx {

// strerror's text and the symbolic name: "Cannot allocate memory (ENOMEM)";
// "error N" for a value without either.
std::string DescribeErrno(int error);

// Whether error means the process ran out of something (descriptors,
// memory, threads): EMFILE, ENFILE, ENOMEM, EAGAIN.
bool IsResourceErrno(int error);

}  // namespace ksx
