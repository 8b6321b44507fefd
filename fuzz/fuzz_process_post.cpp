// SPDX-License-Identifier: Apache-2.0
// Arbitrary datagrams through the decoder of posts from other processes:
// it never reads outside the bytes, and whatever it accepts encodes back to
// exactly the same datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ProcessPost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ksx::ProcessPost post;
    if (!ksx::DecodeProcessPost(bytes, &post))
        return 0;
    if (post.strName.empty() || bytes.size() > ksx::kMaxProcessPostBytes)
        std::abort();
    // Names that are not valid UTF-8 come back with U+FFFD and so re-encode
    // differently; every other accepted datagram is reproduced exactly.
    if (post.strName.find(L'\uFFFD') == std::wstring::npos && ksx::EncodeProcessPost(post) != bytes)
        std::abort();
    return 0;
}
