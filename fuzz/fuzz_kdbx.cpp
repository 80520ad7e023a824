// Any bytes as a KeePass database, or as one of its parts: the reader either gives the inner
// XML or refuses with a KdbxError, and never reads past what it was given. The first byte
// chooses the part; the whole container is opened with a fixed password, its key derivation
// kept cheap so that the fuzzer reaches what follows it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "import/kdbx.hpp"
#include "import/kdbx_crypto.hpp"
#include "import/kdbx_format.hpp"
#include "import/kdbx_xml.hpp"

using namespace quivane;
using namespace quivane::import;

namespace {

// What a seed's derivation costs at most; dearer parameters are not tried.
bool cheap(const kdbx::KdfParameters& kdf) {
    return kdf.rounds <= 1000 && kdf.memory <= 1024 * 1024 && kdf.iterations <= 2 &&
           kdf.parallelism <= 2;
}

void open_whole(std::span<const unsigned char> file) {
    try {
        if (!cheap(kdbx::parse_header(file).kdf)) {
            return;
        }
        const std::string xml = read_kdbx(file, KdbxKey{"fuzz", std::nullopt});
        (void)xml;
    } catch (const KdbxError&) {
    }
}

template <typename Work>
void refused_or_read(Work&& work) {
    try {
        work();
    } catch (const KdbxError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const unsigned char> input(data + 1, size - 1);
    static const Bytes HMAC_BASE(64, 0x5A);
    static const Bytes STREAM_KEY(64, 0x17);
    switch (data[0] % 7) {
        case 0:
            open_whole(input);
            break;
        case 1:
            refused_or_read([&] { (void)kdbx::unhash_blocks(input); });
            break;
        case 2:
            refused_or_read([&] { (void)kdbx::unhmac_blocks(input, HMAC_BASE); });
            break;
        case 3:
            refused_or_read([&] {
                std::size_t consumed = 0;
                (void)kdbx::parse_inner_header(input, consumed);
                if (consumed > input.size()) {
                    __builtin_trap();
                }
            });
            break;
        case 4:
            refused_or_read([&] { (void)kdbx::gunzip(input); });
            break;
        case 5:
            refused_or_read([&] { (void)key_file_bytes(input); });
            break;
        default:
            refused_or_read([&] {
                kdbx::InnerCipher cipher(
                    data[0] % 2 == 0 ? kdbx::InnerStream::salsa20 : kdbx::InnerStream::chacha20,
                    STREAM_KEY);
                (void)kdbx::unprotected_xml(to_string(input), cipher, {});
            });
            break;
    }
    return 0;
}
