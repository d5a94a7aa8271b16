#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vireon::app::project {

// Whether two files hold the same bytes (sizes first, then the contents);
// false when either cannot be read.
bool same_file_content(const std::string& a, const std::string& b);

// Where a sound brought into the samples folder went.
struct ImportedSample {
    std::string name;     // the file name in the folder
    bool copied = false;  // false: a file with the same bytes was there already
    bool renamed = false; // the first wished-for name held a different sound
};

// Brings the file `source` into `folder` under the first of `names` that is
// free or already holds the same bytes; when every one holds another sound,
// under "<stem> (N).<ext>" of the first name (N = 2..999). Copies go through a
// temporary file, so no truncated sound ever has its final name. None, with
// the reason in `error`, when the copy fails or no name is free.
std::optional<ImportedSample> import_sample(const std::string& source, const std::string& folder,
                                            const std::vector<std::string>& names,
                                            std::string* error);

} // namespace vireon::app::project
