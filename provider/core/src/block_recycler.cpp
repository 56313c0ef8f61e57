// BlockRecycler: a bounded stack of free blocks of one size.
#include "block_recycler.h"

#include <new>

// Take hands out the block given back last, or a new one from the heap; Give keeps blocks up to
// the bound and, after Close, frees each at once.
BlockRecycler::BlockRecycler(size_t cbBlock, size_t nMaxKept) : m_cbBlock(cbBlock), m_nMaxKept(nMaxKept) {
  // Reserved up front so that push_back in the noexcept Give never allocates and so cannot throw.
  m_kept.reserve(nMaxKept);
}

BlockRecycler::~BlockRecycler() {
  for (void* pBlock : m_kept) ::operator delete(pBlock);
}

void* BlockRecycler::Take() {
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_kept.empty()) {
      void* pBlock = m_kept.back();
      m_kept.pop_back();
      return pBlock;
    }
  }
  return ::operator new(m_cbBlock);
}

void BlockRecycler::Give(void* pBlock) noexcept {
  if (pBlock == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    if (!m_fClosed && m_kept.size() < m_nMaxKept) {
      m_kept.push_back(pBlock);
      return;
    }
  }
  ::operator delete(pBlock);
}

void BlockRecycler::Close() noexcept {
  std::vector<void*> kept;
  {
    std::lock_guard<std::mutex> lock(m_mtx);
    m_fClosed = true;
    // Emptied under the lock, freed outside it; a later Take goes to the heap.
    kept.swap(m_kept);
  }
  for (void* pBlock : kept) ::operator delete(pBlock);
}

size_t BlockRecycler::KeptCount() const {
  std::lock_guard<std::mutex> lock(m_mtx);
  return m_kept.size();
}
