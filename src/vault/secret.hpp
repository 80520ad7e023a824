#pragma once

#include <string>
#include <string_view>

namespace quivane {

// A text whose bytes are overwritten with zeros when it goes: master and entry passwords, as the
// window and the tool hold them on their way to the vault.
class Secret {
  public:
    Secret() = default;
    // Copied into a buffer of the secret's own: a short std::string moved in would leave its
    // bytes behind in the one it came from.
    explicit Secret(std::string_view text);
    // As above, and `text` is wiped.
    explicit Secret(std::string&& text);
    ~Secret();
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& str() const { return text_; }
    bool operator==(const Secret& other) const { return text_ == other.text_; }

  private:
    void wipe() noexcept;
    std::string text_;
};

}  // namespace quivane
