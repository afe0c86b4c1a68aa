// The node core: blocks, texts, links, XML attributes, identifiers, deletion.
#include "PLMExchange.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelPlatformInternal.h"
#include "QelXmlWriter.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLM_EXCHANGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLM_EXCHANGE_ASAN 1
#endif
#endif
#ifdef PLM_EXCHANGE_ASAN
#include <sanitizer/asan_interface.h>
// Under AddressSanitizer, slots not handed out are marked unreadable, so that a stray access to a
// deleted node or text is reported although its block is still mapped.
#define PLM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PLM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PLM_POISON(p, n) ((void)(p), (void)(n))
#define PLM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

using plm_exchange_internal::HashText;

// ------------------------------------------------------------------ blocks
//
// Memory comes in blocks of 2 MiB aligned on their size, each cut into
// slots of one size class (multiples of 8 bytes up to 256), so that a slot's
// block is found from its address and a node costs no heap header. A block
// whose last slot is given back returns to the system (the last block of a
// class stays, emptied). From the third block of a class on, the kernel is
// asked for huge pages: a large report then costs one page fault per 2 MiB
// instead of 512.

namespace {

// Must stay a power of two: BlockOf finds a block by masking the low bits of a slot's address.
constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
// A free slot stores the pointer to the next free one in its own bytes, so the smallest slot must
// be able to hold a pointer.
constexpr std::size_t kGrain = 8;
constexpr std::size_t kMaxSlot = 256;
// 256 / 8 = 32 classes: index 0 serves slots of 8 bytes, index 31 slots of 256.
constexpr std::size_t kClassCount = kMaxSlot / kGrain;

// Header at the start of each block, in front of its slots. Free room is of two kinds: slots given
// back, chained from freed, and the untouched stretch from bump to end.
struct Block {
  Block* prev;   // in its class's list of blocks with free room
  Block* next;
  void* freed;   // slots given back, each holding the next one
  char* bump;    // never used from here to end
  char* end;
  std::uint64_t number;  // of the block, in this process: with a slot's position, a node's name in journals
  // Slots handed out and not yet given back; when Free brings it to zero, the block is unmapped or
  // emptied.
  std::uint32_t live;
  std::uint32_t slotSize;
  // False once Allocate has found the block full and dropped it from the list; Free reads it to
  // know whether the block must be put back.
  bool listed;
};
// Rounded up to a multiple of 64, so that the first slot starts on a 64-byte boundary; a header of
// 57 to 64 bytes takes 64.
constexpr std::size_t kHeaderBytes = (sizeof(Block) + 63) & ~std::size_t(63);

struct SizeClass {
  Block* room = nullptr;  // blocks with free room
  // Counts full blocks too, which are not in the room list.
  std::size_t blocks = 0;
};

SizeClass* Classes() {
  // Never destroyed: nodes of trees still alive at exit may be freed late.
  static SizeClass* classes = new SizeClass[kClassCount];
  return classes;
}

void* MapBlock(bool huge) {
#ifdef PLM_EXCHANGE_ASAN
  // Heap memory under the sanitizers: scanned for leaks like any other.
  (void)huge;
  return std::aligned_alloc(kBlockBytes, kBlockBytes);
#else
  // Twice the size is mapped because mmap only promises page alignment; any such area contains one
  // aligned block, and the rest is unmapped again.
  void* area = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
  // For an area starting at 3 MiB, aligned is 4 MiB: 1 MiB is cut off in front, and the tail is 7
  // - 6 = 1 MiB. An area starting at 4 MiB loses nothing in front and 2 MiB behind.
  const std::uintptr_t aligned = (start + kBlockBytes - 1) & ~(kBlockBytes - 1);
  if (aligned > start) ::munmap(area, aligned - start);
  const std::uintptr_t tail = start + 2 * kBlockBytes - (aligned + kBlockBytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + kBlockBytes), tail);
  // The result is ignored: the advice affects speed, and the block works with ordinary pages as
  // well.
  if (huge) ::madvise(reinterpret_cast<void*>(aligned), kBlockBytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
#endif
}

void UnmapBlock(Block* block) {
#ifdef PLM_EXCHANGE_ASAN
  // The poison marks must go before the memory returns to the heap, which knows nothing of them.
  PLM_UNPOISON(block, kBlockBytes);
  std::free(block);
#else
  ::munmap(block, kBlockBytes);
#endif
}

void List(SizeClass& sizeClass, Block* block) {
  block->prev = nullptr;
  block->next = sizeClass.room;
  if (sizeClass.room) sizeClass.room->prev = block;
  sizeClass.room = block;
  block->listed = true;
}

// The block must be listed. A null prev means that it is the head, so the class's own pointer
// moves on instead of a neighbour's.
void Unlist(SizeClass& sizeClass, Block* block) {
  if (block->prev) block->prev->next = block->next;
  else sizeClass.room = block->next;
  if (block->next) block->next->prev = block->prev;
  block->prev = block->next = nullptr;
  block->listed = false;
}

Block* NewBlock(SizeClass& sizeClass, std::size_t slotSize) {
  void* memory = MapBlock(sizeClass.blocks >= 2);
  if (!memory) return nullptr;
  Block* block = static_cast<Block*>(memory);
  block->freed = nullptr;
  block->bump = static_cast<char*>(memory) + kHeaderBytes;
  block->end = static_cast<char*>(memory) + kBlockBytes;
  block->live = 0;
  block->slotSize = static_cast<std::uint32_t>(slotSize);
  // Numbers start at 1 and are not used again, so a block mapped where an earlier one was still
  // gets a different number.
  static std::uint64_t numbers = 0;
  block->number = ++numbers;
  PLM_POISON(block->bump, static_cast<std::size_t>(block->end - block->bump));
  List(sizeClass, block);
  ++sizeClass.blocks;
  return block;
}

// Valid only for addresses that came from Allocate: clearing the low 21 bits takes 0x40012340 to
// the block at 0x40000000. Any other pointer would give an address with no header behind it.
Block* BlockOf(void* slot) {
  return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kBlockBytes - 1));
}

}  // namespace

namespace plm_exchange_internal {

// Takes a slot given back first, then untouched room, and maps a new block only when the class's
// list is empty. The lists and counts have no lock, so calls to Allocate and Free must not
// overlap. Null means no memory or a size above 256.
void* Allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (size > kMaxSlot) return nullptr;
  // Size 20 gives index 19 / 8 = 2 and slots of 24 bytes; size 8 gives index 0. The step from 0 to
  // 1 above keeps the subtraction from wrapping round.
  const std::size_t index = (size - 1) / kGrain;
  const std::size_t slotSize = (index + 1) * kGrain;
  SizeClass& sizeClass = Classes()[index];
  for (;;) {
    Block* block = sizeClass.room;
    if (!block && !(block = NewBlock(sizeClass, slotSize))) return nullptr;
    void* slot = nullptr;
    if (block->freed) {
      slot = block->freed;
      // Unpoisoned before the next line, which reads the link kept in the slot's first bytes.
      PLM_UNPOISON(slot, slotSize);
      block->freed = *static_cast<void**>(slot);
    } else if (static_cast<std::size_t>(block->end - block->bump) >= slotSize) {
      slot = block->bump;
      block->bump += slotSize;
      PLM_UNPOISON(slot, slotSize);
    } else {
      // A block leaves the list when a request finds it full, not when its last slot is taken. The
      // loop then tries the next listed block or maps one.
      Unlist(sizeClass, block);  // full
      continue;
    }
    ++block->live;
    return slot;
  }
}

// Needs no size: the block header gives it. The memory must come from Allocate; a pointer from
// malloc would be masked to an address that is no block.
void Free(void* memory) noexcept {
  if (!memory) return;
  Block* block = BlockOf(memory);
  const std::size_t slotSize = block->slotSize;
  SizeClass& sizeClass = Classes()[slotSize / kGrain - 1];
  *static_cast<void**>(memory) = block->freed;
  block->freed = memory;
  // Comes after the link has been written, as the poisoned range covers the link too.
  PLM_POISON(memory, slotSize);
  // A full block was out of the list; with this slot it has room again, and Allocate must be able
  // to find it.
  if (!block->listed) List(sizeClass, block);
  if (--block->live > 0) return;
  if (sizeClass.blocks > 1) {
    // Must precede the unmapping, because the list links lie inside the block itself.
    Unlist(sizeClass, block);
    --sizeClass.blocks;
    UnmapBlock(block);
    return;
  }
  // The class's last block: emptied, its pages given back once many were used.
  char* const first = reinterpret_cast<char*>(block) + kHeaderBytes;
#ifndef PLM_EXCHANGE_ASAN
  // The first 256 KiB of the block stay resident for the next use. The advice starts at first +
  // 256 KiB - header, which is exactly 256 KiB from the block's start and so on a page boundary,
  // as madvise requires.
  constexpr std::size_t kKeptBytes = 256 * 1024;
  if (static_cast<std::size_t>(block->bump - first) > kKeptBytes) {
    ::madvise(first + kKeptBytes - kHeaderBytes, static_cast<std::size_t>(block->bump - first) - kKeptBytes + kHeaderBytes,
              MADV_DONTNEED);
  }
#endif
  // The chain is dropped, not kept: its links may have lain in pages just given back. Since no
  // slot is live, moving bump back to first makes them all available again.
  block->freed = nullptr;
  PLM_POISON(first, static_cast<std::size_t>(block->bump - first));
  block->bump = first;
}

// Joins the block's number and the slot's index: in block 3 with slots of 96 bytes, offset 160
// gives (160 - 64) / 96 = 1 and the id 3 * 65536 + 1 = 196609. The index fits 16 bits for slots of
// 32 bytes and more. A slot used again in the same block yields the same id.
std::uint64_t NodeId(const void* node) noexcept {
  const Block* block = BlockOf(const_cast<void*>(node));
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(node) - reinterpret_cast<std::uintptr_t>(block);
  return (block->number << 16) | ((offset - kHeaderBytes) / block->slotSize);
}

std::size_t BlocksHeld() noexcept {
  std::size_t blocks = 0;
  for (std::size_t i = 0; i < kClassCount; ++i) blocks += Classes()[i].blocks;
  return blocks;
}

}  // namespace plm_exchange_internal

// Derived node types come here with their own size and so get the slot class that fits them; a
// type larger than 256 bytes would end in bad_alloc.
void* PLMExchangeNode::operator new(std::size_t size) {
  void* memory = plm_exchange_internal::Allocate(size);
  if (!memory) throw std::bad_alloc();
  return memory;
}

// A null result makes the new expression skip the constructor, so a node that got no memory is not
// linked under its parent either.
void* PLMExchangeNode::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return plm_exchange_internal::Allocate(size);
}

void PLMExchangeNode::operator delete(void* node) noexcept { plm_exchange_internal::Free(node); }

// Called by the language when a constructor throws after the nothrow form of new.
void PLMExchangeNode::operator delete(void* node, const std::nothrow_t&) noexcept {
  plm_exchange_internal::Free(node);
}

// ------------------------------------------------------------------- texts

namespace {

constexpr std::size_t kTextHeader = sizeof(PLMExchangeText);

// The shared texts by their content: open addressing over the texts
// themselves (linear probing, removal by backward shift). Never destroyed,
// like the blocks.
class SharedTable {
 public:
  // The probe ends at a free slot, which exists because Insert keeps at least half of the table
  // free. Comparing the hash first spares most comparisons of characters.
  PLMExchangeText* Find(std::string_view key, std::size_t hash) const noexcept {
    if (_slots.empty()) return nullptr;
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = _slots[i];
      if (!slot.text) return nullptr;
      if (slot.hash == hash && slot.text->View() == key) return slot.text;
    }
  }
  // May throw; changes nothing then.
  void Insert(PLMExchangeText* text, std::size_t hash) {
    // Grows before the table is more than half full: with 64 slots the 32nd text still fits (64 >
    // 64 is false), the 33rd makes it 128 (66 > 64).
    if ((_count + 1) * 2 > _slots.size()) Grow();
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = hash & mask;
    while (_slots[i].text) i = (i + 1) & mask;
    _slots[i] = Slot{text, hash};
    ++_count;
  }
  // Looks for the very text object, not for equal content; a text that is not in the table changes
  // nothing. The hash must be the one it was inserted with.
  void Erase(const PLMExchangeText* text, std::size_t hash) noexcept {
    if (_slots.empty()) return;
    const std::size_t mask = _slots.size() - 1;
    std::size_t hole = hash & mask;
    for (;; hole = (hole + 1) & mask) {
      if (!_slots[hole].text) return;
      if (_slots[hole].text == text) break;
    }
    --_count;
    for (std::size_t j = (hole + 1) & mask; _slots[j].text; j = (j + 1) & mask) {
      const std::size_t home = _slots[j].hash & mask;
      // An entry may move into the hole only if its home is not behind the hole. With hole 5 and j
      // 7, a home of 5 gives 2 >= 2 and moves; a home of 6 gives 1 >= 2 and stays, since a search
      // from 6 would miss it at 5. The mask makes this hold across the table's end.
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        _slots[hole] = _slots[j];
        hole = j;
      }
    }
    _slots[hole] = Slot();
  }

 private:
  struct Slot {
    PLMExchangeText* text = nullptr;
    std::size_t hash = 0;
  };
  void Grow() {
    // The one step that can throw comes before the old slots are touched. Sizes stay powers of
    // two, which hash & mask depends on.
    std::vector<Slot> slots(_slots.empty() ? 64 : _slots.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : _slots) {
      if (!slot.text) continue;
      std::size_t i = slot.hash & mask;
      while (slots[i].text) i = (i + 1) & mask;
      slots[i] = slot;
    }
    _slots.swap(slots);
  }
  std::vector<Slot> _slots;
  std::size_t _count = 0;
};

SharedTable& SharedTexts() {
  static auto* table = new SharedTable();
  return *table;
}

// Returns a text with one holder, the caller. Its characters are copied and end with a zero byte,
// so they can be read as a C string too.
PLMExchangeText* NewText(std::string_view clean) noexcept {
  const std::size_t bytes = kTextHeader + clean.size() + 1;
  // The size field has 32 bits; longer texts are refused rather than cut.
  if (clean.size() > UINT32_MAX / 2) return nullptr;
  // Texts that fit a slot come from the blocks, longer ones from malloc. FreeText repeats this
  // test from the stored size, so size must not change while the text lives.
  void* memory = bytes <= kMaxSlot ? plm_exchange_internal::Allocate(bytes) : std::malloc(bytes);
  if (!memory) return nullptr;
  PLMExchangeText* text = static_cast<PLMExchangeText*>(memory);
  text->size = static_cast<std::uint32_t>(clean.size());
  text->holders = 1;
  // The view of an empty text may hold a null pointer, which memcpy must not be given.
  if (!clean.empty()) std::memcpy(text->Bytes(), clean.data(), clean.size());
  text->Bytes()[clean.size()] = '\0';
  return text;
}

void FreeText(PLMExchangeText* text) noexcept {
  if (kTextHeader + text->size + 1 <= kMaxSlot) plm_exchange_internal::Free(text);
  else std::free(text);
}

}  // namespace

namespace plm_exchange_internal {

PLMExchangeText* FindSharedText(std::string_view clean) noexcept {
  return SharedTexts().Find(clean, HashText(clean));
}

// The caller receives one hold either way and must pass it on or give it back with ReleaseText. A
// shared text may serve many nodes, so its characters must not be changed in place.
PLMExchangeText* MakeText(std::string_view clean, bool share) noexcept {
  if (!share) return NewText(clean);
  const std::size_t hash = HashText(clean);
  if (PLMExchangeText* found = SharedTexts().Find(clean, hash)) {
    HoldText(found);
    return found;
  }
  PLMExchangeText* text = NewText(clean);
  if (!text) return nullptr;
  try {
    SharedTexts().Insert(text, hash);
    // Set only after Insert has succeeded: ReleaseText takes this flag as proof that the table has
    // an entry to erase.
    text->holders |= PLMExchangeText::kShared;
  } catch (...) {
    // Held on its own: correct, only not shared.
  }
  return text;
}

void ReleaseText(PLMExchangeText* text) noexcept {
  if (!text || text->holders == PLMExchangeText::kStatic) return;
  // The count and the kShared flag live in one number. For a shared text with one holder the
  // decrement leaves the flag alone, the masked value is 0, and the text goes.
  if ((--text->holders & ~PLMExchangeText::kShared) != 0) return;
  // Erased while the characters are still there: the hash is computed from them, and the table
  // must not keep a pointer to freed memory.
  if (text->holders & PLMExchangeText::kShared) SharedTexts().Erase(text, HashText(text->View()));
  FreeText(text);
}

// Keeps ready-made texts for 0 to 64 and for the metric kind, each made at its first use. Null
// means another value or no memory; SetIntAttribute then makes an ordinary text.
PLMExchangeText* StaticNumber(long value) noexcept {
  constexpr long kSmall = 64;
  constexpr long kMetric = PLM_EXCHANGE_METRIC_KIND;
  if (!((value >= 0 && value <= kSmall) || value == kMetric)) return nullptr;
  static PLMExchangeText** numbers = [] {
    // 66 places: 0 to 64 for the values themselves, 65 for the metric kind. The parentheses set
    // them to null, which marks a text not made yet.
    auto** made = new (std::nothrow) PLMExchangeText*[kSmall + 2]();
    return made;
  }();
  if (!numbers) return nullptr;
  const long slot = value == kMetric ? kSmall + 1 : value;
  if (!numbers[slot]) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t size = static_cast<std::size_t>(written.ptr - digits);
    auto* text = static_cast<PLMExchangeText*>(std::malloc(kTextHeader + size + 1));
    if (!text) return nullptr;
    text->size = static_cast<std::uint32_t>(size);
    // This mark makes ReleaseText leave the text alone, so nodes can use it without its ever being
    // freed.
    text->holders = PLMExchangeText::kStatic;
    std::memcpy(text->Bytes(), digits, size);
    text->Bytes()[size] = '\0';
    numbers[slot] = text;
  }
  return numbers[slot];
}

}  // namespace plm_exchange_internal

using plm_exchange_internal::MakeText;
using plm_exchange_internal::ReleaseText;

// --------------------------------------------------------------- node table

std::string_view PLMExchangeNodeTable::KeyOf(const PLMExchangeNode* node) const noexcept {
  // The table stores no keys but reads them from its nodes. A node's attribute must therefore not
  // change while the node is first under its old key: remove, write the text, then add, as SetName
  // and SetOid do.
  const PLMExchangeText* text = PLMExchangeNodeImpl::TextOf(node, _attribute);
  return text ? text->View() : std::string_view();
}

std::size_t PLMExchangeNodeTable::Locate(std::size_t hash, std::string_view key) const noexcept {
  if (_slots.empty()) return std::string::npos;
  const std::size_t mask = _slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = _slots[i];
    if (!slot.first) return std::string::npos;
    if (slot.hash == hash && KeyOf(slot.first) == key) return i;
  }
}

// Of several nodes with one key this gives the first; the others wait in _waiting until Remove
// moves them up.
PLMExchangeNode* PLMExchangeNodeTable::Find(std::string_view key) const noexcept {
  const std::size_t at = Locate(HashText(key), key);
  return at == std::string::npos ? nullptr : _slots[at].first;
}

// The queues in _waiting are keyed by node, not by slot position, so they stay valid when the
// slots move.
void PLMExchangeNodeTable::Grow() {
  std::vector<Slot> slots(_slots.empty() ? 16 : _slots.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : _slots) {
    if (!slot.first) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].first) i = (i + 1) & mask;
    slots[i] = slot;
  }
  _slots.swap(slots);
}

// Does whatever may throw for a later Add of the same key: room in the queue if the key is taken,
// otherwise a free slot. It may leave an empty queue behind, which Remove treats like none.
void PLMExchangeNodeTable::Prepare(std::string_view key) {
  const std::size_t at = Locate(HashText(key), key);
  if (at != std::string::npos) {
    std::vector<PLMExchangeNode*>& waiting = _waiting[_slots[at].first];
    // Capacity goes from 0 to at least 4, then 12, then 28, so that many nodes with one key do not
    // cause an allocation each.
    if (waiting.size() == waiting.capacity()) waiting.reserve(waiting.capacity() * 2 + 4);
    return;
  }
  if ((_count + 1) * 2 > _slots.size()) Grow();
}

// Does not throw, because Prepare has made the room. The node must already carry the key, since
// later lookups read it from there.
void PLMExchangeNodeTable::Add(std::string_view key, PLMExchangeNode* node) noexcept {
  const std::size_t hash = HashText(key);
  const std::size_t at = Locate(hash, key);
  if (at != std::string::npos) {
    const auto waiting = _waiting.find(_slots[at].first);
    // With spare capacity push_back cannot allocate, which this noexcept method relies on.
    if (waiting != _waiting.end() && waiting->second.size() < waiting->second.capacity()) {
      waiting->second.push_back(node);
    }
    return;
  }
  if ((_count + 1) * 2 > _slots.size()) return;  // not prepared: left out rather than overfull
  const std::size_t mask = _slots.size() - 1;
  std::size_t i = hash & mask;
  while (_slots[i].first) i = (i + 1) & mask;
  _slots[i].first = node;
  _slots[i].hash = hash;
  ++_count;
}

// Clears the slot only; the caller must have dealt with the key's queue in _waiting before.
void PLMExchangeNodeTable::Erase(std::size_t position) noexcept {
  --_count;
  // Backward shift: later entries of the probe run move up, so no probe run
  // ever crosses a free slot.
  const std::size_t mask = _slots.size() - 1;
  std::size_t hole = position;
  for (std::size_t j = (hole + 1) & mask; _slots[j].first; j = (j + 1) & mask) {
    const std::size_t home = _slots[j].hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      _slots[hole] = _slots[j];
      hole = j;
    }
  }
  _slots[hole] = Slot();
}

// The key must be the one the node was added under, and the slot's first node must still carry it,
// or Locate will not find the entry. An unknown key or node changes nothing.
void PLMExchangeNodeTable::Remove(std::string_view key, const PLMExchangeNode* node) noexcept {
  const std::size_t at = Locate(HashText(key), key);
  if (at == std::string::npos) return;
  Slot& entry = _slots[at];
  const auto waiting = _waiting.find(entry.first);
  if (entry.first == node) {
    if (waiting == _waiting.end() || waiting->second.empty()) {
      if (waiting != _waiting.end()) _waiting.erase(waiting);
      Erase(at);
      return;
    }
    // The next one takes its place; its queue follows it (no allocation:
    // the map keeps as many entries as before).
    auto queue = _waiting.extract(waiting);
    std::vector<PLMExchangeNode*>& nodes = queue.mapped();
    // With A first and B, C waiting, removing A puts B in the slot and leaves C in a queue keyed
    // by B. The slot's hash stays, as the key is the same.
    entry.first = nodes.front();
    nodes.erase(nodes.begin());
    if (!nodes.empty()) {
      queue.key() = entry.first;
      _waiting.insert(std::move(queue));
    }
    return;
  }
  if (waiting == _waiting.end()) return;
  std::vector<PLMExchangeNode*>& nodes = waiting->second;
  // Deletion runs in document order, which is mostly the order of adding:
  // the front is the likely place.
  const auto it = std::find(nodes.begin(), nodes.end(), node);
  if (it != nodes.end()) nodes.erase(it);
  if (nodes.empty()) _waiting.erase(waiting);
}

// -------------------------------------------------------------- oid indexes

namespace {

// The indexes made by InitOidAccess, by node: few nodes have one, so they
// are kept aside rather than in every node. Never destroyed, like the blocks.
std::unordered_map<const PLMExchangeNode*, std::unique_ptr<PLMExchangeOidIndex>>& OidIndexes() {
  static auto* indexes = new std::unordered_map<const PLMExchangeNode*, std::unique_ptr<PLMExchangeOidIndex>>();
  return *indexes;
}

}  // namespace

// The flag is tested before the map is searched, so walks up the parents cost little at nodes
// without an index.
PLMExchangeOidIndex* PLMExchangeNodeImpl::IndexOf(const PLMExchangeNode* node) noexcept {
  if (!(node->_flags & PLMExchangeNode::kIndexed)) return nullptr;
  const auto& indexes = OidIndexes();
  const auto found = indexes.find(node);
  return found == indexes.end() ? nullptr : found->second.get();
}

// ----------------------------------------------------------------- creation

PLMExchangeNode::PLMExchangeNode(PLMExchangeNode* parent, int elementKind, int kind)
    : _kindValue(kind), _elementKind(static_cast<std::uint8_t>(elementKind)) {
  if (!parent) return;
  _parent = parent;
  if (PLMExchangeNode* first = parent->_firstChild) {
    // The first child's _prevSibling points to the last child, so appending needs no walk. The
    // last child's _nextSibling stays null, which is what ends forward walks.
    PLMExchangeNode* last = first->_prevSibling;
    last->_nextSibling = this;
    _prevSibling = last;
    first->_prevSibling = this;
  } else {
    parent->_firstChild = this;
    // An only child is its own last child.
    _prevSibling = this;
  }
  if (parent->_flags & kAttached) _flags |= kAttached;
  if (parent->_flags & kJournaled) {
    _flags |= kJournaled;
    // Runs in the base constructor, when the derived part of the node does not exist yet; the
    // journal call can rely on the base fields alone.
    if (!plm_exchange_internal::g_journalHeld) plm_exchange_internal::JournalCreated(this);
  }
}

PLMExchangeNode::~PLMExchangeNode() = default;

const char* PLMExchangeNode::GetElementName() const {
  // An unknown kind gives an empty string, so traces that print the name get a valid pointer.
  if (_elementKind >= kPlmElementKindCount) return "";
  return plm_exchange_internal::kElementNames[_elementKind].data();
}

// --------------------------------------------------------------- attributes

namespace {

// Guards the shifts by attribute number and the bit mask; out-of-range numbers must not get past
// it.
bool IsAttribute(int attribute) { return attribute >= 0 && attribute < PLM_EXCHANGE_ATTR_COUNT; }

unsigned Capacity(std::uint8_t flags) {
  // Bit 16 tells that the texts are in a separate array, bits 5 and 6 give its size: 2, 4, 8 or
  // 16. Flags of 48 mean 2 << 1 = 4 places; without the array a node has room for one text.
  return (flags & 16) ? 2u << ((flags >> 5) & 3u) : 1u;
}

// Texts that repeat from node to node are shared: names (but those of
// object classes, data sources and roots, one a node), NLS values, tags,
// repository types and notification identifiers.
bool Shared(int elementKind, int attribute) {
  switch (attribute) {
    case PLM_EXCHANGE_ATTR_NAME:
      return elementKind != kPlmClassObject && elementKind != kPlmExecution && elementKind != kPlmDataSource;
    case PLM_EXCHANGE_ATTR_NLS:
    case PLM_EXCHANGE_ATTR_TAG:
    case PLM_EXCHANGE_ATTR_REPOSITORY:
    case PLM_EXCHANGE_ATTR_ID:
      return true;
    default:
      return false;
  }
}

}  // namespace

PLMExchangeText* PLMExchangeNode::Text(int attribute) const {
  if (!IsAttribute(attribute) || !(_attributes & (1u << attribute))) return nullptr;
  // Texts are packed in the order of attribute numbers, so a text's place is the number of
  // attributes present below it. With bits 1, 2 and 4 set, attribute 4 has two below it and is
  // found at place 2.
  const unsigned below = _attributes & ((1u << attribute) - 1u);
  return PLMExchangeNodeImpl::Texts(this)[plm_exchange_internal::CountBits(below)];
}

// The pointer is borrowed: it may end when the attribute is set again or the node is deleted. Null
// means that the attribute is absent, which differs from an empty text.
const char* PLMExchangeNode::AttributeValue(int attribute) const {
  const PLMExchangeText* text = Text(attribute);
  return text ? text->Bytes() : nullptr;
}

// Makes room for one more text without marking the attribute as present, so a failure afterwards
// leaves the node's content as it was. PutText depends on this call.
bool PLMExchangeNodeImpl::ReserveAttribute(PLMExchangeNode* node, int attribute) noexcept {
  if (node->_attributes & (1u << attribute)) return true;
  const unsigned count = (plm_exchange_internal::CountBits(node->_attributes));
  const unsigned capacity = Capacity(node->_flags);
  if (count + 1 <= capacity) return true;
  // Room at once for the attributes the kind mostly carries.
  static constexpr unsigned char kUsual[kPlmElementKindCount] = {
      2, 4, 4, 4, 4, 2, 2, 2, 4, 2};  // Execution, Set, Metric, Option, Notification, DataSource, ClassObject...
  const unsigned usual = node->_elementKind < kPlmElementKindCount ? kUsual[node->_elementKind] : 2;
  // The smallest array that takes both the new count and the usual one: a second text on a kind
  // with 4 usual ones gives log 1 and 4 places, a fifth text gives log 2 and 8.
  unsigned log = 0;
  while ((2u << log) < count + 1 || (2u << log) < usual) ++log;
  auto** array = static_cast<PLMExchangeText**>(plm_exchange_internal::Allocate((2u << log) * sizeof(void*)));
  if (!array) return false;
  PLMExchangeText* const* old = Texts(node);
  // The pointers move along with their holds; taking new holds here would keep the texts from ever
  // being freed.
  for (unsigned i = 0; i < count; ++i) array[i] = old[i];
  if (node->_flags & PLMExchangeNode::kTextArray) plm_exchange_internal::Free(node->_textArray);
  node->_textArray = array;
  // The old size bits are cleared before the new ones go in; left in place, an old log of 1 and a
  // new one of 2 would read as 3.
  node->_flags = static_cast<std::uint8_t>((node->_flags & (0x0F | PLMExchangeNode::kJournaled)) | PLMExchangeNode::kTextArray | (log << 5));
  return true;
}

// Takes over the caller's hold on the text and cannot fail; room must have been reserved.
void PLMExchangeNodeImpl::PutText(PLMExchangeNode* node, int attribute, PLMExchangeText* text) noexcept {
  // The journal is told before the change, while the node still has its former text.
  if ((node->_flags & PLMExchangeNode::kJournaled) && !plm_exchange_internal::g_journalHeld) {
    plm_exchange_internal::JournalAttribute(node, attribute, text);
  }
  const unsigned bit = 1u << attribute;
  const unsigned position = (plm_exchange_internal::CountBits(node->_attributes & (bit - 1u)));
  PLMExchangeText** texts = const_cast<PLMExchangeText**>(Texts(node));
  if (node->_attributes & bit) {
    PLMExchangeText* old = texts[position];
    texts[position] = text;
    // Released after the replacement, so that the node does not point to freed memory at any
    // moment.
    ReleaseText(old);
    return;
  }
  const unsigned count = (plm_exchange_internal::CountBits(node->_attributes));
  // Shifts from the end so that nothing is overwritten: with attributes 0 and 3 present, number 2
  // goes to place 1 and the text of 3 moves from place 1 to 2.
  for (unsigned i = count; i > position; --i) texts[i] = texts[i - 1];
  texts[position] = text;
  node->_attributes = static_cast<std::uint16_t>(node->_attributes | bit);
}

// Leaves the node as one without attributes: presence bits, array flag and size bits are all
// cleared, so a later Text gives null instead of a released pointer.
void PLMExchangeNodeImpl::DropTexts(PLMExchangeNode* node) noexcept {
  PLMExchangeText* const* texts = Texts(node);
  const int count = plm_exchange_internal::CountBits(node->_attributes);
  for (int i = 0; i < count; ++i) ReleaseText(texts[i]);
  if (node->_flags & PLMExchangeNode::kTextArray) plm_exchange_internal::Free(node->_textArray);
  node->_text = nullptr;
  node->_attributes = 0;
  node->_flags = static_cast<std::uint8_t>(node->_flags & (0x0F | PLMExchangeNode::kJournaled));
}

int PLMExchangeNode::ShareAttribute(int attribute, PLMExchangeText* text) {
  if (IsDetached() || !IsAttribute(attribute) || !text) return -1;
  if (!PLMExchangeNodeImpl::ReserveAttribute(this, attribute)) return -1;
  // Held after the reservation, so that a failure has nothing to give back, and before PutText,
  // which may release this same text if the node already has it.
  plm_exchange_internal::HoldText(text);
  PLMExchangeNodeImpl::PutText(this, attribute, text);
  return 0;
}

// Returns 0 or -1, and on -1 the attribute keeps its former text. The new text is complete before
// the old one is released, so the bytes passed in may belong to the value being replaced.
int PLMExchangeNode::SetAttribute(int attribute, const char* utf8, std::size_t size) {
  if (IsDetached() || !IsAttribute(attribute)) return -1;
  // A null pointer stores an empty text; it does not remove the attribute.
  if (!utf8) size = 0;
  try {
    std::string holder;
    const std::string_view clean = qel_internal::CleanXmlText(utf8, size, holder);
    PLMExchangeText* text = MakeText(clean, Shared(_elementKind, attribute));
    if (!text || !PLMExchangeNodeImpl::ReserveAttribute(this, attribute)) {
      // Reached with a text when only the reservation failed, or with null, which ReleaseText
      // accepts.
      ReleaseText(text);
      TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
      return -1;
    }
    PLMExchangeNodeImpl::PutText(this, attribute, text);
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
    return -1;
  }
}

int PLMExchangeNode::SetAttribute(int attribute, const QelUnicodeString& value) {
  if (IsDetached()) return -1;
  try {
    const std::string& utf8 = value.Utf8();
    return SetAttribute(attribute, utf8.data(), utf8.size());
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetAttribute <%s> out of memory", GetElementName());
    return -1;
  }
}

int PLMExchangeNode::SetAttribute(int attribute, const QelString& value) {
  const std::string& utf8 = value.Str();
  return SetAttribute(attribute, utf8.data(), utf8.size());
}

int PLMExchangeNode::SetIntAttribute(int attribute, long value) {
  if (IsDetached() || !IsAttribute(attribute)) return -1;
  PLMExchangeText* text = plm_exchange_internal::StaticNumber(value);
  if (!text) {
    // Enough for any 64-bit value: the longest, -9223372036854775808, has 20 characters.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    if (written.ec != std::errc()) return -1;
    text = MakeText(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)), false);
  }
  if (!text || !PLMExchangeNodeImpl::ReserveAttribute(this, attribute)) {
    ReleaseText(text);
    return -1;
  }
  PLMExchangeNodeImpl::PutText(this, attribute, text);
  return 0;
}

// True for an attribute set to an empty text as well.
bool PLMExchangeNode::HasAttribute(int attribute) const { return Text(attribute) != nullptr; }

// Gives an empty string for an absent attribute, an empty one and a failure alike; HasAttribute
// tells the first two apart.
QelUnicodeString PLMExchangeNode::GetAttributeText(int attribute) const {
  try {
    const PLMExchangeText* text = Text(attribute);
    return text ? QelUnicodeString(text->Bytes(), text->size) : QelUnicodeString();
  } catch (...) {
    return QelUnicodeString();
  }
}

QelUnicodeString PLMExchangeNode::GetName() const { return GetAttributeText(PLM_EXCHANGE_ATTR_NAME); }

// A class attribute's name is also its key among the class's attributes:
// the class's index, when it has one, holds it under the name written, and
// only there.
int PLMExchangeNode::SetName(const QelUnicodeString& name) {
  if (IsDetached()) return -1;
  try {
    std::string holder;
    const std::string& utf8 = name.Utf8();
    const std::string_view clean = qel_internal::CleanXmlText(utf8.data(), utf8.size(), holder);
    PLMExchangeClassAttribute* self =
        _elementKind == kPlmClassAttribute ? static_cast<PLMExchangeClassAttribute*>(this) : nullptr;
    PLMExchangeClassObject* owner = self && _parent ? static_cast<PLMExchangeClassObject*>(_parent) : nullptr;
    if (!owner) return SetAttribute(PLM_EXCHANGE_ATTR_NAME, clean.data(), clean.size());

    const PLMExchangeText* old = Text(PLM_EXCHANGE_ATTR_NAME);
    // An unchanged name returns before _namesGiven is counted up, so the attribute keeps its place
    // in the order of naming.
    if (old && old->View() == clean) return 0;
    PLMExchangeNodeTable* index = owner->_attributeIndex;
    // Everything that may fail comes first; then nothing does.
    PLMExchangeText* text = MakeText(clean, true);
    if (!text || !PLMExchangeNodeImpl::ReserveAttribute(this, PLM_EXCHANGE_ATTR_NAME)) {
      ReleaseText(text);
      TRACE_ERROR("PLMExchangeNode:SetName <%s> out of memory", GetElementName());
      return -1;
    }
    if (index) {
      try {
        index->Prepare(clean);
      } catch (...) {
        ReleaseText(text);
        TRACE_ERROR("PLMExchangeNode:SetName <%s> out of memory", GetElementName());
        return -1;
      }
      // Removed while this node still carries the old name: the table reads keys from its nodes
      // and could not find the entry after PutText.
      if (old && self->_nameOrder) index->Remove(old->View(), this);
    }
    PLMExchangeNodeImpl::PutText(this, PLM_EXCHANGE_ATTR_NAME, text);
    if (index) index->Add(text->View(), this);
    // Grows with each change of name, so a renamed attribute ranks after those named before it.
    self->_nameOrder = ++owner->_namesGiven;
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SetName <%s> out of memory", GetElementName());
    return -1;
  }
}

// -------------------------------------------------------------- identifiers

QelString PLMExchangeNode::GetOid() const {
  try {
    return QelString(AttributeValue(PLM_EXCHANGE_ATTR_OID));
  } catch (...) {
    return QelString();
  }
}

// Walks up the parents three times: to reserve room, to take out the old identifier and to enter
// the new one. An index not built yet gets a log entry instead of the last two.
int PLMExchangeNode::SetOid(const QelString& oid, int flag) {
  (void)flag;
  if (IsDetached()) return -1;
  PLMExchangeText* text = nullptr;
  try {
    std::string holder;
    const std::string_view key = qel_internal::CleanXmlText(oid.Str().data(), oid.Str().size(), holder);
    const PLMExchangeText* old = Text(PLM_EXCHANGE_ATTR_OID);
    if (old && old->View() == key) return 0;
    const bool hadOid = (_flags & kHasOid) != 0;
    // False only when the node had no identifier and gets an empty one; the indexes above then
    // have nothing to learn.
    const bool registers = hadOid || !key.empty();
    // Everything that may fail comes first: the text, its room, the room in
    // the indexes above. Then nothing does.
    text = MakeText(key, false);
    if (!text || !PLMExchangeNodeImpl::ReserveAttribute(this, PLM_EXCHANGE_ATTR_OID)) throw std::bad_alloc();
    if (registers) {
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        PLMExchangeOidIndex* index = PLMExchangeNodeImpl::IndexOf(a);
        if (!index) continue;
        if (!index->built) index->PrepareLog();
        else if (!key.empty()) index->table.Prepare(key);
      }
    }
    // The old key goes out before PutText and the new one in after it, because the tables read
    // keys from the nodes.
    if (registers) {
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        PLMExchangeOidIndex* index = PLMExchangeNodeImpl::IndexOf(a);
        if (!index) continue;
        if (!index->built) index->log.push_back(this);
        else if (hadOid && old) index->table.Remove(old->View(), this);
      }
    }
    PLMExchangeNodeImpl::PutText(this, PLM_EXCHANGE_ATTR_OID, text);
    if (registers && !key.empty()) {
      for (PLMExchangeNode* a = _parent; a; a = a->_parent) {
        PLMExchangeOidIndex* index = PLMExchangeNodeImpl::IndexOf(a);
        if (index && index->built) index->table.Add(text->View(), this);
      }
    }
    // An empty identifier stays as an attribute, but without this flag the node is left out of the
    // indexes.
    if (key.empty()) _flags = static_cast<std::uint8_t>(_flags & ~kHasOid);
    else _flags |= kHasOid;
    return 0;
  } catch (...) {
    // Nothing in the tree has this text yet, since the steps that may throw come before PutText;
    // it is null or held here alone.
    ReleaseText(text);
    TRACE_ERROR("PLMExchangeNode:SetOid <%s> out of memory", oid.ConvertToChar());
    return -1;
  }
}

// Creates an empty index and leaves the filling to the first SearchByOid. It covers the nodes
// below this one, not the node itself. A second call changes nothing.
int PLMExchangeNode::InitOidAccess() {
  if (IsDetached()) return -1;
  if (_flags & kIndexed) return 0;
  try {
    OidIndexes()[this] = std::make_unique<PLMExchangeOidIndex>();
    _flags |= kIndexed;
    return 0;
  } catch (...) {
    OidIndexes().erase(this);
    TRACE_ERROR("PLMExchangeNode:InitOidAccess <%s> out of memory", GetElementName());
    return -1;
  }
}

// The owner must have an index. With equal identifiers the node inserted first is the one a search
// returns, so the order of the two passes decides the result.
bool PLMExchangeNodeImpl::BuildOidIndex(const PLMExchangeNode* owner) noexcept {
  PLMExchangeOidIndex& index = *IndexOf(owner);
  try {
    // A node's last entry in the log is where it was last given an identifier.
    std::unordered_map<const PLMExchangeNode*, std::size_t> last;
    last.reserve(index.log.size());
    // For a log of A, B, A this keeps 2 for A and 1 for B: the second pass skips the first A and
    // inserts B, then A.
    for (std::size_t i = 0; i < index.log.size(); ++i) last[index.log[i]] = i;
    // Filled apart from the index, so that after a failure the log is intact and the next search
    // can try again.
    PLMExchangeNodeTable table(PLM_EXCHANGE_ATTR_OID);
    // First the identifiers unchanged since InitOidAccess, in document order
    // (a preorder walk without recursion) ...
    for (const PLMExchangeNode* n = owner->_firstChild; n;) {
      if ((n->_flags & PLMExchangeNode::kHasOid) && last.find(n) == last.end()) {
        table.Insert(n->Text(PLM_EXCHANGE_ATTR_OID)->View(), const_cast<PLMExchangeNode*>(n));
      }
      if (n->_firstChild) {
        n = n->_firstChild;
        continue;
      }
      while (n != owner && !n->_nextSibling) n = n->_parent;
      // Back at the owner the walk is over; otherwise the climb stopped at a node with a sibling
      // still to visit.
      n = n == owner ? nullptr : n->_nextSibling;
    }
    // ... then the ones given since, in the order given.
    for (std::size_t i = 0; i < index.log.size(); ++i) {
      PLMExchangeNode* n = index.log[i];
      // Also skips nodes whose identifier was emptied after they were logged.
      if (!(n->_flags & PLMExchangeNode::kHasOid) || last[n] != i) continue;
      table.Insert(n->Text(PLM_EXCHANGE_ATTR_OID)->View(), n);
    }
    index.table = std::move(table);
    // The swap gives the log's memory back, which clear would keep; from here on SetOid updates
    // the table directly.
    std::vector<PLMExchangeNode*>().swap(index.log);
    index.built = true;
    return true;
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:SearchByOid <%s> out of memory", owner->GetElementName());
    return false;
  }
}

// Gives null without an earlier InitOidAccess. The first call on an index pays for walking the
// whole subtree, later ones for one lookup. An empty identifier matches nothing.
PLMExchangeNode* PLMExchangeNode::SearchByOid(const QelString& oid) const {
  PLMExchangeOidIndex* index = PLMExchangeNodeImpl::IndexOf(this);
  if (!index) return nullptr;
  if (!index->built && !PLMExchangeNodeImpl::BuildOidIndex(this)) return nullptr;
  try {
    std::string holder;
    const std::string_view key = qel_internal::CleanXmlText(oid.Str().data(), oid.Str().size(), holder);
    return key.empty() ? nullptr : index->table.Find(key);
  } catch (...) {
    return nullptr;
  }
}

// Looks at direct children only, and of these at metrics and sets, returning the first match in
// document order. A child without a name does not match even an empty name. Each call walks the
// list.
PLMExchangeNode* PLMExchangeNode::ScanChildrenByName(int kind, const QelUnicodeString& name, void* reserved) const {
  (void)reserved;
  if (IsDetached()) return nullptr;
  try {
    std::string holder;
    const std::string& utf8 = name.Utf8();
    const std::string_view clean = qel_internal::CleanXmlText(utf8.data(), utf8.size(), holder);
    for (PLMExchangeNode* child = _firstChild; child; child = child->_nextSibling) {
      if (child->_elementKind != kPlmMetric && child->_elementKind != kPlmSet) continue;
      if (child->_kindValue != kind) continue;
      const PLMExchangeText* childName = child->Text(PLM_EXCHANGE_ATTR_NAME);
      if (childName && childName->View() == clean) return child;
    }
  } catch (...) {
    TRACE_ERROR("PLMExchangeNode:ScanChildrenByName <%s> out of memory", GetElementName());
  }
  return nullptr;
}

// ----------------------------------------------------------------- deletion

int PLMExchangeNode::Delete() {
  PLMExchangeNodeImpl::DeleteSubtree(this);
  return 0;
}

// Cuts the references that other structures have to a node about to be deleted. It reads the
// node's texts and parent, so it must run before DropTexts and before the parent is freed.
void PLMExchangeNodeImpl::Unhook(PLMExchangeNode* node, const PLMExchangeNode* top, bool indexedAbove) noexcept {
  if (indexedAbove && (node->_flags & PLMExchangeNode::kHasOid)) {
    if (const PLMExchangeText* oid = node->Text(PLM_EXCHANGE_ATTR_OID)) {
      // Starts above the top, not at the node's own parent: indexes inside the subtree disappear
      // with it.
      for (PLMExchangeNode* a = top->_parent; a; a = a->_parent) {
        PLMExchangeOidIndex* index = IndexOf(a);
        if (index && index->built) index->table.Remove(oid->View(), node);
      }
    }
  }
  if (node->_flags & PLMExchangeNode::kIndexed) {
    OidIndexes().erase(node);
    node->_flags = static_cast<std::uint8_t>(node->_flags & ~PLMExchangeNode::kIndexed);
  }
  switch (node->_elementKind) {
    case kPlmObject:
      static_cast<PLMExchangeObject*>(node)->LeaveClass();
      break;
    case kPlmClassObject: {
      // Objects of this class may live elsewhere in the tree (or in another
      // one): they forget the class, their written class name stays.
      PLMExchangeClassObject* objectClass = static_cast<PLMExchangeClassObject*>(node);
      for (PLMExchangeObject* user = objectClass->_firstUser; user;) {
        // Read first, because the links of this user are cleared next.
        PLMExchangeObject* next = user->_nextUser;
        user->_class = nullptr;
        user->_prevUser = nullptr;
        user->_nextUser = nullptr;
        user->NewBinding();
        user = next;
      }
      objectClass->_firstUser = nullptr;
      break;
    }
    case kPlmClassAttribute: {
      // Below the top, the class goes too, and its index with it.
      PLMExchangeClassAttribute* declared = static_cast<PLMExchangeClassAttribute*>(node);
      PLMExchangeNode* parent = node->_parent;
      if (node != top || !parent || !declared->_nameOrder) break;
      PLMExchangeClassObject* objectClass = static_cast<PLMExchangeClassObject*>(parent);
      if (!objectClass->_attributeIndex) break;
      if (const PLMExchangeText* name = node->Text(PLM_EXCHANGE_ATTR_NAME)) {
        objectClass->_attributeIndex->Remove(name->View(), node);
      }
      break;
    }
    case kPlmAttribute: {
      PLMExchangeNode* parent = node->_parent;
      if (node != top || !parent || parent->_elementKind != kPlmObject) break;
      PLMExchangeObject* object = static_cast<PLMExchangeObject*>(parent);
      const std::size_t ordinal = static_cast<PLMExchangeAttribute*>(node)->_ordinal;
      // Cleared only if the place still refers to this node; another value may have taken it.
      if (object->_values && ordinal < object->_values->size() && (*object->_values)[ordinal] == node) {
        (*object->_values)[ordinal] = nullptr;
      }
      break;
    }
    default:
      break;
  }
}

// Unlinks the subtree, takes it out of the indexes and then frees it. The journal hears of the top
// once, before any link changes.
void PLMExchangeNodeImpl::DeleteSubtree(PLMExchangeNode* top) noexcept {
  if (top->_flags & PLMExchangeNode::kJournaled) plm_exchange_internal::JournalDeleted(top);
  PLMExchangeNode* const outside = top->_parent;
  if (outside) {
    PLMExchangeNode* const first = outside->_firstChild;
    PLMExchangeNode* const next = top->_nextSibling;
    if (top == first) {
      // The new first child inherits the pointer to the last one. Of A, B, C, deleting A makes B
      // first with C as its _prevSibling; deleting C makes B the _prevSibling of A.
      outside->_firstChild = next;
      if (next) next->_prevSibling = top->_prevSibling;
    } else {
      top->_prevSibling->_nextSibling = next;
      if (next) next->_prevSibling = top->_prevSibling;
      else first->_prevSibling = top->_prevSibling;
    }
    top->_prevSibling = nullptr;
    top->_nextSibling = nullptr;
    // top->_parent stays: it leads to the indexes above the subtree.
  }
  // Identifiers only matter to indexes above the subtree; the indexes inside
  // go with their nodes. Built ones lose the subtree's entries one by one;
  // the logs of the others lose its nodes in one pass each, once they are
  // marked.
  bool indexedAbove = false;
  bool loggedAbove = false;
  for (PLMExchangeNode* a = outside; a; a = a->_parent) {
    PLMExchangeOidIndex* index = IndexOf(a);
    if (!index) continue;
    if (index->built) indexedAbove = true;
    else if (!index->log.empty()) loggedAbove = true;
  }
  if (loggedAbove) {
    for (PLMExchangeNode* n = top; n;) {
      // Marking first lets each log be cleaned in one pass by looking at flags, instead of
      // searching it for every node of the subtree.
      n->_flags |= PLMExchangeNode::kDying;
      if (n->_firstChild) {
        n = n->_firstChild;
        continue;
      }
      while (n != top && !n->_nextSibling) n = n->_parent;
      n = n == top ? nullptr : n->_nextSibling;
    }
    for (PLMExchangeNode* a = outside; a; a = a->_parent) {
      PLMExchangeOidIndex* index = IndexOf(a);
      if (!index || index->built) continue;
      std::vector<PLMExchangeNode*>& log = index->log;
      log.erase(std::remove_if(log.begin(), log.end(),
                               [](const PLMExchangeNode* n) { return (n->_flags & PLMExchangeNode::kDying) != 0; }),
                log.end());
    }
  }
  // Leaves first, so that nothing recurses however deep the subtree is.
  PLMExchangeNode* n = top;
  for (;;) {
    while (n->_firstChild) n = n->_firstChild;
    // Read before the node is deleted. For the top it is null, which ends the loop and keeps the
    // nodes outside from being touched.
    PLMExchangeNode* const parent = n == top ? nullptr : n->_parent;
    if (parent) parent->_firstChild = n->_nextSibling;
    Unhook(n, top, indexedAbove);
    DropTexts(n);
    delete n;
    if (!parent) break;
    n = parent;
  }
}
