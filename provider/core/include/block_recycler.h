// BlockRecycler: memory blocks of one size kept for the next object of that size.
//
// The poll worker creates a call object for every new PBX call and frees it at the call's end.
// Taken from the heap each time, the blocks of a burst of new calls grew the worker's heap a
// few pages at a time (a system call every few calls) and the hang-ups of the burst gave those
// pages back, to be faulted in again by the next one. Kept blocks skip both.
//
// A block goes back to the heap once `nMaxKept` blocks wait already, so the memory kept stays
// bounded by what that many objects take. Close gives every kept block back and keeps none from
// then on. Thread-safe: objects are created and freed by any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class BlockRecycler {
 public:
  BlockRecycler(size_t cbBlock, size_t nMaxKept);
  BlockRecycler(const BlockRecycler&) = delete;
  BlockRecycler& operator=(const BlockRecycler&) = delete;
  ~BlockRecycler();

  // A block of cbBlock bytes (aligned for any object): a kept one, else a new one from the heap.
  // Throws std::bad_alloc like operator new.
  void* Take();
  // A block that Take handed out: kept for the next Take, or freed when enough wait.
  void Give(void* pBlock) noexcept;
  // Frees the kept blocks and their store; every later Give frees its block at once. For a
  // library being unloaded: blocks kept past that would be lost to the process.
  void Close() noexcept;

  size_t BlockSize() const { return m_cbBlock; }
  size_t KeptCount() const;

 private:
  const size_t m_cbBlock;
  const size_t m_nMaxKept;
  mutable std::mutex m_mtx;     // guards m_kept and m_fClosed; held only to push or pop one pointer
  std::vector<void*> m_kept;  // reserved up to m_nMaxKept at construction: Give never allocates
  bool m_fClosed = false;     // after Close the store has no room left: nothing is kept
};
