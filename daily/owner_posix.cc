/*
 * Looks a user up in the system's user database, for a name to print or for the groups to take on,
 * and swaps the process's root ids for that user's, reporting failure as text.
 */
#include "daily/owner.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace daily {

std::string user_name_of(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return std::to_string(uid);
}

std::string take_on_user(uid_t uid, gid_t gid) {
  std::vector<gid_t> groups;
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr) {
    gid = entry->pw_gid;
    int count = 16;
    groups.resize(static_cast<std::size_t>(count));
    // Too small a buffer fails the call and leaves the needed number in `count`: for 20 groups, 16
    // fails, then 36 fits.
    while (::getgrouplist(entry->pw_name, gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count) + 16);
      count = static_cast<int>(groups.size());
    }
    // Cuts off the unused zero entries, which setgroups would take as group 0, root's.
    groups.resize(static_cast<std::size_t>(count));
  }
  // The user goes last, since setgroups and setgid need root's rights; an empty list clears root's
  // supplementary groups.
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
    return std::strerror(errno);
  // No way back to root, and no id of root's left over.
  if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid ||
      ::setuid(0) == 0)
    return "root's rights were not given up";
  return {};
}

}  // namespace daily
