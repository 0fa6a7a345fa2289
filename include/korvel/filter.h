/// @file
/// Plug-in filter managers: image and sound formats come from plug-in modules (ordinary dynamic
/// libraries, ".ift" for images and ".sft" for sounds) in a folder the caller names. A manager
/// loads the plug-ins of one kind from a folder, keeps them sorted by priority and asks them to
/// create filter objects: by position, by identifier, or by letting each look at a stream.
///
/// Plug-in contract. A plug-in exports these functions by name, all with the standard calling
/// convention of the platform (stdcall on 32-bit Windows); a module that lacks one of the three
/// required ones is not a plug-in and is unloaded again:
///   GetPriority      () → u32                 optional: lower is consulted first; 8192 without it
///   CanReadFile      (cInputStream*) → int    optional: non-zero when it recognises the data at the
///                                              stream's position (it may read; the manager puts
///                                              the position back); never chosen by content without it
///   GetDependencies  () → const char**        optional: null-terminated list, passed on
///   GetFilterExts    () → const char**        optional: null-terminated list of file extensions
///   GetFilterID      () → u32                 required: the format's identifier
///   GetFilterName    () → const char*         required: the format's readable name
///   CreateFilter     (int context) → void*    required: a new filter object, or null; it is
///                                              destroyed through its own Delete
///
/// The classes have fixed table layouts shared with callers: slot 0 is an ordinary virtual
/// standing for the deleting destructor (bit 0 of flags frees the memory), never a C++ virtual
/// destructor. Release objects from the factories with Delete(). The destructors unload nothing:
/// call UnloadAll first, after destroying every filter object made by the plug-ins (their code
/// lives in the plug-in). Copies are member-wise and share one list; only one may be unloaded.
///
/// Positions run over [0, GetCount()); a position outside them (or a manager with nothing loaded)
/// gives 0, null, an empty string or an empty list, and RemoveAt does nothing.
#pragma once

#include "korvel/abi.h"

/// What a plug-in module puts before its entry functions, so that the manager finds them by their
/// plain names.
#if defined(_WIN32)
#define KORVEL_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace korvel {

class cInputStream;
class cSoundFilterManager;

/// A four-character code as a filter identifier (and a chunk name of the file formats plug-ins
/// read): the first character in the lowest byte.
constexpr u32 FourCharCode(const char (&c)[5]) {
    return static_cast<u32>(static_cast<u8>(c[0])) | static_cast<u32>(static_cast<u8>(c[1])) << 8 |
           static_cast<u32>(static_cast<u8>(c[2])) << 16 | static_cast<u32>(static_cast<u8>(c[3])) << 24;
}

/// The folder of the plug-in modules installed with the library (image and sound plug-ins alike),
/// to pass to the managers' Load; null when there is none. Found from where the library's code was
/// loaded, so it holds for an installed tree wherever it was moved, and for the build folder.
KORVEL_API const char* DefaultPluginFolder();

/// The plug-in entry points.
using FilterGetPriorityProc = u32(KORVEL_STDCALL*)();
using FilterCanReadFileProc = int(KORVEL_STDCALL*)(cInputStream* stream);
using FilterGetDependenciesProc = const char**(KORVEL_STDCALL*)();
using FilterGetFilterExtsProc = const char**(KORVEL_STDCALL*)();
using FilterGetFilterIDProc = u32(KORVEL_STDCALL*)();
using FilterGetFilterNameProc = const char*(KORVEL_STDCALL*)();
using FilterCreateFilterProc = void*(KORVEL_STDCALL*)(int context);

/// The priority of a plug-in without GetPriority.
inline constexpr u32 FILTER_DEFAULT_PRIORITY = 8192;

/// One loaded plug-in. A built-in entry (the library's own) has no module and no path.
struct FilterEntry {
    void* module;  ///< the module handle
    char* path;    ///< heap copy of the plug-in file's full path
    u32 priority;
    i32 context;  ///< given to Load, passed to CreateFilter
    FilterCreateFilterProc createFilter;
    FilterGetFilterNameProc getFilterName;
    FilterGetFilterIDProc getFilterID;
    FilterGetFilterExtsProc getFilterExts;      ///< or null
    FilterCanReadFileProc canReadFile;          ///< or null
    FilterGetDependenciesProc getDependencies;  ///< or null
};

/// The entries in ascending priority: a caller-owned pointer array (see PtrArrayGrow), whose
/// capacity grows in steps of 16. items[i] is a FilterEntry*.
struct FilterList {
    void** items;
    i32 count;
    i32 capacity;
};

class KORVEL_API cFilterManager {
public:
    cFilterManager() : list(nullptr) {}
    cFilterManager(const cFilterManager&) = default;
    cFilterManager& operator=(const cFilterManager&) = default;
    ~cFilterManager() = default;

    static cFilterManager* Create();  ///< null when memory is short

    /* 0 */ virtual cFilterManager* DeletingDestructor(u32 flags);
    /// Unloads what was loaded (through UnloadAll, so a derived class's bookkeeping runs), then
    /// loads every plug-in of the folder whose file name matches the pattern ("*.ift"), in the
    /// order the directory search gives them. Among equal priorities the plug-in found last comes
    /// first. A null folder, a folder that does not exist or holds no match, a null or empty
    /// pattern, or a search pattern (folder, '\', pattern) longer than 259 characters gives an
    /// empty list; modules that fail to load or lack an entry point are skipped silently, and so
    /// are those the list has no memory for. Only when the list itself cannot be allocated does
    /// the manager stay unloaded.
    /* 1 */ virtual void Load(const char* folder, const char* pattern, int context);
    /// Unloads every module, frees the list and leaves the manager unloaded.
    /* 2 */ virtual void UnloadAll();
    /* 3 */ virtual void Delete();
    /* 4 */ virtual int GetCount();
    /* 5 */ virtual const char* GetNameAt(int index);
    /// The plug-in's full path, "" for a built-in entry; never null.
    /* 6 */ virtual const char* GetPathAt(int index);
    /* 7 */ virtual u32 GetIDAt(int index);
    /// The first position (in priority order) whose plug-in reports the identifier, or -1.
    /* 8 */ virtual int FindByID(u32 id);
    /// The plug-in's list, or an empty one (its first element null) when it has none.
    /* 9 */ virtual const char** GetExtsAt(int index);
    /* 10 */ virtual const char** GetDependenciesAt(int index);
    /// The plug-in's CanReadFile answer (0 without one), the stream's position put back.
    /* 11 */ virtual int CanReadFileAt(int index, cInputStream* stream);
    /// The first filter (in priority order) made by a plug-in whose CanReadFile accepts the data
    /// at the stream's position; plug-ins that accept but make nothing are passed over. The
    /// stream is left at the position it had. Null when none.
    /* 12 */ virtual void* CreateForStream(cInputStream* stream);
    /// The first filter made by a plug-in reporting the identifier, or null.
    /* 13 */ virtual void* CreateByID(u32 id);
    /* 14 */ virtual void* CreateAt(int index);
    /// Unloads the plug-in and closes the gap in the list.
    /* 15 */ virtual void RemoveAt(int index);

    FilterList* list;  ///< null while nothing is loaded
};

class KORVEL_API cImageFilterManager : public cFilterManager {
public:
    cImageFilterManager() = default;
    cImageFilterManager(const cImageFilterManager&) = default;
    cImageFilterManager& operator=(const cImageFilterManager&) = default;
    ~cImageFilterManager() = default;

    static cImageFilterManager* Create();

    void UnloadAll() override;

    using cFilterManager::Load;
    /// The image plug-ins of the folder ("*.ift").
    void Load(const char* folder, int context);
    /// The still-image and animation queries of a filter made by the plug-in (destroyed again);
    /// 0 when it makes none.
    int HandlesImages(int index);
    int HandlesAnimations(int index);
};

/// Loading a sound filter manager also starts the library's shared sound device: it exists while
/// at least one sound filter manager is loaded.
class KORVEL_API cSoundFilterManager : public cFilterManager {
public:
    cSoundFilterManager() = default;
    cSoundFilterManager(const cSoundFilterManager&) = default;
    cSoundFilterManager& operator=(const cSoundFilterManager&) = default;
    /// Unloads nothing (call UnloadAll first), but the sound device lets go of the manager.
    ~cSoundFilterManager();

    static cSoundFilterManager* Create();

    /* 0 */ cFilterManager* DeletingDestructor(u32 flags) override;

    /// Stops the shared sound device when this was the last loaded sound filter manager. A manager
    /// with nothing loaded leaves the device alone.
    void UnloadAll() override;

    using cFilterManager::Load;
    /// The sound plug-ins of the folder ("*.sft"); starts the shared sound device.
    void Load(const char* folder, int context);
    /// Like CreateForStream, but each filter made must also open the stream (its Open, 0 for
    /// success); then its output format is set to the format it decodes to and it is returned.
    /// A filter that cannot open the stream is destroyed, the stream's position is put back and
    /// the next plug-in is asked. The stream is left where the returned filter's Open left it, or
    /// at its position when no plug-in opens it (null then).
    void* OpenStream(cInputStream* stream);
};

#if KORVEL_ABI32
static_assert(sizeof(FilterEntry) == 40, "filter entries are read by callers");
static_assert(sizeof(FilterList) == 12, "filter lists are read by callers");
static_assert(sizeof(cFilterManager) == 8 && sizeof(cImageFilterManager) == 8 && sizeof(cSoundFilterManager) == 8,
              "filter managers are shared with callers");
#endif

}  // namespace korvel
