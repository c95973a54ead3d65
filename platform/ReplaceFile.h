// Replacing a file's whole content safely: the bytes go to a temporary file
// in the same folder, which is then renamed over the old one, so a crash
// never leaves half a file.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Writes bytes as the file's new content.  An existing file keeps its
// permission bits; a new one gets 0666 less the umask.  False (errno set)
// when anything failed; the old file is then unchanged.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace platform
