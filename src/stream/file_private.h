// Helpers of the file layer for the library's own code, beyond the exported file functions.
#pragma once

#include "korvel/stream.h"

namespace korvel::detail {

// Reads up to size bytes at position of the file: the seek and the read are one step for every
// other thread using the same handle through these functions. → bytes read, -1 on failure.
i32 FileReadAt(FileHandle file, i32 position, void* buffer, u32 size);

// Deletes a file by name; false when it cannot be deleted.
bool RemoveFile(const char* name);

// Heap copy of a name (the streams keep the names they opened), or null when there is none or no
// memory for it.
char* CopyName(const char* name);

}  // namespace korvel::detail
