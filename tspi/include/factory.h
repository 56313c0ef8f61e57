// Object factories: the frame creates its devices, lines, phones, addresses, calls and
// conference calls by the name of a run-time class, so a provider that derives its own classes
// only registers their factories and names them (CServiceProvider::SetRuntimeObjects); the
// frame's code that creates objects stays unchanged.
//
// Every factory is a static object: its constructor links it into one process-wide list while
// the module loads, its destructor unlinks it at exit. The list is read without a lock after
// that, from any thread.
//
//   static TDynamicCreate::TFactory<CTSPLine> s_factLine;   // answers to "CTSPLine"
//   CTSPIBaseObject* p = TDynamicCreate::CreateByName("ctspline");
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "baseobj.h"
#include "platform/rtti.h"
#include "platform/text.h"

// A factory for one class: a new object of it, or null when the name is not its class.
class tsplib_TObjFactory {
 public:
  virtual CTSPIBaseObject* Create(const char* pszClassName) const = 0;

 protected:
  ~tsplib_TObjFactory() = default;
};

// One link of the factory list; it holds no ownership of its factory.
class tsplib_TFactoryListMgr {
 public:
  // Links the factory in at the head of the list.
  explicit tsplib_TFactoryListMgr(const tsplib_TObjFactory* pFactory);
  tsplib_TFactoryListMgr(const tsplib_TFactoryListMgr&) = delete;
  tsplib_TFactoryListMgr& operator=(const tsplib_TFactoryListMgr&) = delete;
  // Unlinks itself where found; nothing when it is not in the list.
  virtual ~tsplib_TFactoryListMgr();

 private:
  friend class TDynamicCreate;
  tsplib_TFactoryListMgr* m_pNext;
  const tsplib_TObjFactory* m_pFactory;
};

class TDynamicCreate {
 public:
  // A new object (reference count 1, owned by the caller) of the class of that name, ignoring
  // case and without the "class " prefix; null when no factory knows the name or memory ran out.
  static CTSPIBaseObject* CreateByName(const char* pszClassName);

  // The factory of class T (default-constructible, derived from CTSPIBaseObject).
  template <class T>
  class TFactory : public tsplib_TObjFactory {
    static_assert(std::is_base_of_v<CTSPIBaseObject, T>, "factories create framework objects");

   public:
    TFactory() : m_strTypeName(platform::RuntimeClassName(typeid(T))), m_link(this) {}

    CTSPIBaseObject* Create(const char* pszClassName) const override {
      if (pszClassName == nullptr) return nullptr;
      // "class " + the name against the type's spelling, without a copy of the name: every
      // factory of the list is asked for every call, request and line the frame creates.
      if (platform::lstrcmpiA(pszClassName, m_strTypeName.c_str() + kPrefix.size()) != 0) return nullptr;
      return new (std::nothrow) T;
    }

   private:
    static constexpr std::string_view kPrefix = "class ";  // RuntimeClassName's, always there
    std::string m_strTypeName;  // "class T" as the run-time type information spells it
    tsplib_TFactoryListMgr m_link;
  };
};
