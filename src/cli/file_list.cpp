#include "cli/file_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "image/input_file.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 on Windows and raw bytes elsewhere, as on the command line.
fs::path path_of(const std::string& bytes) {
#ifdef _WIN32
    return fs::path(std::u8string(bytes.begin(), bytes.end()));
#else
    return fs::path(bytes);
#endif
}

std::string bytes_of(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

std::string joined(const std::string& folder, const std::string& name) {
    const bool ends_in_separator = !folder.empty() && (folder.back() == '/'
#ifdef _WIN32
                                                       || folder.back() == '\\'
#endif
                                                      );
    return ends_in_separator ? folder + name : folder + "/" + name;
}

// Whether a link's target is missing: the one status failure that passes
// an entry over rather than reports it.
bool missing_target(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

class FolderWalk {
public:
    FolderWalk(bool follow_links, std::vector<RunFile>& found) : follow_links_(follow_links), found_(found) {}

    // `origin`: the folder's own, which it keeps if it fails in its place.
    void walk(const std::string& folder, PathOrigin origin) {
        std::error_code error;
        const std::optional<FolderIdentity> identity = folder_identity(folder.c_str());
        if (!identity) {
            found_.push_back({folder, origin});
            return;
        }
        // Without links, only a folder reached again while it is being walked
        // (a loop through a mount) is passed over. Followed links can reach
        // one folder by many paths: links two by two down a chain of n
        // folders make 2^n paths to the last. So each folder is entered once
        // in the whole run.
        if (!walking_.insert(*identity).second) return;

        struct Entry {
            std::string name;
            bool folder;
        };
        std::vector<Entry> entries;
        fs::directory_iterator it(path_of(folder), error);
        if (error) {
            leave(*identity);
            found_.push_back({folder, origin});
            return;
        }
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            std::error_code link_error;
            const bool link = it->is_symlink(link_error);
            if (link && !follow_links_) continue;
            std::error_code entry_error;
            const fs::file_status status = it->status(entry_error);  // follows links
            if (entry_error) {
                if (link && missing_target(entry_error)) continue;  // a dangling link
                // Listed but not looked at (a folder that can be read but not
                // searched, say): whatever it is, it fails as a file that
                // cannot be opened, rather than vanish from the run.
                entries.push_back({bytes_of(it->path().filename()), false});
            } else if (fs::is_regular_file(status)) {
                entries.push_back({bytes_of(it->path().filename()), false});
            } else if (fs::is_directory(status)) {
                entries.push_back({bytes_of(it->path().filename()), true});
            }
        }
        if (error) {
            // What could be listed is reported; the folder's failure after it.
            entries.push_back({std::string(), true});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& entry : entries) {
            if (entry.name.empty()) {
                found_.push_back({folder, origin});
            } else if (entry.folder) {
                walk(joined(folder, entry.name), PathOrigin::Found);
            } else {
                found_.push_back({joined(folder, entry.name), PathOrigin::Found});
            }
        }
        leave(*identity);
    }

private:
    void leave(const FolderIdentity& identity) {
        if (!follow_links_) walking_.erase(identity);
    }

    bool follow_links_;
    std::vector<RunFile>& found_;
    // The folders being walked; with follow_links_, every folder entered.
    std::set<FolderIdentity> walking_;
};

}  // namespace

std::optional<std::vector<std::string>> read_path_list(std::FILE* list, char separator) {
    std::vector<std::string> paths;
    std::string current;
    char buffer[64 * 1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, list)) > 0;) {
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] != separator) {
                current.push_back(buffer[i]);
            } else if (!current.empty()) {
                paths.push_back(std::move(current));
                current.clear();
            }
        }
    }
    if (std::ferror(list)) return std::nullopt;
    if (!current.empty()) paths.push_back(std::move(current));
    return paths;
}

std::vector<RunFile> expand_folders(const std::vector<RunFile>& files, bool follow_links) {
    std::vector<RunFile> found;
    FolderWalk walk(follow_links, found);
    for (const RunFile& file : files) {
        std::error_code error;
        if (!file.path.empty() && fs::is_directory(path_of(file.path), error)) {
            walk.walk(file.path, file.origin);
        } else {
            found.push_back(file);
        }
    }
    return found;
}

}  // namespace quillon
