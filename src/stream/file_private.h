// Helpers of the file layer for the library's own code, beyond the exported file functions.
#pragma once

#include "korvel/stream.h"

namespace korvel::detail {

// FileWrite that also tells how many bytes reached the file, failed or short writes included.
u32 FileWriteCount(FileHandle file, const void* data, u32 size, u32* written);

// Reads up to size bytes at position of the file: the seek and the read are one step for every
// other thread using the same handle through these functions. → bytes read, -1 on failure.
i32 FileReadAt(FileHandle file, i32 position, void* buffer, u32 size);

// Deletes a file by name; false when it cannot be deleted.
bool RemoveFile(const char* name);

// Creates a new, empty file beside the named one (in its folder, under a name no file has yet):
// where a save writes before its file takes the name's place. *made gets the heap copy of the new
// file's name, for the caller to free; InvalidFile (and *made null) when none could be made.
FileHandle CreateFileBeside(const char* name, char** made);

// Puts the file `from` in the place of `to`, replacing a file of that name; false, with both left
// as they were, when that cannot be done.
bool ReplaceFileWith(const char* from, const char* to);

// Heap copy of a name (the streams keep the names they opened), or null when there is none or no
// memory for it.
char* CopyName(const char* name);

}  // namespace korvel::detail
