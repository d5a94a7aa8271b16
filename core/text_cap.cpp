#include "core/text_cap.h"

namespace vireon::core {

std::string capped_text(std::string text, std::size_t maxCharacters) {
    // No character is shorter than one byte: the usual short name is kept as it is.
    if (text.size() <= maxCharacters) return text;
    constexpr std::size_t kLongestCharacter = 4;
    std::size_t characters = 0;
    std::size_t bytesOfCharacter = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (continuation && bytesOfCharacter > 0 && bytesOfCharacter < kLongestCharacter) {
            ++bytesOfCharacter;
            continue;
        }
        if (characters == maxCharacters) {
            text.resize(i);
            text.shrink_to_fit(); // the cut name keeps no memory of the long one
            break;
        }
        ++characters;
        bytesOfCharacter = 1;
    }
    return text;
}

} // namespace vireon::core
