// Root on a board that another user owns: the night takes on that user (the board directory's
// owner) before it touches the board, as a log rotation acts as the user it is told to, so that
// every file it reads, writes, creates, renames or deletes is one that user could touch anyway
// and a link planted in the board leads it nowhere else.
#pragma once

#include <sys/types.h>

#include <string>

namespace daily {

/// The name of user `uid` (its number without a user entry).
std::string user_name_of(uid_t uid);

/// Takes on the user `uid`: its supplementary groups (none without a user entry), then its
/// group (the entry's, else `gid`), then the user, in that order, and checks that none of root's
/// ids is left.  An empty text when done, else the system's reason.
std::string take_on_user(uid_t uid, gid_t gid);

}  // namespace daily
