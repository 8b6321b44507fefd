// SPDX-License-Identifier: Apache-2.0
// The signature check of the family's libraries.
#pragma once

// True when the file carries a valid signature: the signed region named in
// its decrypted signature block exists and has the digest stored beside it.
// Every failure is logged and gives false.
bool FileSignChk(const wchar_t* pszFilePath);

// Decrypts a signature block (a big-endian number of at most 1024 bytes)
// with the verification key and writes the *pnOutLen least significant bytes
// of the result into pOut, most significant first. No padding is checked:
// the caller's digest comparison is the proof.
bool RSA_Decrypt(const unsigned char* pBlock, int nBlockLen, unsigned char* pOut, int* pnOutLen);
