// The root of the configuration UI's object family and the run-time classes the UI creates its
// objects from.
//
// Every object stores itself in the device stream (tsplib::TStream) through write and reads
// itself back through read. The application object keeps one run-time class each for devices,
// lines, addresses and phones, so that a program replaces the classes it extends (the device
// with its settings) while the loader stays the same.
#pragma once

#include <memory>
#include <vector>

#include "tstream.h"

class _tspuiBaseObject {
 public:
  _tspuiBaseObject() = default;
  _tspuiBaseObject(const _tspuiBaseObject&) = delete;
  _tspuiBaseObject& operator=(const _tspuiBaseObject&) = delete;
  virtual ~_tspuiBaseObject() = default;

  // The base stores and reads nothing.
  virtual tsplib::TStream& write(tsplib::TStream& stream) const { return stream; }
  virtual tsplib::TStream& read(tsplib::TStream& stream) { return stream; }
};

// How to make an object of one class without naming the class at the call.
struct CRuntimeClass {
  const char* m_lpszClassName;
  _tspuiBaseObject* (*m_pfnCreateObject)();
};

template <class T>
const CRuntimeClass* RuntimeClassOf() {
  static const CRuntimeClass rc{T::kClassName, []() -> _tspuiBaseObject* { return new T; }};
  return &rc;
}

// A new object of the run-time class, accepted only as the expected base: null (and nothing
// made) when the class makes something else.
template <class T>
std::unique_ptr<T> CreateObjectAs(const CRuntimeClass* rc) {
  if (rc == nullptr) return nullptr;
  std::unique_ptr<_tspuiBaseObject> object(rc->m_pfnCreateObject());
  T* typed = dynamic_cast<T*>(object.get());
  if (typed == nullptr) return nullptr;
  object.release();
  return std::unique_ptr<T>(typed);
}

namespace tsplibui {

// The stream's version tag, written before lines and addresses when the stream can step back.
inline constexpr DWORD kVersionTagBase = 0x52455600;
inline constexpr int kStreamVersion = 3;

// Whether the stream can step back: the registry stream can, the base stream cannot. Stepping
// back over nothing changes no position.
inline bool CanStepBack(tsplib::TStream& stream) { return stream.Rewind(0); }

void WriteVersionTag(tsplib::TStream& stream, int version);
// The version of the tag at the read position, or -1 (nothing consumed) when there is none.
int ReadVersionTag(tsplib::TStream& stream);

// An owned list in the stream: its count, then each object.
template <class T>
void WriteObjects(tsplib::TStream& stream, const std::vector<std::unique_ptr<T>>& objects) {
  stream << static_cast<DWORD>(objects.size());
  for (const auto& object : objects) object->write(stream);
}

// A stored count is checked against the bytes left (each object takes at least one) before
// anything is made for it.
DWORD ReadObjectCount(tsplib::TStream& stream);

template <class T>
void ReadObjects(tsplib::TStream& stream, std::vector<std::unique_ptr<T>>& objects) {
  const DWORD count = ReadObjectCount(stream);
  for (DWORD i = 0; i < count; ++i) {
    auto object = std::make_unique<T>();
    object->read(stream);
    objects.push_back(std::move(object));
  }
}

void WriteValues(tsplib::TStream& stream, const std::vector<DWORD>& values);
void ReadValues(tsplib::TStream& stream, std::vector<DWORD>& values);

}  // namespace tsplibui
