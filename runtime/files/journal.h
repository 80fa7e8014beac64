// Rollback journals: what an in-place update of a file overwrites, kept in a small file beside
// it until the update is durable, so that an update cut short by a failing disk, a kill or a
// power cut can be taken back by the next run.  The journal of VELDOR.BBS is VELDOR.JNL in the
// same directory: the file's base name with the extension JNL.
//
// A journal holds the file's host name (for messages only), the file's length before the update,
// and the old and the new bytes of every record the update overwrites; a CRC-32 of all that ends
// it.  A journal whose checksum or lengths do not add up was cut short while it was being
// written, before any in-place write began, and is never applied.
//
// A journal is its file's by place and content: it lies beside the file, and the file holds,
// wherever the update writes, nothing but the journal's old or new bytes, at a length the update
// could have left.  It names no device or inode, so that a board copied with its journal, or a
// file system that comes back under another device number, is rolled back all the same; a file
// changed by hand since, or replaced by another one, does not match and is never given the
// journal's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/dos_name.h"

namespace rt {

/// The old bytes at `offset`, up to the file's old end, and the new bytes the update writes
/// there.  A file that holds, at any of these places, anything but old or new bytes has been
/// changed since the update began, and the journal is not applied to it.
struct JournalRecord {
  std::uint64_t offset = 0;
  std::string bytes;
  std::string new_bytes;
};

struct Journal {
  std::string file_name;  // the file's host name when the journal was written
  std::uint64_t old_length = 0;
  std::vector<JournalRecord> records;
};

/// The journal's bytes, checksum included.
std::string encode_journal(const Journal& journal);

/// The journal these bytes hold, or nothing when they are no whole journal (cut short, torn, or
/// not a journal at all).
std::optional<Journal> decode_journal(std::string_view bytes);

/// The path of the journal of the file at `file`: the same directory, the last component's base
/// name with the extension JNL ("VELDOR.BBS" gives "VELDOR.JNL", "NOTES" gives "NOTES.JNL").
NormalizedPath journal_path(const NormalizedPath& file);

/// The CRC-32 (the polynomial of zip and PNG) of `bytes`.
std::uint32_t crc32(std::string_view bytes) noexcept;

}  // namespace rt
