#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <thread>

#include <time.h>

#include "cipher.hpp"
#include "listing_order.hpp"
#include "normalize.hpp"
#include "row_hash.hpp"
#include "sqlite_util.hpp"
#include "stored_row.hpp"
#include "vault.hpp"
#include "vault_lock.hpp"

namespace quivane {
namespace {

// Rows are decrypted a chunk at a time: the copied ciphertexts of one chunk are the only
// transient, whatever the vault's size.
constexpr std::size_t CHUNK_ROWS = 4096;
// And a chunk ends past this many bytes, so that offsets in a chunk fit 32 bits whatever the
// rows hold.
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 20;
// Below this a second thread costs more than it saves.
constexpr std::size_t PARALLEL_ROWS = 256;

std::int64_t clock_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How many rows the table may hold, read from two ends of its index instead of a walk of
// every page: ids are given in order, so they are dense unless many entries went. A reserve
// never touches the memory it sets aside, so a bound too high costs little; the file's size
// caps it, a row taking tens of bytes at the least.
std::size_t expected_rows(SQLite::Database& connection) {
    SQLite::Statement query(connection,
                            "SELECT (SELECT max(id) FROM entries), (SELECT min(id) FROM entries), "
                            "(SELECT page_count * page_size FROM pragma_page_count, "
                            "pragma_page_size)");
    if (!query.executeStep() || query.getColumn(0).isNull() || query.getColumn(1).isNull()) {
        return 0;
    }
    // Ids may lie anywhere in 64 bits: their distance is taken without a signed overflow.
    const std::uint64_t span = static_cast<std::uint64_t>(query.getColumn(0).getInt64()) -
                               static_cast<std::uint64_t>(query.getColumn(1).getInt64());
    const std::int64_t file_bytes = query.getColumn(2).getInt64();
    const std::uint64_t bound = file_bytes > 0 ? static_cast<std::uint64_t>(file_bytes) / 32 : 0;
    return static_cast<std::size_t>(std::min(span, bound) + 1);
}

// The first row of a range that failed, and its error.
struct Failure {
    std::size_t row = std::numeric_limits<std::size_t>::max();
    std::exception_ptr error;
};

}  // namespace

// Decrypts, reads and folds the rows it is given, in chunks, on two threads when a chunk is
// large. The outcome is the one of reading the rows one by one in the order given: the
// entries in that order, or the error of the first row that fails.
class Vault::RowReader {
  public:
    RowReader(const Key& key, Listing::Fields fields) : key_(key), fields_(fields) {}

    static std::uint64_t hash_of(const StoredRow& row) {
        return row_hash(row.nonce_type, row.nonce, row.ciphertext_type, row.ciphertext);
    }

    // The rows read, in the order added.
    FreshRows read;

    void reserve(std::size_t rows) {
        if (fields_ == Listing::Fields::all) {
            read.entries.reserve(rows);
        } else {
            read.services.reserve(rows);
        }
        read.ids.reserve(rows);
        read.folded_services.reserve(rows);
        read.nonces.reserve(rows);
        read.unread.reserve(rows);
    }

    // `row` points into the statement's current step: its bytes are copied.
    void add(const StoredRow& row) {
        pending_.push_back(Copied{row.id, row.nonce_type, row.ciphertext_type, bytes_.size(),
                                  row.nonce.size(), row.ciphertext.size()});
        bytes_.insert(bytes_.end(), row.nonce.begin(), row.nonce.end());
        bytes_.insert(bytes_.end(), row.ciphertext.begin(), row.ciphertext.end());
        if (pending_.size() == CHUNK_ROWS || bytes_.size() >= CHUNK_BYTES) {
            flush();
        }
    }

    // Reads every row added so far; throws the error of the first that fails.
    void flush() {
        const std::size_t count = pending_.size();
        if (count == 0) {
            return;
        }
        const std::size_t base = read.size();
        if (fields_ == Listing::Fields::all) {
            read.entries.resize(base + count);
        } else {
            read.services.resize(base + count);
        }
        read.ids.resize(base + count);
        read.folded_services.resize(base + count);
        read.nonces.resize(base + count);
        read.unread.resize(base + count);
        block_ = static_cast<std::uint32_t>(read.sealed_blocks.size());
        Failure failure;
        if (count < PARALLEL_ROWS) {
            failure = read_range(0, count, base);
        } else {
            failure = read_on_two_threads(count, base);
        }
        if (failure.error) {
            std::rethrow_exception(failure.error);
        }
        pending_.clear();
        if (fields_ == Listing::Fields::service) {
            // The chunk's copy is where the entries' other fields will be read from.
            const std::size_t held = bytes_.size();
            read.sealed_blocks.push_back(std::move(bytes_));
            bytes_ = Bytes();
            bytes_.reserve(held + held / 8);
        } else {
            bytes_.clear();
        }
    }

  private:
    struct Copied {
        std::int64_t id;
        int nonce_type;
        int ciphertext_type;
        std::size_t at;
        std::size_t nonce_size;
        std::size_t ciphertext_size;
    };

    Failure read_on_two_threads(std::size_t count, std::size_t base) {
        const std::size_t half = count / 2;
        Failure second;
        std::thread worker;
        try {
            worker = std::thread([&] { second = read_range(half, count, base); });
        } catch (const std::system_error&) {
            return read_range(0, count, base);
        }
        const Failure first = read_range(0, half, base);
        worker.join();
        // The first half's rows come first: its failure is the one a single thread meets.
        return first.error ? first : second;
    }

    // Never throws: a failure is returned with its row, so that the other thread's rows can
    // be compared with it.
    Failure read_range(std::size_t begin, std::size_t end, std::size_t base) noexcept {
        std::size_t row = begin;
        try {
            GcmOpener opener(key_);
            for (; row < end; ++row) {
                const Copied& copied = pending_[row];
                const unsigned char* at = bytes_.data() + copied.at;
                const StoredRow stored{copied.id,
                                       copied.nonce_type,
                                       {at, copied.nonce_size},
                                       copied.ciphertext_type,
                                       {at + copied.nonce_size, copied.ciphertext_size}};
                const std::string* service;
                if (fields_ == Listing::Fields::all) {
                    Entry& entry = read.entries[base + row];
                    entry = decrypt_entry(stored, opener, fields_);
                    service = &entry.service;
                } else {
                    std::string& name = read.services[base + row];
                    name = std::move(decrypt_entry(stored, opener, fields_).service);
                    service = &name;
                    read.unread[base + row] = ListingRows::Unread{
                        block_, static_cast<std::uint32_t>(copied.at + copied.nonce_size),
                        static_cast<std::uint32_t>(copied.ciphertext_size)};
                }
                read.ids[base + row] = copied.id;
                read.folded_services[base + row] = normalize_text(*service);
                std::memcpy(read.nonces[base + row].data(), stored.nonce.data(), NONCE_BYTES);
            }
        } catch (...) {
            return Failure{row, std::current_exception()};
        }
        return Failure{};
    }

    const Key& key_;
    const Listing::Fields fields_;
    std::vector<Copied> pending_;
    Bytes bytes_;
    // The index in read.sealed_blocks that the chunk being read will have.
    std::uint32_t block_ = 0;
};

void Vault::refresh_listing(Listing& listing, Listing::Fields fields) {
    refresh_listing(listing, fields, {});
}

void Vault::refresh_listing(Listing& listing, Listing::Fields fields,
                            const CheckProgress& progress) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    // Inside the read transaction: no commit comes between the state and the rows.
    const std::int64_t seen_at = clock_ns();
    const std::optional<ListedState> now = current_state(state.connection);
    if (now && listing.state_ == *now) {
        return;
    }
    if (now && own_change_ && listing.state_ == own_change_->before && *now == own_change_->after) {
        apply_own_change(listing, state.key, fields);
        listing.state_ = *now;
        return;
    }
    read_listing(state.connection, state.key, listing, fields, progress);
    // The state a change of ours left is known however recent: nothing else wrote the file
    // within the tick of its rename.
    const bool known = now && ((own_change_ && *now == own_change_->after) ||
                               seen_at - now->stamp.change_ns >= settle_ns_);
    listing.state_ = known ? *now : ListedState{};
}

std::optional<ListedState> Vault::current_state(SQLite::Database& connection) const {
    return file_.state(connection);
}

void Vault::apply_own_change(Listing& whole, const Key& key, Listing::Fields fields) const {
    ListingRows& listing = whole.rows_;
    RowReader reader(key, fields);
    ListingPlan plan(listing.entries.size());
    std::vector<std::int64_t> ids;
    std::vector<std::uint64_t> hashes;
    ids.reserve(listing.ids.size() + own_change_->rows.size());
    hashes.reserve(ids.capacity());
    std::size_t next_known = 0;  // in listing.ids
    const auto keep_known_below = [&](std::int64_t id) {
        for (; next_known < listing.ids.size() && listing.ids[next_known] < id; ++next_known) {
            ids.push_back(listing.ids[next_known]);
            hashes.push_back(listing.row_hashes[next_known]);
            plan.keep(listing.by_id[next_known]);
        }
    };
    for (const WrittenRow& row : own_change_->rows) {
        keep_known_below(row.id);
        if (next_known < listing.ids.size() && listing.ids[next_known] == row.id) {
            plan.drop(listing.by_id[next_known++]);
        }
        if (row.sealed) {
            const auto& [nonce, ciphertext] = *row.sealed;
            const StoredRow stored{row.id, SQLITE_BLOB, nonce, SQLITE_BLOB, ciphertext};
            ids.push_back(row.id);
            hashes.push_back(RowReader::hash_of(stored));
            plan.read_anew();
            reader.add(stored);
        }
    }
    keep_known_below(std::numeric_limits<std::int64_t>::max());
    reader.flush();
    const bool changes = plan.changes_anything();
    apply_listing_plan(listing, plan, std::move(reader.read));
    if (changes) {
        ++whole.generation_;
    }
    listing.ids = std::move(ids);
    listing.row_hashes = std::move(hashes);
    compact_sealed_blocks(listing);
}

void Vault::read_listing(SQLite::Database& connection, const Key& key, Listing& whole,
                         Listing::Fields fields, const CheckProgress& progress) {
    ListingRows& listing = whole.rows_;
    RowReader reader(key, fields);
    const bool first_listing = listing.entries.empty();
    // A count walks every page of the table, as long as the reading itself: the progress
    // total needs one, the first listing's arrays only a bound.
    std::size_t rows = 0;
    if (progress) {
        rows = static_cast<std::size_t>(
            connection.execAndGet("SELECT count(*) FROM entries").getInt64());
    }
    if (first_listing) {
        const std::size_t expected = progress ? rows : expected_rows(connection);
        // With room for later additions: the listing keeps this array.
        reader.reserve(expected + expected / 8 + 16);
    }
    std::size_t rows_seen = 0;

    // Each row in id order, as the position of its entry in `listing` when its stored bytes
    // are unchanged, or as FRESH plus its index among the rows read anew. Any other change,
    // a damaged byte included, is read again, so that it fails here as a full reading would.
    ListingPlan plan(listing.entries.size());
    std::size_t next_known = 0;  // in listing.by_id
    // The ids and hashes of the rows, in id order: those of the new listing.
    std::vector<std::int64_t> ids;
    std::vector<std::uint64_t> hashes;
    ids.reserve(listing.ids.size() + 16);
    hashes.reserve(listing.ids.size() + 16);
    RowQuery query(connection, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
    try {
        while (query.step()) {
            const StoredRow row = StoredRow::at(query);
            const std::int64_t id = row.id;
            // The hash covers the nonce, the ciphertext and their types.
            const std::uint64_t hash = RowReader::hash_of(row);
            // Often enough for a bar on a terminal, seldom enough to cost nothing.
            if (progress && ++rows_seen % 1024 == 0) {
                progress(rows_seen, std::max(rows, rows_seen));
            }
            ids.push_back(id);
            hashes.push_back(hash);
            while (next_known < listing.ids.size() && listing.ids[next_known] < id) {
                plan.drop(listing.by_id[next_known++]);
            }
            if (next_known < listing.ids.size() && listing.ids[next_known] == id) {
                const std::uint32_t position = listing.by_id[next_known];
                if (listing.row_hashes[next_known++] == hash) {
                    plan.keep(position);
                    continue;
                }
                plan.drop(position);
            }
            plan.read_anew();
            reader.add(row);
        }
    } catch (...) {
        // A row that fails before the failing step is the first failure a row-by-row
        // reading meets.
        reader.flush();
        throw;
    }
    while (next_known < listing.by_id.size()) {
        plan.drop(listing.by_id[next_known++]);
    }
    reader.flush();
    const bool changes = plan.changes_anything();
    apply_listing_plan(listing, plan, std::move(reader.read));
    if (changes) {
        ++whole.generation_;
    }
    listing.ids = std::move(ids);
    listing.row_hashes = std::move(hashes);
    compact_sealed_blocks(listing);
}

void Vault::fill_with(ListingRows& listing, std::size_t position, GcmOpener& opener) {
    ListingRows::Unread& unread = listing.unread.at(position);
    if (unread.block == ListingRows::Unread::NONE) {
        return;
    }
    Entry& entry = listing.entries[position];
    const unsigned char* sealed = listing.sealed_blocks.at(unread.block).data() + unread.at;
    const StoredRow row{*entry.id, SQLITE_BLOB, listing.nonces[position], SQLITE_BLOB,
                        std::span<const unsigned char>(sealed, unread.size)};
    entry = decrypt_entry(row, opener);
    unread.block = ListingRows::Unread::NONE;
}

Entry Vault::listed_entry(Listing& listing, std::size_t position) {
    const OpenState state = require_open();
    GcmOpener opener(state.key);
    fill_with(listing.rows_, position, opener);
    return listing.rows_.entries[position];
}

std::vector<Entry> Vault::listed_entries(Listing& listing) {
    fill_entries(listing);
    return listing.rows_.entries;
}

void Vault::fill_entries(Listing& listing) {
    const OpenState state = require_open();
    GcmOpener opener(state.key);
    for (std::size_t position = 0; position < listing.size(); ++position) {
        fill_with(listing.rows_, position, opener);
    }
}

}  // namespace quivane
