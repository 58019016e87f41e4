// The files a run reports: the names on the command line, those read from a
// list, and with --recursive the regular files under the folders among them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "image/image_buffer.h"

namespace quillon {

// One file of the run, and where its path came from: named on the command
// line, or found in a list or a folder (where only a regular file is read).
struct RunFile {
    std::string path;
    PathOrigin origin = PathOrigin::Named;
};

// The paths in `list`, separated by `separator` ('\n' or '\0'); empty ones
// are skipped. Bytes are kept as they are (no '\r' is removed, no blank
// trimmed). Nothing when reading fails.
std::optional<std::vector<std::string>> read_path_list(std::FILE* list, char separator);

// `paths` with each folder among them replaced by the regular files under
// it, at any depth, sorted by the bytes of their names within each folder
// (so a folder's files and subfolders interleave by name). A path named
// directly is followed if it is a symbolic link; links met inside a folder
// are skipped unless `follow_links`. A folder already being walked is never
// entered again, so a loop ends; with `follow_links`, no folder is entered
// twice in the whole call, whatever number of paths lead to it. A folder that
// cannot be read, and an entry whose status cannot be read (other than a
// link whose target is missing, which is skipped), stay in the list as
// themselves, to fail as files that cannot be opened. The files found in a
// folder are Found, whatever the folder's origin.
std::vector<RunFile> expand_folders(const std::vector<RunFile>& files, bool follow_links);

}  // namespace quillon
