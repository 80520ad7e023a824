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
#include "sync_rows.hpp"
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
    RowReader(const Key& key, Fields fields) : key_(key), fields_(fields) {}

    static std::uint64_t hash_of(const StoredRow& row) {
        return row_hash(row.nonce_type, row.nonce, row.ciphertext_type, row.ciphertext);
    }

    // The rows read, in the order added.
    FreshRows read;

    void reserve(std::size_t rows) {
        if (fields_ == Fields::all) {
            read.entries.reserve(rows);
        } else {
            read.services.make_room(rows, rows * 16);
        }
        make_room(read.ids, rows);
        read.folded_services.make_room(rows, rows * 16);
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
        if (fields_ == Fields::all) {
            read.entries.resize(base + count);
        }
        for (Names& names : halves_) {
            names.services.clear();
            names.folded.clear();
        }
        Failure failure;
        if (count < PARALLEL_ROWS) {
            failure = read_range(0, count, base, halves_[0]);
        } else {
            failure = read_on_two_threads(count, base);
        }
        if (failure.error) {
            std::rethrow_exception(failure.error);
        }
        for (const Copied& copied : pending_) {
            read.ids.push_back(copied.id);
        }
        for (const Names& names : halves_) {
            read.services.append(names.services);
            read.folded_services.append(names.folded);
        }
        // The chunk's buffers keep their memory for the next chunk.
        pending_.clear();
        bytes_.clear();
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
    // The names one thread read, in the order of its rows.
    struct Names {
        NameBlock services;
        NameBlock folded;
    };

    Failure read_on_two_threads(std::size_t count, std::size_t base) {
        const std::size_t half = count / 2;
        Failure second;
        std::thread worker;
        try {
            worker = std::thread([&] { second = read_range(half, count, base, halves_[1]); });
        } catch (const std::system_error&) {
            return read_range(0, count, base, halves_[0]);
        }
        const Failure first = read_range(0, half, base, halves_[0]);
        worker.join();
        // The first half's rows come first: its failure is the one a single thread meets.
        return first.error ? first : second;
    }

    // Never throws: a failure is returned with its row, so that the other thread's rows can
    // be compared with it.
    Failure read_range(std::size_t begin, std::size_t end, std::size_t base,
                       Names& names) noexcept {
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
                if (fields_ == Fields::all) {
                    Entry& entry = read.entries[base + row];
                    entry = decrypt_entry(stored, opener, fields_);
                    names.folded.push_back(normalize_text(entry.service));
                } else {
                    const std::string service = decrypt_entry(stored, opener, fields_).service;
                    names.services.push_back(service);
                    names.folded.push_back(normalize_text(service));
                }
            }
        } catch (...) {
            return Failure{row, std::current_exception()};
        }
        return Failure{};
    }

    const Key& key_;
    const Fields fields_;
    std::vector<Copied> pending_;
    Bytes bytes_;
    Names halves_[2];
};

void Vault::refresh_listing(Listing& listing) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    // Inside the read transaction: no commit comes between the state and the rows.
    const std::int64_t seen_at = clock_ns();
    const std::optional<ListedState> now = current_state(state.connection);
    if (now && listing.state_ == *now) {
        return;
    }
    if (now && own_change_ && listing.state_ == own_change_->before && *now == own_change_->after) {
        apply_own_change(listing, state.key);
        listing.state_ = *now;
        return;
    }
    const std::uint64_t rows = read_listing(state.connection, state.key, listing);
    // The state a change of ours left is known however recent: nothing else wrote the file
    // within the tick of its rename.
    const bool known = now && ((own_change_ && *now == own_change_->after) ||
                               seen_at - now->stamp.change_ns >= settle_ns_);
    listing.state_ = known ? *now : ListedState{};
    // Rows as a change of ours left them, with their sync state: the next change can trust it.
    if (known && stored_rows_digest(state.connection) == rows) {
        synced_state_ = *now;
    }
}

std::optional<ListedState> Vault::current_state(SQLite::Database& connection) const {
    return file_.state(connection);
}

namespace {

// The version of a row as the listing keeps it, beside its id.
void note_row(ListingRows& rows, std::int64_t id, std::span<const unsigned char> nonce,
              std::uint64_t hash) {
    rows.ids.push_back(id);
    RowNonce& kept = rows.nonces.emplace_back();
    // A nonce of another length fails the row's reading; only a sound one is ever asked for.
    std::memcpy(kept.data(), nonce.data(), std::min(nonce.size(), kept.size()));
    rows.row_hashes.push_back(hash);
}

// Room in the spare arrays for the ids, nonces and hashes of `rows` rows.
void reserve_versions(ListingRows& spare, std::size_t rows) {
    spare.clear();
    make_room(spare.ids, rows);
    make_room(spare.nonces, rows);
    make_room(spare.row_hashes, rows);
}

}  // namespace

void Vault::apply_own_change(Listing& whole, const Key& key) const {
    ListingRows& listing = whole.rows_;
    ListingRows& spare = whole.spare_;
    RowReader reader(key, Fields::service);
    ListingPlan plan(listing.listed_ids.size());
    reserve_versions(spare, listing.ids.size() + own_change_->rows.size());
    std::size_t next_known = 0;  // in listing.ids
    const auto keep_known_below = [&](std::int64_t id) {
        for (; next_known < listing.ids.size() && listing.ids[next_known] < id; ++next_known) {
            spare.ids.push_back(listing.ids[next_known]);
            spare.nonces.push_back(listing.nonces[next_known]);
            spare.row_hashes.push_back(listing.row_hashes[next_known]);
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
            note_row(spare, row.id, nonce, RowReader::hash_of(stored));
            plan.read_anew();
            reader.add(stored);
        }
    }
    keep_known_below(std::numeric_limits<std::int64_t>::max());
    reader.flush();
    const bool changes = plan.changes_anything();
    apply_listing_plan(listing, spare, plan, reader.read);
    if (changes) {
        ++whole.generation_;
    }
}

std::uint64_t Vault::read_listing(SQLite::Database& connection, const Key& key, Listing& whole) {
    ListingRows& listing = whole.rows_;
    ListingRows& spare = whole.spare_;
    RowReader reader(key, Fields::service);
    if (listing.listed_ids.empty()) {
        // Only a bound: a count would walk every page of the table, as long as the reading.
        const std::size_t expected = expected_rows(connection);
        // The listing keeps these arrays, with room for later additions.
        reader.reserve(expected);
        reserve_versions(spare, expected);
    } else {
        reserve_versions(spare, listing.ids.size());
    }

    // Each row in id order, as the position of its entry in `listing` when its stored bytes
    // are unchanged, or as FRESH plus its index among the rows read anew. Any other change,
    // a damaged byte included, is read again, so that it fails here as a full reading would.
    ListingPlan plan(listing.listed_ids.size());
    std::size_t next_known = 0;  // in listing.ids
    std::uint64_t rows = 0;
    RowQuery query(connection, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
    try {
        while (query.step()) {
            const StoredRow row = StoredRow::at(query);
            const std::int64_t id = row.id;
            // The hash covers the nonce, the ciphertext and their types.
            const std::uint64_t hash = RowReader::hash_of(row);
            note_row(spare, id, row.nonce, hash);
            rows += row_term(id, row.nonce_type, row.nonce);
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
    apply_listing_plan(listing, spare, plan, reader.read);
    if (changes) {
        ++whole.generation_;
    }
    return rows;
}

std::vector<Entry> Vault::list_entries(const CheckProgress& progress) {
    const CheckedRead read(*this);
    const OpenState state = require_open();
    RowReader reader(state.key, Fields::all);
    // A count walks every page of the table, as long as the reading itself: the progress
    // total needs one, the arrays only a bound.
    std::size_t rows = 0;
    if (progress) {
        rows = static_cast<std::size_t>(
            state.connection.execAndGet("SELECT count(*) FROM entries").getInt64());
    }
    reader.reserve(progress ? rows : expected_rows(state.connection));
    std::size_t rows_seen = 0;
    RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries ORDER BY id");
    try {
        while (query.step()) {
            // Often enough for a bar on a terminal, seldom enough to cost nothing.
            if (progress && ++rows_seen % 1024 == 0) {
                progress(rows_seen, std::max(rows, rows_seen));
            }
            reader.add(StoredRow::at(query));
        }
    } catch (...) {
        reader.flush();
        throw;
    }
    reader.flush();
    const std::vector<std::uint32_t> order = listing_order(reader.read.folded_services);
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const std::uint32_t from : order) {
        entries.push_back(std::move(reader.read.entries[from]));
    }
    return entries;
}

Entry Vault::listed_entry(const Listing& listing, std::size_t position) {
    const OpenState state = require_open();
    RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries WHERE id = ?");
    GcmOpener opener(state.key);
    return read_listed(query, opener, listing, listing.id(position));
}

std::vector<Entry> Vault::listed_entries(const Listing& listing) {
    // One reading: the entries are those of one state of the file.
    const CheckedRead read(*this);
    const OpenState state = require_open();
    RowQuery query(state.connection, "SELECT id, nonce, ciphertext FROM entries WHERE id = ?");
    GcmOpener opener(state.key);
    std::vector<Entry> entries;
    entries.reserve(listing.size());
    for (std::size_t position = 0; position < listing.size(); ++position) {
        entries.push_back(read_listed(query, opener, listing, listing.id(position)));
    }
    return entries;
}

Entry Vault::read_listed(RowQuery& query, GcmOpener& opener, const Listing& listing,
                         std::int64_t id) {
    sqlite3_reset(query.get());
    query.bind(1, id);
    if (!query.step()) {
        throw EntryChangedError(ENTRY_REMOVED_SINCE_LISTED, true);
    }
    const StoredRow row = StoredRow::at(query);
    // The row listed, and no other: its name is the one shown, its sealing was checked.
    if (listing.version_of(id)->stored_hash != RowReader::hash_of(row)) {
        throw EntryChangedError(ENTRY_CHANGED_SINCE_LISTED, false);
    }
    return decrypt_entry(row, opener);
}

}  // namespace quivane
