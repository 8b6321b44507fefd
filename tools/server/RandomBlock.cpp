// SPDX-License-Identifier: Apache-2.0
#include "RandomBlock.h"

#include <sys/random.h>

#include <cerrno>

namespace ksxserver {

// Fills one block of kChunkBytes, carrying on from nFilled when getrandom gives fewer bytes than
// asked; an interrupted call is repeated, and another failure discards the partial block.
std::vector<unsigned char> MakeRandomBlock() {
    std::vector<unsigned char> block(kChunkBytes);
    std::size_t nFilled = 0;
    while (nFilled < block.size()) {
        const ssize_t nGot = getrandom(block.data() + nFilled, block.size() - nFilled, 0);
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot <= 0)
            return {};
        nFilled += static_cast<std::size_t>(nGot);
    }
    return block;
}

}  // namespace ksxserver
