#pragma once
// One local file or folder picked for upload. Collections of them are keyed by `path`.
#include "core/fs/walkentry.h"

namespace nuvexa {

// The fields are those a folder walk gives every entry.
struct FileUpload : WalkEntry {
    using WalkEntry::WalkEntry;
    FileUpload() = default;
    FileUpload(const WalkEntry &entry) : WalkEntry(entry) {}
};

}  // namespace nuvexa
