/*
 * Keeps a process-wide table that maps handles to live objects, and a registry of type descriptors
 * keyed by class name. Constructing an Object gives it an instance id and a slot, and its
 * destructor empties that slot and bumps the slot's generation, so handles kept elsewhere stop
 * resolving. Adding, removing and the leak reports take the table mutex, while resolving a handle
 * relies on atomics alone. The registry has its own mutex.
 */
#include "engine/object.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace engine {

namespace {

// Chunked slot table: chunks never move once allocated, so a handle can be
// resolved without a lock while another thread registers a new object.
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 4096;

struct Slot {
    std::atomic<Object*> obj{nullptr};
    std::atomic<uint32_t> generation{1};
};

// Slot s lives in chunk s >> 12 at index s & 4095, so slot 5000 is entry 904 of chunk 1. The chunk
// array bounds the table at 4096 * 4096 slots.
struct SlotTable {
    std::array<std::atomic<Slot*>, kMaxChunks> chunks{};
    std::mutex mutex;  // guards allocation, free list and counters
    std::vector<uint32_t> freeSlots;
    // High-water mark: slots from here up have never been handed out.
    uint32_t nextSlot = 1;  // slot 0 is the null handle
    size_t live = 0;

    // Needs a slot that was already handed out, because the chunk pointer is not checked for null.
    Slot& At(uint32_t slot) {
        return chunks[slot >> kChunkBits].load(std::memory_order_acquire)[slot & (kChunkSize - 1)];
    }

    ObjectHandle Add(Object* o) {
        std::lock_guard lock(mutex);
        uint32_t s;
        if (!freeSlots.empty()) {
            s = freeSlots.back();
            freeSlots.pop_back();
        } else {
            s = nextSlot++;
            uint32_t c = s >> kChunkBits;
            if (c >= kMaxChunks) throw std::runtime_error("engine object table full");
            // The mutex makes the relaxed check enough. The release store pairs with the acquire
            // load in Get, so a reader that sees the chunk also sees its initialised slots.
            if (!chunks[c].load(std::memory_order_relaxed))
                chunks[c].store(new Slot[kChunkSize], std::memory_order_release);
        }
        Slot& slot = At(s);
        slot.obj.store(o, std::memory_order_release);
        ++live;
        return {s, slot.generation.load(std::memory_order_relaxed)};
    }

    void Remove(ObjectHandle h) {
        std::lock_guard lock(mutex);
        Slot& slot = At(h.slot);
        slot.obj.store(nullptr, std::memory_order_release);
        // A handle {5, 1} stops matching once slot 5 moves to generation 2, even after the slot is
        // reused. Zero is skipped on wrap because it is the generation of a default handle.
        uint32_t g = slot.generation.load(std::memory_order_relaxed) + 1;
        if (g == 0) g = 1;
        slot.generation.store(g, std::memory_order_release);
        freeSlots.push_back(h.slot);
        --live;
    }

    // Returns a plain pointer that does not keep the object alive.
    Object* Get(ObjectHandle h) {
        if (h.slot == 0 || h.slot >= kMaxChunks * kChunkSize) return nullptr;
        Slot* chunk = chunks[h.slot >> kChunkBits].load(std::memory_order_acquire);
        if (!chunk) return nullptr;
        Slot& slot = chunk[h.slot & (kChunkSize - 1)];
        if (slot.generation.load(std::memory_order_acquire) != h.generation) return nullptr;
        return slot.obj.load(std::memory_order_acquire);
    }
};

SlotTable& Table() {
    static SlotTable* t = new SlotTable;  // never freed: objects may outlive static destruction order
    return *t;
}

std::atomic<int32_t> g_nextInstanceId{1};

struct TypeRegistry {
    std::mutex mutex;
    std::vector<const TypeInfo*> all;
    std::unordered_map<std::string, const TypeInfo*> byName;
};
TypeRegistry& Types() {
    static TypeRegistry* r = new TypeRegistry;
    return *r;
}

}  // namespace

// The first registration of a name wins and later ones get the stored descriptor back. IsA
// compares addresses, so callers must use the returned reference, not their own copy. Only the
// name pointer is copied, so its text must outlive the registry.
const TypeInfo& TypeInfo::Register(const TypeInfo& t) {
    auto& r = Types();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(t.name);
    if (it != r.byName.end()) return *it->second;
    auto* stored = new TypeInfo(t);
    r.all.push_back(stored);
    r.byName.emplace(stored->name, stored);
    return *stored;
}

const TypeInfo* TypeInfo::Find(const std::string& name) {
    auto& r = Types();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const std::vector<const TypeInfo*>& TypeInfo::All() {
    return Types().all;
}

const TypeInfo& Object::StaticType() {
    static const TypeInfo& t = TypeInfo::Register(TypeInfo{"Object", nullptr});
    return t;
}

Object::Object() : Object(std::string()) {}

Object::Object(std::string name) : name_(std::move(name)) {
    // Instance ids are positive for runtime objects and skip zero on wrap.
    int32_t id = g_nextInstanceId.fetch_add(1, std::memory_order_relaxed);
    if (id <= 0) {
        g_nextInstanceId.store(1, std::memory_order_relaxed);
        id = g_nextInstanceId.fetch_add(1, std::memory_order_relaxed);
    }
    instanceId_ = id;
    // The handle resolves from here on, before derived constructors have run.
    handle_ = Table().Add(this);
}

Object::~Object() {
    Table().Remove(handle_);
}

Object* Object::FromHandle(ObjectHandle h) {
    return Table().Get(h);
}

std::vector<std::string> Object::LiveObjectsOf(const TypeInfo& type) {
    auto& t = Table();
    // The mutex is not recursive, so nothing called in this loop may create or destroy an Object.
    std::lock_guard lock(t.mutex);
    std::vector<std::string> out;
    for (uint32_t s = 1; s < t.nextSlot; ++s) {
        Object* o = t.At(s).obj.load(std::memory_order_acquire);
        // Freed slots stay in the scanned range and read as null.
        if (o && o->GetType().IsA(type))
            out.push_back(std::string(o->GetType().name) + " '" + o->name() + "'");
    }
    return out;
}

size_t Object::LiveCount() {
    std::lock_guard lock(Table().mutex);
    return Table().live;
}

}  // namespace engine
