// The spatial index behind the overlap lists: every sprite of a pool filed under the 64-pixel
// cells its shown and asked-for rectangles cover, so that an update looks at its neighbours only
// instead of at every sprite of the pool.
//
// The index lives beside the pool (the pool block's layout is shared with callers), in a small
// registry keyed by the block's address. It is built from the sprite list on first use, forgotten
// when a block is laid out anew or its last sprite goes, and dropped (the update then walks the
// whole list, as the plain routine does) whenever memory runs out, so it can never hide a pair.
//
// A sprite is filed under the cells of its rectangles as they are when its overlaps are updated.
// Its shown rectangle only ever becomes its asked-for one in between (PrepareSprites), so the
// cells filed stay a superset of what it covers until the next update re-files it.
// The rectangles filed with it decide most pairs without its record: one that touches the area by
// its asked-for rectangle is over it; one that touches it by neither is not.
//
// An update's marks (which listed partners are no longer over the area) are kept by slot in the
// index, beside the filed rectangles, rather than in the partners' flags: the update then reads
// the records of only the sprites it adds or drops.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/plat.h"
#include "surface/pixel_formats.h"
#include "world/sprites_internal.h"

namespace korvel::detail {
namespace {

constexpr int kCellShift = 6;
// Sprites over more cells than this are kept in one list that every query reads.
constexpr i64 kMostCells = 64;
// Small sprites (a reach of at most kLooseMost pixels each way) are filed once, under the 64-pixel
// cell of their reach's top-left corner, in a table of their own; a query reads the cells from its
// own top-left less the widest small reach filed. Filed under every cell they cover, 32 × 32
// sprites of a crowded screen were met about twice as often (and read through stamps); 32-pixel
// cells meet fewer but cost more cells per query than they save below a few thousand sprites.
constexpr int kLooseShift = 6;
constexpr i64 kLooseMost = 64;

struct CellBox {
    i32 x0, y0, x1, y1;  // inclusive
};
// The spans of coordinates a filed sprite can overlap, inclusive, kept with each of its cells so
// that a query passes over most neighbours without reading their records.
struct Reach {
    i64 x0, y0, x1, y1;
};
struct Filed {
    u32 slot;
    i32 x0, y0, x1, y1;  // the reach, clamped to 32 bits
};

// A bucket of the small sprites' table, four entries to a block, each field of the four side by
// side, so that a query tests four at once. The entries past the count hold nothing meant.
struct alignas(16) Quad {
    i32 x0[4], y0[4], x1[4], y1[4];
    u32 slot[4];
};
struct LooseBucket {
    std::vector<Quad> quads;
    u32 count = 0;

    Filed At(u32 i) const {
        const Quad& q = quads[i / 4];
        const u32 k = i % 4;
        return {q.slot[k], q.x0[k], q.y0[k], q.x1[k], q.y1[k]};
    }
    void Put(u32 i, const Filed& f) {
        Quad& q = quads[i / 4];
        const u32 k = i % 4;
        q.slot[k] = f.slot;
        q.x0[k] = f.x0;
        q.y0[k] = f.y0;
        q.x1[k] = f.x1;
        q.y1[k] = f.y1;
    }
    // May throw std::bad_alloc. → its place.
    u32 Push(const Filed& f) {
        if (count % 4 == 0) quads.emplace_back();
        Put(count, f);
        return count++;
    }
    // The entry of the slot, looked for first at the hint → its place, or count.
    u32 Find(u32 slot, u32 hint) const {
        if (hint < count && quads[hint / 4].slot[hint % 4] == slot) return hint;
        for (u32 i = 0; i < count; ++i)
            if (quads[i / 4].slot[i % 4] == slot) return i;
        return count;
    }
    // → the place of the entry moved into the gap (count when none was), its slot in *moved.
    u32 Remove(u32 slot, u32 hint, u32* moved) {
        const u32 i = Find(slot, hint);
        if (i == count) return count;
        const Filed last = At(count - 1);
        Put(i, last);
        *moved = last.slot;
        if (--count % 4 == 0) quads.pop_back();
        return i < count ? i : count;
    }
};

// The span of coordinates a rectangle edge pair can overlap by the strict test left < right'
// and left' < right: [left, right − 1], or reversed for an empty or inverted pair (which still
// passes that test against a rectangle reaching across it).
struct Span {
    i64 lo, hi;
};
Span SpanOf(i32 a, i32 b) {
    const i64 x = a, y = static_cast<i64>(b) - 1;
    return {std::min(x, y), std::max(x, y)};
}
Span Join(Span a, Span b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }
i32 Cell(i64 v) { return static_cast<i32>(v >> kCellShift); }
CellBox BoxOf(Span x, Span y) { return {Cell(x.lo), Cell(y.lo), Cell(x.hi), Cell(y.hi)}; }
bool SameBox(const CellBox& a, const CellBox& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
bool Within(const CellBox& in, const CellBox& out) {
    return in.x0 >= out.x0 && in.y0 >= out.y0 && in.x1 <= out.x1 && in.y1 <= out.y1;
}
i64 CellCount(const CellBox& b) {
    return (static_cast<i64>(b.x1) - b.x0 + 1) * (static_cast<i64>(b.y1) - b.y0 + 1);
}

// A sprite's rectangles as filed. The asked-for one is the sprite's until it is filed again; the
// shown one may since have become the asked-for one (and only that).
struct Rects {
    SpriteRect shown, asked;
};

struct Entry {
    CellBox box{};
    Filed reach{};
    u32 stamp = 0;
    u32 rank = 0;     // place in the list, back to front, while the index's ranks hold
    u32 lane = 0;     // where a small sprite was last put in its cell's bucket (a hint)
    u8 filed = 0;     // 0 not filed, 1 in the cells, 2 in the list of large sprites, 3 in its one cell
};                    // of small sprites (box: that cell)

struct SpriteIndex {
    const void* pool = nullptr;
    std::vector<Entry> entries;  // by slot
    std::vector<u32> marks;      // by slot: the answer's marks
    std::vector<Rects> rects;    // by slot, apart from the entries: the exact test reads only them
    OverlapAnswer answer;
    std::vector<std::vector<Filed>> buckets;
    std::vector<LooseBucket> loose;  // the small sprites' table
    std::vector<Filed> large;
    std::vector<u32> hits;       // scratch of an update: the sprites over its area
    std::vector<u32> candidates; // scratch of a query: the slots of one bucket that pass the reach test
    u32 mask = 0;
    u32 looseMask = 0;
    u32 looseFiled = 0;   // entries of the small sprites' table
    i64 looseExtent = 0;  // the widest or tallest reach filed there, less one (kept until a rehash)
    u32 stamp = 0;
    u32 filed = 0;       // sprites filed
    u64 cellsFiled = 0;  // entries over all buckets
    u32 topRank = 0;
    bool ranked = false;
};

struct Registry {
    plat::CRITICAL_SECTION lock{};
    std::vector<SpriteIndex*> indexes;
    Registry() { plat::InitializeCriticalSection(&lock); }
};
// Never destroyed: worlds may outlive static destruction.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}
struct RegistryGuard {
    RegistryGuard() { plat::EnterCriticalSection(&TheRegistry().lock); }
    ~RegistryGuard() { plat::LeaveCriticalSection(&TheRegistry().lock); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
};

bool gIndexAllowed = true;

// Bumped, under the registry's lock, whenever an index leaves it: a thread's last answer from Find
// holds while the count has not moved (every update of a frame asks for the same pool's index).
std::atomic<u32> gIndexesGone{0};
struct LastFound {
    const void* pool;
    SpriteIndex* index;
    u32 gone;
};
thread_local LastFound tLastFound{nullptr, nullptr, 0};

SpriteIndex* Find(const void* pool) {
    LastFound& last = tLastFound;
    if (last.pool == pool && last.index != nullptr && last.gone == gIndexesGone.load(std::memory_order_acquire))
        return last.index;
    RegistryGuard guard;
    for (SpriteIndex* index : TheRegistry().indexes)
        if (index->pool == pool) {
            last = {pool, index, gIndexesGone.load(std::memory_order_relaxed)};
            return index;
        }
    return nullptr;
}

void Forget(const void* pool) {
    SpriteIndex* gone = nullptr;
    {
        RegistryGuard guard;
        auto& all = TheRegistry().indexes;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i]->pool != pool) continue;
            gone = all[i];
            all[i] = all.back();
            all.pop_back();
            gIndexesGone.fetch_add(1, std::memory_order_release);
            break;
        }
    }
    delete gone;
}

u32 SlotOf(const void* pool, const Sprite* s) {
    // Every chunk starts a whole number of slots after the header: sprite chunks are cut one slot
    // at a time from free chunks that start so.
    const auto offset = reinterpret_cast<const u8*>(s) - static_cast<const u8*>(pool) - sizeof(SpritePool);
    return static_cast<u32>(static_cast<u64>(offset) / kSpriteBytes);
}
Sprite* SpriteAt(const void* pool, u32 slot) {
    return reinterpret_cast<Sprite*>(const_cast<u8*>(static_cast<const u8*>(pool)) + sizeof(SpritePool) +
                                     static_cast<u64>(slot) * kSpriteBytes);
}

Reach ReachOf(const Sprite* s) {
    const Span x = Join(SpanOf(s->shownLeft, s->shownRight), SpanOf(s->left, s->right));
    const Span y = Join(SpanOf(s->shownTop, s->shownBottom), SpanOf(s->top, s->bottom));
    return {x.lo, y.lo, x.hi, y.hi};
}
i32 Clamp32(i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }
Filed FiledOf(u32 slot, const Reach& r) { return {slot, Clamp32(r.x0), Clamp32(r.y0), Clamp32(r.x1), Clamp32(r.y1)}; }
CellBox BoxOf(const Reach& r) { return BoxOf(Span{r.x0, r.x1}, Span{r.y0, r.y1}); }

u32 HashOf(i32 cx, i32 cy) {
    const u32 h = (static_cast<u32>(cx) * 0x9E3779B1u) ^ (static_cast<u32>(cy) * 0x85EBCA77u);
    return h ^ (h >> 15);
}
std::vector<Filed>& BucketOf(SpriteIndex& index, i32 cx, i32 cy) { return index.buckets[HashOf(cx, cy) & index.mask]; }
LooseBucket& LooseBucketOf(SpriteIndex& index, i32 cx, i32 cy) {
    return index.loose[HashOf(cx, cy) & index.looseMask];
}
i32 LooseCell(i64 v) { return static_cast<i32>(v >> kLooseShift); }
// Small, and inside 32 bits (so that its filed reach tells its cell).
bool IsSmall(const Reach& r) {
    return r.x1 - r.x0 < kLooseMost && r.y1 - r.y0 < kLooseMost && r.x0 >= INT32_MIN && r.y0 >= INT32_MIN &&
           r.x1 <= INT32_MAX && r.y1 <= INT32_MAX;
}

template <class Each>
void ForCells(const CellBox& b, Each each) {
    for (i32 cy = b.y0;; ++cy) {
        for (i32 cx = b.x0;; ++cx) {
            each(cx, cy);
            if (cx == b.x1) break;
        }
        if (cy == b.y1) break;
    }
}

// May throw std::bad_alloc.
void EnsureSlots(SpriteIndex& index, size_t n) {
    if (n <= index.entries.size()) return;
    index.entries.resize(n);
    index.marks.resize(n, 0);
    index.rects.resize(n);
    index.answer.marks = index.marks.data();
}
void KeepRects(SpriteIndex& index, u32 slot, const Sprite* s) {
    index.rects[slot] = {ShownRect(s), AskedRect(s)};
}

void Unfile(SpriteIndex& index, u32 slot) {
    Entry& e = index.entries[slot];
    if (e.filed == 2) {
        auto it = std::find_if(index.large.begin(), index.large.end(), [slot](const Filed& f) { return f.slot == slot; });
        if (it != index.large.end()) {
            *it = index.large.back();
            index.large.pop_back();
        }
    } else if (e.filed == 3) {
        LooseBucket& bucket = LooseBucketOf(index, e.box.x0, e.box.y0);
        u32 moved = 0;
        const u32 to = bucket.Remove(slot, e.lane, &moved);
        if (to != bucket.count && moved < index.entries.size()) index.entries[moved].lane = to;
        --index.looseFiled;
    } else if (e.filed == 1) {
        ForCells(e.box, [&](i32 cx, i32 cy) {
            std::vector<Filed>& bucket = BucketOf(index, cx, cy);
            auto it = std::find_if(bucket.begin(), bucket.end(), [slot](const Filed& f) { return f.slot == slot; });
            if (it != bucket.end()) {
                *it = bucket.back();
                bucket.pop_back();
            }
        });
        index.cellsFiled -= static_cast<u64>(CellCount(e.box));
    }
    if (e.filed != 0) --index.filed;
    e.filed = 0;
}

void Rehash(SpriteIndex& index, u32 buckets);
void RehashLoose(SpriteIndex& index, u32 buckets);

// May throw std::bad_alloc; the caller then drops the index.
void File(SpriteIndex& index, u32 slot, const Reach& reach, const Sprite* s) {
    if (slot >= index.entries.size()) EnsureSlots(index, std::max<size_t>(slot + 1, index.entries.size() * 2));
    Entry& e = index.entries[slot];
    const CellBox box = BoxOf(reach);
    const Filed filed = FiledOf(slot, reach);
    e.reach = filed;
    KeepRects(index, slot, s);
    ++index.filed;
    if (IsSmall(reach)) {
        const i32 cx = LooseCell(reach.x0), cy = LooseCell(reach.y0);
        // Rehashed before the sprite is marked filed, which would file it twice.
        if (index.looseFiled + 1 > 2ull * index.loose.size()) RehashLoose(index, static_cast<u32>(index.loose.size() * 4));
        e.lane = LooseBucketOf(index, cx, cy).Push(filed);
        e.box = {cx, cy, cx, cy};
        e.filed = 3;
        ++index.looseFiled;
        index.looseExtent = std::max({index.looseExtent, reach.x1 - reach.x0, reach.y1 - reach.y0});
        return;
    }
    const i64 cells = CellCount(box);
    e.box = box;
    if (cells > kMostCells) {
        e.filed = 2;
        index.large.push_back(filed);
        return;
    }
    // Rehashed before the sprite is marked filed, which would file it twice.
    if (index.cellsFiled + static_cast<u64>(cells) > 2ull * index.buckets.size())
        Rehash(index, static_cast<u32>(index.buckets.size() * 4));
    e.filed = 1;
    index.cellsFiled += static_cast<u64>(cells);
    ForCells(box, [&](i32 cx, i32 cy) { BucketOf(index, cx, cy).push_back(filed); });
}

void Rehash(SpriteIndex& index, u32 buckets) {
    index.buckets.assign(buckets, {});
    index.mask = buckets - 1;
    for (u32 slot = 0; slot < index.entries.size(); ++slot) {
        const Entry& e = index.entries[slot];
        if (e.filed == 1) ForCells(e.box, [&](i32 cx, i32 cy) { BucketOf(index, cx, cy).push_back(e.reach); });
    }
}

void RehashLoose(SpriteIndex& index, u32 buckets) {
    index.loose.assign(buckets, {});
    index.looseMask = buckets - 1;
    index.looseExtent = 0;
    for (u32 slot = 0; slot < index.entries.size(); ++slot) {
        const Entry& e = index.entries[slot];
        if (e.filed != 3) continue;
        index.entries[slot].lane = LooseBucketOf(index, e.box.x0, e.box.y0).Push(e.reach);
        index.looseExtent = std::max({index.looseExtent, static_cast<i64>(e.reach.x1) - e.reach.x0,
                                      static_cast<i64>(e.reach.y1) - e.reach.y0});
    }
}

void Rank(SpriteIndex& index, const SpritePool* pool) {
    u32 rank = 0;
    for (const Sprite* s = pool->first; s != nullptr; s = s->next) {
        const u32 slot = SlotOf(pool, s);
        if (slot >= index.entries.size()) EnsureSlots(index, slot + 1);
        index.entries[slot].rank = ++rank;
    }
    index.topRank = rank;
    index.ranked = true;
}

// The pool's index, built from its list when it has none → null when it cannot be had.
SpriteIndex* Obtain(const SpritePool* pool) {
    if (SpriteIndex* index = Find(pool)) return index;
    auto* index = new (std::nothrow) SpriteIndex();
    if (index == nullptr) return nullptr;
    index->pool = pool;
    try {
        index->buckets.resize(256);
        index->mask = 255;
        index->loose.resize(256);
        index->looseMask = 255;
        for (const Sprite* s = pool->first; s != nullptr; s = s->next) File(*index, SlotOf(pool, s), ReachOf(s), s);
        Rank(*index, pool);
        RegistryGuard guard;
        TheRegistry().indexes.push_back(index);
    } catch (const std::bad_alloc&) {
        delete index;
        return nullptr;
    }
    return index;
}

}  // namespace

void UseOverlapIndex(bool on) {
    gIndexAllowed = on;
    RegistryGuard guard;
    for (SpriteIndex* index : TheRegistry().indexes) delete index;
    TheRegistry().indexes.clear();
    gIndexesGone.fetch_add(1, std::memory_order_release);
}

bool OverlapIndexInForce() {
    static const bool reference = pix::ReferenceRequested();
    return gIndexAllowed && !reference;
}

void ForgetSpriteIndex(const void* pool) { Forget(pool); }

void UnindexSprite(const SpriteWorld* world, const Sprite* sprite) {
    if (world->spritePool == nullptr) return;
    SpriteIndex* index = Find(world->spritePool);
    if (index == nullptr) return;
    const u32 slot = SlotOf(index->pool, sprite);
    if (slot < index->entries.size()) Unfile(*index, slot);
    if (index->filed == 0) Forget(index->pool);
}

void SpriteOrderChanged(const SpritePool* pool, const Sprite* appended) {
    SpriteIndex* index = Find(pool);
    if (index == nullptr || !index->ranked) return;
    const u32 slot = appended != nullptr ? SlotOf(pool, appended) : 0;
    if (appended != nullptr && slot < index->entries.size()) {
        index->entries[slot].rank = ++index->topRank;  // the new last sprite
        return;
    }
    index->ranked = false;
}

OverlapAnswer* IndexedOverlapCandidates(SpriteWorld* world, Sprite* sprite, const SpriteRect& area) {
    const SpritePool* pool = Pool(world);
    SpriteIndex* index = Obtain(pool);
    if (index == nullptr) return nullptr;
    std::vector<u32>& hits = index->hits;
    try {
        const u32 own = SlotOf(pool, sprite);
        const Span qx = SpanOf(area.left, area.right), qy = SpanOf(area.top, area.bottom);
        const CellBox query = BoxOf(qx, qy);
        const bool wide = CellCount(query) > static_cast<i64>(index->buckets.size());
        const Reach reach = ReachOf(sprite);
        const CellBox box = BoxOf(reach);
        const Filed ownFiled = FiledOf(own, reach);
        // A sprite that stays over the same cells is re-filed in place as the query passes its
        // entries (its cells lie within the query's).
        const bool inPlace = !wide && own < index->entries.size() && index->entries[own].filed == 1 &&
                             SameBox(index->entries[own].box, box) && Within(box, query);
        // A small sprite that stays in its cell has its one entry brought up to date there.
        const bool looseInPlace = own < index->entries.size() && index->entries[own].filed == 3 && IsSmall(reach) &&
                                  index->entries[own].box.x0 == LooseCell(reach.x0) &&
                                  index->entries[own].box.y0 == LooseCell(reach.y0);
        if (inPlace) {
            index->entries[own].reach = ownFiled;
            KeepRects(*index, own, sprite);
        } else if (looseInPlace) {
            index->entries[own].reach = ownFiled;
            KeepRects(*index, own, sprite);
            LooseBucket& bucket = LooseBucketOf(*index, index->entries[own].box.x0, index->entries[own].box.y0);
            if (const u32 i = bucket.Find(own, index->entries[own].lane); i != bucket.count) {
                bucket.Put(i, ownFiled);
                index->entries[own].lane = i;
            }
            index->looseExtent = std::max({index->looseExtent, reach.x1 - reach.x0, reach.y1 - reach.y0});
        } else {
            if (own < index->entries.size() && index->entries[own].filed != 0) Unfile(*index, own);
            File(*index, own, reach, sprite);
        }
        // The small sprites' cells that can hold one reaching the query (their reach's top-left
        // lies at most the widest reach before the query's).
        const CellBox looseQuery{LooseCell(qx.lo - index->looseExtent), LooseCell(qy.lo - index->looseExtent),
                                 LooseCell(qx.hi), LooseCell(qy.hi)};
        const bool everyEntry = wide || CellCount(looseQuery) > static_cast<i64>(index->loose.size());
        if (++index->stamp == 0) {
            for (Entry& e : index->entries) e.stamp = 0;
            index->stamp = 1;
        }
        const u32 stamp = index->stamp;
        index->entries[own].stamp = stamp;
        hits.clear();
        const i32 ax0 = Clamp32(qx.lo), ax1 = Clamp32(qx.hi), ay0 = Clamp32(qy.lo), ay1 = Clamp32(qy.hi);
        Entry* const entries = index->entries.data();
        const Rects* const rects = index->rects.data();
        const SpriteRect within = area;
        const u8* const base = static_cast<const u8*>(static_cast<const void*>(pool));
        // Two steps per run of entries: the reach test over all of them without a branch, keeping
        // the slots that pass (most do not), then the exact test of those.
        // kMany: the cells of sprites filed under several of them. A sprite is kept only in the
        // first of the query's cells it lies in (the cell of its reach's top-left, or the query's
        // edge), so that its record is read once; a reach clamped at the low edge cannot tell its
        // cells, and the stamps catch what passes twice (and what two cells sharing a bucket give).
        // kAll: entries met once each. The small sprites' cells (gatherLoose) hold each sprite
        // once, kept in the bucket of its own cell only (another cell may share the bucket).
        enum Run { kMany, kAll };
        size_t count = 0;  // slots kept in candidates
        auto gather = [&](Filed* f, Filed* end, i32 cx, i32 cy, Run run) {
            const size_t n = static_cast<size_t>(end - f);
            if (n == 0) return;
            if (index->candidates.size() < count + n) index->candidates.resize(std::max<size_t>(2 * (count + n), 64));
            u32* const kept = index->candidates.data();
            const i32 qx0 = query.x0, qy0 = query.y0;
            size_t c = count;
            for (; f != end; ++f) {
                const u32 slot = f->slot;
                const i32 x0 = f->x0, y0 = f->y0;
                bool pass = (x0 <= ax1) & (ax0 <= f->x1) & (y0 <= ay1) & (ay0 <= f->y1) & (slot != own);
                if (run == kMany)
                    pass &= ((x0 == INT32_MIN) | (cx == std::max(qx0, x0 >> kCellShift))) &
                            ((y0 == INT32_MIN) | (cy == std::max(qy0, y0 >> kCellShift)));
                kept[c] = slot;
                c += pass ? 1 : 0;
                if (run == kMany && slot == own) *f = ownFiled;
            }
            count = c;
        };
        // The small sprites' cell (cx, cy), four entries at a time.
        auto gatherLoose = [&](const LooseBucket& bucket, i32 cx, i32 cy) {
            const u32 n = bucket.count;
            if (n == 0) return;
            if (index->candidates.size() < count + n + 4)
                index->candidates.resize(std::max<size_t>(2 * (count + n + 4), 64));
            u32* const kept = index->candidates.data();
            size_t c = count;
            const Quad* q = bucket.quads.data();
#if defined(__x86_64__)
            const __m128i vax0 = _mm_set1_epi32(ax0), vax1 = _mm_set1_epi32(ax1), vay0 = _mm_set1_epi32(ay0),
                          vay1 = _mm_set1_epi32(ay1), vcx = _mm_set1_epi32(cx), vcy = _mm_set1_epi32(cy),
                          vown = _mm_set1_epi32(static_cast<i32>(own));
            for (u32 i = 0; i < n; i += 4, ++q) {
                const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(q->x0));
                const __m128i y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(q->y0));
                const __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i*>(q->x1));
                const __m128i y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(q->y1));
                const __m128i slots = _mm_load_si128(reinterpret_cast<const __m128i*>(q->slot));
                __m128i fail = _mm_or_si128(_mm_cmpgt_epi32(x0, vax1), _mm_cmpgt_epi32(vax0, x1));
                fail = _mm_or_si128(fail, _mm_or_si128(_mm_cmpgt_epi32(y0, vay1), _mm_cmpgt_epi32(vay0, y1)));
                fail = _mm_or_si128(fail, _mm_cmpeq_epi32(slots, vown));
                const __m128i home = _mm_and_si128(_mm_cmpeq_epi32(_mm_srai_epi32(x0, kLooseShift), vcx),
                                                   _mm_cmpeq_epi32(_mm_srai_epi32(y0, kLooseShift), vcy));
                u32 bits = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(fail, home))));
                if (n - i < 4) bits &= (1u << (n - i)) - 1;
                // Kept without a branch: which of the four pass is anyone's guess.
                kept[c] = q->slot[0];
                c += bits & 1;
                kept[c] = q->slot[1];
                c += (bits >> 1) & 1;
                kept[c] = q->slot[2];
                c += (bits >> 2) & 1;
                kept[c] = q->slot[3];
                c += bits >> 3;
            }
#else
            for (u32 i = 0; i < n; ++i) {
                const u32 k = i % 4;
                const u32 slot = q[i / 4].slot[k];
                const i32 x0 = q[i / 4].x0[k], y0 = q[i / 4].y0[k];
                const bool pass = (x0 <= ax1) & (ax0 <= q[i / 4].x1[k]) & (y0 <= ay1) & (ay0 <= q[i / 4].y1[k]) &
                                  (slot != own) & ((x0 >> kLooseShift) == cx) & ((y0 >> kLooseShift) == cy);
                kept[c] = slot;
                c += pass ? 1 : 0;
            }
#endif
            count = c;
        };
        auto finish = [&](bool stamped) {
            const u32* const kept = index->candidates.data();
            for (size_t i = 0; i < count; ++i) {
                const u32 slot = kept[i];
                if (stamped) {
                    Entry& e = entries[slot];
                    if (e.stamp == stamp) continue;
                    e.stamp = stamp;
                }
                // The record is read only when the shown rectangle as filed touches the area and
                // the asked-for one does not: the shown one is then either.
                const Rects& e = rects[slot];
                bool touches = RectsOverlap(e.asked, within);
                if (!touches && RectsOverlap(e.shown, within)) {
                    const auto* t = reinterpret_cast<const Sprite*>(base + sizeof(SpritePool) +
                                                                    static_cast<u64>(slot) * kSpriteBytes);
                    touches = RectsOverlap(ShownRect(t), within);
                }
                if (touches) hits.push_back(slot);
            }
            count = 0;
        };
        if (everyEntry) {
            // Wider than a table: every filed sprite once.
            for (u32 slot = 0; slot < index->entries.size(); ++slot)
                if (entries[slot].filed != 0) gather(&entries[slot].reach, &entries[slot].reach + 1, 0, 0, kAll);
            finish(false);
        } else {
            if (index->cellsFiled != 0 || !index->large.empty()) {
                if (index->cellsFiled != 0)
                    ForCells(query, [&](i32 cx, i32 cy) {
                        std::vector<Filed>& bucket = BucketOf(*index, cx, cy);
                        gather(bucket.data(), bucket.data() + bucket.size(), cx, cy, kMany);
                    });
                gather(index->large.data(), index->large.data() + index->large.size(), 0, 0, kAll);
                finish(true);
            }
            if (index->looseFiled != 0) {
                ForCells(looseQuery, [&](i32 cx, i32 cy) { gatherLoose(LooseBucketOf(*index, cx, cy), cx, cy); });
                finish(false);
            }
        }
        index->answer.fresh.reserve(hits.size());
        if (hits.size() > 1 && !index->ranked) Rank(*index, pool);
        // Every listed partner gets its slot's mark (they are all in the pool). The marks are
        // the index's own: an index dropped from here on takes them with it.
        OverlapAnswer& answer = index->answer;
        if (++answer.stamp == 0) {
            std::fill(index->marks.begin(), index->marks.end(), 0u);
            answer.stamp = 1;
        }
        answer.first = reinterpret_cast<const u8*>(pool) + sizeof(SpritePool);
        for (i32 i = 0; i < sprite->overlaps.count; ++i) {
            const u32 slot = SlotOf(pool, static_cast<const Sprite*>(sprite->overlaps.At(i)));
            if (slot >= index->marks.size()) EnsureSlots(*index, slot + 1);
            index->marks[slot] = answer.stamp;
        }
    } catch (const std::bad_alloc&) {
        Forget(pool);
        return nullptr;
    }
    // From here on nothing allocates, nor changes what callers see, until the index has answered.
    OverlapAnswer& answer = index->answer;
    u32* const marks = index->marks.data();
    std::vector<Sprite*>& fresh = answer.fresh;
    fresh.clear();
    for (u32 slot : hits) {
        if (marks[slot] == answer.stamp) {
            marks[slot] = 0;
            continue;
        }
        // A SpriteMark flag a caller left on an unlisted sprite counts as listed, as in the walk
        // (the update clears it on the partners it keeps).
        Sprite* t = SpriteAt(pool, slot);
        if (t->flags & SpriteMark)
            t->flags &= ~SpriteMark;
        else
            fresh.push_back(t);
    }
    // New pairs join the lists in the order of the sprite list, as a walk of it adds them.
    if (fresh.size() > 1) {
        std::sort(fresh.begin(), fresh.end(), [&](const Sprite* a, const Sprite* b) {
            return index->entries[SlotOf(pool, a)].rank < index->entries[SlotOf(pool, b)].rank;
        });
    }
    return &answer;
}

}  // namespace korvel::detail
