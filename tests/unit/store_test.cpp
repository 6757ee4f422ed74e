/*
 * Checks loading and saving of the entry list against real files in a fresh temporary directory
 * for each fixture test. The usual path is to load an AppState, change the list through the guard
 * that lock() gives, save, then compare the file's bytes, the names in the directory and the
 * printed text. Failures are brought about by the system itself: a file size limit, an immutable
 * flag, permissions given up in a forked child, a pipe without a reader. A guard must be gone
 * before save() is called on the same thread, and one output capture must end before the next
 * begins.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entry_samples.hpp"
#include "data_file.hpp"
#include "model.hpp"
#include "platform/system.hpp"

namespace quorvet {
namespace {

// The exact bytes a save writes for a list holding just kWorkedEntry: two spaces for each level
// and no newline at the end. Tests compare it byte for byte, and one cuts the entry out of it by
// position, so its layout must not be tidied.
constexpr const char* kWorkedFile = R"([
  {
    "id": "3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b",
    "template_type": "habit",
    "title": "Morning run",
    "description": "",
    "tags": [
      "health",
      "outdoor"
    ],
    "frequency": "daily",
    "status": "Active",
    "event_date": null,
    "details": {
      "distance_km": 5,
      "goal": "10k"
    },
    "created_at": "2025-03-14T07:30:12.123456789Z",
    "updated_at": "2025-03-15T06:05:00.250Z"
  }
])";

// A file that cannot be opened gives "", the same as an empty one. The mixed-changes test relies
// on this before its first successful save.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opening truncates an existing file but keeps its inode, which the tests of edits in place need.
// The temporary stream is destroyed at the end of the statement, so the bytes are written out
// before the function returns.
void write_file(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Returns false where the file system or the user's rights do not allow the flag, which lets a
// test skip itself.
bool set_immutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only this one bit is changed; the other flags are written back as they were read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

class Store : public ::testing::Test {
 protected:
  // The data file itself is not created, so a test that writes none starts from the "no file"
  // case.
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorvet-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data.json";
  }
  void TearDown() override {
    // An immutable file cannot be deleted, even by root, so a test that stopped before clearing
    // the flag would otherwise leave its directory behind. The mode is restored for the same
    // reason: one test makes the directory read-only.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) set_immutable(e.path(), false);
    ::chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }

  // Directory order is unspecified, hence the sort. "data.json" sorts before any longer name that
  // begins with it, so a copy kept aside is found at index 1.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Loads `content` (nullptr: no file) and returns the number of entries, checking that loading
  // printed nothing.
  std::size_t load_count(const char* content) {
    if (content != nullptr) write_file(path_, content);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    AppState state = AppState::load(path_);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Leaves no file for the next call. Removing a file that is not there is no error, so this
    // also holds for the nullptr case.
    std::filesystem::remove(path_);
    return state.lock().value().view().size();
  }

  // The result of one save with the text it printed; reason is empty when ok is true.
  struct Saved {
    bool ok;
    std::string reason, out, err;
  };
  static Saved save(const AppState& state) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = state.save();
    // Members in a braced list are initialised from left to right, and both captures are ended
    // whether or not the save succeeded, so the next save can start its own.
    Saved s{result.has_value(), result ? "" : result.error().reason, ::testing::internal::GetCapturedStdout(),
            ::testing::internal::GetCapturedStderr()};
    return s;
  }

  // save(), with the process allowed to write files of at most `limit` bytes: the write itself
  // then fails part way, as on a full disk.
  static Saved save_with_file_limit(const AppState& state, rlim_t limit) {
    struct rlimit old_limit;
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    small.rlim_cur = limit;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, and the save can report it.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Saved s = save(state);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    return s;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(Store, LoadGivesTheEntriesOrAnEmptyListSilently) {
  const std::string entry = kWorkedEntry;
  const std::string lacking_details = R"({"template_type":"t","title":"x"})";
  struct Case {
    const char* name;
    std::string content;
    std::size_t count;
  };
  // A list is loaded whole or not at all: with the second of three entries lacking its details the
  // count is 0, not 2. The last row shows what is tolerated: an unknown key, and an entry given as
  // an array of its fields in order.
  const Case cases[] = {
      {"empty file", "", 0},
      {"white space only", " \n\t\r ", 0},
      {"empty array", "[]", 0},
      {"an object", "{}", 0},
      {"a string", "\"x\"", 0},
      {"null", "null", 0},
      {"second of three lacks details", "[" + entry + "," + lacking_details + "," + entry + "]", 0},
      {"byte-order mark", "\xEF\xBB\xBF[" + entry + "]", 0},
      {"invalid UTF-8", "[" + entry + ",\"\xFF\"]", 0},
      {"text after the array", "[" + entry + "] x", 0},
      {"second array", "[][]", 0},
      {"two entries, white space around", "\n [" + entry + ",\r\n" + entry + "]\t\n", 2},
      {"hand-written forms", R"([{"title":"x","template_type":"t","details":{"b":1,"a":2},"extra":[1],)"
                             R"("created_at":"2025-03-14T09:30:12+02:00"},["3f2b8c1e9a4d4e7b8c215d6e7f809a1b","t","x","",[],null,"S",null,null,"2025-03-14T07:30:12Z",null]])",
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(load_count(c.content.c_str()), c.count) << c.name;
  EXPECT_EQ(load_count(nullptr), 0u) << "no file";
}

// A large file is mapped under a read lease: no other process may open it for writing (or truncate
// it) until the text is let go. A file open for writing elsewhere cannot be leased and is read
// into memory instead. Either way the bytes and the entries are the file's.
TEST_F(Store, ALargeFileIsMappedUnderALeaseOrElseRead) {
  std::string text = "[";
  // Drops "[\n" from the front and "\n]" from the back, two characters each, which leaves one
  // indented entry without a newline after it. The loop can then join copies in the saved layout.
  const std::string_view entry = std::string_view(kWorkedFile).substr(2, std::string_view(kWorkedFile).size() - 4);
  // One entry is about 430 bytes, so 3000 of them make roughly 1.3 MB.
  constexpr std::size_t kCount = 3000;
  for (std::size_t i = 0; i < kCount; ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += entry;
  }
  text += "\n]";
  // If the threshold ever rises above this size, the test stops here rather than checking the
  // copying path twice.
  ASSERT_GE(text.size(), data_file::kMapMinBytes);
  write_file(path_, text);
  {
    // The inner block bounds the life of this result, and the lease goes with it. The open after
    // the block can only succeed because of that.
    data_file::ReadResult mapped = data_file::read_whole(path_);
    ASSERT_EQ(mapped.outcome, data_file::ReadOutcome::read);
    EXPECT_EQ(mapped.bytes.view(), text);
    // Mapping is expected exactly where the platform constant says the Linux calls are in use;
    // elsewhere the text must still be right, but copied.
    EXPECT_EQ(mapped.bytes.mapped(), platform::kLinuxCalls);
    if (mapped.bytes.mapped()) {
      // A non-blocking open for writing is refused at once while the lease is held.
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_EQ(writer, -1);
      EXPECT_EQ(errno, EWOULDBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << "the lease outlived the text";
  // The descriptor opened just above is still held, so no read lease can be had and the read has
  // to fall back to a copy.
  data_file::ReadResult copied = data_file::read_whole(path_);
  ASSERT_EQ(copied.outcome, data_file::ReadOutcome::read);
  EXPECT_FALSE(copied.bytes.mapped());
  EXPECT_EQ(copied.bytes.view(), text);
  // Loaded once while the writer is open and once after it is closed, so that both ways of reading
  // go through the decoder.
  EXPECT_EQ(AppState::load(path_).lock().value().view().size(), kCount);
  ::close(writer);
  EXPECT_EQ(AppState::load(path_).lock().value().view().size(), kCount);
}

TEST_F(Store, SavesTheExactIndentedLayout) {
  write_file(path_, std::string("[") + kWorkedEntry + "]");
  AppState state = AppState::load(path_);
  Saved s = save(state);
  EXPECT_TRUE(s.ok) << s.reason;
  EXPECT_EQ(s.out, "Database saved to " + path_ + "\n");
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(read_file(path_), kWorkedFile);

  {
    // The block ends the guard before the save below, which takes the same lock. The entry is
    // added a second time with the same id; the list takes duplicates.
    auto guard = state.lock();
    guard.value().change().push_back(guard.value().view().front());
  }
  ASSERT_TRUE(save(state).ok);
  std::string two = read_file(path_);
  // Pins how two entries are joined: the comma follows the closing brace directly and the next
  // entry starts on its own line.
  EXPECT_NE(two.find("\n  },\n  {\n    \"id\""), std::string::npos) << two;

  state.lock().value().change().clear();
  ASSERT_TRUE(save(state).ok);
  // An empty list has no line break inside the brackets.
  EXPECT_EQ(read_file(path_), "[]");
}

TEST_F(Store, HandWrittenFileIsRewrittenInTheOneLayout) {
  write_file(path_, R"([{"title":"x","template_type":"t","details":{"b":1,"a":2},"extra":[1],)"
                    R"("id":"3F2B8C1E9A4D4E7B8C215D6E7F809A1B","created_at":"2025-03-14T09:30:12+02:00"}])");
  AppState state = AppState::load(path_);
  ASSERT_TRUE(save(state).ok);
  // Shows each normalisation at once: the id gets hyphens and lower case, 09:30:12+02:00 becomes
  // 07:30:12Z, the keys of details are sorted, "extra" is dropped, and absent fields are written
  // out with their defaults.
  EXPECT_EQ(read_file(path_),
            "[\n  {\n    \"id\": \"3f2b8c1e-9a4d-4e7b-8c21-5d6e7f809a1b\",\n    \"template_type\": \"t\",\n"
            "    \"title\": \"x\",\n    \"description\": \"\",\n    \"tags\": [],\n    \"frequency\": null,\n"
            "    \"status\": \"Active\",\n    \"event_date\": null,\n    \"details\": {\n      \"a\": 2,\n"
            "      \"b\": 1\n    },\n    \"created_at\": \"2025-03-14T07:30:12Z\",\n    \"updated_at\": null\n  }\n]");
}

TEST_F(Store, EveryEntryARequestCanStoreLoadsAgain) {
  // The deepest details a request body takes: the entry object is the first level.
  std::string deep = std::string(126, '[') + std::string(126, ']');
  // The entry object and 126 arrays make 127 levels. In the file the list's own bracket adds one
  // more, 128, so loading has to accept a level more than a request body does; otherwise an
  // accepted entry would make the whole file unloadable.
  auto entry = decode_entry(R"({"template_type":"t","title":"x","details":)" + deep + "}");
  ASSERT_TRUE(entry.has_value());
  AppState state = AppState::load(path_);
  state.lock().value().change().push_back(*entry);
  ASSERT_TRUE(save(state).ok);
  AppState reloaded = AppState::load(path_);
  auto guard = reloaded.lock();
  ASSERT_EQ(guard.value().view().size(), 1u);
  EXPECT_EQ(guard.value().view().front(), *entry);

  // One level more is refused, as it would be in a request body.
  std::string deeper = std::string(127, '[') + std::string(127, ']');
  EXPECT_FALSE(decode_entry(R"({"template_type":"t","title":"x","details":)" + deeper + "}").has_value());
  // With 127 arrays the file is one level too deep as well, and the load gives an empty list.
  EXPECT_EQ(load_count(("[{\"template_type\":\"t\",\"title\":\"x\",\"details\":" + deeper + "}]").c_str()), 0u);
}

// A diary is private by default, and a save never makes it more readable than it was.
TEST_F(Store, SaveCreatesAPrivateFileAndNeverWidensItsMode) {
  AppState state = AppState::load(path_);
  ASSERT_TRUE(save(state).ok);
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask 07777 takes in the set-user-id, set-group-id and sticky bits along with the
  // permissions.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  struct Case {
    mode_t before, after;
  };
  // In each row the result is the old mode masked with 0600: 0644 loses the bits for group and
  // others, 04600 loses set-user-id, and 0400 does not gain the write bit.
  for (Case c : {Case{0400, 0400}, Case{0600, 0600}, Case{0640, 0600}, Case{0644, 0600}, Case{0666, 0600},
                 Case{04600, 0600}}) {
    ASSERT_EQ(::chmod(path_.c_str(), c.before), 0);
    state = AppState::load(path_);
    ASSERT_TRUE(save(state).ok) << std::oct << c.before;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
  // Seven saves later there is neither a temporary file nor a copy kept aside.
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

TEST_F(Store, SaveThroughASymbolicLinkReplacesItsTarget) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0700), 0);
  write_file(dir_ + "/real/file.json", "[]");
  // A relative target is resolved from the folder the link is in, not from the working directory
  // of the process.
  ASSERT_EQ(::symlink("real/file.json", path_.c_str()), 0);
  AppState state = AppState::load(path_);
  ASSERT_TRUE(state.lock().value().view().empty());
  state.lock().value().change().push_back(decode_entry(kWorkedEntry).value());
  ASSERT_TRUE(save(state).ok);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir_ + "/real/file.json"), kWorkedFile);
}

// In a folder others may write to, someone else's link must not aim a save at a file of this user.
TEST_F(Store, ALinkOfAnotherUserIsNeitherFollowedNorReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a link to another user";
  // World-writable with the sticky bit, the same mode /tmp usually has.
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  const std::string victim = dir_ + "/victim";
  write_file(victim, std::string("[") + kWorkedEntry + "]");
  ASSERT_EQ(::symlink("victim", path_.c_str()), 0);
  // lchown changes the owner of the link and leaves its target, victim, with this user. Plain
  // chown would follow the link.
  ASSERT_EQ(::lchown(path_.c_str(), 65534, 65534), 0);

  AppState state = AppState::load(path_);
  // The victim holds one entry, so a list that is not empty here would mean the link had been
  // followed.
  EXPECT_TRUE(state.lock().value().view().empty()) << "loaded through the link";
  state.lock().value().change().push_back(decode_entry(kWorkedEntry).value());
  Saved s = save(state);
  EXPECT_FALSE(s.ok);
  const std::string reason = "Not following the symbolic link " + path_ + ": it belongs to another user";
  EXPECT_EQ(s.reason, reason);
  EXPECT_EQ(s.err, "CRITICAL ERROR: Could not save data.json: " + reason + "\n");
  EXPECT_EQ(read_file(victim), std::string("[") + kWorkedEntry + "]");
  EXPECT_EQ(names(), (std::vector<std::string>{"data.json", "victim"}));
  EXPECT_EQ(state.lock().value().view().size(), 1u) << "the change stays in memory";

  // The same link owned by root is followed, as one of this user's own would be.
  ASSERT_EQ(::lchown(path_.c_str(), 0, 0), 0);
  // The same AppState is used again: the refused save has kept the change in memory, and it now
  // reaches the target.
  EXPECT_TRUE(save(state).ok);
  EXPECT_EQ(read_file(victim), kWorkedFile);
}

// A hand edit or a sync tool may change the file while the list is in memory; the save that
// replaces it keeps that version beside it rather than destroying it.
TEST_F(Store, AFileChangedByAnotherProgramIsKeptAsideBeforeTheSave) {
  struct Case {
    const char* what;
    // A plain function pointer, so these lambdas cannot capture anything and get the path as an
    // argument.
    void (*change)(const std::string& path);
    bool kept;
  };
  const Case cases[] = {
      {"replaced by a rename",
       [](const std::string& path) {
         // The rename puts a new inode at the path, while the next row keeps the inode and changes
         // the bytes. Both must be noticed.
         write_file(path + ".new", "[\"theirs\"]");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       true},
      {"rewritten in place", [](const std::string& path) { write_file(path, "[\"theirs\"]"); }, true},
      {"created where there was none",
       [](const std::string& path) {
         std::filesystem::remove(path);
         write_file(path, "[\"theirs\"]");
       },
       true},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, false},
      {"left alone", [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty directory of the same name, so that copies kept by the case
    // before are not counted.
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    AppState state = AppState::load(path_);
    // This case needs a state that was loaded without a file and has not saved one. In the others
    // the first save gives the state a file of its own to compare with.
    if (std::string(c.what) != "created where there was none") {
      ASSERT_TRUE(save(state).ok) << c.what;
    }
    c.change(path_);
    state.lock().value().change().push_back(decode_entry(kWorkedEntry).value());
    Saved s = save(state);
    ASSERT_TRUE(s.ok) << c.what << ": " << s.reason;
    EXPECT_EQ(read_file(path_), kWorkedFile) << c.what;
    auto files = names();
    // With the file gone or untouched there is no foreign version to keep, so only data.json may
    // remain and nothing is reported.
    if (!c.kept) {
      EXPECT_EQ(files, std::vector<std::string>{"data.json"}) << c.what;
      EXPECT_EQ(s.err, "") << c.what;
      continue;
    }
    ASSERT_EQ(files.size(), 2u) << c.what;
    EXPECT_TRUE(files[1].starts_with("data.json.changed-")) << c.what << ": " << files[1];
    // The time varies from run to run, so only the length is compared; the sample shows the form
    // of the stamp, 16 characters ending in Z.
    EXPECT_EQ(files[1].size(), std::string("data.json.changed-20250314T073012Z").size()) << files[1];
    EXPECT_EQ(read_file(dir_ + "/" + files[1]), "[\"theirs\"]") << c.what;
    EXPECT_EQ(s.err, "Kept the data file as another program left it as " + dir_ + "/" + files[1] + "\n") << c.what;
    // Only once: the next save finds the file as this one left it.
    EXPECT_EQ(save(state).err, "") << c.what;
    EXPECT_EQ(names().size(), 2u) << c.what;
  }
}

TEST_F(Store, AFileThatFailedToLoadIsKeptAsideByTheFirstSave) {
  // Valid JSON, but the entry lacks required fields, so the load gives an empty list. Saving that
  // list would wipe out the text if it were not moved aside first.
  write_file(path_, "[{\"template_type\": \"lost?\"}]");
  AppState state = AppState::load(path_);
  EXPECT_TRUE(state.lock().value().view().empty());
  Saved s = save(state);
  ASSERT_TRUE(s.ok) << s.reason;
  auto files = names();
  ASSERT_EQ(files.size(), 2u);
  const std::string& aside = files[1];
  EXPECT_TRUE(aside.starts_with("data.json.unreadable-")) << aside;
  EXPECT_EQ(aside.size(), std::string("data.json.unreadable-20250314T073012Z").size()) << aside;
  EXPECT_EQ(read_file(dir_ + "/" + aside), "[{\"template_type\": \"lost?\"}]");
  EXPECT_EQ(s.err, "Kept the data file that could not be loaded as " + dir_ + "/" + aside + "\n");
  EXPECT_EQ(s.out, "Database saved to " + path_ + "\n");
  // The empty list has been written, so the original text now exists only in the copy.
  EXPECT_EQ(read_file(path_), "[]");

  // Only once.
  Saved again = save(state);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(Store, KeepingAsideNeverReplacesAFile) {
  write_file(path_, "not json");
  AppState state = AppState::load(path_);
  // Take the names of this second and the next, so the save must add a counter.
  std::vector<std::string> taken;
  // Two seconds are taken because the clock may tick between this loop and the save. Either way
  // the save finds its first choice of name in use.
  for (std::time_t t : {std::time(nullptr), std::time(nullptr) + 1}) {
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    taken.push_back(std::string("data.json.unreadable-") + stamp);
    write_file(dir_ + "/" + taken.back(), "older");
  }
  Saved s = save(state);
  ASSERT_TRUE(s.ok) << s.reason;
  for (const auto& name : taken) EXPECT_EQ(read_file(dir_ + "/" + name), "older") << name;
  auto files = names();
  // The two older files, the kept copy and data.json.
  ASSERT_EQ(files.size(), 4u);
  // The counter is put after the stamp, so the first free name ends in "Z-1".
  auto kept = std::find_if(files.begin(), files.end(), [](const std::string& n) { return n.ends_with("Z-1"); });
  ASSERT_NE(kept, files.end());
  EXPECT_EQ(read_file(dir_ + "/" + *kept), "not json");
}

TEST_F(Store, AFileThatCannotBeReadIsKeptAsideToo) {
  // Run as an unprivileged user against a file it may not read, in a directory it may write.
  write_file(path_, "[]");
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  // The child has to create and rename files here under another user id.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to another user";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Giving up root cannot be undone in the same process, so a child does it and the parent keeps
  // the rights it needs for the checks and the clean-up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change its group. Exit
    // code 2 tells this failure from a wrong result, which gives 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    AppState state = AppState::load(path_);
    // The guard is a temporary that ends with this statement, so the lock is free again for the
    // save on the next line.
    bool empty = state.lock().value().view().empty();
    ::_exit(empty && state.save().has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child inherited the redirected descriptors, so its output is found in the parent's
  // captures. It leaves through _exit, which flushes no stdio buffers, so the lines must have
  // reached the descriptors before that.
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto files = names();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[1].starts_with("data.json.unreadable-")) << files[1];
  EXPECT_EQ(read_file(dir_ + "/" + files[1]), "[]");
  EXPECT_EQ(err, "Kept the data file that could not be loaded as " + dir_ + "/" + files[1] + "\n");
  EXPECT_EQ(out, "Database saved to " + path_ + "\n");
}

TEST_F(Store, ADirectoryAtThePathIsLeftAloneAndTheSaveFails) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0700), 0);
  AppState state = AppState::load(path_);
  EXPECT_TRUE(state.lock().value().view().empty());
  Saved s = save(state);
  EXPECT_FALSE(s.ok);
  // The reason is the system's error text followed by its number.
  EXPECT_EQ(s.reason, "Is a directory (os error 21)");
  EXPECT_EQ(s.err, "CRITICAL ERROR: Could not save data.json: Is a directory (os error 21)\n");
  EXPECT_EQ(s.out, "");
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  // A directory is not moved aside as an unreadable file would be, and the failed save leaves no
  // temporary file.
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

TEST_F(Store, AFailedRenameLeavesTheOldFile) {
  write_file(path_, std::string("[") + kWorkedEntry + "]");
  AppState state = AppState::load(path_);
  // The list in memory now differs from the file, so the checks can tell the old content from the
  // new: one entry against "[]".
  state.lock().value().change().clear();
  // A file cannot be renamed over an immutable one, even by root. The new text can still be
  // written beside it, so it is the last step of the save that fails.
  if (!set_immutable(path_, true)) GTEST_SKIP() << "the file system cannot mark a file immutable";
  Saved s = save(state);
  // Cleared before the checks, since the second save has to replace this file.
  set_immutable(path_, false);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.err, "CRITICAL ERROR: Could not save data.json: Operation not permitted (os error 1)\n");
  EXPECT_EQ(read_file(path_), std::string("[") + kWorkedEntry + "]");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"}) << "temporary file left behind";
  // The list in memory is untouched, and the next save writes it.
  Saved next = save(state);
  EXPECT_TRUE(next.ok) << next.reason;
  EXPECT_EQ(read_file(path_), "[]");
}

// A kill mid-save leaves the temporary file; the next load removes it, but never one a living
// process may still be writing, nor a name that only looks similar.
TEST_F(Store, LoadRemovesTemporaryFilesOfEndedProcessesOnly) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Until it has been waited for, an ended child still holds its process id and would look alive.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = ".data.json.tmp-" + std::to_string(child) + "-0";
  const std::string ended_random = ".data.json.tmp-" + std::to_string(child) + "-3fa0b19c2d7e4581";
  // The parent of this process is surely running and is not the process that does the load, so
  // this name stands for another program's save in progress.
  const std::string living = ".data.json.tmp-" + std::to_string(::getppid()) + "-3";
  const std::string own = ".data.json.tmp-" + std::to_string(::getpid()) + "-0";
  // Near misses that must stay: a process id that is not a number, no suffix after the id,
  // upper-case hex in the suffix, and the prefix of another data file.
  const std::vector<std::string> kept = {".data.json.tmp-x-0", ".data.json.tmp-" + std::to_string(child),
                                         ".data.json.tmp-" + std::to_string(child) + "-3FA0",
                                         ".other.json.tmp-" + std::to_string(child) + "-0"};
  for (const auto& name : {ended, ended_random, living, own}) write_file(dir_ + "/" + name, "[");
  for (const auto& name : kept) write_file(dir_ + "/" + name, "[");
  write_file(path_, "[]");
  (void)AppState::load(path_);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {living, own, "data.json"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

TEST_F(Store, AFailedWriteLeavesTheOldFile) {
  write_file(path_, "[]");
  AppState state = AppState::load(path_);
  auto example = decode_entry(kWorkedEntry).value();
  // Twenty indented entries come to about 8,600 bytes, twice the limit of 4096 used below.
  state.lock().value().change().assign(20, example);

  // The file size limit makes the write itself fail part way.
  Saved s = save_with_file_limit(state, 4096);

  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.reason, "File too large (os error 27)");
  EXPECT_EQ(read_file(path_), "[]");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

// Entries whose indented text crosses the save's buffer edges many times: a long array of small
// values, long strings with and without escapes, and ordinary entries between them.
std::vector<Entry> large_list() {
  std::string zeros;
  // Indented, each zero takes a line of its own with six spaces, a comma and a newline: 9 bytes,
  // so about 1.35 MB for this one array.
  for (int i = 0; i < 150'000; ++i) zeros += i == 0 ? "0" : ",0";
  // The three bodies strain different things: many tiny values, one long run of plain characters,
  // and a long run that ends in characters needing escapes.
  const std::vector<std::string> bodies = {
      R"({"template_type":"t","title":"zeros","details":[)" + zeros + "]}",
      R"({"template_type":"t","title":")" + std::string(700'000, 'a') + R"(","details":null})",
      R"({"template_type":"t","title":"s","details":{"k":[")" + std::string(300'000, 'b') + R"(\u0001\"",1]}})",
  };
  std::vector<Entry> list;
  // The second round puts the same bodies at other offsets, so they meet the buffer edges at other
  // points. The result has 306 entries.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& body : bodies) {
      list.push_back(decode_entry(body).value());
      for (int i = 0; i < 50; ++i) list.push_back(decode_entry(kWorkedEntry).value());
    }
  }
  return list;
}

TEST_F(Store, ALargeListIsWrittenPieceByPieceToTheSameBytes) {
  AppState state = AppState::load(path_);
  const std::vector<Entry> list = large_list();
  // Assigns the whole list through change(), so nothing here counts as an append.
  state.lock().value().change() = list;
  Saved s = save(state);
  ASSERT_TRUE(s.ok) << s.reason;
  const std::string expected = encode_entries(list, json::Layout::indented);
  // Keeps the test honest about its size: the list must encode to more than 4 MiB, about 4.8 MB as
  // it stands.
  ASSERT_GT(expected.size(), std::size_t{4} << 20);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text, as EXPECT_EQ
  // would.
  EXPECT_TRUE(read_file(path_) == expected) << "the saved bytes differ from the whole-list encoding";
  EXPECT_EQ(AppState::load(path_).lock().value().view(), list);
}

// The file size limit lets the first pieces in and cuts a later one short, then refuses the rest.
TEST_F(Store, AWriteFailingPartWayThroughTheListLeavesTheOldFile) {
  write_file(path_, "[]");
  AppState state = AppState::load(path_);
  const std::vector<Entry> list = large_list();
  state.lock().value().change() = list;

  // 700 << 10 is 716,800 bytes. The first entry alone is about 1.35 MB, so the write is cut off
  // inside it.
  Saved s = save_with_file_limit(state, 700 << 10);

  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.reason, "File too large (os error 27)");
  EXPECT_EQ(s.err, "CRITICAL ERROR: Could not save data.json: File too large (os error 27)\n");
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(read_file(path_), "[]");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
  // Not poisoned, nothing lost: the next save writes the whole list.
  Saved next = save(state);
  EXPECT_TRUE(next.ok) << next.reason;
  EXPECT_TRUE(read_file(path_) == encode_entries(list, json::Layout::indented));
}

// A save after appends only starts from the previous file's bytes; whatever the mix of changes,
// failed saves and entries large enough to cross the save buffer's edges, the file must hold the
// bytes a whole encoding of the list gives.
TEST_F(Store, AfterAnyMixOfChangesTheFileHoldsTheWholeEncoding) {
  AppState state = AppState::load(path_);
  const Entry example = decode_entry(kWorkedEntry).value();
  Entry large = decode_entry(R"({"template_type":"t","title":")" + std::string(150'000, 'x') +
                             R"(","details":[1,2,{"a":"b"}]})")
                    .value();
  // The seed is fixed and the standard defines this generator's output, so each run takes the same
  // steps and a failing step number can be reproduced.
  std::mt19937 random(17);
  // The bytes of the last successful save, which a failed one must leave in place. It starts empty
  // because there is no file yet.
  std::string expected = "";
  int saves = 0, failures = 0;
  for (int step = 0; step < 400; ++step) {
    const std::string at = "step " + std::to_string(step);
    // Of the twelve values, 0 to 4 append, 5 updates, 6 erases, 7 to 10 save, and 11 saves under a
    // limit that makes it fail.
    const unsigned what = random() % 12;
    if (what < 7) {
      auto guard = state.lock().value();
      const std::size_t size = guard.view().size();
      // An empty list gets an append whatever was drawn, since the other two branches take a
      // remainder by size.
      if (what < 5 || size == 0) {
        Entry entry = random() % 10 == 0 ? large : example;
        // The step number makes the titles differ, so a lost, repeated or misplaced entry changes
        // the bytes.
        entry.title += std::to_string(step);
        guard.append(std::move(entry));
      } else if (what == 5) {
        guard.change()[random() % size].title = "updated " + std::to_string(step);
      } else {
        guard.change().erase(guard.change().begin() + static_cast<std::ptrdiff_t>(random() % size));
      }
    } else if (what < 11) {
      // The guard lives only until the end of this statement; the save below needs the lock.
      const std::string whole = encode_entries(state.lock().value().view(), json::Layout::indented);
      Saved s = save(state);
      ASSERT_TRUE(s.ok) << at << ": " << s.reason;
      ASSERT_TRUE(read_file(path_) == whole) << at << ": the file differs from the whole encoding";
      expected = whole;
      ++saves;
    } else {
      // A limit inside the old file's length: the copy or the write fails part way.
      const auto limit = static_cast<rlim_t>(std::max<std::size_t>(expected.size() / 2, 1));
      Saved s = save_with_file_limit(state, limit);
      ASSERT_FALSE(s.ok) << at;
      EXPECT_EQ(s.reason, "File too large (os error 27)") << at;
      ASSERT_TRUE(read_file(path_) == expected) << at << ": a failed save changed the file";
      ++failures;
    }
  }
  // These counts make sure the random mix really reached both kinds of save.
  EXPECT_GT(saves, 50);
  EXPECT_GT(failures, 5);
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

// Seen from outside, the only difference a save that starts from the previous file makes is where
// the old entries' bytes come from. So the file is edited in place without changing its size,
// inode or times: the bytes of that edit survive a save that copied them, and are gone after one
// that encoded the whole list. Any sign that the file is not as this process last wrote it, or a
// change other than an append, must make the save encode the whole list.
TEST_F(Store, ASaveStartsFromThePreviousFileOnlyWhenItIsAsWritten) {
  // Both texts are 11 characters long and write_file keeps the inode, so once the times are put
  // back the size, inode and modification time are as before. A fatal assertion in here ends only
  // the lambda, not the test.
  auto edit_keeping_identity = [](const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string text = read_file(path);
    const auto at = text.find("Morning run");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "Morning RUN");
    write_file(path, text);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // Leaves the new modification time in place. The text in from must occur in the file, or replace
  // throws.
  auto edit_in_place = [](const std::string& path, const std::string& from, const std::string& to) {
    std::string text = read_file(path);
    text.replace(text.find(from), from.size(), to);
    write_file(path, text);
  };
  struct Case {
    const char* what;
    // std::function, since these lambdas capture the helpers above.
    std::function<void(AppState&, const std::string&)> before_save;
    bool starts_from_file;
  };
  const Entry example = decode_entry(kWorkedEntry).value();
  auto append = [example](AppState& state) { state.lock().value().append(Entry(example)); };
  const Case cases[] = {
      {"only appends since, file as written", [&](AppState& state, const std::string& path) {
         edit_keeping_identity(path);
         append(state);
       }, true},
      {"nothing since, file as written", [&](AppState&, const std::string& path) { edit_keeping_identity(path); },
       true},
      {"an update since", [&](AppState& state, const std::string& path) {
         edit_keeping_identity(path);
         append(state);
         state.lock().value().change().back().description = "changed";
       }, false},
      {"a failed save since", [&](AppState& state, const std::string& path) {
         append(state);
         // A limit of one byte makes the save fail. The file is untouched, but the next save must
         // no longer build on it.
         ASSERT_FALSE(save_with_file_limit(state, 1).ok);
         edit_keeping_identity(path);
       }, false},
      {"edited with a new modification time", [&](AppState& state, const std::string& path) {
         edit_in_place(path, "Morning run", "Morning RUN");
         append(state);
       }, false},
      {"edited to another size", [&](AppState& state, const std::string& path) {
         edit_in_place(path, "Morning run", "Morning runs");
         append(state);
       }, false},
      {"replaced by a copy with the same size and times", [&](AppState& state, const std::string& path) {
         edit_keeping_identity(path);
         // The copy gets the same bytes, size and times, so the inode is the one thing left to
         // tell it from the file that was written.
         std::filesystem::copy_file(path, path + ".copy");
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (path + ".copy").c_str(), times, 0), 0);
         ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
         append(state);
       }, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    AppState state = AppState::load(path_);
    // Two appends and a save give each case a file this state has written itself.
    append(state);
    append(state);
    ASSERT_TRUE(save(state).ok) << c.what;
    c.before_save(state, path_);
    Saved s = save(state);
    ASSERT_TRUE(s.ok) << c.what << ": " << s.reason;
    std::string whole = encode_entries(state.lock().value().view(), json::Layout::indented);
    // Only the first match is altered, just as the edit did. Entries appended after it come from
    // memory and still read "Morning run".
    if (c.starts_from_file) whole.replace(whole.find("Morning run"), 11, "Morning RUN");
    EXPECT_TRUE(read_file(path_) == whole) << c.what << ":\n" << read_file(path_);
  }
  // The first save after loading encodes the whole list, whatever the file holds.
  AppState loaded = AppState::load(path_);
  // The edit comes after the load, so memory says "run" and the file says "RUN". The plain
  // encoding expected below shows that the file's bytes were not reused.
  edit_keeping_identity(path_);
  append(loaded);
  ASSERT_TRUE(save(loaded).ok);
  EXPECT_TRUE(read_file(path_) == encode_entries(loaded.lock().value().view(), json::Layout::indented))
      << read_file(path_);
}

TEST_F(Store, AnUnwritableDirectoryFailsWithTheSystemsReason) {
  write_file(path_, "[]");
  // Without write permission on the directory no new file can be made beside data.json.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The superuser ignores permissions, so the save runs in a child that gives them up.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ordinary user is bound by the permissions already, so only root has to change its ids,
    // group first.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto result = AppState::load(path_).save();
    ::_exit(!result && result.error().reason == "Permission denied (os error 13)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "CRITICAL ERROR: Could not save data.json: Permission denied (os error 13)\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(path_), "[]");
}

TEST_F(Store, AConsoleWhoseReaderHasGoneDoesNotEndTheProcess) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fds[2];
    // The pipe is made inside the child, so once its read end is closed nobody holds one. Writing
    // to it then raises SIGPIPE, which ends a process by default.
    if (::pipe(fds) != 0) ::_exit(2);
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    AppState state = AppState::load(path_);
    // Both saves have to report success: a line that cannot be printed does not make a written
    // file a failure.
    bool saved = state.save().has_value() && state.save().has_value();
    ::_exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(read_file(path_), "[]");
}

TEST_F(Store, CopiesShareTheListAndAnExceptionUnderTheLockPoisonsIt) {
  AppState state = AppState::load(path_);
  AppState copy = state;
  EXPECT_EQ(copy.file_path(), path_);
  copy.lock().value().change().push_back(decode_entry(kWorkedEntry).value());
  EXPECT_EQ(state.lock().value().view().size(), 1u);

  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the list. The
    // copy shares the list, so its lock() fails too.
    auto guard = state.lock();
    guard.value().change().clear();
    throw std::runtime_error("fatal while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(copy.lock().has_value());
  Saved s = save(copy);
  EXPECT_FALSE(s.ok);
  // A save of a poisoned list prints neither the success line nor an error; the caller learns of
  // it from the result.
  EXPECT_EQ(s.out + s.err, "");
  // Called directly, since Saved keeps only the reason and not the poisoned flag.
  auto result = copy.save();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().poisoned);
  EXPECT_FALSE(std::filesystem::exists(path_));

  AppState other = AppState::load(path_);
  // poison() brings about the same state without an exception.
  other.lock().value().poison();
  EXPECT_FALSE(other.lock().has_value());
}

// A change's save leaves the write out only when a save begun after the change has written the
// list; its line is printed either way, and a failed write covers nothing.
TEST_F(Store, SaveOfAChangeAlreadyWrittenByALaterSaveOnlyPrintsItsLine) {
  // This directory does not exist yet, which makes the first save fail.
  const std::string sub = dir_ + "/later";
  AppState state = AppState::load(sub + "/data.json");
  const Entry example = decode_entry(kWorkedEntry).value();
  auto change = [&] {
    auto guard = state.lock().value();
    guard.change().push_back(example);
    // Read under the same lock as the change, so no other change can come between the two and the
    // number belongs to this one.
    return guard.generation();
  };
  auto save_change = [&](std::uint64_t generation) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = state.save_change(generation);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, result ? "Database saved to " + sub + "/data.json\n" : "") << err;
    return result.has_value();
  };
  // Shows whether a save wrote: the new file is made while the old one still exists, so replacing
  // it changes the inode number. 0 stands for no file.
  auto inode = [&] {
    struct stat st {};
    return ::stat((sub + "/data.json").c_str(), &st) == 0 ? st.st_ino : 0;
  };

  const auto first = change();
  EXPECT_FALSE(save_change(first)) << "no directory yet";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  const auto second = change();
  // This write holds both changes, including the first, whose own save failed.
  EXPECT_TRUE(save_change(second));
  const auto written = inode();
  EXPECT_TRUE(save_change(first)) << "covered by the write of the second change";
  EXPECT_EQ(inode(), written);
  const auto third = change();
  // The third change is in memory only, but the second is already on disk, so asking for the
  // second again writes nothing.
  EXPECT_TRUE(save_change(second));
  EXPECT_EQ(inode(), written);
  EXPECT_TRUE(save_change(third));
  EXPECT_NE(inode(), written);
  // All three changes are there, though one of their saves failed.
  EXPECT_EQ(AppState::load(sub + "/data.json").lock().value().view().size(), 3u);
  // A plain save always writes.
  const auto before = inode();
  EXPECT_TRUE(save(state).ok);
  EXPECT_NE(inode(), before);
}

#ifndef NDEBUG
// Saving while holding the list would wait forever; debug builds stop at once instead.
TEST(StoreDeathTest, TakingTheLockTwiceOnOneThreadIsCaught) {
  // The path need not exist: loading gives an empty list and creates nothing.
  AppState state = AppState::load("/nonexistent/data.json");
  // The block runs in a child process, which must end and print the given text on standard error.
  // The parent's own list is never locked.
  EXPECT_DEATH(
      {
        auto guard = state.lock();
        (void)state.save();
      },
      "list lock taken twice");
}
#endif

TEST_F(Store, ConcurrentChangesAllReachTheFile) {
  AppState state = AppState::load(path_);
  const Entry example = decode_entry(kWorkedEntry).value();
  constexpr int kThreads = 4, kEach = 10;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The state is captured by value, since copies share one list and one lock. The entry can be
    // captured by reference because the threads are joined before it goes out of scope.
    threads.emplace_back([state, &example] {
      for (int i = 0; i < kEach; ++i) {
        // Appends and other changes interleaved, so that some come between a save's first look
        // at the list and its taking of the lock.
        if (i % 3 == 0) {
          state.lock().value().change().push_back(example);
        } else {
          state.lock().value().append(Entry(example));
        }
        // Calls state.save() directly, since only one capture can be active at a time; the one
        // begun above covers the threads' output as well.
        EXPECT_TRUE(state.save().has_value());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string line = "Database saved to " + path_ + "\n";
  std::string expected;
  for (int i = 0; i < kThreads * kEach; ++i) expected += line;
  // Forty saves give forty whole lines; two lines mixed together would fail the comparison as
  // surely as a missing one.
  EXPECT_EQ(out, expected);
  EXPECT_EQ(AppState::load(path_).lock().value().view().size(), std::size_t{kThreads * kEach});
  // Besides the count, the bytes must match a whole encoding of the list as it stands after the
  // last thread has ended.
  EXPECT_TRUE(read_file(path_) == encode_entries(state.lock().value().view(), json::Layout::indented));
}

}  // namespace
}  // namespace quorvet
