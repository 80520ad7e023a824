#include "secret.hpp"

#include <sodium.h>

#include <utility>

namespace quivane {

Secret::Secret(std::string_view text) {
    // Room for the whole text first: growing while copying would leave copies in freed blocks.
    text_.reserve(text.size());
    text_.assign(text);
}

Secret::Secret(std::string&& text) : Secret(std::string_view(text)) {
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

Secret::~Secret() {
    wipe();
}

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) {
    other.wipe();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void Secret::wipe() noexcept {
    // The whole buffer, the room past the text included: a shorter text may have followed a
    // longer one in it.
    sodium_memzero(text_.data(), text_.capacity());
    text_.clear();
}

}  // namespace quivane
