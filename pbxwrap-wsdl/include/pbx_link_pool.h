// The pool of up to 10 HTTP links of one PBX object, and the lease through which an operation
// uses one link.
//
// Links are handed out round-robin among the links in use; a new link is taken into use only
// when all are busy, and an eleventh operation waits until a link comes free. A link keeps its
// proxy (and so its connection) between leases; an idle one loses it after 120 s. While the
// pool is being reset after a lost PBX, new operations get no link.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pbx_proxy.h"
#include "platform/types.h"

class PBXLinkPool {
 public:
  static constexpr int kLinks = 10;
  static constexpr DWORD kIdleExpiryMs = 120000;
  static constexpr DWORD kWaitMs = 1000;
  static constexpr int kResetWaits = 130;

  using ProxyFactory = std::function<std::unique_ptr<pbxsoap::PBXProxy>()>;

  // How long one wait for a free link lasts and how many of them a reset allows.
  struct Waits {
    DWORD waitMs = kWaitMs;
    int resetWaits = kResetWaits;
  };

  PBXLinkPool() = default;
  explicit PBXLinkPool(Waits waits) : waits_(waits) {}
  ~PBXLinkPool();
  PBXLinkPool(const PBXLinkPool&) = delete;
  PBXLinkPool& operator=(const PBXLinkPool&) = delete;

  // The index of a link now leased to the caller (waiting while all ten are busy), or -1
  // when the pool is being reset.
  int NextLink();
  // The leased link's proxy, made by `make` when the link has none; null when that fails.
  pbxsoap::PBXProxy* EnsureProxy(int index, const ProxyFactory& make);
  // Ends a lease.
  void Release(int index);
  // Throws the leased link's proxy (and connection) away; the lease still holds the link.
  void Drop(int index);
  // Throws away the proxies of all links once they are free (waiting up to 130 s for busy
  // ones); new leases fail meanwhile.
  void Reset();

  bool Locked() const { return locked_.load(); }
  // How many links have been taken into use (never shrinks).
  int LinksInUse() const;

 private:
  struct Link {
    std::unique_ptr<pbxsoap::PBXProxy> proxy;
    DWORD proxyId = 0;  // shown in the reset trace
    bool busy = true;
    DWORD lastUse = 0;
  };
  using Garbage = std::vector<std::unique_ptr<pbxsoap::PBXProxy>>;

  void ExpireIdle(DWORD now, Garbage& garbage);
  int FindFree() const;
  bool ResetPass(Garbage& garbage);

  const Waits waits_{};
  mutable std::mutex mutex_;
  std::condition_variable linkEvent_;
  std::array<Link, kLinks> links_;
  int used_ = 0;     // links_[0, used_) are in use
  int cursor_ = 0;   // the link handed out last
  DWORD nextProxyId_ = 0;
  std::atomic<bool> locked_{false};
};

// One operation's use of one link: taken at construction, released at destruction.
class PBXLinkLease {
 public:
  PBXLinkLease(PBXLinkPool& pool, const PBXLinkPool::ProxyFactory& make);
  ~PBXLinkLease();
  PBXLinkLease(const PBXLinkLease&) = delete;
  PBXLinkLease& operator=(const PBXLinkLease&) = delete;

  int Index() const { return index_; }  // -1 without a link
  pbxsoap::PBXProxy* Proxy() const { return proxy_; }
  // Drops the link's proxy after a lost or garbled answer.
  void Drop();

 private:
  PBXLinkPool& pool_;
  int index_ = -1;
  pbxsoap::PBXProxy* proxy_ = nullptr;
};

// Hooks the provider's threads call at their start and end; nothing needs a per-thread set-up
// on this platform.
void PBXThreadBegin();
void PBXThreadEnd();
