/*
 * Builds JSON objects and arrays in memory and prints them with indentation. Each container
 * creates its Impl, an arena with a RapidJSON value, at the first put; a null _impl counts as
 * empty, also after a move. A RapidJSON value only points at its tables and longer strings, so
 * whatever is put into a container must have its memory in that container's arena: it is copied
 * there, or a large rvalue brings its chunks along. Exceptions stop at the public methods, which
 * report them by a trace message and, where they return a status, QEL_E_FAIL.
 */
#include "QelOmxJson.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "QelBatchTrace.h"
#include "QelOmxJsonInternal.h"
#include "QelPlatformInternal.h"
#include "QelRapidJson.h"
#include "QelStatus.h"

namespace {

using qel_internal::JsonArena;
using qel_internal::JsonHeap;

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonArena>;
// Stack memory of the copier below: each copy starts in the thread's spare
// block, so that copying many small values allocates nothing.
class CopierStack {
 public:
  static const bool kNeedFree = true;  // RapidJSON concept

  void* Malloc(std::size_t size) { return Realloc(nullptr, 0, size); }
  // Serves a first request of up to 4096 bytes from the thread's spare block and everything else
  // from the heap. It throws on failure instead of returning null, because RapidJSON's stack uses
  // the result without checking it.
  void* Realloc(void* original, std::size_t originalSize, std::size_t newSize) {
    Spare& spare = TheSpare();
    if (newSize == 0) {
      Free(original);
      return nullptr;
    }
    // A second copier on the same thread finds the block in use and falls through to realloc of a
    // null pointer, which acts as malloc.
    if (!original && newSize <= sizeof spare.block && !spare.inUse) {
      spare.inUse = true;
      return spare.block;
    }
    if (original == spare.block) {
      // Growth inside the block needs no move: 1536 bytes stay here, 5184 bytes go to the heap.
      if (newSize <= sizeof spare.block) return original;
      void* grown = std::malloc(newSize);
      if (!grown) throw std::bad_alloc();
      std::memcpy(grown, original, originalSize);
      // Released only after the contents are copied. If malloc fails above, the block still
      // belongs to the caller, who gives it back through Free.
      spare.inUse = false;
      return grown;
    }
    void* grown = std::realloc(original, newSize);
    if (!grown) throw std::bad_alloc();  // original still valid and owned by the caller
    return grown;
  }
  // Recognizes the spare block by its address in the current thread, so memory must be freed on
  // the thread that obtained it. A null pointer goes to std::free, which ignores it.
  static void Free(void* p) noexcept {
    Spare& spare = TheSpare();
    if (p == spare.block) spare.inUse = false;
    else std::free(p);
  }

 private:
  struct Spare {
    // Aligned because RapidJSON places whole values in these raw bytes.
    alignas(16) char block[4096];
    bool inUse = false;
  };
  static Spare& TheSpare() noexcept {
    // One block for each thread, so inUse needs no lock.
    static thread_local Spare spare;
    return spare;
  }
};

// Copies values through RapidJSON's SAX document: the member and element
// tables of a copy get exactly the size they need.
using JsonCopier = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonArena, CopierStack>;

using JsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonHeap>;
using JsonWriter = rapidjson::PrettyWriter<JsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeap>;

constexpr std::size_t kArrayFirstChunk = 512 - 32;

// RapidJSON's SizeType has 32 bits by default, so a plain cast would turn a length of 4294967296
// into 0. The exception ends in the catch blocks of the public methods instead.
rapidjson::SizeType JsonSize(std::size_t size) {
  if (size > std::numeric_limits<rapidjson::SizeType>::max()) throw std::length_error("json size");
  return static_cast<rapidjson::SizeType>(size);
}

// Passing the arena makes RapidJSON copy the characters, so the value does not depend on the
// lifetime of utf8. The explicit length keeps embedded null characters.
JsonValue MakeString(const std::string& utf8, JsonArena& arena) {
  return JsonValue(utf8.data(), JsonSize(utf8.size()), arena);
}

// Copies src into dst with memory from arena. Only the kinds of value that
// this interface makes (objects, arrays, strings) occur.
void CopyValue(const JsonValue& src, JsonValue& dst, JsonArena& arena) {
  if (src.IsString()) {
    dst.SetString(src.GetString(), src.GetStringLength(), arena);
    return;
  }
  if (!src.IsObject() && !src.IsArray()) {
    dst.SetNull();
    return;
  }
  // Declared before the copier, which keeps a pointer to it and so has to be destroyed first.
  CopierStack stack;
  // The copy is allocated in the caller's arena, which the document does not own and which
  // therefore outlives it. The 1024 bytes are the initial stack capacity and fit the spare block.
  JsonCopier copier(&arena, 1024, &stack);
  struct Source {
    const JsonValue& value;
    // Populate calls this with the document as handler; Accept walks src and replays it as SAX
    // events, from which the document builds the copy.
    bool operator()(JsonCopier& handler) const { return value.Accept(handler); }
  } source{src};
  copier.Populate(source);
  dst = static_cast<JsonValue&>(copier);  // moves the copy out
}

// A null source gives a null copy, so copying an empty container allocates nothing. The new Impl
// is complete before it is returned; when a step throws, unique_ptr discards the partial one.
template <class Impl>
std::unique_ptr<Impl> CopyImpl(const Impl* src) {
  if (!src) return nullptr;
  auto copy = std::make_unique<Impl>();
  CopyValue(src->value, copy->value, copy->arena);
  return copy;
}

// Taken values up to this size are copied rather than handed over.
constexpr std::size_t kCopyOnTakeLimit = 16 * 1024;

// Puts the value of source into a value whose memory is targetArena, through
// insert(value), and empties source when that succeeded. A small value is
// copied: the copy is cheap, hot in cache, keeps the target's memory in one
// run (with tables of exact size) and lets source reuse its chunk. A larger
// one is handed over with its chunks, without copying. Either way a take
// costs time in proportion to the value's size, at most kCopyOnTakeLimit.
template <class SourceImpl, class Insert>
long TakeValue(JsonArena& targetArena, SourceImpl& source, Insert&& insert) {
  // The test uses the memory taken from the source's arena: 16384 bytes are still copied, 16385
  // are handed over.
  if (source.arena.Used() <= kCopyOnTakeLimit) {
    JsonValue copy;
    CopyValue(source.value, copy, targetArena);
    const long rc = insert(copy);
    // Emptied only after success, so the caller keeps the data when the insertion fails.
    if (rc == QEL_S_OK) source.Reset();
    return rc;
  }
  const long rc = insert(source.value);  // moved only on success
  if (rc == QEL_S_OK) {
    // The inserted value still points into the source's chunks. They must change owner before
    // Reset rewinds the source's arena, or later puts into source would overwrite memory the
    // target refers to. Reset also gives source.value its type back, since RapidJSON leaves a
    // moved value null.
    targetArena.Adopt(source.arena);
    source.Reset();
  }
  return rc;
}

// Pretty-prints value (null: emptyText) into buffer. The buffer grows by
// realloc, which moves large blocks without copying them.
void Print(const JsonValue* value, const char* emptyText, JsonBuffer& buffer, JsonHeap& heap) {
  if (!value) {
    for (const char* p = emptyText; *p; ++p) buffer.Put(*p);
    return;
  }
  JsonWriter writer(buffer, &heap);
  writer.SetIndent(' ', 2);
  // A false result becomes an exception, so that the PrintTo functions have a single failure path.
  if (!value->Accept(writer)) throw std::runtime_error("json write");
}

long PrintTo(const JsonValue* value, const char* emptyText, const char* where, std::string& out) {
  try {
    JsonHeap heap;
    // The buffer gets its memory from heap, so heap is declared first and destroyed last.
    JsonBuffer buffer(&heap);
    Print(value, emptyText, buffer, heap);
    out.assign(buffer.GetString(), buffer.GetSize());
    return QEL_S_OK;
  } catch (...) {
    // No partial text is left behind, and text from before the call is dropped too.
    out.clear();
    TRACE_ERROR("%s <not enough memory>", where);
    return QEL_E_FAIL;
  }
}

long PrintTo(const JsonValue* value, const char* emptyText, const char* where, QelOmxJsonOutput& output) {
  try {
    JsonHeap heap;
    JsonBuffer buffer(&heap);
    Print(value, emptyText, buffer, heap);
    // GetString appends a terminating null that GetSize does not count. This can still grow the
    // buffer and throw, so it stays outside the inner try.
    const char* text = buffer.GetString();
    bool accepted = false;
    // Keeps exceptions of the output apart from memory failures: both return QEL_E_FAIL, but only
    // the latter are traced. The text lives in the local buffer and is valid only during Write.
    try {
      accepted = output.Write(text, buffer.GetSize());
    } catch (...) {
      accepted = false;  // the caller's output: a refusal like any other
    }
    return accepted ? QEL_S_OK : QEL_E_FAIL;
  } catch (...) {
    TRACE_ERROR("%s <not enough memory>", where);
    return QEL_E_FAIL;
  }
}

long PrintTo(const JsonValue* value, const char* emptyText, const char* where, QelUnicodeString& out) {
  try {
    JsonHeap heap;
    JsonBuffer buffer(&heap);
    Print(value, emptyText, buffer, heap);
    out = QelUnicodeString(buffer.GetString(), buffer.GetSize());
    return QEL_S_OK;
  } catch (...) {
    out = QelUnicodeString();
    TRACE_ERROR("%s <not enough memory>", where);
    return QEL_E_FAIL;
  }
}

}  // namespace

// The tables and strings of value live in arena, so the two have to be reset or handed over
// together.
struct QelOmxJsonObject::Impl {
  JsonArena arena;
  JsonValue value{rapidjson::kObjectType};
  // Back to the empty object, keeping a chunk for reuse.
  void Reset() noexcept {
    // The value lets go of its memory before Rewind makes that memory available again.
    value.SetObject();
    arena.Rewind();
  }
};

struct QelOmxJsonArray::Impl {
  JsonArena arena{kArrayFirstChunk};
  JsonValue value{rapidjson::kArrayType};
  // Back to the empty array, keeping a chunk for reuse.
  void Reset() noexcept {
    value.SetArray();
    arena.Rewind();
  }
};

namespace {

// Adds name: value to an object. A member table that cannot grow leaves
// RapidJSON's object inconsistent, so the object is emptied then.
long AddMember(QelOmxJsonObject::Impl& impl, JsonValue& name, JsonValue& value, const char* where) {
  try {
    // RapidJSON appends without looking for an equal name: putting the same key twice gives two
    // members, and Length() counts both. On success name and value are moved from.
    impl.value.AddMember(name, value, impl.arena);
    return QEL_S_OK;
  } catch (...) {
    // Members put earlier are lost as well; the object stays usable and starts again from empty.
    impl.value.SetObject();
    impl.arena.Clear();
    TRACE_ERROR("%s <not enough memory>", where);
    return QEL_E_FAIL;
  }
}

// Appends value to an array. RapidJSON grows the element table before it
// touches the array, so a failure leaves the array as it was.
long PushBack(QelOmxJsonArray::Impl& impl, JsonValue& value, const char* where) {
  try {
    impl.value.PushBack(value, impl.arena);
    return QEL_S_OK;
  } catch (...) {
    TRACE_ERROR("%s <not enough memory>", where);
    return QEL_E_FAIL;
  }
}

template <class Impl>
Impl& Ensure(std::unique_ptr<Impl>& impl) {
  // The allocation can throw, so the put methods call this inside their try blocks.
  if (!impl) impl = std::make_unique<Impl>();
  return *impl;
}

// Called from catch-all handlers, so the message appears for whatever was thrown, including the
// length_error of JsonSize.
long OutOfMemory(const char* where) {
  TRACE_ERROR("%s <not enough memory>", where);
  return QEL_E_FAIL;
}

}  // namespace

// ----------------------------------------------------------- QelOmxJsonOutput

QelOmxJsonOutput::~QelOmxJsonOutput() = default;

// ------------------------------------------------------------ QelOmxKeyString

QelOmxKeyString::QelOmxKeyString(const QelUnicodeString& key) {
  try {
    _utf8 = key.Utf8();
  } catch (...) {
    _utf8.clear();
  }
}

QelOmxKeyString::QelOmxKeyString(const char* key) {
  // A null key is the same as an empty one.
  if (!key) return;
  try {
    const std::size_t size = std::strlen(key);
    bool ascii = true;
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(key[i]) >= 0x80) {
        ascii = false;
        break;
      }
    }
    // Pure ASCII is already valid UTF-8 and is taken as it stands. A single byte of 0x80 or above
    // sends the whole key through decoding and encoding.
    if (ascii) _utf8.assign(key, size);
    else _utf8 = qel_internal::EncodeUtf8(qel_internal::DecodeUtf8(key, size));
  } catch (...) {
    _utf8.clear();
  }
}

// ----------------------------------------------------------- QelOmxJsonObject

QelOmxJsonObject::QelOmxJsonObject() noexcept = default;

QelOmxJsonObject::QelOmxJsonObject(const QelOmxJsonObject& other) {
  try {
    _impl = CopyImpl(other._impl.get());
  } catch (...) {
    // A constructor has no status to return: after a failed copy the new object is empty, and only
    // the trace tells.
    _impl.reset();
    OutOfMemory("QelOmxJsonObject:Copy");
  }
}

QelOmxJsonObject::QelOmxJsonObject(QelOmxJsonObject&& other) noexcept = default;

QelOmxJsonObject::~QelOmxJsonObject() = default;

QelOmxJsonObject& QelOmxJsonObject::operator=(const QelOmxJsonObject& other) {
  if (this == &other) return *this;
  try {
    // The copy is finished before _impl is replaced, so a failure leaves the old contents in
    // place, unlike in the copy constructor.
    _impl = CopyImpl(other._impl.get());
  } catch (...) {
    OutOfMemory("QelOmxJsonObject:Assign");
  }
  return *this;
}

QelOmxJsonObject& QelOmxJsonObject::operator=(QelOmxJsonObject&& other) noexcept {
  // Frees the old contents and leaves other with a null _impl, which is an empty object that can
  // be filled again.
  if (this != &other) _impl = std::move(other._impl);
  return *this;
}

long QelOmxJsonObject::PutString(const QelOmxKeyString& key, const QelUnicodeString& text) {
  try {
    Impl& impl = Ensure(_impl);
    // Both strings are built in the arena before the member table is touched, so an exception up
    // to AddMember leaves the existing members alone.
    JsonValue name = MakeString(key.Utf8(), impl.arena);
    JsonValue value = MakeString(text.Utf8(), impl.arena);
    return AddMember(impl, name, value, "QelOmxJsonObject:PutString");
  } catch (...) {
    return OutOfMemory("QelOmxJsonObject:PutString");
  }
}

long QelOmxJsonObject::PutJsonArray(const QelOmxKeyString& key, const QelOmxJsonArray& array) {
  try {
    Impl& impl = Ensure(_impl);
    JsonValue name = MakeString(key.Utf8(), impl.arena);
    JsonValue value(rapidjson::kArrayType);
    // An array that was never filled has no Impl and is added as an empty array.
    if (array._impl) CopyValue(array._impl->value, value, impl.arena);
    return AddMember(impl, name, value, "QelOmxJsonObject:PutJsonArray");
  } catch (...) {
    return OutOfMemory("QelOmxJsonObject:PutJsonArray");
  }
}

long QelOmxJsonObject::PutJsonArray(const QelOmxKeyString& key, QelOmxJsonArray&& array) {
  try {
    Impl& impl = Ensure(_impl);
    JsonValue name = MakeString(key.Utf8(), impl.arena);
    if (!array._impl) {
      JsonValue empty(rapidjson::kArrayType);
      return AddMember(impl, name, empty, "QelOmxJsonObject:PutJsonArray");
    }
    // TakeValue calls the lambda once, with either a copy or the array's own value. The name is
    // already in this object's arena, so it is valid in both cases.
    return TakeValue(impl.arena, *array._impl, [&](JsonValue& value) {
      return AddMember(impl, name, value, "QelOmxJsonObject:PutJsonArray");
    });
  } catch (...) {
    return OutOfMemory("QelOmxJsonObject:PutJsonArray");
  }
}

long QelOmxJsonObject::PutJsonObject(const QelOmxKeyString& key, const QelOmxJsonObject& object) {
  try {
    Impl& impl = Ensure(_impl);
    JsonValue name = MakeString(key.Utf8(), impl.arena);
    JsonValue value(rapidjson::kObjectType);
    // Copied before it is added, so object may be *this.
    if (object._impl) CopyValue(object._impl->value, value, impl.arena);
    return AddMember(impl, name, value, "QelOmxJsonObject:PutJsonObject");
  } catch (...) {
    return OutOfMemory("QelOmxJsonObject:PutJsonObject");
  }
}

long QelOmxJsonObject::PutJsonObject(const QelOmxKeyString& key, QelOmxJsonObject&& object) {
  // Taking from itself would end in a Reset that wipes the object just added to. The copying
  // overload gives the expected nesting: {"a": "1"} put into itself under b becomes {"a": "1",
  // "b": {"a": "1"}}.
  if (&object == this) return PutJsonObject(key, static_cast<const QelOmxJsonObject&>(object));
  try {
    Impl& impl = Ensure(_impl);
    JsonValue name = MakeString(key.Utf8(), impl.arena);
    if (!object._impl) {
      JsonValue empty(rapidjson::kObjectType);
      return AddMember(impl, name, empty, "QelOmxJsonObject:PutJsonObject");
    }
    return TakeValue(impl.arena, *object._impl, [&](JsonValue& value) {
      return AddMember(impl, name, value, "QelOmxJsonObject:PutJsonObject");
    });
  } catch (...) {
    return OutOfMemory("QelOmxJsonObject:PutJsonObject");
  }
}

int QelOmxJsonObject::Length() const {
  return _impl ? static_cast<int>(_impl->value.MemberCount()) : 0;
}

void QelOmxJsonObject::RemoveAll() noexcept {
  // The Impl is kept, so refilling the object needs no new one.
  if (_impl) _impl->Reset();
}

long QelOmxJsonObject::PrettyPrint(QelUnicodeString& out) const {
  return PrintTo(_impl ? &_impl->value : nullptr, "{}", "QelOmxJsonObject:PrettyPrint", out);
}

long QelOmxJsonObject::PrettyPrint(std::string& out) const {
  return PrintTo(_impl ? &_impl->value : nullptr, "{}", "QelOmxJsonObject:PrettyPrint", out);
}

long QelOmxJsonObject::PrettyPrint(QelOmxJsonOutput& output) const {
  return PrintTo(_impl ? &_impl->value : nullptr, "{}", "QelOmxJsonObject:PrettyPrint", output);
}

// ------------------------------------------------------------ QelOmxJsonArray

QelOmxJsonArray::QelOmxJsonArray() noexcept = default;

QelOmxJsonArray::QelOmxJsonArray(const QelOmxJsonArray& other) {
  try {
    _impl = CopyImpl(other._impl.get());
  } catch (...) {
    _impl.reset();
    OutOfMemory("QelOmxJsonArray:Copy");
  }
}

QelOmxJsonArray::QelOmxJsonArray(QelOmxJsonArray&& other) noexcept = default;

QelOmxJsonArray::~QelOmxJsonArray() = default;

QelOmxJsonArray& QelOmxJsonArray::operator=(const QelOmxJsonArray& other) {
  if (this == &other) return *this;
  try {
    // As for objects, a failed copy leaves the previous elements in place.
    _impl = CopyImpl(other._impl.get());
  } catch (...) {
    OutOfMemory("QelOmxJsonArray:Assign");
  }
  return *this;
}

QelOmxJsonArray& QelOmxJsonArray::operator=(QelOmxJsonArray&& other) noexcept {
  if (this != &other) _impl = std::move(other._impl);
  return *this;
}

long QelOmxJsonArray::PutJsonObject(const QelOmxJsonObject& object) {
  try {
    Impl& impl = Ensure(_impl);
    JsonValue value(rapidjson::kObjectType);
    // The copy goes into this array's arena, so object can change or disappear afterwards without
    // affecting the element.
    if (object._impl) CopyValue(object._impl->value, value, impl.arena);
    return PushBack(impl, value, "QelOmxJsonArray:PutJsonObject");
  } catch (...) {
    return OutOfMemory("QelOmxJsonArray:PutJsonObject");
  }
}

long QelOmxJsonArray::PutJsonObject(QelOmxJsonObject&& object) {
  try {
    Impl& impl = Ensure(_impl);
    if (!object._impl) {
      JsonValue empty(rapidjson::kObjectType);
      return PushBack(impl, empty, "QelOmxJsonArray:PutJsonObject");
    }
    // On success object ends up empty but keeps its Impl for the next filling, which suits a loop
    // that builds one row after another in the same object.
    return TakeValue(impl.arena, *object._impl,
                     [&](JsonValue& value) { return PushBack(impl, value, "QelOmxJsonArray:PutJsonObject"); });
  } catch (...) {
    return OutOfMemory("QelOmxJsonArray:PutJsonObject");
  }
}

long QelOmxJsonArray::PutString(const QelUnicodeString& text) {
  try {
    Impl& impl = Ensure(_impl);
    JsonValue value = MakeString(text.Utf8(), impl.arena);
    return PushBack(impl, value, "QelOmxJsonArray:PutString");
  } catch (...) {
    return OutOfMemory("QelOmxJsonArray:PutString");
  }
}

// Counts direct elements only; a nested object counts as one.
int QelOmxJsonArray::Length() const { return _impl ? static_cast<int>(_impl->value.Size()) : 0; }

void QelOmxJsonArray::RemoveAll() noexcept {
  if (_impl) _impl->Reset();
}

long QelOmxJsonArray::PrettyPrint(QelUnicodeString& out) const {
  return PrintTo(_impl ? &_impl->value : nullptr, "[]", "QelOmxJsonArray:PrettyPrint", out);
}

long QelOmxJsonArray::PrettyPrint(std::string& out) const {
  return PrintTo(_impl ? &_impl->value : nullptr, "[]", "QelOmxJsonArray:PrettyPrint", out);
}

long QelOmxJsonArray::PrettyPrint(QelOmxJsonOutput& output) const {
  // The output receives the whole text in one Write call, and a refusal comes back as QEL_E_FAIL.
  return PrintTo(_impl ? &_impl->value : nullptr, "[]", "QelOmxJsonArray:PrettyPrint", output);
}
