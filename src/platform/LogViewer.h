// SPDX-License-Identifier: Apache-2.0
// The log-viewer window of the family ("DbgView_Morvel" and WM_COPYDATA):
// here an abstract Unix datagram socket, one datagram per text. Its name is
// the window class followed by "." and the user's uid, so each user has a
// viewer of their own. Abstract names carry no permissions: any process of
// the machine's network namespace may take a free name, so a viewer proves
// nothing about who reads.
#pragma once

#include <cstddef>

#include "platform/WinTypes.h"

namespace ksx {

// FindWindowA(className, nullptr): a socket connected to the viewer that
// listens under that class, or -1 when none does.
int FindLogViewer(const char* className);

// SendMessageTimeoutW with WM_COPYDATA and SMTO_BLOCK: sends the bytes as
// one datagram, waiting at most timeoutMs while the viewer's queue is full.
// False when the text did not go; *pGone then says whether the viewer has
// gone away (IsWindow false), so that it is looked up again.
bool SendToLogViewer(int viewer, const char* data, std::size_t length, DWORD timeoutMs,
                     bool* pGone);

void CloseLogViewer(int viewer);

// The viewer's side: takes the name of that class, or -1 when another
// viewer has it. Every datagram it receives carries its sender's
// credentials, as the kernel vouches for them (SO_PASSCRED).
int BindLogViewer(const char* className);

// One datagram, waiting at most timeoutMs: its length (cut to size), or -1
// when none came. *pSenderUid, when given, receives the sender's uid, or -1
// when the datagram came without credentials.
int ReceiveFromLogViewer(int viewer, char* buffer, std::size_t size, DWORD timeoutMs,
                         long* pSenderUid = nullptr);

}  // namespace ksx
