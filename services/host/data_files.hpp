#pragma once
// The server's data folder and its secret: the folder readable by its owner
// alone and every file in it likewise, set on each file as it is made (never
// through the process umask, which every thread shares).
#include <string>

namespace ludo::host {

// Makes the folder (0700) or tightens one that is there; false with the reason.
bool makePrivateFolder(const std::string& path, std::string* error);

// Sets an existing file to 0600; nothing when it is absent.
void makeFilePrivate(const std::string& path);

// The secret in `path`, or a new random one written there (0600) when there is
// no such file. A file that is there but cannot be read or is not a key is an
// error, never replaced: replacing it would log every player out. A new one is
// written whole to a file of its own and linked into place, so a full disk
// leaves nothing behind. Empty on failure, with the reason in *error.
std::string loadOrCreateSecretFile(const std::string& path, std::string* error);

}  // namespace ludo::host
