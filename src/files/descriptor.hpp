#pragma once

namespace quivane {

// An open file descriptor, closed when the holder goes. release() hands it over without
// closing it; close() closes it now and reports, as ::close does, whether that worked.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    // Takes `fd`, closing the one held before.
    void reset(int fd = -1) noexcept;
    // 0, or -1 with errno set; the descriptor is given up either way.
    int close() noexcept;

  private:
    int fd_;
};

}  // namespace quivane
