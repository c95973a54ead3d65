// Folders and file operations the library needs from the system: the host
// program's folder, the common data folder, case-insensitive look-up, and the
// safe forms of rename, replace, copy and open that keep files whole.  Every
// file call goes through platform::Files() (FileSystem.h), so a test can make
// any of them fail.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Folder of the running program (from /proc/self/exe) with a trailing "/";
// empty when the system does not tell.
std::string ExeFolder();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share (the home from the password database when $HOME is
// unset).  No trailing "/"; empty when no home is known.
std::string DataHomeFolder();

// The library's common data folder with a trailing "/": $ZELVO4_COMMON_DATA
// when set and not empty, else DataHomeFolder() + "/Vesk/Zelvo4/".  With
// create, the folder and its missing parents are made with mode 0700; a
// failure to create is not reported (the folder name is returned anyway).
// Empty only when no home is known and the variable is unset.
std::string CommonDataFolder(bool create);

// The path against the current folder, without resolving links or dots (an
// absolute path as it is).  Empty when path is empty or the current folder
// cannot be read.
std::string AbsolutePath(const std::string& path);

// Makes the folder and every missing parent with the given mode.  True when
// the path is a folder afterwards.
bool CreateFolderTree(const std::string& path, mode_t mode = 0700);

// Looks for a file named name in folder: the exact name first, else the first
// entry (in byte order of the names) equal to it when ASCII letters are
// compared without case.  Returns the path of the entry found (folder + "/" +
// its name as on disk, the folder as given), or empty.
std::string FindFileInFolder(std::string_view folder, std::string_view name);
// The same for a full path: its folder is searched for its last part.  Gives
// the path found, or the path unchanged when no entry matches (so a new file
// gets the name asked for).
std::string ResolveFileName(std::string_view path);

// Renames from to to, but never replaces an existing to: false with errno
// EEXIST then.  Uses renameat2(RENAME_NOREPLACE), and link + unlink where the
// file system lacks it.  False with errno set on any failure.
bool RenameNoReplace(const std::string& from, const std::string& to);
// The link + unlink form on its own (what RenameNoReplace falls back on).
bool RenameNoReplaceByLink(const std::string& from, const std::string& to);

// Writes bytes to path so that the old file, if any, is replaced whole or not
// at all: a temporary file in the same folder is written, synced and renamed
// over path.  A new file gets mode 0666 less the umask, a replaced one keeps
// its mode.  Only a regular file is replaced: a symbolic link at path fails
// with ELOOP, a folder with EISDIR, anything else (a FIFO, a device) with
// EINVAL, and each is left as it is.  False with errno set when anything
// fails; path is then untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Copies the regular file from (never through a link) to the new name to,
// which it never replaces: EEXIST when to exists.  The copy is written to a
// temporary file, synced and then given its name, so to is either whole or
// absent; it keeps from's permission bits.  False with errno set on any
// failure; from is never changed.
bool CopyFileNoReplace(const std::string& from, const std::string& to);

// Opens a regular file for reading without following a symbolic link in its
// last part.  Returns the descriptor (close-on-exec), or -1 with errno set:
// ELOOP for a link, EINVAL for something that is not a regular file (a FIFO
// or device is refused without blocking).
int OpenForReadingNoFollow(const std::string& path);

// Files the library reads (settings, texts, tables) are far below this.
inline constexpr size_t kMaxReadFileBytes = 64u << 20;

// Reads a whole regular file opened with OpenForReadingNoFollow.  False with
// errno set when it cannot be opened or read, EFBIG when it is larger than
// maxBytes.
bool ReadFileNoFollow(const std::string& path, std::string& bytes,
                      size_t maxBytes = kMaxReadFileBytes);
// The same for a file the host names (a table it hands over), which may be
// reached through a symbolic link; still only a regular file, and a FIFO is
// refused without blocking.
bool ReadRegularFile(const std::string& path, std::string& bytes, size_t maxBytes = kMaxReadFileBytes);

}  // namespace platform
