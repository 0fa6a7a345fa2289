// Resources of modules, registered by the program (there are no resource sections to read).
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/plat_resources.h"

namespace plat {
namespace {

struct Resource {
    HMODULE module;
    unsigned type;
    unsigned id;
    std::vector<unsigned char> bytes;
};

std::mutex g_lock;
// Entries are never removed while the program runs (ClearResources only empties their bytes),
// so a handle stays a valid pointer into the list for the life of the process.
std::vector<Resource*>& Table() {
    static auto* table = new std::vector<Resource*>();  // never destroyed: handles outlive statics
    return *table;
}

bool IsIntResource(const char* p) { return reinterpret_cast<uintptr_t>(p) < 0x10000; }

}  // namespace

namespace headless {

void AddResource(HMODULE module, unsigned type, unsigned id, const void* data, DWORD size) {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto* bytes = static_cast<const unsigned char*>(data);
    // An entry ClearResources emptied is taken again (a program that registers resources over and
    // over, a fuzzer, does not grow the list); its bytes get a block of exactly their size.
    for (Resource* r : Table()) {
        if (r->id == 0 && r->type == 0) {
            *r = Resource{module, type, id, std::vector<unsigned char>(bytes, bytes + size)};
            return;
        }
    }
    Table().push_back(new Resource{module, type, id, std::vector<unsigned char>(bytes, bytes + size)});
}

void ClearResources() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (Resource* r : Table()) {
        r->bytes.clear();
        r->id = 0;
        r->type = 0;
    }
}

}  // namespace headless

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    // Only numeric names and types exist here.
    if (!IsIntResource(name) || !IsIntResource(type)) return nullptr;
    const unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(name));
    const unsigned t = static_cast<unsigned>(reinterpret_cast<uintptr_t>(type));
    std::lock_guard<std::mutex> guard(g_lock);
    for (Resource* r : Table())
        if (r->module == module && r->type == t && r->id == id && id != 0) return reinterpret_cast<HRSRC>(r);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

void* LockResource(HGLOBAL data) {
    if (data == nullptr) return nullptr;
    Resource* r = static_cast<Resource*>(data);
    return r->bytes.empty() ? nullptr : r->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource != nullptr ? static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->bytes.size()) : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }  // as on 32-bit Windows: nothing to free

}  // namespace plat
