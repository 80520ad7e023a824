// Linked into every test program that opens vaults: each program opens a few vaults hundreds of
// times, and each opening would derive its key again at the full cost.

#include "vault/kdf.hpp"

namespace {

const quivane::DerivationMemo memo;

}  // namespace
