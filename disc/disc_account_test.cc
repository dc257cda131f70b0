#include "disc/disc_account.h"

#include <gtest/gtest.h>

#include <string>

#include "common/notices.h"
#include "common/notices_test_support.h"
#include "platform/output.h"
#include "platform/paths.h"

namespace burnstage {
namespace {

DiscEntry File(const Text& name, int64_t extent) { return {name, false, extent, {}}; }
DiscEntry Folder(const Text& name, std::vector<DiscEntry> children) {
  return {name, true, -1, std::move(children)};
}

std::string Account(const DiscEntry& staged, const DiscEntry& joliet) {
  CapturedNotices notices;
  WriteDiscAccount("R", staged, joliet);
  return notices.Take();
}

// The notice `text` in the folder `folder` of the root "R".
Text In(const Text& folder, const Text& text) {
  Text path = "R";
  if (!folder.empty()) path += kPathSeparator + folder;
  return FolderNotice(path, text);
}

TEST(DiscAccountTest, TreesThatAgreeDrawNothing) {
  const DiscEntry tree = Folder("", {File("a.txt", 30), File("empty", -1),
                                     Folder("sub", {File("b", 31), Folder("none", {})})});
  EXPECT_EQ(Account(tree, tree), "");
  EXPECT_EQ(Account(Folder("", {}), Folder("", {})), "");
}

// Files are told apart by their sectors, whatever their names: a name that
// another file's cut name took is not taken for that file.
TEST(DiscAccountTest, FilesPairedBySectorNotByName) {
  const Text v64(64, 'V');
  const Text v65(65, 'V');
  const DiscEntry staged =
      Folder("", {File(v64, 40), File(v65, 41), File("a:b.txt", 42), File("a_b.txt", 43)});
  const DiscEntry joliet = Folder("", {File(v64.substr(0, 63) + "0", 40), File(v64, 41),
                                       File("a_b.txt", 42), File("a_b5.txt", 43)});
  EXPECT_EQ(Account(staged, joliet),
            In("", "the disc names the following file " + v64.substr(0, 63) + "0: " + v64) +
                In("", "the disc names the following file " + v64 + ": " + v65) +
                In("", "the disc names the following file a_b.txt: a:b.txt") +
                In("", "the disc names the following file a_b5.txt: a_b.txt"));
}

// A folder is paired by a file below it, however deep; what a renamed
// folder holds is told in its folder as staged; a folder left out draws one
// notice, nothing of what it holds.
TEST(DiscAccountTest, FoldersPairedByTheFilesBelowThem) {
  const DiscEntry staged = Folder(
      "", {Folder("Pod", {Folder("x", {File("q?.txt", 50)})}), Folder("pod", {File("k", 51)}),
           Folder("long", {Folder("gone", {File("f", 52), File("g", 53)}), File("h", 54)})});
  const DiscEntry joliet =
      Folder("", {Folder("pod", {Folder("x", {File("q_.txt", 50)})}),
                  Folder("Pod", {File("k", 51)}), Folder("long", {File("h", 54)})});
  const Text pod = Text("Pod") + kPathSeparator + "x";
  EXPECT_EQ(Account(staged, joliet),
            In("", "the disc names the following folder pod: Pod") +
                In(pod, "the disc names the following file q_.txt: q?.txt") +
                In("long", "the disc leaves out the following folder: gone") +
                In("", "the disc names the following folder Pod: pod"));
}

// Entries without content keep their own name when Joliet has it, and are
// otherwise paired in the order of their names; those Joliet lacks are left
// out.
TEST(DiscAccountTest, EntriesWithoutContentPairedByName) {
  const DiscEntry staged = Folder("", {File("b", -1), File("c:1", -1), File("c:2", -1),
                                       Folder("e:", {}), File("z", -1), File("gone", -1)});
  const DiscEntry joliet = Folder(
      "", {File("b", -1), File("c_1", -1), File("c_2", -1), Folder("e_", {}), File("z", -1)});
  EXPECT_EQ(Account(staged, joliet), In("", "the disc names the following file c_1: c:1") +
                                         In("", "the disc names the following file c_2: c:2") +
                                         In("", "the disc names the following folder e_: e:") +
                                         In("", "the disc leaves out the following file: gone"));
}

// Entries without content whose names the disc changed are paired by the
// name the disc made of them, not by the order of the names, which differs
// between "a:z" < "a;a" and "a_a" < "a_z".
TEST(DiscAccountTest, EntriesWithoutContentPairedByTheNameTheDiscMadeOfThem) {
  const DiscEntry staged =
      Folder("", {Folder("a:z", {File("one", -1)}), Folder("a;a", {File("two", -1)}),
                  File("x*", -1), File("x?", -1), File("W.", -1), File(Text(65, 'V'), -1)});
  const DiscEntry joliet =
      Folder("", {Folder("a_a", {File("two", -1)}), Folder("a_z", {File("one", -1)}),
                  File("x_", -1), File("x_1", -1), File("W.", -1), File(Text(64, 'V'), -1)});
  EXPECT_EQ(Account(staged, joliet),
            In("", "the disc names the following file " + Text(64, 'V') + ": " + Text(65, 'V')) +
                In("", "the disc names the following folder a_z: a:z") +
                In("", "the disc names the following folder a_a: a;a") +
                In("", "the disc names the following file x_: x*") +
                In("", "the disc names the following file x_1: x?"));
}

}  // namespace
}  // namespace burnstage
