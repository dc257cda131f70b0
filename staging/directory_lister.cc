/*
 * Lists one folder through the system's file search, either filtered by a lister's Accept or split
 * into files and subfolders in a single pass. ListEntries lets the system match the pattern.
 * ListFolder searches for "*.*" and matches file names itself, but hands over to ListEntries where
 * one pass cannot answer. In both, the search handle is held by a SearchCloser, and GetLastError
 * tells a normal end from a failure, so it has to be read before the next system call.
 */
#include "staging/directory_lister.h"

#include <cstdint>
#include <cstring>

#include "common/errors.h"
#include "common/number_to_text.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/search.h"
#include "platform/wildcard.h"
#include "staging/paths.h"

namespace burnstage {
namespace {

// `call` brings its own opening parenthesis: "FindClose(" with "C:\a\*" and code 5 gives
// "FindClose(C:\a\*) Api error 5".
Text ApiErrorText(const char* call, const Text& pattern, uint32_t error) {
  return call + pattern + ") Api error " + NumberToText(static_cast<int32_t>(error));
}

// Compares whole names, so ".svn" is not a dot entry.
bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Ends a search when the listing leaves early, by an error.
class SearchCloser {
 public:
  explicit SearchCloser(SearchHandle search) : search_(search) {}
  SearchCloser(const SearchCloser&) = delete;
  SearchCloser& operator=(const SearchCloser&) = delete;
  ~SearchCloser() {
    // The result is dropped because an error may already be on its way out, and a destructor must
    // not throw then.
    if (search_ != kInvalidSearchHandle) FindClose(search_);
  }

  // Ends the search now; false if that failed.
  bool Close() {
    const SearchHandle search = search_;
    // Cleared before FindClose runs, so that the destructor does not close the handle again, even
    // when this close fails and the caller throws.
    search_ = kInvalidSearchHandle;
    return FindClose(search);
  }

 private:
  SearchHandle search_;
};

}  // namespace

bool DirectoryLister::Accept(const FindData& /*entry*/) const { return true; }

bool FileLister::Accept(const FindData& entry) const {
  return (entry.dwFileAttributes & kFileAttributeDirectory) == 0;
}

bool FolderLister::Accept(const FindData& entry) const {
  return (entry.dwFileAttributes & kFileAttributeDirectory) != 0;
}

NameList DirectoryLister::ListEntries(const Text& pattern) const {
  FindData entry;
  const SearchHandle search = FindFirstFileA(pattern, &entry);
  if (search == kInvalidSearchHandle) {
    // Read before anything else can run and set another code.
    const uint32_t error = GetLastError();
    switch (error) {
      case kErrorPathNotFound:
        throw TextError("Path not found: " + pattern);
      case kErrorFileNotFound:
        // The folder is there but holds nothing that matches.
        return {};
      default:
        throw TextError(ApiErrorText("FindFirstFile(", pattern, error));
    }
  }
  SearchCloser closer(search);
  NameList names;
  // FindFirstFileA has already filled `entry` with the first match, so the body runs before the
  // first FindNextFileA.
  do {
    if (!IsDotEntry(entry.cFileName) && Accept(entry)) {
      names.emplace_back(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  // FindNextFileA returns false at the end and on failure alike; only the code tells them apart,
  // and closing first could replace it.
  const uint32_t error = GetLastError();
  if (error != kErrorNoMoreFiles) throw TextError(ApiErrorText("FindNextFile(", pattern, error));
  if (!closer.Close()) throw TextError(ApiErrorText("FindClose(", pattern, GetLastError()));
  const size_t second = FirstNameSystemCannotTellApart(names);
  if (second < names.size()) {
    // The folder of the pattern, its separator included, is the source
    // folder as AppendPathElement joined it with the pattern.
    size_t folder_end = pattern.size();
    while (folder_end > 0 && !IsPathSeparator(pattern[folder_end - 1])) --folder_end;
    // For the pattern "C:\src\*.txt" `folder_end` is 7, which keeps "C:\src\" in front of the
    // name.
    throw TextError("Source holds two names that Windows cannot tell apart: " +
                    pattern.substr(0, folder_end) + names[second]);
  }
  return names;
}

FolderListing ListFolder(const Text& source, const Text& pattern, const Text& search) {
  FolderListing listing;
  // Without its own wildcard matching, or without both halves of the path, only the files are
  // listed; `subfolders_listed` stays false and leaves the subfolders to the caller.
  if (!SearchesMatchByWildcard() || source.empty() || pattern.empty()) {
    listing.files = FileLister().ListEntries(search);
    return listing;
  }
  FindData entry;
  // Searches for everything instead of `pattern`, which would hide subfolders whose names do not
  // match it.
  const SearchHandle first = FindFirstFileA(JoinPathElement(source, "*.*"), &entry);
  if (first == kInvalidSearchHandle) {
    const uint32_t error = GetLastError();
    switch (error) {
      case kErrorPathNotFound:
        // Errors name `search`, not the "*.*" path, so that they read as those of ListEntries.
        throw TextError("Path not found: " + search);
      case kErrorFileNotFound:
        // Nothing at all was found, so the empty subfolder list is already complete.
        listing.subfolders_listed = true;
        return listing;
      case kErrorFilenameExcedRange:
        // Whether the name matches cannot be told: the two searches tell.
        listing.files = FileLister().ListEntries(search);
        return listing;
      default:
        throw TextError(ApiErrorText("FindFirstFile(", search, error));
    }
  }
  SearchCloser closer(first);
  const Wildcard wildcard(pattern);
  do {
    // In a do-while loop `continue` goes to the condition, so the search still advances.
    if (IsDotEntry(entry.cFileName)) continue;
    if ((entry.dwFileAttributes & kFileAttributeDirectory) != 0) {
      listing.subfolders.emplace_back(entry.cFileName);
    } else if (wildcard.Matches(entry.cFileName)) {
      listing.files.emplace_back(entry.cFileName);
    }
  } while (FindNextFileA(first, &entry));
  const uint32_t error = GetLastError();
  if (error == kErrorFilenameExcedRange) {
    if (!closer.Close()) throw TextError(ApiErrorText("FindClose(", search, GetLastError()));
    // Starts from a fresh listing, so that names gathered before the failure are not mixed with
    // those of the second search.
    FolderListing apart;
    apart.files = FileLister().ListEntries(search);
    return apart;
  }
  if (error != kErrorNoMoreFiles) throw TextError(ApiErrorText("FindNextFile(", search, error));
  if (!closer.Close()) throw TextError(ApiErrorText("FindClose(", search, GetLastError()));
  listing.subfolders_listed = true;
  return listing;
}

}  // namespace burnstage
