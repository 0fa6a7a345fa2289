// The prototype surfaces: one per depth and storage kind, made when the first thread attaches.
#include <initializer_list>

#include "runtime/thread_hooks.h"
#include "surface/surface_directdraw.h"

namespace korvel {
namespace {

constexpr i32 kDepths[5] = {8, 15, 16, 24, 32};

struct Prototypes {
    cSurface memory[5];
    cSurface grey;
    cSurface dibSection[5];
    cSurface dibDC[5];
    cSurface directDraw;
    cSurface directDrawSystem;
};

// Never destroyed: its wrappers are emptied by DestroyPrototypes, and a static destructor must not
// run after the unload path has already done that.
Prototypes& Registry() {
    alignas(Prototypes) static unsigned char storage[sizeof(Prototypes)];
    static Prototypes* p = new (storage) Prototypes();
    return *p;
}

template <class T>
void Make(cSurface& wrapper, i32 bits) {
    T* impl = NewImpl<T>();
    if (impl == nullptr) return;  // the wrapper stays on the null surface
    impl->InitPrototype(bits);
    wrapper.Attach(impl);
}

i32 NormaliseBits(i32 bits) {
    if (bits <= 8) return 8;
    if (bits <= 15) return 15;
    if (bits == 16) return 16;
    if (bits <= 24) return 24;
    return 32;
}

}  // namespace

namespace detail {

void CreatePrototypes() {
    Prototypes& p = Registry();
    for (int i = 0; i < 5; ++i) Make<cMemSurface>(p.memory[i], kDepths[i]);
    Make<cGreySurface>(p.grey, 8);
    for (int i = 0; i < 5; ++i) Make<cDibSectionSurface>(p.dibSection[i], kDepths[i]);
    for (int i = 0; i < 5; ++i) Make<cDibDCSurface>(p.dibDC[i], kDepths[i]);
    Make<cDDSurface>(p.directDraw, 8);
    Make<cDDSystemSurface>(p.directDrawSystem, 8);
}

void DestroyPrototypes() {
    Prototypes& p = Registry();
    for (cSurface& s : p.memory) s.Delete();
    p.grey.Delete();
    for (cSurface& s : p.dibSection) s.Delete();
    for (cSurface& s : p.dibDC) s.Delete();
    p.directDrawSystem.Delete();
    p.directDraw.Delete();
}

cSurface* ScratchPrototype(i32 bits) { return &Registry().dibDC[DepthIndexOfBits(NormaliseBits(bits))]; }

cSurface* GreyPrototype() { return &Registry().grey; }

cSurface* DirectDrawPrototype(bool systemMemory) {
    return systemMemory ? &Registry().directDrawSystem : &Registry().directDraw;
}

void SetDirectDrawPrototypeDepth(i32 bits) {
    for (cSurface* wrapper : {&Registry().directDraw, &Registry().directDrawSystem}) {
        cSurfaceImpl* impl = wrapper->GetImpl();
        if (!wrapper->IsValid() || impl->desc.bits == bits) continue;
        // The palette belongs to 8-bit surfaces only; one made deeper gives it up.
        if (bits != 8 && impl->desc.palette != nullptr) {
            ReleasePalette(impl->desc.palette);
            impl->desc.palette = nullptr;
        }
        impl->SetDepth(bits);
        if (bits == 8 && impl->desc.palette == nullptr) impl->desc.palette = FindOrCreatePalette(DefaultPalette());
    }
}

}  // namespace detail

int GetSurfacePrototype(cSurface** out, i32 bits, i32 type, i32 driver) {
    if (out == nullptr) return 0;
    Prototypes& p = Registry();
    // The answer compares with the depth asked for: 12 bits gets the 15-bit prototype and 0.
    i32 wanted = bits;
    bits = NormaliseBits(bits);
    *out = nullptr;
    const int index = DepthIndexOfBits(bits);
    cSurface* chosen = nullptr;
    if (type == 0) {
        chosen = &p.memory[index];
    } else if (type >= 1 && type <= 3) {
        if (driver == 0) {
            chosen = type == 2 ? &p.dibDC[index] : &p.dibSection[index];
        } else if (driver == 2 && detail::IsDirectDrawUsable()) {
            chosen = type == 3 ? &p.directDrawSystem : &p.directDraw;
            const i32 ddBits = chosen->GetDepth();
            if (ddBits == 0) chosen = &p.dibDC[index];
            else wanted = ddBits;  // the display's depth, whatever was asked
        } else {
            chosen = &p.dibDC[index];
        }
    } else {
        return 0;
    }
    *out = chosen;
    return chosen->GetDepth() == wanted ? 1 : 0;
}

}  // namespace korvel
