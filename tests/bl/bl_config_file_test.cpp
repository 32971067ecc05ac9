#include "bl_config_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bl_config_reader.h"
#include "test_bounded_child.h"
#include "test_temp_dir.h"

namespace {

// Update method of the server configuration's save; anything but 1 writes.
const int UPDATE_WRITE = 2;
const int UPDATE_RELOAD = 1;
// A user and group other than root (nobody), for saves by another user.
const uid_t OTHER_USER = 65534;

class BlConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(_dir.path().empty()); }

  // Writes `content` to `name` in the test directory and returns its path.
  std::string MakeFile(const std::string& name, const std::string& content) {
    std::string path = _dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Names in `folder`, or in the test directory.
  static std::set<std::string> DirEntriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::set<std::string> DirEntries() { return DirEntriesOf(_dir.path()); }

  static bool Load(bl::BlConfigFile* config, const std::string& path) {
    return config->InitConfig(const_cast<char*>(path.c_str()));
  }

  // Loads `path`, runs `before_save` when given, sets `key` = 2 and saves, in a child running
  // as `uid` (user and group, no other groups) unless that is root. "exit 1" when the save
  // succeeded, "exit 0" when it was refused; the child's standard error, which holds the
  // traces, goes to `err_path`.
  static std::string SaveInChildAs(uid_t uid, const std::string& path, const std::string& err_path,
                                   const std::string& key = "new",
                                   const std::function<void()>& before_save = nullptr) {
    BoundedChild child(
        [uid, &path, &key, &before_save] {
          if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                           setresuid(uid, uid, uid) != 0)) {
            return 2;
          }
          bl::BlConfigFile config;
          Load(&config, path);
          if (before_save) before_save();
          return config.SetKeyValue(key, "2") && config.WriteToConfig() ? 1 : 0;
        },
        err_path);
    if (!child.Started()) return "not started";
    return child.Wait(std::chrono::seconds(20));
  }

  TestTempDir _dir;
};

// Permission bits of what stands at `path` (a link itself, not followed), -1 for nothing.
int ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

struct Lookup {
  std::string key;
  bool present;
  std::string want;
};

void ExpectLookups(bl::BlConfigFile* config, const std::vector<Lookup>& lookups) {
  for (const Lookup& l : lookups) {
    std::string value = "<unset>";
    EXPECT_EQ(l.present, config->GetValueAsString(l.key, &value)) << "key \"" << l.key << "\"";
    EXPECT_EQ(l.present ? l.want : "<unset>", value) << "key \"" << l.key << "\"";
  }
}

TEST_F(BlConfigFileTest, LoadSplitsAtFirstDelimiterAndKeepsFirstOccurrence) {
  std::string path = MakeFile("a.conf",
                              "a=1\n"
                              "a=2\n"
                              "b = x = y\n"
                              "port = 6108\r\n"
                              "\n"
                              "[general]\n"
                              "no delimiter here\n"
                              "=v\n"
                              "#x=1\n"
                              " \tspaced\t =\t value \t\r\n"
                              "empty=\n"
                              "last=no newline");
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));
  ExpectLookups(&config, {{"a", true, "1"},
                          {"b", true, "x = y"},
                          {"port", true, "6108"},
                          {"", true, "v"},
                          {"#x", true, "1"},
                          {"spaced", true, "value"},
                          {"empty", true, ""},
                          {"last", true, "no newline"},
                          {"[general]", false, ""},
                          {"no delimiter here", false, ""},
                          {"port = 6108", false, ""}});
}

TEST_F(BlConfigFileTest, ChangesRoundTripThroughAnAtomicSave) {
  const std::string old_content = "b=2\na=1\n";
  std::string path = MakeFile("rt.conf", old_content);
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));

  ASSERT_TRUE(config.SetKeyValue("a", "10"));
  ASSERT_TRUE(config.SetKeyValue("k", " v "));
  ASSERT_TRUE(config.SetKeyValue("eq", "x=y"));
  std::string value;
  ASSERT_TRUE(config.GetValueAsString("k", &value));
  EXPECT_EQ("v", value);

  // A reader that opened the file before the save keeps seeing the whole old content.
  std::ifstream early_reader(path, std::ios::binary);
  ASSERT_TRUE(config.UpdateConfig(UPDATE_WRITE));
  std::string early_text((std::istreambuf_iterator<char>(early_reader)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(old_content, early_text);

  EXPECT_EQ("a = 10\nb = 2\neq = x=y\nk =  v \n", ReadFileText(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777u);
  EXPECT_EQ((std::set<std::string>{"rt.conf"}), DirEntries());

  bl::BlConfigFile reread;
  ASSERT_TRUE(Load(&reread, path));
  ExpectLookups(&reread,
                {{"a", true, "10"}, {"b", true, "2"}, {"eq", true, "x=y"}, {"k", true, "v"}});

  // Method 1 reloads: entries only in memory are gone, new ones on disk appear.
  MakeFile("rt.conf", "z=9\n");
  ASSERT_TRUE(config.UpdateConfig(UPDATE_RELOAD));
  ExpectLookups(&config, {{"z", true, "9"}, {"a", false, ""}});
}

TEST_F(BlConfigFileTest, LongLineKeepsEveryOtherEntryAcrossLoadAndSave) {
  const std::string long_value(2000, 'x');
  std::string path = MakeFile("long.conf", "before=1\nlong=" + long_value + "\nafter=2\n");
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));
  ExpectLookups(&config, {{"before", true, "1"}, {"long", true, long_value}, {"after", true, "2"}});

  ASSERT_TRUE(config.SetKeyValue("added", "3"));
  ASSERT_TRUE(config.WriteToConfig());
  bl::BlConfigFile reread;
  ASSERT_TRUE(Load(&reread, path));
  ExpectLookups(&reread, {{"added", true, "3"},
                          {"after", true, "2"},
                          {"before", true, "1"},
                          {"long", true, long_value}});
}

TEST_F(BlConfigFileTest, SetKeyValueRefusesEntriesThatWouldNotReadBackAsOneLine) {
  struct Refused {
    std::string name;
    std::string key;
    std::string value;
  };
  const std::vector<Refused> cases = {{"empty key", "", "v"},
                                      {"key with delimiter", "a=b", "v"},
                                      {"key with LF", "a\nb", "v"},
                                      {"key with CR", "a\rb", "v"},
                                      {"value injecting a key", "k", "v\nevil=1"},
                                      {"value with CR", "k", "v\r"},
                                      // Would reload as server_ip and override it.
                                      {"key with leading tab", "\tserver_ip", "v"},
                                      {"key with leading blank", " k", "v"},
                                      {"key with trailing blank", "k ", "v"},
                                      {"key with trailing tab", "k\t", "v"}};
  std::string path = _dir / "set.conf";
  bl::BlConfigFile config;
  EXPECT_FALSE(Load(&config, path));  // missing file: empty map, path kept for the save
  ASSERT_TRUE(config.SetKeyValue("k", "orig"));
  for (const Refused& c : cases) {
    EXPECT_FALSE(config.SetKeyValue(c.key, c.value)) << c.name;
  }
  ExpectLookups(&config, {{"k", true, "orig"},
                          {"", false, ""},
                          {"a=b", false, ""},
                          {"\tserver_ip", false, ""},
                          {"k ", false, ""}});
  ASSERT_TRUE(config.WriteToConfig());
  EXPECT_EQ("k = orig\n", ReadFileText(path));
}

TEST_F(BlConfigFileTest, GetValueAsNumConvertsOrLeavesTheNumber) {
  bl::BlConfigFile config;
  ASSERT_TRUE(config.SetKeyValue("word", "abc"));
  ASSERT_TRUE(config.SetKeyValue("port", " 6108 "));
  struct NumCase {
    std::string key;
    bool found;
    int want;
  };
  const int UNTOUCHED = 77;
  const std::vector<NumCase> cases = {
      {"word", true, 0}, {"port", true, 6108}, {"missing", false, UNTOUCHED}};
  for (const NumCase& c : cases) {
    int number = UNTOUCHED;
    EXPECT_EQ(c.found, config.GetValueAsNum<int>(c.key, &number)) << c.key;
    EXPECT_EQ(c.want, number) << c.key;
  }
  EXPECT_FALSE(config.GetValueAsNum<int>("port", nullptr));
  EXPECT_FALSE(config.GetValueAsString("port", nullptr));
}

TEST_F(BlConfigFileTest, FailedLoadEmptiesTheMap) {
  std::string good = MakeFile("good.conf", "kept=1\n");
  std::filesystem::create_directory(_dir / "sub");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty path", ""}, {"missing file", _dir / "missing.conf"}, {"directory", _dir / "sub"}};
  for (const auto& c : cases) {
    bl::BlConfigFile config;
    ASSERT_TRUE(Load(&config, good)) << c.first;
    EXPECT_FALSE(Load(&config, c.second)) << c.first;
    std::string value;
    EXPECT_FALSE(config.GetValueAsString("kept", &value)) << c.first;
  }
}

TEST_F(BlConfigFileTest, FailedSaveLeavesTargetAndDirectoryAsTheyWere) {
  std::filesystem::create_directory(_dir / "target_dir");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"target is a directory", _dir / "target_dir"},
      {"parent missing", _dir / "no_such_dir/cfg.conf"}};
  for (const auto& c : cases) {
    std::set<std::string> before = DirEntries();
    bl::BlConfigFile config;
    EXPECT_FALSE(Load(&config, c.second)) << c.first;  // only sets the path
    ASSERT_TRUE(config.SetKeyValue("k", "v"));
    EXPECT_FALSE(config.WriteToConfig()) << c.first;
    EXPECT_EQ(before, DirEntries()) << c.first;
  }
  EXPECT_TRUE(std::filesystem::is_directory(_dir / "target_dir"));
  EXPECT_TRUE(std::filesystem::is_empty(_dir / "target_dir"));
}

// A write that fails part way (here the process's file size limit) must not leave a partial
// file in place of the old one, nor a temporary file beside it.
TEST_F(BlConfigFileTest, WriteFailingPartWayKeepsOldFile) {
  const std::string old_content = "old=1\n";
  std::string path = MakeFile("old.conf", old_content);
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));
  ASSERT_TRUE(config.SetKeyValue("big", std::string(4096, 'b')));

  const rlim_t SMALL_FILE_LIMIT = 64;
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  small.rlim_cur = SMALL_FILE_LIMIT;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);  // get EFBIG instead of a core dump
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  bool written = config.WriteToConfig();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(old_content, ReadFileText(path));
  EXPECT_EQ((std::set<std::string>{"old.conf"}), DirEntries());
}

// Whatever stands at the path, a load answers at once and refuses it unless it is a regular
// file within the size bound; a save after such a load is refused, traced with the load's
// errno, and leaves it alone. Each case runs in a child that is killed when it waits or grows
// too long.
TEST_F(BlConfigFileTest, UnreadableFilesFailTheLoadAtOnceAndRefuseTheSave) {
  struct Case {
    const char* name;
    std::string path;
    int load_errno;
  };
  const std::string fifo = _dir / "fifo.conf";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string big_content = "k=1\n" + std::string(bl::BL_CONFIG_MAX_BYTES, '#');
  const std::string big = MakeFile("big.conf", big_content);
  const std::string folder = _dir / "folder.conf";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::vector<Case> cases = {
      {"FIFO without a writer", fifo, EINVAL},
      {"endless device", "/dev/zero", EINVAL},
      {"file above the size bound", big, EFBIG},
      {"directory", folder, EISDIR},
  };
  const std::string err_file = _dir / "stderr.txt";
  // Bit 0: the load succeeded; bit 1: the save succeeded.
  constexpr int LOADED = 1, SAVED = 2;
  for (const Case& c : cases) {
    BoundedChild child(
        [&c] {
          bl::BlConfigFile config;
          int result = Load(&config, c.path) ? LOADED : 0;
          if (config.SetKeyValue("new_key", "1") && config.WriteToConfig()) result |= SAVED;
          return result;
        },
        err_file);
    ASSERT_TRUE(child.Started()) << c.name;
    EXPECT_EQ("exit 0", child.Wait(std::chrono::seconds(20))) << c.name;
    const std::string err = ReadFileText(err_file);
    EXPECT_NE(std::string::npos,
              err.find("Config file was not loaded, save refused: " + c.path +
                       ", the last load errno = " + std::to_string(c.load_errno)))
        << c.name << "\n"
        << err;
  }
  struct stat st;
  ASSERT_EQ(0, lstat(fifo.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(big_content == ReadFileText(big)) << "the large file was rewritten";
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something was made in the directory";
  EXPECT_EQ((std::set<std::string>{"big.conf", "fifo.conf", "folder.conf", "stderr.txt"}),
            DirEntries());

  // The bound itself still loads.
  std::string at_bound =
      MakeFile("at_bound.conf", "k=1\n" + std::string(bl::BL_CONFIG_MAX_BYTES - 4, '#'));
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, at_bound));
  ExpectLookups(&config, {{"k", true, "1"}});
}

// A save applies what this object set to the file as it is at that moment: keys another
// writer saved since this object's load survive, a key set here wins.
TEST_F(BlConfigFileTest, SaveMergesThisObjectsKeysIntoTheFileAsItIsNow) {
  std::string path = MakeFile("merge.conf", "a=1\nb=1\nshared=1\n");
  bl::BlConfigFile first, second;
  ASSERT_TRUE(Load(&first, path));
  ASSERT_TRUE(Load(&second, path));
  ASSERT_TRUE(second.SetKeyValue("b", "2"));
  ASSERT_TRUE(second.SetKeyValue("shared", "2"));
  ASSERT_TRUE(second.WriteToConfig());
  ASSERT_TRUE(first.SetKeyValue("a", "5"));
  ASSERT_TRUE(first.SetKeyValue("shared", "5"));
  ASSERT_TRUE(first.WriteToConfig());
  EXPECT_EQ("a = 5\nb = 2\nshared = 5\n", ReadFileText(path));
  ExpectLookups(&first, {{"a", true, "5"}, {"b", true, "2"}, {"shared", true, "5"}});

  // What was saved counts as the file's from now on: a later save of `first` keeps a value
  // that another writer gave one of those keys meanwhile.
  ASSERT_TRUE(second.SetKeyValue("a", "7"));
  ASSERT_TRUE(second.WriteToConfig());
  ASSERT_TRUE(first.SetKeyValue("c", "1"));
  ASSERT_TRUE(first.WriteToConfig());
  EXPECT_EQ("a = 7\nb = 2\nc = 1\nshared = 5\n", ReadFileText(path));
}

// Separate objects in separate threads, each loading, setting its own key and saving, over and
// over: every key survives (the save's lock is not tied to one object or one process).
TEST_F(BlConfigFileTest, WritersSavingTogetherKeepEveryKey) {
  const int WRITERS = 4;
  const int SAVES_PER_WRITER = 50;
  std::string path = _dir / "together.conf";
  std::atomic<bool> go(false);
  std::atomic<int> failed_saves(0);
  std::vector<std::thread> writers;
  for (int t = 0; t < WRITERS; ++t) {
    writers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < SAVES_PER_WRITER; ++i) {
        bl::BlConfigFile config;
        Load(&config, path);
        if (!config.SetKeyValue("w" + std::to_string(t) + "_" + std::to_string(i), "1") ||
            !config.WriteToConfig()) {
          ++failed_saves;
        }
      }
    });
  }
  go.store(true);
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(0, failed_saves.load());

  bl::BlConfigFile reread;
  ASSERT_TRUE(Load(&reread, path));
  int missing = 0;
  for (int t = 0; t < WRITERS; ++t) {
    for (int i = 0; i < SAVES_PER_WRITER; ++i) {
      std::string value;
      if (!reread.GetValueAsString("w" + std::to_string(t) + "_" + std::to_string(i), &value)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(0, missing) << "of " << WRITERS * SAVES_PER_WRITER << " keys";
  EXPECT_EQ((std::set<std::string>{"together.conf"}), DirEntries());
}

// What each writer process's saves gave, in memory the forked writers share with the test.
class SaveOutcomes {
 public:
  enum Outcome : char { NOT_TRIED = 0, SAVED = 1, REFUSED = 2 };

  explicit SaveOutcomes(size_t count) : _count(count) {
    void* shared = mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    _outcomes = shared == MAP_FAILED ? nullptr : static_cast<volatile char*>(shared);
  }
  ~SaveOutcomes() {
    if (_outcomes != nullptr) munmap(const_cast<char*>(_outcomes), _count);
  }
  SaveOutcomes(const SaveOutcomes&) = delete;
  SaveOutcomes& operator=(const SaveOutcomes&) = delete;

  bool Mapped() const { return _outcomes != nullptr; }
  void Set(size_t i, Outcome outcome) { _outcomes[i] = outcome; }
  Outcome Get(size_t i) const { return static_cast<Outcome>(_outcomes[i]); }

 private:
  size_t _count;
  volatile char* _outcomes;
};

// Writer processes save one key each, over and over, while another process keeps removing files
// from the configuration's folder, as an administrator clearing "stale" files or a member of the
// folder's group may. Whatever is removed beside the configuration file, a save either is refused
// or keeps its key; the old lock file no longer matters at all.
// Removing the configuration file itself loses what it held (the next save makes a new one), but
// every save still ends on its own, saved or refused.
TEST_F(BlConfigFileTest, SavesKeepTheirKeysWhileFilesAreRemovedBesideThem) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> removes;  // which names in the folder go
    bool refusals_allowed;  // a save may be refused (its temporary file gone before the rename)
    bool keys_kept;         // every key saved is in the file at the end
  };
  const std::string CONFIG_NAME = "cfg.conf";
  const std::vector<Case> cases = {
      {"the old lock file",
       [&CONFIG_NAME](const std::string& name) { return name == CONFIG_NAME + ".lock"; }, false,
       true},
      {"everything beside the configuration file",
       [&CONFIG_NAME](const std::string& name) { return name != CONFIG_NAME; }, true, true},
      {"the configuration file itself",
       [&CONFIG_NAME](const std::string& name) { return name == CONFIG_NAME; }, true, false},
  };
  const int WRITERS = 8;
  const int SAVES_PER_WRITER = 50;
  const int SAVES = WRITERS * SAVES_PER_WRITER;
  const auto WRITER_TIME = std::chrono::seconds(60);
  // Between two sweeps of the remover: often enough to hit saves all the time, seldom enough
  // that many saves get from their new file's creation to its rename.
  const auto SWEEP_PAUSE = std::chrono::milliseconds(1);
  const auto key_of = [](int writer, int save) {
    return "w" + std::to_string(writer) + "_" + std::to_string(save);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = _dir / c.name;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/" + CONFIG_NAME;
    SaveOutcomes outcomes(SAVES);
    ASSERT_TRUE(outcomes.Mapped());

    BoundedChild remover([&folder, &c, SWEEP_PAUSE] {
      for (;;) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
          if (c.removes(it->path().filename().string())) unlink(it->path().c_str());
        }
        std::this_thread::sleep_for(SWEEP_PAUSE);
      }
      return 0;
    });
    ASSERT_TRUE(remover.Started());
    std::vector<std::unique_ptr<BoundedChild>> writers;
    for (int w = 0; w < WRITERS; ++w) {
      writers.push_back(std::make_unique<BoundedChild>(
          [&path, &outcomes, &key_of, w, SAVES_PER_WRITER] {
            for (int i = 0; i < SAVES_PER_WRITER; ++i) {
              bl::BlConfigFile config;
              Load(&config, path);
              const bool saved = config.SetKeyValue(key_of(w, i), "1") && config.WriteToConfig();
              outcomes.Set(w * SAVES_PER_WRITER + i,
                           saved ? SaveOutcomes::SAVED : SaveOutcomes::REFUSED);
            }
            return 0;
          },
          _dir / (std::string(c.name) + ".err")));
      ASSERT_TRUE(writers.back()->Started());
    }
    for (const auto& writer : writers) EXPECT_EQ("exit 0", writer->Wait(WRITER_TIME));
    remover.Wait(std::chrono::milliseconds(0));  // ends it

    bl::BlConfigFile reread;
    Load(&reread, path);
    int refused = 0, lost = 0, not_tried = 0;
    for (int w = 0; w < WRITERS; ++w) {
      for (int i = 0; i < SAVES_PER_WRITER; ++i) {
        const SaveOutcomes::Outcome outcome = outcomes.Get(w * SAVES_PER_WRITER + i);
        std::string value;
        if (outcome == SaveOutcomes::NOT_TRIED) {
          ++not_tried;
        } else if (outcome == SaveOutcomes::REFUSED) {
          ++refused;
        } else if (!reread.GetValueAsString(key_of(w, i), &value)) {
          ++lost;
        }
      }
    }
    EXPECT_EQ(0, not_tried) << "of " << SAVES << " saves";
    if (!c.refusals_allowed) {
      EXPECT_EQ(0, refused) << "of " << SAVES << " saves";
    }
    if (c.keys_kept) {
      EXPECT_EQ(0, lost) << "of " << SAVES - refused << " keys saved (" << refused
                         << " saves refused)";
    }
    if (ModeOf(path) != -1) {
      EXPECT_EQ(0640, ModeOf(path));
    }
  }
}

// A link at the configuration path keeps leading to the configuration: the save replaces the
// file the link names (through a chain of links, relative or absolute, or a link to a file not
// there yet), never the link.
TEST_F(BlConfigFileTest, SaveWritesThroughALinkAtThePath) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it names
    std::string target;                                      // below the test directory
    bool target_exists;
  };
  std::filesystem::create_directory(_dir / "real");
  const std::vector<Case> cases = {
      {"absolute link", {{"abs.conf", _dir / "real/abs.conf"}}, "real/abs.conf", true},
      {"relative link", {{"rel.conf", "real/rel.conf"}}, "real/rel.conf", true},
      {"chain of links",
       {{"chain.conf", "real/hop.conf"}, {"real/hop.conf", "chain_target.conf"}},
       "real/chain_target.conf",
       true},
      {"link to a file not there yet",
       {{"dangling.conf", "real/new.conf"}},
       "real/new.conf",
       false},
  };
  for (const Case& c : cases) {
    if (c.target_exists) MakeFile(c.target, "old=1\n");
    for (const auto& link : c.links) {
      ASSERT_EQ(0, symlink(link.second.c_str(), (_dir / link.first).c_str())) << c.name;
    }
    const std::string path = _dir / c.links.front().first;
    bl::BlConfigFile config;
    EXPECT_EQ(c.target_exists, Load(&config, path)) << c.name;
    ASSERT_TRUE(config.SetKeyValue("new", "2")) << c.name;
    ASSERT_TRUE(config.WriteToConfig()) << c.name;

    for (const auto& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(_dir / link.first)) << c.name << ": " << link.first;
      EXPECT_EQ(link.second, std::filesystem::read_symlink(_dir / link.first).string()) << c.name;
    }
    EXPECT_EQ(c.target_exists ? "new = 2\nold = 1\n" : "new = 2\n", ReadFileText(_dir / c.target))
        << c.name;
    struct stat st;
    ASSERT_EQ(0, stat((_dir / c.target).c_str(), &st)) << c.name;
    EXPECT_EQ(0640u, st.st_mode & 07777u) << c.name;
  }
}

// A link is followed only when root or the saving user owns it, every hop of a chain: a link
// another user planted in a shared sticky folder must not steer a root save onto a root-only
// file, nor make it create one. A refused save leaves link, target and the target's folder as
// they were.
TEST_F(BlConfigFileTest, SaveFollowsOnlyLinksOfRootOrTheSavingUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links to another user needs root";
  struct Link {
    std::string name;   // below the test directory
    std::string names;  // what it leads to
    uid_t owner;
  };
  struct Case {
    const char* name;
    uid_t saver;
    std::vector<Link> links;  // the first one is the configuration path
    std::string target;       // below the test directory
    bool target_exists;
    bool saves;
  };
  const std::string old_content = "line of root's only\nold=1\n";
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  std::filesystem::create_directory(_dir / "shared");
  ASSERT_EQ(0, chmod((_dir / "shared").c_str(), 01777));
  std::filesystem::create_directory(_dir / "private");
  ASSERT_EQ(0, chmod((_dir / "private").c_str(), 0700));
  std::filesystem::create_directory(_dir / "other");
  ASSERT_EQ(0, chown((_dir / "other").c_str(), OTHER_USER, OTHER_USER));
  ASSERT_EQ(0, chmod((_dir / "other").c_str(), 0700));
  const std::vector<Case> cases = {
      {"another user's link to a root-only file",
       0,
       {{"shared/planted.conf", _dir / "private/secret.conf", OTHER_USER}},
       "private/secret.conf",
       true,
       false},
      {"another user's link to nothing yet",
       0,
       {{"shared/dangling.conf", _dir / "private/made.conf", OTHER_USER}},
       "private/made.conf",
       false,
       false},
      {"another user's link behind root's",
       0,
       {{"shared/first.conf", "hop.conf", 0},
        {"shared/hop.conf", _dir / "private/secret.conf", OTHER_USER}},
       "private/secret.conf",
       true,
       false},
      {"the saving user's own link",
       OTHER_USER,
       {{"shared/own.conf", _dir / "other/own.conf", OTHER_USER}},
       "other/own.conf",
       true,
       true},
      {"root's link to nothing yet, saved by another user",
       OTHER_USER,
       {{"shared/rooted.conf", _dir / "other/rooted.conf", 0}},
       "other/rooted.conf",
       false,
       true},
  };
  const bool protected_symlinks = ReadFileText("/proc/sys/fs/protected_symlinks") == "1\n";
  const std::string err_file = _dir / "stderr.txt";
  for (const Case& c : cases) {
    const std::string target = _dir / c.target;
    const std::string folder = std::filesystem::path(target).parent_path();
    struct stat folder_st;
    ASSERT_EQ(0, stat(folder.c_str(), &folder_st)) << c.name;
    if (c.target_exists) {
      MakeFile(c.target, old_content);
      ASSERT_EQ(0, chown(target.c_str(), folder_st.st_uid, folder_st.st_gid)) << c.name;
      ASSERT_EQ(0, chmod(target.c_str(), 0600)) << c.name;
    }
    for (const Link& link : c.links) {
      const std::string at = _dir / link.name;
      ASSERT_EQ(0, symlink(link.names.c_str(), at.c_str())) << c.name;
      ASSERT_EQ(0, lchown(at.c_str(), link.owner, link.owner)) << c.name;
    }
    const std::string path = _dir / c.links.front().name;

    EXPECT_EQ(c.saves ? "exit 1" : "exit 0", SaveInChildAs(c.saver, path, err_file)) << c.name;

    for (const Link& link : c.links) {
      const std::string at = _dir / link.name;
      struct stat st;
      ASSERT_EQ(0, lstat(at.c_str(), &st)) << c.name << ": " << link.name;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name << ": " << link.name;
      EXPECT_EQ(link.owner, st.st_uid) << c.name << ": " << link.name;
      EXPECT_EQ(link.names, std::filesystem::read_symlink(at).string()) << c.name;
    }
    struct stat st;
    if (c.saves) {
      EXPECT_EQ(c.target_exists ? "new = 2\nold = 1\n" : "new = 2\n", ReadFileText(target))
          << c.name;
      ASSERT_EQ(0, stat(target.c_str(), &st)) << c.name;
      EXPECT_EQ(0640u, st.st_mode & 07777u) << c.name;
      EXPECT_EQ(c.saver, st.st_uid) << c.name;
      continue;
    }
    if (c.target_exists) {
      EXPECT_EQ(old_content, ReadFileText(target)) << c.name;
      EXPECT_EQ(0600, ModeOf(target)) << c.name;
    } else {
      EXPECT_EQ(-1, ModeOf(target)) << c.name << ": the target was created";
    }
    EXPECT_EQ(-1, ModeOf(target + ".lock")) << c.name << ": a file was made beside the target";
    // In the refused cases the last link is the other user's. Where the kernel's
    // fs.protected_symlinks is on, it refuses to follow that link (in the sticky folder) before
    // the save looks at it, and the load's errno is the cause.
    const std::string err = ReadFileText(err_file);
    const bool link_named =
        err.find("Open Config file failed: " + path + ", the link " + (_dir / c.links.back().name) +
                 " is not owned by root") != std::string::npos;
    const bool kernel_refused =
        protected_symlinks && err.find("Config file was not loaded, save refused: " + path +
                                       ", the last load errno = 13") != std::string::npos;
    EXPECT_TRUE(link_named || kernel_refused) << c.name << "\n" << err;
  }
}

// A link among the folders on the way is not the save's to check: the kernel follows it as in
// any path, another user's link too, in a plain folder and in a sticky world-writable one alike
// (fs.protected_symlinks, when on, guards only a path's last component).
TEST_F(BlConfigFileTest, FolderLinksOnTheWayAreLeftToTheKernel) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links to another user needs root";
  struct Case {
    const char* name;
    const char* folder;  // holds the link, below the test directory
    mode_t folder_mode;
  };
  const std::vector<Case> cases = {{"plain folder", "plain", 0755},
                                   {"sticky world-writable folder", "shared", 01777}};
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  const std::string err_file = _dir / "stderr.txt";
  for (const Case& c : cases) {
    const std::filesystem::path real = _dir / (std::string(c.folder) + "_real");
    ASSERT_TRUE(std::filesystem::create_directory(real)) << c.name;
    ASSERT_EQ(0, chmod(real.c_str(), 0700)) << c.name;
    const std::string file = MakeFile(real.filename() / "cfg.conf", "old=1\n");
    const std::filesystem::path folder = _dir / c.folder;
    ASSERT_TRUE(std::filesystem::create_directory(folder)) << c.name;
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode)) << c.name;
    const std::string via = folder / "via";
    ASSERT_EQ(0, symlink(real.c_str(), via.c_str())) << c.name;
    ASSERT_EQ(0, lchown(via.c_str(), OTHER_USER, OTHER_USER)) << c.name;

    EXPECT_EQ("exit 1", SaveInChildAs(0, via + "/cfg.conf", err_file)) << c.name << "\n"
                                                                       << ReadFileText(err_file);
    EXPECT_EQ("new = 2\nold = 1\n", ReadFileText(file)) << c.name;
    EXPECT_EQ(real, std::filesystem::read_symlink(via)) << c.name;
  }
}

// Another program that locks the folder of the configuration file (a backup tool) must not
// hold up a save at all.
TEST_F(BlConfigFileTest, FolderLockOfAnotherProgramDoesNotDelayTheSave) {
  std::string path = MakeFile("cfg.conf", "old=1\n");
  ASSERT_EQ(0, chmod(path.c_str(), 0600));
  int folder_fd = open(_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, folder_fd);
  ASSERT_EQ(0, flock(folder_fd, LOCK_EX));
  BoundedChild child([&path] {
    bl::BlConfigFile config;
    Load(&config, path);
    return config.SetKeyValue("new", "2") && config.WriteToConfig() ? 1 : 0;
  });
  // Well below the bound of the save's own lock wait.
  std::string result = child.Wait(std::chrono::seconds(3));
  close(folder_fd);

  EXPECT_EQ("exit 1", result);
  EXPECT_EQ("new = 2\nold = 1\n", ReadFileText(path));
  EXPECT_EQ(0640, ModeOf(path));
}

// Another writer holding the save's lock: the save gives up after a bounded wait, traces why,
// and leaves the file alone; once the lock is free the same object saves.
TEST_F(BlConfigFileTest, SaveIsRefusedWhileItsLockStaysBusy) {
  const std::string old_content = "old=1\n";
  std::string path = MakeFile("cfg.conf", old_content);
  ASSERT_EQ(0, chmod(path.c_str(), 0600));
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));
  ASSERT_TRUE(config.SetKeyValue("new", "2"));
  int lock_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, lock_fd);
  ASSERT_EQ(0, flock(lock_fd, LOCK_EX));

  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  bool saved = config.WriteToConfig();
  const auto waited = std::chrono::steady_clock::now() - start;
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(saved);
  EXPECT_GT(std::chrono::seconds(15), waited) << "the wait for the lock is not bounded";
  EXPECT_NE(std::string::npos, err.find("Open Config file failed: " + path)) << err;
  EXPECT_NE(std::string::npos, err.find("the lock on " + path + " is busy")) << err;
  EXPECT_EQ(old_content, ReadFileText(path));
  EXPECT_EQ(0600, ModeOf(path));
  EXPECT_EQ((std::set<std::string>{"cfg.conf"}), DirEntries());

  close(lock_fd);
  ASSERT_TRUE(config.WriteToConfig());
  EXPECT_EQ("new = 2\nold = 1\n", ReadFileText(path));
  EXPECT_EQ(0640, ModeOf(path));
}

// The numbers of the descriptors that the process of `proc` ("/proc/<pid>") holds open on
// `path`; none when it cannot be read.
std::vector<std::string> DescriptorsOn(const std::string& proc, const std::string& path) {
  std::vector<std::string> fds;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    if (std::filesystem::read_symlink(fd.path(), ec).string() == path) {
      fds.push_back(fd.path().filename().string());
    }
  }
  return fds;
}

// How many descriptors of this process are open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  return static_cast<int>(DescriptorsOn("/proc/self", path).size());
}

// A link put at the path after the save looked at it (while it waited for its lock) is not
// followed: the save is refused, traced with ELOOP, and neither the file the link names nor
// the link change.
TEST_F(BlConfigFileTest, LinkPutAtThePathWhileTheSaveWaitsIsNotFollowed) {
  const std::string secret_dir = _dir / "secret";
  ASSERT_TRUE(std::filesystem::create_directory(secret_dir));
  ASSERT_EQ(0, chmod(secret_dir.c_str(), 0700));
  const std::string secret = secret_dir + "/s.conf";
  const std::string secret_content = "secret=1\nnot a key line\n";
  std::ofstream(secret, std::ios::binary) << secret_content;
  ASSERT_EQ(0, chmod(secret.c_str(), 0600));
  const std::string path = MakeFile("cfg.conf", "old=1\n");
  bl::BlConfigFile config;
  ASSERT_TRUE(Load(&config, path));
  ASSERT_TRUE(config.SetKeyValue("new", "2"));
  const int lock_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, lock_fd);
  ASSERT_EQ(0, flock(lock_fd, LOCK_EX));

  std::atomic<bool> saved(true);
  testing::internal::CaptureStderr();
  std::thread saver([&] { saved = config.WriteToConfig(); });
  // The save has looked at the path once it has its own descriptor on the file.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (OpenDescriptorsOn(path) < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool waiting = OpenDescriptorsOn(path) == 2;
  EXPECT_EQ(0, unlink(path.c_str()));
  EXPECT_EQ(0, symlink(secret.c_str(), path.c_str()));
  close(lock_fd);
  saver.join();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(waiting) << "the save never waited for its lock";

  EXPECT_FALSE(saved);
  EXPECT_NE(std::string::npos, err.find("Config file cannot be read again, save refused: " + path +
                                        ", read " + path + " errno = " + std::to_string(ELOOP)))
      << err;
  EXPECT_EQ(secret_content, ReadFileText(secret));
  EXPECT_EQ(0600, ModeOf(secret));
  std::error_code ec;
  EXPECT_EQ(secret, std::filesystem::read_symlink(path, ec).string()) << ec.message();
}

// A save needs what the new file and the rename need, write and search permission on the
// folder, not read permission; when it is refused, the trace names the step and errno.
TEST_F(BlConfigFileTest, SaveNeedsOnlyWriteAndSearchPermissionOnTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  struct Case {
    const char* name;
    mode_t folder_mode;
    bool saves;
  };
  const std::vector<Case> cases = {{"write and search", 0300, true}, {"search only", 0100, false}};
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  const std::string err_file = _dir / "stderr.txt";
  for (const Case& c : cases) {
    const std::string folder = _dir / std::to_string(c.folder_mode);
    ASSERT_TRUE(std::filesystem::create_directory(folder)) << c.name;
    const std::string path = folder + "/cfg.conf";
    std::ofstream(path, std::ios::binary) << "old=1\n";
    ASSERT_EQ(0, chmod(path.c_str(), 0600)) << c.name;
    ASSERT_EQ(0, chown(path.c_str(), OTHER_USER, OTHER_USER)) << c.name;
    ASSERT_EQ(0, chown(folder.c_str(), OTHER_USER, OTHER_USER)) << c.name;
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode)) << c.name;

    EXPECT_EQ(c.saves ? "exit 1" : "exit 0", SaveInChildAs(OTHER_USER, path, err_file)) << c.name;

    const std::set<std::string> entries = DirEntriesOf(folder);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st)) << c.name;
    EXPECT_EQ(OTHER_USER, st.st_uid) << c.name;
    if (c.saves) {
      EXPECT_EQ("new = 2\nold = 1\n", ReadFileText(path)) << c.name;
      EXPECT_EQ(0640u, st.st_mode & 07777u) << c.name;
      EXPECT_EQ((std::set<std::string>{"cfg.conf"}), entries) << c.name;
      continue;
    }
    EXPECT_EQ("old=1\n", ReadFileText(path)) << c.name;
    EXPECT_EQ(0600u, st.st_mode & 07777u) << c.name;
    EXPECT_EQ((std::set<std::string>{"cfg.conf"}), entries) << c.name;
    const std::string err = ReadFileText(err_file);
    EXPECT_NE(std::string::npos, err.find("Open Config file failed: " + path + ", "))
        << c.name << "\n"
        << err;
    EXPECT_NE(std::string::npos, err.find("errno = " + std::to_string(EACCES))) << c.name << "\n"
                                                                                << err;
  }
}

// A file made unreadable for the saving user between its load and its save, or something that
// is no regular file put in its place: the save answers at once (the child is killed when it
// waits), is refused, its trace names the read and its errno, and what stands at the path stays.
TEST_F(BlConfigFileTest, FileUnreadableAtTheSaveIsRefusedWithItsErrno) {
  if (geteuid() != 0) GTEST_SKIP() << "a read refused to the saver needs a user other than root";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;  // run by the saver after its load
    int save_errno;
    mode_t want_mode;  // kind and permission bits of what stands at the path afterwards
  };
  const mode_t WRITE_ONLY = 0200;
  const mode_t OWNER_ONLY = 0600;
  const mode_t OWNER_ONLY_FOLDER = 0700;
  const std::vector<Case> cases = {
      {"write-only file",
       [WRITE_ONLY](const std::string& path) { chmod(path.c_str(), WRITE_ONLY); }, EACCES,
       S_IFREG | WRITE_ONLY},
      {"FIFO without a writer",
       [OWNER_ONLY](const std::string& path) {
         unlink(path.c_str());
         mkfifo(path.c_str(), OWNER_ONLY);
       },
       EINVAL, S_IFIFO | OWNER_ONLY},
      {"folder",
       [OWNER_ONLY_FOLDER](const std::string& path) {
         unlink(path.c_str());
         mkdir(path.c_str(), OWNER_ONLY_FOLDER);
       },
       EISDIR, S_IFDIR | OWNER_ONLY_FOLDER},
  };
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  const std::string err_file = _dir / "stderr.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = _dir / c.name;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(0, chown(folder.c_str(), OTHER_USER, OTHER_USER));
    const std::string path = folder + "/cfg.conf";
    std::ofstream(path, std::ios::binary) << "old=1\n";
    ASSERT_EQ(0, chown(path.c_str(), OTHER_USER, OTHER_USER));
    ASSERT_EQ(0, chmod(path.c_str(), OWNER_ONLY));

    EXPECT_EQ("exit 0", SaveInChildAs(OTHER_USER, path, err_file, "new", [&c, &path] {
                umask(0);
                c.change(path);
              }));

    const std::string err = ReadFileText(err_file);
    EXPECT_NE(std::string::npos,
              err.find("Config file cannot be read again, save refused: " + path + ", read " +
                       path + " errno = " + std::to_string(c.save_errno)))
        << err;
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_EQ(c.want_mode, st.st_mode & (S_IFMT | 07777));
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ("old=1\n", ReadFileText(path));
    }
    EXPECT_EQ((std::set<std::string>{"cfg.conf"}), DirEntriesOf(folder));
  }
}

// A configuration that a group shares: root saves under umask 077, then a member of the group
// saves. In a setgid folder the file keeps the folder's group and mode 0640 whatever the umask, so
// both saves keep their keys; that holds for a file that root's save made as well, also when that
// save is then refused (here by the file size limit) and leaves the file it made empty. In a plain
// folder root's save makes the file anew as root:root, and the member's save is refused. A
// "<file>.lock" that an earlier build left, or that someone planted as a hard link to another file
// of root's, is neither used nor changed.
TEST_F(BlConfigFileTest, GroupKeepsTheFileInASetgidFolderWhateverTheUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "a save by a member of another group needs root";
  enum LockFile { NO_LOCK_FILE, OLD_LOCK_FILE, LOCK_LINKED_TO_ROOT_FILE };
  struct Case {
    const char* name;
    mode_t folder_mode;    // root:SHARED_GROUP
    bool file_exists;      // before root's save: "old=1", 0640, root:SHARED_GROUP
    bool root_save_fails;  // after the file is made, at its write
    LockFile lock;         // what stands at "<file>.lock" before the saves
    bool member_saves;
    gid_t want_group;
  };
  const mode_t SETGID_FOLDER = 02770;
  const mode_t PLAIN_FOLDER = 0770;
  const mode_t NARROW_UMASK = 077;
  const mode_t OWNER_ONLY = 0600;
  const mode_t GROUP_READABLE = 0640;     // the configuration's mode
  const gid_t SHARED_GROUP = OTHER_USER;  // nogroup
  const uid_t MEMBER = OTHER_USER;        // saves with SHARED_GROUP as its group
  const gid_t ROOT_GROUP = 0;
  const std::vector<Case> cases = {
      {"setgid folder", SETGID_FOLDER, true, false, NO_LOCK_FILE, true, SHARED_GROUP},
      {"file made by root's save", SETGID_FOLDER, false, false, NO_LOCK_FILE, true, SHARED_GROUP},
      {"file made by root's refused save", SETGID_FOLDER, false, true, NO_LOCK_FILE, true,
       SHARED_GROUP},
      {"old lock file", SETGID_FOLDER, true, false, OLD_LOCK_FILE, true, SHARED_GROUP},
      {"lock file linked to a file of root's", SETGID_FOLDER, true, false, LOCK_LINKED_TO_ROOT_FILE,
       true, SHARED_GROUP},
      {"plain folder", PLAIN_FOLDER, true, false, NO_LOCK_FILE, false, ROOT_GROUP},
  };
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  const std::string err_file = _dir / "stderr.txt";
  const std::string root_file = _dir / "root_only.conf";
  const std::string root_content = "secret=1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = _dir / c.name;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(0, chown(folder.c_str(), 0, SHARED_GROUP));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode));
    const std::string path = folder + "/cd_server.conf";
    if (c.file_exists) {
      std::ofstream(path, std::ios::binary) << "old=1\n";
      ASSERT_EQ(0, chown(path.c_str(), 0, SHARED_GROUP));
      ASSERT_EQ(0, chmod(path.c_str(), GROUP_READABLE));
    }
    const std::string lock_path = path + ".lock";
    std::string lock_content;
    if (c.lock == OLD_LOCK_FILE) {
      std::ofstream(lock_path, std::ios::binary).close();
      ASSERT_EQ(0, chmod(lock_path.c_str(), OWNER_ONLY));
    } else if (c.lock == LOCK_LINKED_TO_ROOT_FILE) {
      std::ofstream(root_file, std::ios::binary) << root_content;
      ASSERT_EQ(0, chmod(root_file.c_str(), OWNER_ONLY));
      ASSERT_EQ(0, link(root_file.c_str(), lock_path.c_str()));
      lock_content = root_content;
    }
    struct stat lock_before;
    const bool lock_there = lstat(lock_path.c_str(), &lock_before) == 0;

    const auto root_setup = [&c, NARROW_UMASK] {
      umask(NARROW_UMASK);
      if (!c.root_save_fails) return;
      signal(SIGXFSZ, SIG_IGN);  // get EFBIG instead of the signal
      struct rlimit one_byte = {1, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &one_byte);
    };
    EXPECT_EQ(c.root_save_fails ? "exit 0" : "exit 1",
              SaveInChildAs(0, path, err_file, "root", root_setup))
        << ReadFileText(err_file);
    EXPECT_EQ(static_cast<int>(GROUP_READABLE), ModeOf(path));
    EXPECT_EQ(c.member_saves ? "exit 1" : "exit 0", SaveInChildAs(MEMBER, path, err_file, "member"))
        << ReadFileText(err_file);
    if (!c.member_saves) {
      const std::string err = ReadFileText(err_file);
      EXPECT_NE(std::string::npos, err.find("Config file was not loaded, save refused: " + path +
                                            ", the last load errno = " + std::to_string(EACCES)))
          << err;
    }

    const std::string want = std::string(c.member_saves ? "member = 2\n" : "") +
                             (c.file_exists ? "old = 1\n" : "") +
                             (c.root_save_fails ? "" : "root = 2\n");
    EXPECT_EQ(want, ReadFileText(path));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(GROUP_READABLE, st.st_mode & 07777);
    EXPECT_EQ(c.member_saves ? MEMBER : 0, st.st_uid);
    EXPECT_EQ(c.want_group, st.st_gid);
    struct stat lock_after;
    ASSERT_EQ(lock_there, lstat(lock_path.c_str(), &lock_after) == 0);
    if (lock_there) {
      EXPECT_EQ(lock_before.st_ino, lock_after.st_ino);
      EXPECT_EQ(lock_before.st_mode, lock_after.st_mode);
      EXPECT_EQ(lock_before.st_uid, lock_after.st_uid);
      EXPECT_EQ(lock_content, ReadFileText(lock_path));
    }
  }
}

// The access mode (O_RDONLY, O_WRONLY or O_RDWR) of a descriptor that process `pid` holds on
// `path`, -1 while it holds none.
int AccessModeOfDescriptorOn(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (const std::string& fd : DescriptorsOn(proc, path)) {
    std::ifstream info(proc + "/fdinfo/" + fd);
    std::string field;
    while (info >> field) {
      if (field != "flags:") continue;
      std::string octal;
      info >> octal;
      return static_cast<int>(std::stoul(octal, nullptr, 8) & O_ACCMODE);
    }
  }
  return -1;
}

// A save locks the file through a descriptor open for writing where the saver may write it (NFS
// grants an exclusive flock only on such a one), and through a read-only one where it may only
// read it: root's save of its own file, then a save by a member of the file's group. Each save
// is caught while it waits for a lock this test holds, and then goes through.
TEST_F(BlConfigFileTest, SaveLocksThroughADescriptorForWritingWhereItMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "a save by a member of another group needs root";
  struct Case {
    const char* name;
    uid_t saver;
    int access_mode;
    const char* want;  // the file after the save, whose key is the row's name
  };
  const uid_t MEMBER = OTHER_USER;  // its group, nogroup, is the file's
  const std::vector<Case> cases = {
      {"root", 0, O_RDWR, "old = 1\nroot = 2\n"},
      {"member", MEMBER, O_RDONLY, "member = 2\nold = 1\nroot = 2\n"},
  };
  ASSERT_EQ(0, chmod(_dir.path().c_str(), 0711));
  const std::string folder = _dir / "shared";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(0, chown(folder.c_str(), 0, OTHER_USER));
  ASSERT_EQ(0, chmod(folder.c_str(), 02770));
  const std::string path = folder + "/cfg.conf";
  std::ofstream(path, std::ios::binary) << "old=1\n";
  ASSERT_EQ(0, chown(path.c_str(), 0, OTHER_USER));
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  const std::string err_file = _dir / "stderr.txt";
  // Where each saver, whatever its user, says it is ready.
  const std::string signals = _dir / "signals";
  ASSERT_TRUE(std::filesystem::create_directory(signals));
  ASSERT_EQ(0, chmod(signals.c_str(), 0777));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ready = signals + "/" + c.name;
    const int lock_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, lock_fd);
    ASSERT_EQ(0, flock(lock_fd, LOCK_EX));
    std::string status;
    // The saver closes its copy of the lock's descriptor, then says it is about to save: every
    // descriptor on the file it holds from then on is the save's.
    std::thread saver([&] {
      status = SaveInChildAs(c.saver, path, err_file, c.name, [lock_fd, &ready] {
        close(lock_fd);
        std::ofstream(ready) << getpid() << "\n";
      });
    });
    pid_t saver_pid = 0;
    int access_mode = -1;
    // Bounds the child's start and load; the save itself gives up on the lock after 5 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access_mode < 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (saver_pid == 0) std::ifstream(ready) >> saver_pid;
      if (saver_pid != 0) access_mode = AccessModeOfDescriptorOn(saver_pid, path);
    }
    close(lock_fd);
    saver.join();

    EXPECT_EQ(c.access_mode, access_mode);
    EXPECT_EQ("exit 1", status) << ReadFileText(err_file);
    EXPECT_EQ(c.want, ReadFileText(path));
  }
}

TEST_F(BlConfigFileTest, NullPathLoadsConfXmlBelowWorkingDirectory) {
  std::filesystem::create_directory(_dir / "conf");
  MakeFile("conf/config.xml", "x=1\n");
  std::error_code ec;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(_dir.path());
  bl::BlConfigFile config;
  bool loaded = config.InitConfig(nullptr);
  std::filesystem::current_path(previous, ec);

  EXPECT_TRUE(loaded);
  ExpectLookups(&config, {{"x", true, "1"}});
}

TEST_F(BlConfigFileTest, TrimRemovesBlanksTabsAndLineBreaks) {
  struct TrimCase {
    std::string text, left, right, both;
  };
  const std::vector<TrimCase> cases = {{" \t a b \r\n", "a b \r\n", " \t a b", "a b"},
                                       {"\r\n\t ", "", "", ""},
                                       {"", "", "", ""},
                                       {"x", "x", "x", "x"}};
  bl::BlConfigFile config;
  for (const TrimCase& c : cases) {
    EXPECT_EQ(c.left, config.LTrim(c.text)) << "\"" << c.text << "\"";
    EXPECT_EQ(c.right, config.RTrim(c.text)) << "\"" << c.text << "\"";
    EXPECT_EQ(c.both, config.Trim(c.text)) << "\"" << c.text << "\"";
  }
}

// Writers started together on one shared object: every entry must survive, and a save in the
// middle must not disturb them.
TEST_F(BlConfigFileTest, SharedObjectKeepsEveryEntryUnderConcurrentUse) {
  const int WRITERS = 4;
  const int KEYS_PER_WRITER = 20000;
  const int SAVE_EVERY = 5000;
  std::string path = _dir / "shared.conf";
  bl::BlConfigFile config;
  Load(&config, path);

  std::atomic<bool> go(false);
  std::vector<std::thread> writers;
  for (int t = 0; t < WRITERS; ++t) {
    writers.emplace_back([&config, &go, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < KEYS_PER_WRITER; ++i) {
        EXPECT_TRUE(
            config.SetKeyValue(std::to_string(i) + "_" + std::to_string(t), std::to_string(i)));
        if (t == 0 && i % SAVE_EVERY == 0) {
          EXPECT_TRUE(config.UpdateConfig(UPDATE_WRITE));
        }
      }
    });
  }
  go.store(true);
  for (std::thread& w : writers) w.join();
  ASSERT_TRUE(config.WriteToConfig());

  bl::BlConfigFile reread;
  ASSERT_TRUE(Load(&reread, path));
  for (int t = 0; t < WRITERS; ++t) {
    for (int i = 0; i < KEYS_PER_WRITER; ++i) {
      std::string key = std::to_string(i) + "_" + std::to_string(t);
      int number = -1;
      ASSERT_TRUE(reread.GetValueAsNum<int>(key, &number)) << key;
      ASSERT_EQ(i, number) << key;
    }
  }
}

}  // namespace
