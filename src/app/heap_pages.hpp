#pragma once

namespace quivane {

// Backs the heap with transparent huge pages where the system grants them on request: an
// unlock fills tens of megabytes of fresh memory (the listing, the database's pages, the
// window's rows), and a fault per 4 KiB page of it costs more than the reading itself on some
// machines. Call it first thing in main, before threads start. Returns whether the heap was
// set up so; either way the program works as before.
bool back_heap_with_huge_pages() noexcept;

}  // namespace quivane
