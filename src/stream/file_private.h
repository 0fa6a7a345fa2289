// Helpers of the file layer for the library's own code, beyond the exported file functions.
#pragma once

#include "korvel/stream.h"

namespace korvel::detail {

// FileWrite that also tells how many bytes reached the file, failed or short writes included.
u32 FileWriteCount(FileHandle file, const void* data, u32 size, u32* written);

// Deletes a file by name; false when it cannot be deleted.
bool RemoveFile(const char* name);

// Heap copy of a name (the streams keep the names they opened), or null when there is none or no
// memory for it.
char* CopyName(const char* name);

}  // namespace korvel::detail
