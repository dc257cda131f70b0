#include "disc/disc_account.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "common/notices.h"
#include "disc/disc_names.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace burnstage {
namespace {

// Calls `visit` with the extent of every file of content below `entry`,
// `entry` itself included, until it returns true; returns whether it did.
template <typename Visit>
bool AnyExtentBelow(const DiscEntry& entry, const Visit& visit) {
  // A file with a negative extent is passed over, so it can be paired only by the later steps,
  // which go by name.
  if (!entry.folder) return entry.extent >= 0 && visit(entry.extent);
  for (const DiscEntry& child : entry.children) {
    if (AnyExtentBelow(child, visit)) return true;
  }
  return false;
}

const char* KindOf(const DiscEntry& entry) { return entry.folder ? "folder" : "file"; }

// Adds a separator only when `folder` does not already end in one, as a root path may.
Text Below(const Text& folder, const Text& name) {
  if (!folder.empty() && IsPathSeparator(folder.back())) return folder + name;
  return folder + kPathSeparator + name;
}

// Pairs each entry of `s` that `s_left` names and `pair` leaves without a
// counterpart with the first entry of `j` of the same kind that `j_left`
// names, `taken` leaves free and `key` names the same, and marks that one
// taken: one hash look-up for each.
template <typename Key>
void PairByKey(const std::vector<DiscEntry>& s, const std::vector<DiscEntry>& j,
               const std::vector<size_t>& s_left, const std::vector<size_t>& j_left, const Key& key,
               std::vector<int64_t>* pair, std::vector<bool>* taken) {
  using KeyText = decltype(key(Text()));
  // Of each key, for files and for folders, the free entries of `j` in order,
  // and how many of them are taken.
  struct Free {
    std::vector<size_t> entries;
    size_t next = 0;
  };
  std::unordered_map<KeyText, Free> by_key[2];
  for (const size_t ji : j_left) {
    if (!(*taken)[ji]) by_key[j[ji].folder][key(j[ji].name)].entries.push_back(ji);
  }
  for (const size_t si : s_left) {
    if ((*pair)[si] >= 0) continue;
    const auto found = by_key[s[si].folder].find(key(s[si].name));
    if (found == by_key[s[si].folder].end()) continue;
    Free& left = found->second;
    if (left.next == left.entries.size()) continue;
    const size_t ji = left.entries[left.next++];
    (*pair)[si] = static_cast<int64_t>(ji);
    (*taken)[ji] = true;
  }
}

// The Joliet counterpart of each of `staged`'s entries, by index into
// `joliet`'s entries, or -1 where it has none.
std::vector<int64_t> PairEntries(const DiscEntry& staged, const DiscEntry& joliet) {
  const std::vector<DiscEntry>& s = staged.children;
  const std::vector<DiscEntry>& j = joliet.children;
  std::vector<int64_t> pair(s.size(), -1);
  std::vector<bool> taken(j.size(), false);
  // By the extents that the two trees share.
  std::unordered_map<int64_t, size_t> by_extent;
  for (size_t i = 0; i < j.size(); ++i) {
    AnyExtentBelow(j[i], [&](int64_t extent) {
      by_extent.emplace(extent, i);
      return false;
    });
  }
  for (size_t i = 0; i < s.size(); ++i) {
    AnyExtentBelow(s[i], [&](int64_t extent) {
      const auto found = by_extent.find(extent);
      if (found == by_extent.end() || taken[found->second]) return false;
      if (j[found->second].folder != s[i].folder) return false;
      pair[i] = static_cast<int64_t>(found->second);
      taken[found->second] = true;
      return true;
    });
  }
  // Then by the same name.
  std::vector<size_t> s_left;
  std::vector<size_t> j_left;
  for (size_t i = 0; i < s.size(); ++i) {
    if (pair[i] < 0) s_left.push_back(i);
  }
  for (size_t i = 0; i < j.size(); ++i) {
    if (!taken[i]) j_left.push_back(i);
  }
  PairByKey(
      s, j, s_left, j_left, [](const Text& name) { return name; }, &pair, &taken);
  // Then by the name as the disc compares it, which its Joliet name keeps
  // unless another took it: "a:z" is "a_z", never "a_a".
  PairByKey(s, j, s_left, j_left, DiscComparedName, &pair, &taken);
  // Then, of what is left, in the order of the names.
  const auto by_name = [](const std::vector<DiscEntry>& entries) {
    return [&entries](size_t a, size_t b) { return entries[a].name < entries[b].name; };
  };
  for (const bool folder : {false, true}) {
    std::vector<size_t> s_kind;
    std::vector<size_t> j_kind;
    for (const size_t si : s_left) {
      if (pair[si] < 0 && s[si].folder == folder) s_kind.push_back(si);
    }
    for (const size_t ji : j_left) {
      if (!taken[ji] && j[ji].folder == folder) j_kind.push_back(ji);
    }
    std::sort(s_kind.begin(), s_kind.end(), by_name(s));
    std::sort(j_kind.begin(), j_kind.end(), by_name(j));
    for (size_t k = 0; k < s_kind.size() && k < j_kind.size(); ++k) {
      pair[s_kind[k]] = static_cast<int64_t>(j_kind[k]);
    }
  }
  return pair;
}

void Account(const Text& folder, const DiscEntry& staged, const DiscEntry& joliet) {
  const std::vector<int64_t> pair = PairEntries(staged, joliet);
  std::vector<size_t> order(staged.children.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return staged.children[a].name < staged.children[b].name; });
  for (const size_t i : order) {
    const DiscEntry& entry = staged.children[i];
    if (pair[i] < 0) {
      WriteNotice(FolderNotice(
          folder, Text("the disc leaves out the following ") + KindOf(entry) + ": " + entry.name));
      continue;
    }
    const DiscEntry& counterpart = joliet.children[static_cast<size_t>(pair[i])];
    if (counterpart.name != entry.name) {
      WriteNotice(FolderNotice(folder, Text("the disc names the following ") + KindOf(entry) + " " +
                                           counterpart.name + ": " + entry.name));
    }
    if (entry.folder) Account(Below(folder, entry.name), entry, counterpart);
  }
}

}  // namespace

// The two roots are taken as counterparts without a check; only what lies below them is compared.
void WriteDiscAccount(const Text& staging_root, const DiscEntry& staged, const DiscEntry& joliet) {
  Account(staging_root, staged, joliet);
}

}  // namespace burnstage
