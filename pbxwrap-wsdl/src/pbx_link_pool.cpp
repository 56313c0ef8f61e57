/*
 * Hands out up to kLinks PBX connections, each to one caller at a time. PBXLinkLease reserves a
 * link through NextLink, has EnsureProxy create its proxy if there is none, and gives the link
 * back in its destructor. One mutex guards the link table, the cursor and the counters, while
 * proxies are built and destroyed outside it because both may take long. Reset turns new requests
 * away and clears the links as they become free.
 */
#include "pbx_link_pool.h"

#include <chrono>

#include "pbx_trace.h"
#include "platform/clock.h"

using pbxtrace::Trace;

PBXLinkPool::~PBXLinkPool() = default;

int PBXLinkPool::LinksInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

// Runs with mutex_ held. The slot stays counted in used_ and only loses its proxy, so EnsureProxy
// makes a new one at the next lease.
void PBXLinkPool::ExpireIdle(DWORD now, Garbage& garbage) {
  for (int i = 0; i < used_; ++i) {
    Link& link = links_[i];
    if (!link.proxy || link.busy || !platform::TickSpanPassed(link.lastUse, now, kIdleExpiryMs + 1)) continue;
    garbage.push_back(std::move(link.proxy));
    link.lastUse = 0;
  }
}

// With used_ 3 and cursor_ 1 the order is 2, 0, 1. With used_ 0 the loop is skipped, so the modulo
// never divides by zero.
int PBXLinkPool::FindFree() const {
  // Round-robin from the link after the one handed out last; that one comes last.
  for (int step = 1; step <= used_; ++step) {
    const int index = (cursor_ + step) % used_;
    if (!links_[index].busy) return index;
  }
  return -1;
}

int PBXLinkPool::NextLink() {
  if (locked_.load()) {
    Trace(pbxtrace::kWarnings, u"PBX locked - no PBX request possible");
    return -1;
  }
  // Has to be declared before the lock: locals are destroyed in reverse order.
  Garbage expired;  // closed after the lock is left
  std::unique_lock<std::mutex> lock(mutex_);
  ExpireIdle(platform::GetTickCount(), expired);
  for (;;) {
    int index = FindFree();
    if (index < 0 && used_ < kLinks) {
      index = used_++;
      links_[index] = Link{};
      links_[index].busy = false;
    }
    if (index >= 0) {
      links_[index].busy = true;
      links_[index].lastUse = platform::GetTickCount();
      cursor_ = index;
      return index;
    }
    Trace(pbxtrace::kWarnings, u"nextlink: try3: waiting for free link");
    // Waiting gives up the mutex so that Release can get in. A timeout only leads to another scan,
    // so the call itself has no time limit.
    linkEvent_.wait_for(lock, std::chrono::milliseconds(waits_.waitMs));
    Trace(pbxtrace::kDetails, u"nextlink: try3: waited  for free link - rescanning");
  }
}

pbxsoap::PBXProxy* PBXLinkPool::EnsureProxy(int index, const ProxyFactory& make) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (links_[index].proxy) return links_[index].proxy.get();
  }
  // Only the lease holder touches a busy link's proxy, so it can be made outside the lock.
  std::unique_ptr<pbxsoap::PBXProxy> proxy = make();
  std::lock_guard<std::mutex> lock(mutex_);
  links_[index].proxy = std::move(proxy);
  links_[index].proxyId = links_[index].proxy ? ++nextProxyId_ : 0;
  return links_[index].proxy.get();
}

void PBXLinkPool::Release(int index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    links_[index].busy = false;
    links_[index].lastUse = platform::GetTickCount();
  }
  linkEvent_.notify_all();
}

// The link stays busy: the lease still owns the slot until its destructor calls Release.
void PBXLinkPool::Drop(int index) {
  std::unique_ptr<pbxsoap::PBXProxy> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = std::move(links_[index].proxy);
    links_[index].proxyId = 0;
  }
  dropped.reset();
  linkEvent_.notify_all();
}

bool PBXLinkPool::ResetPass(Garbage& garbage) {
  bool anyBusy = false;
  for (int i = 0; i < used_; ++i) {
    Link& link = links_[i];
    Trace(pbxtrace::kWarnings, u"reset: link %2d: 0x%x: %s", i, link.proxy ? link.proxyId : 0u,
          link.busy ? u"busy" : u"free");
    if (link.busy) {
      anyBusy = true;
    } else if (link.proxy) {
      garbage.push_back(std::move(link.proxy));
      link.proxyId = 0;
    }
  }
  return anyBusy;
}

void PBXLinkPool::Reset() {
  Trace(pbxtrace::kWarnings, u"WARNING: resetting PBX connections...");
  locked_.store(true);
  // A resetWaits of 2 gives at most three passes with two waits between them.
  for (int waitsLeft = waits_.resetWaits;; --waitsLeft) {
    Garbage freed;  // closed after the lock is left
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ResetPass(freed)) break;
    if (waitsLeft == 0) {
      Trace(pbxtrace::kWarnings, u"ERROR: still PBX connections active - giving up!");
      break;
    }
    Trace(pbxtrace::kWarnings, u"still PBX connections active - waiting...");
    linkEvent_.wait_for(lock, std::chrono::milliseconds(waits_.waitMs));
  }
  locked_.store(false);
  linkEvent_.notify_all();
  Trace(pbxtrace::kWarnings, u"WARNING: PBX connections resetted");
}

PBXLinkLease::PBXLinkLease(PBXLinkPool& pool, const PBXLinkPool::ProxyFactory& make) : pool_(pool) {
  index_ = pool_.NextLink();
  if (index_ >= 0) proxy_ = pool_.EnsureProxy(index_, make);
}

PBXLinkLease::~PBXLinkLease() {
  if (index_ >= 0) pool_.Release(index_);
}

void PBXLinkLease::Drop() {
  if (index_ < 0) return;
  pool_.Drop(index_);
  proxy_ = nullptr;
}

void PBXThreadBegin() {}
void PBXThreadEnd() {}
