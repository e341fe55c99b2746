// Folders that must be this user's own: the temporary folder and the folder of the running
// instance's socket. Another user (or anyone who may write into a shared parent such as /tmp)
// could otherwise have made the folder first, or put a link in its place, and so read or
// replace the program's temporary files.
#pragma once

#include <cstdint>
#include <string>

// True when path is a folder (not a symbolic link) of this user that nobody else may enter.
[[nodiscard]] bool IsOwnPrivateFolder(const std::string& path);

// Makes the folder with mode 0700 when it is missing (its parents as any folder is made), then
// checks it: a symbolic link, anything but a folder, or a folder of another user is refused; a
// folder of this user that others may enter is narrowed to 0700. 0, or the failure's code with
// the reason in words in reason (when given).
[[nodiscard]] uint32_t PrepareOwnFolder(const std::string& path, std::string* reason);
