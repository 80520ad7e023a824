/*
 * Implements the closing and handing over of a held descriptor.
 */
#include "files/descriptor.hpp"

#include <unistd.h>

#include <utility>

namespace quivane {

Descriptor::~Descriptor() {
    close();
}

int Descriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

void Descriptor::reset(int fd) noexcept {
    close();
    fd_ = fd;
}

int Descriptor::close() noexcept {
    // Given up before ::close, so that even a failed close is not repeated by the destructor.
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
}

}  // namespace quivane
