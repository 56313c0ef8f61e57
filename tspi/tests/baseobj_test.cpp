// Base objects: reference counting, the object registry and the handle checks.
#include "baseobj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/tapi.h"
#include "trace_capture.h"

namespace {

using tsplib_testing::DebugLinesWith;

// Every object of this class is built in the same storage, so a new object takes the address
// of the one destroyed before it, as the heap does with freed memory.
class ReusedAddressObject : public CTSPIBaseObject {
 public:
  // Only one object may be alive in the storage at a time; a second one would be built over the
  // first.
  explicit ReusedAddressObject(LONG lClassId) : CTSPIBaseObject(lClassId) {}
  static void* operator new(size_t size) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return the storage.
    EXPECT_LE(size, sizeof s_storage);
    return s_storage;
  }
  // The storage is static, so there is nothing to free; the bytes stay for the next object.
  static void operator delete(void*) {}
  static void* Address() { return s_storage; }

 private:
  alignas(std::max_align_t) static inline unsigned char s_storage[256];
};

class HeapObject : public CTSPIBaseObject {
 public:
  explicit HeapObject(LONG lClassId) : CTSPIBaseObject(lClassId) {}
  explicit HeapObject(const CTSPIBaseObject& src) : CTSPIBaseObject(src) {}
};

// Records what its destruction saw.
class WatchedObject : public CTSPIBaseObject {
 public:
  WatchedObject() : CTSPIBaseObject(OBJCLASS_CALL) {}
  // Atomic, because the last reference may be dropped on any thread. The two plain fields below
  // are written before this counter goes up and are read after the destruction.
  static inline std::atomic<int> s_iDestroyed{0};
  static inline LONG s_lCountSeen = 0;
  static inline bool s_fReferenceRefused = false;

 protected:
  // Being protected, the destructor cannot be reached by a delete in a test; objects go away
  // through DecRef, as they do in use.
  ~WatchedObject() override {
    s_lCountSeen = GetRefCount();
    // A handle look-up that wants a reference must not revive an object being destroyed.
    s_fReferenceRefused = AddRefBaseObjectFromHandle(GetHandle(), OBJCLASS_CALL) == nullptr;
    ++s_iDestroyed;
  }
};

// TestLine and TestPhone share one class id on purpose. The id check alone lets either pass for
// the other, so only their C++ types tell them apart.
class TestLine : public CTSPIBaseObject {
 public:
  TestLine() : CTSPIBaseObject(OBJCLASS_CONNECTION) {}
};
class TestPhone : public CTSPIBaseObject {
 public:
  TestPhone() : CTSPIBaseObject(OBJCLASS_CONNECTION) {}
};

class BaseObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearDebugOutput(); }

  // Builds the full text expected for a refused handle. The word passed in pszNot goes in front of
  // "deleted": "not " gives "is not deleted" for a live object of another class, and an empty text
  // gives "is deleted".
  static std::u16string Warning(ULONG_PTR hHandle, LONG lShould, const char16_t* pszNot, LONG lIs) {
    return platform::FormatW(u"WARNING: invalid base object %Ix: should be class %d, is %sdeleted and class %d",
                             hHandle, lShould, pszNot, lIs);
  }
  // Clears the output first, so that exactly one matching line must come from this one check. The
  // text may also be just the beginning of the warning.
  static void ExpectRefused(ULONG_PTR hHandle, LONG lClassId, const std::u16string& strWarning) {
    platform::ClearDebugOutput();
    EXPECT_FALSE(IsValidBaseObject(hHandle, lClassId));
    EXPECT_EQ(DebugLinesWith(strWarning).size(), 1u) << "expected warning not written";
  }
};

TEST_F(BaseObjectTest, HandleChecksTellLiveStaleAndForeignHandles) {
  struct Case {
    const char* name;
    LONG lCreatedClass;
    bool fDestroy;
    LONG lCheckedClass;
    bool fValid;
    const char16_t* pszNot;  // warning: "not " for a live object of another class
  };
  const Case cases[] = {
      {"live line checked as line", OBJCLASS_CONNECTION, false, OBJCLASS_CONNECTION, true, nullptr},
      {"call handle passed as a line", OBJCLASS_CALL, false, OBJCLASS_CONNECTION, false, u"not "},
      {"destroyed call", OBJCLASS_CALL, true, OBJCLASS_CALL, false, u""},
      {"destroyed address checked as call", OBJCLASS_ADDRESS, true, OBJCLASS_CALL, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* pObject = new HeapObject(c.lCreatedClass);
    // Taken while the object is alive: after the DecRef below the pointer must not be followed any
    // more, and the handle is all that is left to check.
    const ULONG_PTR hHandle = pObject->GetHandle();
    EXPECT_NE(hHandle, 0u);
    EXPECT_NE(hHandle, reinterpret_cast<ULONG_PTR>(pObject)) << "a handle must not be the reusable address";
    if (c.fDestroy) pObject->DecRef();
    if (c.fValid) {
      platform::ClearDebugOutput();
      EXPECT_TRUE(IsValidBaseObject(hHandle, c.lCheckedClass));
      EXPECT_EQ(BaseObjectFromHandle(hHandle, c.lCheckedClass), pObject);
      EXPECT_TRUE(DebugLinesWith(u"WARNING").empty());
    } else {
      // The warning names the class the object was created with, also after its destruction, so
      // the registry has to remember it.
      ExpectRefused(hHandle, c.lCheckedClass, Warning(hHandle, c.lCheckedClass, c.pszNot, c.lCreatedClass));
      EXPECT_EQ(BaseObjectFromHandle(hHandle, c.lCheckedClass), nullptr);
    }
    if (!c.fDestroy) pObject->DecRef();
  }
}

// The new object has the address and even the class of the old one, so nothing but the handle can
// tell them apart. The old handle must still be reported as deleted while the new one is accepted.
TEST_F(BaseObjectTest, HandleOfDestroyedObjectStaysRefusedWhenItsAddressIsReused) {
  auto* pOld = new ReusedAddressObject(OBJCLASS_CALL);
  const ULONG_PTR hOld = pOld->GetHandle();
  pOld->DecRef();
  auto* pNew = new ReusedAddressObject(OBJCLASS_CALL);
  ASSERT_EQ(static_cast<void*>(pNew), ReusedAddressObject::Address());

  ExpectRefused(hOld, OBJCLASS_CALL, Warning(hOld, OBJCLASS_CALL, u"", OBJCLASS_CALL));
  EXPECT_TRUE(IsValidBaseObject(pNew->GetHandle(), OBJCLASS_CALL));
  // The address alone cannot tell the two apart; that is why TAPI never gets addresses.
  EXPECT_TRUE(IsLiveBaseObject(ReusedAddressObject::Address(), OBJCLASS_CALL));
  pNew->DecRef();
}

TEST_F(BaseObjectTest, RegistryKeepsOneEntryPerAddressWithTheLatestClass) {
  auto* pFirst = new ReusedAddressObject(OBJCLASS_CALL);
  pFirst->DecRef();
  BASEOBJ_LOOKUP found = LookupBaseObject(ReusedAddressObject::Address());
  EXPECT_FALSE(found.fLive);
  EXPECT_TRUE(found.fDeleted);
  EXPECT_EQ(found.lClassId, OBJCLASS_CALL);

  // Registering the second object replaces the entry for this address: the deleted mark is gone
  // and the class is the new one, so a check for the old class fails.
  auto* pSecond = new ReusedAddressObject(OBJCLASS_ADDRESS);
  found = LookupBaseObject(ReusedAddressObject::Address());
  EXPECT_TRUE(found.fLive);
  EXPECT_FALSE(found.fDeleted);
  EXPECT_EQ(found.lClassId, OBJCLASS_ADDRESS);
  EXPECT_FALSE(IsLiveBaseObject(ReusedAddressObject::Address(), OBJCLASS_CALL));
  pSecond->DecRef();

  // An address that was not registered gives the same answer as a destroyed object, except that
  // its class is -1.
  int iNever = 0;
  found = LookupBaseObject(&iNever);
  EXPECT_FALSE(found.fLive);
  EXPECT_TRUE(found.fDeleted);
  EXPECT_EQ(found.lClassId, -1);
}

TEST_F(BaseObjectTest, ForeignAndForgedValuesAreRefusedWithoutTouchingMemory) {
  auto* pLine = new HeapObject(OBJCLASS_CONNECTION);
  const ULONG_PTR hLine = pLine->GetHandle();
  // Besides plain nonsense, the list holds near misses: the object's own address, its handle with
  // the lowest bit flipped, and its handle with a high bit added. A check that compared only part
  // of the handle would let one of the last two through.
  const ULONG_PTR foreign[] = {0, 0x12345678, ~ULONG_PTR{0}, reinterpret_cast<ULONG_PTR>(pLine),
                               hLine ^ 0x1, hLine + (ULONG_PTR{1} << 40)};
  for (ULONG_PTR value : foreign) {
    SCOPED_TRACE(value);
    // The expected text stops after "is ", because what follows depends on the value. Class 6 is
    // OBJCLASS_CONNECTION, the class asked for.
    ExpectRefused(value, OBJCLASS_CONNECTION, platform::FormatW(u"WARNING: invalid base object %Ix: should be class 6, is ", value));
  }
  EXPECT_TRUE(IsValidBaseObject(hLine, OBJCLASS_CONNECTION));
  pLine->DecRef();
}

TEST_F(BaseObjectTest, TypedLookupTellsALineFromAPhone) {
  auto* pLine = new TestLine();
  auto* pPhone = new TestPhone();
  EXPECT_EQ(ObjectFromHandle<TestLine>(pLine->GetHandleAs<HDRVLINE>(), OBJCLASS_CONNECTION), pLine);
  EXPECT_EQ(ObjectFromHandle<TestLine>(pPhone->GetHandleAs<HDRVLINE>(), OBJCLASS_CONNECTION), nullptr);
  EXPECT_EQ(DebugLinesWith(u"but of another kind").size(), 1u);
  EXPECT_EQ(ObjectFromHandle<TestPhone>(pPhone->GetHandleAs<HDRVPHONE>(), OBJCLASS_CONNECTION), pPhone);

  {
    CBaseObjectRef<TestLine> ref = ReferenceFromHandle<TestLine>(pLine->GetHandle(), OBJCLASS_CONNECTION);
    ASSERT_TRUE(ref);
    EXPECT_EQ(pLine->GetRefCount(), 2);
    // The class id fits here, so the refusal comes from the type. Any reference taken on the way
    // must be given back, or the phone would outlive its last DecRef below.
    EXPECT_FALSE(ReferenceFromHandle<TestLine>(pPhone->GetHandle(), OBJCLASS_CONNECTION));
    EXPECT_EQ(pPhone->GetRefCount(), 1) << "a refused kind must give its reference back";
  }
  EXPECT_EQ(pLine->GetRefCount(), 1);
  pLine->DecRef();
  pPhone->DecRef();
}

// DecRef returns what is left, 0 at the end, while the destructor sees the count set to
// DESTROYED_REFCOUNT. That mark is what lets a look-up made during the destruction be refused.
TEST_F(BaseObjectTest, LastDecRefMarksTheCountAndDestroysOnce) {
  WatchedObject::s_iDestroyed = 0;
  auto* pObject = new WatchedObject();
  EXPECT_EQ(pObject->GetRefCount(), 1);
  EXPECT_EQ(pObject->AddRef(), 2);
  EXPECT_EQ(pObject->DecRef(), 1);
  EXPECT_EQ(WatchedObject::s_iDestroyed, 0);
  EXPECT_EQ(pObject->DecRef(), 0);
  EXPECT_EQ(WatchedObject::s_iDestroyed, 1);
  EXPECT_EQ(WatchedObject::s_lCountSeen, CTSPIBaseObject::DESTROYED_REFCOUNT);
  EXPECT_TRUE(WatchedObject::s_fReferenceRefused);
}

TEST_F(BaseObjectTest, CopyOfLiveObjectIsRegisteredWithItsOwnHandle) {
  auto* pSource = new ReusedAddressObject(OBJCLASS_ADDRESS);
  pSource->SetItemData(0x55);
  pSource->SetTraceNames(u"a", u"b");
  // The copy goes on the heap, since the static storage is occupied by its source. It takes over
  // the class and the item data, but has a count of 1 and a handle of its own, and its trace names
  // are empty instead of "a" and "b".
  auto* pCopy = new HeapObject(*pSource);
  EXPECT_EQ(pCopy->GetClassId(), OBJCLASS_ADDRESS);
  EXPECT_EQ(pCopy->GetItemData(), 0x55u);
  EXPECT_EQ(pCopy->GetRefCount(), 1);
  EXPECT_NE(pCopy->GetHandle(), pSource->GetHandle());
  EXPECT_TRUE(IsValidBaseObject(pCopy->GetHandle(), OBJCLASS_ADDRESS));
  EXPECT_EQ(pCopy->GetTraceText(),
            platform::FormatW(u"obj 0x%Ix ( ''), ref=1", reinterpret_cast<ULONG_PTR>(pCopy)));
  pCopy->DecRef();

  pSource->DecRef();
}

TEST_F(BaseObjectTest, TraceTextShowsAddressNamesAndCountInHex) {
  auto* pObject = new HeapObject(OBJCLASS_CALL);
  const auto address = reinterpret_cast<ULONG_PTR>(pObject);
  EXPECT_EQ(pObject->GetTraceText(), platform::FormatW(u"obj 0x%Ix (unknown 'unknown'), ref=1", address));
  pObject->SetTraceNames(u"Line", u"200");
  // The creator's reference and these 15 make 16, which the trace text shows in hex as 10. The 16
  // DecRefs at the end match them.
  for (int i = 0; i < 15; ++i) pObject->AddRef();
  EXPECT_EQ(pObject->GetTraceText(), platform::FormatW(u"obj 0x%Ix (Line '200'), ref=10", address));
  EXPECT_TRUE(pObject->Dump().empty());
  for (int i = 0; i < 16; ++i) pObject->DecRef();
}

TEST_F(BaseObjectTest, GlobalLockObjectIsLiveWithClassTen) {
  CTSPIBaseObject& lock = GlobalLockObject();
  EXPECT_EQ(&lock, &GlobalLockObject());
  EXPECT_TRUE(IsValidBaseObject(lock.GetHandle(), OBJCLASS_GLOBALLOCK));
}

TEST_F(BaseObjectTest, ConcurrentReferencesDestroyExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPairs = 2000;
  WatchedObject::s_iDestroyed = 0;
  auto* pObject = new WatchedObject();
  // The references are taken before any thread starts. If each thread took its own, the creator's
  // DecRef could destroy the object before a late thread got to it.
  for (int i = 0; i < kThreads; ++i) pObject->AddRef();  // one reference per thread
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([pObject] {
      for (int i = 0; i < kPairs; ++i) {
        pObject->AddRef();
        pObject->DecRef();
      }
      pObject->DecRef();
    });
  pObject->DecRef();  // the creator's reference, racing with the threads' last ones
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(WatchedObject::s_iDestroyed, 1);
}

TEST_F(BaseObjectTest, ConcurrentHandleLookupsWhileObjectsComeAndGo) {
  constexpr int kObjects = 64;
  constexpr int kRounds = 300;
  std::vector<std::atomic<ULONG_PTR>> handles(kObjects);
  std::atomic<bool> fStop{false};
  std::atomic<int> iMismatches{0};
  // Refused look-ups of dead handles are expected by the thousand here: no warning lines.
  const DWORD dwMask = GetTraceLevel();
  SetTraceLevel(0);
  std::thread churn([&] {
    for (int round = 0; round < kRounds; ++round)
      for (int i = 0; i < kObjects; ++i) {
        auto* pObject = new HeapObject(OBJCLASS_CALL);
        // The handle is published before the reference is dropped, so the checkers meet it while
        // its object is alive, being destroyed or already gone.
        handles[i] = pObject->GetHandle();
        pObject->DecRef();
      }
    fStop = true;
  });
  std::vector<std::thread> checkers;
  for (int t = 0; t < 3; ++t)
    checkers.emplace_back([&] {
      while (!fStop)
        for (auto& h : handles) {
          const ULONG_PTR value = h.load();
          // Look-up and reference are one step, so an object returned here stays alive even if the
          // churn thread drops its own reference right afterwards. The DecRef below may then be
          // the last one and destroy the object on this thread.
          if (CTSPIBaseObject* pObject = AddRefBaseObjectFromHandle(value, OBJCLASS_CALL)) {
            if (pObject->GetHandle() != value) ++iMismatches;
            pObject->DecRef();
          }
        }
    });
  churn.join();
  for (std::thread& t : checkers) t.join();
  // Restored only after all threads have ended, so that no refused look-up writes its warning.
  SetTraceLevel(dwMask);
  EXPECT_EQ(iMismatches, 0);
}

}  // namespace
