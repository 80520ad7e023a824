/*
 * Turns fuzzer bytes into up to eight rows for `entries` and writes such rows back as bytes. Each
 * row opens with a flags byte that decides which fields follow, so `read` and `write` must branch
 * alike. No row count is stored: a new row starts as long as bytes remain.
 */
#include "rows_input.hpp"

namespace quivane::fuzz {
namespace {

constexpr std::size_t MAX_ROWS = 8;

}  // namespace

RowsInput RowsInput::read(std::span<const std::uint8_t> data) {
    Reader in(data);
    RowsInput input;
    while (!in.empty() && input.rows.size() < MAX_ROWS) {
        RowInput row;
        const std::uint8_t flags = in.u8();
        // Bit 0 set means a raw row and bit 1 an explicit id, so flags 3 asks for both and 0 for a
        // sealed row with an id step.
        row.sealed = (flags & 1) == 0;
        row.explicit_id = (flags & 2) != 0;
        row.nonce_type = value_type(in.u8());
        row.ciphertext_type = value_type(in.u8());
        if (row.explicit_id) {
            row.id = static_cast<std::int64_t>(in.u64());
        } else {
            row.id_step = in.u8();
        }
        if (row.sealed) {
            row.nonce = in.bytes(12);
            row.nonce.resize(12);
            row.payload = in.sized();
            row.damage = in.u8();
        } else {
            row.nonce = in.sized();
            row.ciphertext = in.sized();
        }
        input.rows.push_back(std::move(row));
    }
    return input;
}

Bytes RowsInput::write() const {
    Writer out;
    for (const RowInput& row : rows) {
        out.u8(static_cast<std::uint8_t>((row.sealed ? 0 : 1) | (row.explicit_id ? 2 : 0)));
        out.u8(static_cast<std::uint8_t>(row.nonce_type));
        out.u8(static_cast<std::uint8_t>(row.ciphertext_type));
        if (row.explicit_id) {
            out.u64(static_cast<std::uint64_t>(row.id));
        } else {
            out.u8(row.id_step);
        }
        if (row.sealed) {
            // `read` takes these 12 bytes without a length, so a nonce of another size is cut or
            // padded with zeros first.
            Bytes nonce = row.nonce;
            nonce.resize(12);
            for (unsigned char byte : nonce) {
                out.u8(byte);
            }
            out.sized(row.payload);
            out.u8(row.damage);
        } else {
            out.sized(row.nonce);
            out.sized(row.ciphertext);
        }
    }
    return out.bytes();
}

}  // namespace quivane::fuzz
