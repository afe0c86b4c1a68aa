// QelOmxJsonInternal.h: the memory of the platform's JSON values, shared by
// their sources and the benchmark that measures it. Not installed.
//
// JsonArena is the allocator of one JSON value (RapidJSON's allocator
// concept): blocks are carved from chunks and never freed one by one; the
// chunks go when the value goes. Beyond what RapidJSON's MemoryPoolAllocator
// does, a value taken into another one hands its chunks over (Adopt, constant
// time) instead of being copied, and a value emptied for reuse keeps its
// current chunk (Rewind). JsonHeap is plain malloc/realloc for the writer's
// stacks and output buffer. Both throw std::bad_alloc on failure; every
// public operation of the JSON values catches it.
#ifndef QEL_OMX_JSON_INTERNAL_H
#define QEL_OMX_JSON_INTERNAL_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace qel_internal {

class JsonArena {
 public:
  static const bool kNeedFree = false;  // RapidJSON concept: Free is a no-op

  explicit JsonArena(std::size_t firstChunk = kDefaultFirstChunk) noexcept
      : _firstChunk(firstChunk), _nextChunk(firstChunk) {}
  ~JsonArena() { Clear(); }
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;

  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    size = Align(size);
    if (_head && size <= _head->capacity - _head->used) {
      char* block = _head->Data() + _head->used;
      _head->used += size;
      _used += size;
      return block;
    }
    return MallocSlow(size);
  }

  void* Realloc(void* original, std::size_t originalSize, std::size_t newSize) {
    if (!original) return Malloc(newSize);
    if (newSize == 0) return nullptr;
    originalSize = Align(originalSize);
    newSize = Align(newSize);
    if (originalSize >= newSize) return original;
    // The last block of the current chunk grows in place when there is room.
    if (_head && static_cast<char*>(original) + originalSize == _head->Data() + _head->used &&
        newSize - originalSize <= _head->capacity - _head->used) {
      _head->used += newSize - originalSize;
      _used += newSize - originalSize;
      return original;
    }
    void* block = Malloc(newSize);
    std::memcpy(block, original, originalSize);
    return block;
  }

  static void Free(void*) noexcept {}

  // Takes over every chunk of other, which is left empty. Constant time.
  void Adopt(JsonArena& other) noexcept {
    if (&other == this) return;
    Chunk* first = other._retired;
    Chunk* last = other._retiredTail;
    if (other._head) {
      other._head->next = first;
      if (!first) last = other._head;
      first = other._head;
    }
    if (first) {
      last->next = _retired;
      if (!_retired) _retiredTail = last;
      _retired = first;
    }
    _used += other._used;
    other._head = other._retired = other._retiredTail = nullptr;
    other._nextChunk = other._firstChunk;
    other._used = 0;
  }

  // Forgets every block but keeps the current chunk (the largest one of
  // ordinary size) for the next ones: a value rebuilt again and again soon
  // allocates nothing.
  void Rewind() noexcept {
    FreeList(_retired);
    _retired = _retiredTail = nullptr;
    if (_head) _head->used = 0;
    _used = 0;
  }

  // Bytes handed out since the last Rewind or Clear.
  std::size_t Used() const noexcept { return _used; }

  // Frees every chunk.
  void Clear() noexcept {
    FreeList(_head);
    FreeList(_retired);
    _head = _retired = _retiredTail = nullptr;
    _nextChunk = _firstChunk;
    _used = 0;
  }

  static constexpr std::size_t kDefaultFirstChunk = 1024 - 32;

 private:
  struct Chunk {
    Chunk* next;
    std::size_t capacity;
    std::size_t used;
    std::size_t pad;  // keeps Data() 16-byte aligned
    char* Data() { return reinterpret_cast<char*>(this + 1); }
  };
  static constexpr std::size_t kMaxChunk = 64 * 1024;

  static std::size_t Align(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
    return (size + 7) & ~static_cast<std::size_t>(7);
  }

  static Chunk* NewChunk(std::size_t capacity) {
    void* memory = std::malloc(sizeof(Chunk) + capacity);
    if (!memory) throw std::bad_alloc();
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = nullptr;
    chunk->capacity = capacity;
    chunk->used = 0;
    chunk->pad = 0;
    return chunk;
  }

  void Retire(Chunk* chunk) noexcept {
    chunk->next = _retired;
    if (!_retired) _retiredTail = chunk;
    _retired = chunk;
  }

  void* MallocSlow(std::size_t size) {
    if (size > _nextChunk) {
      // A large block (a growing member or element table) gets a chunk of its
      // own, so the current chunk keeps serving small blocks.
      Chunk* chunk = NewChunk(size);
      chunk->used = size;
      Retire(chunk);
      _used += size;
      return chunk->Data();
    }
    Chunk* chunk = NewChunk(_nextChunk);
    if (_nextChunk < kMaxChunk) _nextChunk *= 2;
    if (_head) Retire(_head);
    _head = chunk;
    chunk->used = size;
    _used += size;
    return chunk->Data();
  }

  static void FreeList(Chunk* chunk) noexcept {
    while (chunk) {
      Chunk* next = chunk->next;
      std::free(chunk);
      chunk = next;
    }
  }

  Chunk* _head = nullptr;         // blocks are carved from this one
  Chunk* _retired = nullptr;      // full, large or adopted chunks
  Chunk* _retiredTail = nullptr;  // last of _retired, for constant-time Adopt
  std::size_t _firstChunk;
  std::size_t _nextChunk;
  std::size_t _used = 0;
};

// Heap allocator of the writer's stacks and output buffer; throws on failure.
struct JsonHeap {
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  void* Realloc(void* original, std::size_t, std::size_t newSize) {
    if (newSize == 0) {
      std::free(original);
      return nullptr;
    }
    void* p = std::realloc(original, newSize);
    if (!p) throw std::bad_alloc();  // original still valid and owned by the caller
    return p;
  }
  static void Free(void* p) noexcept { std::free(p); }
};

}  // namespace qel_internal

#endif
