// SPDX-License-Identifier: Apache-2.0
#include "platform/KSXRC4.h"

#include <nettle/arcfour.h>

#include <cstdint>

namespace {

int Transform(const void* key, int keyLength, const void* input, int inputLength, void* output,
              int outputLength) {
    if (!key || keyLength < ARCFOUR_MIN_KEY_SIZE || keyLength > ARCFOUR_MAX_KEY_SIZE)
        return -1;
    if (inputLength < 0 || outputLength < inputLength)
        return -1;
    if (inputLength == 0)
        return 0;
    if (!input || !output)
        return -1;
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, static_cast<std::size_t>(keyLength),
                    static_cast<const std::uint8_t*>(key));
    arcfour_crypt(&ctx, static_cast<std::size_t>(inputLength), static_cast<std::uint8_t*>(output),
                  static_cast<const std::uint8_t*>(input));
    return 0;
}

}  // namespace

int KSXRC4En(const void* key, int keyLength, const void* input, int inputLength, void* output,
             int outputLength) {
    return Transform(key, keyLength, input, inputLength, output, outputLength);
}

int KSXRC4De(const void* key, int keyLength, const void* input, int inputLength, void* output,
             int outputLength) {
    return Transform(key, keyLength, input, inputLength, output, outputLength);
}
