// SPDX-License-Identifier: Apache-2.0
// RC4 as the base library offers it: key scheduling over the key bytes, then
// the keystream XOR-ed onto the input. Enciphering and deciphering are the
// same transformation; input and output may be the same buffer.
#pragma once

// Return 0 on success; -1 when a pointer is missing, the key is not 1 to 256
// bytes long, a length is negative or the output is shorter than the input.
int KSXRC4En(const void* key, int keyLength, const void* input, int inputLength, void* output,
             int outputLength);
int KSXRC4De(const void* key, int keyLength, const void* input, int inputLength, void* output,
             int outputLength);
