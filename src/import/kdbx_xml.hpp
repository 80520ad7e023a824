#pragma once

#include <span>
#include <string>

#include "import/kdbx_crypto.hpp"

namespace quivane::import::kdbx {

// The gzip data of `compressed` inflated; damage when it is cut short or altered.
Bytes gunzip(std::span<const unsigned char> compressed);

// The inner XML with each Protected="True" value, in document order, unmasked with `cipher` and
// marked ProtectInMemory="True" as the XML export marks it. `header_hash`, for KDBX 3.1, is
// checked against the XML's own copy of it when the XML has one.
std::string unprotected_xml(std::string xml, InnerCipher& cipher,
                            std::span<const unsigned char> header_hash);

}  // namespace quivane::import::kdbx
