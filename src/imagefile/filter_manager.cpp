// The filter managers: plug-ins found in a folder and loaded, kept in ascending priority, and
// asked for filter objects by position, by identifier or by the data of a stream.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imagefile/filter_list.h"
#include "imagefile/filter_objects.h"
#include "korvel/filter.h"
#include "korvel/handle_list.h"
#include "korvel/imagefile.h"
#include "korvel/memory.h"
#include "korvel/stream.h"
#include "platform/plat_files.h"
#include "platform/plat_modules.h"
#include "runtime/export_vtable.h"
#include "sound/sound_device.h"
#include "sound/sound_internal.h"

KORVEL_EXPORT_VTABLE(kv_vt_cFilterManager, "N6korvel14cFilterManagerE");
KORVEL_EXPORT_VTABLE(kv_vt_cImageFilterManager, "N6korvel19cImageFilterManagerE");
KORVEL_EXPORT_VTABLE(kv_vt_cSoundFilterManager, "N6korvel19cSoundFilterManagerE");

namespace korvel {
namespace detail {

FilterEntry* FilterEntryAt(const cFilterManager& manager, int index) {
    const FilterList* list = manager.list;
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    return static_cast<FilterEntry*>(list->items[index]);
}

bool InsertFilterEntry(FilterList& list, i32 position, const FilterEntry& entry) {
    if (position < 0 || position > list.count) return false;
    void* block = nullptr;
    if (!AllocRetry(sizeof(FilterEntry), &block)) return false;
    if (!PtrArrayGrow(&list.items, &list.count, &list.capacity, list.count + 1)) {
        std::free(block);
        return false;
    }
    std::memcpy(block, &entry, sizeof entry);
    std::memmove(list.items + position + 1, list.items + position,
                 static_cast<size_t>(list.count - position) * sizeof(void*));
    list.items[position] = block;
    ++list.count;
    return true;
}

}  // namespace detail

namespace {

using detail::FilterEntryAt;

// Windows' MAX_PATH: the search pattern, its terminator included, must fit.
constexpr size_t kSearchPatternSize = 260;

// What GetExtsAt and GetDependenciesAt give for a plug-in without the list.
const char* kEmptyList[1] = {nullptr};

template <class F>
F Export(plat::HMODULE module, const char* name) {
    return reinterpret_cast<F>(plat::GetProcAddress(module, name));
}

// A backslash goes between a folder and a name unless the folder is empty or already ends
// with one.
size_t SeparatorAfter(const char* folder, size_t length) { return length != 0 && folder[length - 1] != '\\' ? 1 : 0; }

// folder, the separator, leaf and the terminator into out, which holds size characters. False
// when they do not fit.
bool Join(char* out, size_t size, const char* folder, const char* leaf) {
    const size_t f = std::strlen(folder);
    const size_t sep = SeparatorAfter(folder, f);
    const size_t l = std::strlen(leaf);
    if (f + sep + l >= size) return false;
    std::memcpy(out, folder, f);
    if (sep != 0) out[f] = '\\';
    std::memcpy(out + f + sep, leaf, l + 1);
    return true;
}

// The same joined path in a heap block, or null when memory is short.
char* JoinAlloc(const char* folder, const char* leaf) {
    const size_t f = std::strlen(folder);
    const size_t size = f + SeparatorAfter(folder, f) + std::strlen(leaf) + 1;
    void* block = nullptr;
    if (!AllocRetry(size, &block)) return nullptr;
    Join(static_cast<char*>(block), size, folder, leaf);
    return static_cast<char*>(block);
}

// Unloads the entry's module and frees its path; the entry block itself stays.
void ReleaseEntry(FilterEntry& entry) {
    if (entry.module != nullptr) plat::FreeLibrary(static_cast<plat::HMODULE>(entry.module));
    std::free(entry.path);
    entry.module = nullptr;
    entry.path = nullptr;
}

// Where an entry of this priority goes: before the first entry of the same or a greater
// priority, so the plug-in found last stands first among equals.
i32 PositionFor(const FilterList& list, u32 priority) {
    i32 i = 0;
    while (i < list.count && static_cast<const FilterEntry*>(list.items[i])->priority < priority) ++i;
    return i;
}

void LoadPlugin(FilterList& list, const char* folder, const char* leaf, int context) {
    FilterEntry entry{};
    entry.path = JoinAlloc(folder, leaf);
    if (entry.path == nullptr) return;
    const plat::HMODULE module = plat::LoadLibraryA(entry.path);
    if (module == nullptr) {
        ReleaseEntry(entry);
        return;
    }
    entry.module = module;
    entry.context = context;
    entry.createFilter = Export<FilterCreateFilterProc>(module, "CreateFilter");
    entry.getFilterName = Export<FilterGetFilterNameProc>(module, "GetFilterName");
    entry.getFilterID = Export<FilterGetFilterIDProc>(module, "GetFilterID");
    entry.getFilterExts = Export<FilterGetFilterExtsProc>(module, "GetFilterExts");
    entry.canReadFile = Export<FilterCanReadFileProc>(module, "CanReadFile");
    entry.getDependencies = Export<FilterGetDependenciesProc>(module, "GetDependencies");
    if (entry.createFilter == nullptr || entry.getFilterName == nullptr || entry.getFilterID == nullptr) {
        ReleaseEntry(entry);
        return;
    }
    const auto getPriority = Export<FilterGetPriorityProc>(module, "GetPriority");
    entry.priority = getPriority != nullptr ? getPriority() : FILTER_DEFAULT_PRIORITY;
    if (!detail::InsertFilterEntry(list, PositionFor(list, entry.priority), entry)) ReleaseEntry(entry);
}

// The entry's CanReadFile answer, the stream put back where it was.
int AskCanRead(const FilterEntry& entry, cInputStream* stream) {
    const i32 position = stream->GetPosition();
    const int answer = entry.canReadFile(stream);
    if (stream->GetPosition() != position) stream->Seek(position, STREAM_SEEK_SET);
    return answer;
}

// Decides whether a filter made for a stream is the one to hand out; one it refuses it has
// destroyed.
using KeepFilter = bool (*)(void* filter, cInputStream* stream);

// The walk of CreateForStream and OpenStream, in priority order over the plug-ins that accept the
// stream's data. After a refused filter the stream goes back to where it was, so that the next
// plug-in looks at the same bytes.
void* FirstForStream(const cFilterManager& manager, cInputStream* stream, KeepFilter keep) {
    if (manager.list == nullptr || stream == nullptr) return nullptr;
    const i32 start = stream->GetPosition();
    for (i32 i = 0; i < manager.list->count; ++i) {
        const FilterEntry& entry = *FilterEntryAt(manager, i);
        if (entry.canReadFile == nullptr || entry.createFilter == nullptr || !AskCanRead(entry, stream)) continue;
        void* filter = entry.createFilter(entry.context);
        if (filter == nullptr) continue;
        if (keep == nullptr || keep(filter, stream)) return filter;
        if (stream->GetPosition() != start) stream->Seek(start, STREAM_SEEK_SET);
    }
    return nullptr;
}

bool OpenSoundFilter(void* object, cInputStream* stream) {
    auto* filter = static_cast<detail::SoundFilterSlots*>(object);
    if (filter->Open(stream) != 0) {
        filter->Delete();
        return false;
    }
    // The sound takes the filter's output format: until told otherwise, what it decodes to. The
    // base's own body, whatever a plug-in keeps in that slot.
    detail::SetFilterOutputFormat(*filter, &filter->nativeFormat);
    return true;
}

// One query of a filter made by the plug-in at the position, the filter destroyed again; 0 when
// the plug-in makes none.
int AskImageFilter(cFilterManager& manager, int index, int (cImageFilter::*query)()) {
    auto* filter = static_cast<cImageFilter*>(manager.CreateAt(index));
    if (filter == nullptr) return 0;
    const int answer = (filter->*query)();
    filter->Delete();
    return answer;
}

template <class T>
T* CreateObject() {
    void* block = nullptr;
    if (!AllocRetry(sizeof(T), &block)) return nullptr;
    return new (block) T();
}

}  // namespace

// --- cFilterManager ---

cFilterManager* cFilterManager::Create() { return CreateObject<cFilterManager>(); }

cFilterManager* cFilterManager::DeletingDestructor(u32 flags) {
    this->~cFilterManager();
    if (flags & 1u) std::free(this);
    return this;
}

void cFilterManager::Load(const char* folder, const char* pattern, int context) {
    if (list != nullptr) UnloadAll();
    void* block = nullptr;
    if (!AllocZeroRetry(sizeof(FilterList), &block)) return;
    list = static_cast<FilterList*>(block);
    if (folder == nullptr || pattern == nullptr || pattern[0] == '\0') return;
    char search[kSearchPatternSize];
    if (!Join(search, sizeof search, folder, pattern)) return;
    plat::WIN32_FIND_DATAA found;
    const plat::HANDLE handle = plat::FindFirstFileA(search, &found);
    if (handle == plat::InvalidHandleValue()) return;
    do {
        found.cFileName[sizeof found.cFileName - 1] = '\0';
        LoadPlugin(*list, folder, found.cFileName, context);
    } while (plat::FindNextFileA(handle, &found));
    plat::FindClose(handle);
}

void cFilterManager::UnloadAll() {
    if (list == nullptr) return;
    for (i32 i = 0; i < list->count; ++i) {
        auto* entry = static_cast<FilterEntry*>(list->items[i]);
        ReleaseEntry(*entry);
        std::free(entry);
    }
    std::free(list->items);
    std::free(list);
    list = nullptr;
}

void cFilterManager::Delete() { DeletingDestructor(1); }

int cFilterManager::GetCount() { return list != nullptr ? list->count : 0; }

const char* cFilterManager::GetNameAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->getFilterName != nullptr ? entry->getFilterName() : nullptr;
}

const char* cFilterManager::GetPathAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->path != nullptr ? entry->path : "";
}

u32 cFilterManager::GetIDAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->getFilterID != nullptr ? entry->getFilterID() : 0;
}

int cFilterManager::FindByID(u32 id) {
    for (int i = 0; i < GetCount(); ++i) {
        const FilterEntry& entry = *FilterEntryAt(*this, i);
        if (entry.getFilterID != nullptr && entry.getFilterID() == id) return i;
    }
    return -1;
}

const char** cFilterManager::GetExtsAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->getFilterExts != nullptr ? entry->getFilterExts() : kEmptyList;
}

const char** cFilterManager::GetDependenciesAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->getDependencies != nullptr ? entry->getDependencies() : kEmptyList;
}

int cFilterManager::CanReadFileAt(int index, cInputStream* stream) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    if (entry == nullptr || entry->canReadFile == nullptr || stream == nullptr) return 0;
    return AskCanRead(*entry, stream);
}

void* cFilterManager::CreateForStream(cInputStream* stream) { return FirstForStream(*this, stream, nullptr); }

void* cFilterManager::CreateByID(u32 id) {
    for (int i = 0; i < GetCount(); ++i) {
        const FilterEntry& entry = *FilterEntryAt(*this, i);
        if (entry.getFilterID == nullptr || entry.createFilter == nullptr || entry.getFilterID() != id) continue;
        if (void* filter = entry.createFilter(entry.context)) return filter;
    }
    return nullptr;
}

void* cFilterManager::CreateAt(int index) {
    const FilterEntry* entry = FilterEntryAt(*this, index);
    return entry != nullptr && entry->createFilter != nullptr ? entry->createFilter(entry->context) : nullptr;
}

void cFilterManager::RemoveAt(int index) {
    FilterEntry* entry = FilterEntryAt(*this, index);
    if (entry == nullptr) return;
    ReleaseEntry(*entry);
    std::free(entry);
    PtrArrayRemoveAt(&list->items, &list->count, &list->capacity, index);
}

// --- cImageFilterManager ---

cImageFilterManager* cImageFilterManager::Create() { return CreateObject<cImageFilterManager>(); }

void cImageFilterManager::UnloadAll() { cFilterManager::UnloadAll(); }

void cImageFilterManager::Load(const char* folder, int context) { cFilterManager::Load(folder, "*.ift", context); }

int cImageFilterManager::HandlesImages(int index) { return AskImageFilter(*this, index, &cImageFilter::HandlesImages); }

int cImageFilterManager::HandlesAnimations(int index) {
    return AskImageFilter(*this, index, &cImageFilter::HandlesAnimations);
}

// --- cSoundFilterManager ---

cSoundFilterManager* cSoundFilterManager::Create() { return CreateObject<cSoundFilterManager>(); }

// Only a loaded manager stops the device: it started it once, and an UnloadAll without a list
// (a second one, or one before any Load) must not take the device from the managers still loaded.
void cSoundFilterManager::UnloadAll() {
    if (list != nullptr) detail::StopSoundDevice(this);
    cFilterManager::UnloadAll();
}

// Destroying a manager unloads nothing, but the sound device must not reach it any more.
cSoundFilterManager::~cSoundFilterManager() { detail::ForgetSoundFilterManager(this); }

cFilterManager* cSoundFilterManager::DeletingDestructor(u32 flags) {
    this->~cSoundFilterManager();
    if (flags & 1u) std::free(this);
    return this;
}

// Loading again first unloads through UnloadAll above, so each loaded manager counts once.
void cSoundFilterManager::Load(const char* folder, int context) {
    cFilterManager::Load(folder, "*.sft", context);
    if (list != nullptr) detail::StartSoundDevice(this);
}

void* cSoundFilterManager::OpenStream(cInputStream* stream) { return FirstForStream(*this, stream, &OpenSoundFilter); }

}  // namespace korvel
