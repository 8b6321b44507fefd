// SPDX-License-Identifier: Apache-2.0
// A loadable library of the project, signed after linking like the engine
// libraries, for the loader tests.
extern "C" __attribute__((visibility("default"))) int KSXSignTestAnswer() {
    return 42;
}
